// Timing the phases of the frame.
#include <regex>

#include "ktest.h"

using namespace kx;

namespace {

// Each level opens a Producers scope inside the previous one, so a depth of 3 nests four scopes,
// yet only the outermost is counted.
void NestedRegeneration(int depth) {
  KProfileScope timed(KProfilePhase::Producers);
  if (depth > 0) NestedRegeneration(depth - 1);
}

}  // namespace

// A phase entered inside itself counts once; off, nothing is counted.
TEST(Profile, CountsOuterCallsOnlyAndNothingWhenOff) {
  // Profiling has not been started yet, so nothing is recorded.
  NestedRegeneration(2);
  EXPECT_EQ(ProfileRow(KProfilePhase::Producers).Calls, 0);
  StartProfiling();
  NestedRegeneration(3);
  NestedRegeneration(0);
  { KProfileScope timed(KProfilePhase::Synth); }
  const KProfileRow& row = ProfileRow(KProfilePhase::Producers);
  // Two outer calls: the one of depth 3 and the one of depth 0.
  EXPECT_EQ(row.Calls, 2);
  EXPECT_EQ(row.Depth, 0);
  EXPECT_GE(row.TotalSeconds, row.WorstSeconds);
  EXPECT_GT(row.WorstSeconds, 0);
  const std::string table = ProfileTable(2);
  EXPECT_TRUE(std::regex_search(table, std::regex("\n  producers +2 ")) ) << table;
  EXPECT_TRUE(std::regex_search(table, std::regex("\n  synth +1 "))) << table;
  // A phase never entered still has a row, with 0 calls and 0.000 seconds.
  EXPECT_TRUE(std::regex_search(table, std::regex("\n  collisions +0 +0\\.000 "))) << table;
}

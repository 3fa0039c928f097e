// Damaged blocks made by mutating a good one: every read either succeeds
// or ends in the fatal error, and (under the sanitizers) never touches
// memory outside the block.
#include <cstring>
#include <memory>
#include <random>

#include "test_classes.h"

using namespace kx;

namespace {

// Returns true when ReadProject yields a project, which is deleted at once, or throws KFatal whose
// message contains "Damaged project block"; a KFatal with any other message counts as a failure,
// and no other exception type is caught here.
bool ReadsOrFailsCleanly(const std::string& block) {
  try {
    delete ReadProject(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()));
    return true;
  } catch (const KFatal& e) {
    return std::string(e.what()).find("Damaged project block") != std::string::npos;
  }
}

// Damages a copy in one of five ways: flip one bit, overwrite one byte, cut the block short,
// insert one byte, or write a 4-byte extreme value.
std::string Mutate(const std::string& good, std::mt19937& rng) {
  std::string block = good;
  // at(n) picks an index from 0 to n-1, so n must be at least 1.
  auto at = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  switch (rng() % 5) {
    case 0: block[at(block.size())] ^= static_cast<char>(1 << (rng() % 8)); break;
    case 1: block[at(block.size())] = static_cast<char>(rng()); break;
    case 2: block.resize(at(block.size())); break;
    case 3: block.insert(at(block.size()), 1, static_cast<char>(rng())); break;
    case 4: {
      const int32_t extremes[] = {0, -1, 1, 255, 65535, 0x7fffffff, INT32_MIN, static_cast<int32_t>(rng())};
      int32_t v = extremes[rng() % 8];
      // size - 3 possible starts keep the 4-byte write inside the block; a 10-byte block gives
      // starts 0 to 6.
      size_t where = at(block.size() - 3);
      std::memcpy(block.data() + where, &v, 4);
      break;
    }
  }
  return block;
}

}  // namespace

TEST_F(CoreTest, MutatedBlocksReadOrFailCleanly) {
  std::unique_ptr<TTestAll> tree(MakeEveryKindTree());
  const std::string good = WriteProject(tree.get());
  // A fixed seed makes a reported mutation number reproducible.
  std::mt19937 rng(12345);
  for (int i = 0; i < 4000; i++) {
    std::string block = Mutate(good, rng);
    ASSERT_TRUE(ReadsOrFailsCleanly(block)) << "mutation " << i;
  }
}

// The tutorial of docs/authoring.md: every step's source builds without a
// warning, and the finished game, played headless, keeps its best score.
#include <cstring>
#include <fstream>

#include "authoring_test.h"
#include "e2e_support.h"

using namespace kx;

namespace {

// The sources of the tutorial's steps: the XML code blocks of its section,
// in order.
std::vector<std::string> TutorialSteps() {
  std::string doc = FileBytes(KORRIX_SOURCE_DIR "/docs/authoring.md");
  size_t begin = doc.find("\n## Tutorial");
  if (begin == std::string::npos) return {};
  std::string section = doc.substr(begin, doc.find("\n## ", begin + 1) - begin);
  const std::string open = "\n```xml\n", close = "\n```\n";
  std::vector<std::string> steps;
  for (size_t at = section.find(open); at != std::string::npos; at = section.find(open, at)) {
    at += open.size();
    size_t end = section.find(close, at);
    if (end == std::string::npos) break;
    steps.push_back(section.substr(at, end + 1 - at));
    at = end;
  }
  return steps;
}

// The best score a run kept, or -1 when the file is not one float.
float BestIn(const fs::path& file) {
  std::string bytes = FileBytes(file);
  float best = -1;
  if (bytes.size() == sizeof best) std::memcpy(&best, bytes.data(), sizeof best);
  return best;
}

// Space held all along while the ship sweeps across the screen and back.
constexpr char kPlay[] =
    "2 key down Space\n"
    "30 key down Left\n90 key up Left\n"
    "91 key down Right\n240 key up Right\n"
    "241 key down Left\n390 key up Left\n"
    "391 key down Right\n540 key up Right\n";

}  // namespace

TEST(Tutorial, EveryStepBuildsWithoutWarnings) {
  std::vector<std::string> steps = TutorialSteps();
  ASSERT_GE(steps.size(), 6u) << "the tutorial's steps are missing from docs/authoring.md";
  for (size_t i = 0; i < steps.size(); i++) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    try {
      KxcProject project = BuildProject("rockfall.kxp", steps[i]);
      EXPECT_TRUE(project.Warnings.empty()) << ::testing::PrintToString(project.Warnings);
    } catch (const KxcError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST(Tutorial, TheFinishedGameKeepsItsBestScore) {
  std::vector<std::string> steps = TutorialSteps();
  ASSERT_FALSE(steps.empty());
  TempFolder folder;
  std::ofstream(folder / "rockfall.dat", std::ios::binary) << BuildProject("rockfall.kxp", steps.back()).Block;
  std::ofstream(folder / "play.txt") << kPlay;
  fs::create_directory(folder / "data");
  const std::vector<std::string> args = {"--headless", "--frames",   "600",  "--fixed-step", "1/60", "--input",
                                         "play.txt",   "--data-dir", "data", "rockfall.dat"};
  RunResult fresh = RunKorrix(args, folder.Path());
  ASSERT_EQ(fresh.Status, 0) << fresh.Output;
  EXPECT_GE(BestIn(folder / "data/best.dat"), 1) << "no rock was broken, or the best score was not written";

  // A better record from an earlier game is read at the start and stays.
  const float record = 1000;
  std::ofstream(folder / "data/best.dat", std::ios::binary).write(reinterpret_cast<const char*>(&record), sizeof record);
  RunResult again = RunKorrix(args, folder.Path());
  ASSERT_EQ(again.Status, 0) << again.Output;
  EXPECT_EQ(BestIn(folder / "data/best.dat"), record);
}

// The example game, built with the authoring tool and run headless at a
// fixed step: the player moves by replayed keys, enemies spawned on a timer
// steer into it and are counted, and the data file holds the score and the
// player's x position as two little-endian floats.
#include <cstring>
#include <string>
#include <vector>

#include "ktest.h"
#include "process.h"

namespace {

const std::string kExample = KORRIX_SOURCE_DIR "/examples/game/";

}  // namespace

TEST(ExampleGame, ScoreFileAfterAHeadlessRun) {
  struct Case {
    const char* Name;
    const char* Input;
    float PlayerX;
  };
  const Case cases[] = {
      {"right arrow held for 64 frames", "input.txt", 4.0f},
      {"no input", nullptr, 0.0f},
  };
  TempFolder folder;
  RunResult build = RunProgram(KORRIX_BINARY_DIR "/korrixc", {"build", kExample + "game.kxp", "-o", "game.dat"},
                               folder.Path());
  ASSERT_EQ(build.Status, 0) << build.Output;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(folder / "data");
    std::vector<std::string> args = {"--headless", "--frames", "600", "--fixed-step", "0.015625", "--data-dir", "data"};
    if (c.Input) args.insert(args.end(), {"--input", kExample + c.Input});
    args.push_back("game.dat");
    RunResult run = RunProgram(KORRIX_BINARY_DIR "/korrix", args, folder.Path());
    ASSERT_EQ(run.Status, 0) << run.Output;
    std::string bytes = FileBytes(folder / "data" / "score.dat");
    ASSERT_EQ(bytes.size(), 8u) << run.Output;
    float values[2];
    std::memcpy(values, bytes.data(), sizeof values);
    EXPECT_EQ(values[0], 6.0f) << "every enemy caught";
    EXPECT_EQ(values[1], c.PlayerX);
  }
}

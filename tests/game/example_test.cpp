// The example game, built with the authoring tool and run headless at a
// fixed step: the player moves by replayed keys, enemies spawned on a timer
// steer into it and are counted, and the data file holds the score and the
// player's x position as two little-endian floats.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ktest.h"

namespace fs = std::filesystem;

namespace {

const std::string kExample = KORRIX_SOURCE_DIR "/examples/game/";

// Runs a shell command in `folder`; its output goes to `log`.
int RunIn(const fs::path& folder, const std::string& command, std::string& log) {
  fs::path out = folder / "output.txt";
  int status = std::system(("cd '" + folder.string() + "' && " + command + " >'" + out.string() + "' 2>&1").c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  log = text.str();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
  fs::path folder = fs::temp_directory_path() / ("korrix-example-game-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::string log;
  ASSERT_EQ(RunIn(folder, KORRIX_BINARY_DIR "/korrixc build '" + kExample + "game.kxp' -o game.dat", log), 0) << log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(folder / "data");
    std::string input = c.Input ? " --input '" + kExample + c.Input + "'" : "";
    ASSERT_EQ(RunIn(folder, KORRIX_BINARY_DIR "/korrix --headless --frames 600 --fixed-step 0.015625 --data-dir data" +
                              input + " game.dat", log),
              0)
        << log;
    std::ifstream file(folder / "data" / "score.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 8u) << log;
    float values[2];
    std::memcpy(values, bytes.data(), sizeof values);
    EXPECT_EQ(values[0], 6.0f) << "every enemy caught";
    EXPECT_EQ(values[1], c.PlayerX);
  }
  fs::remove_all(folder);
}

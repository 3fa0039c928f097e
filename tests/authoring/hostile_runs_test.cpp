// Hostile projects kept from fuzzing and by hand (fuzz/regressions/run): each
// runs a few frames headless with offline sound and ends cleanly, and a game
// stuck in a loop stops on SIGINT, SIGTERM or its time limit.
#include <signal.h>

#include <algorithm>
#include <fstream>

#include "authoring_test.h"
#include "process.h"

using namespace kx;

namespace {

const fs::path kRegressions = fs::path(KORRIX_SOURCE_DIR) / "fuzz" / "regressions" / "run";

// Builds the kept source `name` into `folder`/block.dat.
void BuildFixture(const std::string& name, const TempFolder& folder) {
  std::string source = FileBytes(kRegressions / (name + ".kxp"));
  ASSERT_FALSE(source.empty()) << name;
  KxcProject project = BuildProject(name + ".kxp", source);
  std::ofstream(folder / "block.dat", std::ios::binary) << project.Block;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

TEST(HostileRuns, EachKeptProjectRunsAndEndsCleanly) {
  struct Case {
    const char* Name;
    std::vector<std::string> Says;  // each once, or nothing at all when empty
  } cases[] = {
      {"noise-nan", {}},
      {"beams-huge-count", {"TRenderBeams: Count 2000000000 is more than 21845 beams"}},
      {"blur-wide-radius", {}},
      {"expression-stops-every-pixel", {"code stopped: stack underflow"}},
      {"music-restarts-itself", {"events in one frame"}},
      {"implicit-full-scan-huge-bounds", {"the walk would enter more than 2097152 cubes (512 MB of memory"}},
      {"producers-without-input",
       {"TMeshNoise: finds no mesh on the producer stack; it does nothing (TKApplication.Content[0].Producers[0])",
        "TMeshCombine: finds fewer than two meshes on the producer stack; it does nothing",
        "TBitmapBlur: finds no bitmap on the producer stack; it does nothing (TKApplication.Content[1].Producers[0])",
        "TBitmapZoomRotate: finds no bitmap on the producer stack",
        "TBitmapCombine: finds fewer than two bitmaps on the producer stack",
        "TMeshSphere: a producer works only in a Producers list; it does nothing (TKApplication.OnUpdate[0])"}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    BuildFixture(c.Name, folder);
    // The guard only keeps a hanging run from holding up the suite.
    RunResult run = RunProgram(KORRIX_BARE_EXECUTABLE,
                               {"--headless", "--fixed-step", "1/60", "--frames", "2", "--wav", "out.wav", "block.dat"},
                               folder.Path(), "timeout -s KILL 600");
    EXPECT_EQ(run.Status, 0) << c.Name << ":\n" << run.Output;
    for (const std::string& says : c.Says) EXPECT_EQ(Count(run.Output, says), 1u) << c.Name << ":\n" << run.Output;
    if (c.Says.empty()) {
      EXPECT_EQ(run.Output, "") << c.Name;
    }
  }
}

// Ctrl+C (SIGINT) and SIGTERM stop a game stuck in `while (1) {}`: the
// loop is reported once with where it was, the frame is finished and its
// screenshot written, and the program ends by the same signal.
TEST(HostileRuns, ASignalStopsAGameStuckInALoop) {
  for (int signal : {SIGINT, SIGTERM}) {
    TempFolder folder;
    BuildFixture("stuck-in-a-loop", folder);
    BackgroundProgram game(KORRIX_BARE_EXECUTABLE, {"--headless", "--screenshot", "shot.png", "block.dat"},
                           folder.Path());
    // Long enough to be inside the loop, which the signal must then end.
    EXPECT_FALSE(game.Wait(3)) << game.Output();
    game.Signal(signal);
    ASSERT_TRUE(game.Wait(60)) << "still running after signal " << signal;
    const std::string output = game.Output();
    EXPECT_EQ(game.EndSignal(), signal) << output;
    EXPECT_EQ(Count(output, "code stopped: interrupted at opcode 0 (TExpJump)"), 1u) << output;
    EXPECT_EQ(Count(output, std::string("stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM")), 1u) << output;
    EXPECT_FALSE(FileBytes(folder / "shot.png").empty()) << output;
  }
}

TEST(HostileRuns, TheTimeLimitStopsAStuckGameWithItsOwnStatus) {
  TempFolder folder;
  BuildFixture("stuck-in-a-loop", folder);
  RunResult run = RunProgram(KORRIX_BARE_EXECUTABLE, {"--headless", "--time-limit", "1", "block.dat"}, folder.Path(),
                             "timeout -s KILL 600");
  EXPECT_EQ(run.Status, 124) << run.Output;
  EXPECT_EQ(Count(run.Output, "code stopped: interrupted"), 1u) << run.Output;
  EXPECT_EQ(Count(run.Output, "stopped at the time limit (--time-limit 1)"), 1u) << run.Output;
}

}  // namespace

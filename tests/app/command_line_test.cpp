// Command-line parsing, the switches' effect and the frame-rate choice.
#include <vector>

#include "app/kapp.h"
#include "gl_window.h"
#include "ktest.h"

using namespace kx;

namespace {

// Puts a program name in front of the arguments as argv[0]. That name contains "-f", yet the empty
// case below expects no switches, so argv[0] is not read as a switch.
bool Parse(std::vector<const char*> args, KCommandLine& line, std::string& error) {
  args.insert(args.begin(), "/usr/games/-f/korrix");
  return ParseCommandLine(static_cast<int>(args.size()), args.data(), line, error);
}

// Restores the run's command line after a test changed it.
struct CommandLineGuard {
  KCommandLine saved = RunState.CommandLine;
  ~CommandLineGuard() { RunState.CommandLine = saved; }
};

}  // namespace

TEST(CommandLine, ReadsSwitchesOptionsAndTheProject) {
  // A single-dash word adds only its first letter to Switches ("-fast" gives "f"). A word starting
  // with "/" is a project. Long options take their value from the next word or after "=", and
  // --fixed-step also accepts a fraction such as 1/60.
  struct Case {
    std::vector<const char*> Args;
    const char* Switches;
    const char* Project;
    int32_t Frames;
    double FixedStep;
  } cases[] = {
      {{}, "", "", 0, 0},
      {{"-fast", "-s"}, "fs", "", 0, 0},
      {{"-w", "game.dat", "-f"}, "wf", "game.dat", 0, 0},
      {{"/f"}, "", "/f", 0, 0},
      {{"--frames", "5", "--fixed-step", "0.02", "b.dat"}, "", "b.dat", 5, 0.02},
      {{"--fixed-step=1/60", "--frames=600"}, "", "", 600, 1.0 / 60},
  };
  for (const Case& c : cases) {
    KCommandLine line;
    std::string error;
    ASSERT_TRUE(Parse(c.Args, line, error)) << error;
    EXPECT_EQ(line.Switches, c.Switches);
    EXPECT_EQ(line.Project, c.Project);
    EXPECT_EQ(line.Frames, c.Frames);
    EXPECT_DOUBLE_EQ(line.FixedStep, c.FixedStep);
  }

  KCommandLine line;
  std::string error;
  // One parse with every remaining long option, to check that each one sets its own field.
  ASSERT_TRUE(Parse({"--headless", "--gles", "--screenshot", "s.png", "--record", "rec", "--wav", "a.wav", "--input", "in.txt",
                     "--data-dir", "data", "--help", "--version", "--time-limit", "2.5"},
                    line, error));
  EXPECT_TRUE(line.Headless && line.GLES && line.Help && line.Version);
  EXPECT_EQ(line.TimeLimit, 2.5);
  // Joining the five strings checks them in one comparison: a value in the wrong field, or a
  // missing one, changes the joined text.
  EXPECT_EQ(line.Screenshot + line.Record + line.Wav + line.Input + line.DataDir, "s.pngreca.wavin.txtdata");
}

// Each bad input must fail, and its error must contain the case's text. The cases are a zero or
// junk-tailed count, a missing or empty value, a negative, infinite or NaN number, a value on a
// flag, an unknown option and a second project.
TEST(CommandLine, RejectsBadArguments) {
  struct Case {
    std::vector<const char*> Args;
    const char* Message;
  } cases[] = {
      {{"--frames", "0"}, "--frames"},
      {{"--frames", "12x"}, "--frames"},
      {{"--frames"}, "needs a value"},
      {{"--fixed-step", "-0.5"}, "--fixed-step"},
      {{"--fixed-step", "1/0"}, "--fixed-step"},
      {{"--fixed-step", "nan"}, "--fixed-step"},
      {{"--screenshot="}, "--screenshot"},
      {{"--time-limit", "0"}, "--time-limit"},
      {{"--time-limit", "inf"}, "--time-limit"},
      {{"--help=yes"}, "takes no value"},
      {{"--fullscreen"}, "unknown option --fullscreen"},
      {{"-7"}, "unknown option"},
      {{"a.dat", "b.dat"}, "more than one project"},
  };
  for (const Case& c : cases) {
    KCommandLine line;
    std::string error;
    EXPECT_FALSE(Parse(c.Args, line, error)) << c.Message;
    EXPECT_NE(error.find(c.Message), std::string::npos) << error;
  }
}

TEST(CommandLine, WindowedSwitchWinsOverFullScreen) {
  // Parse writes into RunState.CommandLine here, so the guard puts the run's own line back when
  // the test ends.
  CommandLineGuard guard;
  // -w forces Fullscreen to 0 whatever its order with -f, and -f alone sets it to 1. Capital
  // letters, other switches or no switches leave the value as it was, 255 included.
  struct Case {
    std::vector<const char*> Args;
    uint8_t Before;
    uint8_t After;
  } cases[] = {
      {{"-f"}, 0, 1},      {{"-w", "-f"}, 1, 0}, {{"-f", "-w"}, 0, 0},
      {{"-F", "-W"}, 1, 1}, {{}, 255, 255},     {{"-sound"}, 0, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(Parse(c.Args, RunState.CommandLine, error));
    TKApplication* app = NewTestApplication();
    app->Fullscreen = c.Before;
    ApplyCommandLineSwitches(app);
    EXPECT_EQ(app->Fullscreen, c.After) << RunState.CommandLine.Switches;
    delete app;
  }
}

// Style 2 takes FixedFrameRate only inside 10..200 and otherwise 60, so 5 and 500 both give 60.
// Styles 1 and 7 leave the start value of 60.
TEST(FrameRate, StyleChoosesTheRateWithinTenToTwoHundred) {
  struct Case {
    uint8_t Style;
    int32_t Fixed;
    int32_t Expected;
  } cases[] = {
      {2, 5, 60}, {2, 500, 60}, {2, 10, 10}, {2, 200, 200}, {2, 30, 30},
      {1, 30, 60},  // free running: the rate is unused, left at its start value
      {7, 30, 60},
  };
  for (const Case& c : cases) {
    TKApplication* app = NewTestApplication();
    app->FrameRateStyle = c.Style;
    app->FixedFrameRate = c.Fixed;
    ChooseFrameRate(app);
    EXPECT_EQ(app->FrameRate, c.Expected) << int(c.Style) << " " << c.Fixed;
    delete app;
  }
}

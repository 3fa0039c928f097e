// The korrix executable run headless on small blocks.
#include <signal.h>

#include <cstring>
#include <fstream>

#include "e2e_support.h"
#include "ktest.h"
#include "script/kscript.h"

using namespace kx;

namespace {

// The float colour given to ClearColor; kTealBytes is the same colour as written bytes (0.2, 0.4,
// 0.6 times 255 give 51, 102, 153).
const Color4 kTeal = {0.2f, 0.4f, 0.6f, 1.0f};
const uint8_t kTealBytes[3] = {51, 102, 153};

// An exact match with no tolerance; each channel reports the coordinates so a failing pixel can be
// found.
void ExpectColour(const Picture& picture, int32_t x, int32_t y, const uint8_t (&rgb)[3]) {
  const uint8_t* p = picture.Pixel(x, y);
  EXPECT_EQ(p[0], rgb[0]) << "at " << x << "," << y;
  EXPECT_EQ(p[1], rgb[1]) << "at " << x << "," << y;
  EXPECT_EQ(p[2], rgb[2]) << "at " << x << "," << y;
}

// Frames are named from 1 with six zero-padded digits (n = 0 looks for frame-000001.png); counting
// stops at the first missing number.
int CountRecordedFrames(const fs::path& folder) {
  int n = 0;
  while (fs::exists(folder / ("frame-" + std::string(6 - std::to_string(n + 1).size(), '0') + std::to_string(n + 1) + ".png"))) n++;
  return n;
}

// if (App.Time < seconds) skip; quit();
void AddQuitAfter(TKApplication* app, float seconds) {
  // Placed in OnUpdate, so the check runs on every frame.
  auto* expression = CreateComponent<TKExpression>(app->OnUpdate);
  auto* time = CreateComponent<TExpPropValue4>(expression->Expression);
  // The Time property is found by name in the application's property list.
  time->Source = {app, GetProperties(app)->FindByName("Time"), 0};
  CreateComponent<TExpConstantFloat>(expression->Expression)->Constant = seconds;
  // The parts are appended to Expression in the order of the comment above: the Time value, the
  // constant, the jump over the call, then the call.
  auto* skip = CreateComponent<TExpJump>(expression->Expression);
  skip->Kind = 1;
  skip->Destination = 1;
  CreateComponent<TExpFuncCall>(expression->Expression)->Kind = 21;
}

}  // namespace

// No custom screen size is set here, so the screenshot is expected at 800 x 600.
TEST(HeadlessRun, ScreenshotOfTheWindowSizeShowsTheClearColour) {
  TempFolder folder;
  TKApplication* app = CreateComponent<TKApplication>();
  app->ClearColor = kTeal;
  WriteBlock(app, folder / "block.dat");

  RunResult run = RunKorrix({"--headless", "--frames", "5", "--fixed-step", "0.02", "--screenshot", "out.png", "block.dat"},
                            folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  Picture picture;
  ASSERT_TRUE(ReadPicture(folder / "out.png", picture));
  EXPECT_EQ(picture.Width, 800);
  EXPECT_EQ(picture.Height, 600);
  // The four corners and the centre must all be the clear colour.
  for (auto [x, y] : {std::pair{0, 0}, {799, 0}, {0, 599}, {799, 599}, {400, 300}}) ExpectColour(picture, x, y, kTealBytes);
  // The run reports the full path of the screenshot it wrote.
  EXPECT_NE(run.Output.find((folder / "out.png").string()), std::string::npos) << run.Output;
}

TEST(HeadlessRun, WithoutAProjectSaysNoProjectFoundAndFails) {
  TempFolder folder;
  // The folder is empty and no block is named, so there is nothing to load.
  RunResult run = RunKorrix({"--headless"}, folder.Path());
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Output.find("No project found"), std::string::npos) << run.Output;
}

#ifdef KORRIX_EMBEDS_DEMO
// The default build carries the demo game: korrix with no project plays it.
TEST(HeadlessRun, TheDefaultBuildPlaysItsEmbeddedDemo) {
  TempFolder folder;
  // XDG_DATA_HOME is pointed into the temporary folder so the demo's data is written there.
  RunResult run = RunProgram(KORRIX_DEMO_EXECUTABLE,
                             {"--headless", "--frames", "30", "--fixed-step", "1/60", "--screenshot", "demo.png"},
                             folder.Path(), "XDG_DATA_HOME=" + folder.Path().string());
  ASSERT_EQ(run.Status, 0) << run.Output;
  Picture picture;
  EXPECT_TRUE(ReadPicture(folder / "demo.png", picture));
}
#endif

TEST(HeadlessRun, ADamagedBlockEndsInAFatalError) {
  TempFolder folder;
  std::ofstream(folder / "bad.dat") << "not a project block at all, just some text that is long enough";
  RunResult run = RunKorrix({"--headless", "--frames", "1", "bad.dat"}, folder.Path());
  // A block that cannot be read ends with status 1, not the status 2 used for bad command lines.
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Output.find("KORRIX Error"), std::string::npos) << run.Output;
}

TEST(HeadlessRun, RecordsEveryFrameAndRepeatsByteForByte) {
  TempFolder folder;
  TKApplication* app = NewApplication();
  app->ClearColor = kTeal;
  WriteBlock(app, folder / "block.dat");

  // Both runs record into the same "frames" folder, so the second overwrites the first's frames
  // and the count stays 3.
  for (const char* shot : {"a.png", "b.png"}) {
    RunResult run = RunKorrix({"--headless", "--frames", "3", "--fixed-step", "1/60", "--record", "frames",
                               "--screenshot", shot, "block.dat"},
                              folder.Path());
    ASSERT_EQ(run.Status, 0) << run.Output;
  }
  EXPECT_EQ(CountRecordedFrames(folder / "frames"), 3);
  EXPECT_EQ(FileBytes(folder / "a.png"), FileBytes(folder / "b.png"));
  // The last recorded frame is byte for byte the screenshot.
  EXPECT_EQ(FileBytes(folder / "a.png"), FileBytes(folder / "frames" / "frame-000003.png"));
}

TEST(HeadlessRun, QuitFunctionEndsTheRunAfterThatFrame) {
  TempFolder folder;
  TKApplication* app = NewApplication();
  // At 0.02 and 0.04 Time is below 0.05 and the call is skipped; at 0.06 it runs, and that third
  // frame is still recorded, giving 3.
  AddQuitAfter(app, 0.05f);  // frames are at 0.02, 0.04, 0.06, ...
  WriteBlock(app, folder / "block.dat");

  RunResult run = RunKorrix({"--headless", "--frames", "10", "--fixed-step", "0.02", "--record", "frames", "block.dat"},
                            folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(CountRecordedFrames(folder / "frames"), 3);
}

// Events are applied just before the frame they name; a release of Escape
// posts the quit that the pump sees before running that frame.
TEST(HeadlessRun, ReplayedEscapeQuitsOnReleaseWhenTheProjectAllowsIt) {
  // Escape down and up at 3 quits before frame 3 (2 frames); down alone never quits (5); a
  // lowercase name and key 27 released at 4 quit before frame 4 (3); with EscapeToQuit off nothing
  // quits (5).
  struct Case {
    const char* Script;
    bool EscapeToQuit;
    int Frames;
  } cases[] = {
      {"3 key down Escape\n3 key up Escape\n", true, 2},
      {"3 key down Escape\n", true, 5},
      {"3 key down escape\n4 key up 27\n", true, 3},
      {"3 key down Escape\n3 key up Escape\n", false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Script);
    TempFolder folder;
    TKApplication* app = NewApplication();
    // The flag is stored as 255 for on and 0 for off.
    app->EscapeToQuit = c.EscapeToQuit ? 255 : 0;
    WriteBlock(app, folder / "block.dat");
    // The leading "# test input" line checks that comment lines in an input script are accepted.
    std::ofstream(folder / "input.txt") << "# test input\n" << c.Script;
    RunResult run = RunKorrix({"--headless", "--frames", "5", "--fixed-step", "0.02", "--input", "input.txt",
                               "--record", "frames", "block.dat"},
                              folder.Path());
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(CountRecordedFrames(folder / "frames"), c.Frames);
  }
}

TEST(HeadlessRun, WithoutADisplayRunsHeadlessAndSaysWhereThePictureWent) {
  TempFolder folder;
  TKApplication* app = NewApplication();
  app->ClearColor = kTeal;
  WriteBlock(app, folder / "block.dat");

  // The environment argument unsets both DISPLAY and WAYLAND_DISPLAY, and no --headless is passed,
  // so the run must fall back by itself.
  RunResult run = RunKorrix({"--frames", "2", "block.dat"}, folder.Path(), "env -u DISPLAY -u WAYLAND_DISPLAY");
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find("no display"), std::string::npos) << run.Output;
  // Without --screenshot the picture goes to korrix-shot.png in the working folder, and its path
  // is printed.
  EXPECT_NE(run.Output.find((folder / "korrix-shot.png").string()), std::string::npos) << run.Output;
  Picture picture;
  ASSERT_TRUE(ReadPicture(folder / "korrix-shot.png", picture));
  ExpectColour(picture, 10, 10, kTealBytes);
}

TEST(CommandLineRun, BadOptionsAndHelp) {
  TempFolder folder;
  RunResult help = RunKorrix({"--help"}, folder.Path());
  EXPECT_EQ(help.Status, 0);
  // Besides the options, the help must show the forms of input-script lines.
  for (const char* item : {"-f", "-w", "-s", "--help", "--version", "--headless", "--frames", "--fixed-step",
                           "--screenshot", "--record", "--wav", "--input", "--record-input", "--data-dir", "key down",
                           "mouse X Y", "pad J axis A VALUE", "step S"})
    EXPECT_NE(help.Output.find(item), std::string::npos) << item;

  RunResult bad = RunKorrix({"--frames", "0"}, folder.Path());
  // A bad option value ends with status 2 and names the option.
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Output.find("--frames"), std::string::npos) << bad.Output;

  std::ofstream(folder / "input.txt") << "1 key down NoSuchKey\n";
  RunResult badInput = RunKorrix({"--input", "input.txt", "x.dat"}, folder.Path());
  EXPECT_EQ(badInput.Status, 2);
  EXPECT_NE(badInput.Output.find("line 1"), std::string::npos) << badInput.Output;
}

// A copy of the executable finds its project: a block appended to it, or
// korrix.dat beside it; a project on the command line comes first.
TEST(ProjectSources, AppendedBlockAndFileBesideTheExecutable) {
  const uint8_t kRed[3] = {255, 0, 0};
  const uint8_t kGreen[3] = {0, 255, 0};
  TempFolder folder;
  // The copy lives in the temporary folder, so korrix.dat written there is "beside the
  // executable".
  fs::copy_file(KORRIX_EXECUTABLE, folder / "game");
  TKApplication* red = NewApplication();
  red->ClearColor = {1, 0, 0, 1};
  WriteBlock(red, folder / "red.dat");
  TKApplication* green = NewApplication();
  green->ClearColor = {0, 1, 0, 1};
  WriteBlock(green, folder / "korrix.dat");
  const std::vector<std::string> options = {"--headless", "--frames", "1", "--screenshot", "shot.png"};
  // Each call overwrites shot.png and returns the picture it read.
  auto runGame = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = options;
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult run = RunProgram((folder / "game").string(), args, folder.Path());
    Picture picture;
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_TRUE(ReadPicture(folder / "shot.png", picture));
    return picture;
  };

  // With no project named, the green korrix.dat beside the executable is used.
  ExpectColour(runGame({}), 0, 0, kGreen);
  // A project named on the command line wins over korrix.dat.
  ExpectColour(runGame({"red.dat"}), 0, 0, kRed);

  std::string block = FileBytes(folder / "red.dat");
  uint32_t marker = AppendedBlockMarker;
  // The block is followed by the 4-byte marker, written in the machine's byte order, at the end of
  // the executable.
  std::ofstream(folder / "game", std::ios::binary | std::ios::app)
      .write(block.data(), static_cast<std::streamsize>(block.size()))
      .write(reinterpret_cast<const char*>(&marker), 4);
  // The appended red block now wins over the green korrix.dat beside it.
  ExpectColour(runGame({}), 0, 0, kRed);
}

// With a fixed step, each frame adds exactly one step of sound to the file;
// the "s" switch turns sound off altogether.
TEST(HeadlessRun, WavFileGetsOneStepOfSoundPerFrame) {
  TempFolder folder;
  WriteBlock(NewApplication(), folder / "block.dat");
  // 32 frames of 1/32 s make one second of sound.
  RunResult run = RunKorrix({"--headless", "--frames", "32", "--fixed-step", "1/32", "--wav", "out.wav", "block.dat"},
                            folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  std::string wav = FileBytes(folder / "out.wav");
  // The data chunk's 4-byte size follows its tag, read at data + 4.
  size_t data = wav.find("data");
  ASSERT_EQ(wav.compare(0, 4, "RIFF"), 0);
  ASSERT_NE(data, std::string::npos);
  uint32_t bytes = 0;
  std::memcpy(&bytes, wav.data() + data + 4, 4);
  // 22050 frames of 2 channels of 2 bytes give 88200 bytes.
  EXPECT_EQ(bytes, 22050u * 4);  // one second of 16-bit stereo
  // Nothing may follow the data chunk.
  EXPECT_EQ(wav.size(), data + 8 + bytes);

  RunResult silent = RunKorrix({"--headless", "--frames", "5", "--fixed-step", "0.02", "--wav", "off.wav", "-s",
                                "block.dat"},
                               folder.Path());
  ASSERT_EQ(silent.Status, 0) << silent.Output;
  // With -s no WAV file is written at all, even though --wav is given.
  EXPECT_FALSE(fs::exists(folder / "off.wav"));
}

// A run recorded on the real clock, ended by its time limit or by Ctrl+C,
// leaves a recording that replays to the same last frame and sound. The
// recorded run replays a script itself, so its input lands in the
// recording too.
TEST(RecordedRun, EndsCompleteHoweverTheRunEndsAndReplaysTheSame) {
  // Long enough for the script's six frames even on a loaded machine.
  constexpr double kRecordedSeconds = 4;
  const std::string project = KORRIX_SOURCE_DIR "/tests/desktop/session.kxp";
  for (const bool bySignal : {false, true}) {
    TempFolder folder;
    std::ofstream(folder / "input.txt") << "2 key down Right\n3 mouse 120 500\n4 key down Space\n"
                                           "5 key up Right\n6 button down left\n";
    const std::vector<std::string> live = {"--headless", "--input", "input.txt", "--record-input", "session.txt",
                                           "--wav", "live.wav", "--screenshot", "live.png", project};
    int status = 0;
    if (bySignal) {
      BackgroundProgram game(KORRIX_EXECUTABLE, live, folder.Path());
      // Wait returning false means the game was still running after kRecordedSeconds.
      EXPECT_FALSE(game.Wait(kRecordedSeconds)) << game.Output();
      game.Signal(SIGINT);
      // After SIGINT it has up to 30 s to finish writing and exit, and must report dying by that
      // signal.
      ASSERT_TRUE(game.Wait(30));
      EXPECT_EQ(game.EndSignal(), SIGINT) << game.Output();
    } else {
      std::vector<std::string> limited = live;
      // The time limit goes in front of the other options; ending by it gives status 124.
      limited.insert(limited.begin(), {"--time-limit", std::to_string(kRecordedSeconds)});
      status = RunKorrix(limited, folder.Path()).Status;
      EXPECT_EQ(status, 124);
    }
    const std::string session = FileBytes(folder / "session.txt");
    // The script's last event, at frame 6, must be in the recording, showing the recorded run got
    // that far.
    EXPECT_NE(session.find("\n6 button down left\n"), std::string::npos) << session;
    // The replay has no --fixed-step or --frames; it must end by itself and match the live run's
    // last picture and sound.
    RunResult replay = RunKorrix({"--headless", "--input", "session.txt", "--wav", "replay.wav", "--screenshot",
                                  "replay.png", project},
                                 folder.Path());
    ASSERT_EQ(replay.Status, 0) << replay.Output;
    EXPECT_TRUE(FileBytes(folder / "live.png") == FileBytes(folder / "replay.png")) << bySignal;
    EXPECT_TRUE(FileBytes(folder / "live.wav") == FileBytes(folder / "replay.wav")) << bySignal;
  }
}

TEST(RecordedRun, ARecordingThatCannotBeWrittenIsABadCommandLine) {
  TempFolder folder;
  // The folder does not exist, so the recording cannot be opened; this is reported as status 2
  // with the path named.
  RunResult run = RunKorrix({"--headless", "--record-input", "no/such/folder/session.txt", "x.dat"}, folder.Path());
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Output.find("cannot write the input recording no/such/folder/session.txt"), std::string::npos)
      << run.Output;
}

// --profile prints a row per phase, counted per frame; without it nothing.
TEST(CommandLineRun, ProfilePrintsATableOfTheFramesPhases) {
  TempFolder folder;
  WriteBlock(NewApplication(), folder / "block.dat");
  RunResult run = RunKorrix({"--headless", "--frames", "3", "--fixed-step", "0.02", "--profile", "block.dat"},
                            folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find("profile of 3 frames"), std::string::npos) << run.Output;
  // The first five rows carry a count of 3, one a frame; "producers" and "state update" only need
  // to appear.
  for (const char* row : {"OnUpdate                  3", "render                    3", "model updates             3",
                          "collisions                3", "synth                     3", "producers", "state update"})
    EXPECT_NE(run.Output.find(row), std::string::npos) << row << " in\n" << run.Output;
  RunResult plain = RunKorrix({"--headless", "--frames", "3", "--fixed-step", "0.02", "block.dat"}, folder.Path());
  // Without --profile the word does not appear in the output.
  EXPECT_EQ(plain.Output.find("profile"), std::string::npos) << plain.Output;
}

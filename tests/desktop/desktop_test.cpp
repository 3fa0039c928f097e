// korrix in a real X server, driven like a player: keys and the mouse
// through XTEST, the picture read back from the server.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <thread>

#include "ktest.h"
#include "x_server.h"

using namespace kx;

namespace {

using namespace std::chrono_literals;

// Pixels of the red square's side in an 800 x 600 drawing area: half a
// world unit seen from 10 units away at 45 degrees of vertical view.
constexpr double kSquareSide = 0.5 * 600 / (2 * 10 * 0.41421356);

// A run of a desktop test project (tests/desktop/PROJECT.kxp) on its own X
// server.
class DesktopRun {
 public:
  DesktopRun(int screenWidth, int screenHeight, const std::vector<std::string>& switches,
             const std::string& project = "desktop")
      : server_(screenWidth, screenHeight) {
    if (!server_.Started()) return;
    RunResult built = RunProgram(KORRIXC_EXECUTABLE, {"build", KORRIX_SOURCE_DIR "/tests/desktop/" + project + ".kxp",
                                                       "-o", project + ".dat"}, folder_.Path());
    EXPECT_EQ(built.Status, 0) << built.Output;
    setenv("DISPLAY", server_.Display().c_str(), 1);
    setenv("XDG_DATA_HOME", folder_.Path().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    // SDL picks its sound driver itself, as for a player.
    unsetenv("SDL_AUDIODRIVER");
    std::vector<std::string> args = switches;
    args.push_back(project + ".dat");
    korrix_ = std::make_unique<BackgroundProgram>(KORRIX_EXECUTABLE, args, folder_.Path());
  }
  ~DesktopRun() { korrix_.reset(); }

  bool Started() const { return server_.Started(); }
  std::string Problem() const { return server_.Problem(); }
  XServer& Server() { return server_; }
  const TempFolder& Folder() const { return folder_; }
  BackgroundProgram& Korrix() { return *korrix_; }

  // Waits for the window to show the game; false (with the output) if not.
  ::testing::AssertionResult WaitForGame() {
    const bool shown = WaitUntil(30, [&] {
      window_ = server_.Xdotool({"search", "--name", "^Desktop check$"});
      window_ = window_.substr(0, window_.find('\n'));
      if (window_.empty()) return false;
      Picture screen = server_.Screenshot();
      return FindBlob(screen, IsRed).Count > 0;
    });
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no game window; korrix said: " << korrix_->Output();
  }
  const std::string& Window() const { return window_; }

  WindowBox Box() {
    std::istringstream lines(server_.Xdotool({"getwindowgeometry", "--shell", window_}));
    WindowBox box;
    std::string line;
    while (std::getline(lines, line)) {
      const std::string key = line.substr(0, line.find('=')), value = line.substr(line.find('=') + 1);
      if (key == "X") box.X = std::stoi(value);
      if (key == "Y") box.Y = std::stoi(value);
      if (key == "WIDTH") box.Width = std::stoi(value);
      if (key == "HEIGHT") box.Height = std::stoi(value);
    }
    return box;
  }

  Blob Find(bool (*match)(const uint8_t*)) { return FindBlob(server_.Screenshot(), match); }

  void Focus() { server_.Xdotool({"windowfocus", "--sync", window_}); }

 private:
  XServer server_;
  TempFolder folder_;
  std::unique_ptr<BackgroundProgram> korrix_;
  std::string window_;
};

#define START_DESKTOP(run)                                       \
  if (!(run).Started()) GTEST_SKIP() << (run).Problem();         \
  ASSERT_TRUE((run).WaitForGame())

}  // namespace

TEST(Desktop, KeysMoveTheModelTheMouseReachesItAndEscapeQuits) {
  DesktopRun run(1280, 1024, {"-w"});
  START_DESKTOP(run);
  const WindowBox box = run.Box();
  EXPECT_EQ(box.Width, 800);
  EXPECT_EQ(box.Height, 600);
  run.Focus();
  const Blob before = run.Find(IsRed);
  EXPECT_NEAR(before.CentreX, box.X + 400, 2);
  run.Server().Xdotool({"keydown", "Right"});
  EXPECT_TRUE(WaitUntil(5, [&] { return run.Find(IsRed).CentreX > before.CentreX + 40; }))
      << "the red square did not move right";
  run.Server().Xdotool({"keyup", "Right"});

  run.Server().Xdotool({"mousemove", "--window", run.Window(), "600", "150"});
  Blob pointer;
  EXPECT_TRUE(WaitUntil(5, [&] {
    pointer = run.Find(IsGreen);
    return std::abs(pointer.CentreX - (box.X + 600)) < 4 && std::abs(pointer.CentreY - (box.Y + 150)) < 4;
  })) << "the green square is at " << pointer.CentreX << "," << pointer.CentreY;

  run.Server().Xdotool({"key", "Escape"});
  ASSERT_TRUE(run.Korrix().Wait(10)) << "Escape did not quit";
  EXPECT_EQ(run.Korrix().ExitStatus(), 0) << run.Korrix().Output();
  // Without a sound device one line says so; with one, nothing is said.
  const std::string output = run.Korrix().Output();
  EXPECT_LE(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

// The display has no 800 x 600 mode, so the drawing area is scaled by 1.8
// to 1440 x 1080 and centred: black bars of 240 columns at the sides.
TEST(Desktop, FullScreenScalesTheGameToTheScreenHeightWithBarsAtTheSides) {
  DesktopRun run(1920, 1080, {"-f"});
  START_DESKTOP(run);
  EXPECT_TRUE(WaitUntil(10, [&] {
    Picture screen = run.Server().Screenshot();
    return IsBlue(screen.Pixel(245, 2)) && IsBlue(screen.Pixel(1674, 1077));
  })) << "the game does not fill the screen height";
  Picture screen = run.Server().Screenshot();
  for (auto [x, y] : {std::pair{0, 0}, {100, 540}, {236, 1079}, {1684, 0}, {1919, 1079}})
    EXPECT_TRUE(IsBlack(screen.Pixel(x, y))) << "no bar at " << x << "," << y;
  for (auto [x, y] : {std::pair{244, 540}, {960, 3}, {1675, 540}, {960, 1076}})
    EXPECT_TRUE(IsBlue(screen.Pixel(x, y))) << "no game at " << x << "," << y;
  const Blob square = FindBlob(screen, IsRed);
  EXPECT_NEAR(square.CentreX, 960, 2);
  EXPECT_NEAR(square.Height(), kSquareSide * 1.8, 3);
  EXPECT_NE(run.Korrix().Output().find("scaled"), std::string::npos) << run.Korrix().Output();

  run.Server().Xdotool({"mousemove", "1200", "300"});
  Blob pointer;
  EXPECT_TRUE(WaitUntil(5, [&] {
    pointer = run.Find(IsGreen);
    return std::abs(pointer.CentreX - 1200) < 5 && std::abs(pointer.CentreY - 300) < 5;
  })) << "the green square is at " << pointer.CentreX << "," << pointer.CentreY;

  run.Server().Xdotool({"key", "Escape"});
  ASSERT_TRUE(run.Korrix().Wait(10)) << "Escape did not quit";
  EXPECT_EQ(run.Korrix().ExitStatus(), 0) << run.Korrix().Output();
}

// The 4:3 picture of a 1000 x 500 window is 666 x 500, centred: the square
// follows the window's middle and shrinks with its height.
TEST(Desktop, AResizedWindowGetsTheViewportOfItsNewSize) {
  DesktopRun run(1280, 1024, {"-w"});
  START_DESKTOP(run);
  run.Server().Xdotool({"windowsize", run.Window(), "1000", "500"});
  WindowBox box;
  Blob square;
  EXPECT_TRUE(WaitUntil(10, [&] {
    box = run.Box();
    square = run.Find(IsRed);
    return box.Width == 1000 && box.Height == 500 && std::abs(square.CentreX - (box.X + 500)) < 2;
  })) << "window " << box.Width << "x" << box.Height << ", square at " << square.CentreX - box.X;
  EXPECT_NEAR(square.Height(), kSquareSide * 500 / 600, 3);
  Picture screen = run.Server().Screenshot();
  EXPECT_TRUE(IsBlue(screen.Pixel(box.X + 995, box.Y + 495))) << "the window is not drawn to its new corner";
}

// A key held while another window takes the focus is let go of; a held
// Escape is let go of without quitting.
TEST(Desktop, LosingTheFocusLetsGoOfAHeldKey) {
  DesktopRun run(1280, 1024, {"-w"});
  START_DESKTOP(run);
  run.Focus();
  const Blob start = run.Find(IsRed);
  run.Server().Xdotool({"keydown", "Escape"});
  run.Server().Xdotool({"keydown", "Right"});
  ASSERT_TRUE(WaitUntil(5, [&] { return run.Find(IsRed).CentreX > start.CentreX + 20; }));
  run.Server().FocusWindowOfOwn();
  std::this_thread::sleep_for(300ms);
  const Blob stopped = run.Find(IsRed);
  std::this_thread::sleep_for(700ms);
  EXPECT_NEAR(run.Find(IsRed).CentreX, stopped.CentreX, 1) << "the square kept moving";
  run.Server().Xdotool({"keyup", "Right"});
  run.Server().Xdotool({"keyup", "Escape"});
  EXPECT_FALSE(run.Korrix().Wait(1)) << "losing the focus quit: " << run.Korrix().Output();
}

// The project reads neither Alt nor Enter: Alt+Enter takes the window to
// full screen (1280 x 1024 has no 800 x 600 mode: scaled, bars above and
// below) and back.
TEST(Desktop, AltEnterTogglesFullScreen) {
  DesktopRun run(1280, 1024, {"-w"});
  START_DESKTOP(run);
  run.Focus();
  run.Server().Xdotool({"key", "alt+Return"});
  EXPECT_TRUE(WaitUntil(10, [&] {
    Picture screen = run.Server().Screenshot();
    return run.Box().Width == 1280 && IsBlack(screen.Pixel(640, 10)) && IsBlue(screen.Pixel(640, 40)) &&
           IsBlue(screen.Pixel(3, 512));
  })) << "no scaled full screen";
  run.Server().Xdotool({"key", "alt+Return"});
  WindowBox box;
  EXPECT_TRUE(WaitUntil(10, [&] {
    box = run.Box();
    return box.Width == 800 && box.Height == 600;
  })) << "back as " << box.Width << "x" << box.Height;
  EXPECT_FALSE(run.Korrix().Wait(0)) << run.Korrix().Output();
}

// A session played live, recorded, and replayed headless: the same last
// frame and the same sound, byte for byte.
TEST(Desktop, ARecordedSessionReplaysHeadlessByteForByte) {
  DesktopRun run(1280, 1024, {"-w", "--record-input", "session.txt", "--wav", "live.wav", "--screenshot", "live.png"},
                 "session");
  START_DESKTOP(run);
  run.Focus();
  const Blob start = run.Find(IsRed);
  run.Server().Xdotool({"keydown", "Right"});
  EXPECT_TRUE(WaitUntil(5, [&] { return run.Find(IsRed).CentreX > start.CentreX + 20; }));
  run.Server().Xdotool({"keyup", "Right"});
  run.Server().Xdotool({"mousemove", "--window", run.Window(), "200", "450"});
  EXPECT_TRUE(WaitUntil(5, [&] { return run.Find(IsGreen).CentreY > run.Find(IsRed).CentreY; }));
  run.Server().Xdotool({"mousedown", "1"});
  std::this_thread::sleep_for(400ms);
  run.Server().Xdotool({"mouseup", "1"});
  run.Server().Xdotool({"key", "space"});
  std::this_thread::sleep_for(200ms);
  run.Server().Xdotool({"key", "Escape"});
  ASSERT_TRUE(run.Korrix().Wait(10)) << "Escape did not quit";
  ASSERT_EQ(run.Korrix().ExitStatus(), 0) << run.Korrix().Output();

  const fs::path folder = run.Folder().Path();
  const std::string session = FileBytes(folder / "session.txt");
  for (const char* line : {" key down Right\n", " key up Right\n", " button down left\n", " button up left\n",
                           " key down Space\n", " key up Escape\n", " step "})
    EXPECT_NE(session.find(line), std::string::npos) << line << " is not in\n" << session;
  RunResult replay = RunProgram(KORRIX_EXECUTABLE, {"--headless", "--input", "session.txt", "--wav", "replay.wav",
                                                    "--screenshot", "replay.png", "session.dat"},
                                folder);
  ASSERT_EQ(replay.Status, 0) << replay.Output;
  const std::string liveWav = FileBytes(folder / "live.wav");
  EXPECT_GT(liveWav.size(), 44u);
  EXPECT_TRUE(liveWav == FileBytes(folder / "replay.wav")) << "the sound differs";
  EXPECT_TRUE(FileBytes(folder / "live.png") == FileBytes(folder / "replay.png")) << "the last frame differs";
}

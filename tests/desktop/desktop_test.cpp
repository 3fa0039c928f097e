// korrix in a real X server, driven like a player: keys and the mouse
// through XTEST, the picture read back from the server.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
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
  // `edit` may change the project's source before it is built.
  DesktopRun(int screenWidth, int screenHeight, const std::vector<std::string>& switches,
             const std::string& project = "desktop", const std::function<std::string(std::string)>& edit = nullptr)
      : server_(screenWidth, screenHeight) {
    if (!server_.Started()) return;
    const std::string source = FileBytes(KORRIX_SOURCE_DIR "/tests/desktop/" + project + ".kxp");
    std::ofstream(folder_ / (project + ".kxp"), std::ios::binary) << (edit ? edit(source) : source);
    RunResult built = RunProgram(KORRIXC_EXECUTABLE, {"build", project + ".kxp", "-o", project + ".dat"}, folder_.Path());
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

// A window resized to another shape shows the 800 x 600 drawing area
// scaled to fit, centred, with black bars, as full screen does; the mouse
// is mapped through the same placement.
TEST(Desktop, AResizedWindowKeepsTheGameShapeWithBars) {
  DesktopRun run(1280, 1024, {"-w"});
  START_DESKTOP(run);
  for (auto [width, height] : {std::pair{1200, 500}, {500, 700}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const double scale = std::min(width / 800.0, height / 600.0);
    const int areaWidth = static_cast<int>(std::lround(800 * scale)), areaHeight = static_cast<int>(std::lround(600 * scale));
    const int left = (width - areaWidth) / 2, top = (height - areaHeight) / 2;
    run.Server().Xdotool({"windowsize", run.Window(), std::to_string(width), std::to_string(height)});
    WindowBox box;
    Blob square;
    EXPECT_TRUE(WaitUntil(10, [&] {
      box = run.Box();
      square = run.Find(IsRed);
      return box.Width == width && box.Height == height && std::abs(square.Height() - kSquareSide * scale) < 3;
    })) << "window " << box.Width << "x" << box.Height << ", square " << square.Height() << " high";
    EXPECT_NEAR(square.CentreX, box.X + width / 2.0, 2);
    Picture screen = run.Server().Screenshot();
    const int right = left + areaWidth, bottom = top + areaHeight;
    // Corners the pointer's square (last at the top left) does not reach.
    for (auto [x, y] : {std::pair{right - 4, top + 3}, {left + 3, bottom - 4}})
      EXPECT_TRUE(IsBlue(screen.Pixel(box.X + x, box.Y + y))) << "no game at " << x << "," << y;
    const std::pair<int, int> bars[] = {{left - 3, height / 2}, {right + 2, height / 2}, {width / 2, top - 3},
                                        {width / 2, bottom + 2}};
    for (auto [x, y] : bars) {
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      EXPECT_TRUE(IsBlack(screen.Pixel(box.X + x, box.Y + y))) << "no bar at " << x << "," << y;
    }
    // The middle of the drawing area's upper right quarter.
    const int mouseX = left + static_cast<int>(600 * scale), mouseY = top + static_cast<int>(150 * scale);
    run.Server().Xdotool({"mousemove", "--window", run.Window(), std::to_string(mouseX), std::to_string(mouseY)});
    Blob pointer;
    EXPECT_TRUE(WaitUntil(5, [&] {
      pointer = run.Find(IsGreen);
      return std::abs(pointer.CentreX - (box.X + mouseX)) < 4 && std::abs(pointer.CentreY - (box.Y + mouseY)) < 4;
    })) << "the green square is at " << pointer.CentreX - box.X << "," << pointer.CentreY - box.Y;
  }
}

// A project of free shape draws into the whole resized window.
TEST(Desktop, AResizedWindowOfFreeShapeIsTheNewDrawingArea) {
  DesktopRun run(1280, 1024, {"-w"}, "desktop", [](std::string source) {
    source.replace(source.find("ViewportRatio=\"4:3\""), 19, "ViewportRatio=\"Free\"");
    return source;
  });
  START_DESKTOP(run);
  run.Server().Xdotool({"windowsize", run.Window(), "1000", "500"});
  WindowBox box;
  Blob square;
  EXPECT_TRUE(WaitUntil(10, [&] {
    box = run.Box();
    square = run.Find(IsRed);
    return box.Width == 1000 && box.Height == 500 && std::abs(square.Height() - kSquareSide * 500 / 600) < 3;
  })) << "window " << box.Width << "x" << box.Height << ", square " << square.Height() << " high";
  EXPECT_NEAR(square.CentreX, box.X + 500, 2);
  Picture screen = run.Server().Screenshot();
  for (auto [x, y] : {std::pair{4, 4}, {995, 495}})
    EXPECT_TRUE(IsBlue(screen.Pixel(box.X + x, box.Y + y))) << "the window is not drawn at " << x << "," << y;
}

// Taps shorter than a frame: each press is released before the next frame
// most of the time, and each must still be seen by exactly one frame.
TEST(Desktop, QuickTapsAreEachSeenByOneFrame) {
  DesktopRun run(1280, 1024, {"-w"});
  START_DESKTOP(run);
  run.Focus();
  const Blob start = run.Find(IsRed);
  constexpr int kTaps = 12;
  for (int i = 0; i < kTaps; i++) {
    run.Server().Xdotool({"key", "--delay", "0", "t"});
    std::this_thread::sleep_for(60ms);
  }
  const double step = 0.25 * 600 / (2 * 10 * 0.41421356);
  Blob end;
  WaitUntil(3, [&] {
    end = run.Find(IsRed);
    return end.CentreX - start.CentreX > kTaps * step - 2;
  });
  EXPECT_NEAR((end.CentreX - start.CentreX) / step, kTaps, 0.2) << "frames that saw the taps";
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

// Lanternfall pauses when its window loses the focus: the pause menu's
// white items appear over the frozen round.
TEST(Desktop, TheShowcasePausesWhenItsWindowLosesTheFocus) {
  XServer server(1280, 1024);
  if (!server.Started()) GTEST_SKIP() << server.Problem();
  TempFolder folder;
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  BackgroundProgram korrix(KORRIX_EXECUTABLE, {"-w", "-s", KORRIX_SOURCE_DIR "/examples/showcase/showcase.kxp"},
                           folder.Path());
  std::string window;
  ASSERT_TRUE(WaitUntil(60, [&] {
    window = server.Xdotool({"search", "--name", "^Lanternfall$"});
    return !window.empty();
  })) << korrix.Output();
  window = window.substr(0, window.find('\n'));
  std::istringstream geometry(server.Xdotool({"getwindowgeometry", "--shell", window}));
  int left = 0, top = 0;
  for (std::string line; std::getline(geometry, line);) {
    if (line.rfind("X=", 0) == 0) left = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) top = std::stoi(line.substr(2));
  }
  // White menu text in the middle of the 800 x 600 picture.
  auto menuPixels = [&] {
    Picture screen = server.Screenshot();
    int n = 0;
    for (int y = top + 240; y < top + 345; y++)
      for (int x = left + 320; x < left + 600; x++) {
        const uint8_t* p = screen.Pixel(x, y);
        n += p[0] > 235 && p[1] > 235 && p[2] > 235;
      }
    return n;
  };
  server.Xdotool({"windowfocus", "--sync", window});
  std::this_thread::sleep_for(2s);  // the title ignores keys for its first moments
  server.Xdotool({"key", "space"});
  ASSERT_TRUE(WaitUntil(20, [&] { return menuPixels() < 150; })) << "no round started";
  server.FocusWindowOfOwn();
  // The machine may be busy: the round runs on its own clock meanwhile.
  EXPECT_TRUE(WaitUntil(40, [&] { return menuPixels() > 600; })) << "no pause menu: " << menuPixels();
  EXPECT_FALSE(korrix.Wait(0)) << korrix.Output();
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

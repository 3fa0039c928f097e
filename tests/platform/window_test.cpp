// The window in its three modes, and the Options dialog driven by events.
#include <SDL2/SDL.h>

#include "ktest.h"
#include "platform/sdl_local.h"

using namespace kx;

namespace {

void StartVideoHeadless() {
  SetHeadless(true);
  ASSERT_TRUE(LoadGLLibrary());
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

SDL_Rect Desktop() {
  SDL_Rect desktop;
  SDL_GetDisplayBounds(0, &desktop);
  return desktop;
}

void PushClick(const SDL_Rect& target) {
  SDL_Event event = {};
  event.type = SDL_MOUSEBUTTONDOWN;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.x = target.x + target.w / 2;
  event.button.y = target.y + target.h / 2;
  SDL_PushEvent(&event);
}

void PushClose() {
  SDL_Event event = {};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
}

}  // namespace

TEST(Window, WindowedHasTheExactDrawingAreaCentredOnTheDesktop) {
  StartVideoHeadless();
  int32_t w = 320, h = 200;
  CreateMainWindow(w, h, false, "Caption");
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  EXPECT_FALSE(PlatformState.FullscreenActive);
  int dw = 0, dh = 0, x = 0, y = 0;
  SDL_GL_GetDrawableSize(SdlLocal.MainWindow, &dw, &dh);
  SDL_GetWindowPosition(SdlLocal.MainWindow, &x, &y);
  EXPECT_EQ(dw, 320);
  EXPECT_EQ(dh, 200);
  SDL_Rect desktop = Desktop();
  EXPECT_EQ(x, desktop.x + (desktop.w - 320) / 2);  // no frame on this driver
  EXPECT_EQ(y, desktop.y + (desktop.h - 200) / 2);
  EXPECT_STREQ(SDL_GetWindowTitle(SdlLocal.MainWindow), "Caption");
  EXPECT_EQ(SDL_GL_GetCurrentContext(), SdlLocal.RenderContext);
  CloseMainWindow();
  EXPECT_EQ(SdlLocal.MainWindow, nullptr);
  CloseMainWindow();  // closing twice is harmless
}

TEST(Window, DesktopSizedModeIsABorderlessWindowAtTheOrigin) {
  StartVideoHeadless();
  int32_t w = -1, h = -1;
  CreateMainWindow(w, h, true, nullptr);
  SDL_Rect desktop = Desktop();
  EXPECT_EQ(w, desktop.w);
  EXPECT_EQ(h, desktop.h);
  EXPECT_FALSE(PlatformState.FullscreenActive);
  int x = -1, y = -1;
  SDL_GetWindowPosition(SdlLocal.MainWindow, &x, &y);
  EXPECT_EQ(x, desktop.x);
  EXPECT_EQ(y, desktop.y);
  EXPECT_TRUE(SDL_GetWindowFlags(SdlLocal.MainWindow) & SDL_WINDOW_BORDERLESS);
  EXPECT_STREQ(SDL_GetWindowTitle(SdlLocal.MainWindow), "");
  CloseMainWindow();
}

// This driver has one display mode, the desktop's: a full screen of
// another size covers the desktop with the drawing area scaled, and the
// mouse is mapped back into the drawing area.
TEST(Window, FullScreenWithoutTheModeScalesTheDrawingArea) {
  StartVideoHeadless();
  SDL_Rect desktop = Desktop();
  int32_t w = 800, h = 500;
  CreateMainWindow(w, h, true, "Full");
  EXPECT_FALSE(PlatformState.FullscreenActive) << "no display mode was switched";
  EXPECT_EQ(PlatformState.ScreenWidth, 800);
  EXPECT_EQ(PlatformState.ScreenHeight, 500);
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(SdlLocal.MainWindow, &dw, &dh);
  EXPECT_EQ(dw, desktop.w);
  EXPECT_EQ(dh, desktop.h);
  const KAreaPlacement expected = FitDrawingArea(800, 500, desktop.w, desktop.h);
  EXPECT_EQ(DrawingArea().X, expected.X);
  EXPECT_EQ(DrawingArea().Y, expected.Y);
  EXPECT_DOUBLE_EQ(DrawingArea().Scale, expected.Scale);

  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_Event motion = {};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = expected.X + expected.Width / 2;
  motion.motion.y = expected.Y + 1;
  SDL_PushEvent(&motion);
  PumpMessages([](TKApplication*) { return false; }, nullptr);
  int32_t x = 0, y = 0;
  GetMousePos(x, y);
  EXPECT_NEAR(x, 400, 1);
  EXPECT_EQ(y, 0);
  CloseMainWindow();
  EXPECT_FALSE(PlatformState.FullscreenActive);
  EXPECT_DOUBLE_EQ(DrawingArea().Scale, 1) << "no placement without a window";
}

// A drawing area scaled into a larger window: the mapping both ways and
// of OpenGL rectangles (counted from the bottom).
TEST(DrawingArea, FitsCentredKeepingItsShape) {
  struct Case {
    int32_t W, H, WindowW, WindowH;
    double Scale;
    int32_t X, Y, Width, Height;
  } cases[] = {
      {800, 600, 1920, 1080, 1.8, 240, 0, 1440, 1080},  // bars at the sides
      {800, 600, 1280, 1024, 1.6, 0, 32, 1280, 960},    // bars above and below
      {800, 600, 1366, 768, 1.28, 171, 0, 1024, 768},   // an odd margin
      {640, 480, 640, 480, 1, 0, 0, 640, 480},          // the same size
      {0, 0, 640, 480, 1, 0, 0, 0, 0},                  // nothing to place
  };
  for (const Case& c : cases) {
    const KAreaPlacement a = FitDrawingArea(c.W, c.H, c.WindowW, c.WindowH);
    EXPECT_DOUBLE_EQ(a.Scale, c.Scale) << c.WindowW << "x" << c.WindowH;
    EXPECT_EQ(a.X, c.X) << c.WindowW << "x" << c.WindowH;
    EXPECT_EQ(a.Y, c.Y) << c.WindowW << "x" << c.WindowH;
    EXPECT_EQ(a.Width, c.Width) << c.WindowW << "x" << c.WindowH;
    EXPECT_EQ(a.Height, c.Height) << c.WindowW << "x" << c.WindowH;
  }
}

TEST(DrawingArea, MapsPointsAndRectanglesBothWays) {
  const KAreaPlacement a = FitDrawingArea(800, 600, 1920, 1080);
  struct Point {
    int32_t WindowX, WindowY, AreaX, AreaY;
  } points[] = {{240, 0, 0, 0}, {1679, 1079, 799, 599}, {960, 540, 400, 300}, {239, 540, -1, 300}, {1680, 0, 800, 0}};
  for (const Point& p : points) {
    int32_t x = p.WindowX, y = p.WindowY;
    WindowToArea(a, x, y);
    EXPECT_EQ(x, p.AreaX) << p.WindowX;
    EXPECT_EQ(y, p.AreaY) << p.WindowX;
  }
  int32_t x = 400, y = 300;
  AreaToWindow(a, x, y);
  EXPECT_EQ(x, 960);
  EXPECT_EQ(y, 540);
  // 800 x 599 at (0, 0), the 4:3 viewport of 800 x 600, fills the height
  // but the top row.
  const KPixelRect r = AreaRectInWindow(a, {0, 0, 800, 599});
  EXPECT_EQ(r.X, 240);
  EXPECT_EQ(r.Y, 0);
  EXPECT_EQ(r.Width, 1440);
  EXPECT_EQ(r.Height, 1078);
  // Bars above and below: the bottom bar comes first in OpenGL's rows.
  const KPixelRect tall = AreaRectInWindow(FitDrawingArea(800, 600, 1280, 1024), {0, 0, 800, 600});
  EXPECT_EQ(tall.Y, 32);
  EXPECT_EQ(tall.Height, 960);
  const KPixelRect same = AreaRectInWindow(KAreaPlacement{1, 0, 0, 640, 480, 640, 480}, {10, 20, 30, 40});
  EXPECT_EQ(same.X, 10);
  EXPECT_EQ(same.Y, 20);
  EXPECT_EQ(same.Width, 30);
  EXPECT_EQ(same.Height, 40);
}

// Code stuck in a loop keeps the pump from running: the interpreter then
// asks whether the window was closed, which looks at the waiting events
// without taking them, so the pump still ends on the close afterwards.
TEST(Window, AClosedWindowIsSeenWhileTheLoopIsBusy) {
  StartVideoHeadless();
  InitPlatform();
  SDL_Delay(600);  // longer than the pump has been away
  EXPECT_FALSE(WindowClosedWhileBusy());
  SDL_Delay(150);
  PushClose();
  EXPECT_TRUE(WindowClosedWhileBusy());
  EXPECT_TRUE(SDL_HasEvent(SDL_QUIT)) << "the event is left for the pump";
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// The table first, in its order; then what the display reports beyond it,
// largest first, each once (sizes of 0 are what headless drivers report).
TEST(OptionsDialog, ListsTheTableThenTheDisplaysOtherSizes) {
  const std::vector<std::string> table = {"Use Desktop resolution", "640x480", "800x600",
                                          "1024x768", "1280x800", "1280x1024"};
  struct Case {
    std::vector<KResolution> DisplayModes;
    std::vector<std::string> Extra;
  } cases[] = {
      {{}, {}},
      {{{0, 0}}, {}},
      {{{800, 600}, {1280, 1024}}, {}},
      {{{1920, 1080}, {800, 600}, {1920, 1080}, {2560, 1440}, {1920, 1200}, {720, 400}},
       {"2560x1440", "1920x1200", "1920x1080", "720x400"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = table;
    expected.insert(expected.end(), c.Extra.begin(), c.Extra.end());
    EXPECT_EQ(OptionsDialogEntries(OptionsDialogSizes(c.DisplayModes)), expected);
  }
}

// Choices are written at once, so cancelling keeps them. A size beyond the
// table is written as the display size and leaves ScreenMode alone; a table
// entry clears it again.
TEST(OptionsDialog, ChoicesStickEvenWhenCancelled) {
  StartVideoHeadless();
  const std::vector<KResolution> noModes, modes = {{1920, 1080}, {800, 600}, {2560, 1440}};
  struct Case {
    std::vector<SDL_Rect> Clicks;
    bool Close;
    uint8_t ScreenMode, Fullscreen;
    KResolution DisplaySize;
    const std::vector<KResolution>* Modes;
    KOptionsResult Result;
    uint8_t ExpectedMode, ExpectedFullscreen;
    KResolution ExpectedSize;
  } cases[] = {
      {{OptionsControlRect(100), OptionsEntryRect(4), OptionsControlRect(101), OptionsControlRect(2)},
       false, 2, 0, {0, 0}, &noModes, KOptionsResult::Cancelled, 4, 1, {0, 0}},
      {{OptionsControlRect(101), OptionsControlRect(1)}, false, 0, 5, {0, 0}, &noModes, KOptionsResult::Accepted, 0, 0,
       {0, 0}},
      {{OptionsControlRect(100), OptionsEntryRect(5), OptionsControlRect(1)},
       false, 2, 255, {0, 0}, &noModes, KOptionsResult::Accepted, 5, 255, {0, 0}},
      {{OptionsControlRect(101)}, true, 3, 1, {0, 0}, &noModes, KOptionsResult::Cancelled, 3, 0, {0, 0}},
      {{OptionsControlRect(100), OptionsEntryRect(7), OptionsControlRect(1)},
       false, 2, 0, {0, 0}, &modes, KOptionsResult::Accepted, 2, 0, {1920, 1080}},
      {{OptionsControlRect(100), OptionsEntryRect(6), OptionsControlRect(100), OptionsEntryRect(3),
        OptionsControlRect(1)},
       false, 2, 0, {1920, 1080}, &modes, KOptionsResult::Accepted, 3, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (const SDL_Rect& r : c.Clicks) PushClick(r);
    if (c.Close) PushClose();
    uint8_t mode = c.ScreenMode, fullscreen = c.Fullscreen;
    KResolution size = c.DisplaySize;
    EXPECT_EQ(RunOptionsDialog(mode, fullscreen, size, c.Modes), c.Result);
    EXPECT_EQ(mode, c.ExpectedMode);
    EXPECT_EQ(fullscreen, c.ExpectedFullscreen);
    EXPECT_EQ(size.Width, c.ExpectedSize.Width);
    EXPECT_EQ(size.Height, c.ExpectedSize.Height);
  }
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// A dialog that cannot be shown (here: no video at all, in a child process
// so this one keeps its own) keeps the stored settings and does not count
// as cancelled, so the game starts with them.
TEST(OptionsDialog, OneThatCannotBeShownKeepsTheStoredSettings) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < 16 && SDL_WasInit(SDL_INIT_VIDEO); i++) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        uint8_t mode = 3;
        uint8_t fullscreen = 1;
        KResolution size{};
        const bool kept = !SDL_WasInit(SDL_INIT_VIDEO) &&
                          RunOptionsDialog(mode, fullscreen, size) == KOptionsResult::Unavailable && mode == 3 &&
                          fullscreen == 1 && size.Width == 0;
        std::_Exit(kept ? 0 : 1);  // no exit handlers: the leak checker would judge SDL here
      },
      testing::ExitedWithCode(0), "cannot show the Options dialog.*starting with the stored settings");
}

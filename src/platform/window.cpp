// The main window, its OpenGL context and the message pump.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/kapp.h"
#include "core/kcore.h"
#include "platform/platform_local.h"

SDL_Window* MainWindow = nullptr;
SDL_GLContext RenderContext = nullptr;
uint8_t FullscreenActive = 0;
int32_t ScreenWidth = 0;
int32_t ScreenHeight = 0;

const KResolution ResolutionTable[ResolutionCount] = {
    {-1, -1}, {640, 480}, {800, 600}, {1024, 768}, {1280, 800}, {1280, 1024},
};

SDL_Rect DesktopRect() {
  SDL_Rect desktop = {0, 0, 0, 0};
  SDL_GetDisplayBounds(0, &desktop);
  return desktop;
}

namespace {

// Ends the run with `text`, after putting SDL's own reason on standard error.
[[noreturn]] void WindowFailure(const char* text) {
  std::fprintf(stderr, "korrix: SDL: %s\n", SDL_GetError());
  FatalError(text);
}

// Bytes per pixel rather than significant bits: a 24-bit desktop stored in
// 32-bit pixels counts as 32, so the frame gets its alpha channel.
int DesktopColourDepth() {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 32;
  return std::min(static_cast<int>(SDL_BYTESPERPIXEL(mode.format)) * 8, 32);
}

void RequestPixelFormat(int depth) {
  int channel = depth >= 24 ? 8 : 5;
  bool ok = SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel) == 0 &&
            SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, depth >= 24 ? 8 : 6) == 0 &&
            SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel) == 0 &&
            SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, depth == 32 ? 8 : 0) == 0 &&
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16) == 0 &&
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0) == 0 &&
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1) == 0 &&
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY) == 0;
  if (!ok) WindowFailure("Unable to set the pixel format");
}

// Centres the window by the right and bottom edges of its outer rectangle,
// the way the size of a window with a frame is computed from its client area.
void PlaceWindowed(int width, int height, const SDL_Rect& desktop) {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(MainWindow, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  int x = (desktop.w - (width + right)) / 2 + left;
  int y = (desktop.h - (height + bottom)) / 2 + top;
  SDL_SetWindowPosition(MainWindow, desktop.x + x, desktop.y + y);
}

// Tells a window system that has no visual for the requested OpenGL format
// from one that makes no window at all.
[[noreturn]] void FailWindowCreation(int width, int height, Uint32 flags) {
  std::string reason = SDL_GetError();
  SDL_Window* plain = SDL_CreateWindow("", 0, 0, width, height, flags & ~SDL_WINDOW_OPENGL);
  if (plain) SDL_DestroyWindow(plain);
  SDL_SetError("%s", reason.c_str());
  WindowFailure(plain ? "Unable to find a suitable pixel format" : "Unable to create window.");
}

void SwitchToFullscreen(int width, int height) {
  SDL_DisplayMode mode = {SDL_PIXELFORMAT_RGB888, width, height, 0, nullptr};
  if (SDL_SetWindowDisplayMode(MainWindow, &mode) != 0 ||
      SDL_SetWindowFullscreen(MainWindow, SDL_WINDOW_FULLSCREEN) != 0)
    WindowFailure("Unable to switch to fullscreen.");
}

void CreateContext() {
  int drawableWidth = 0, drawableHeight = 0;
  SDL_GL_GetDrawableSize(MainWindow, &drawableWidth, &drawableHeight);
  if (drawableWidth <= 0 || drawableHeight <= 0) WindowFailure("Unable to get a device context.");
  RenderContext = SDL_GL_CreateContext(MainWindow);
  if (!RenderContext) WindowFailure("Unable to create an OpenGL rendering context");
  if (SDL_GL_MakeCurrent(MainWindow, RenderContext) != 0) WindowFailure("Unable to activate OpenGL rendering context");
  // Frame pacing is the frame tick's job alone.
  SDL_GL_SetSwapInterval(0);
}

}  // namespace

void CreateMainWindow(int32_t& width, int32_t& height, bool fullscreen, const char* caption) {
  if (!StartVideo()) WindowFailure("Failed to register window class");
  SDL_Rect desktop = DesktopRect();
  FullscreenActive = fullscreen;
  bool desktopSized = width == -1;
  if (desktopSized) {
    FullscreenActive = 0;
    width = desktop.w;
    height = desktop.h;
  }
  RequestPixelFormat(FullscreenActive ? 32 : DesktopColourDepth());
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (FullscreenActive || desktopSized) flags |= SDL_WINDOW_BORDERLESS;
  MainWindow = SDL_CreateWindow(caption ? caption : "", desktop.x, desktop.y, width, height, flags);
  if (!MainWindow) FailWindowCreation(width, height, flags);
  if (FullscreenActive) SwitchToFullscreen(width, height);
  else if (!desktopSized) PlaceWindowed(width, height, desktop);
  CreateContext();
  SDL_ShowWindow(MainWindow);
  SDL_RaiseWindow(MainWindow);
  // A new display mode takes a moment to settle.
  if (FullscreenActive) SDL_Delay(500);
}

void CloseMainWindow() {
  if (MainWindow && FullscreenActive) {
    SDL_SetWindowFullscreen(MainWindow, 0);
    SDL_ShowCursor(SDL_ENABLE);
  }
  FullscreenActive = 0;
  if (RenderContext) {
    SDL_GL_MakeCurrent(MainWindow, nullptr);
    SDL_GL_DeleteContext(RenderContext);
    RenderContext = nullptr;
  }
  if (MainWindow) SDL_DestroyWindow(MainWindow);
  MainWindow = nullptr;
}

void SwapFrame() {
  if (MainWindow) SDL_GL_SwapWindow(MainWindow);
}

void SetCursorVisible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

int32_t GetDisplayFrequency() {
  SDL_DisplayMode mode;
  if (SDL_GetDisplayMode(0, 0, &mode) != 0) return 0;
  return mode.refresh_rate;
}

// ---------------------------------------------------------------------------
// Message pump

namespace {

// A quit posted while events are handled ends the pump before the next tick
// (SDL would hold a pushed event back until the next round of polling).
bool quitPosted = false;

// When the pump last ran, and when a busy caller last looked for a close.
uint64_t lastPumpTicks = 0;
uint64_t lastBusyLookTicks = 0;
constexpr uint64_t kBusyAfterMs = 500;
constexpr uint64_t kBusyLookEveryMs = 100;

bool CloseEventWaiting() {
  SDL_PumpEvents();
  if (SDL_HasEvent(SDL_QUIT)) return true;
  SDL_Event events[64];
  const int n = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < n; i++)
    if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
  return false;
}

// Returns false for the quit event.
bool HandleEvent(const SDL_Event& event, TKApplication* app) {
  switch (event.type) {
    case SDL_QUIT:
      return false;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) PostQuitMessage();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(VirtualKeyForKeycode(event.key.keysym.sym), event.type == SDL_KEYDOWN, app);
      break;
    case SDL_MOUSEMOTION:
      HandleMouseMove(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) HandleMouseButton(LeftMouseButtonSlot, event.type == SDL_MOUSEBUTTONDOWN);
      if (event.button.button == SDL_BUTTON_RIGHT) HandleMouseButton(RightMouseButtonSlot, event.type == SDL_MOUSEBUTTONDOWN);
      break;
  }
  return true;
}

}  // namespace

void PumpMessages(KFrameTick tick, TKApplication* app) {
  ApplyNextFrameInput(app);
  for (;;) {
    if (quitPosted) {
      quitPosted = false;
      return;
    }
    SDL_Event event;
    if (SDL_PollEvent(&event)) {
      if (!HandleEvent(event, app)) return;
      continue;
    }
    lastPumpTicks = SDL_GetTicks64();
    bool keepRunning = tick(app);
    PollJoysticks();
    if (!keepRunning) return;
    ApplyNextFrameInput(app);
  }
}

void PostQuitMessage() { quitPosted = true; }

bool WindowClosedWhileBusy() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  const uint64_t now = SDL_GetTicks64();
  if (now - lastPumpTicks < kBusyAfterMs || now - lastBusyLookTicks < kBusyLookEveryMs) return false;
  lastBusyLookTicks = now;
  return CloseEventWaiting();
}

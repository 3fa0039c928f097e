// The main window, its OpenGL context and the message pump.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/kcore.h"
#include "platform/sdl_local.h"
#include "gpu/kgpu.h"

namespace kx {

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
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1) == 0;
  ok = ok && (GpuState.GLES2 ? RequestGLES2Context()
                             : SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY) == 0);
  if (!ok) WindowFailure("Unable to set the pixel format");
}

}  // namespace

bool RequestGLES2Context() {
  return SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0) == 0;
}

namespace {

// Centres the window by the right and bottom edges of its outer rectangle,
// the way the size of a window with a frame is computed from its client area.
void PlaceWindowed(int width, int height, const SDL_Rect& desktop) {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(SdlLocal.MainWindow, &top, &left, &bottom, &right) != 0)
    top = left = bottom = right = 0;
  int x = (desktop.w - (width + right)) / 2 + left;
  int y = (desktop.h - (height + bottom)) / 2 + top;
  SDL_SetWindowPosition(SdlLocal.MainWindow, desktop.x + x, desktop.y + y);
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

bool OnWayland() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::string(driver) == "wayland";
}

bool DisplayHasMode(int width, int height) {
  const int display = std::max(SDL_GetWindowDisplayIndex(SdlLocal.MainWindow), 0);
  SDL_DisplayMode mode;
  for (int i = 0; i < SDL_GetNumDisplayModes(display); i++)
    if (SDL_GetDisplayMode(display, i, &mode) == 0 && mode.w == width && mode.h == height) return true;
  return false;
}

// SDL takes the nearest larger mode when the exact one is missing, and
// some servers accept a switch they do not make: only a display that now
// runs at exactly width x height counts.
bool SwitchDisplayMode(int width, int height) {
  if (OnWayland() || !DisplayHasMode(width, height)) return false;
  SDL_DisplayMode mode = {SDL_PIXELFORMAT_RGB888, width, height, 0, nullptr};
  SDL_DisplayMode now;
  if (SDL_SetWindowDisplayMode(SdlLocal.MainWindow, &mode) == 0 &&
      SDL_SetWindowFullscreen(SdlLocal.MainWindow, SDL_WINDOW_FULLSCREEN) == 0 &&
      SDL_GetCurrentDisplayMode(std::max(SDL_GetWindowDisplayIndex(SdlLocal.MainWindow), 0), &now) == 0 &&
      now.w == width && now.h == height)
    return true;
  SDL_SetWindowFullscreen(SdlLocal.MainWindow, 0);
  return false;
}

void SayFullscreenWay(const char* text) {
  if (PlatformLocal.FullscreenWaySaid) return;
  PlatformLocal.FullscreenWaySaid = true;
  std::fprintf(stderr, "korrix: full screen: %s\n", text);
}

void EnterFullscreen(int width, int height) {
  SDL_SetWindowResizable(SdlLocal.MainWindow, SDL_FALSE);
  if (SwitchDisplayMode(width, height)) {
    PlatformState.FullscreenActive = 1;
    SayFullscreenWay(("display mode " + std::to_string(width) + "x" + std::to_string(height)).c_str());
    return;
  }
  // Without a window manager nobody acts on the full-screen request, so
  // the window is made to cover the desktop first.
  const SDL_Rect desktop = DesktopRect();
  SDL_SetWindowBordered(SdlLocal.MainWindow, SDL_FALSE);
  SDL_SetWindowPosition(SdlLocal.MainWindow, desktop.x, desktop.y);
  SDL_SetWindowSize(SdlLocal.MainWindow, desktop.w, desktop.h);
  if (SDL_SetWindowFullscreen(SdlLocal.MainWindow, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
    WindowFailure("Unable to switch to fullscreen.");
  PlatformLocal.ScaledFullscreen = true;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string way = (OnWayland() ? "Wayland sets no display mode" : "the display cannot switch to " + size) +
                          ", so the game is scaled to the " + std::to_string(desktop.w) + "x" +
                          std::to_string(desktop.h) + " desktop";
  SayFullscreenWay(way.c_str());
}

void LeaveFullscreen() {
  SDL_SetWindowFullscreen(SdlLocal.MainWindow, 0);
  PlatformState.FullscreenActive = 0;
  PlatformLocal.ScaledFullscreen = false;
  SDL_SetWindowBordered(SdlLocal.MainWindow, SDL_TRUE);
  SDL_SetWindowSize(SdlLocal.MainWindow, PlatformState.ScreenWidth, PlatformState.ScreenHeight);
  PlaceWindowed(PlatformState.ScreenWidth, PlatformState.ScreenHeight, DesktopRect());
  SDL_SetWindowResizable(SdlLocal.MainWindow, SDL_TRUE);
}

// A window of a free shape is the drawing area whatever size it is given;
// otherwise the area keeps the size the game asked for and is scaled into
// the window, keeping its shape, as a scaled full screen does.
void RefreshPlacement() {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(SdlLocal.MainWindow, &w, &h);
  if (w <= 0 || h <= 0) return;
  if (PlatformLocal.FreeWindowShape && !PlatformLocal.ScaledFullscreen && !PlatformState.FullscreenActive) {
    PlatformState.ScreenWidth = w;
    PlatformState.ScreenHeight = h;
  }
  PlatformLocal.Placement = FitDrawingArea(PlatformState.ScreenWidth, PlatformState.ScreenHeight, w, h);
}

void CreateContext() {
  int drawableWidth = 0, drawableHeight = 0;
  SDL_GL_GetDrawableSize(SdlLocal.MainWindow, &drawableWidth, &drawableHeight);
  if (drawableWidth <= 0 || drawableHeight <= 0) WindowFailure("Unable to get a device context.");
  SdlLocal.RenderContext = SDL_GL_CreateContext(SdlLocal.MainWindow);
  if (!SdlLocal.RenderContext) WindowFailure("Unable to create an OpenGL rendering context");
  if (SDL_GL_MakeCurrent(SdlLocal.MainWindow, SdlLocal.RenderContext) != 0)
    WindowFailure("Unable to activate OpenGL rendering context");
  // Frame pacing is the frame tick's job alone.
  SDL_GL_SetSwapInterval(0);
}

// A warm glowing disc, drawn rather than shipped: the window and the
// taskbar show it beside the caption.
void SetWindowIcon() {
  constexpr int kSize = 32;
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  for (int y = 0; y < kSize; y++) {
    uint8_t* row = static_cast<uint8_t*>(icon->pixels) + y * icon->pitch;
    for (int x = 0; x < kSize; x++) {
      const float dx = (x + 0.5f) / kSize * 2 - 1, dy = (y + 0.5f) / kSize * 2 - 1;
      const float glow = std::clamp(1.0f - (dx * dx + dy * dy), 0.0f, 1.0f);
      const uint8_t pixel[4] = {255, static_cast<uint8_t>(150 + 100 * glow), static_cast<uint8_t>(60 * glow),
                                static_cast<uint8_t>(255 * std::min(1.0f, glow * 2))};
      std::copy(pixel, pixel + 4, row + x * 4);
    }
  }
  SDL_SetWindowIcon(SdlLocal.MainWindow, icon);
  SDL_FreeSurface(icon);
}

}  // namespace

void CreateMainWindow(int32_t& width, int32_t& height, bool fullscreen, const char* caption) {
  if (!StartVideo()) WindowFailure("Failed to register window class");
  SDL_Rect desktop = DesktopRect();
  PlatformState.FullscreenActive = 0;
  PlatformLocal.ScaledFullscreen = false;
  bool desktopSized = width == -1;
  if (desktopSized) {
    fullscreen = false;
    width = desktop.w;
    height = desktop.h;
  }
  PlatformState.ScreenWidth = width;
  PlatformState.ScreenHeight = height;
  RequestPixelFormat(fullscreen ? 32 : DesktopColourDepth());
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (fullscreen || desktopSized) flags |= SDL_WINDOW_BORDERLESS;
  else flags |= SDL_WINDOW_RESIZABLE;
  SdlLocal.MainWindow = SDL_CreateWindow(caption ? caption : "", desktop.x, desktop.y, width, height, flags);
  if (!SdlLocal.MainWindow) FailWindowCreation(width, height, flags);
  SetWindowIcon();
  if (!fullscreen && !desktopSized) PlaceWindowed(width, height, desktop);
  CreateContext();
  SDL_ShowWindow(SdlLocal.MainWindow);
  // SDL changes the display of a shown window only.
  if (fullscreen) EnterFullscreen(width, height);
  SDL_RaiseWindow(SdlLocal.MainWindow);
  // A new display mode takes a moment to settle.
  if (PlatformState.FullscreenActive) SDL_Delay(500);
  RefreshPlacement();
}

void CloseMainWindow() {
  if (SdlLocal.MainWindow && (PlatformState.FullscreenActive || PlatformLocal.ScaledFullscreen)) {
    SDL_SetWindowFullscreen(SdlLocal.MainWindow, 0);
    SDL_ShowCursor(SDL_ENABLE);
  }
  PlatformState.FullscreenActive = 0;
  PlatformLocal.ScaledFullscreen = false;
  PlatformLocal.Placement = KAreaPlacement{};
  if (SdlLocal.RenderContext) {
    SDL_GL_MakeCurrent(SdlLocal.MainWindow, nullptr);
    SDL_GL_DeleteContext(SdlLocal.RenderContext);
    SdlLocal.RenderContext = nullptr;
  }
  if (SdlLocal.MainWindow) SDL_DestroyWindow(SdlLocal.MainWindow);
  SdlLocal.MainWindow = nullptr;
}

void SetFreeWindowShape(bool free) {
  PlatformLocal.FreeWindowShape = free;
  if (SdlLocal.MainWindow) RefreshPlacement();
}

void ToggleFullscreen() {
  if (!SdlLocal.MainWindow) return;
  if (PlatformState.FullscreenActive || PlatformLocal.ScaledFullscreen) LeaveFullscreen();
  else EnterFullscreen(PlatformState.ScreenWidth, PlatformState.ScreenHeight);
  RefreshPlacement();
}

// ---------------------------------------------------------------------------
// Placement of the drawing area


namespace {

// The window outside a scaled drawing area is black, whatever the frame
// cleared it to.
void PaintBars() {
  const KAreaPlacement& a = PlatformLocal.Placement;
  if (a.Width == a.WindowWidth && a.Height == a.WindowHeight) return;
  const int32_t bottom = a.WindowHeight - a.Y - a.Height;
  const KPixelRect bars[4] = {{0, 0, a.X, a.WindowHeight},
                              {a.X + a.Width, 0, a.WindowWidth - a.X - a.Width, a.WindowHeight},
                              {a.X, 0, a.Width, bottom},
                              {a.X, bottom + a.Height, a.Width, a.WindowHeight - bottom - a.Height}};
  gl.PushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
  gl.Enable(GL_SCISSOR_TEST);
  gl.ClearColor(0, 0, 0, 0);
  for (const KPixelRect& bar : bars) {
    if (bar.Width <= 0 || bar.Height <= 0) continue;
    gl.Scissor(bar.X, bar.Y, bar.Width, bar.Height);
    gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  gl.PopAttrib();
}

}  // namespace

void SwapFrame() {
  if (!SdlLocal.MainWindow) return;
  PaintBars();
  SDL_GL_SwapWindow(SdlLocal.MainWindow);
}

bool WindowShowing() {
  return !SdlLocal.MainWindow ||
         !(SDL_GetWindowFlags(SdlLocal.MainWindow) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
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

void HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE: PostQuitMessage(); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: RefreshPlacement(); break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      RecordInputEvent({0, KInputKind::FocusLost, 0, 0, 0});
      HandleFocus(false);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      RecordInputEvent({0, KInputKind::FocusGained, 0, 0, 0});
      HandleFocus(true);
      break;
  }
}

bool IsAltEnter(const SDL_KeyboardEvent& key) {
  return PlatformLocal.AltEnterToggles && key.keysym.sym == SDLK_RETURN && (key.keysym.mod & KMOD_ALT);
}

// SDL lets go of the held keys itself when the window loses the focus,
// just before it says so: those releases are no player's.
bool FocusLossWaiting() {
  SDL_Event events[16];
  const int n = SDL_PeepEvents(events, 16, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < n; i++)
    if (events[i].window.event == SDL_WINDOWEVENT_FOCUS_LOST) return true;
  return false;
}

void HandleKeyEvent(const SDL_KeyboardEvent& key, TKApplication* app) {
  if (key.type == SDL_KEYDOWN && IsAltEnter(key)) {
    if (!key.repeat) ToggleFullscreen();
    return;
  }
  const bool down = key.type == SDL_KEYDOWN;
  const bool focusLoss = !down && FocusLossWaiting();
  // A recording leaves out repeats and the releases a focus loss implies.
  HandleDeviceKey(VirtualKeyForKeycode(key.keysym.sym), down, focusLoss ? nullptr : app, !key.repeat && !focusLoss);
}

// Over a bar left of or above a scaled area the position is negative;
// it is kept at the edge, as the position travels unsigned.
void HandleMouseMotion(int32_t x, int32_t y) {
  WindowToArea(PlatformLocal.Placement, x, y);
  RecordInputEvent({0, KInputKind::MouseMove, 0, std::max(x, 0), std::max(y, 0)});
  HandleMouseMove(std::max(x, 0), std::max(y, 0));
}

void HandleMouseButtonEvent(const SDL_MouseButtonEvent& button) {
  const int32_t slot = button.button == SDL_BUTTON_LEFT    ? LeftMouseButtonSlot
                       : button.button == SDL_BUTTON_RIGHT ? RightMouseButtonSlot
                                                           : 0;
  if (slot == 0) return;
  const bool down = button.type == SDL_MOUSEBUTTONDOWN;
  HandleDeviceButton(slot, down, true);
}

// Returns false for the quit event.
bool HandleEvent(const SDL_Event& event, TKApplication* app) {
  switch (event.type) {
    case SDL_QUIT:
      return false;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(event.window);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKeyEvent(event.key, app);
      break;
    case SDL_MOUSEMOTION:
      HandleMouseMotion(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      HandleMouseButtonEvent(event.button);
      break;
    case SDL_JOYDEVICEADDED:
      JoystickAdded(event.jdevice.which);
      break;
    case SDL_JOYDEVICEREMOVED:
      JoystickRemoved(event.jdevice.which);
      break;
  }
  return true;
}

}  // namespace

void PumpMessages(KFrameTick tick, TKApplication* app) {
  ApplyNextFrameInput(app);
  for (;;) {
    if (PlatformLocal.QuitPosted) {
      PlatformLocal.QuitPosted = false;
      return;
    }
    SDL_Event event;
    if (SDL_PollEvent(&event)) {
      if (!HandleEvent(event, app)) return;
      continue;
    }
    PlatformLocal.LastPumpTicks = SDL_GetTicks64();
    bool keepRunning = tick(app);
    FrameSawInput();
    PollJoysticks();
    if (!keepRunning) return;
    ApplyNextFrameInput(app);
  }
}

bool WindowClosedWhileBusy() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  const uint64_t now = SDL_GetTicks64();
  if (now - PlatformLocal.LastPumpTicks < kBusyAfterMs || now - PlatformLocal.LastBusyLookTicks < kBusyLookEveryMs)
    return false;
  PlatformLocal.LastBusyLookTicks = now;
  return CloseEventWaiting();
}

}  // namespace kx

// The browser: start-up, the clock, the canvas and its WebGL context, the
// frame loop on the browser's animation frames, full screen, the error
// shown in the page and the time budget of a busy frame. The page's own
// JavaScript (platform_web.js) holds the DOM side; this file asks it.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstring>

#include "core/kcore.h"
#include "platform/web_local.h"

namespace kx {

namespace {

// A frame that has run this long without returning to the browser is a
// stuck script: the interrupt stops it, as closing the window does natively.
constexpr double kBusyBudgetMs = 3000;

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE Context = 0;
double ClockStart = 0;
double FrameStartMs = 0;

}  // namespace

KWebLocal WebLocal;

void ResetBackendState() { WebLocal = {}; }

void SetHeadless(bool on) { PlatformLocal.Headless = on; }

// A page always has somewhere to draw.
bool DisplayAvailable() { return true; }

bool BoxesAllowed() { return true; }

bool LoadGLLibrary() {
  PlatformLocal.GLLibraryLoaded = true;
  return true;
}

void* GLProcAddress(const char* name) {
  return PlatformLocal.GLLibraryLoaded ? emscripten_webgl1_get_proc_address(name) : nullptr;
}

void InitPlatform() {
  ClockStart = emscripten_get_now();
  FillKeyMap();
  InitJoysticks();
}

float ElapsedSeconds() {
  if (PlatformLocal.ManualClock) return PlatformLocal.ManualTime;
  return static_cast<float>((emscripten_get_now() - ClockStart) / 1000.0);
}

// The loop already waits for the browser's next animation frame, which
// paces it to the display.
void SleepMilliseconds(int32_t) {}

std::string ExecutablePath() { return "/korrix"; }

void ShowErrorBox(const std::string& text) { korrix_web_show_error(text.c_str()); }

// ---------------------------------------------------------------------------
// The canvas

void CreateMainWindow(int32_t& width, int32_t& height, bool fullscreen, const char* caption) {
  if (width < 0) korrix_web_page_size(&width, &height);
  emscripten_set_canvas_element_size("#canvas", width, height);
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.alpha = false;
  attributes.depth = true;
  attributes.antialias = false;
  attributes.preserveDrawingBuffer = true;  // the page's picture of the last frame
  attributes.majorVersion = 1;
  Context = emscripten_webgl_create_context("#canvas", &attributes);
  if (Context <= 0) FatalError("WebGL is not available in this browser");
  emscripten_webgl_make_context_current(Context);
  PlatformState.ScreenWidth = width;
  PlatformState.ScreenHeight = height;
  PlatformLocal.Placement = FitDrawingArea(width, height, width, height);
  korrix_web_open_canvas(caption, width, height, fullscreen ? 1 : 0);
}

void CloseMainWindow() {
  if (Context <= 0) return;
  emscripten_webgl_destroy_context(Context);
  Context = 0;
}

// The browser shows the frame when the loop hands control back to it.
void SwapFrame() {}

void SetCursorVisible(bool visible) { korrix_web_cursor_visible(visible ? 1 : 0); }

int32_t GetDisplayFrequency() { return 60; }

void ToggleFullscreen() { korrix_web_toggle_fullscreen(); }

// The canvas always keeps the game's shape inside the page (object-fit).
void SetFreeWindowShape(bool) {}

// A hidden tab gets no animation frames, so every frame asked for is shown.
bool WindowShowing() { return true; }

void LoadControllerMappings(const std::string&) {}

KOptionsResult RunOptionsDialog(uint8_t&, uint8_t&, KResolution&, const std::vector<KResolution>*) {
  std::fprintf(stderr, "korrix: the Options dialog is not shown in a browser; the stored settings are used\n");
  return KOptionsResult::Unavailable;
}

std::vector<KResolution> DisplayModeSizes() { return {}; }

// ---------------------------------------------------------------------------
// The frame loop

void PumpMessages(KFrameTick tick, TKApplication* app) {
  ApplyNextFrameInput(app);
  for (;;) {
    DrainPageEvents(app);
    if (PlatformLocal.QuitPosted) {
      PlatformLocal.QuitPosted = false;
      return;
    }
    FrameStartMs = emscripten_get_now();
    bool keepRunning = tick(app);
    FrameSawInput();
    PollJoysticks();
    FeedAudioDevice();
    if (!keepRunning) return;
    ApplyNextFrameInput(app);
    // A fixed-step run does not wait for the display.
    korrix_web_next_frame(PlatformLocal.ManualClock ? 0 : 1);
  }
}

bool WindowClosedWhileBusy() {
  if (FrameStartMs == 0 || emscripten_get_now() - FrameStartMs < kBusyBudgetMs) return false;
  std::fprintf(stderr, "korrix: a frame has run for more than %g seconds; stopping the scripts\n",
               kBusyBudgetMs / 1000);
  return true;
}

}  // namespace kx

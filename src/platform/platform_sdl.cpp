// SDL: start-up, the clock, the OpenGL library, message boxes and paths.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "gpu/kgpu.h"
#include "platform/sdl_local.h"

namespace kx {

KSdlLocal SdlLocal;

void ResetBackendState() { SdlLocal = {}; }

void SetHeadless(bool on) {
  PlatformLocal.Headless = on;
  // SDL only reads this hint when video starts, so it must be set before StartVideo.
  if (on) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
}

bool DisplayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display.
  return (x11 && *x11) || (wayland && *wayland);
}

bool BoxesAllowed() { return !PlatformLocal.Headless && DisplayAvailable(); }

bool StartVideo() {
  // Video that is already running counts as success, so callers may call this repeatedly.
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  std::fprintf(stderr, "korrix: SDL video: %s\n", SDL_GetError());
  return false;
}

bool LoadGLLibrary() {
  if (PlatformLocal.GLLibraryLoaded) return true;
  if (!StartVideo()) return false;
  // The profile decides which library SDL loads (libGLESv2 for ES).
  if (GpuState.GLES2) RequestGLES2Context();
  if (SDL_GL_LoadLibrary(nullptr) != 0) {
    std::fprintf(stderr, "korrix: OpenGL library: %s\n", SDL_GetError());
    return false;
  }
  PlatformLocal.GLLibraryLoaded = true;
  return true;
}

// This returns null until LoadGLLibrary has succeeded.
void* GLProcAddress(const char* name) { return PlatformLocal.GLLibraryLoaded ? SDL_GL_GetProcAddress(name) : nullptr; }

void InitPlatform() {
  // ElapsedSeconds measures from this reading.
  PlatformLocal.CounterFrequency = SDL_GetPerformanceFrequency();
  PlatformLocal.CounterStart = SDL_GetPerformanceCounter();
  FillKeyMap();
  InitJoysticks();
}

float ElapsedSeconds() {
  if (PlatformLocal.ManualClock) return PlatformLocal.ManualTime;
  // Before InitPlatform has run, the frequency is 0, so the clock reads 0.
  if (PlatformLocal.CounterFrequency == 0) return 0;
  // The tick count is kept in long double until the final division: 1,500,000,000 ticks at
  // 1,000,000,000 Hz gives 1.5 seconds.
  long double ticks = static_cast<long double>(SDL_GetPerformanceCounter() - PlatformLocal.CounterStart);
  return static_cast<float>(ticks / PlatformLocal.CounterFrequency);
}

void SleepMilliseconds(int32_t milliseconds) {
  // Zero or negative waits return at once.
  if (milliseconds > 0) SDL_Delay(static_cast<Uint32>(milliseconds));
}

std::string ExecutablePath() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // This returns an empty string if the link cannot be read.
  return error ? std::string() : exe.string();
}

void ShowErrorBox(const std::string& text) {
  if (BoxesAllowed())
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "KORRIX Error", text.c_str(), SdlLocal.MainWindow);
}

}  // namespace kx

// The audio output device through SDL.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sdl_local.h"

namespace kx {

namespace {

// The sound libraries SDL tries in turn print their own errors (a machine
// without a sound card gets a screenful of them). They are sent nowhere
// while SDL probes; SDL's own reason still comes back through SDL_GetError.
class KQuietStandardError {
 public:
  KQuietStandardError() {
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~KQuietStandardError() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  KQuietStandardError(const KQuietStandardError&) = delete;
  KQuietStandardError& operator=(const KQuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

void SDLCALL DeviceCallback(void*, Uint8* stream, int bytes) {
  PlatformLocal.AudioFill(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

}  // namespace

bool OpenAudioDevice(AudioFillFn fill, std::string& error) {
  KQuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = 22050;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  // About 12 ms a period: notes started in frames a few milliseconds apart
  // are heard apart, and a note waits at most one period to be rendered.
  want.samples = AudioDevicePeriodFrames;
  want.callback = DeviceCallback;
  PlatformLocal.AudioFill = fill;
  // No changes allowed: SDL converts if the hardware wants another format.
  SdlLocal.AudioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (SdlLocal.AudioDevice == 0) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(SdlLocal.AudioDevice, 0);
  return true;
}

void CloseAudioDevice() {
  if (SdlLocal.AudioDevice == 0) return;
  SDL_CloseAudioDevice(SdlLocal.AudioDevice);
  SdlLocal.AudioDevice = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace kx

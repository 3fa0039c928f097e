// The audio output device through SDL.
#include <SDL.h>

#include "platform/kplatform.h"

namespace {

SDL_AudioDeviceID Device = 0;
AudioFillFn Fill = nullptr;

void SDLCALL DeviceCallback(void*, Uint8* stream, int bytes) {
  Fill(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

}  // namespace

bool OpenAudioDevice(AudioFillFn fill, std::string& error) {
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
  Fill = fill;
  // No changes allowed: SDL converts if the hardware wants another format.
  Device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (Device == 0) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(Device, 0);
  return true;
}

void CloseAudioDevice() {
  if (Device == 0) return;
  SDL_CloseAudioDevice(Device);
  Device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Sound in the page: the page's AudioWorklet (or its ScriptProcessor where
// there is none) plays what the synthesiser renders here, on the main
// thread, once a frame; the page starts the output on the first key or
// click, as browsers require.
#include <cstdint>

#include "platform/web_local.h"

namespace kx {

void FeedAudioDevice() {
  if (!PlatformLocal.AudioFill) return;
  int16_t samples[AudioDevicePeriodFrames * 2];
  for (int32_t room = korrix_web_audio_room(); room >= AudioDevicePeriodFrames; room -= AudioDevicePeriodFrames) {
    PlatformLocal.AudioFill(samples, AudioDevicePeriodFrames);
    korrix_web_audio_write(samples, AudioDevicePeriodFrames);
  }
}

bool OpenAudioDevice(AudioFillFn fill, std::string&) {
  PlatformLocal.AudioFill = fill;
  korrix_web_audio_open();
  return true;
}

void CloseAudioDevice() {
  if (!PlatformLocal.AudioFill) return;
  korrix_web_audio_close();
  PlatformLocal.AudioFill = nullptr;
}

}  // namespace kx

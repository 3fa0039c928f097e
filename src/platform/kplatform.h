// Platform services: the only code that talks to SDL (usage manual to come).
#pragma once

#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Audio device (audio_device.cpp)
//
// The default output device at 22,050 Hz, signed 16-bit stereo. `fill` runs
// on the device's own thread and must write `frames` interleaved frames.
// OpenAudioDevice returns false, with SDL's reason in `error`, when no device
// can be opened; CloseAudioDevice stops the callbacks before it returns.
using AudioFillFn = void (*)(int16_t* samples, int frames);
bool OpenAudioDevice(AudioFillFn fill, std::string& error);
void CloseAudioDevice();

// Sound output: the audio device, offline rendering into a WAV file, and
// the silent output of a run without either.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/audio_local.h"
#include "platform/kplatform.h"

namespace kx {

KAudioState AudioState;

void ResetAudioState() {
  AudioState.Output = {};
  AudioState.WidePath = WideSamplePathAvailable();
}

namespace {

// Scratch for one chunk, carrying nothing from one chunk to the next; used
// by one thread at a time: the device's callback, or the main thread when
// there is no device.
int32_t MixChunk[SynthMaxRenderFrames * 2];
int16_t PcmChunk[SynthMaxRenderFrames * 2];

constexpr int WavHeaderBytes = 44;
constexpr int BytesPerFrame = 4;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// A canonical PCM header: 22,050 Hz, 16-bit, stereo.
void WavHeader(uint8_t* h, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, 2);
  Put32(h + 24, SynthSampleRate);
  Put32(h + 28, SynthSampleRate * BytesPerFrame);
  Put16(h + 32, BytesPerFrame);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}

[[noreturn]] void WavFailure(const char* what) {
  FatalError(std::string("could not ") + what + " the WAV file " + AudioState.Output.WavPath + ": " +
             std::strerror(errno));
}

void OpenWav(const char* path) {
  AudioState.Output.WavPath = path;
  AudioState.Output.WavDataBytes = 0;
  AudioState.Output.Wav = std::fopen(path, "wb");
  if (!AudioState.Output.Wav) WavFailure("create");
  uint8_t header[WavHeaderBytes];
  WavHeader(header, 0);  // sizes are filled in when the file is closed
  if (std::fwrite(header, 1, WavHeaderBytes, AudioState.Output.Wav) != WavHeaderBytes) WavFailure("write");
}

void WriteWav(const int16_t* pcm, int frames) {
  uint8_t bytes[SynthMaxRenderFrames * BytesPerFrame];
  for (int i = 0; i < 2 * frames; i++) Put16(bytes + 2 * i, static_cast<uint16_t>(pcm[i]));
  const size_t n = static_cast<size_t>(frames) * BytesPerFrame;
  if (std::fwrite(bytes, 1, n, AudioState.Output.Wav) != n) WavFailure("write");
  AudioState.Output.WavDataBytes += n;
}

void CloseWav() {
  const uint32_t dataBytes =
      AudioState.Output.WavDataBytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : uint32_t(AudioState.Output.WavDataBytes);
  uint8_t header[WavHeaderBytes];
  WavHeader(header, dataBytes);
  const bool ok = std::fseek(AudioState.Output.Wav, 0, SEEK_SET) == 0 &&
                  std::fwrite(header, 1, WavHeaderBytes, AudioState.Output.Wav) == WavHeaderBytes;
  const bool closed = std::fclose(AudioState.Output.Wav) == 0;
  AudioState.Output.Wav = nullptr;
  if (!ok || !closed) WavFailure("finish");
}

// Renders what the clock owes on the calling thread; with a WAV file open
// the samples are written, otherwise dropped. Steps like 0.02 s are not
// exact in binary and may fall a hair short of their whole frames; the
// tolerance keeps such a frame in its step instead of the next (at the
// end of a run it would be missing from the file).
void RenderOwed(double seconds) {
  if (!(seconds > 0 && seconds < 1e9)) return;  // no time, or no sensible time, passed
  AudioState.Output.DueFrames += seconds * SynthSampleRate;
  int64_t frames = static_cast<int64_t>(std::floor(AudioState.Output.DueFrames + 1e-6));
  if (frames < 1) return;
  AudioState.Output.DueFrames -= double(frames);
  while (frames > 0) {
    const int n = frames < SynthMaxRenderFrames ? int(frames) : SynthMaxRenderFrames;
    RenderPcm(PcmChunk, n);
    if (AudioState.Output.Mode == KOutputMode::Wav) WriteWav(PcmChunk, n);
    frames -= n;
  }
}

}  // namespace

void RenderPcm(int16_t* pcm, int frames) {
  KProfileScope timed(KProfilePhase::Synth);
  while (frames > 0) {
    const int n = frames < SynthMaxRenderFrames ? frames : SynthMaxRenderFrames;
    std::memset(MixChunk, 0, sizeof(int32_t) * 2 * n);
    {
      std::lock_guard<std::mutex> guard(SynthLock);
      RenderSynth(MixChunk, n);
    }
    for (int i = 0; i < 2 * n; i++) pcm[i] = MixToPcm16(MixChunk[i]);
    pcm += 2 * n;
    frames -= n;
  }
}

void StartSoundOutput(const char* wavPath) {
  StopSoundOutput();
  AudioState.Output.DueFrames = 0;
  if (wavPath) {
    OpenWav(wavPath);
    AudioState.Output.Mode = KOutputMode::Wav;
    return;
  }
  std::string error;
  if (OpenAudioDevice(RenderPcm, error)) {
    AudioState.Output.Mode = KOutputMode::Device;
    return;
  }
  WarnOnce("no audio device could be opened (" + error + "); running without sound");
  StartSilentSoundOutput();
}

void StartSilentSoundOutput() {
  StopSoundOutput();
  AudioState.Output.DueFrames = 0;
  AudioState.Output.Mode = KOutputMode::Silent;
}

// The device's callback keeps its own time.
void AdvanceOfflineAudio(double seconds) {
  if (AudioState.Output.Mode == KOutputMode::Wav || AudioState.Output.Mode == KOutputMode::Silent) RenderOwed(seconds);
}

void StopSoundOutput() {
  if (AudioState.Output.Mode == KOutputMode::Device) CloseAudioDevice();
  if (AudioState.Output.Mode == KOutputMode::Wav) CloseWav();
  AudioState.Output.Mode = KOutputMode::Stopped;
}

}  // namespace kx

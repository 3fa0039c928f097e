// Audio internals shared by the synthesiser, the output code and the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/kaudio.h"

namespace kx {

// The arithmetic of the sample path is 32-bit and wraps: products and sums
// go through unsigned arithmetic so overflow is defined. Divisions by the
// constant scales then truncate toward zero, as C++ '/' does.
inline int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }
inline int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }
inline int32_t WrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) * uint32_t(b)); }
// a x b / d with the product wrapped to 32 bits first.
inline int32_t MulDiv(int32_t a, int32_t b, int32_t d) { return WrapMul(a, b) / d; }

// Frames the output side asks of RenderSynth at most in one call.
constexpr int SynthMaxRenderFrames = 1102;

// Synthesiser steps, exposed so they can be checked one at a time.
void UpdateEnvelope(SynthEnvelope& envelope, const SynthVoice& voice, float dt);
void UpdateLfo(SynthLfo& lfo, float dt);
void UpdateModulators(SynthVoice& voice, float dt);
void ControlTick();
// Adds `frames` (at most one control block) of the voice to `mix`, an
// interleaved stereo buffer.
void RenderVoice(SynthVoice& voice, int32_t* mix, int frames);
// Adds `frames` of the channel, after its echo and volume, to `out`.
void RenderChannel(SynthChannel& channel, int32_t* out, int frames);
// The wide sample path: on x86-64 processors with AVX2 the hot loops run
// compiled for AVX2 (functions marked KX_WIDE), and the filter runs eight
// voices per register. Elsewhere only the plain path exists.
#if defined(__x86_64__)
#define KX_WIDE __attribute__((target("avx2")))
#else
#define KX_WIDE
#endif

// The filter over `count` voices and their sample rows (at most one control
// block each), in place. The plain version runs four voices per vector; the
// wide one eight voices per register and needs WideSamplePathAvailable();
// the one-by-one version, one value at a time, is what both must match.
// All give the same numbers.
void FilterRowsOneByOne(SynthVoice* const* voices, int32_t* const* rows, int count, int frames);
void FilterRowsPlain(SynthVoice* const* voices, int32_t* const* rows, int count, int frames);
void FilterRowsWide(SynthVoice* const* voices, int32_t* const* rows, int count, int frames);
bool WideSamplePathAvailable();
// The oscillators of a voice with a square or saw oscillator 1 and no
// sample, eight frames per register; needs WideSamplePathAvailable().
void OscillatorsWide(SynthVoice& voice, int32_t* out, int frames);
// The renderer takes the wide path where the processor has it, unless this
// turns it off (tests compare the two); turning it on where the processor
// lacks it changes nothing.
void UseWideSamplePath(bool on);
// The synthesiser's own random generator (same recurrence as RandomFloat),
// so the output thread never touches the main thread's state.
float SynthRandomFloat();

// One 32-bit mix sample as a 16-bit output sample (saturating).
inline int16_t MixToPcm16(int32_t s) {
  const int32_t v = s / 256;
  return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Renders `frames` frames into interleaved 16-bit `pcm` in pieces of at most
// SynthMaxRenderFrames, each under SynthLock.
void RenderPcm(int16_t* pcm, int frames);

// Where the synthesiser's samples go.
enum class KOutputMode { Stopped, Device, Silent, Wav };

struct KSoundOutput {
  KOutputMode Mode = KOutputMode::Stopped;
  std::FILE* Wav = nullptr;
  std::string WavPath;
  uint64_t WavDataBytes = 0;
  double DueFrames = 0;  // frames owed to the clock; the fraction carries over
};

// The audio module's state beside the synthesiser's (Synth).
struct KAudioState {
  KSoundOutput Output;
  // On where the processor has the wide sample path, unless
  // UseWideSamplePath turns it off.
  std::atomic<bool> WidePath{WideSamplePathAvailable()};
};
extern KAudioState AudioState;

}  // namespace kx

// Synthesiser sample path: oscillators, filter, pan, channels with echo and
// the master volume, in 32-bit integer arithmetic that wraps (audio_local.h).
//
// A chunk is rendered in passes: the oscillators of every sounding voice
// (in channel and list order, which fixes the noise generator's sequence),
// then the filters several voices at a time, then each channel's mix.
// Voices are independent until they are mixed, so the passes give the same
// numbers as rendering one voice after another; they let the processor
// overlap the filters' long dependency chains.
//
// Where the processor has AVX2 the oscillators and the mix run as the same
// loops compiled for it, and the filter runs eight voices per register
// (synth_wide.cpp). UseWideSamplePath(false) keeps to the plain path.
#include <atomic>
#include <cstring>

#include "audio/audio_local.h"
#include "audio/synth_lanes.h"

namespace kx {

namespace {

// Samples of the voices being rendered in the current chunk, scratch that
// carries nothing from one chunk to the next; used only under SynthLock.
int32_t VoiceSamples[SynthVoiceCount][SynthBlockFrames];

// ---------------------------------------------------------------------------
// Oscillators

// Sample k on the 16-bit scale.
int32_t SampleValue(const SynthVoice& v, int32_t k) {
  if (v.SampleFormat == 0) return int32_t(static_cast<int8_t>(v.SampleData[k])) * 256;
  const uint8_t* p = v.SampleData + 2 * k;
  return static_cast<int16_t>(p[0] | p[1] << 8);
}

// Linear interpolation between neighbouring samples (the last one leans on
// the first); past the end the player stays silent unless it loops.
int32_t NextSample(SynthVoice& v) {
  const int32_t i = static_cast<int32_t>(v.SamplePosition >> 12);
  const int32_t f = static_cast<int32_t>(v.SamplePosition & 4095);
  if (i >= v.SampleLength) return 0;
  const int32_t j = i + 1 == v.SampleLength ? 0 : i + 1;
  const int32_t value = (4096 - f) * SampleValue(v, i) / 4096 + f * SampleValue(v, j) / 4096;
  v.SamplePosition += v.SampleStep;
  if (static_cast<int32_t>(v.SamplePosition >> 12) >= v.SampleLength && v.SampleLoopStart >= 0)
    v.SamplePosition = (static_cast<uint32_t>(v.SampleLoopStart) << 12) | (v.SamplePosition & 4095);
  return value;
}

// Oscillator 1 for one frame. Noise holds `last` (the previous frame's final
// sample) between steps, and unknown waveforms always repeat it.
int32_t Osc1Sample(SynthVoice& v, int32_t last) {
  switch (v.Osc1Waveform) {
    case 0: return v.Osc1Phase < v.PulseThreshold ? -32768 : 32768;
    case 1: return v.Osc1Phase / 65536;
    case 2:
      if (v.Osc1Phase < 0) return last;
      v.Osc1Phase = WrapSub(v.Osc1Phase, 1073741823);
      return static_cast<int32_t>(RoundToInt(SynthRandomFloat() * 65535.0f)) - 32768;
    default: return last;
  }
}

int32_t Osc2Sample(const SynthVoice& v) {
  switch (v.Osc2Waveform) {
    case 0: return v.Osc2Phase < 0 ? -32768 : 32768;
    case 1: return v.Osc2Phase / 65536;
    default: return 0;
  }
}

// Every case, frame by frame: samples, noise and unknown waveforms feed
// back the previous final sample, and hard sync couples the oscillators.
void FeedbackOscillators(SynthVoice& v, int32_t* out, int frames) {
  const bool sampleMode = v.SampleSize > 0;
  int32_t last = 0;
  int32_t previousPhase = 0;  // no sync can happen on the first frame
  for (int n = 0; n < frames; n++) {
    int32_t s = sampleMode ? NextSample(v) : Osc1Sample(v, last);
    if (v.HardSync && previousPhase > 0 && v.Osc1Phase < 0) v.Osc2Phase = v.Osc1Phase;
    previousPhase = v.Osc1Phase;
    v.Osc1Phase = WrapAdd(v.Osc1Phase, v.Osc1Increment);
    if (v.Osc2Active) {
      const int32_t w = Osc2Sample(v);
      v.Osc2Phase = WrapAdd(v.Osc2Phase, v.Osc2Increment);
      s = WrapAdd(s, MulDiv(w, v.Osc2Gain, 64));
    }
    out[n] = last = MulDiv(s, v.VolumeInt, 64);
  }
}

enum KOsc2Mode { Osc2Off, Osc2Square, Osc2Saw, Osc2Mute };

// What stays fixed for a voice while its frames are rendered.
struct KOscillatorSteps {
  uint32_t Step1, Step2;
  int32_t Threshold, Gain2, Volume;
};

// Frames [from, to) with the waveform choices fixed at compile time and no
// hard sync among them, so only the phases carry over from frame to frame
// and the compiler can run several frames side by side.
template <int Waveform1, int Osc2>
void OscillatorRun(const KOscillatorSteps& k, uint32_t& phase1, uint32_t& phase2, int32_t* out, int from, int to) {
  uint32_t p1 = phase1, p2 = phase2;
  for (int n = from; n < to; n++) {
    const int32_t a = static_cast<int32_t>(p1);
    int32_t s = Waveform1 == 0 ? (a < k.Threshold ? -32768 : 32768) : a / 65536;
    p1 += k.Step1;
    if constexpr (Osc2 != Osc2Off) {
      const int32_t b = static_cast<int32_t>(p2);
      const int32_t w = Osc2 == Osc2Square ? (b < 0 ? -32768 : 32768) : Osc2 == Osc2Saw ? b / 65536 : 0;
      p2 += k.Step2;
      s = WrapAdd(s, MulDiv(w, k.Gain2, 64));
    }
    out[n] = MulDiv(s, k.Volume, 64);
  }
  phase1 = p1;
  phase2 = p2;
}

// The first frame after `from` on which hard sync fires (oscillator 1 goes
// from positive to negative), or `frames`.
int NextSyncFrame(uint32_t phase1, uint32_t step1, int from, int frames) {
  int32_t previous = static_cast<int32_t>(phase1);
  for (int n = from + 1; n < frames; n++) {
    phase1 += step1;
    if (previous > 0 && static_cast<int32_t>(phase1) < 0) return n;
    previous = static_cast<int32_t>(phase1);
  }
  return frames;
}

// The common case (square or saw, no sample). With hard sync the frames
// are cut into runs at the frames where it fires; it never fires on a
// render call's first frame.
template <int Waveform1, int Osc2, bool Sync>
void PlainOscillators(SynthVoice& v, int32_t* out, int frames) {
  uint32_t phase1 = static_cast<uint32_t>(v.Osc1Phase), phase2 = static_cast<uint32_t>(v.Osc2Phase);
  const KOscillatorSteps k = {static_cast<uint32_t>(v.Osc1Increment), static_cast<uint32_t>(v.Osc2Increment),
                              v.PulseThreshold, v.Osc2Gain, v.VolumeInt};
  for (int n = 0; n < frames;) {
    const int end = Sync ? NextSyncFrame(phase1, k.Step1, n, frames) : frames;
    OscillatorRun<Waveform1, Osc2>(k, phase1, phase2, out, n, end);
    if (end < frames) phase2 = phase1;
    n = end;
  }
  v.Osc1Phase = static_cast<int32_t>(phase1);
  v.Osc2Phase = static_cast<int32_t>(phase2);
}

using OscillatorFn = void (*)(SynthVoice&, int32_t*, int);

template <int Waveform1, int Osc2>
constexpr OscillatorFn kSyncChoice[2] = {PlainOscillators<Waveform1, Osc2, false>,
                                         PlainOscillators<Waveform1, Osc2, true>};

// Indexed by oscillator 1's waveform (square, saw), KOsc2Mode and hard sync.
const OscillatorFn* const kPlainOscillators[2][4] = {
    {kSyncChoice<0, Osc2Off>, kSyncChoice<0, Osc2Square>, kSyncChoice<0, Osc2Saw>, kSyncChoice<0, Osc2Mute>},
    {kSyncChoice<1, Osc2Off>, kSyncChoice<1, Osc2Square>, kSyncChoice<1, Osc2Saw>, kSyncChoice<1, Osc2Mute>},
};

bool UseWide() { return AudioState.WidePath.load(std::memory_order_relaxed); }

// Step 1: oscillators (or the sample player), hard sync, oscillator 2 and
// the voice volume, one value per frame.
void RenderOscillators(SynthVoice& v, int32_t* out, int frames) {
  if (v.SampleSize > 0 || v.Osc1Waveform > 1) return FeedbackOscillators(v, out, frames);
  if (UseWide()) return OscillatorsWide(v, out, frames);
  const int osc2 = !v.Osc2Active ? Osc2Off : v.Osc2Waveform == 0 ? Osc2Square : v.Osc2Waveform == 1 ? Osc2Saw : Osc2Mute;
  kPlainOscillators[v.Osc1Waveform][osc2][v.HardSync ? 1 : 0](v, out, frames);
}

// ---------------------------------------------------------------------------
// Filter

// Step 2: the two-stage resonant low-pass in 8-bit fixed point. Each stage
// depends on the one before, so independent voices side by side are what
// keeps the processor busy.

// N voices, one value of each at a time: the filter the vector versions
// must match, and the one for voices left over from whole vectors.
template <int N>
void FilterVoices(SynthVoice* const* voices, int32_t* const* samples, int frames) {
  int32_t b0[N], b1[N], q[N], k[N];
  for (int j = 0; j < N; j++) {
    b0[j] = voices[j]->FilterState0;
    b1[j] = voices[j]->FilterState1;
    q[j] = voices[j]->FilterFeedback;
    k[j] = voices[j]->FilterCoefficient;
  }
  for (int n = 0; n < frames; n++) {
    for (int j = 0; j < N; j++) {
      const int32_t t = WrapAdd(MulDiv(WrapSub(b0[j], b1[j]), q[j], 256), WrapSub(samples[j][n], b0[j]));
      b0[j] = WrapAdd(b0[j], MulDiv(k[j], t, 256));
      b1[j] = WrapAdd(b1[j], MulDiv(WrapSub(b0[j], b1[j]), k[j], 256));
      samples[j][n] = b1[j];
    }
  }
  for (int j = 0; j < N; j++) {
    voices[j]->FilterState0 = b0[j];
    voices[j]->FilterState1 = b1[j];
  }
}

constexpr int FilterGroup = 4;
using FilterFn = void (*)(SynthVoice* const*, int32_t* const*, int);
const FilterFn kFilterVoices[FilterGroup + 1] = {nullptr, FilterVoices<1>, FilterVoices<2>, FilterVoices<3>,
                                                 FilterVoices<4>};

// Four voices per vector (the compiler's generic vectors: SSE2, NEON or
// wasm SIMD where the target has them, plain registers elsewhere).
typedef uint32_t Quad __attribute__((vector_size(16)));
typedef int32_t SignedQuad __attribute__((vector_size(16)));
constexpr int QuadLanes = 4;

// Four rows of four values become columns (and back: it is its own inverse).
[[gnu::always_inline]] inline void Transpose4(Quad* r) {
  const Quad t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
  const Quad t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
  const Quad t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
  const Quad t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
  r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// G vectors of four voices side by side, so G independent recursions
// overlap. The rows are read four frames at a time and transposed, so each
// vector holds one frame of four voices; the last few frames go through
// the one-at-a-time filter, which picks up the saved state.
template <int G>
void FilterQuads(SynthVoice* const* voices, int32_t* const* rows, int frames) {
  Quad b0[G], b1[G], q[G], k[G];
  for (int i = 0; i < G * QuadLanes; i++) {
    b0[i / QuadLanes][i % QuadLanes] = static_cast<uint32_t>(voices[i]->FilterState0);
    b1[i / QuadLanes][i % QuadLanes] = static_cast<uint32_t>(voices[i]->FilterState1);
    q[i / QuadLanes][i % QuadLanes] = static_cast<uint32_t>(voices[i]->FilterFeedback);
    k[i / QuadLanes][i % QuadLanes] = static_cast<uint32_t>(voices[i]->FilterCoefficient);
  }
  const int whole = frames & ~(QuadLanes - 1);
  Quad x[G][QuadLanes];
  for (int n = 0; n < whole; n += QuadLanes) {
    for (int g = 0; g < G; g++) {
      for (int j = 0; j < QuadLanes; j++) std::memcpy(&x[g][j], rows[g * QuadLanes + j] + n, sizeof(Quad));
      Transpose4(x[g]);
    }
    for (int i = 0; i < QuadLanes; i++)
      for (int g = 0; g < G; g++) x[g][i] = LanesFilterStep<Quad, SignedQuad>(b0[g], b1[g], q[g], k[g], x[g][i]);
    for (int g = 0; g < G; g++) {
      Transpose4(x[g]);
      for (int j = 0; j < QuadLanes; j++) std::memcpy(rows[g * QuadLanes + j] + n, &x[g][j], sizeof(Quad));
    }
  }
  for (int i = 0; i < G * QuadLanes; i++) {
    voices[i]->FilterState0 = static_cast<int32_t>(b0[i / QuadLanes][i % QuadLanes]);
    voices[i]->FilterState1 = static_cast<int32_t>(b1[i / QuadLanes][i % QuadLanes]);
  }
  if (whole == frames) return;
  int32_t* tail[G * QuadLanes];
  for (int i = 0; i < G * QuadLanes; i++) tail[i] = rows[i] + whole;
  FilterRowsOneByOne(voices, tail, G * QuadLanes, frames - whole);
}

// The voices of a chunk, with their sample rows.
struct KVoiceBatch {
  int Count = 0;
  SynthVoice* Voices[SynthVoiceCount];
  int32_t* Samples[SynthVoiceCount];
};

void FilterBatch(const KVoiceBatch& batch, int frames) {
  SynthVoice* voices[SynthVoiceCount];
  int32_t* samples[SynthVoiceCount];
  int count = 0;
  for (int i = 0; i < batch.Count; i++) {
    if (!batch.Voices[i]->FilterActive) continue;
    voices[count] = batch.Voices[i];
    samples[count++] = batch.Samples[i];
  }
  if (UseWide())
    FilterRowsWide(voices, samples, count, frames);
  else
    FilterRowsPlain(voices, samples, count, frames);
}

// ---------------------------------------------------------------------------
// Mixing

// Step 3: equal-power pan into the stereo mix. The first voice of a channel
// sets the mix instead of adding to it.
template <bool First>
void PanInto(const SynthVoice& v, const int32_t* samples, int32_t* mix, int frames) {
  const int32_t left = v.GainLeft, right = v.GainRight;
  for (int n = 0; n < frames; n++) {
    const int32_t s = WrapMul(samples[n], 256);
    mix[2 * n] = WrapAdd(First ? 0 : mix[2 * n], MulDiv(s, left, 64));
    mix[2 * n + 1] = WrapAdd(First ? 0 : mix[2 * n + 1], MulDiv(s, right, 64));
  }
}

// Adds the channel's mix, at the channel volume, to `out`. With echo, each
// repeat is a quarter of the one before; runs are cut where either ring
// position wraps, so the inner loop has no wrap test.
void EchoInto(SynthChannel& channel, const int32_t* mix, int32_t* out, int frames) {
  int32_t* ring = channel.EchoBuffer;
  const int32_t volume = channel.VolumeInt;
  int32_t read = channel.EchoReadPos, write = channel.EchoWritePos;
  while (frames > 0) {
    int run = frames;
    if ((SynthEchoEntries - read) / 2 < run) run = (SynthEchoEntries - read) / 2;
    if ((SynthEchoEntries - write) / 2 < run) run = (SynthEchoEntries - write) / 2;
    for (int i = 0; i < 2 * run; i++) {
      const int32_t y = WrapAdd(ring[read + i] / 4, mix[i]);
      ring[write + i] = y;
      out[i] = WrapAdd(out[i], MulDiv(y, volume, 64));
    }
    mix += 2 * run;
    out += 2 * run;
    frames -= run;
    read += 2 * run;
    write += 2 * run;
    if (read >= SynthEchoEntries) read = 0;
    if (write >= SynthEchoEntries) write = 0;
  }
  channel.EchoReadPos = read;
  channel.EchoWritePos = write;
}

void VolumeInto(const SynthChannel& channel, const int32_t* mix, int32_t* out, int frames) {
  const int32_t volume = channel.VolumeInt;
  for (int i = 0; i < 2 * frames; i++) out[i] = WrapAdd(out[i], MulDiv(mix[i], volume, 64));
}

// A channel renders only while its volume is above zero: otherwise it stays
// silent and its voices do not advance.
bool Sounding(const SynthChannel& channel) { return channel.VolumeInt != 0; }

// Step 1 for the voices of one channel, appended to the batch.
void RenderChannelVoices(SynthChannel& channel, KVoiceBatch& batch, int frames) {
  for (SynthVoice* v = channel.Voices; v; v = v->Next) {
    int32_t* row = VoiceSamples[batch.Count];
    RenderOscillators(*v, row, frames);
    batch.Voices[batch.Count] = v;
    batch.Samples[batch.Count++] = row;
  }
}

// Adds the channel, mixed from its (already filtered) voices in the batch
// starting at `first`, to `out`; returns the index after its voices.
int MixChannel(SynthChannel& channel, const KVoiceBatch& batch, int first, int32_t* out, int frames) {
  if (!Sounding(channel)) return first;
  int32_t* mix = Synth.MixBuffer;
  int i = first;
  if (!channel.Voices) std::memset(mix, 0, sizeof(int32_t) * 2 * frames);
  for (SynthVoice* v = channel.Voices; v; v = v->Next, i++) {
    if (i == first)
      PanInto<true>(*v, batch.Samples[i], mix, frames);
    else
      PanInto<false>(*v, batch.Samples[i], mix, frames);
  }
  if (channel.EchoActive)
    EchoInto(channel, mix, out, frames);
  else
    VolumeInto(channel, mix, out, frames);
  return i;
}

// The same mix compiled for AVX2: everything it calls is inlined, so its
// loops run eight values per instruction.
__attribute__((flatten)) KX_WIDE int MixChannelWide(SynthChannel& channel, const KVoiceBatch& batch, int first,
                                                      int32_t* out, int frames) {
  return MixChannel(channel, batch, first, out, frames);
}

bool Rendered(const SynthChannel& channel) { return channel.Active && (channel.Voices || channel.EchoActive); }

// Renders frames that lie within one control block.
void RenderChunk(int32_t* out, int frames) {
  KVoiceBatch batch;
  for (SynthChannel& channel : Synth.Channels)
    if (Rendered(channel) && Sounding(channel)) RenderChannelVoices(channel, batch, frames);
  FilterBatch(batch, frames);
  int next = 0;
  for (SynthChannel& channel : Synth.Channels)
    if (Rendered(channel)) next = (UseWide() ? MixChannelWide : MixChannel)(channel, batch, next, out, frames);
  // 63 is the master volume 1.0: the output stays unscaled.
  if (Synth.MasterVolumeInt >= 63) return;
  for (int i = 0; i < 2 * frames; i++) out[i] = MulDiv(out[i], Synth.MasterVolumeInt, 64);
}

const FilterFn kFilterQuads[SynthVoiceCount / QuadLanes + 1] = {
    nullptr,        FilterQuads<1>, FilterQuads<2>, FilterQuads<3>, FilterQuads<4>,
    FilterQuads<5>, FilterQuads<6>, FilterQuads<7>, FilterQuads<8>};
static_assert(SynthVoiceCount / QuadLanes == 8, "one entry per possible vector count");

}  // namespace

void FilterRowsOneByOne(SynthVoice* const* voices, int32_t* const* rows, int count, int frames) {
  for (int first = 0; first < count; first += FilterGroup) {
    const int n = count - first < FilterGroup ? count - first : FilterGroup;
    kFilterVoices[n](voices + first, rows + first, frames);
  }
}

// Whole vectors of four voices, all side by side, then the rest one value
// at a time.
void FilterRowsPlain(SynthVoice* const* voices, int32_t* const* rows, int count, int frames) {
  const int quads = count / QuadLanes;
  if (quads > 0) kFilterQuads[quads](voices, rows, frames);
  FilterRowsOneByOne(voices + quads * QuadLanes, rows + quads * QuadLanes, count - quads * QuadLanes, frames);
}

void UseWideSamplePath(bool on) {
  AudioState.WidePath.store(on && WideSamplePathAvailable(), std::memory_order_relaxed);
}

void RenderVoice(SynthVoice& v, int32_t* mix, int frames) {
  KVoiceBatch batch;
  batch.Voices[0] = &v;
  batch.Samples[0] = VoiceSamples[0];
  batch.Count = 1;
  RenderOscillators(v, VoiceSamples[0], frames);
  FilterBatch(batch, frames);
  PanInto<false>(v, VoiceSamples[0], mix, frames);
}

void RenderChannel(SynthChannel& channel, int32_t* out, int frames) {
  KVoiceBatch batch;
  if (Sounding(channel)) RenderChannelVoices(channel, batch, frames);
  FilterBatch(batch, frames);
  MixChannel(channel, batch, 0, out, frames);
}

void RenderSynth(int32_t* buffer, int frames) {
  int boundaries = (Synth.BlockPos + frames) / SynthBlockFrames;
  if (boundaries == 0) {
    RenderChunk(buffer, frames);
    Synth.BlockPos += frames;
    return;
  }
  int chunk = SynthBlockFrames - Synth.BlockPos;
  while (chunk > 0) {
    RenderChunk(buffer, chunk);
    if (boundaries == 0) break;
    ControlTick();
    boundaries--;
    buffer += 2 * chunk;
    frames -= chunk;
    Synth.BlockPos = chunk = frames < SynthBlockFrames ? frames : SynthBlockFrames;
  }
}

}  // namespace kx

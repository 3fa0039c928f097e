// The wide sample path: the square and saw oscillators eight frames per
// 256-bit register, and the resonant filter eight voices per register.
// Built into every x86-64 binary and chosen at run time when the processor
// has AVX2 (WideSamplePathAvailable); elsewhere the plain path runs alone.
// Both give the same numbers: the arithmetic is the same 32-bit wrapping
// arithmetic, lane by lane.
//
// The oscillators' phases step evenly, so eight frames are the phase plus
// 0..7 steps; a block in which hard sync fires works out oscillator 2's
// phase lane by lane. The filter is a recursion over frames, so a voice
// cannot be spread over lanes; eight voices can. Their sample rows are read
// eight frames at a time and transposed, so each register holds one frame
// of eight voices.
#include <cassert>

#include "audio/audio_local.h"
// The shared lane helpers are instantiated for 256-bit vectors here and
// always inlined into AVX2 functions, so no call passes such a vector
// under the other ABI the compiler warns about.
#pragma GCC diagnostic ignored "-Wpsabi"
#define KX_LANES_TARGET KX_WIDE
#include "audio/synth_lanes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kx {

#if defined(__x86_64__)

namespace {

typedef uint32_t Lanes __attribute__((vector_size(32)));
typedef int32_t SignedLanes __attribute__((vector_size(32)));

constexpr int LaneCount = 8;
constexpr int MaxGroups = SynthVoiceCount / LaneCount;

// Filler for the lanes of a last, incomplete group: a voice and a row
// nobody reads (scratch, never state).
SynthVoice PadVoice;
int32_t PadRow[SynthBlockFrames];

[[gnu::always_inline]] KX_WIDE inline SignedLanes Signed(Lanes x) { return reinterpret_cast<SignedLanes>(x); }
[[gnu::always_inline]] KX_WIDE inline Lanes Unsigned(SignedLanes x) { return reinterpret_cast<Lanes>(x); }

template <int Shift>
[[gnu::always_inline]] KX_WIDE inline Lanes DivPow2(Lanes x) {
  return LanesDivPow2<Shift, Lanes, SignedLanes>(x);
}

// -32768 where `below` is set (all ones), 32768 elsewhere.
[[gnu::always_inline]] KX_WIDE inline Lanes Square(SignedLanes below) {
  return (Unsigned(below) & 0xFFFF0000u) + 32768u;
}

// ---------------------------------------------------------------------------
// Oscillators

// What stays fixed for a voice while its frames are rendered.
struct KOscillatorSetup {
  Lanes Ramp1, Ramp2;  // 0..7 steps of each oscillator
  uint32_t Step1, Step2;
  int32_t Threshold;
  bool Saw1, Sync, Osc2Sounds, Osc2Saw;
};

KOscillatorSetup SetUpOscillators(const SynthVoice& v) {
  KOscillatorSetup o;
  o.Step1 = static_cast<uint32_t>(v.Osc1Increment);
  // An inactive oscillator 2 keeps its phase (hard sync still sets it).
  o.Step2 = v.Osc2Active ? static_cast<uint32_t>(v.Osc2Increment) : 0;
  for (int j = 0; j < LaneCount; j++) {
    o.Ramp1[j] = o.Step1 * static_cast<uint32_t>(j);
    o.Ramp2[j] = o.Step2 * static_cast<uint32_t>(j);
  }
  o.Threshold = v.PulseThreshold;
  o.Saw1 = v.Osc1Waveform == 1;
  o.Sync = v.HardSync != 0;
  o.Osc2Sounds = v.Osc2Active && v.Osc2Waveform <= 1;
  o.Osc2Saw = v.Osc2Waveform == 1;
  return o;
}

// Bit j is set where hard sync fires on frame j of the block: oscillator 1
// went from positive to negative. The frame before the first of a render
// call counts as 0, so sync never fires on the first frame.
KX_WIDE uint32_t SyncFrames(const KOscillatorSetup& o, Lanes p1, bool first, int count) {
  const SignedLanes fired = (Signed(p1 - o.Step1) > 0) & (Signed(p1) < 0);
  uint32_t bits = static_cast<uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(fired)));
  if (first) bits &= ~1u;
  return bits & ((1u << count) - 1);
}

// Oscillator 2's phases for the block; `phase2` moves on by `count` frames.
KX_WIDE Lanes Osc2Phases(const KOscillatorSetup& o, Lanes p1, uint32_t syncBits, int count, uint32_t& phase2) {
  Lanes p2 = {};
  if (syncBits == 0) {
    p2 = phase2 + o.Ramp2;
    phase2 += o.Step2 * static_cast<uint32_t>(count);
    return p2;
  }
  for (int j = 0; j < count; j++) {
    if (syncBits >> j & 1) phase2 = p1[j];
    p2[j] = phase2;
    phase2 += o.Step2;
  }
  return p2;
}

KX_WIDE Lanes OscillatorBlock(const KOscillatorSetup& o, const SynthVoice& v, Lanes p1, Lanes p2) {
  Lanes s = o.Saw1 ? DivPow2<16>(p1) : Square(Signed(p1) < o.Threshold);
  if (o.Osc2Sounds) {
    const Lanes w = o.Osc2Saw ? DivPow2<16>(p2) : Square(Signed(p2) < 0);
    s += DivPow2<6>(w * static_cast<uint32_t>(v.Osc2Gain));
  }
  return DivPow2<6>(s * static_cast<uint32_t>(v.VolumeInt));
}

KX_WIDE void StoreFrames(int32_t* out, Lanes values, int count) {
  if (count == LaneCount) return _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), reinterpret_cast<__m256i>(values));
  for (int j = 0; j < count; j++) out[j] = static_cast<int32_t>(values[j]);
}

// One render call: blocks of eight frames, the last one possibly shorter.
KX_WIDE void WideOscillators(SynthVoice& v, int32_t* out, int frames) {
  const KOscillatorSetup o = SetUpOscillators(v);
  uint32_t phase1 = static_cast<uint32_t>(v.Osc1Phase), phase2 = static_cast<uint32_t>(v.Osc2Phase);
  for (int n = 0; n < frames; n += LaneCount) {
    const int count = frames - n < LaneCount ? frames - n : LaneCount;
    const Lanes p1 = phase1 + o.Ramp1;
    const uint32_t syncBits = o.Sync ? SyncFrames(o, p1, n == 0, count) : 0;
    const Lanes p2 = Osc2Phases(o, p1, syncBits, count, phase2);
    StoreFrames(out + n, OscillatorBlock(o, v, p1, p2), count);
    phase1 += o.Step1 * static_cast<uint32_t>(count);
  }
  v.Osc1Phase = static_cast<int32_t>(phase1);
  v.Osc2Phase = static_cast<int32_t>(phase2);
}

// ---------------------------------------------------------------------------
// Filter

// One frame of eight voices.
[[gnu::always_inline]] KX_WIDE inline Lanes FilterStep(Lanes& b0, Lanes& b1, Lanes q, Lanes k, Lanes x) {
  return LanesFilterStep<Lanes, SignedLanes>(b0, b1, q, k, x);
}

// Rows of eight 32-bit values become columns.
[[gnu::always_inline]] KX_WIDE inline void Transpose8(__m256i* r) {
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 4; i++) {
    r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

[[gnu::always_inline]] KX_WIDE inline void LoadColumns(int32_t* const* rows, int n, __m256i* x) {
  for (int j = 0; j < LaneCount; j++) x[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[j] + n));
  Transpose8(x);
}

[[gnu::always_inline]] KX_WIDE inline void StoreColumns(int32_t* const* rows, int n, __m256i* x) {
  Transpose8(x);
  for (int j = 0; j < LaneCount; j++) _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[j] + n), x[j]);
}

// G groups of eight voices side by side, so G independent recursions keep
// the processor busy. Whole blocks of eight frames run here; the last few
// frames go through the plain filter, which picks up the saved state.
template <int G>
KX_WIDE void FilterGroups(SynthVoice* const* voices, int32_t* const* rows, int frames) {
  Lanes b0[G], b1[G], q[G], k[G];
  for (int i = 0; i < G * LaneCount; i++) {
    const SynthVoice& v = *voices[i];
    b0[i / LaneCount][i % LaneCount] = static_cast<uint32_t>(v.FilterState0);
    b1[i / LaneCount][i % LaneCount] = static_cast<uint32_t>(v.FilterState1);
    q[i / LaneCount][i % LaneCount] = static_cast<uint32_t>(v.FilterFeedback);
    k[i / LaneCount][i % LaneCount] = static_cast<uint32_t>(v.FilterCoefficient);
  }
  const int whole = frames & ~(LaneCount - 1);
  __m256i x[G][LaneCount];
  for (int n = 0; n < whole; n += LaneCount) {
    for (int g = 0; g < G; g++) LoadColumns(rows + g * LaneCount, n, x[g]);
    for (int i = 0; i < LaneCount; i++)
      for (int g = 0; g < G; g++)
        x[g][i] = reinterpret_cast<__m256i>(FilterStep(b0[g], b1[g], q[g], k[g], reinterpret_cast<Lanes>(x[g][i])));
    for (int g = 0; g < G; g++) StoreColumns(rows + g * LaneCount, n, x[g]);
  }
  for (int i = 0; i < G * LaneCount; i++) {
    voices[i]->FilterState0 = static_cast<int32_t>(b0[i / LaneCount][i % LaneCount]);
    voices[i]->FilterState1 = static_cast<int32_t>(b1[i / LaneCount][i % LaneCount]);
  }
  if (whole == frames) return;
  int32_t* tail[G * LaneCount];
  for (int i = 0; i < G * LaneCount; i++) tail[i] = rows[i] + whole;
  FilterRowsPlain(voices, tail, G * LaneCount, frames - whole);
}

using GroupFilter = void (*)(SynthVoice* const*, int32_t* const*, int);
const GroupFilter kFilterGroups[MaxGroups + 1] = {nullptr, FilterGroups<1>, FilterGroups<2>, FilterGroups<3>,
                                                  FilterGroups<4>};
static_assert(MaxGroups == 4, "one entry per possible group count");

}  // namespace

void OscillatorsWide(SynthVoice& v, int32_t* out, int frames) { WideOscillators(v, out, frames); }

bool WideSamplePathAvailable() {
  static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return available;
}

void FilterRowsWide(SynthVoice* const* voices, int32_t* const* rows, int count, int frames) {
  if (count == 0) return;
  const int groups = (count + LaneCount - 1) / LaneCount;
  SynthVoice* laneVoices[SynthVoiceCount];
  int32_t* laneRows[SynthVoiceCount];
  for (int i = 0; i < groups * LaneCount; i++) {
    laneVoices[i] = i < count ? voices[i] : &PadVoice;
    laneRows[i] = i < count ? rows[i] : PadRow;
  }
  kFilterGroups[groups](laneVoices, laneRows, frames);
}

#else

bool WideSamplePathAvailable() { return false; }

void OscillatorsWide(SynthVoice&, int32_t*, int) { assert(!"the wide path exists only on x86-64"); }

void FilterRowsWide(SynthVoice* const* voices, int32_t* const* rows, int count, int frames) {
  FilterRowsPlain(voices, rows, count, frames);
}

#endif

}  // namespace kx

// The synthesiser's integer sample path, checked against hand-computed
// samples on small voices, and its control-rate behaviour.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "synth_fixture.h"

using namespace kx;

namespace {

// Full volume and all gain on the left, so left mix sample n is the voice's
// sample n times 256 exactly.
SynthVoice PlainVoice() {
  // Value-initialisation leaves every other field zero: waveform 0 (the square), no filter, no
  // second oscillator and GainRight 0, so only the left slots of the mix change.
  SynthVoice v{};
  v.Active = 1;
  // 64 is the unit for volume and gain: each scales by n / 64, so 64 passes the sample through
  // unchanged.
  v.VolumeInt = 64;
  v.GainLeft = 64;
  return v;
}

// The voice's samples as RenderVoice produced them (left side / 256).
std::vector<int32_t> Samples(SynthVoice& v, int frames) {
  // Interleaved left and right pairs, zero-filled because RenderVoice adds into the buffer rather
  // than overwriting it; the panned case below starts from 10 and 20 to show this.
  std::vector<int32_t> mix(2 * frames);
  RenderVoice(v, mix.data(), frames);
  std::vector<int32_t> out(frames);
  // Even indices are the left side; dividing by 256 undoes the fixed scale that a full-volume,
  // full-gain voice carries, which gives back the oscillator's own sample.
  for (int n = 0; n < frames; n++) out[n] = mix[2 * n] / 256;
  return out;
}

// A saw with no increment holds Osc1Phase / 65536: a constant input.
SynthVoice ConstantVoice(int32_t value) {
  SynthVoice v = PlainVoice();
  // With Osc1Increment left at 0 the phase never moves, and the saw outputs Osc1Phase / 65536, so
  // every frame's input is `value`.
  v.Osc1Waveform = 1;
  // `value` must lie within -32768..32767 for the product to fit in int32; -32768 gives exactly
  // INT32_MIN.
  v.Osc1Phase = value * 65536;
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Derived rates

TEST_F(SynthTest, DefaultTemplatePlaysA440SquareAtQuarterVolume) {
  TSound* sound = CreateComponent<TSound>();
  SynthVoice* v = Play(sound);
  ASSERT_NE(v, nullptr);
  // 440 Hz at 22050 samples per second: 2^32 x 440 / 22050 = 85704562.8, and the increment is that
  // value to the nearest integer.
  EXPECT_EQ(v->Osc1Increment, 85704563);
  EXPECT_EQ(v->VolumeInt, 16);
  // At the centre pan each side gets 45 of 64; a hard pan gives 64 and 0, as the rate cases below
  // check.
  EXPECT_EQ(v->GainLeft, 45);
  EXPECT_EQ(v->GainRight, 45);
  EXPECT_EQ(v->PulseThreshold, 0);

  std::vector<int32_t> mix(2 * 52);
  RenderVoice(*v, mix.data(), 52);
  // The phase stays positive for frames 0..25 and wraps negative at 26;
  // frame 51 starts the next period (50.1 frames: 440 Hz).
  for (int n = 0; n < 52; n++) {
    // 1474560 = 32768 x 16/64 (volume) x 45/64 (gain) x 256. The phase starts at 0 and gains
    // 85704563 a frame: 25 steps give 2142614075, below 2^31; 26 steps pass 2^31 and wrap
    // negative; 51 steps pass 2^32 and turn positive again.
    const int32_t expected = (n <= 25 || n == 51) ? 1474560 : -1474560;
    ASSERT_EQ(mix[2 * n], expected) << "frame " << n;
    ASSERT_EQ(mix[2 * n + 1], expected) << "frame " << n;
  }
  delete sound;
}

TEST(SynthRates, DerivedFromTheParameters) {
  struct Case {
    const char* What;
    void (*Set)(SynthVoice&);
    int64_t (*Get)(const SynthVoice&);
    int64_t Expected;
  };
  // Each case starts from the base voice set up in the loop, changes a few fields and reads one
  // derived value. Worked numbers: 57 + 5 + 19 = 81, an octave above 69; 0.3 x 64 = 19.2 truncates
  // to 19; 0.5 x 2147483647 = 1073741823.5 rounds to the even 1073741824, and -1 gives
  // -2147483647, not INT32_MIN; a cutoff of 0.5 gives 128 of 256; 82 is 4096 x 440 / 22050 = 81.7
  // rounded, whatever SampleRateValue holds.
  const Case cases[] = {
      {"an octave up doubles the increment", [](SynthVoice& v) { v.NoteNr = 81; },
       [](const SynthVoice& v) -> int64_t { return v.Osc1Increment; }, 171409126},
      {"note shifts add", [](SynthVoice& v) { v.NoteNr = 57; v.NoteShift = 5; v.Osc1NoteShift = 19; },
       [](const SynthVoice& v) -> int64_t { return v.Osc1Increment; }, 171409126},
      {"volume truncates", [](SynthVoice& v) { v.Volume = 0.3f; },
       [](const SynthVoice& v) -> int64_t { return v.VolumeInt; }, 19},
      {"pan left", [](SynthVoice& v) { v.Pan = 0; }, [](const SynthVoice& v) -> int64_t { return v.GainLeft; }, 64},
      {"pan left, right gain", [](SynthVoice& v) { v.Pan = 0; },
       [](const SynthVoice& v) -> int64_t { return v.GainRight; }, 0},
      {"pan right", [](SynthVoice& v) { v.Pan = 1; }, [](const SynthVoice& v) -> int64_t { return v.GainRight; }, 64},
      {"pulse width rounds ties to even", [](SynthVoice& v) { v.PulseWidth = 0.5f; },
       [](const SynthVoice& v) -> int64_t { return v.PulseThreshold; }, 1073741824},
      {"pulse width -1", [](SynthVoice& v) { v.PulseWidth = -1; },
       [](const SynthVoice& v) -> int64_t { return v.PulseThreshold; }, -2147483647},
      {"no pulse threshold for a saw", [](SynthVoice& v) { v.Osc1Waveform = 1; v.PulseWidth = 0.5f; },
       [](const SynthVoice& v) -> int64_t { return v.PulseThreshold; }, 0},
      {"filter feedback", [](SynthVoice& v) { v.FilterActive = 1; v.FilterCutoff = 0.5f; v.FilterResonance = 0.5f; },
       [](const SynthVoice& v) -> int64_t { return v.FilterFeedback; }, 384},
      {"filter coefficient", [](SynthVoice& v) { v.FilterActive = 1; v.FilterCutoff = 0.5f; },
       [](const SynthVoice& v) -> int64_t { return v.FilterCoefficient; }, 128},
      {"extreme filter feedback", [](SynthVoice& v) { v.FilterActive = 1; v.FilterCutoff = 0.99f; v.FilterResonance = 0.99f; },
       [](const SynthVoice& v) -> int64_t { return v.FilterFeedback; }, 25597},
      {"filter off leaves its values", [](SynthVoice& v) { v.FilterCutoff = 0.5f; },
       [](const SynthVoice& v) -> int64_t { return v.FilterCoefficient; }, 0},
      {"oscillator 2 an octave up", [](SynthVoice& v) { v.Osc2Active = 1; v.Osc2NoteShift = 12; },
       [](const SynthVoice& v) -> int64_t { return v.Osc2Increment; }, 171409126},
      {"oscillator 2 gain", [](SynthVoice& v) { v.Osc2Active = 1; v.Osc2Volume = 0.5f; },
       [](const SynthVoice& v) -> int64_t { return v.Osc2Gain; }, 32},
      {"sample step at 440 Hz", [](SynthVoice& v) { v.SampleSize = 4; v.SampleRateValue = 22050; },
       [](const SynthVoice& v) -> int64_t { return v.SampleStep; }, 82},
      {"sample rate value cancels out", [](SynthVoice& v) { v.SampleSize = 4; v.SampleRateValue = 8000; },
       [](const SynthVoice& v) -> int64_t { return v.SampleStep; }, 82},
      {"sample rate value 0 (the default) plays by the same rule", [](SynthVoice& v) { v.SampleSize = 4; v.SampleRateValue = 0; },
       [](const SynthVoice& v) -> int64_t { return v.SampleStep; }, 82},
      {"an infinite sample rate value plays by the same rule",
       [](SynthVoice& v) { v.SampleSize = 4; v.SampleRateValue = INFINITY; },
       [](const SynthVoice& v) -> int64_t { return v.SampleStep; }, 82},
      {"a NaN sample rate value plays by the same rule", [](SynthVoice& v) { v.SampleSize = 4; v.SampleRateValue = NAN; },
       [](const SynthVoice& v) -> int64_t { return v.SampleStep; }, 82},
  };
  for (const Case& c : cases) {
    SynthVoice v{};
    v.NoteNr = 69;
    v.Volume = 0.25f;
    v.Pan = 0.5f;
    v.Osc2Volume = 1;
    c.Set(v);
    ComputeVoiceRates(v);
    EXPECT_EQ(c.Get(v), c.Expected) << c.What;
  }
}

// ---------------------------------------------------------------------------
// Oscillators

TEST(SynthOscillators, SawTruncatesTowardZeroAndPhasesWrap) {
  SynthVoice v = PlainVoice();
  v.Osc1Waveform = 1;
  v.Osc1Phase = -100000;  // -1.53: toward zero gives -1, not -2
  // The saw samples the phase before it adds the increment. Frame 1 reads -100000 + 2147483647.
  // Frame 2 adds the increment again, passes 2^31 and wraps to -100002. A third addition leaves
  // 2147483647 - 100002.
  v.Osc1Increment = 2147483647;
  const std::vector<int32_t> s = Samples(v, 3);
  EXPECT_EQ(s[0], -1);
  EXPECT_EQ(s[1], (-100000 + 2147483647) / 65536);
  EXPECT_EQ(s[2], (-100000 - 2) / 65536);  // wrapped past the top
  EXPECT_EQ(v.Osc1Phase, 2147483647 - 100002);
}

TEST(SynthOscillators, PulseWidthMovesTheThreshold) {
  SynthVoice v = PlainVoice();
  v.PulseThreshold = 1000;
  v.Osc1Phase = 998;
  v.Osc1Increment = 1;
  // The square goes high once the phase reaches the threshold: 998 and 999 are below 1000, and the
  // third frame's 1000 is not.
  EXPECT_EQ(Samples(v, 3), (std::vector<int32_t>{-32768, -32768, 32768}));
}

TEST(SynthOscillators, UnknownWaveformRepeatsTheFinalSampleThroughTheVolume) {
  SynthVoice v = PlainVoice();
  v.Osc1Waveform = 7;
  v.VolumeInt = 32;
  v.Osc2Active = 1;  // a constant +32768 at full gain
  v.Osc2Gain = 64;
  v.Osc2Phase = 5;
  // (previous + 32768) / 2 each frame, starting from 0 at every call.
  EXPECT_EQ(Samples(v, 3), (std::vector<int32_t>{16384, 24576, 28672}));
  // The held value does not survive between calls. A new call starts again from 0, so this single
  // frame repeats the first one.
  EXPECT_EQ(Samples(v, 1), (std::vector<int32_t>{16384}));
}

TEST(SynthOscillators, NoiseStepsWhilePhaseIsNonNegativeOnItsOwnGenerator) {
  SynthVoice v = PlainVoice();
  v.Osc1Waveform = 2;
  v.Osc1Increment = 1 << 29;
  const uint32_t mainState = RandomState;
  // Phase 0: a new value and phase -= 2^30 - 1; +2^29 per frame makes it
  // negative at frame 1 (held) and non-negative again at frame 2.
  EXPECT_EQ(Samples(v, 4), (std::vector<int32_t>{-32768, -32768, -30712, -30712}));
  // Two new values were drawn, at frames 0 and 2, and both came from Synth.RandomState.
  EXPECT_EQ(Synth.RandomState, 134775814u);
  EXPECT_EQ(RandomState, mainState) << "the main thread's generator is not touched";
}

TEST(SynthOscillators, SecondOscillatorMixesAtItsGain) {
  struct Case {
    uint8_t Waveform;
    int32_t Phase;
    int32_t Expected;  // first sample, oscillator 1 a saw at 0
  };
  // Oscillator 1, a saw at phase 0, contributes nothing, so each expected value is oscillator 2's
  // own sample times 48 / 64 in C++ integer division.
  const Case cases[] = {
      {0, -1, -32768 * 48 / 64},
      {0, 0, 32768 * 48 / 64},
      {1, -3 * 65536 - 5, -3 * 48 / 64},  // -2.25 toward zero
      {2, 12345, 0},                      // only square and saw sound
  };
  for (const Case& c : cases) {
    SynthVoice v = PlainVoice();
    v.Osc1Waveform = 1;
    v.Osc2Active = 1;
    v.Osc2Waveform = c.Waveform;
    v.Osc2Phase = c.Phase;
    v.Osc2Increment = 7;
    v.Osc2Gain = 48;
    EXPECT_EQ(Samples(v, 1)[0], c.Expected) << "waveform " << int(c.Waveform);
    // The phase is read before it advances, so one frame leaves it exactly one increment further,
    // whatever the waveform.
    EXPECT_EQ(v.Osc2Phase, c.Phase + 7);
  }
}

TEST(SynthOscillators, HardSyncResetsOscillator2WhenOscillator1Wraps) {
  auto voice = [](uint8_t sync) {
    SynthVoice v = PlainVoice();
    v.Osc1Waveform = 1;
    // Six below the top of the range, with steps of 10: frame 1 holds 2147483642 + 10, which wraps
    // to INT32_MIN + 4.
    v.Osc1Phase = 2147483647 - 5;
    v.Osc1Increment = 10;
    v.HardSync = sync;
    v.Osc2Active = 1;
    v.Osc2Increment = 1000;
    return v;
  };
  SynthVoice synced = voice(1);
  Samples(synced, 3);
  // Frame 1 sees the wrapped phase after a positive one: oscillator 2 takes
  // it over, then keeps counting.
  EXPECT_EQ(synced.Osc2Phase, INT32_MIN + 4 + 1000 + 1000);

  SynthVoice free = voice(0);
  Samples(free, 3);
  // Without sync, oscillator 2 simply counts three increments of 1000.
  EXPECT_EQ(free.Osc2Phase, 3000);

  // The first frame of a call compares with itself, so a wrap that falls
  // between two calls is not a sync.
  SynthVoice split = voice(1);
  Samples(split, 1);
  Samples(split, 1);
  // The wrap lands on the second call's first frame, so no reset happens and only two increments
  // are counted.
  EXPECT_EQ(split.Osc2Phase, 2000);
}

TEST(SynthOscillators, VolumeAndPanTruncateAndProductsWrap) {
  SynthVoice v = ConstantVoice(-5);
  v.VolumeInt = 3;  // -15 / 64 truncates to 0, not -1
  EXPECT_EQ(Samples(v, 1)[0], 0);

  SynthVoice panned = ConstantVoice(-1);
  panned.GainLeft = 45;
  panned.GainRight = 19;
  // The nonzero starting values show that RenderVoice adds its panned sample to each side.
  int32_t mix[2] = {10, 20};
  RenderVoice(panned, mix, 1);
  EXPECT_EQ(mix[0], 10 - 180);  // -256 x 45 / 64
  EXPECT_EQ(mix[1], 20 - 76);   // -256 x 19 / 64

  SynthVoice loud = ConstantVoice(-32768);
  loud.Osc1Phase = INT32_MIN;
  loud.VolumeInt = 131072;  // -32768 x 2^17 = -2^32: wraps to 0
  EXPECT_EQ(Samples(loud, 1)[0], 0);
}

// ---------------------------------------------------------------------------
// Filter

TEST(SynthFilter, TwoStagesInEightBitFixedPoint) {
  struct Case {
    const char* What;
    int32_t Input, Feedback;
    std::vector<int32_t> Expected;
  };
  const Case cases[] = {
      {"plain low-pass", 1000, 0, {250, 500, 687}},
      {"resonance feeds the stage difference back", 1000, 256, {250, 562, 828}},
      {"divisions truncate toward zero", -999, 0, {-249, -499, -686}},
  };
  // With coefficient 128 each stage moves half the distance toward its input. In the plain case
  // the first frame gives 500 and then 250. The second frame gives 750 and then 250 + 250 = 500.
  // The third gives 875 and then 500 + 187 = 687.
  for (const Case& c : cases) {
    SynthVoice v = ConstantVoice(c.Input);
    v.FilterActive = 1;
    v.FilterCoefficient = 128;
    v.FilterFeedback = c.Feedback;
    EXPECT_EQ(Samples(v, 3), c.Expected) << c.What;
  }
}

TEST(SynthFilter, StateCarriesAcrossCalls) {
  SynthVoice whole = ConstantVoice(1000), split = ConstantVoice(1000);
  for (SynthVoice* v : {&whole, &split}) {
    v->FilterActive = 1;
    v->FilterCoefficient = 77;
    v->FilterFeedback = 300;
  }
  std::vector<int32_t> a = Samples(whole, 40);
  // 15 + 25 = 40 frames, so both voices render the same span; equal output shows the filter state
  // lives in the voice, not in the call.
  std::vector<int32_t> b = Samples(split, 15), rest = Samples(split, 25);
  b.insert(b.end(), rest.begin(), rest.end());
  EXPECT_EQ(a, b);
}

// ---------------------------------------------------------------------------
// Sample playback

namespace {

// SampleData points into `bytes` without copying, so the vector must outlive the voice. SampleStep
// counts in 1/4096 of a sample, so 4096 plays one sample per frame. A negative loop start plays
// the sample once.
SynthVoice SampleVoice(const std::vector<uint8_t>& bytes, uint8_t format, uint32_t step, int32_t loopStart) {
  SynthVoice v = PlainVoice();
  v.SampleSize = static_cast<int32_t>(bytes.size());
  v.SampleData = const_cast<uint8_t*>(bytes.data());
  v.SampleFormat = format;
  // Format 0 counts bytes. A nonzero format shifts the byte count right by that amount, capped at
  // 31 so the shift of an int32 stays defined.
  v.SampleLength = format == 0 ? v.SampleSize : v.SampleSize >> (format < 31 ? format : 31);
  v.SampleStep = step;
  v.SampleLoopStart = loopStart;
  return v;
}

// Bytes are read as signed 8-bit and scaled by 256: 64 plays as 16384, 0xC0 as -16384 and 127 as
// 32512.
const std::vector<uint8_t> kEightBit = {0, 64, 0xC0, 127};  // 0, 64, -64, 127

}  // namespace

TEST(SynthSamples, InterpolatesAndPlaysOnce) {
  // 2048 is half a sample per frame, so even frames land on samples and odd frames fall between
  // them: (0 + 16384) / 2 = 8192, (16384 - 16384) / 2 = 0, (-16384 + 32512) / 2 = 8064, and (32512
  // + 0) / 2 = 16256.
  SynthVoice v = SampleVoice(kEightBit, 0, 2048, -1);
  // Half steps: each sample, then the mean with the next; the last sample
  // leans on the first; past the end the player stays silent.
  EXPECT_EQ(Samples(v, 10),
            (std::vector<int32_t>{0, 8192, 16384, 0, -16384, 8064, 32512, 16256, 0, 0}));
  EXPECT_EQ(v.SamplePosition, 4u << 12) << "the position stays at the end";
}

TEST(SynthSamples, LoopKeepsTheFractionalPosition) {
  SynthVoice v = SampleVoice(kEightBit, 0, 3000, 1);
  Samples(v, 6);  // positions 0, 3000, ..., 18000 = 4 x 4096 + 1616
  // 18000 is past the end of the 4 samples (16384), so 18000 - 16384 = 1616 carries over onto the
  // loop start, sample 1.
  EXPECT_EQ(v.SamplePosition, (1u << 12) | 1616u);
  SynthVoice fromStart = SampleVoice(kEightBit, 0, 4096, 0);
  // Step 4096 plays one sample a frame; after sample 3 the player loops back to sample 0 and
  // repeats.
  EXPECT_EQ(Samples(fromStart, 6), (std::vector<int32_t>{0, 16384, -16384, 32512, 0, 16384}));
}

TEST(SynthSamples, SixteenBitBlocksOfOddSizeAndOddShifts) {
  // 5 bytes hold two 16-bit samples; the fifth byte is never read.
  const std::vector<uint8_t> odd = {0x00, 0x80, 0xFF, 0x7F, 0x55};
  SynthVoice v = SampleVoice(odd, 1, 4096, -1);
  // 5 >> 1 = 2 whole samples.
  EXPECT_EQ(v.SampleLength, 2);
  // The samples are little-endian and signed: 0x8000 is -32768 and 0x7FFF is 32767. The third
  // frame is past the end.
  EXPECT_EQ(Samples(v, 3), (std::vector<int32_t>{-32768, 32767, 0}));

  const std::vector<uint8_t> one = {0x12};
  // 1 >> 1 = 0 samples, so nothing plays even with a loop start of 0.
  SynthVoice empty = SampleVoice(one, 1, 4096, 0);  // no whole sample: silent
  EXPECT_EQ(Samples(empty, 2), (std::vector<int32_t>{0, 0}));

  // A format byte above 1 shifts further: fewer samples, still 16-bit reads.
  const std::vector<uint8_t> eight = {1, 0, 2, 0, 3, 0, 4, 0};
  // 8 >> 2 = 2 samples, read as 16-bit little-endian values 1 and 2 from the first four bytes.
  SynthVoice shifted = SampleVoice(eight, 2, 4096, -1);
  EXPECT_EQ(Samples(shifted, 3), (std::vector<int32_t>{1, 2, 0}));
}

TEST(SynthSamples, LoopStartBeyondTheSampleStopsThePlayer) {
  // Loop start 10 lies past the 4 samples, so after sample 3 the player goes silent and leaves its
  // position at the loop start.
  SynthVoice v = SampleVoice(kEightBit, 0, 4096, 10);
  EXPECT_EQ(Samples(v, 6), (std::vector<int32_t>{0, 16384, -16384, 32512, 0, 0}));
  // The position counts in 4096ths of a sample, so 10 << 12 is sample 10.
  EXPECT_EQ(v.SamplePosition, 10u << 12);
}

TEST_F(SynthTest, NoteStartCountsSamplesFromTheTemplatesBlock) {
  TSound* sound = CreateComponent<TSound>();
  // SetBinary hands over a block of exactly 7 bytes, so a read of an eighth byte would run off the
  // allocation.
  SetBinary(sound, "SampleData", {1, 2, 3, 4, 5, 6, 7});
  sound->Template.SampleFormat = 1;
  sound->Template.SampleRateValue = 22050;
  SynthVoice* v = Play(sound);
  ASSERT_NE(v, nullptr);
  // Format 1 counts 2-byte samples: 7 >> 1 = 3, and the odd byte is dropped.
  EXPECT_EQ(v->SampleLength, 3);
  EXPECT_EQ(v->SampleStep, 82u);
  delete sound;
}

// ---------------------------------------------------------------------------
// Envelopes, LFOs and modulation

TEST(SynthEnvelopes, AttackDecaySustainRelease) {
  SynthVoice v{};
  v.Length = 1;
  SynthEnvelope e{};
  e.Active = 1;
  e.Attack = 0.08f;  // steps of exactly 0.25
  e.Decay = 0.2f;
  e.Sustain = 0.5f;
  e.Release = 0.2f;
  // A zero step starts the envelope in state 1, the attack, at value 0.
  UpdateEnvelope(e, v, 0);
  EXPECT_EQ(e.State, 1);
  EXPECT_EQ(e.Value, 0.0f);
  for (int i = 0; i < 3; i++) UpdateEnvelope(e, v, 0.02f);
  EXPECT_EQ(e.State, 1);
  // Three steps of 0.25 give 0.75.
  EXPECT_EQ(e.Value, 0.75f);
  UpdateEnvelope(e, v, 0.02f);
  EXPECT_EQ(e.State, 2) << "the attack reached 1";
  EXPECT_EQ(e.Value, 1.0f);
  // The decay falls from 1 to the 0.5 sustain level over 0.2 s: -0.5 / 0.2 = -2.5 per second, or
  // 0.05 per 0.02 s step.
  EXPECT_FLOAT_EQ(e.Rate, -2.5f);
  UpdateEnvelope(e, v, 0.02f);
  EXPECT_FLOAT_EQ(e.Value, 0.95f);
  // Ten steps of 0.05 down to the sustain level (an eleventh when rounding
  // leaves it a hair above), then the sustain state holds it exactly.
  for (int i = 0; i < 11; i++) UpdateEnvelope(e, v, 0.02f);
  EXPECT_EQ(e.State, 3);
  EXPECT_EQ(e.Value, 0.5f);
  // Sustain holds while Length - A - D - R (0.52) > Time; the release then
  // spans whatever is left of the note, not the Release setting.
  v.Time = 0.45f;
  // 0.45 < 0.52, so the sustain holds.
  UpdateEnvelope(e, v, 0.02f);
  EXPECT_EQ(e.State, 3);
  v.Time = 0.6f;
  // 0.6 > 0.52, so the release starts from the sustain level.
  UpdateEnvelope(e, v, 0.02f);
  EXPECT_EQ(e.State, 4);
  EXPECT_FLOAT_EQ(e.Rate, 2.5f);
  EXPECT_EQ(e.Value, 0.5f);
  UpdateEnvelope(e, v, 0.02f);
  EXPECT_FLOAT_EQ(e.Value, 0.45f);
}

TEST(SynthEnvelopes, ZeroTimesJumpAndReleaseOnlyNotesFadeOverTheirLength) {
  SynthVoice v{};
  v.Length = 1;
  SynthEnvelope instant{};
  instant.Sustain = 0.25f;
  // A zero attack jumps straight to 1.
  UpdateEnvelope(instant, v, 0);
  EXPECT_EQ(instant.Value, 1.0f);
  UpdateEnvelope(instant, v, 0.02f);
  EXPECT_EQ(instant.State, 2);
  EXPECT_EQ(instant.Value, 0.25f) << "no decay time: straight to the sustain level";
  // At Time 1 the note is over, and two updates reach state 4 with no release time.
  v.Time = 1;
  UpdateEnvelope(instant, v, 0.02f);
  UpdateEnvelope(instant, v, 0.02f);
  EXPECT_EQ(instant.State, 4);
  EXPECT_EQ(instant.Value, 0.0f) << "no release time: silent at once";

  v = SynthVoice{};
  v.Length = 0.1f;
  SynthEnvelope fade{};
  fade.Release = 0.1f;  // not shorter than the note
  UpdateEnvelope(fade, v, 0);
  // A release at least as long as the note starts straight in state 4 at value 1.
  EXPECT_EQ(fade.State, 4);
  EXPECT_EQ(fade.Value, 1.0f);
  for (int i = 1; i <= 4; i++) {
    UpdateEnvelope(fade, v, 0.02f);
    // Each 0.02 s step takes 0.2 off, so the whole value is spread over the 0.1 s length.
    EXPECT_NEAR(fade.Value, 1 - 0.2f * i, 1e-5f);
  }
  for (int i = 0; i < 3; i++) UpdateEnvelope(fade, v, 0.02f);
  // After seven steps in all, the envelope sits in state 5 at exactly 0.
  EXPECT_EQ(fade.State, 5);
  EXPECT_EQ(fade.Value, 0.0f);
}

TEST(SynthLfos, Waveforms) {
  SynthLfo sine{};
  sine.Speed = 0.05f;  // 1 Hz
  UpdateLfo(sine, 0.25f);
  EXPECT_NEAR(sine.Value, 1.0f, 1e-6f) << "peak, mapped to 0..1";
  sine.Bipolar = 1;
  // Phase accumulates across calls: 0.25 + 0.5 = 0.75 s, the trough, which the bipolar range
  // reports as -1.
  UpdateLfo(sine, 0.5f);
  EXPECT_NEAR(sine.Value, -1.0f, 1e-6f);

  SynthLfo square{};
  square.Waveform = 2;
  square.Speed = 0.5f;  // 20 Hz: high for the second half of each 0.05 s
  UpdateLfo(square, 0.02f);
  EXPECT_EQ(square.Value, 0.0f);
  UpdateLfo(square, 0.02f);
  EXPECT_EQ(square.Value, 1.0f);
  square.Bipolar = 1;
  // A zero step still recomputes the value, now in the bipolar range.
  UpdateLfo(square, 0.0f);
  EXPECT_EQ(square.Value, -1.0f);

  SynthLfo other{};
  other.Waveform = 3;
  other.Value = 0.7f;
  // An unknown waveform keeps Value and zeroes Phase.
  UpdateLfo(other, 1.0f);
  EXPECT_EQ(other.Value, 0.7f);
  EXPECT_EQ(other.Phase, 0.0f);
}

TEST_F(SynthTest, RandomLfoStepsOnTheSynthesisersGenerator) {
  const uint32_t mainState = RandomState;
  SynthLfo lfo{};
  lfo.Waveform = 1;
  lfo.Bipolar = 1;
  lfo.Speed = 1;  // 40 steps per second
  lfo.Value = 0.3f;
  UpdateLfo(lfo, 0.02f);
  EXPECT_EQ(lfo.Value, 0.3f) << "phase 0.8: no step yet";
  UpdateLfo(lfo, 0.02f);
  EXPECT_NEAR(lfo.Phase, 0.6f, 1e-6f);
  EXPECT_NEAR(lfo.Value, 1.0f, 1e-6f) << "1 - 2 x the first value, about 0";
  UpdateLfo(lfo, 0.02f);
  EXPECT_NEAR(lfo.Value, 1 - 2 * 0.0313799f, 1e-6f);
  // All of the LFO's random steps came from Synth.RandomState.
  EXPECT_EQ(RandomState, mainState);
}

TEST_F(SynthTest, ModulationDestinations) {
  struct Case {
    const char* What;
    uint8_t Destination;
    float Base, Amount;  // source value 0.5
    float (*Get)(const SynthVoice&);
    float Expected;
  };
  // The braces fill a leading 1, then the source, the destination, the amount and the base; source
  // 4 reads 0.5. Most destinations take base + amount x 0.5 and then clamp: 0.3 + 1 = 1.3 clamps
  // to 0.99, 0.1 - 0.5 clamps to 0 for LFO speed, and 0.8 + 2 clamps to 1 for oscillator 2 volume.
  // Volume instead multiplies: 0.8 x 0.5 = 0.4. The note spans 24 semitones: 60 + 0.5 x 0.5 x 24 =
  // 66.
  const Case cases[] = {
      {"cutoff clamps", 0, 0.3f, 2, [](const SynthVoice& v) { return v.FilterCutoff; }, 0.99f},
      {"resonance", 1, 0.1f, 0.4f, [](const SynthVoice& v) { return v.FilterResonance; }, 0.3f},
      {"note in two octaves", 2, 60, 0.5f, [](const SynthVoice& v) { return v.NoteNr; }, 66},
      {"LFO 1 speed clamps at 0", 4, 0.1f, -1, [](const SynthVoice& v) { return v.Lfos[1].Speed; }, 0},
      {"amount of slot 3", 8, 0.5f, 0.5f, [](const SynthVoice& v) { return v.Modulations[3].Amount; }, 0.75f},
      {"oscillator 2 shift unclamped", 10, -7, 4, [](const SynthVoice& v) { return v.Osc2NoteShift; }, -5},
      {"volume scales", 11, 0.8f, 1, [](const SynthVoice& v) { return v.Volume; }, 0.4f},
      {"pan", 12, 0.5f, 0.5f, [](const SynthVoice& v) { return v.Pan; }, 0.75f},
      {"oscillator 2 volume clamps", 13, 0.8f, 4, [](const SynthVoice& v) { return v.Osc2Volume; }, 1},
      {"pulse width clamps at -1", 14, -0.9f, -1, [](const SynthVoice& v) { return v.PulseWidth; }, -1},
  };
  Synth.Lfos[0].Value = 0.5f;  // source 4, inactive so it holds still
  for (const Case& c : cases) {
    SynthVoice v{};
    v.Modulations[0] = {1, 4, c.Destination, c.Amount, c.Base};
    UpdateModulators(v, 0);
    EXPECT_FLOAT_EQ(c.Get(v), c.Expected) << c.What;
  }
  // Unknown destinations and sources change nothing.
  SynthVoice v{};
  v.Osc1NoteShift = 3;
  // Destination 15 matches none of the destinations tested above.
  v.Modulations[0] = {1, 4, 15, 1, 9};
  v.Modulations[1] = {1, 6, 9, 1, 2};
  UpdateModulators(v, 0);
  EXPECT_EQ(v.Osc1NoteShift, 2.0f) << "source 6 reads 0: the base stays";
}

TEST_F(SynthTest, SlotsModulateLaterSlotsAtOnceAndEarlierOnesNextTime) {
  Synth.Lfos[0].Value = 1;
  SynthVoice v{};
  v.Modulations[0] = {1, 4, 6, 0.5f, 0.25f};  // slot 1's amount = 0.25 + 0.5
  v.Modulations[1] = {1, 4, 9, 0, 0};         // Osc1NoteShift = amount
  v.Modulations[2] = {1, 4, 5, 0.1f, 0.2f};   // slot 0's amount = 0.3
  // First pass, in slot order: slot 0 sets slot 1's amount to 0.25 + 0.5 x 1 = 0.75, slot 1
  // applies that amount, and then slot 2 sets slot 0's amount to 0.3.
  UpdateModulators(v, 0);
  EXPECT_FLOAT_EQ(v.Osc1NoteShift, 0.75f);
  // Second pass: slot 0 now adds 0.3, so slot 1's amount and the shift both become 0.55.
  UpdateModulators(v, 0);
  EXPECT_FLOAT_EQ(v.Osc1NoteShift, 0.55f);
}

TEST_F(SynthTest, NoteStartTakesBasesAndAnEnvelopeShapesTheVolume) {
  TSound* sound = CreateComponent<TSound>();
  SynthVoice& t = sound->Template;
  t.Volume = 0.5f;
  t.Length = 0.1f;
  t.Envelopes[0] = {1, 0, 0, 1, 0.2f, 0, 0, 0};  // release-only: 1 down to 0
  t.Modulations[0] = {1, 0, 11, 1, 0};           // volume x envelope 0
  SynthVoice* v = Play(sound, 0, 69, 0, 0.5f);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Modulations[0].Base, 0.25f) << "the voice volume after the note's factor";
  EXPECT_EQ(v->VolumeInt, 16);
  ControlTick();
  // One 0.02 s tick takes the envelope to 0.8, so the volume is 0.25 x 0.8 = 0.2, and 0.2 x 64 =
  // 12.8 truncates to 12.
  EXPECT_FLOAT_EQ(v->Volume, 0.25f * 0.8f);
  EXPECT_EQ(v->VolumeInt, 12);
  delete sound;
}

// ---------------------------------------------------------------------------
// Voices, channels and the control tick

TEST_F(SynthTest, AVoiceEndsAtTheTickAfterItsTimeReachesItsLength) {
  TSound* sound = CreateComponent<TSound>();
  SynthVoice* v = Play(sound, 1, 69, 0.05f);
  ASSERT_NE(v, nullptr);
  // Each control tick is 0.02 s; the third would reach 0.06 and is cut to the length, 0.05.
  const float times[] = {0.02f, 0.04f, 0.05f};
  for (float t : times) {
    ControlTick();
    EXPECT_FLOAT_EQ(v->Time, t);
    EXPECT_TRUE(v->Active);
  }
  EXPECT_EQ(v->Time, 0.05f) << "the last step is cut to land on the length";
  // Only the tick after Time reaches Length frees the voice and unlinks it from its channel.
  ControlTick();
  EXPECT_FALSE(v->Active);
  EXPECT_EQ(Synth.Channels[1].Voices, nullptr);
  delete sound;
}

TEST_F(SynthTest, FortyQueuedNotesStartThirtyTwoWithoutStealing) {
  TSound* sound = CreateComponent<TSound>();
  // The queued notes carry NoteNr 0..39, so the order of the channel list can be checked.
  for (int i = 0; i < 40; i++) QueueNote(&sound->Template, 0, 1, 0, static_cast<float>(i));
  StartQueuedNotes();
  EXPECT_EQ(Synth.NoteQueue->Count, 0);
  // Only 32 voices start, yet the queue is emptied all the same: the last 8 notes are lost rather
  // than kept for a later call.
  EXPECT_EQ(ActiveVoices(), 32);
  // Newest first in the channel's list: entries 31 down to 0.
  int expected = 31;
  for (SynthVoice* v = Synth.Channels[0].Voices; v; v = v->Next) EXPECT_EQ(v->NoteNr, expected--);
  EXPECT_EQ(expected, -1);
  delete sound;
}

TEST_F(SynthTest, NotesForUnusableChannelsAreDropped) {
  TSound* sound = CreateComponent<TSound>();
  // Channel 2 exists but is inactive after ResetSynth, which leaves only channels 0 and 1 active.
  // The notes for -1, 16 and 1000 are dropped as well.
  for (int32_t channel : {-1, 2, 16, 1000})
    QueueNote(&sound->Template, channel, 1, 0, 60);
  QueueNote(&sound->Template, 1, 1, 0.5f, 60);
  StartQueuedNotes();
  EXPECT_EQ(ActiveVoices(), 1);
  ASSERT_NE(Synth.Channels[1].Voices, nullptr);
  EXPECT_EQ(Synth.Channels[1].Voices->Length, 0.5f) << "a non-zero length replaces the template's";
  delete sound;
}

TEST_F(SynthTest, EchoReadPositionFollowsTheEchoTime) {
  TSound* sound = CreateComponent<TSound>();
  Play(sound, 0);
  SynthChannel& c = Synth.Channels[0];
  c.EchoActive = 1;
  struct Case {
    float EchoTime;
    int32_t WritePos, ReadPos;
  };
  // The ring holds 88200 ints, or 44100 stereo frames. The read position trails the write position
  // by EchoTime x 88200 ints, truncated to an even index and wrapped. For example, 0.0001 x 88200
  // = 8.82 gives 8 ints (4 frames), and 0 - 8 wraps to 88192; 0.5 gives 44100; 1.0 and 1e9 give a
  // whole number of rings, so no offset.
  const Case cases[] = {
      {1.0f, 1000, 1000},      // the whole ring
      {0.0001f, 0, 88192},     // 4 frames behind, wrapped
      {0.5f, 88198, 88198 - 44100},
      {-0.25f, 100, 100 + 22050},  // negative times still land in the ring
      {1e9f, 0, 0},
  };
  for (const Case& k : cases) {
    c.EchoTime = k.EchoTime;
    c.EchoWritePos = k.WritePos;
    ControlTick();
    EXPECT_EQ(c.EchoReadPos, k.ReadPos) << "echo time " << k.EchoTime;
    // Reads always stay on the left slot of a pair.
    EXPECT_EQ(c.EchoReadPos % 2, 0);
  }
  delete sound;
}

TEST_F(SynthTest, EchoAddsAQuarterOfTheRingAndWraps) {
  SynthChannel& c = Synth.Channels[3];
  c.Active = 255;
  c.EchoActive = 1;
  c.VolumeInt = 32;
  c.EchoReadPos = 10;
  c.EchoWritePos = 88198;
  c.EchoBuffer[10] = 400;
  c.EchoBuffer[11] = -401;
  int32_t out[4] = {1, 2, 3, 4};
  // Two frames: the echo taps at 10 and 11 are mixed in, and a quarter of each is written at 88198
  // and 88199.
  RenderChannel(c, out, 2);
  EXPECT_EQ(c.EchoBuffer[88198], 100);
  EXPECT_EQ(c.EchoBuffer[88199], -100) << "-401 / 4 truncates toward zero";
  EXPECT_EQ(out[0], 1 + 50) << "then the channel volume, added to the output";
  EXPECT_EQ(out[1], 2 - 50);
  EXPECT_EQ(out[2], 3);
  // 88198 + 4 passes the end of the 88200-int ring and wraps to 2; the read position moves on by 4
  // as well.
  EXPECT_EQ(c.EchoWritePos, 2);
  EXPECT_EQ(c.EchoReadPos, 14);
}

TEST_F(SynthTest, EchoKeepsSoundingAfterTheLastVoice) {
  TSound* sound = CreateComponent<TSound>();
  Synth.Channels[0].EchoActive = 1;
  Synth.Channels[0].EchoTime = 0.01f;  // 441 frames
  Play(sound, 0, 69, 0.02f);
  std::vector<int32_t> out(2 * 441);
  // Six blocks of 441 frames outlast the 0.02 s note, so its voice is freed while the echo ring
  // still holds its sound.
  for (int block = 0; block < 6; block++) {
    std::fill(out.begin(), out.end(), 0);
    RenderSynth(out.data(), 441);
  }
  EXPECT_EQ(Synth.Channels[0].Voices, nullptr);
  std::fill(out.begin(), out.end(), 0);
  RenderSynth(out.data(), 441);
  int32_t peak = 0;
  for (int32_t s : out) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0) << "the echo of the ended note";
  delete sound;
}

TEST_F(SynthTest, GlobalLfosAdvanceOncePerBusyChannel) {
  TSound* sound = CreateComponent<TSound>();
  Synth.Lfos[0].Active = 1;
  Synth.Lfos[0].Waveform = 0;
  Synth.Lfos[1].Waveform = 0;  // inactive: holds still
  Play(sound, 0);
  Play(sound, 1);
  ControlTick();
  // Each of the two busy channels advances LFO 0 by one 0.02 s tick, which makes 0.04.
  EXPECT_FLOAT_EQ(Synth.Lfos[0].Phase, 0.04f);
  EXPECT_EQ(Synth.Lfos[1].Phase, 0.0f);
  delete sound;
}

TEST_F(SynthTest, ChannelVolumeZeroSilencesAndFreezesItsVoices) {
  TSound* sound = CreateComponent<TSound>();
  SynthVoice* v = Play(sound, 0);
  SynthChannel& c = Synth.Channels[0];
  ASSERT_EQ(c.VolumeInt, 0) << "until the first tick";
  const int32_t phase = v->Osc1Phase;
  std::vector<int32_t> out(200);
  // With VolumeInt 0 the channel neither renders nor advances its voices, so the phase stays where
  // it was.
  RenderChannel(c, out.data(), 100);
  EXPECT_EQ(v->Osc1Phase, phase);
  EXPECT_EQ(out, std::vector<int32_t>(200));
  ControlTick();
  // The first tick sets VolumeInt, and after it the square comes through at 31/64.
  EXPECT_EQ(c.VolumeInt, 31);
  RenderChannel(c, out.data(), 1);
  EXPECT_EQ(out[0], 1474560 * 31 / 64);
  delete sound;
}

TEST_F(SynthTest, MasterVolumeScalesBelowOne) {
  TSound* sound = CreateComponent<TSound>();
  Play(sound, 0);
  struct Case {
    float MasterVolume;
    int32_t Expected;  // first frame after the tick
  };
  const int32_t channelOut = 1474560 * 31 / 64;
  // 1.0 leaves the mix unscaled, 0.99 becomes a scale of 62/64, and 0 silences the mix.
  const Case cases[] = {{1.0f, channelOut}, {0.99f, channelOut * 62 / 64}, {0.0f, 0}};
  for (const Case& k : cases) {
    Synth.MasterVolume = k.MasterVolume;
    ControlTick();
    // Each case restarts the square at phase 0, so its first frame is in the positive half.
    Synth.Voices[0].Osc1Phase = 0;
    int32_t out[2] = {0, 0};
    RenderSynth(out, 1);
    EXPECT_EQ(out[0], k.Expected) << "master volume " << k.MasterVolume;
  }
  delete sound;
}

TEST_F(SynthTest, RenderSynthTicksAtBlockBoundaries) {
  TSound* sound = CreateComponent<TSound>();
  sound->Template.Length = 10;
  SynthVoice* v = Play(sound, 0);
  std::vector<int32_t> out(2 * 1102);
  // Ticks come every 441 frames (0.02 s at 22050 Hz); 100 frames stay inside the first block, so
  // no tick has run yet.
  RenderSynth(out.data(), 100);
  EXPECT_EQ(Synth.BlockPos, 100);
  EXPECT_EQ(v->Time, 0.0f);
  RenderSynth(out.data(), 1000);  // crosses at 341 and 782
  // 100 + 1000 = 1100 = 2 x 441 + 218, so two ticks have run.
  EXPECT_EQ(Synth.BlockPos, 218);
  EXPECT_FLOAT_EQ(v->Time, 0.04f);
  // 218 + 223 = 441, so the third tick runs and BlockPos resets to 0.
  RenderSynth(out.data(), 223);  // lands exactly on a boundary
  EXPECT_EQ(Synth.BlockPos, 0);
  EXPECT_FLOAT_EQ(v->Time, 0.06f);
  delete sound;
}

TEST_F(SynthTest, RenderingInPiecesMatchesRenderingAtOnce) {
  TSound* sound = CreateComponent<TSound>();
  SynthVoice& t = sound->Template;
  t.Osc2Active = 1;
  t.Osc2Waveform = 1;
  t.Osc2NoteShift = 7;
  t.FilterActive = 1;
  t.FilterCutoff = 0.4f;
  t.FilterResonance = 0.6f;
  t.Envelopes[0] = {1, 0.05f, 0.1f, 0.5f, 0.2f, 0, 0, 0};
  t.Modulations[0] = {1, 0, 0, 0.5f, 0};

  auto render = [&](std::initializer_list<int> pieces) {
    ResetSynth();
    // Echo, filter, second oscillator and envelope all carry state across calls, so a wrong split
    // in any of them would change the output.
    Synth.Channels[0].EchoActive = 1;
    Play(sound, 0, 60, 0.3f);
    std::vector<int32_t> out;
    for (int n : pieces) {
      std::vector<int32_t> part(2 * n);
      RenderSynth(part.data(), n);
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  };
  // 8 x 1102 = 8816 frames. The uneven pieces below add up to the same 8816, with calls that start
  // and end inside blocks.
  const std::vector<int32_t> whole = render({1102, 1102, 1102, 1102, 1102, 1102, 1102, 1102});
  const std::vector<int32_t> pieces = render({22, 1102, 441, 7, 1000, 1102, 1102, 1102, 1102, 1102, 734});
  ASSERT_EQ(whole.size(), pieces.size());
  EXPECT_EQ(whole, pieces);
  delete sound;
}

// The wide sample path against the plain one, and the plain filter's
// vectors against one value at a time: the same numbers for the filter,
// the oscillators and a whole busy synthesiser, including values that
// wrap. The other audio tests run on whichever path this processor
// takes; these keep the plain path covered on processors that have the
// wide one, and need the wide one to run.
#include <algorithm>
#include <initializer_list>
#include <random>
#include <vector>

#include "synth_fixture.h"

using namespace kx;

namespace {

class WidePathTest : public SynthTest {
 protected:
  void SetUp() override {
    if (!WideSamplePathAvailable()) GTEST_SKIP() << "this processor has no wide sample path";
    SynthTest::SetUp();
  }
  void TearDown() override {
    UseWideSamplePath(true);
    SynthTest::TearDown();
  }

  // Thirty-two notes on sixteen channels with echo: square, saw, noise and a
  // looping sample; filtered and not; synced and not; modulated.
  static void PlayBusyScene(std::vector<TSound*>& sounds) {
    for (int c = 0; c < SynthChannelCount; c++) {
      SynthChannel& channel = Synth.Channels[c];
      channel.Active = 255;
      channel.Volume = 0.4f + 0.03f * c;
      channel.EchoActive = c % 2 ? 255 : 0;
      channel.EchoTime = 0.03f + 0.01f * c;
    }
    Synth.MasterVolume = 0.8f;
    for (int k = 0; k < SynthVoiceCount; k++) {
      TSound* sound = CreateComponent<TSound>();
      SynthVoice& t = sound->Template;
      t.Volume = 0.9f;
      t.Pan = (k % 5) / 4.0f;
      t.Osc1Waveform = static_cast<uint8_t>(k % 7 == 6 ? 2 : k % 2);
      t.PulseWidth = 0.2f + 0.02f * k;
      t.Osc2Active = static_cast<uint8_t>(k % 4 != 0);
      t.Osc2Waveform = static_cast<uint8_t>(k % 3);
      t.Osc2NoteShift = 7.02f;
      t.Osc2Volume = 0.7f;
      t.HardSync = static_cast<uint8_t>(k % 3 == 0);
      t.FilterActive = static_cast<uint8_t>(k % 5 != 0);
      t.FilterCutoff = 0.1f + 0.025f * k;
      t.FilterResonance = 0.8f;
      t.Envelopes[0] = {1, 0.05f, 0.2f, 0.6f, 0.3f, 0, 0, 0};
      t.Lfos[0] = {1, 1, 0, 4.0f, 0, 0};
      t.Modulations[0] = {1, 0, 11, 1, 0};
      t.Modulations[1] = {1, 2, 14, 0.3f, 0};
      if (k == 13) {
        std::vector<uint8_t> sample;
        for (int i = 0; i < 300; i++) sample.push_back(static_cast<uint8_t>(i * 37));
        SetBinary(sound, "SampleData", sample);
        t.SampleRateValue = 11025;
        t.SampleLoopStart = 2;
      }
      sounds.push_back(sound);
      QueueNote(&t, k % SynthChannelCount, 1, 0.5f + 0.01f * k, 36.0f + k);
    }
    StartQueuedNotes();
  }

  static std::vector<int32_t> RenderBusySecond(bool wide) {
    ResetSynth();
    UseWideSamplePath(wide);
    std::vector<TSound*> sounds;
    PlayBusyScene(sounds);
    std::vector<int32_t> out(2 * SynthSampleRate);
    for (int done = 0; done < SynthSampleRate; done += SynthMaxRenderFrames) {
      const int n = SynthSampleRate - done < SynthMaxRenderFrames ? SynthSampleRate - done : SynthMaxRenderFrames;
      RenderSynth(out.data() + 2 * done, n);
    }
    for (TSound* sound : sounds) delete sound;
    return out;
  }
};

// Mostly small numbers, like real signals, with whole-range ones mixed in
// so products and sums wrap.
int32_t AnyValue(std::mt19937& random, int32_t small) {
  if (random() % 4 == 0) return static_cast<int32_t>(random());
  return std::uniform_int_distribution<int32_t>(-small, small)(random);
}

struct FilterRun {
  std::vector<SynthVoice> Voices;
  std::vector<std::vector<int32_t>> Rows;

  FilterRun(int count, std::mt19937& random) : Voices(count), Rows(count, std::vector<int32_t>(SynthBlockFrames)) {
    for (SynthVoice& v : Voices) {
      v.FilterState0 = AnyValue(random, 1 << 20);
      v.FilterState1 = AnyValue(random, 1 << 20);
      v.FilterFeedback = AnyValue(random, 600);
      v.FilterCoefficient = AnyValue(random, 256);
    }
    for (auto& row : Rows)
      for (int32_t& s : row) s = AnyValue(random, 1 << 20);
  }

  void Filter(void (*filter)(SynthVoice* const*, int32_t* const*, int, int), int frames) {
    std::vector<SynthVoice*> voices;
    std::vector<int32_t*> rows;
    for (size_t i = 0; i < Voices.size(); i++) {
      voices.push_back(&Voices[i]);
      rows.push_back(Rows[i].data());
    }
    filter(voices.data(), rows.data(), static_cast<int>(voices.size()), frames);
  }
};

using FilterRows = void (*)(SynthVoice* const*, int32_t* const*, int, int);

struct FilterCase {
  int Count, Frames;
};

// Both filters on the same random voices and rows, case by case: the same
// rows and the same saved states.
void ExpectSameFilter(FilterRows expected, FilterRows actual, std::initializer_list<FilterCase> cases,
                      unsigned seed) {
  std::mt19937 random(seed);
  for (const FilterCase& c : cases) {
    FilterRun first(c.Count, random);
    FilterRun second = first;
    first.Filter(expected, c.Frames);
    second.Filter(actual, c.Frames);
    EXPECT_EQ(first.Rows, second.Rows) << c.Count << " voices, " << c.Frames << " frames";
    for (int i = 0; i < c.Count; i++) {
      EXPECT_EQ(first.Voices[i].FilterState0, second.Voices[i].FilterState0) << c.Count << " voices, voice " << i;
      EXPECT_EQ(first.Voices[i].FilterState1, second.Voices[i].FilterState1) << c.Count << " voices, voice " << i;
    }
  }
}

}  // namespace

// Voice counts around the eight lanes of a group; frame counts around the
// eight frames of a block, up to a whole control block.
TEST_F(WidePathTest, FilterAgreesWithThePlainFilter) {
  ExpectSameFilter(FilterRowsPlain, FilterRowsWide,
                   {{1, 1}, {3, 7}, {8, 8}, {9, 9}, {16, 15}, {17, 441}, {31, 440}, {32, 441}, {5, 0}}, 7);
}

// The plain filter's vectors of four voices (any count of them, then the
// rest) against the filter that takes one value at a time. Needs no wide
// path: every build runs the plain one.
TEST(PlainFilter, VectorsAgreeWithOneValueAtATime) {
  ExpectSameFilter(FilterRowsOneByOne, FilterRowsPlain,
                   {{1, 3}, {4, 4}, {5, 7}, {8, 441}, {12, 9}, {19, 440}, {32, 441}, {32, 1}, {6, 0}}, 5);
}

namespace {

// The voice's mix over successive render calls (hard sync never fires on a
// call's first frame, so the pieces matter), then its phases.
std::vector<int32_t> RenderPieces(SynthVoice& v, const std::vector<int>& pieces) {
  std::vector<int32_t> out;
  for (int frames : pieces) {
    std::vector<int32_t> mix(2 * frames);
    RenderVoice(v, mix.data(), frames);
    out.insert(out.end(), mix.begin(), mix.end());
  }
  out.push_back(v.Osc1Phase);
  out.push_back(v.Osc2Phase);
  return out;
}

}  // namespace

TEST_F(WidePathTest, OscillatorsAgreeWithThePlainOscillators) {
  const std::vector<std::vector<int>> pieceLists = {{1, 1, 1}, {7, 8, 9}, {13, 441}, {441, 441}};
  std::mt19937 random(11);
  // Every shape: oscillator 1 square or saw; oscillator 2 off, square, saw
  // or silent (waveform 2); hard sync off or on.
  for (int shape = 0; shape < 2 * 4 * 2; shape++) {
    for (int trial = 0; trial < 6; trial++) {
      SynthVoice v{};
      v.Active = 1;
      v.Osc1Waveform = static_cast<uint8_t>(shape % 2);
      v.Osc2Active = static_cast<uint8_t>(shape / 2 % 4 != 0);
      v.Osc2Waveform = static_cast<uint8_t>(v.Osc2Active ? shape / 2 % 4 - 1 : trial % 3);
      v.HardSync = static_cast<uint8_t>(shape / 8);
      v.Osc1Phase = static_cast<int32_t>(random());
      v.Osc2Phase = static_cast<int32_t>(random());
      // Later trials step so far that sync fires several times a block.
      v.Osc1Increment = static_cast<int32_t>(random() >> (trial < 3 ? 6 : 0));
      v.Osc2Increment = static_cast<int32_t>(random() >> (trial % 2 ? 4 : 0));
      v.PulseThreshold = static_cast<int32_t>(random());
      v.Osc2Gain = AnyValue(random, 64);
      v.VolumeInt = AnyValue(random, 64);
      v.GainLeft = 1;  // the left mix is 4 x the sample, so little is lost
      v.GainRight = AnyValue(random, 64);
      const std::vector<int>& pieces = pieceLists[trial % pieceLists.size()];
      SynthVoice wideVoice = v;
      UseWideSamplePath(false);
      const std::vector<int32_t> plain = RenderPieces(v, pieces);
      UseWideSamplePath(true);
      EXPECT_EQ(plain, RenderPieces(wideVoice, pieces)) << "shape " << shape << ", trial " << trial;
    }
  }
}

TEST_F(WidePathTest, BusySynthesiserGivesTheSameSecondOnBothPaths) {
  const std::vector<int32_t> plain = RenderBusySecond(false);
  const std::vector<int32_t> wide = RenderBusySecond(true);
  ASSERT_EQ(plain.size(), wide.size());
  EXPECT_NE(std::count(plain.begin(), plain.end(), 0), static_cast<long>(plain.size()));
  for (size_t i = 0; i < plain.size(); i++)
    ASSERT_EQ(plain[i], wide[i]) << "first difference at frame " << i / 2 << (i % 2 ? " right" : " left");
}

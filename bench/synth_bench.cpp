// The synthesiser as a multiple of real time: one second of audio with all
// 32 voices busy (filter, both oscillators, two envelopes, two LFOs and
// modulation on each) and echo on all 16 channels, rendered in the output
// side's largest pieces. BM_SynthPlainPath keeps to the plain sample path,
// the one processors without AVX2 take.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/audio_local.h"

using namespace kx;

namespace {

SynthVoice BusyTemplate(int k) {
  SynthVoice t{};
  t.Length = 1e6f;  // never ends while measured
  t.Volume = 0.25f;
  t.Pan = (k % 5) / 4.0f;
  t.Osc1Waveform = static_cast<uint8_t>(k % 2);
  t.PulseWidth = 0.3f;
  t.Osc2Active = 1;
  t.Osc2Waveform = 1;
  t.Osc2NoteShift = 7.02f;
  t.Osc2Volume = 0.6f;
  t.HardSync = static_cast<uint8_t>(k % 3 == 0);
  t.FilterActive = 1;
  t.FilterCutoff = 0.35f;
  t.FilterResonance = 0.7f;
  t.Envelopes[0] = {1, 0.3f, 0.5f, 0.6f, 0.4f, 0, 0, 0};
  t.Envelopes[1] = {1, 0.1f, 1.0f, 0.2f, 0.4f, 0, 0, 0};
  t.Lfos[0] = {1, 1, 0, 0.3f, 0, 0};
  t.Lfos[1] = {1, 0, 1, 0.5f, 0, 0};
  t.Modulations[0] = {1, 0, 11, 1, 0};       // envelope 0 shapes the volume
  t.Modulations[1] = {1, 1, 0, 0.5f, 0};     // envelope 1 opens the filter
  t.Modulations[2] = {1, 2, 14, 0.3f, 0};    // LFO 0 moves the pulse width
  t.Modulations[3] = {1, 3, 10, 0.1f, 0};    // LFO 1 detunes oscillator 2
  return t;
}

void RenderBusySeconds(benchmark::State& state, bool wide) {
  UseWideSamplePath(wide);
  InitSynth();
  static SynthVoice templates[SynthVoiceCount];
  for (int c = 0; c < SynthChannelCount; c++) {
    SynthChannel& channel = Synth.Channels[c];
    channel.Active = 255;
    channel.Volume = 0.5f;
    channel.EchoActive = 255;
    channel.EchoTime = 0.05f + 0.01f * c;
  }
  for (int k = 0; k < SynthVoiceCount; k++) {
    templates[k] = BusyTemplate(k);
    QueueNote(&templates[k], k % SynthChannelCount, 1, 0, 40.0f + k);
  }
  StartQueuedNotes();
  std::vector<int32_t> buffer(2 * SynthMaxRenderFrames);
  for (auto _ : state) {
    for (int done = 0; done < SynthSampleRate; done += SynthMaxRenderFrames) {
      const int n = SynthSampleRate - done < SynthMaxRenderFrames ? SynthSampleRate - done : SynthMaxRenderFrames;
      std::fill(buffer.begin(), buffer.begin() + 2 * n, 0);
      RenderSynth(buffer.data(), n);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  // Seconds of audio per second of wall time.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SynthRealTime(benchmark::State& state) { RenderBusySeconds(state, true); }
void BM_SynthPlainPath(benchmark::State& state) { RenderBusySeconds(state, false); }

}  // namespace

BENCHMARK(BM_SynthRealTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthPlainPath)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

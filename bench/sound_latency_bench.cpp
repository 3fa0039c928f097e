// How long a note started on the main thread waits until the audio device's
// callback first renders it, on SDL's dummy driver (whose callback runs
// once a period, as a sound card's would). The note is heard at the end of
// the period that rendered it, one period later still. Each note starts at
// a random moment of the period, so the mean is about half a period.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "audio/audio_local.h"
#include "platform/kplatform.h"

using namespace kx;

namespace {

using Clock = std::chrono::steady_clock;

// True once the output thread has rendered at least one frame of `voice`.
bool Rendered(const SynthVoice& voice) {
  std::lock_guard<std::mutex> guard(SynthLock);
  return voice.Osc1Phase != 0 || !voice.Active;
}

void BM_NoteStartToDeviceRender(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  InitSynth();
  StartSoundOutput(nullptr);
  SynthVoice note{};
  note.Length = 0.02f;
  note.Volume = 0.25f;
  note.Pan = 0.5f;
  std::mt19937 random(1);
  std::uniform_int_distribution<int> offset(0, 20000);
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(offset(random)));
    QueueNote(&note, 0, 1, 0, 69);
    const Clock::time_point start = Clock::now();
    StartQueuedNotes();
    const SynthVoice* voice;
    {
      std::lock_guard<std::mutex> guard(SynthLock);
      voice = Synth.Channels[0].Voices;
    }
    while (voice && !Rendered(*voice)) std::this_thread::sleep_for(std::chrono::microseconds(50));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  StopSoundOutput();
  state.counters["period_ms"] = 1000.0 * AudioDevicePeriodFrames / SynthSampleRate;
}

}  // namespace

BENCHMARK(BM_NoteStartToDeviceRender)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

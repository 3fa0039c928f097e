// Shared set-up for tests that drive the synthesiser: each test starts from
// the start-up state (channels 0 and 1 active, no voices, empty queue) and
// leaves it that way.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/kapp.h"
#include "audio/audio_local.h"
#include "ktest.h"

using namespace kx;

class SynthTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSynth(); }
  void TearDown() override {
    ResetSynth();
    ResetCoreState();
  }

  // Starts one note of `sound` right away.
  static SynthVoice* Play(TSound* sound, int32_t channel = 0, float note = 69, float length = 0, float volume = 1) {
    QueueNote(&sound->Template, channel, volume, length, note);
    StartQueuedNotes();
    return Synth.Channels[channel].Voices;
  }

  static int ActiveVoices() {
    int n = 0;
    for (const SynthVoice& v : Synth.Voices) n += v.Active ? 1 : 0;
    return n;
  }

  // A binary block of exactly the given bytes, owned by the component that
  // receives it (so a read past its end is caught by the sanitizers).
  static void SetBinary(TKComponent* c, const char* property, const std::vector<uint8_t>& bytes) {
    const TKProperty* p = GetProperties(c)->FindByName(property);
    std::free(PropertyField<KBinary>(c, p).Data);
    PropertyValue v{};
    v.Ints[0] = static_cast<int32_t>(bytes.size());
    v.Data = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(v.Data, bytes.data(), bytes.size());
    SetProperty(c, p, v);
  }
};

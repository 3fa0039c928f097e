/*
 * Checks how the audio component classes declare their properties, and that those properties lead
 * where the engine reads them. ExpectDeclarations is given a class id, a class name and the
 * expected properties. Later tests find properties by name and compare Address against a sound's
 * voice template or against the global Synth settings. SampleData is checked for size, pointer and
 * a deep copy on Clone. The AudioMixer fixture saves Synth when it is constructed and restores it
 * in TearDown, because mixer properties write those globals directly.
 */
#include <cstring>
#include <string>

#include "audio/kaudio.h"
#include "ktest.h"

using namespace kx;

namespace {

// kObjectId is the first expected entry of every class below.
const ExpectedProp kObjectId = {"ObjectId", pkInteger, {}, "C"};

// Mixer tests write the synthesiser's global settings; put them back.
class AudioMixer : public ::testing::Test {
 protected:
  void TearDown() override { Synth = saved_; }

 private:
  // saved_ copies Synth when the fixture is constructed, before the test body changes anything.
  KSynthGlobals saved_ = Synth;
};

}  // namespace

TEST(AudioDeclarations, Sound) {
  // Entries without DefFloat expect no declared default. The numbered groups must match the
  // template arrays that PropertiesAreStoredInTheVoiceTemplate addresses: Modulations 0 to 3,
  // Envelopes 0 to 1 and Lfos 0 to 1.
  ExpectDeclarations(80, "TSound",
                     {kObjectId,
                      {"Length", pkFloat, DefFloat(1.0f)},
                      {"Volume", pkScalar, DefFloat(0.25f)},
                      {"NoteShift", pkFloat},
                      {"Osc1Waveform", pkByte},
                      {"Osc1NoteShift", pkFloat},
                      {"PulseWidth", pkFloat},
                      {"Osc2Active", pkBoolean},
                      {"Osc2Waveform", pkByte},
                      {"Osc2NoteShift", pkFloat},
                      {"Osc2Volume", pkFloat, DefFloat(1.0f)},
                      {"HardSync", pkBoolean},
                      {"FilterActive", pkBoolean},
                      {"FilterCutoff", pkFloat},
                      {"FilterResonance", pkFloat},
                      {"Pan", pkScalar, DefFloat(0.5f)},
                      {"Modulation0Active", pkBoolean},
                      {"Modulation0Source", pkByte},
                      {"Modulation0Destination", pkByte},
                      {"Modulation0Amount", pkFloat},
                      {"Modulation1Active", pkBoolean},
                      {"Modulation1Source", pkByte},
                      {"Modulation1Destination", pkByte},
                      {"Modulation1Amount", pkFloat},
                      {"Modulation2Active", pkBoolean},
                      {"Modulation2Source", pkByte},
                      {"Modulation2Destination", pkByte},
                      {"Modulation2Amount", pkFloat},
                      {"Modulation3Active", pkBoolean},
                      {"Modulation3Source", pkByte},
                      {"Modulation3Destination", pkByte},
                      {"Modulation3Amount", pkFloat},
                      {"Envelope0Active", pkBoolean},
                      {"Envelope0Attack", pkFloat},
                      {"Envelope0Decay", pkFloat},
                      {"Envelope0Sustain", pkFloat, DefFloat(1.0f)},
                      {"Envelope0Release", pkFloat},
                      {"Envelope1Active", pkBoolean},
                      {"Envelope1Attack", pkFloat},
                      {"Envelope1Decay", pkFloat},
                      {"Envelope1Sustain", pkFloat, DefFloat(1.0f)},
                      {"Envelope1Release", pkFloat},
                      {"Lfo0Active", pkBoolean},
                      {"Lfo0Bipolar", pkBoolean},
                      {"Lfo0Waveform", pkByte},
                      {"Lfo0Speed", pkFloat},
                      {"Lfo1Active", pkBoolean},
                      {"Lfo1Bipolar", pkBoolean},
                      {"Lfo1Waveform", pkByte},
                      {"Lfo1Speed", pkFloat},
                      {"SampleData", pkBinary},
                      {"SampleLoopStart", pkInteger},
                      {"SampleRateValue", pkFloat},
                      {"SampleFormat", pkByte}});
}

TEST(AudioDeclarations, Commands) {
  ExpectDeclarations(81, "TPlaySound",
                     {kObjectId, {"Sound", pkComponentRef}, {"NoteNr", pkFloat}, {"Channel", pkInteger},
                      {"ReplayDelay", pkFloat}});
  // Kind is a byte, and Music is a reference that ReferencesDesignateTheirClass ties to TMusic.
  ExpectDeclarations(84, "TMusicControl", {kObjectId, {"Kind", pkByte}, {"Music", pkComponentRef}});
}

TEST(AudioDeclarations, Music) {
  // NoteNr, NoteChannel and NoteLength are the per-note values that OnPlayNote sees in
  // components_test.
  ExpectDeclarations(83, "TMusic",
                     {kObjectId,
                      {"MusicData", pkBinary},
                      {"Instruments", pkComponentList},
                      {"Volume", pkScalar, DefFloat(1.0f)},
                      {"OnPlayNote", pkComponentList},
                      {"NoteNr", pkFloat, {}, "N"},
                      {"NoteChannel", pkFloat, {}, "N"},
                      {"NoteLength", pkFloat, {}, "N"}});
}

TEST(AudioDeclarations, Mixer) {
  // Sixteen channels, each with Active, Volume, EchoActive and EchoTime, then two LFOs, all of
  // them global settings (see InstancesShareTheSynthesiserSettings).
  ExpectDeclarations(82, "TAudioMixer",
                     {kObjectId,
                      {"MasterVolume", pkScalar, DefFloat(1.0f)},
                      {"Channel0Active", pkBoolean}, {"Channel0Volume", pkScalar},
                      {"Channel0EchoActive", pkBoolean}, {"Channel0EchoTime", pkScalar},
                      {"Channel1Active", pkBoolean}, {"Channel1Volume", pkScalar},
                      {"Channel1EchoActive", pkBoolean}, {"Channel1EchoTime", pkScalar},
                      {"Channel2Active", pkBoolean}, {"Channel2Volume", pkScalar},
                      {"Channel2EchoActive", pkBoolean}, {"Channel2EchoTime", pkScalar},
                      {"Channel3Active", pkBoolean}, {"Channel3Volume", pkScalar},
                      {"Channel3EchoActive", pkBoolean}, {"Channel3EchoTime", pkScalar},
                      {"Channel4Active", pkBoolean}, {"Channel4Volume", pkScalar},
                      {"Channel4EchoActive", pkBoolean}, {"Channel4EchoTime", pkScalar},
                      {"Channel5Active", pkBoolean}, {"Channel5Volume", pkScalar},
                      {"Channel5EchoActive", pkBoolean}, {"Channel5EchoTime", pkScalar},
                      {"Channel6Active", pkBoolean}, {"Channel6Volume", pkScalar},
                      {"Channel6EchoActive", pkBoolean}, {"Channel6EchoTime", pkScalar},
                      {"Channel7Active", pkBoolean}, {"Channel7Volume", pkScalar},
                      {"Channel7EchoActive", pkBoolean}, {"Channel7EchoTime", pkScalar},
                      {"Channel8Active", pkBoolean}, {"Channel8Volume", pkScalar},
                      {"Channel8EchoActive", pkBoolean}, {"Channel8EchoTime", pkScalar},
                      {"Channel9Active", pkBoolean}, {"Channel9Volume", pkScalar},
                      {"Channel9EchoActive", pkBoolean}, {"Channel9EchoTime", pkScalar},
                      {"Channel10Active", pkBoolean}, {"Channel10Volume", pkScalar},
                      {"Channel10EchoActive", pkBoolean}, {"Channel10EchoTime", pkScalar},
                      {"Channel11Active", pkBoolean}, {"Channel11Volume", pkScalar},
                      {"Channel11EchoActive", pkBoolean}, {"Channel11EchoTime", pkScalar},
                      {"Channel12Active", pkBoolean}, {"Channel12Volume", pkScalar},
                      {"Channel12EchoActive", pkBoolean}, {"Channel12EchoTime", pkScalar},
                      {"Channel13Active", pkBoolean}, {"Channel13Volume", pkScalar},
                      {"Channel13EchoActive", pkBoolean}, {"Channel13EchoTime", pkScalar},
                      {"Channel14Active", pkBoolean}, {"Channel14Volume", pkScalar},
                      {"Channel14EchoActive", pkBoolean}, {"Channel14EchoTime", pkScalar},
                      {"Channel15Active", pkBoolean}, {"Channel15Volume", pkScalar},
                      {"Channel15EchoActive", pkBoolean}, {"Channel15EchoTime", pkScalar},
                      {"Lfo0Active", pkBoolean}, {"Lfo0Bipolar", pkBoolean},
                      {"Lfo0Waveform", pkByte}, {"Lfo0Speed", pkFloat},
                      {"Lfo1Active", pkBoolean}, {"Lfo1Bipolar", pkBoolean},
                      {"Lfo1Waveform", pkByte}, {"Lfo1Speed", pkFloat}});
}

TEST(AudioDeclarations, ReferencesDesignateTheirClass) {
  struct Case {
    int ClassId;
    const char* Property;
    const KClassDecl* Target;
  };
  const Case cases[] = {{81, "Sound", &TSound::Decl}, {84, "Music", &TMusic::Decl}};
  for (const Case& c : cases) {
    // Components are created by class id with no parent, so this test does not depend on the
    // concrete types.
    TKComponent* owner = CreateComponent(c.ClassId, nullptr);
    const TKProperty* p = GetProperties(owner)->FindByName(c.Property);
    ASSERT_NE(p, nullptr) << c.Property;
    // RefClass must be the exact declaration of the referenced class, so that only components of
    // that class can be assigned.
    EXPECT_EQ(p->RefClass, c.Target) << c.Property;
    delete owner;
  }
}

// The synthesiser copies the template record as a whole, so every property
// must be stored in the template field of the same meaning.
TEST(AudioSound, PropertiesAreStoredInTheVoiceTemplate) {
  TSound* s = CreateComponent<TSound>();
  SynthVoice& t = s->Template;
  struct Case {
    const char* Property;
    void* Field;
  };
  const Case cases[] = {
      {"Length", &t.Length},
      {"Volume", &t.Volume},
      {"Osc1Waveform", &t.Osc1Waveform},
      {"Osc2Volume", &t.Osc2Volume},
      {"Pan", &t.Pan},
      {"Modulation0Active", &t.Modulations[0].Active},
      {"Modulation2Destination", &t.Modulations[2].Destination},
      {"Modulation3Amount", &t.Modulations[3].Amount},
      {"Envelope0Attack", &t.Envelopes[0].Attack},
      {"Envelope1Sustain", &t.Envelopes[1].Sustain},
      {"Envelope1Release", &t.Envelopes[1].Release},
      {"Lfo1Waveform", &t.Lfos[1].Waveform},
      {"Lfo1Speed", &t.Lfos[1].Speed},
      {"SampleLoopStart", &t.SampleLoopStart},
      {"SampleFormat", &t.SampleFormat},
  };
  TKPropertyList* props = GetProperties(s);
  for (const Case& c : cases) {
    const TKProperty* p = props->FindByName(c.Property);
    ASSERT_NE(p, nullptr) << c.Property;
    // Address must point into Template itself, since the synthesiser copies that record as a
    // whole.
    EXPECT_EQ(p->Address(s), c.Field) << c.Property;
  }
  // Defaults reach the template; run-time fields stay zero.
  EXPECT_EQ(t.Length, 1.0f);
  EXPECT_EQ(t.Envelopes[0].Sustain, 1.0f);
  EXPECT_EQ(t.Envelopes[1].Sustain, 1.0f);
  // Active, envelope Value and Next are run-time state and are not properties, so creation leaves
  // them zero.
  EXPECT_EQ(t.Active, 0);
  EXPECT_EQ(t.Envelopes[0].Value, 0.0f);
  EXPECT_EQ(t.Next, nullptr);
  delete s;
}

TEST(AudioSound, SampleDataFillsSizeAndPointer) {
  TSound* s = CreateComponent<TSound>();
  const TKProperty* p = GetProperties(s)->FindByName("SampleData");
  ASSERT_NE(p, nullptr);
  // The block is allocated with malloc because the sound keeps it and releases it when deleted
  // (see the delete at the end).
  auto* bytes = static_cast<uint8_t*>(std::malloc(6));
  std::memcpy(bytes, "\x01\x02\x03\x04\x05\x06", 6);
  PropertyValue v{};
  // For binary values, Ints[0] carries the byte count and Data the block.
  v.Ints[0] = 6;
  v.Data = bytes;
  SetProperty(s, p, v);
  EXPECT_EQ(s->Template.SampleSize, 6);
  EXPECT_EQ(s->Template.SampleData, bytes);

  // Clone must give the copy its own block with equal bytes, so deleting either sound leaves the
  // other's data intact.
  TSound* copy = static_cast<TSound*>(s->Clone());
  EXPECT_EQ(copy->Template.SampleSize, 6);
  ASSERT_NE(copy->Template.SampleData, nullptr);
  EXPECT_NE(copy->Template.SampleData, bytes);
  EXPECT_EQ(std::memcmp(copy->Template.SampleData, bytes, 6), 0);
  delete copy;
  delete s;  // frees the block
}

TEST_F(AudioMixer, InstancesShareTheSynthesiserSettings) {
  TAudioMixer* a = CreateComponent<TAudioMixer>();
  TAudioMixer* b = CreateComponent<TAudioMixer>();
  TKPropertyList* props = GetProperties(a);
  struct Case {
    const char* Property;
    void* Setting;
    PropertyKind Kind;
  };
  const Case cases[] = {
      {"MasterVolume", &Synth.MasterVolume, pkScalar},
      {"Channel0Active", &Synth.Channels[0].Active, pkBoolean},
      {"Channel7Volume", &Synth.Channels[7].Volume, pkScalar},
      {"Channel15EchoActive", &Synth.Channels[15].EchoActive, pkBoolean},
      {"Channel15EchoTime", &Synth.Channels[15].EchoTime, pkScalar},
      {"Lfo0Bipolar", &Synth.Lfos[0].Bipolar, pkBoolean},
      {"Lfo1Waveform", &Synth.Lfos[1].Waveform, pkByte},
      {"Lfo1Speed", &Synth.Lfos[1].Speed, pkFloat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Property);
    const TKProperty* p = props->FindByName(c.Property);
    ASSERT_NE(p, nullptr);
    // The property address is the global setting, not a field inside the mixer, which is why two
    // mixers see the same value.
    EXPECT_EQ(p->Address(a), c.Setting);
    PropertyValue v{};
    // Booleans and bytes are written as 3, scalars and floats as 0.375, so each kind is written in
    // its own union member.
    if (c.Kind == pkBoolean || c.Kind == pkByte)
      v.Byte = 3;
    else
      v.Floats[0] = 0.375f;
    SetProperty(a, p, v);
    PropertyValue seen{};
    GetProperty(b, p, seen);
    // Only the first word is compared, which covers both the byte and the float written.
    EXPECT_EQ(seen.Words[0], v.Words[0]) << "written through one mixer, read through the other";
  }
  delete a;
  delete b;
}

TEST_F(AudioMixer, CreationSetsOnlyTheMasterVolume) {
  // These settings are changed first so the test can tell which ones creating a mixer resets.
  Synth.MasterVolume = 0.2f;
  Synth.Channels[1].Volume = 0.5f;
  Synth.Channels[1].Active = 255;
  TAudioMixer* mixer = CreateComponent<TAudioMixer>();
  // Creation resets the master volume to its declared default of 1.0 but leaves the channel
  // settings untouched.
  EXPECT_EQ(Synth.MasterVolume, 1.0f);
  EXPECT_EQ(Synth.Channels[1].Volume, 0.5f);
  EXPECT_EQ(Synth.Channels[1].Active, 255);
  delete mixer;
  // Destroying a mixer leaves the settings in place.
  EXPECT_EQ(Synth.Channels[1].Volume, 0.5f);
}

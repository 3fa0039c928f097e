// Audio classes: declaration tables and registration.
#include "audio/audio_local.h"

namespace kx {

// SampleData is declared as one KBinary written at SampleSize's offset, so SampleData must sit
// exactly where KBinary::Data would and the size fields must match; moving either field in
// SynthVoice then fails the build instead of writing past it.
static_assert(offsetof(SynthVoice, SampleData) - offsetof(SynthVoice, SampleSize) == offsetof(KBinary, Data) &&
                  sizeof(SynthVoice::SampleSize) == sizeof(KBinary::Size),
              "SampleSize and SampleData must be laid out as a KBinary");

// A TSound property stored in a field of its voice template.
#define KX_VOICE_PROP(Name, Field, Kind)                                                          \
  (KPropDecl{Name, Kind,                                                                        \
             CheckedField<decltype(SynthVoice::Field)>(offsetof(TSound, Template) + offsetof(SynthVoice, Field), \
                                                       Kind)})

// Four properties for modulation slot k, named by literal pasting: KX_MODULATION_PROPS(2) gives
// "Modulation2Active", "Modulation2Source", "Modulation2Destination" and "Modulation2Amount", all
// addressing Template.Modulations[2].
#define KX_MODULATION_PROPS(k)                                                        \
  KX_VOICE_PROP("Modulation" #k "Active", Modulations[k].Active, pkBoolean),          \
      KX_VOICE_PROP("Modulation" #k "Source", Modulations[k].Source, pkByte),         \
      KX_VOICE_PROP("Modulation" #k "Destination", Modulations[k].Destination, pkByte), \
      KX_VOICE_PROP("Modulation" #k "Amount", Modulations[k].Amount, pkFloat)

// Five properties for envelope e; only Sustain has a non-zero default (1), so a fresh sound holds
// at full level after its decay.
#define KX_ENVELOPE_PROPS(e)                                                                    \
  KX_VOICE_PROP("Envelope" #e "Active", Envelopes[e].Active, pkBoolean),                        \
      KX_VOICE_PROP("Envelope" #e "Attack", Envelopes[e].Attack, pkFloat),                      \
      KX_VOICE_PROP("Envelope" #e "Decay", Envelopes[e].Decay, pkFloat),                        \
      KX_VOICE_PROP("Envelope" #e "Sustain", Envelopes[e].Sustain, pkFloat).Default(DefFloat(1)), \
      KX_VOICE_PROP("Envelope" #e "Release", Envelopes[e].Release, pkFloat)

// Four properties for the voice's own LFO l, distinct from the global LFOs that TAudioMixer
// addresses through Synth.Lfos.
#define KX_VOICE_LFO_PROPS(l)                                             \
  KX_VOICE_PROP("Lfo" #l "Active", Lfos[l].Active, pkBoolean),            \
      KX_VOICE_PROP("Lfo" #l "Bipolar", Lfos[l].Bipolar, pkBoolean),      \
      KX_VOICE_PROP("Lfo" #l "Waveform", Lfos[l].Waveform, pkByte),       \
      KX_VOICE_PROP("Lfo" #l "Speed", Lfos[l].Speed, pkFloat)

// Every offset here is offsetof(TSound, Template) plus a SynthVoice field offset, so reading or
// writing a TSound property touches the voice template itself, and QueueNote copies those values
// when a note starts.
static constexpr KPropDecl kSoundProps[] = {
    KX_VOICE_PROP("Length", Length, pkFloat).Default(DefFloat(1)),
    KX_VOICE_PROP("Volume", Volume, pkScalar).Default(DefFloat(0.25f)),
    KX_VOICE_PROP("NoteShift", NoteShift, pkFloat),
    KX_VOICE_PROP("Osc1Waveform", Osc1Waveform, pkByte),
    KX_VOICE_PROP("Osc1NoteShift", Osc1NoteShift, pkFloat),
    KX_VOICE_PROP("PulseWidth", PulseWidth, pkFloat),
    KX_VOICE_PROP("Osc2Active", Osc2Active, pkBoolean),
    KX_VOICE_PROP("Osc2Waveform", Osc2Waveform, pkByte),
    KX_VOICE_PROP("Osc2NoteShift", Osc2NoteShift, pkFloat),
    KX_VOICE_PROP("Osc2Volume", Osc2Volume, pkFloat).Default(DefFloat(1)),
    KX_VOICE_PROP("HardSync", HardSync, pkBoolean),
    KX_VOICE_PROP("FilterActive", FilterActive, pkBoolean),
    KX_VOICE_PROP("FilterCutoff", FilterCutoff, pkFloat),
    KX_VOICE_PROP("FilterResonance", FilterResonance, pkFloat),
    KX_VOICE_PROP("Pan", Pan, pkScalar).Default(DefFloat(0.5f)),
    KX_MODULATION_PROPS(0),
    KX_MODULATION_PROPS(1),
    KX_MODULATION_PROPS(2),
    KX_MODULATION_PROPS(3),
    KX_ENVELOPE_PROPS(0),
    KX_ENVELOPE_PROPS(1),
    KX_VOICE_LFO_PROPS(0),
    KX_VOICE_LFO_PROPS(1),
    // The binary value's size and pointer land in SampleSize and SampleData.
    KPropDecl{"SampleData", pkBinary,
              CheckedField<KBinary>(offsetof(TSound, Template) + offsetof(SynthVoice, SampleSize), pkBinary)},
    KX_VOICE_PROP("SampleLoopStart", SampleLoopStart, pkInteger),
    KX_VOICE_PROP("SampleRateValue", SampleRateValue, pkFloat),
    KX_VOICE_PROP("SampleFormat", SampleFormat, pkByte),
};

// Sound only accepts references to TSound components, which Execute relies on when it queues
// &Sound->Template.
static constexpr KPropDecl kPlaySoundProps[] = {
    KX_PROP(TPlaySound, Sound, pkComponentRef).RefClass("TSound"),
    KX_PROP(TPlaySound, NoteNr, pkFloat),
    KX_PROP(TPlaySound, Channel, pkInteger),
    KX_PROP(TPlaySound, ReplayDelay, pkFloat),
};

// Channel properties address Synth.Channels[c] rather than a field of the object, so they read and
// write the one global channel state whichever TAudioMixer holds them.
#define KX_CHANNEL_PROPS(c)                                                          \
  KX_GLOBAL_PROP("Channel" #c "Active", pkBoolean, Synth.Channels[c].Active),        \
      KX_GLOBAL_PROP("Channel" #c "Volume", pkScalar, Synth.Channels[c].Volume),     \
      KX_GLOBAL_PROP("Channel" #c "EchoActive", pkBoolean, Synth.Channels[c].EchoActive), \
      KX_GLOBAL_PROP("Channel" #c "EchoTime", pkScalar, Synth.Channels[c].EchoTime)

#define KX_GLOBAL_LFO_PROPS(l)                                          \
  KX_GLOBAL_PROP("Lfo" #l "Active", pkBoolean, Synth.Lfos[l].Active),   \
      KX_GLOBAL_PROP("Lfo" #l "Bipolar", pkBoolean, Synth.Lfos[l].Bipolar), \
      KX_GLOBAL_PROP("Lfo" #l "Waveform", pkByte, Synth.Lfos[l].Waveform),  \
      KX_GLOBAL_PROP("Lfo" #l "Speed", pkFloat, Synth.Lfos[l].Speed)

// Sixteen channel groups, indices 0 to 15, cover all SynthChannelCount channels; the two LFO
// groups match Synth.Lfos[2].
static constexpr KPropDecl kAudioMixerProps[] = {
    KX_GLOBAL_PROP("MasterVolume", pkScalar, Synth.MasterVolume).Default(DefFloat(1)),
    KX_CHANNEL_PROPS(0),
    KX_CHANNEL_PROPS(1),
    KX_CHANNEL_PROPS(2),
    KX_CHANNEL_PROPS(3),
    KX_CHANNEL_PROPS(4),
    KX_CHANNEL_PROPS(5),
    KX_CHANNEL_PROPS(6),
    KX_CHANNEL_PROPS(7),
    KX_CHANNEL_PROPS(8),
    KX_CHANNEL_PROPS(9),
    KX_CHANNEL_PROPS(10),
    KX_CHANNEL_PROPS(11),
    KX_CHANNEL_PROPS(12),
    KX_CHANNEL_PROPS(13),
    KX_CHANNEL_PROPS(14),
    KX_CHANNEL_PROPS(15),
    KX_GLOBAL_LFO_PROPS(0),
    KX_GLOBAL_LFO_PROPS(1),
};

// NoteNr, NoteChannel and NoteLength are marked NotStored: PlayNote sets them for each note just
// before running OnPlayNote, so scripts there can read the note.
static constexpr KPropDecl kMusicProps[] = {
    KX_PROP(TMusic, MusicData, pkBinary),
    KX_PROP(TMusic, Instruments, pkComponentList),
    KX_PROP(TMusic, Volume, pkScalar).Default(DefFloat(1)),
    KX_PROP(TMusic, OnPlayNote, pkComponentList),
    KX_PROP(TMusic, NoteNr, pkFloat).NotStored(),
    KX_PROP(TMusic, NoteChannel, pkFloat).NotStored(),
    KX_PROP(TMusic, NoteLength, pkFloat).NotStored(),
};

// Kind 0 starts the music and makes it current; 1 only clears the application's current music.
static constexpr KPropDecl kMusicControlProps[] = {
    KX_PROP(TMusicControl, Kind, pkByte),
    KX_PROP(TMusicControl, Music, pkComponentRef).RefClass("TMusic"),
};

// Each class is tied to its base and its table; TPlaySound and TMusicControl derive from TCommand,
// so they run through Execute.
KX_DEFINE_CLASS(TSound, TKComponent, kSoundProps);
KX_DEFINE_CLASS(TPlaySound, TCommand, kPlaySoundProps);
KX_DEFINE_CLASS(TAudioMixer, TKComponent, kAudioMixerProps);
KX_DEFINE_CLASS(TMusic, TKComponent, kMusicProps);
KX_DEFINE_CLASS(TMusicControl, TCommand, kMusicControlProps);

// The application may have no current music, and TMusic::Retire clears it when a music goes away,
// hence the null check.
static void UpdateCurrentMusic(TKApplication* app) {
  if (app->CurrentMusic) app->CurrentMusic->Update();
}

// The audio module's start-up step: classes, the synthesiser, and the
// application hooks through which the frame reaches music and sound.
void RegisterAudioClasses() {
  // The five class declarations of this module, registered in this order.
  static const KClassDecl* const classes[] = {
      &TSound::Decl, &TPlaySound::Decl, &TAudioMixer::Decl, &TMusic::Decl, &TMusicControl::Decl,
  };
  for (const KClassDecl* decl : classes) RegisterClass(decl);
  // InitSynth allocates the note queue and echo buffers; a repeated call does nothing, so running
  // this step twice leaves the synthesiser as it is.
  InitSynth();
  // From here on the frame reaches audio only through these hooks: music advances, queued notes
  // start, and output starts, advances offline or stops.
  AppHooks.UpdateMusic = UpdateCurrentMusic;
  AppHooks.StartQueuedNotes = StartQueuedNotes;
  AppHooks.StartSoundOutput = StartSoundOutput;
  AppHooks.StartSilentSoundOutput = StartSilentSoundOutput;
  AppHooks.AdvanceOfflineAudio = AdvanceOfflineAudio;
  AppHooks.StopSoundOutput = StopSoundOutput;
}

}  // namespace kx

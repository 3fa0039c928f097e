// Reference of the sound classes: sounds, the mixer, music.
#include "korrixc/reference.h"

using namespace kx;

namespace kxc {
namespace {

// Values 0 to 2 name the first oscillator's waves. Sound's Osc1Waveform takes this list through
// Named, and its Otherwise text covers any value not listed here.
constexpr KxValueName kOsc1Waveforms[] = {
    {0, "Square", "a square wave, narrowed or widened by PulseWidth: hollow, reedy"},
    {1, "Saw", "a sawtooth wave: bright, buzzy"},
    {2, "Noise", "noise: drums, wind, explosions"},
};
constexpr KxValueNames kOsc1WaveformNames{kOsc1Waveforms};

// Only Square and Saw are listed here. Value 2, which is Noise for oscillator 1, is not listed for
// oscillator 2, so Osc2Waveform's Otherwise text covers it.
constexpr KxValueName kOsc2Waveforms[] = {
    {0, "Square", "a square wave"},
    {1, "Saw", "a sawtooth wave"},
};
constexpr KxValueNames kOsc2WaveformNames{kOsc2Waveforms};

// Both Sound's Lfo#Waveform and the mixer's Lfo#Waveform name their values from this one list, so
// values 0 to 2 mean the same wave for a sound's LFOs and the shared ones.
constexpr KxValueName kLfoWaveforms[] = {
    {0, "Sine", "swings smoothly"},
    {1, "Random", "jumps to a new random value at each step"},
    {2, "Square", "jumps between low and high"},
};
constexpr KxValueNames kLfoWaveformNames{kLfoWaveforms};

// Six sources come in pairs: values 0 and 1 are the sound's envelopes, 2 and 3 its own LFOs, and 4
// and 5 the mixer's LFOs, which AudioMixer's Lfo# entries describe.
constexpr KxValueName kSources[] = {
    {0, "Envelope0", "envelope 0"}, {1, "Envelope1", "envelope 1"},
    {2, "Lfo0", "the sound's LFO 0"}, {3, "Lfo1", "the sound's LFO 1"},
    {4, "GlobalLfo0", "the mixer's LFO 0, shared by all sounds"}, {5, "GlobalLfo1", "the mixer's LFO 1, shared by all sounds"},
};
constexpr KxValueNames kSourceNames{kSources};

// Values 5 to 8 name the Amounts of slots 0 to 3, so one slot can drive another slot's strength.
// NoteNr scales by 24 semitones: a source of 0.5 with Amount 1 raises the pitch by 12 semitones,
// one octave.
constexpr KxValueName kDestinations[] = {
    {0, "FilterCutoff", "the filter's cutoff, plus source times Amount"},
    {1, "FilterResonance", "the filter's resonance, plus source times Amount"},
    {2, "NoteNr", "the pitch, plus source times Amount times 24 semitones"},
    {3, "Lfo0Speed", "the speed of LFO 0"},
    {4, "Lfo1Speed", "the speed of LFO 1"},
    {5, "Modulation0Amount", "the Amount of slot 0"},
    {6, "Modulation1Amount", "the Amount of slot 1"},
    {7, "Modulation2Amount", "the Amount of slot 2"},
    {8, "Modulation3Amount", "the Amount of slot 3"},
    {9, "Osc1NoteShift", "oscillator 1's shift, plus source times Amount semitones"},
    {10, "Osc2NoteShift", "oscillator 2's shift, plus source times Amount semitones"},
    {11, "Volume", "the volume, times source times Amount"},
    {12, "Pan", "the pan, plus source times Amount"},
    {13, "Osc2Volume", "oscillator 2's volume, times source times Amount"},
    {14, "PulseWidth", "the pulse width, plus source times Amount"},
};
constexpr KxValueNames kDestinationNames{kDestinations};

// In 16Bit each sample takes two bytes with the low byte first. For example, the value 1 is stored
// as byte 1 followed by byte 0.
constexpr KxValueName kSampleFormats[] = {
    {0, "8Bit", "one signed byte per sample"},
    {1, "16Bit", "two bytes per sample, signed, low byte first"},
};
constexpr KxValueNames kSampleFormatNames{kSampleFormats};

// Start and Stop are the two values MusicControl's Kind documents.
constexpr KxValueName kMusicActions[] = {
    {0, "Start", "start the music from its beginning"},
    {1, "Stop", "stop the music"},
};
constexpr KxValueNames kMusicActionNames{kMusicActions};

// A # in a name stands for a numbered family (Modulation#, Envelope#, Lfo#), not a single
// property. Between gives the documented range, In the unit and Named the list of value names. As
// a worked case, Lfo#Speed 0.5 swings 10 times a second, since 1 is 20.
constexpr KxPropertyDoc kSound[] = {
    P("Length", "how long a note plays").In("seconds"),
    P("Volume", "the note's volume"),
    P("NoteShift", "added to the note played, for both oscillators").In("semitones"),
    P("Osc1Waveform", "the first oscillator's wave").Named(kOsc1WaveformNames).Otherwise("oscillator 1 plays nothing"),
    P("Osc1NoteShift", "added to the first oscillator's note").In("semitones"),
    P("PulseWidth", "the Square wave's shape: 0 even, towards -1 or 1 thinner").Between(-1, 1),
    P("Osc2Active", "mix in a second oscillator"),
    P("Osc2Waveform", "the second oscillator's wave").Named(kOsc2WaveformNames).Otherwise("oscillator 2 adds nothing"),
    P("Osc2NoteShift", "added to the second oscillator's note").In("semitones"),
    P("Osc2Volume", "the second oscillator's volume").Between(0, 1),
    P("HardSync", "the first oscillator restarts the second's wave: a harder tone"),
    P("FilterActive", "pass the sound through a filter that softens high tones"),
    P("FilterCutoff", "how much of the high tones the filter lets through").Between(0, 0.99),
    P("FilterResonance", "how much the filter rings at its cutoff").Between(0, 0.99),
    P("Pan", "where the sound is heard: 0 left, 0.5 centre, 1 right"),
    P("Modulation#Active", "slot # changes a setting while the note plays"),
    P("Modulation#Source", "what drives slot #").Named(kSourceNames),
    P("Modulation#Destination", "the setting slot # changes").Named(kDestinationNames),
    P("Modulation#Amount", "how strongly slot # changes its setting"),
    P("Envelope#Active", "envelope # rises, falls, holds and fades with each note (for a modulation slot)"),
    P("Envelope#Attack", "envelope #: time to rise from 0 to 1").In("seconds"),
    P("Envelope#Decay", "envelope #: time to fall from 1 to Sustain").In("seconds"),
    P("Envelope#Sustain", "envelope #: the level held until the note ends").Between(0, 1),
    P("Envelope#Release", "envelope #: time to fade to 0 after the note ends").In("seconds"),
    P("Lfo#Active", "LFO # swings while the note plays (for a modulation slot)"),
    P("Lfo#Bipolar", "LFO # swings from -1 to 1 instead of 0 to 1"),
    P("Lfo#Waveform", "how LFO # swings").Named(kLfoWaveformNames).Otherwise("the LFO stands still"),
    P("Lfo#Speed", "how fast LFO # swings: 1 is 20 times a second"),
    P("SampleData", "a recorded sound played instead of the oscillators: mono, signed"),
    P("SampleLoopStart", "where the sample starts again when it ends; negative: it plays once").In("samples"),
    P("SampleRateValue", "kept for old projects, and must not be 0: a sample plays the note's frequency in samples per second"),
    P("SampleFormat", "how the sample's values are stored").Named(kSampleFormatNames),
};

// Note 81 is 12 above 69, one octave up, so 880 Hz. Channel spans 16 mixer channels, and only 0
// and 1 work without an AudioMixer.
constexpr KxPropertyDoc kPlaySound[] = {
    P("Sound", "the Sound played"),
    P("NoteNr", "the note: 69 is A (440 Hz), 12 to an octave, 60 is middle C"),
    P("Channel", "the mixer channel; 0 and 1 are on from the start, the others need an AudioMixer").Between(0, 15),
    P("ReplayDelay", "the least time between two notes from this command; 0: no limit").In("seconds"),
};

// EchoTime scales by 2 seconds, so 0.25 gives a half-second echo. The Lfo# entries here are the
// shared LFOs that the GlobalLfo0 and GlobalLfo1 sources read.
constexpr KxPropertyDoc kAudioMixer[] = {
    P("MasterVolume", "the volume of everything"),
    P("Channel#Active", "channel # plays; channels 0 and 1 are on from the start"),
    P("Channel#Volume", "channel #'s volume; 0 is silent (channels 0 and 1 start at 0.5)"),
    P("Channel#EchoActive", "channel # echoes"),
    P("Channel#EchoTime", "channel #'s echo delay: 1 is 2 seconds"),
    P("Lfo#Active", "the shared LFO # swings (for the sounds' modulation slots)"),
    P("Lfo#Bipolar", "the shared LFO # swings from -1 to 1 instead of 0 to 1"),
    P("Lfo#Waveform", "how the shared LFO # swings").Named(kLfoWaveformNames).Otherwise("the LFO stands still"),
    P("Lfo#Speed", "how fast the shared LFO # swings: 1 is 20 times a second"),
};

// Notes on channels other than 0 and 1 need an AudioMixer to turn those channels on. NoteNr,
// NoteChannel and NoteLength describe the note only while OnPlayNote runs.
constexpr KxPropertyDoc kMusic[] = {
    P("MusicData", "the tune: a stream of delays and note, volume and instrument events, written in notes in a "
                   "source (`format=\"notes\"`); its channels are the mixer channels, so notes on channels "
                   "other than 0 and 1 need an AudioMixer"),
    P("Instruments", "the Sound components the tune plays, by instrument number from 0"),
    P("Volume", "the music's volume"),
    P("OnPlayNote", "run for every note played"),
    P("NoteNr", "while OnPlayNote runs: the note"),
    P("NoteChannel", "while OnPlayNote runs: the note's channel"),
    P("NoteLength", "while OnPlayNote runs: the note's length").In("seconds"),
};

// Kind picks Start or Stop from kMusicActionNames, and Music names which tune it acts on.
constexpr KxPropertyDoc kMusicControl[] = {
    P("Kind", "start or stop").Named(kMusicActionNames),
    P("Music", "the Music started or stopped"),
};

// Each entry is a class name, a one-line summary and a property list. Because the array sits in
// the unnamed namespace, other reference files can also define a kClasses.
constexpr KxClassDoc kClasses[] = {
    {"TSound", "an instrument of the synthesiser: oscillators, filter, envelopes, LFOs", kSound},
    {"TPlaySound", "plays a note of a Sound", kPlaySound},
    {"TAudioMixer", "the synthesiser's channels and shared LFOs; every AudioMixer sets the same ones", kAudioMixer},
    {"TMusic", "a tune played on Sound instruments", kMusic},
    {"TMusicControl", "starts or stops a Music", kMusicControl},
};

}  // namespace

// This is the only name the file exports: the five sound classes under the group title "Sound and
// music".
const KxClassGroup kAudioClassDocs{"Sound and music", kClasses};

}  // namespace kxc

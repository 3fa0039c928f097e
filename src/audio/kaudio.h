// Audio: a small subtractive synthesiser and the components that drive it.
//
// The synthesiser keeps a pool of 32 voices shared by 16 mixer channels. A
// voice is a copy of a SynthVoice template held by a TSound: the TSound's
// properties are stored straight in its Template's parameter fields, and the
// template's run-time fields stay zero. Notes are queued on the main thread
// (QueueNote) and started once per frame; the output thread renders them
// under SynthLock.
//
//   TSound* s = CreateComponent<TSound>();
//   s->Template.Envelopes[0].Release = 0.2f;   // same storage as the property
//   TPlaySound* p = CreateComponent<TPlaySound>();
//   p->Sound = s; p->NoteNr = 69;              // A at 440 Hz
//   p->Execute();                              // queues one note
//
// The global settings (master volume, the channels, the two global LFOs)
// live in the single object Synth. TAudioMixer's properties address Synth
// directly, so every TAudioMixer instance reads and writes the same values.
//
// Integer conventions: gains are 64 = unity, filter values 256 = 1.0, phases
// wrap in 32 bits, sample positions are 20.12 fixed point.
//
// How the frame reaches audio: RegisterAudioClasses (the module's start-up
// step) initialises the synthesiser and fills AppHooks (app/kapp.h):
//   UpdateMusic         advances the application's CurrentMusic;
//   StartQueuedNotes    starts the frame's notes;
//   StartSoundOutput    null: the audio device, whose callback renders under
//                       SynthLock (silent output when none opens); a path: a
//                       22,050 Hz 16-bit stereo WAV file;
//   StartSilentSoundOutput  no device and no file: rendered samples are
//                       dropped;
//   AdvanceOfflineAudio renders that many seconds on the calling thread,
//                       carrying the fraction of a frame, into the WAV file
//                       or, silent, nowhere (the device keeps its own time);
//   StopSoundOutput     closes the device or finishes the file.
// The same calls and the same frame steps give the same WAV bytes, and the
// same synthesiser state with a WAV file or silent: voices end, and the
// pool frees up, as they would with sound.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/kcore.h"

namespace kx {

constexpr int SynthSampleRate = 22050;
constexpr int SynthBlockFrames = 441;  // control rate: one tick per 0.02 s
constexpr int SynthChannelCount = 16;
constexpr int SynthVoiceCount = 32;
constexpr int SynthEchoEntries = 88200;  // 44,100 stereo frames per channel

struct SynthEnvelope {
  uint8_t Active;
  float Attack;
  float Decay;
  float Sustain;
  float Release;
  uint8_t State;  // 0 start, 1 attack, 2 decay, 3 sustain, 4 release, 5 done
  float Rate;
  float Value;
};

struct SynthLfo {
  uint8_t Active;
  uint8_t Bipolar;
  uint8_t Waveform;  // 0 sine, 1 random, 2 square
  float Speed;
  float Value;
  float Phase;
};

struct SynthModulation {
  uint8_t Active;
  uint8_t Source;
  uint8_t Destination;
  float Amount;
  float Base;  // the destination's value when the note started
};

// One voice. Fields set from a TSound's properties are parameters; the rest
// is run-time state, zero in a template.
struct SynthVoice {
  uint8_t Active;
  float NoteNr;
  float Time;
  float Volume;
  float Length;
  float NoteShift;
  uint8_t Osc1Waveform;
  float Osc1NoteShift;
  float Osc1Frequency;
  float PulseWidth;
  int32_t Osc1Phase;
  int32_t Osc1Increment;
  int32_t PulseThreshold;
  uint8_t Osc2Waveform;
  float Osc2NoteShift;
  float Osc2Frequency;
  int32_t Osc2Phase;
  int32_t Osc2Increment;
  SynthEnvelope Envelopes[2];
  uint8_t Osc2Active;
  uint8_t HardSync;
  uint8_t FilterActive;
  float FilterCutoff;
  float FilterResonance;
  SynthModulation Modulations[4];
  SynthLfo Lfos[2];
  float Pan;
  float Osc2Volume;
  int32_t VolumeInt;
  int32_t GainLeft;
  int32_t GainRight;
  int32_t Osc2Gain;
  int32_t FilterFeedback;
  int32_t FilterCoefficient;
  int32_t FilterState0;
  int32_t FilterState1;
  // SampleSize and SampleData are laid out as a KBinary: the TSound's
  // binary property is stored in them.
  alignas(KBinary) int32_t SampleSize;
  uint8_t* SampleData;
  float SampleRateValue;
  int32_t SampleLoopStart;  // negative: play once
  uint32_t SampleStep;
  uint32_t SamplePosition;
  int32_t SampleLength;
  uint8_t SampleFormat;  // 0: 8-bit samples, otherwise 16-bit
  SynthVoice* Next;      // next voice of the same channel
};

struct SynthChannel {
  uint8_t Active;
  float Volume;
  SynthVoice* Voices;
  int32_t VolumeInt;
  uint8_t EchoActive;
  float EchoTime;
  int32_t* EchoBuffer;  // SynthEchoEntries entries, owned
  int32_t EchoWritePos;
  int32_t EchoReadPos;
};

// The synthesiser's global settings and state.
struct KSynthGlobals {
  float MasterVolume;
  int32_t MasterVolumeInt;
  SynthLfo Lfos[2];
  SynthChannel Channels[SynthChannelCount];
  int32_t BlockPos;  // frames rendered since the last control tick
  SynthVoice Voices[SynthVoiceCount];
  TKArrayList* NoteQueue;  // owns its TNoteEmitEntry items
  // Main thread only: sample blocks of sounds that went away while a note
  // or a voice still read them, freed once none does.
  std::vector<uint8_t*> RetiredSamples;
  int32_t MixBuffer[SynthBlockFrames * 2];
  uint32_t RandomState;  // the output thread's own generator
};

extern KSynthGlobals Synth;
// Held around every RenderSynth and while queued notes are linked in.
extern std::mutex SynthLock;

// Allocates the queue and echo buffers and sets the start-up channel
// settings (channels 0 and 1 active). Run by RegisterAudioClasses; a second
// call does nothing.
void InitSynth();
void FinalizeSynth();
// Back to the state InitSynth leaves (no voices, empty queue, echo cleared),
// keeping the buffers: for runs that follow one another in one process.
void ResetSynth();
// Main thread only; takes no lock. A note the synthesiser cannot start
// (channel outside 0..15 or inactive, no free voice) is dropped later.
void QueueNote(SynthVoice* voiceTemplate, int32_t channel, float volume, float length, float noteNr);
// Starts the notes queued during the frame and empties the queue; frees the
// retired sample blocks that nothing reads any more.
void StartQueuedNotes();
// A voice template is going away: its queued notes keep a copy of it and
// still start, and its sample block passes to the synthesiser (the template
// lets go of it) while queued notes or playing voices read it.
void ForgetTemplate(SynthVoice* voiceTemplate);
// Adds `frames` stereo frames to `buffer` (zeroed by the caller). The
// caller holds SynthLock.
void RenderSynth(int32_t* buffer, int frames);
// Derives the integer rates and gains of a voice from its float parameters.
void ComputeVoiceRates(SynthVoice& voice);

// Sound output. A null path opens the audio device (without one the program
// runs silently); a path renders offline into a 16-bit stereo WAV file. The
// file and the silent output are advanced by AdvanceOfflineAudio on the
// calling thread, so voices end on time without a device too.
// StopSoundOutput closes any of them.
void StartSoundOutput(const char* wavPath);
void StartSilentSoundOutput();
void AdvanceOfflineAudio(double seconds);
void StopSoundOutput();

class TNoteEmitEntry : public KObject {
 public:
  SynthVoice* Template = nullptr;
  std::unique_ptr<SynthVoice> Kept;  // the template's copy once its sound is gone
  float NoteNr = 0;
  float Length = 0;  // 0: keep the template's
  float Volume = 0;
  int32_t Channel = 0;
};

class TSound : public TKComponent {
  KX_CLASS(TSound)
  SynthVoice Template;
  ~TSound() override;
};

class TPlaySound : public TCommand {
  KX_CLASS(TPlaySound)
  TSound* Sound = nullptr;
  float NoteNr;
  int32_t Channel;
  float ReplayDelay;
  float LastPlayed = 0;  // application time of the last play
  void Execute() override;
};

// No storage of its own: every property lives in Synth.
class TAudioMixer : public TKComponent {
  KX_CLASS(TAudioMixer)
};

// Events one music plays in one frame at most; the rest wait for the next.
constexpr int32_t MaxMusicEventsPerFrame = 4096;

class TMusic : public TKComponent {
  KX_CLASS(TMusic)
  KBinary MusicData;
  TKComponentList* Instruments = nullptr;
  float Volume;
  TKComponentList* OnPlayNote = nullptr;
  // The note being played, for OnPlayNote.
  float NoteNr;
  float NoteChannel;
  float NoteLength;

  uint8_t Playing = 0;
  TKInputStream* Reader = nullptr;  // owned; null while stopped
  float NextEventTime = 0;
  float Time = 0;
  int32_t Programs[SynthChannelCount] = {};
  float ChannelVolumes[SynthChannelCount] = {};

  // Stops it, and it is no longer the application's current music.
  ~TMusic() override;
  void Retire() override;
  // Plays the stream from its beginning.
  void Start();
  void Stop();
  // Processes the events due within the next `seconds`, at most
  // MaxMusicEventsPerFrame of them.
  void Advance(float seconds);
  // Advances by the application's frame step while playing.
  void Update() override;

 private:
  void ReadDelta();
  void ProcessEvent();
  void PlayNote(int channel, uint8_t note, float duration, uint8_t velocity);
};

class TMusicControl : public TCommand {
  KX_CLASS(TMusicControl)
  uint8_t Kind;  // 0 start, 1 stop
  TMusic* Music = nullptr;
  void Execute() override;
};

// Registers the component classes of this subsystem under their class ids.
void RegisterAudioClasses();
// Puts the module's state beside the synthesiser (audio_local.h) back to its
// start values; stop the sound output first.
void ResetAudioState();

}  // namespace kx

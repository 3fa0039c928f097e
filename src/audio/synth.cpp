// Synthesiser: voice pool, note start and the control-rate updates
// (envelopes, LFOs, modulation, derived rates, voice ends).
//
// Control-rate values (rates, gains, increments) are derived in double and
// rounded once, so an increment such as 440 Hz's 85,704,563 keeps every bit
// a float would lose.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>

#include "audio/audio_local.h"

namespace kx {

KSynthGlobals Synth;
std::mutex SynthLock;

constexpr float ControlStep = 0.02f;  // seconds per control tick

// ---------------------------------------------------------------------------
// Start-up and the note queue

namespace {

void SetStartChannels() {
  for (int c = 0; c < 2; c++) {
    Synth.Channels[c].Active = 255;
    Synth.Channels[c].Volume = 0.5f;
    Synth.Channels[c].EchoTime = 0.1f;
  }
  Synth.MasterVolume = 1.0f;
}

void FreeNotesAndSamples() {
  delete Synth.NoteQueue;
  Synth.NoteQueue = nullptr;
  for (uint8_t* block : Synth.RetiredSamples) std::free(block);
  Synth.RetiredSamples.clear();
}

}  // namespace

void InitSynth() {
  if (Synth.NoteQueue) return;
  Synth.NoteQueue = new TKArrayList();
  for (SynthChannel& channel : Synth.Channels) channel.EchoBuffer = new int32_t[SynthEchoEntries]();
  SetStartChannels();
}

void FinalizeSynth() {
  FreeNotesAndSamples();
  for (SynthChannel& channel : Synth.Channels) {
    delete[] channel.EchoBuffer;
    channel.EchoBuffer = nullptr;
  }
}

// Allocating the 5.6 MB of echo buffers afresh costs a page fault per page,
// which dominated runs that follow one another in one process.
void ResetSynth() {
  if (!Synth.NoteQueue) {
    InitSynth();
    return;
  }
  FreeNotesAndSamples();
  int32_t* echo[SynthChannelCount];
  for (int c = 0; c < SynthChannelCount; c++) echo[c] = Synth.Channels[c].EchoBuffer;
  Synth = KSynthGlobals{};
  for (int c = 0; c < SynthChannelCount; c++) {
    Synth.Channels[c].EchoBuffer = echo[c];
    std::fill_n(echo[c], SynthEchoEntries, 0);
  }
  Synth.NoteQueue = new TKArrayList();
  SetStartChannels();
}

void QueueNote(SynthVoice* voiceTemplate, int32_t channel, float volume, float length, float noteNr) {
  TNoteEmitEntry* entry = new TNoteEmitEntry();
  entry->Template = voiceTemplate;
  entry->Channel = channel;
  entry->Volume = volume;
  entry->Length = length;
  entry->NoteNr = noteNr;
  Synth.NoteQueue->Add(entry);
}

float SynthRandomFloat() { return RandomFloatFrom(Synth.RandomState); }

// ---------------------------------------------------------------------------
// Derived rates

static int32_t Low32(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x)); }

// Nearest, ties to even, carried in double. NaN and values beyond int64
// give INT64_MIN, as the hardware conversion does.
static int64_t RoundWide(double x) {
  if (!(std::fabs(x) < 9.2e18)) return INT64_MIN;
  return std::llrint(x);
}

static float NoteFrequency(float semitonesFromA440) { return 440.0f * Power(2.0f, semitonesFromA440 / 12.0f); }

static int32_t PhaseIncrement(float frequency) {
  return Low32(RoundWide(double(frequency) / SynthSampleRate * 2.0 * 2147483647.0));
}

// SampleRateValue cancels out: a sample plays Osc1Frequency of its values a
// second. A value for which it does not (0, the default, or infinity or
// NaN) follows the same rule instead of stopping the player.
static uint32_t SampleStep(const SynthVoice& v) {
  const double rate = v.SampleRateValue;
  double outputRate = SynthSampleRate / rate * rate;
  if (!(std::isfinite(outputRate) && outputRate > 0)) outputRate = SynthSampleRate;
  return static_cast<uint32_t>(RoundWide(v.Osc1Frequency / outputRate * 4096));
}

void ComputeVoiceRates(SynthVoice& v) {
  v.VolumeInt = TruncateDoubleToInt(double(v.Volume) * 64);
  v.GainLeft = TruncateDoubleToInt(std::sqrt(1.0 - v.Pan) * 64);  // equal-power pan: 45 each at the centre
  v.GainRight = TruncateDoubleToInt(std::sqrt(double(v.Pan)) * 64);
  const float base = v.NoteNr - 69 + v.NoteShift;
  v.Osc1Frequency = NoteFrequency(base + v.Osc1NoteShift);
  if (v.SampleSize > 0) v.SampleStep = SampleStep(v);
  v.Osc1Increment = PhaseIncrement(v.Osc1Frequency);
  if (v.Osc1Waveform == 0) v.PulseThreshold = Low32(RoundWide(2147483647.0 * v.PulseWidth));
  if (v.Osc2Active) {
    v.Osc2Frequency = NoteFrequency(base + v.Osc2NoteShift);
    v.Osc2Increment = PhaseIncrement(v.Osc2Frequency);
    v.Osc2Gain = TruncateDoubleToInt(double(v.Osc2Volume) * 64);
  }
  if (v.FilterActive) {
    const double resonance = v.FilterResonance;
    v.FilterFeedback = Low32(RoundWide((resonance + resonance / (1.0 - v.FilterCutoff)) * 256));
    v.FilterCoefficient = Low32(RoundWide(double(v.FilterCutoff) * 256));
  }
}

// ---------------------------------------------------------------------------
// Envelopes, LFOs and modulation

enum KEnvelopeState : uint8_t { EnvStart, EnvAttack, EnvDecay, EnvSustain, EnvRelease, EnvDone };

static void StartEnvelope(SynthEnvelope& e, const SynthVoice& v) {
  if (v.Length > e.Release) {
    e.State = EnvAttack;
    if (e.Attack > 0) {
      e.Rate = 1 / e.Attack;
      e.Value = 0;
    } else {
      e.Value = 1;
    }
  } else {
    // The note is no longer than its release: it fades over its whole length.
    e.State = EnvRelease;
    e.Value = 1;
    e.Rate = 1 / v.Length;
  }
}

static void Attack(SynthEnvelope& e, float dt) {
  e.Value += e.Rate * dt;
  if (e.Value < 1) return;
  e.Value = 1;
  e.State = EnvDecay;
  if (e.Decay > 0)
    e.Rate = (e.Sustain - 1) / e.Decay;
  else
    e.Value = e.Sustain;
}

static void Decay(SynthEnvelope& e, float dt) {
  if (e.Value > e.Sustain) {
    e.Value += e.Rate * dt;
  } else {
    e.State = EnvSustain;
    e.Value = e.Sustain;
  }
}

// Holds until only the release is left of the note's length.
static void Sustain(SynthEnvelope& e, const SynthVoice& v) {
  if (v.Length - e.Attack - e.Decay - e.Release > v.Time) return;
  e.State = EnvRelease;
  if (e.Release > 0)
    e.Rate = 1 / (v.Length - v.Time);
  else
    e.Value = 0;
}

static void Release(SynthEnvelope& e, float dt) {
  if (e.Value > 0) {
    e.Value -= e.Rate * dt;
  } else {
    e.Value = 0;
    e.State = EnvDone;
  }
}

void UpdateEnvelope(SynthEnvelope& e, const SynthVoice& v, float dt) {
  switch (e.State) {
    case EnvStart: StartEnvelope(e, v); break;
    case EnvAttack: Attack(e, dt); break;
    case EnvDecay: Decay(e, dt); break;
    case EnvSustain: Sustain(e, v); break;
    case EnvRelease: Release(e, dt); break;
    default: break;
  }
}

static float Bipolarise(const SynthLfo& lfo, float unipolar) { return lfo.Bipolar ? 1 - 2 * unipolar : unipolar; }

// Speed 1 is 20 Hz for the sine, 40 Hz for the square and 40 steps per
// second for the random waveform.
void UpdateLfo(SynthLfo& lfo, float dt) {
  constexpr double TwoPi = 6.283185307179586;
  switch (lfo.Waveform) {
    case 0:
      lfo.Phase += dt;
      lfo.Value = static_cast<float>(std::sin(double(lfo.Phase) * lfo.Speed * 20 * TwoPi));
      if (!lfo.Bipolar) lfo.Value = lfo.Value * 0.5f + 0.5f;
      break;
    case 1:
      lfo.Phase += lfo.Speed * 40 * dt;
      if (lfo.Phase > 1) {
        lfo.Phase = FractionalPart(lfo.Phase);
        lfo.Value = Bipolarise(lfo, SynthRandomFloat());
      }
      break;
    case 2:
      lfo.Phase += dt;
      lfo.Value = Bipolarise(lfo, FractionalPart(lfo.Phase * lfo.Speed * 20 * 2) > 0.5f ? 1.0f : 0.0f);
      break;
    default: break;
  }
}

namespace {

// How a modulation slot combines its destination's start value with the
// scaled source.
enum class KModRule : uint8_t { AddClamped, Add, AddTwoOctaves, ScaleClamped };

struct KModTarget {
  std::size_t Offset;
  KModRule Rule;
  float Lo, Hi;
};

// Indexed by destination code.
const KModTarget kModTargets[] = {
    {offsetof(SynthVoice, FilterCutoff), KModRule::AddClamped, 0, 0.99f},
    {offsetof(SynthVoice, FilterResonance), KModRule::AddClamped, 0, 0.99f},
    {offsetof(SynthVoice, NoteNr), KModRule::AddTwoOctaves, 0, 0},
    {offsetof(SynthVoice, Lfos[0].Speed), KModRule::AddClamped, 0, 1},
    {offsetof(SynthVoice, Lfos[1].Speed), KModRule::AddClamped, 0, 1},
    {offsetof(SynthVoice, Modulations[0].Amount), KModRule::AddClamped, 0, 1},
    {offsetof(SynthVoice, Modulations[1].Amount), KModRule::AddClamped, 0, 1},
    {offsetof(SynthVoice, Modulations[2].Amount), KModRule::AddClamped, 0, 1},
    {offsetof(SynthVoice, Modulations[3].Amount), KModRule::AddClamped, 0, 1},
    {offsetof(SynthVoice, Osc1NoteShift), KModRule::Add, 0, 0},
    {offsetof(SynthVoice, Osc2NoteShift), KModRule::Add, 0, 0},
    {offsetof(SynthVoice, Volume), KModRule::ScaleClamped, 0, 1},
    {offsetof(SynthVoice, Pan), KModRule::AddClamped, 0, 1},
    {offsetof(SynthVoice, Osc2Volume), KModRule::ScaleClamped, 0, 1},
    {offsetof(SynthVoice, PulseWidth), KModRule::AddClamped, -1, 1},
};
constexpr int ModTargetCount = static_cast<int>(std::size(kModTargets));

float* ModDestination(SynthVoice& v, uint8_t destination) {
  if (destination >= ModTargetCount) return nullptr;
  return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(&v) + kModTargets[destination].Offset);
}

float ModSource(const SynthVoice& v, uint8_t source) {
  const float values[] = {v.Envelopes[0].Value, v.Envelopes[1].Value, v.Lfos[0].Value,
                          v.Lfos[1].Value,      Synth.Lfos[0].Value,  Synth.Lfos[1].Value};
  return source < std::size(values) ? values[source] : 0.0f;
}

void ApplyModulation(SynthVoice& v, const SynthModulation& m) {
  float* destination = ModDestination(v, m.Destination);
  if (!destination) return;
  const KModTarget& target = kModTargets[m.Destination];
  const float e = ModSource(v, m.Source) * m.Amount;
  switch (target.Rule) {
    case KModRule::AddClamped: *destination = Clamp(m.Base + e, target.Lo, target.Hi); break;
    case KModRule::Add: *destination = m.Base + e; break;
    case KModRule::AddTwoOctaves: *destination = m.Base + 24 * e; break;
    case KModRule::ScaleClamped: *destination = Clamp(m.Base * e, target.Lo, target.Hi); break;
  }
}

}  // namespace

void UpdateModulators(SynthVoice& v, float dt) {
  for (SynthEnvelope& e : v.Envelopes)
    if (e.Active) UpdateEnvelope(e, v, dt);
  for (SynthLfo& lfo : v.Lfos)
    if (lfo.Active) UpdateLfo(lfo, dt);
  // In slot order: a slot that changes a later slot's Amount acts in this
  // same update, one that changes an earlier slot's in the next.
  for (SynthModulation& m : v.Modulations)
    if (m.Active) ApplyModulation(v, m);
}

// ---------------------------------------------------------------------------
// Starting notes and stopping voices

// Frees the voice `*link` points at and closes the gap in its channel list.
static void UnlinkVoice(SynthVoice** link) {
  SynthVoice* v = *link;
  v->Active = 0;
  *link = v->Next;
  v->Next = nullptr;
}

static SynthVoice* FreeVoice() {
  for (SynthVoice& v : Synth.Voices)
    if (!v.Active) return &v;
  return nullptr;
}

// Samples in the block: the format byte doubles as the shift from bytes, and
// larger shifts only shorten the sample, so reads stay inside the block.
static int32_t SampleCount(const SynthVoice& v) {
  const int shift = v.SampleFormat < 31 ? v.SampleFormat : 31;
  return v.SampleSize >> shift;
}

static void StartNote(const TNoteEmitEntry& entry) {
  if (entry.Channel < 0 || entry.Channel >= SynthChannelCount) return;
  SynthChannel& channel = Synth.Channels[entry.Channel];
  if (!channel.Active) return;
  SynthVoice* v = FreeVoice();
  if (!v) return;  // no voice is stolen
  *v = *entry.Template;
  v->Active = 1;
  v->NoteNr = entry.NoteNr;
  if (entry.Length != 0) v->Length = entry.Length;
  v->Volume *= entry.Volume;
  if (v->SampleSize > 0) v->SampleLength = SampleCount(*v);
  for (SynthModulation& m : v->Modulations) {
    if (!m.Active) continue;
    const float* destination = ModDestination(*v, m.Destination);
    m.Base = destination ? *destination : 0.0f;
  }
  UpdateModulators(*v, 0);
  ComputeVoiceRates(*v);
  v->Next = channel.Voices;
  channel.Voices = v;
}

// Whether a queued note or a playing voice reads the block. The caller
// holds SynthLock, since the output thread ends voices.
static bool SampleInUse(const uint8_t* block) {
  for (const SynthVoice& v : Synth.Voices)
    if (v.Active && v.SampleData == block) return true;
  if (TKArrayList* queue = Synth.NoteQueue)
    for (int32_t i = 0; i < queue->Count; i++)
      if (queue->At<TNoteEmitEntry>(i)->Template->SampleData == block) return true;
  return false;
}

// A sound removed with its model in the frame it played is the common
// case (a breaking crate): its notes must still start and be heard out.
void ForgetTemplate(SynthVoice* voiceTemplate) {
  if (TKArrayList* queue = Synth.NoteQueue)
    for (int32_t i = 0; i < queue->Count; i++) {
      TNoteEmitEntry* entry = queue->At<TNoteEmitEntry>(i);
      if (entry->Template != voiceTemplate) continue;
      entry->Kept = std::make_unique<SynthVoice>(*voiceTemplate);
      entry->Template = entry->Kept.get();
    }
  if (!voiceTemplate->SampleData) return;
  std::lock_guard<std::mutex> guard(SynthLock);
  if (!SampleInUse(voiceTemplate->SampleData)) return;
  Synth.RetiredSamples.push_back(voiceTemplate->SampleData);
  voiceTemplate->SampleData = nullptr;
  voiceTemplate->SampleSize = 0;
}

// The caller holds SynthLock.
static void FreeUnusedSamples() {
  std::erase_if(Synth.RetiredSamples, [](uint8_t* block) {
    if (SampleInUse(block)) return false;
    std::free(block);
    return true;
  });
}

void StartQueuedNotes() {
  TKArrayList* queue = Synth.NoteQueue;
  if (!queue || (queue->Count == 0 && Synth.RetiredSamples.empty())) return;
  std::lock_guard<std::mutex> guard(SynthLock);
  for (int32_t i = 0; i < queue->Count; i++) StartNote(*queue->At<TNoteEmitEntry>(i));
  queue->Clear();
  FreeUnusedSamples();
}

// ---------------------------------------------------------------------------
// Control tick

// The echo reads Trunc(EchoTime x 44100) frames behind the write position;
// any time, negative or huge, lands inside the ring.
static int32_t EchoReadPosition(const SynthChannel& channel) {
  const int32_t behind = WrapMul(2, TruncateDoubleToInt(double(channel.EchoTime) * 44100));
  const int64_t position = (int64_t(channel.EchoWritePos) - behind) % SynthEchoEntries;
  return static_cast<int32_t>(position < 0 ? position + SynthEchoEntries : position);
}

// A voice plays one more block after its time reaches its length and is
// unlinked at the following tick.
static void AdvanceVoices(SynthChannel& channel) {
  SynthVoice** link = &channel.Voices;
  while (SynthVoice* v = *link) {
    if (!(v->Time < v->Length)) {
      UnlinkVoice(link);
      continue;
    }
    const float dt = v->Time + ControlStep > v->Length ? v->Length - v->Time : ControlStep;
    v->Time += dt;
    UpdateModulators(*v, dt);
    ComputeVoiceRates(*v);
    link = &v->Next;
  }
}

void ControlTick() {
  Synth.MasterVolumeInt = TruncateDoubleToInt(double(Synth.MasterVolume) * 63);
  for (SynthChannel& channel : Synth.Channels) {
    if (!channel.Active || !channel.Voices) continue;
    channel.VolumeInt = TruncateDoubleToInt(double(channel.Volume) * 63);
    if (channel.EchoActive) channel.EchoReadPos = EchoReadPosition(channel);
    // The global LFOs advance once per busy channel.
    for (SynthLfo& lfo : Synth.Lfos)
      if (lfo.Active) UpdateLfo(lfo, ControlStep);
    AdvanceVoices(channel);
  }
}

}  // namespace kx

// Behaviour of the sound and music components: playing one sound, and the
// music event stream decoded as time passes.
#include "audio/kaudio.h"

namespace kx {

// A sound can go away with a removed model while its notes still sound.
TSound::~TSound() { ForgetTemplate(&Template); }

namespace {

// Only channels 0 and 1 start active; notes on any other are dropped
// unless an AudioMixer makes it active.
void WarnInactiveChannel(const TKComponent* c, int channel) {
  std::string n = std::to_string(channel);
  WarnAbout(c, "a note on channel " + n + ", which is not active, is silent: channels other than 0 and 1 play only "
               "once an AudioMixer sets Channel" + n + "Active and Channel" + n + "Volume");
}

}  // namespace

void TPlaySound::Execute() {
  if (CoreState.SoundOff || !Sound) return;
  if (ReplayDelay > 0) {
    const float now = AppTime();
    if (LastPlayed > 0 && LastPlayed + ReplayDelay > now) return;
    LastPlayed = now;
  }
  if (Channel >= 0 && Channel < SynthChannelCount && !Synth.Channels[Channel].Active) WarnInactiveChannel(this, Channel);
  QueueNote(&Sound->Template, Channel, 1.0f, 0.0f, NoteNr);
}

void TMusicControl::Execute() {
  switch (Kind) {
    case 0:
      if (!Music) return;
      Music->Start();
      if (CoreState.CurrentApplication) CoreState.CurrentApplication->CurrentMusic = Music;
      break;
    case 1:
      // The music keeps its position; a later start begins from the top.
      if (CoreState.CurrentApplication) CoreState.CurrentApplication->CurrentMusic = nullptr;
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Music

// A number: big-endian groups of 7 bits, the top bit set on every byte but
// the last. False when the stream ends inside it.
static bool ReadNumber(TKInputStream& reader, uint32_t& value) {
  value = 0;
  uint8_t byte;
  do {
    if (!reader.ReadBytes(&byte, 1)) return false;
    value = value * 128 + (byte & 127);
  } while (byte & 128);
  return true;
}

static bool ReadByte(TKInputStream& reader, uint8_t& value) { return reader.ReadBytes(&value, 1); }

// Stream times are in hundredths of a second.
static float Hundredths(uint32_t n) { return static_cast<float>(n) * 0.01f; }

// A music inside a removed model may be the current one: the frame must
// not advance it once the model is gone.
void TMusic::Retire() {
  Stop();
  if (CoreState.CurrentApplication && CoreState.CurrentApplication->CurrentMusic == this)
    CoreState.CurrentApplication->CurrentMusic = nullptr;
}

TMusic::~TMusic() { TMusic::Retire(); }

void TMusic::Start() {
  Stop();
  Reader = new TKInputStream(MusicData.Data, MusicData.Size);
  Time = 0;
  NextEventTime = 0;
  Playing = 1;
  for (int c = 0; c < SynthChannelCount; c++) {
    Programs[c] = 0;
    ChannelVolumes[c] = 1.0f;
  }
  ReadDelta();
}

void TMusic::Stop() {
  delete Reader;
  Reader = nullptr;
  Playing = 0;
}

// The stream ends at a delta read at its end; a delta cut short ends it too.
void TMusic::ReadDelta() {
  uint32_t delta;
  if (!Reader || Reader->Remaining() <= 0 || !ReadNumber(*Reader, delta)) {
    Stop();
    return;
  }
  NextEventTime += Hundredths(delta);
}

void TMusic::Advance(float seconds) {
  Time += seconds;
  for (int32_t events = 0; Playing && Time >= NextEventTime; events++) {
    // Music whose OnPlayNote restarts it finds its first event due again at
    // once; without a cap it would never leave this frame.
    if (events == MaxMusicEventsPerFrame) {
      WarnOnce("a music played more than " + std::to_string(MaxMusicEventsPerFrame) +
               " events in one frame (does its OnPlayNote restart it?); the rest wait for the next frame");
      return;
    }
    ProcessEvent();
    if (Playing) ReadDelta();
  }
}

void TMusic::Update() {
  if (Playing && CoreState.CurrentApplication) Advance(CoreState.CurrentApplication->DeltaTime);
}

enum KMusicEvent : uint8_t { EventNote = 9, EventChannelVolume = 11, EventProgram = 12 };

// An event cut off by the end of the stream stops the music.
void TMusic::ProcessEvent() {
  uint8_t status, data, velocity;
  uint32_t duration;
  if (!ReadByte(*Reader, status)) return Stop();
  const int channel = status & 15;
  switch (status >> 4) {
    case EventNote:
      if (!ReadByte(*Reader, data) || !ReadNumber(*Reader, duration) || !ReadByte(*Reader, velocity)) return Stop();
      PlayNote(channel, data, Hundredths(duration), velocity);
      break;
    case EventChannelVolume:
      if (!ReadByte(*Reader, data)) return Stop();
      ChannelVolumes[channel] = data / 127.0f;
      break;
    case EventProgram:
      if (!ReadByte(*Reader, data)) return Stop();
      Programs[channel] = data;
      break;
    default: break;  // other event types carry no data
  }
}

// A note whose program has no instrument, or whose synthesiser channel is
// inactive, is skipped entirely: no sound and no OnPlayNote.
void TMusic::PlayNote(int channel, uint8_t note, float duration, uint8_t velocity) {
  const int32_t program = Programs[channel];
  if (!Instruments || program >= Instruments->Count) return;
  if (!Synth.Channels[channel].Active) return WarnInactiveChannel(this, channel);
  TKComponent* instrument = Instruments->GetComponent(program);
  TSound* sound = ComponentAs<TSound>(instrument);
  if (!sound) {
    WarnAbout(this, std::string("music instrument ") + std::to_string(program) + " is a " + instrument->ClassName() +
             ", not a TSound; its notes are skipped");
    return;
  }
  // The note sounds on for its release after the written duration.
  const float length = duration + sound->Template.Envelopes[0].Release;
  const float volume = velocity / 127.0f * ChannelVolumes[channel] * Volume;
  if (!CoreState.SoundOff) QueueNote(&sound->Template, channel, volume, length, note);
  if (OnPlayNote && OnPlayNote->Count > 0) {
    NoteNr = note;
    NoteChannel = static_cast<float>(channel);
    NoteLength = length;
    OnPlayNote->ExecuteAll();
  }
}

}  // namespace kx

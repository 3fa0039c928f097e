// TPlaySound, TMusic and TMusicControl: what they queue, and when.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "synth_fixture.h"

using namespace kx;

namespace {

TNoteEmitEntry* Queued(int index) { return Synth.NoteQueue->At<TNoteEmitEntry>(index); }

// Builds a music event stream.
struct Stream {
  // Bytes: the encoded stream, appended to in call order, so a chain of calls produces events in
  // the same order the music reads them.
  std::vector<uint8_t> Bytes;
  // Number: writes n as 7-bit groups, most significant first, with bit 7 set on every group but
  // the last. Example: 200 = 1*128 + 72 gives groups [1, 72], written as 0x81 0x48. Zero still
  // writes one 0x00 byte because the do-while body runs once.
  Stream& Number(uint32_t n) {
    std::vector<uint8_t> groups;
    do {
      groups.insert(groups.begin(), static_cast<uint8_t>(n & 127));
      n >>= 7;
    } while (n);
    // The last group keeps bit 7 clear; that clear bit is what ends the number, and the
    // truncated-stream cases below rely on it.
    for (size_t i = 0; i + 1 < groups.size(); i++) groups[i] |= 128;
    Bytes.insert(Bytes.end(), groups.begin(), groups.end());
    return *this;
  }
  // The delay before the next event, in hundredths of a second: Delta(20) is due at 0.2 s, which
  // the first TMusic test checks by advancing 0.19 and then 0.02.
  Stream& Delta(uint32_t hundredths) { return Number(hundredths); }
  // Note: the status byte is 0x90 with the channel in its low bits, then the note number, the
  // duration as a Number in hundredths, and the velocity. Example: a duration of 50 gives a queued
  // Length of 0.5.
  Stream& Note(int channel, uint8_t note, uint32_t duration, uint8_t velocity) {
    Bytes.push_back(static_cast<uint8_t>(0x90 | channel));
    Bytes.push_back(note);
    Number(duration);
    Bytes.push_back(velocity);
    return *this;
  }
  // Volume and Program each add one data byte after their status byte, which carries the channel
  // in its low bits.
  Stream& Volume(int channel, uint8_t v) { return Event(0xB0 | channel, {v}); }
  Stream& Program(int channel, uint8_t p) { return Event(0xC0 | channel, {p}); }
  // Event writes a raw status byte and its data with no checks, so tests can build malformed
  // events.
  Stream& Event(int status, std::initializer_list<uint8_t> data) {
    Bytes.push_back(static_cast<uint8_t>(status));
    Bytes.insert(Bytes.end(), data);
    return *this;
  }
};

class MusicTest : public SynthTest {
 protected:
  // SetUp makes the application current, because music playback and TPlaySound read it. The two
  // sounds created in the music's Instruments list act as programs 0 and 1, as
  // ProgramsVolumesAndTheNoteLength shows.
  void SetUp() override {
    SynthTest::SetUp();
    app_ = CreateComponent<TKApplication>();
    CoreState.CurrentApplication = app_;
    music_ = CreateComponent<TMusic>();
    for (int i = 0; i < 2; i++) sounds_[i] = CreateComponent<TSound>(music_->Instruments);
    sounds_[1]->Template.Envelopes[0].Release = 0.25f;  // inactive envelope, still counted
  }
  // Either pointer may already be null when a test deleted that object itself; deleting null does
  // nothing. The music is deleted before the application.
  void TearDown() override {
    delete music_;
    delete app_;
    SynthTest::TearDown();
  }

  // Load sets MusicData through the binary property setter, as a loaded model would, rather than
  // writing a field directly.
  void Load(const Stream& s) { SetBinary(music_, "MusicData", s.Bytes); }

  // A no-op command, so OnPlayNote has something to run.
  void ListenToNotes() {
    TMusicControl* nothing = CreateComponent<TMusicControl>(music_->OnPlayNote);
    nothing->Kind = 9;
  }

  // Fixture state shared by the TMusic tests; each pointer is created in SetUp and released in
  // TearDown.
  TKApplication* app_ = nullptr;
  TMusic* music_ = nullptr;
  TSound* sounds_[2] = {};
};

}  // namespace

// ---------------------------------------------------------------------------
// TPlaySound

TEST_F(SynthTest, PlaySoundQueuesOneNoteOfItsSound) {
  TSound* sound = CreateComponent<TSound>();
  TPlaySound* play = CreateComponent<TPlaySound>();
  // With no Sound set, Execute queues nothing.
  play->Execute();
  EXPECT_EQ(Synth.NoteQueue->Count, 0) << "no sound set";
  play->Sound = sound;
  play->NoteNr = 72;
  play->Channel = 5;
  play->Execute();
  ASSERT_EQ(Synth.NoteQueue->Count, 1);
  EXPECT_EQ(Queued(0)->Template, &sound->Template);
  EXPECT_EQ(Queued(0)->NoteNr, 72.0f);
  EXPECT_EQ(Queued(0)->Channel, 5);
  // The test expects a volume of 1 for a direct play and a Length of 0, which the queue reads as
  // "use the sound's own length".
  EXPECT_EQ(Queued(0)->Volume, 1.0f);
  EXPECT_EQ(Queued(0)->Length, 0.0f) << "keep the sound's length";
  // With SoundOff set, Execute queues nothing and the count stays at 1.
  CoreState.SoundOff = 1;
  play->Execute();
  EXPECT_EQ(Synth.NoteQueue->Count, 1);
  delete play;
  delete sound;
}

// Frames come every 0.125 s for 2 s. With a ReplayDelay of 0.5 the sound plays at 0.125 and then
// every 0.5 s after: 0.625, 1.125 and 1.625. The last frame, at 2.0, is only 0.375 s after 1.625,
// so it stays silent.
TEST_F(SynthTest, ReplayDelayLimitsHowOftenASoundPlays) {
  TSound* sound = CreateComponent<TSound>();
  TKApplication* app = CreateComponent<TKApplication>();
  // The replay delay is measured against the current application's Time, so an application must be
  // current.
  CoreState.CurrentApplication = app;
  TPlaySound* play = CreateComponent<TPlaySound>();
  play->Sound = sound;
  play->ReplayDelay = 0.5f;
  std::vector<float> played;
  for (int frame = 1; frame <= 16; frame++) {
    app->Time = frame * 0.125f;
    const int32_t before = Synth.NoteQueue->Count;
    play->Execute();
    if (Synth.NoteQueue->Count > before) played.push_back(app->Time);
  }
  EXPECT_EQ(played, (std::vector<float>{0.125f, 0.625f, 1.125f, 1.625f}));
  delete play;
  delete app;
  delete sound;
}

// A sound removed with its model in the frame it played (a breaking crate)
// is still heard: its queued notes start from a copy of it, and its sample
// block stays until the last voice reading it has ended.
TEST_F(SynthTest, ASoundThatGoesAwayIsStillHeardToTheEnd) {
  TSound* sampled = CreateComponent<TSound>();
  // 64 bytes of sample data; the voice later reports SampleLength 64 from this block.
  SetBinary(sampled, "SampleData", std::vector<uint8_t>(64, 0x40));
  sampled->Template.SampleLoopStart = 0;
  sampled->Template.Length = 0.1f;
  TSound* plain = CreateComponent<TSound>();
  plain->Template.Length = 0.1f;
  // One voice of the sampled sound is started at once; the next two notes are only queued, so the
  // deletions below happen both with a voice running and with notes still waiting.
  Play(sampled, 0);
  QueueNote(&sampled->Template, 1, 1, 0, 60);
  QueueNote(&plain->Template, 1, 1, 0, 62);
  // The block pointer is kept so the voice's sample pointer can be compared after the sound that
  // held it is gone.
  const uint8_t* block = sampled->Template.SampleData;
  delete sampled;
  delete plain;
  EXPECT_EQ(ActiveVoices(), 1) << "the voice reading the sample block plays on";
  ASSERT_EQ(Synth.NoteQueue->Count, 2) << "queued notes of a sound that went away still start";
  StartQueuedNotes();
  // Three voices: the one already running plus the two queued notes.
  ASSERT_EQ(ActiveVoices(), 3);
  // Channel 1's voice list holds the newest voice first, so the head is the plain note 62 and the
  // next voice is the sampled note 60.
  const SynthVoice* note = Synth.Channels[1].Voices;  // newest first
  EXPECT_EQ(note->NoteNr, 62.0f);
  ASSERT_NE(note->Next, nullptr);
  EXPECT_EQ(note->Next->SampleData, block);
  EXPECT_EQ(note->Next->SampleLength, 64);
  // 441 stereo frames per render, two int32 values each.
  std::vector<int32_t> out(2 * 441);
  int32_t peak = 0;
  // At most 20 renders. The loop stops once no voice is left, which each 0.1 s note should reach
  // well within that limit.
  for (int n = 0; n < 20 && ActiveVoices() > 0; n++) {
    std::fill(out.begin(), out.end(), 0);
    RenderSynth(out.data(), 441);
    for (int32_t s : out) peak = std::max(peak, std::abs(s));
  }
  EXPECT_GT(peak, 0);
  EXPECT_EQ(ActiveVoices(), 0);
  // The retired block outlives its last voice and is freed only by the next StartQueuedNotes.
  EXPECT_EQ(Synth.RetiredSamples.size(), 1u) << "kept until the next start of queued notes";
  StartQueuedNotes();
  EXPECT_TRUE(Synth.RetiredSamples.empty()) << "freed once nothing reads it";
}

// ---------------------------------------------------------------------------
// TMusic

TEST_F(MusicTest, EventsDueAtStartPlayInTheFirstAdvanceEvenWithNoTimeStep) {
  // Two notes at time 0 on channels 0 and 1, then a third 0.2 s later.
  Load(Stream().Delta(0).Note(0, 60, 50, 127).Delta(0).Note(1, 64, 10, 127).Delta(20).Note(0, 67, 10, 127));
  music_->Start();
  EXPECT_EQ(Synth.NoteQueue->Count, 0);
  // Start alone queues nothing; Advance(0) plays every event due at time 0 even though no time
  // passes.
  music_->Advance(0);
  ASSERT_EQ(Synth.NoteQueue->Count, 2) << "both notes of time 0, in stream order";
  EXPECT_EQ(Queued(0)->NoteNr, 60.0f);
  EXPECT_EQ(Queued(0)->Channel, 0);
  EXPECT_FLOAT_EQ(Queued(0)->Length, 0.5f);
  EXPECT_EQ(Queued(1)->Channel, 1);
  // Total time 0.19 is still short of the third note at 0.2.
  music_->Advance(0.19f);
  EXPECT_EQ(Synth.NoteQueue->Count, 2);
  // Total time 0.21 passes 0.2. The stream has no further delta, so the music stops.
  music_->Advance(0.02f);
  EXPECT_EQ(Synth.NoteQueue->Count, 3);
  EXPECT_FALSE(music_->Playing) << "the stream ended at its last delta";
}

TEST_F(MusicTest, ProgramsVolumesAndTheNoteLength) {
  Load(Stream().Delta(0).Program(2, 1).Delta(0).Volume(2, 100).Delta(0).Note(2, 48, 30, 64).Delta(0).Note(3, 50, 30, 127));
  // Channels 2 and 3 are activated because notes on inactive channels are dropped (see
  // NotesWithoutAnInstrumentOrAnActiveChannelAreSkipped).
  Synth.Channels[2].Active = 255;
  Synth.Channels[3].Active = 255;
  music_->Volume = 0.5f;
  music_->Start();
  music_->Advance(0);
  ASSERT_EQ(Synth.NoteQueue->Count, 2);
  const TNoteEmitEntry* note = Queued(0);
  EXPECT_EQ(note->Template, &sounds_[1]->Template);
  // A duration of 30 gives 0.3 s, and program 1 is sounds_[1], whose release of 0.25 is added.
  EXPECT_FLOAT_EQ(note->Length, 0.3f + 0.25f) << "the instrument's release is added";
  // Velocity 64/127, times channel volume 100/127, times music volume 0.5.
  EXPECT_EQ(note->Volume, 64 / 127.0f * (100 / 127.0f) * 0.5f);
  EXPECT_EQ(Queued(1)->Template, &sounds_[0]->Template) << "program 0 on an untouched channel";
  // 127/127 velocity, times channel volume 1, times 0.5 gives exactly 0.5.
  EXPECT_EQ(Queued(1)->Volume, 0.5f) << "full velocity on a channel at volume 1";
}

TEST_F(MusicTest, FullVelocityAtFullVolumesIsUnity) {
  // Volume 127 and velocity 127 both map to 1.0, so the product must be exactly 1 with no
  // rounding.
  Load(Stream().Delta(0).Volume(0, 127).Delta(0).Note(0, 60, 1, 127));
  music_->Start();
  music_->Advance(0);
  ASSERT_EQ(Synth.NoteQueue->Count, 1);
  EXPECT_EQ(Queued(0)->Volume, 1.0f);
}

TEST_F(MusicTest, NotesWithoutAnInstrumentOrAnActiveChannelAreSkipped) {
  ListenToNotes();
  // Program 2 has no instrument (only two sounds exist), and channel 4 is not activated here;
  // neither note may be queued.
  Load(Stream().Delta(0).Program(0, 2).Delta(0).Note(0, 60, 1, 127).Delta(0).Note(4, 61, 1, 127));
  music_->Start();
  music_->Advance(0);
  EXPECT_EQ(Synth.NoteQueue->Count, 0);
  // NoteNr keeps its starting value of 0 only if OnPlayNote never ran for either skipped note.
  EXPECT_EQ(music_->NoteNr, 0.0f) << "OnPlayNote did not run";
}

TEST_F(MusicTest, OnPlayNoteSeesEachNoteAndRunsWithSoundOff) {
  ListenToNotes();
  CoreState.SoundOff = 1;
  // Delta 5 is 0.05 s, which Advance(0.05) reaches exactly.
  Load(Stream().Delta(5).Program(1, 1).Delta(0).Note(1, 62, 40, 100));
  music_->Start();
  music_->Advance(0.05f);
  EXPECT_EQ(Synth.NoteQueue->Count, 0) << "nothing is queued with sound off";
  EXPECT_EQ(music_->NoteNr, 62.0f);
  EXPECT_EQ(music_->NoteChannel, 1.0f);
  // A duration of 40 gives 0.4 s, plus the 0.25 release of program 1, sounds_[1].
  EXPECT_FLOAT_EQ(music_->NoteLength, 0.65f);
}

// Music whose OnPlayNote starts it again finds its first note due again at
// once: each frame plays a bounded number of events and then returns.
TEST_F(MusicTest, MusicRestartingItselfIsCutOffEachFrame) {
  // The control sits in OnPlayNote with Music set to the music itself, so every note restarts the
  // stream.
  TMusicControl* restart = CreateComponent<TMusicControl>(music_->OnPlayNote);
  restart->Music = music_;
  // 00 80 00 90 00 00 00: a restart reads its first delay; the music then
  // reads 80 00 as a delay of 0 and plays the note again, for ever. The
  // first event of all is the lone 80, so each frame ends one note short.
  Load(Stream{{0x00, 0x80, 0x00, 0x90, 0x00, 0x00, 0x00}});
  music_->Start();
  testing::internal::CaptureStderr();
  for (int frame = 1; frame <= 3; frame++) {
    music_->Advance(0.02f);
    // The count grows by MaxMusicEventsPerFrame each frame, less the one event lost in the first
    // frame.
    EXPECT_EQ(Synth.NoteQueue->Count, frame * MaxMusicEventsPerFrame - 1) << "frame " << frame;
  }
  const std::string warnings = testing::internal::GetCapturedStderr();
  // Hitting the per-frame event cap writes a warning to stderr.
  EXPECT_NE(warnings.find("events in one frame"), std::string::npos) << warnings;
  EXPECT_TRUE(music_->Playing);
}

TEST_F(MusicTest, StreamsCutShortStopTheMusic) {
  struct Case {
    const char* What;
    Stream Data;
    int Notes;
  };
  // Each case is a stream cut off at a different point, with the number of notes played before the
  // cut.
  const Case cases[] = {
      {"empty", Stream(), 0},
      {"delta cut inside its number", Stream().Event(0x81, {}), 0},
      {"note cut after its status", Stream().Delta(0).Note(0, 60, 1, 127).Delta(0).Event(0x90, {}), 1},
      {"note cut inside its duration", Stream().Delta(0).Event(0x90, {60, 0x81}), 0},
      {"note cut before its velocity", Stream().Delta(0).Event(0x90, {60, 1}), 0},
      {"volume without its byte", Stream().Delta(0).Event(0xB0, {}), 0},
      {"program without its byte", Stream().Delta(0).Event(0xC0, {}), 0},
      {"other events carry no data", Stream().Delta(0).Event(0x70, {}).Delta(0).Note(0, 60, 1, 127), 1},
  };
  for (const Case& c : cases) {
    // The queue is cleared per case because the counts are checked per case.
    Synth.NoteQueue->Clear();
    Load(c.Data);
    music_->Start();
    // One second is longer than any delay in the cases, so every case runs until its stream ends
    // or breaks off.
    music_->Advance(1);
    EXPECT_FALSE(music_->Playing) << c.What;
    EXPECT_EQ(Synth.NoteQueue->Count, c.Notes) << c.What;
    // A stream that ends or breaks off also drops its reader, not only the Playing flag.
    EXPECT_EQ(music_->Reader, nullptr) << c.What;
  }
}

TEST_F(MusicTest, AnInstrumentThatIsNotASoundIsSkipped) {
  // A TMusicControl created as the third instrument occupies program 2, but it is not a sound.
  CreateComponent<TMusicControl>(music_->Instruments);  // program 2
  Load(Stream().Delta(0).Program(0, 2).Delta(0).Note(0, 60, 1, 127).Delta(0).Program(0, 0).Delta(0).Note(0, 61, 1, 127));
  testing::internal::CaptureStderr();
  music_->Start();
  music_->Advance(0);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(Synth.NoteQueue->Count, 1);
  EXPECT_EQ(Queued(0)->NoteNr, 61.0f);
  // The warning names the instrument number, and the note that follows on program 0 still plays.
  EXPECT_NE(said.find("instrument 2"), std::string::npos) << said;
}

TEST_F(MusicTest, UpdateAdvancesByTheFrameStepWhileCurrent) {
  // Notes at 0.1 s and 0.2 s. With DeltaTime 0.0625, the first update reaches 0.0625 and the
  // second reaches 0.125, which plays only the first note.
  Load(Stream().Delta(10).Note(0, 60, 1, 127).Delta(10).Note(0, 62, 1, 127));
  TMusicControl* start = CreateComponent<TMusicControl>();
  start->Music = music_;
  // With Kind left at its default, Execute makes Music the application's CurrentMusic.
  start->Execute();
  EXPECT_EQ(app_->CurrentMusic, music_);
  app_->DeltaTime = 0.0625f;
  AppHooks.UpdateMusic(app_);
  EXPECT_EQ(Synth.NoteQueue->Count, 0);
  AppHooks.UpdateMusic(app_);
  EXPECT_EQ(Synth.NoteQueue->Count, 1);

  TMusicControl* stop = CreateComponent<TMusicControl>();
  // With Kind 1 the control clears CurrentMusic and needs no Music.
  stop->Kind = 1;
  stop->Execute();
  EXPECT_EQ(app_->CurrentMusic, nullptr);
  AppHooks.UpdateMusic(app_);
  EXPECT_EQ(Synth.NoteQueue->Count, 1) << "a stopped music is no longer advanced";
  EXPECT_TRUE(music_->Playing) << "it keeps its position";
  delete start;
  delete stop;
}

TEST_F(MusicTest, StartAfterStopBeginsAgainWithFreshChannels) {
  // Three events at time 0 change program and volume; the last note waits 0.5 s, so Advance(0.1)
  // stops before it.
  Load(Stream().Delta(0).Note(0, 60, 1, 127).Delta(0).Program(0, 1).Delta(0).Volume(0, 0).Delta(50).Note(0, 62, 1, 127));
  TMusicControl* start = CreateComponent<TMusicControl>();
  start->Music = music_;
  TMusicControl* stop = CreateComponent<TMusicControl>();
  stop->Kind = 1;
  start->Execute();
  music_->Advance(0.1f);
  EXPECT_EQ(music_->Programs[0], 1);
  EXPECT_EQ(music_->ChannelVolumes[0], 0.0f);
  stop->Execute();
  // Start after Stop resets programs, channel volumes and time, rather than resuming.
  start->Execute();
  EXPECT_EQ(music_->Programs[0], 0);
  EXPECT_EQ(music_->ChannelVolumes[0], 1.0f);
  EXPECT_EQ(music_->Time, 0.0f);
  Synth.NoteQueue->Clear();
  music_->Advance(0);
  ASSERT_EQ(Synth.NoteQueue->Count, 1);
  EXPECT_EQ(Queued(0)->NoteNr, 60.0f) << "from the beginning";
  // The replayed first note uses program 0 again, sounds_[0].
  EXPECT_EQ(Queued(0)->Template, &sounds_[0]->Template);
  delete start;
  delete stop;
}

// The current music can go with a removed model, or with the application
// that holds it; the frame must not reach it afterwards.
TEST_F(MusicTest, DestroyedMusicIsNoLongerCurrent) {
  Load(Stream().Delta(100).Note(0, 60, 1, 127));
  TMusicControl* start = CreateComponent<TMusicControl>();
  start->Music = music_;
  start->Execute();
  // Deleting the current music must clear the application's CurrentMusic.
  delete music_;
  music_ = nullptr;
  EXPECT_EQ(app_->CurrentMusic, nullptr);

  // This music is created in the application's Content, so deleting the application deletes it
  // too. After that, CoreState must no longer point to the application.
  start->Music = CreateComponent<TMusic>(app_->Content);
  start->Execute();
  delete app_;
  app_ = nullptr;
  EXPECT_EQ(CoreState.CurrentApplication, nullptr);
  delete start;
}

TEST_F(MusicTest, StartWithoutMusicDoesNothing) {
  TMusicControl* start = CreateComponent<TMusicControl>();
  // Music is unset, so Execute leaves CurrentMusic null.
  start->Execute();
  EXPECT_EQ(app_->CurrentMusic, nullptr);
  delete start;
}

// Notes on a channel that is not active are dropped; the author hears of it
// once per channel, and nothing about the active ones. (Channels of their
// own here: a warning text is said once per program.)
TEST_F(MusicTest, NotesOnAnInactiveChannelAreSaidOnce) {
  // Channel 13 gets two music notes and channel 14 gets two direct plays, so each message could
  // repeat.
  Load(Stream().Delta(0).Note(0, 60, 1, 127).Delta(0).Note(13, 61, 1, 127).Delta(0).Note(13, 62, 1, 127));
  TPlaySound* play = CreateComponent<TPlaySound>();
  play->Sound = sounds_[0];
  play->Channel = 14;
  testing::internal::CaptureStderr();
  music_->Start();
  music_->Advance(0);
  play->Execute();
  play->Execute();
  std::string said = testing::internal::GetCapturedStderr();
  for (const char* channel : {"13", "14"}) {
    std::string message = std::string("a note on channel ") + channel + ", which is not active, is silent";
    ASSERT_NE(said.find(message), std::string::npos) << said;
    // A second search that starts past the first match must find nothing, so each message appears
    // exactly once.
    EXPECT_EQ(said.find(message, said.find(message) + 1), std::string::npos) << said;
  }
  // Channel 0 gets no message, because its note is not dropped.
  EXPECT_EQ(said.find("channel 0,"), std::string::npos) << said;
  delete play;
}

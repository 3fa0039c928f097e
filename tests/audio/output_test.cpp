// Sound output: conversion to 16 bits, the offline WAV writer, the audio
// device and the silent fallback, and a project rendered end to end.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "gl_support.h"
#include "platform/kplatform.h"
#include "synth_fixture.h"
#include "wav_samples.h"

using namespace kx;

namespace {

// Unique per process: several builds may run these tests at once.
std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + "korrix_audio_" + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

class OutputTest : public SynthTest {
 protected:
  void TearDown() override {
    StopSoundOutput();
    SynthTest::TearDown();
  }

  // Renders `frames` frames at 60 per second into a WAV file, with one
  // note started first, and returns the file.
  std::vector<uint8_t> RenderToWav(const char* name, TSound* sound, int frames) {
    const std::string path = TempPath(name);
    StartSoundOutput(path.c_str());
    Play(sound, 0, 69, 0.5f);
    for (int i = 0; i < frames; i++) AdvanceOfflineAudio(1 / 60.0f);
    StopSoundOutput();
    std::vector<uint8_t> bytes = ReadFile(path);
    std::remove(path.c_str());
    return bytes;
  }
};

}  // namespace

TEST(SoundOutput, MixSamplesSaturateToSixteenBits) {
  struct Case {
    int32_t Mix;
    int16_t Pcm;
  };
  const Case cases[] = {
      {8388608, 32767}, {-8388608, -32768}, {8388352, 32767}, {8388351, 32766}, {255, 0}, {-255, 0},
      {256, 1},         {-257, -1},         {INT32_MAX, 32767}, {INT32_MIN, -32768}, {-8388864, -32768},
  };
  for (const Case& c : cases) EXPECT_EQ(MixToPcm16(c.Mix), c.Pcm) << c.Mix;
}

TEST_F(OutputTest, WavFileHasAStandardHeaderAndTheRenderedFrames) {
  TSound* sound = CreateComponent<TSound>();
  const std::vector<uint8_t> wav = RenderToWav("header.wav", sound, 60);
  ASSERT_EQ(wav.size(), 44u + 22050u * 4u) << "one second at 60 frames per second";
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), 36u + 88200u);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(wav, 16), 16u);
  EXPECT_EQ(Le16(wav, 20), 1) << "PCM";
  EXPECT_EQ(Le16(wav, 22), 2) << "stereo";
  EXPECT_EQ(Le32(wav, 24), 22050u);
  EXPECT_EQ(Le32(wav, 28), 88200u);
  EXPECT_EQ(Le16(wav, 32), 4);
  EXPECT_EQ(Le16(wav, 34), 16);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(Le32(wav, 40), 88200u);

  // The first block is silent until the first control tick sets the
  // channel volume; then the square plays at 1474560 x 31/64 / 256.
  const std::vector<int16_t> left = WavLeftSamples(wav);
  EXPECT_EQ(left[0], 0);
  EXPECT_EQ(left[441], 2790);
  EXPECT_EQ(left[441 + 26], -2790);
  delete sound;
}

TEST_F(OutputTest, TheSameRunGivesTheSameBytes) {
  TSound* sound = CreateComponent<TSound>();
  sound->Template.Osc1Waveform = 2;  // noise: the synthesiser's generator is part of the state
  sound->Template.FilterActive = 255;
  sound->Template.FilterCutoff = 0.3f;
  Synth.Channels[0].EchoActive = 255;
  const std::vector<uint8_t> first = RenderToWav("first.wav", sound, 45);
  ResetSynth();
  Synth.Channels[0].EchoActive = 255;
  const std::vector<uint8_t> second = RenderToWav("second.wav", sound, 45);
  EXPECT_EQ(first.size(), 44u + 16537u * 4u);
  EXPECT_EQ(first, second);
  delete sound;
}

TEST_F(OutputTest, OfflineRenderingKeepsTheFractionOfAFrame) {
  // One second in steps of fractional frames, exact in binary or not.
  const struct {
    double Step;
    int Steps;
  } cases[] = {{1 / 64.0, 64}, {1 / 60.0, 60}, {0.02, 50}, {0.1, 10}, {1 / 30.0, 30}, {0.001, 1000}};
  for (const auto& c : cases) {
    const std::string path = TempPath("fraction.wav");
    StartSoundOutput(path.c_str());
    for (int i = 0; i < c.Steps; i++) AdvanceOfflineAudio(c.Step);
    StopSoundOutput();
    EXPECT_EQ(Le32(ReadFile(path), 40), 22050u * 4u) << c.Steps << " steps of " << c.Step;
    std::remove(path.c_str());
  }
}

TEST_F(OutputTest, AWavFileThatCannotBeCreatedIsFatal) {
  EXPECT_FATAL(StartSoundOutput("/nonexistent-korrix-dir/out.wav"), "/nonexistent-korrix-dir/out.wav");
}

TEST_F(OutputTest, TheDeviceRendersVoicesToTheirEnd) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  TSound* sound = CreateComponent<TSound>();
  StartSoundOutput(nullptr);
  QueueNote(&sound->Template, 0, 1, 0.05f, 69);
  AppHooks.StartQueuedNotes();
  bool ended = false;
  for (int i = 0; i < 400 && !ended; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> guard(SynthLock);
    ended = Synth.Channels[0].Voices == nullptr;
  }
  EXPECT_TRUE(ended) << "the device's callback rendered the note to its end";
  StopSoundOutput();
  delete sound;
}

// A note started on the main thread waits for the device's next period
// before it is rendered: periods must be short (here at most 15 ms), or
// notes queued in frames a few milliseconds apart start together.
TEST(AudioDevice, AsksForShortPeriods) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  static std::atomic<int> calls{0}, largest{0};
  calls = 0;
  largest = 0;
  std::string error;
  ASSERT_TRUE(OpenAudioDevice(
      [](int16_t* pcm, int frames) {
        std::memset(pcm, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
        if (frames > largest) largest = frames;
        calls++;
      },
      error))
      << error;
  for (int i = 0; i < 400 && calls < 4; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  CloseAudioDevice();
  ASSERT_GE(calls, 4);
  EXPECT_GT(largest, 0);
  EXPECT_LE(largest, SynthSampleRate * 15 / 1000);
}

TEST_F(OutputTest, WithoutADeviceTheProgramRunsSilentlyAndVoicesStillEnd) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  TSound* sound = CreateComponent<TSound>();
  testing::internal::CaptureStderr();
  StartSoundOutput(nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("no audio device"), std::string::npos) << said;

  QueueNote(&sound->Template, 0, 1, 0.05f, 69);
  AppHooks.StartQueuedNotes();
  SynthVoice* v = Synth.Channels[0].Voices;
  ASSERT_NE(v, nullptr) << "notes still start";
  AppHooks.AdvanceOfflineAudio(0.025);
  EXPECT_TRUE(v->Active);
  for (int frame = 0; frame < 8; frame++) AppHooks.AdvanceOfflineAudio(0.025);
  EXPECT_FALSE(v->Active) << "a 0.05 s note is over after 0.225 s of frames";
  StopSoundOutput();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  delete sound;
}

namespace {

// What of the synthesiser a run leaves behind.
struct SynthSnapshot {
  std::vector<std::tuple<bool, float, float>> Voices;  // active, note, time
  int32_t BlockPos;
  uint32_t RandomState;
  bool operator==(const SynthSnapshot&) const = default;
};

SynthSnapshot TakeSnapshot() {
  SynthSnapshot s{{}, Synth.BlockPos, Synth.RandomState};
  for (const SynthVoice& v : Synth.Voices) s.Voices.emplace_back(v.Active != 0, v.NoteNr, v.Time);
  return s;
}

// A headless fixed-step run of the frame loop in this process, with
// `wavPath` as its --wav option (none when empty). Every frame plays a
// 0.05 s noise note, so voices keep ending and the generator keeps moving.
SynthSnapshot RunHeadless(const std::string& wavPath) {
  static bool windowOpen = false;
  if (!windowOpen) OpenTestWindow(64, 48, "audio");
  windowOpen = true;
  ResetSynth();
  const KCommandLine savedLine = RunState.CommandLine;
  RunState.CommandLine = KCommandLine{};
  RunState.CommandLine.Headless = true;
  RunState.CommandLine.FixedStep = 1 / 60.0;
  RunState.CommandLine.Wav = wavPath;
  TKApplication* app = CreateComponent<TKApplication>();
  app->ShutdownDone = 1;
  CoreState.CurrentApplication = app;
  TSound* sound = CreateComponent<TSound>(app->Content);
  sound->Template.Length = 0.05f;
  sound->Template.Osc1Waveform = 2;
  TPlaySound* play = CreateComponent<TPlaySound>(app->OnUpdate);
  play->Sound = sound;
  play->NoteNr = 69;
  StartFrameClock();
  StartSound();
  for (int frame = 0; frame < 90; frame++) FrameTick(app);
  StopSound();
  const SynthSnapshot snapshot = TakeSnapshot();
  CoreState.CurrentApplication = nullptr;
  delete app;
  RunState.CommandLine = savedLine;
  SetManualClock(false);
  if (!wavPath.empty()) std::remove(wavPath.c_str());
  return snapshot;
}

}  // namespace

// Without --wav a headless run has no sound device; its synthesiser still
// runs with the clock, so it ends in the state the same run with sound
// leaves, and its voice pool never fills up.
TEST_F(OutputTest, AHeadlessRunAdvancesTheSynthesiserAsARunWithSoundDoes) {
  const SynthSnapshot withSound = RunHeadless(TempPath("headless.wav"));
  const SynthSnapshot silent = RunHeadless("");
  int active = 0;
  for (const auto& voice : silent.Voices) active += std::get<0>(voice);
  EXPECT_LT(active, 8) << "notes end: a 0.05 s note a frame keeps a few voices busy";
  EXPECT_TRUE(silent == withSound);
}

// ---------------------------------------------------------------------------
// End to end: a project with a mixer, sounds, a sound effect and music goes
// through the writer and the reader, runs frame by frame as the main loop
// drives the audio hooks, and renders to a WAV file.

namespace {

constexpr int Frames = 90;  // 1.5 s at 60 frames per second

// A project whose music plays one 440 Hz square (note 69) on channel 2 from
// 0.2 s to 1.2 s; a short high beep on channel 1 plays at start.
std::string BuildProject() {
  TKApplication* app = CreateComponent<TKApplication>();
  TAudioMixer* mixer = CreateComponent<TAudioMixer>(app->Content);
  TKPropertyList* mixerProps = GetProperties(mixer);
  PropertyValue on{};
  on.Byte = 255;
  SetProperty(mixer, mixerProps->FindByName("Channel2Active"), on);
  PropertyValue half{};
  half.Floats[0] = 0.5f;
  SetProperty(mixer, mixerProps->FindByName("Channel2Volume"), half);

  TSound* beep = CreateComponent<TSound>(app->Content);
  beep->Template.Length = 0.05f;
  TMusic* music = CreateComponent<TMusic>(app->Content);
  TSound* organ = CreateComponent<TSound>(music->Instruments);
  organ->Template.Volume = 0.5f;
  const uint8_t stream[] = {20, 0x92, 69, 0x80 | 0, 100, 127, 0};  // delta 0.2 s, note 1.00 s, end
  PropertyValue data{};
  data.Ints[0] = sizeof(stream);
  data.Data = static_cast<uint8_t*>(std::malloc(sizeof(stream)));
  std::memcpy(data.Data, stream, sizeof(stream));
  SetProperty(music, GetProperties(music)->FindByName("MusicData"), data);

  TMusicControl* start = CreateComponent<TMusicControl>(app->OnLoaded);
  start->Music = music;
  TPlaySound* play = CreateComponent<TPlaySound>(app->OnLoaded);
  play->Sound = beep;
  play->Channel = 1;
  play->NoteNr = 93;
  std::string block = WriteProject(app);
  delete app;
  return block;
}

std::vector<uint8_t> RunProject(const std::string& block, const std::string& wavPath) {
  ResetSynth();
  TKApplication* app = ComponentAs<TKApplication>(
      ReadProject(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size())));
  EXPECT_NE(app, nullptr);
  if (!app) return {};
  CoreState.CurrentApplication = app;
  StartSoundOutput(wavPath.c_str());
  app->Content->UpdateAll();
  app->OnLoaded->ExecuteAll();
  for (int frame = 1; frame <= Frames; frame++) {
    app->DeltaTime = 1 / 60.0f;
    app->Time = frame / 60.0f;
    AppHooks.UpdateMusic(app);
    AppHooks.StartQueuedNotes();
    AppHooks.AdvanceOfflineAudio(app->DeltaTime);
  }
  StopSoundOutput();
  CoreState.CurrentApplication = nullptr;
  delete app;
  std::vector<uint8_t> wav = ReadFile(wavPath);
  std::remove(wavPath.c_str());
  return wav;
}

}  // namespace

TEST_F(OutputTest, AProjectWithSoundsAndMusicRendersToWav) {
  const std::string block = BuildProject();
  const std::vector<uint8_t> wav = RunProject(block, TempPath("project.wav"));
  ASSERT_EQ(wav.size(), 44u + 33075u * 4u) << "1.5 s of frames";
  const std::vector<int16_t> left = WavLeftSamples(wav);

  int loud = 0;
  for (int16_t s : left) loud += s != 0;
  EXPECT_GT(loud, 22050 / 2) << "the note and the beep are heard";

  // Only the music's note sounds from 0.4 s to 1.0 s: a 440 Hz square
  // crosses zero 880 times a second.
  EXPECT_NEAR(ZeroCrossings(left, 0.4f, 1.0f), 0.6 * 880, 2);
  EXPECT_EQ(ZeroCrossings(left, 1.3f, 1.5f), 0) << "silence after the note's end";

  EXPECT_EQ(RunProject(block, TempPath("project2.wav")), wav) << "the same run gives the same bytes";
}

// The same project through the runtime itself: a headless run with a fixed
// step writes the WAV file, frame by frame as above. A step that is not
// exact in binary (0.02) still gives every frame.
TEST_F(OutputTest, TheRuntimeRendersAProjectToWavHeadless) {
  const std::string korrix = KORRIX_BINARY_DIR "/korrix";
  if (access(korrix.c_str(), X_OK) != 0) GTEST_SKIP() << "the runtime is not built: " << korrix;
  const std::string project = TempPath("runtime.dat"), wavPath = TempPath("runtime.wav");
  std::ofstream(project, std::ios::binary) << BuildProject();
  auto run = [&](const char* step, int frames) {
    const std::string command = korrix + " --headless --fixed-step " + step + " --frames " + std::to_string(frames) +
                                " --wav " + wavPath + " " + project;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFile(wavPath);
  };
  const struct {
    const char* Step;
    int Frames;
  } cases[] = {{"1/60", Frames}, {"0.02", 75}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> wav = run(c.Step, c.Frames);
    ASSERT_EQ(wav.size(), 44u + 33075u * 4u) << "1.5 s of frames in steps of " << c.Step;
    const std::vector<int16_t> left = WavLeftSamples(wav);
    EXPECT_NEAR(ZeroCrossings(left, 0.4f, 1.0f), 0.6 * 880, 2) << c.Step;
    EXPECT_EQ(ZeroCrossings(left, 1.3f, 1.5f), 0) << c.Step;
    EXPECT_EQ(run(c.Step, c.Frames), wav) << "the same run gives the same bytes";
  }
  std::remove(project.c_str());
  std::remove(wavPath.c_str());
}

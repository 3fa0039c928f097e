// The music example run headless into a WAV file: the tune sounds from the
// start, ends on a lone A4 and then falls silent.
#include "e2e_support.h"
#include "ktest.h"
#include "wav_samples.h"

using namespace kx;

namespace {

const fs::path kBlock = KORRIX_BINARY_DIR "/examples/music.dat";

}  // namespace

TEST(MusicExample, RendersTheTuneToWav) {
  if (!fs::exists(kBlock)) GTEST_SKIP() << kBlock << " is made by the build's examples target";
  TempFolder folder;
  RunResult run = RunKorrix(
      {"--headless", "--fixed-step", "1/60", "--frames", "180", "--wav", "music.wav", kBlock.string()}, folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(run.Output.find("warning"), std::string::npos) << run.Output;
  const std::string wav = FileBytes(folder / "music.wav");
  ASSERT_EQ(wav.size(), 44u + 3 * 22050 * 4u) << "three seconds of frames";
  const std::vector<int16_t> left = WavLeftSamples(wav);

  for (double t = 0.05; t < 2.4; t += 0.25) EXPECT_GT(Loudest(left, t, t + 0.2), 1000) << "sounding at " << t << " s";
  // The last note alone (its release ends at 2.55 s): 440 Hz crosses zero
  // 880 times a second.
  EXPECT_NEAR(ZeroCrossings(left, 2.05, 2.45), 0.4 * 880, 2);
  EXPECT_EQ(Loudest(left, 2.6, 3.0), 0) << "silent after the tune";
}

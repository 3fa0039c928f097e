// The showcase game played headless through one round with replayed keys:
// from the title a game is started, the lantern fires at the first wave,
// then stops firing and flies into the creatures until its last life is
// gone; after the game over a new high score is entered and saved over a
// table given in the data folder. The run is checked in its saved table,
// its sound and two pictures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "e2e_support.h"
#include "ktest.h"
#include "wav_samples.h"

using namespace kx;

namespace {

const fs::path kBlock = KORRIX_BINARY_DIR "/examples/showcase.dat";

// Frames of the round (1/60 s each) where the replayed keys act or where
// the game is known to reach a point. The round is deterministic, so these
// stay put as long as the game's rules do.
constexpr int kFirstLifeLost = 1001;  // the lantern flies into a drifter
constexpr int kEnterNameAt = 1960;    // Enter after the game over (at about 1880)
constexpr int kLetterAt[3] = {2020, 2040, 2060};
constexpr int kSaveAt = 2090;
constexpr int kFrames = 2130;

std::string RoundScript() {
  std::ostringstream s;
  s << "30 key down Space\n32 key up Space\n"  // start from the title
    << "40 key down Space\n600 key up Space\n"  // fire at the first wave, then stop
    << "45 key down Up\n100 key up Up\n620 key down Up\n660 key up Up\n";
  bool left = true;
  for (int f = 100; f < 1800; f += 120, left = !left)
    s << f << " key down " << (left ? "Left" : "Right") << "\n" << f + 120 << " key up " << (left ? "Left" : "Right") << "\n";
  s << kEnterNameAt << " key down Enter\n" << kEnterNameAt + 2 << " key up Enter\n";
  const char* letters = "QXZ";
  for (int i = 0; i < 3; i++) s << kLetterAt[i] << " key down " << letters[i] << "\n" << kLetterAt[i] + 2 << " key up " << letters[i] << "\n";
  s << kSaveAt << " key down Enter\n" << kSaveAt + 2 << " key up Enter\n";
  return s.str();
}

// Five scores, then five names packed as l0 * 676 + l1 * 26 + l2 (A = 0).
std::vector<float> Table(const std::string& bytes) {
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

void WriteTable(const fs::path& path, const std::vector<float>& values) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(values.data()), values.size() * 4);
}

// Runs the round up to `frames` in a fresh folder holding the given table.
RunResult PlayRound(const TempFolder& folder, int frames, const std::vector<std::string>& extra) {
  WriteTable(folder / "data" / "scores.dat", {500, 400, 300, 200, 100, 0, 1, 2, 3, 4});
  std::ofstream(folder / "round.txt") << RoundScript();
  std::vector<std::string> args = {"--headless", "--fixed-step", "1/60", "--frames", std::to_string(frames),
                                   "--input", "round.txt", "--data-dir", "data"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(kBlock.string());
  return RunKorrix(args, folder.Path());
}

double FrameTime(int frame) { return (frame - 1) / 60.0; }

int CountPixels(const Picture& picture, int x0, int y0, int x1, int y1, bool (*match)(const uint8_t*)) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += match(picture.Pixel(x, y));
  return n;
}

// Both channels of a WAV file: the loudest sample and the mean (the DC
// offset), as parts of full scale.
struct KWavLevels {
  double Peak = 0, Offset = 0;
};
KWavLevels WavLevels(const std::string& wav) {
  KWavLevels levels;
  double sum = 0;
  size_t count = 0;
  for (size_t at = 44; at + 2 <= wav.size(); at += 2, count++) {
    const int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8);
    levels.Peak = std::max(levels.Peak, std::abs(sample / 32768.0));
    sum += sample / 32768.0;
  }
  levels.Offset = count ? sum / count : 0;
  return levels;
}

// No sample at full scale and no offset a speaker would have to hold.
void ExpectCleanSound(const std::string& wav) {
  const KWavLevels levels = WavLevels(wav);
  EXPECT_LT(levels.Peak, 32767 / 32768.0) << "a sample at full scale";
  EXPECT_LT(std::abs(levels.Offset), 0.002) << "DC offset";
}

bool Warm(const uint8_t* p) { return p[0] > 200 && p[1] > 150 && p[2] < 200; }
bool Jelly(const uint8_t* p) { return p[0] > 200 && p[2] > 200 && p[1] < 160; }
bool Pale(const uint8_t* p) { return p[2] > 200 && p[1] > 180 && p[0] < 200; }

}  // namespace

TEST(ShowcaseGame, ARoundEndsInANewHighScoreThatIsSaved) {
  if (!fs::exists(kBlock)) GTEST_SKIP() << kBlock << " is made by the build's examples target";
  TempFolder folder;
  RunResult run = PlayRound(folder, kFrames, {"--wav", "round.wav"});
  ASSERT_EQ(run.Status, 0) << run.Output;

  const std::vector<float> table = Table(FileBytes(folder / "data" / "scores.dat"));
  ASSERT_EQ(table.size(), 10u) << run.Output;
  EXPECT_GT(table[0], 500) << "the round's score heads the table";
  EXPECT_EQ(std::fmod(table[0], 50.0f), 0) << "points come in fifties";
  EXPECT_EQ(std::vector<float>(table.begin() + 1, table.begin() + 5), (std::vector<float>{500, 400, 300, 200}));
  EXPECT_EQ(table[5], 16 * 676 + 23 * 26 + 25) << "QXZ";
  EXPECT_EQ(std::vector<float>(table.begin() + 6, table.end()), (std::vector<float>{0, 1, 2, 3}));

  const std::vector<int16_t> left = WavLeftSamples(FileBytes(folder / "round.wav"));
  ASSERT_GE(left.size(), WavFrame(FrameTime(kFrames)));
  EXPECT_GT(Loudest(left, 0.05, 0.45), 2000) << "the title tune plays from the start";
  EXPECT_GT(Loudest(left, 5, 15), 2000) << "the game tune plays during the round";
  // The explosion of the lost life is much louder than the music before it.
  const double lost = FrameTime(kFirstLifeLost);
  EXPECT_GT(Loudest(left, lost, lost + 0.3), 1.5 * Loudest(left, lost - 0.5, lost)) << "explosion at " << lost << " s";
  // A quiet bed of music plays under the name entry, and every typed
  // letter ticks above it.
  for (int at : kLetterAt) {
    const double t = FrameTime(at);
    const int bed = Loudest(left, t - 0.2, t);
    EXPECT_GT(bed, 100) << "music before the letter at " << t << " s";
    EXPECT_GT(Loudest(left, t, t + 0.05), bed + 500) << "tick at " << t << " s";
  }
  ExpectCleanSound(FileBytes(folder / "round.wav"));
}

// The attract mode's sound: the title tune and the autopilot's shots.
TEST(ShowcaseGame, TheAttractModeSoundsClean) {
  if (!fs::exists(kBlock)) GTEST_SKIP() << kBlock << " is made by the build's examples target";
  TempFolder folder;
  RunResult run = RunKorrix({"--headless", "--fixed-step", "1/60", "--frames", "1500", "--data-dir", "data", "--wav",
                             "attract.wav", kBlock.string()},
                            folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  ExpectCleanSound(FileBytes(folder / "attract.wav"));
}

// scores.dat is checked entry by entry at start: an entry whose score or
// name is missing, NaN, huge, negative or not a whole number becomes the
// default entry of its rank, the table is put in order again, and the
// checked table is written back. A sound table is left as it is.
TEST(ShowcaseGame, ADamagedScoreFileFallsBackEntryByEntry) {
  if (!fs::exists(kBlock)) GTEST_SKIP() << kBlock << " is made by the build's examples target";
  const float nan = std::nanf(""), lux = 7979, ree = 11600, dee = 2136, fin = 3601, orb = 9907;
  const std::vector<float> defaults = {3000, 2400, 1800, 1200, 600, lux, ree, dee, fin, orb};
  struct KCase {
    const char* What;
    std::vector<float> File;
    std::vector<float> Expected;
  };
  const KCase cases[] = {
      {"NaN and huge scores", {nan, 5000, 1e30f, 700, 100, 1, 2, 3, 4, 5}, {5000, 3000, 1800, 700, 100, 2, lux, dee, 4, 5}},
      {"names cut off", {900, 800, 700, 600, 500, 7}, {2400, 1800, 1200, 900, 600, ree, dee, fin, 7, orb}},
      {"bad names, negative and fractional scores",
       {900, -5, 800, 700.5f, 600, 17576, 1, 2.5f, 3, 4},
       {3000, 2400, 1800, 1200, 600, lux, ree, dee, fin, 4}},
      {"out of order", {100, 200, 300, 400, 500, 1, 2, 3, 4, 5}, {500, 400, 300, 200, 100, 5, 4, 3, 2, 1}},
      {"sound", {500, 400, 300, 200, 100, 0, 1, 2, 3, 4}, {500, 400, 300, 200, 100, 0, 1, 2, 3, 4}},
  };
  for (const KCase& c : cases) {
    SCOPED_TRACE(c.What);
    TempFolder folder;
    WriteTable(folder / "data" / "scores.dat", c.File);
    RunResult run = RunKorrix({"--headless", "--fixed-step", "1/60", "--frames", "3", "--data-dir", "data", kBlock.string()},
                              folder.Path());
    ASSERT_EQ(run.Status, 0) << run.Output;
    const std::vector<float> table = Table(FileBytes(folder / "data" / "scores.dat"));
    EXPECT_EQ(table, c.Expected);
  }
  // Bytes that are no floats at all (0xFF... reads as NaN): the defaults.
  TempFolder folder;
  fs::create_directories(folder / "data");
  std::ofstream(folder / "data" / "scores.dat", std::ios::binary) << std::string(40, '\xff');
  RunResult run = RunKorrix({"--headless", "--fixed-step", "1/60", "--frames", "3", "--data-dir", "data", kBlock.string()},
                            folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(Table(FileBytes(folder / "data" / "scores.dat")), defaults);
}

// The picture a few frames after the first life was lost: the HUD's score
// and wave, the creatures, and the explosion's rays reaching far beyond the
// lantern's own glow.
TEST(ShowcaseGame, ThePictureShowsHudCreaturesAndAnExplosion) {
  if (!fs::exists(kBlock)) GTEST_SKIP() << kBlock << " is made by the build's examples target";
  TempFolder folder;
  RunResult run = PlayRound(folder, kFirstLifeLost + 5, {"--screenshot", "boom.png"});
  ASSERT_EQ(run.Status, 0) << run.Output;
  Picture picture;
  ASSERT_TRUE(ReadPicture(folder / "boom.png", picture));
  ASSERT_EQ(picture.Width, 800);

  EXPECT_GT(CountPixels(picture, 10, 5, 190, 32, Warm), 300) << "SCORE at the top left";
  EXPECT_GT(CountPixels(picture, 640, 5, 790, 32, Pale), 150) << "WAVE at the top right";
  EXPECT_GT(CountPixels(picture, 0, 40, 800, 600, Jelly), 1000) << "drifters";

  // The lantern's place, (0.17, 3); the game's camera is twice as far as
  // the one ScreenPoint assumes.
  const Spot blast = ScreenPoint(0.17f / 2, 3.0f / 2);
  int rays = 0;
  for (int y = 0; y < picture.Height; y++)
    for (int x = 0; x < picture.Width; x++) {
      const double d = std::hypot(x - blast.X, y - blast.Y);
      rays += d > 90 && d < 220 && Warm(picture.Pixel(x, y));
    }
  EXPECT_GT(rays, 200) << "rays round " << blast.X << "," << blast.Y;
}

// The inspector overlay in headless runs: its parts show in the picture at
// a small and a large window size, and pausing and stepping change nothing
// the game makes.
#include <fstream>

#include "e2e_support.h"
#include "ktest.h"

namespace {

const uint8_t kClear[3] = {51, 102, 153};
const uint8_t kBudgetLine[3] = {255, 77, 77};
const uint8_t kGraphGround[3] = {26, 31, 51};
const uint8_t kOutline[3] = {51, 255, 229};

// A teal screen of the given size, a variable counting frames, and a model
// with a circle of radius 1 at the centre, drawn as nothing.
std::string QuietGame(int32_t width, int32_t height) {
  return "<Application ClearColor=\"0.2 0.4 0.6 1\" CustomScreenWidth=\"" + std::to_string(width) +
         "\" CustomScreenHeight=\"" + std::to_string(height) +
         "\">\n"
         "  <Content>\n"
         "    <DefineVariable Name=\"Ticks\"/>\n"
         "    <Model Name=\"Ring\" Category=\"1\" CollisionShape=\"4\" CollisionSize=\"1 0 0 0\"/>\n"
         "  </Content>\n"
         "  <OnLoaded><SpawnModel Model=\"Ring\"/></OnLoaded>\n"
         "  <OnUpdate><KExpression><Expression>Ticks += 1;</Expression></KExpression></OnUpdate>\n"
         "</Application>\n";
}

bool Near(const uint8_t* p, const uint8_t (&rgb)[3], int tolerance) {
  for (int c = 0; c < 3; c++)
    if (std::abs(p[c] - rgb[c]) > tolerance) return false;
  return true;
}

int32_t CountPixels(const Picture& picture, const uint8_t (&rgb)[3], int tolerance) {
  int32_t n = 0;
  for (int32_t y = 0; y < picture.Height; y++)
    for (int32_t x = 0; x < picture.Width; x++) n += Near(picture.Pixel(x, y), rgb, tolerance) ? 1 : 0;
  return n;
}

// The longest horizontal run of the colour in any row.
int32_t LongestRun(const Picture& picture, const uint8_t (&rgb)[3]) {
  int32_t longest = 0;
  for (int32_t y = 0; y < picture.Height; y++)
    for (int32_t x = 0, run = 0; x < picture.Width; x++) {
      run = Near(picture.Pixel(x, y), rgb, 3) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  return longest;
}

// The share of the pixels in the top-left width x height that are far
// darker than the clear colour.
double DarkShare(const Picture& picture, int32_t width, int32_t height) {
  int32_t dark = 0;
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) {
      const uint8_t* p = picture.Pixel(x, y);
      dark += p[0] + p[1] + p[2] < 120 ? 1 : 0;
    }
  return static_cast<double>(dark) / (static_cast<double>(width) * height);
}

// Bands of rows holding white text in the left half: lines of text.
int32_t TextLines(const Picture& picture) {
  int32_t lines = 0;
  bool inLine = false;
  for (int32_t y = 0; y < picture.Height; y++) {
    bool bright = false;
    for (int32_t x = 0; x < picture.Width / 2 && !bright; x++) {
      const uint8_t* p = picture.Pixel(x, y);
      bright = p[0] > 180 && p[1] > 180 && p[2] > 180;
    }
    lines += bright && !inLine ? 1 : 0;
    inLine = bright;
  }
  return lines;
}

}  // namespace

TEST(InspectorOverlay, ShowsItsPartsAtASmallAndALargeSize) {
  struct Size {
    int32_t Width, Height;
  };
  for (const Size& size : {Size{320, 240}, Size{1280, 800}}) {
    SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height));
    TempFolder folder;
    std::ofstream(folder / "game.kxp") << QuietGame(size.Width, size.Height);
    std::ofstream(folder / "select.txt") << "2 key down F6\n3 key up F6\n";
    const std::vector<std::string> common = {"--headless", "--frames", "6", "--fixed-step", "0.02", "game.kxp"};
    std::vector<std::string> open = {"--inspect", "--input", "select.txt", "--screenshot", "open.png"};
    open.insert(open.end(), common.begin(), common.end());
    RunResult run = RunKorrix(open, folder.Path());
    ASSERT_EQ(run.Status, 0) << run.Output;
    Picture picture;
    ASSERT_TRUE(ReadPicture(folder / "open.png", picture));
    ASSERT_EQ(picture.Width, size.Width);
    // The graph: its ground and the budget line across it.
    EXPECT_GT(CountPixels(picture, kGraphGround, 2), size.Width * 5);
    EXPECT_GT(LongestRun(picture, kBudgetLine), size.Width / 3);
    // Panels darken most of the game's picture at the top left.
    EXPECT_GT(DarkShare(picture, size.Width / 3, size.Height / 4), 0.5);
    EXPECT_GE(TextLines(picture), 5);
    // The selected model's circle is outlined.
    EXPECT_GT(CountPixels(picture, kOutline, 40), 20);

    std::vector<std::string> closed = {"--screenshot", "closed.png"};
    closed.insert(closed.end(), common.begin(), common.end());
    ASSERT_EQ(RunKorrix(closed, folder.Path()).Status, 0);
    ASSERT_TRUE(ReadPicture(folder / "closed.png", picture));
    EXPECT_EQ(CountPixels(picture, kClear, 0), picture.Width * picture.Height);
  }
}

// Frames 1-4 run; F9 holds 5-9; F10 runs 10; F11 runs 14-23; F12 closes the
// overlay at 27 while held, leaving the held picture. That makes 15 game
// frames, whose last picture and sound are those of a plain 15-frame run.
TEST(InspectorOverlay, PausingAndSteppingChangeNoFrameOrSound) {
  const fs::path project = KORRIX_SOURCE_DIR "/tests/desktop/session.kxp";
  TempFolder folder;
  std::ofstream(folder / "moves.txt") << "1 key down Right\n1 button down left\n";
  std::ofstream(folder / "held.txt") << "1 key down Right\n1 button down left\n"
                                        "3 key down F12\n3 key up F12\n5 key down F9\n5 key up F9\n"
                                        "10 key down F10\n10 key up F10\n14 key down F11\n14 key up F11\n"
                                        "16 key down F6\n16 key up F6\n27 key down F12\n27 key up F12\n";
  RunResult plain = RunKorrix({"--headless", "--frames", "15", "--fixed-step", "1/60", "--input", "moves.txt",
                               "--wav", "plain.wav", "--screenshot", "plain.png", project.string()},
                              folder.Path());
  ASSERT_EQ(plain.Status, 0) << plain.Output;
  RunResult held = RunKorrix({"--headless", "--frames", "30", "--fixed-step", "1/60", "--input", "held.txt", "--wav",
                              "held.wav", "--screenshot", "held.png", project.string()},
                             folder.Path());
  ASSERT_EQ(held.Status, 0) << held.Output;
  EXPECT_TRUE(FileBytes(folder / "plain.png") == FileBytes(folder / "held.png"));
  const std::string plainWav = FileBytes(folder / "plain.wav"), heldWav = FileBytes(folder / "held.wav");
  EXPECT_GT(plainWav.size(), 15u * 1470);  // a sixtieth of a second of 16-bit stereo a frame
  EXPECT_TRUE(plainWav == heldWav);
}

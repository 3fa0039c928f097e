// The bitmaps example run headless: its generated textures, the shaded quad
// and the score text show where the project puts them.
#include <cmath>

#include "e2e_support.h"
#include "ktest.h"

using namespace kx;

namespace {

const fs::path kBlock = KORRIX_BINARY_DIR "/examples/bitmaps.dat";

bool NearWhite(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

}  // namespace

// After 40 frames of 0.05 s: the score reads 40 and the shader's level is
// 0.5 + 0.5 sin(2).
TEST(BitmapsExample, ShowsTexturesShaderAndScore) {
  if (!fs::exists(kBlock)) GTEST_SKIP() << kBlock << " is made by the build's examples target";
  TempFolder folder;
  RunResult run = RunKorrix(
      {"--headless", "--frames", "40", "--fixed-step", "0.05", "--screenshot", "out.png", kBlock.string()},
      folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(run.Output.find("warning"), std::string::npos) << run.Output;
  Picture picture;
  ASSERT_TRUE(ReadPicture(folder / "out.png", picture));
  ASSERT_EQ(picture.Width, 800);
  const uint8_t* corner = picture.Pixel(5, 5);
  EXPECT_LT(corner[0] + corner[1] + corner[2], 60);

  // Left: cells of many colours with dark seams between them.
  const Spot left = ScreenPoint(-3, 1);
  int seams = 0, bright = 0;
  for (int y = left.Y - 40; y <= left.Y + 40; y++)
    for (int x = left.X - 40; x <= left.X + 40; x++) {
      const uint8_t* p = picture.Pixel(x, y);
      const int sum = p[0] + p[1] + p[2];
      seams += sum < 60;
      bright += sum > 200;
    }
  EXPECT_GT(seams, 200);
  EXPECT_GT(bright, 3000);

  // Middle: the blurred white square in the middle of an orange glow.
  const Spot middle = ScreenPoint(0, 1);
  EXPECT_TRUE(NearWhite(picture.Pixel(middle.X, middle.Y)));
  const uint8_t* glow = picture.Pixel(middle.X + 45, middle.Y);
  EXPECT_GT(glow[0], glow[1] + 30);
  EXPECT_GT(glow[1], glow[2] + 30);

  // Right: the shader's colour (level, 0.1, 0.9).
  const uint8_t* shaded = picture.Pixel(ScreenPoint(3, 1).X, ScreenPoint(3, 1).Y);
  const float level = 0.5f + 0.5f * std::sin(2.0f);
  EXPECT_NEAR(shaded[0], level * 255, 3);
  EXPECT_NEAR(shaded[1], 0.1f * 255, 3);
  EXPECT_NEAR(shaded[2], 0.9f * 255, 3);

  // Below: "Score 40", eight cells of 0.82 x 48.8 pixels centred on the
  // middle, on the line at y = -0.6 of the screen (pixel row 480).
  int leftmost = 800, rightmost = -1, letters = 0;
  for (int y = 440; y < 520; y++)
    for (int x = 0; x < 800; x++) {
      if (!NearWhite(picture.Pixel(x, y))) continue;
      letters++;
      leftmost = std::min(leftmost, x);
      rightmost = std::max(rightmost, x);
    }
  EXPECT_GT(letters, 1000);
  EXPECT_NEAR(leftmost, 400 - 4 * 0.82 * 48.8 + 0.09 * 48.8, 15);
  EXPECT_NEAR(rightmost, 400 + 4 * 0.82 * 48.8 - 0.09 * 48.8, 15);
  for (int x = 0; x < 800; x += 4) EXPECT_FALSE(NearWhite(picture.Pixel(x, 400))) << x;
}

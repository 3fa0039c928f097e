// The shapes example run headless: every generated shape shows where the
// project puts it, in its colour.
#include "e2e_support.h"
#include "ktest.h"

using namespace kx;

namespace {

const fs::path kBlock = KORRIX_BINARY_DIR "/examples/shapes.dat";

enum class Hue { Red, Green, Blue, Yellow, Cyan, Background, Other };

Hue HueOf(const uint8_t* p) {
  const int r = p[0], g = p[1], b = p[2];
  if (r < 40 && g < 40 && b < 50) return Hue::Background;
  if (r > 2 * g && r > 2 * b) return Hue::Red;
  if (g > 2 * r && g > 2 * b) return Hue::Green;
  if (b > 2 * r && b > 2 * g) return Hue::Blue;
  if (r > 150 && g > 150 && b < 80) return Hue::Yellow;
  if (g > 150 && b > 150 && r < 80) return Hue::Cyan;
  return Hue::Other;
}

// Pixels of `hue` within `radius` of a spot, and beyond it up to `outer`.
struct Count {
  int Inside = 0, Outside = 0;
};
Count CountHue(const Picture& picture, Spot centre, int radius, int outer, Hue hue) {
  Count c;
  for (int y = centre.Y - outer; y <= centre.Y + outer; y++)
    for (int x = centre.X - outer; x <= centre.X + outer; x++) {
      if (x < 0 || y < 0 || x >= picture.Width || y >= picture.Height) continue;
      const int d2 = (x - centre.X) * (x - centre.X) + (y - centre.Y) * (y - centre.Y);
      if (d2 > outer * outer || HueOf(picture.Pixel(x, y)) != hue) continue;
      (d2 <= radius * radius ? c.Inside : c.Outside)++;
    }
  return c;
}

}  // namespace

TEST(ShapesExample, ShowsEveryShapeInPlace) {
  if (!fs::exists(kBlock)) GTEST_SKIP() << kBlock << " is made by the build's examples target";
  TempFolder folder;
  RunResult run = RunKorrix(
      {"--headless", "--frames", "40", "--fixed-step", "0.05", "--screenshot", "out.png", kBlock.string()},
      folder.Path());
  ASSERT_EQ(run.Status, 0) << run.Output;
  Picture picture;
  ASSERT_TRUE(ReadPicture(folder / "out.png", picture));
  ASSERT_EQ(picture.Width, 800);

  EXPECT_EQ(HueOf(picture.Pixel(5, 5)), Hue::Background);
  struct Shape {
    const char* Name;
    float X, Y;
    Hue Colour;
  };
  for (const Shape& s : {Shape{"sphere", -3, 1.8f, Hue::Red}, Shape{"noisy box", 0, 1.8f, Hue::Green},
                         Shape{"implicit blend", 3, 1.8f, Hue::Blue}}) {
    const Spot c = ScreenPoint(s.X, s.Y);
    EXPECT_EQ(HueOf(picture.Pixel(c.X, c.Y)), s.Colour) << s.Name;
    // Nothing of the shape reaches more than 1.6 units from its centre.
    const Spot away = ScreenPoint(s.X + 1.6f, s.Y + 1.6f);
    EXPECT_EQ(HueOf(picture.Pixel(away.X, away.Y)), Hue::Background) << s.Name;
  }

  // The sphere is lit from the upper right.
  const Spot lit = ScreenPoint(-3 + 0.4f, 1.8f + 0.5f), shaded = ScreenPoint(-3 - 0.6f, 1.8f - 0.6f);
  EXPECT_GT(picture.Pixel(lit.X, lit.Y)[0], picture.Pixel(shaded.X, shaded.Y)[0] + 40);

  // Beams 1.5 long fan out around (-2, -2); about a third of their disc is lit.
  // (Pixel centres on the rim may round either way.)
  const int beamRadius = ScreenPoint(-0.5f, 0).X - ScreenPoint(-2, 0).X + 2;
  const Count beams = CountHue(picture, ScreenPoint(-2, -2), beamRadius, beamRadius + 30, Hue::Yellow);
  EXPECT_GT(beams.Inside, 0.2 * 3.14159 * beamRadius * beamRadius);
  EXPECT_EQ(beams.Outside, 0);

  // The fountain rises from (2, -3.2).
  const Count particles = CountHue(picture, ScreenPoint(2, -2), 110, 110, Hue::Cyan);
  EXPECT_GT(particles.Inside, 300);
}

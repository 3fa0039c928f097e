// Simplex noise: hand-checked values, Noise2, continuity and the truncation
// of negative cells.

#include <gtest/gtest.h>

#include <cmath>

#include "math/kmath.h"

using namespace kx;

namespace {

// One corner's contribution 8 * t^4 * g, t = 0.6 - |d|^2, for a corner whose
// hash and gradient sum g were worked out by hand.
double Corner(double dx, double dy, double dz, double g) {
  const double t = 0.6 - dx * dx - dy * dy - dz * dz;
  return t > 0 ? 8 * t * t * t * t * g : 0;
}

TEST(NoiseTest, ZeroAtOrigin) {
  // First corner sits on the point (distance 0, gradient sum 0); the others
  // are too far away.
  EXPECT_EQ(Noise3(0, 0, 0), 0.0f);
}

TEST(NoiseTest, HandCheckedValues) {
  // (0.1, 0, 0): cell (0,0,0). Corner (0,0,0) has hash 8*0x15 = 168, so the
  // gradient picks (z, x, y) with signs (-, +, +) and sums q + r: g = 0.1.
  // Corner (1,0,0) has hash 160 and is barely in reach; the rest are out.
  const double x1 = Corner(0.1, 0, 0, 0.1) + Corner(0.1 - 1 + 1 / 6.0, 1 / 6.0, 1 / 6.0, 1 / 6.0 - 0.9);
  // (0, 0, 0.1): same first corner, now the gradient reads z with a minus:
  // g = -0.1. The second corner (0,0,1) has hash 203: g = -0.7333 - 1/6.
  const double z1 = Corner(0, 0, 0.1, -0.1) + Corner(1 / 6.0, 1 / 6.0, 0.1 - 1 + 1 / 6.0, -0.9);
  // (1.1, 0, 0): cell (1,0,0), offset (0.1 + 1/6, 1/6, 1/6). Three corners
  // reach it: (1,0,0) hash 160, (2,0,0) hash 203, (2,1,1) hash 226.
  const double u = 0.1 + 1 / 6.0;
  const double x11 = Corner(u, 1 / 6.0, 1 / 6.0, 1 / 6.0 + 0.1) +
                     Corner(u - 1 + 1 / 6.0, 1 / 3.0, 1 / 3.0, 1 / 3.0 + (1 - u - 1 / 6.0)) +
                     Corner(u - 1 + 0.5, 1 / 6.0 - 0.5, 1 / 6.0 - 0.5, -2 / 3.0);
  // (-21.2333, 106.6667, -21.3333): skews into cell (0,128,0) at offset
  // (0.1, 0, 0), so bit 7 of the cell enters the hash: 7 * 0x15 + 0x0D = 160,
  // gradient x - y + z, g = 0.1. Coordinates this large carry about 1e-5 of
  // rounding, hence the wider tolerance.
  const double far = Corner(0.1, 0, 0, 0.1);
  struct Case { float x, y, z; double expected, tolerance; };
  const Case cases[] = {
      {0.1f, 0, 0, x1, 2e-7},   // about  0.09694
      {0, 0, 0.1f, z1, 2e-7},   // about -0.09694
      {1.1f, 0, 0, x11, 2e-7},  // about  0.04887
      {-21.2333333f, 106.6666667f, -21.3333333f, far, 1e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
    EXPECT_NEAR(Noise3(c.x, c.y, c.z), c.expected, c.tolerance);
  }
}

TEST(NoiseTest, Noise2IsNoise3AtZ0) {
  const float points[][2] = {{0.3f, 0.7f}, {12.5f, 3.25f}, {-4.1f, 2.2f},
                             {-0.7501f, -0.2f}, {1e-3f, 1e3f}, {7, 7}};
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << p[0] << "," << p[1]);
    EXPECT_EQ(Noise2(p[0], p[1]), Noise3(p[0], p[1], 0));
  }
}

TEST(NoiseTest, SmallAndNotFlat) {
  float lowest = 0, highest = 0;
  for (int a = 0; a < 120; ++a)
    for (int b = 0; b < 120; ++b) {
      const float n = Noise3(a * 0.137f, b * 0.071f, (a - b) * 0.053f + 9);
      lowest = std::fmin(lowest, n);
      highest = std::fmax(highest, n);
    }
  EXPECT_GT(lowest, -0.4f);
  EXPECT_LT(highest, 0.4f);
  EXPECT_LT(lowest, -0.15f);
  EXPECT_GT(highest, 0.15f);
}

TEST(NoiseTest, ContinuousForNonNegativeCoordinates) {
  // Walk lines through many cells and simplex boundaries; a wrong corner
  // order, hash or skew shows up as a jump between neighbouring samples.
  struct Line { float x0, y0, z0, dx, dy, dz; };
  const Line lines[] = {
      {0, 0, 0, 1, 0, 0},         {0, 0, 0, 0.31f, 0.77f, 0.55f},
      {2.5f, 0, 1.25f, 0, 1, 0},  {0.1f, 3.3f, 0, 0.6f, 0.2f, 0.9f},
  };
  constexpr float kStep = 1e-3f;
  for (const Line& l : lines) {
    SCOPED_TRACE(testing::Message() << "direction " << l.dx << "," << l.dy << "," << l.dz);
    float previous = Noise3(l.x0, l.y0, l.z0);
    for (int i = 1; i <= 6000; ++i) {
      const float s = i * kStep;
      const float n = Noise3(l.x0 + s * l.dx, l.y0 + s * l.dy, l.z0 + s * l.dz);
      ASSERT_LT(std::fabs(n - previous), 0.01f) << "at step " << i;
      previous = n;
    }
  }
}

TEST(NoiseTest, NegativeCellsAreTruncatedTowardZero) {
  // Along the negative x axis, x + s = 4x/3 reaches -1 at x = -0.75. A floored
  // cell would make this seamless; the truncated one jumps there.
  const float before = Noise3(-0.7499f, 0, 0);
  const float after = Noise3(-0.7501f, 0, 0);
  EXPECT_GT(std::fabs(after - before), 0.1f);
  // Either side on its own is smooth.
  EXPECT_LT(std::fabs(Noise3(-0.7497f, 0, 0) - before), 1e-3f);
  EXPECT_LT(std::fabs(Noise3(-0.7503f, 0, 0) - after), 1e-3f);
}

// NaN and infinite coordinates (a script's 1 / 0, a NaN in a mesh's noise
// frequency) lie in no cell; they read as 0, never past the corner table.
TEST(NoiseTest, NonFiniteCoordinatesGiveZero) {
  const float nan = std::nanf(""), inf = INFINITY;
  const float cases[][3] = {{nan, 1, 2}, {1, nan, 2}, {1, 2, nan}, {inf, 0, 0}, {0, -inf, 0}, {inf, -inf, 0.5f},
                            {nan, nan, nan}};
  for (const auto& c : cases) EXPECT_EQ(Noise3(c[0], c[1], c[2]), 0.0f) << c[0] << " " << c[1] << " " << c[2];
  EXPECT_EQ(Noise2(nan, 1), 0.0f);
  // The largest finite coordinates still lie in a cell.
  EXPECT_TRUE(std::isfinite(Noise3(3.4e38f, -3.4e38f, 1)));
}

}  // namespace

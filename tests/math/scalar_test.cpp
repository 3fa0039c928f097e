// Scalar helpers: clamping, powers, rounding and trigonometry.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math/kmath.h"

using namespace kx;

namespace {

// kInf and kNaN serve as expected results where a helper overflows, divides by zero or has no
// answer.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

// Equal as floats, with NaN equal to NaN.
void ExpectSameFloat(float expected, float actual) {
  // NaN never equals itself, so a NaN expectation is checked with isnan. Any other value,
  // infinities included, must match exactly.
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << actual;
  else
    EXPECT_EQ(expected, actual);
}

TEST(ScalarTest, Clamp) {
  struct Case { float x, lo, hi, expected; };
  // Each row is {x, lo, hi, expected}. A NaN x is expected back as NaN.
  const Case cases[] = {
      {5, 0, 1, 1},    {-1, 0, 1, 0}, {0.5f, 0, 1, 0.5f},
      // Inverted range: the lower bound is tested first, so anything below lo
      // gives lo, even where it is also above hi.
      {0.5f, 1, 0, 1},  {-5, 1, 0, 1}, {5, 1, 0, 0},
      {kNaN, 0, 1, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Clamp(" << c.x << ", " << c.lo << ", " << c.hi << ")");
    ExpectSameFloat(c.expected, Clamp(c.x, c.lo, c.hi));
  }
}

TEST(ScalarTest, SmoothStep) {
  struct Case { float e0, e1, x, expected; };
  // The expected values match 3t^2 - 2t^3 with t = (x - e0) / (e1 - e0) held to [0, 1]. At x =
  // 0.25, t = 0.25 gives 0.1875 - 0.03125 = 0.15625. At x = 2.5 on [2, 4], t is also 0.25 and the
  // result is the same.
  const Case cases[] = {
      {0, 1, 0.5f, 0.5f}, {0, 1, 1, 1},      {0, 1, -0.1f, 0}, {0, 1, 0, 0},
      {0, 1, 0.25f, 0.15625f}, {2, 4, 3, 0.5f}, {2, 4, 2.5f, 0.15625f}, {2, 4, 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SmoothStep(" << c.e0 << ", " << c.e1 << ", " << c.x << ")");
    EXPECT_EQ(SmoothStep(c.e0, c.e1, c.x), c.expected);
  }
}

TEST(ScalarTest, MinMax) {
  // Both argument orders are tried, so a helper that returns the same position every time would
  // fail.
  EXPECT_EQ(MinFloat(2, -3), -3.0f);
  EXPECT_EQ(MinFloat(-3, 2), -3.0f);
  EXPECT_EQ(MaxFloat(2, -3), 2.0f);
  EXPECT_EQ(MaxFloat(-3, 2), 2.0f);
}

TEST(ScalarTest, IntPower) {
  struct Case { float base; int32_t n; float expected; };
  // Exponent 0 gives 1, even for NaN. A negative exponent gives the reciprocal, so 0^-1 is
  // infinity. 2^200 overflows to infinity and 2^-200 underflows to 0. For base -1 only parity
  // counts, so INT32_MIN (even) gives 1 and INT32_MAX (odd) gives -1.
  const Case cases[] = {
      {3, 5, 243},         {2, 10, 1024},     {-2, 3, -8},  {2, -2, 0.25f},
      {1.5f, 0, 1},        {kNaN, 0, 1},      {0, -1, kInf}, {2, 200, kInf},
      {2, -200, 0},        {-1, INT32_MIN, 1}, {-1, INT32_MAX, -1},
      {0.5f, 149, 1.4e-45f},  // exact down to the smallest subnormal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "IntPower(" << c.base << ", " << c.n << ")");
    ExpectSameFloat(c.expected, IntPower(c.base, c.n));
  }
}

TEST(ScalarTest, Power) {
  struct Case { float base, exponent, expected; };
  // Rows are {base, exponent, expected}. 0^0 is 1, and 0 to any negative exponent is infinity,
  // whole or not.
  const Case cases[] = {
      {2, 10, 1024},
      {5, 0, 1},
      {0, 0, 1},  // exponent 0 wins even for base 0
      {0, 3, 0},
      {-1, 3, -1},  // whole exponent: negative base is fine
      {-2, 2, 4},
      {2, -1, 0.5f},
      {0, -1, kInf},
      {0, -0.5f, kInf},
      {4, 0.5f, 2},
      {-8, 1.0f / 3.0f, kNaN},  // fractional exponent of a negative base
      {-2, 3e9f, kNaN},         // too large for an integer power: exp/ln
      {2, kInf, kInf},
      {2, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Power(" << c.base << ", " << c.exponent << ")");
    ExpectSameFloat(c.expected, Power(c.base, c.exponent));
  }
  // Fractional exponents are compared within a few units in the last place rather than exactly.
  EXPECT_FLOAT_EQ(Power(2, 0.5f), std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(Power(10, -2.5f), 0.0031622776f);
}

TEST(ScalarTest, FractionalPartHasSignOfArgument) {
  struct Case { float x, expected; };
  // The result keeps the sign of x, so -1.25 gives -0.25 rather than 0.75. 1e10 is already a whole
  // float, so its part is 0. Infinity has no fractional part and gives NaN.
  const Case cases[] = {{-1.25f, -0.25f}, {1.75f, 0.75f}, {3, 0}, {-3, 0}, {0.5f, 0.5f},
                        {1e10f, 0}, {kInf, kNaN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "FractionalPart(" << c.x << ")");
    ExpectSameFloat(c.expected, FractionalPart(c.x));
  }
}

TEST(ScalarTest, FloorAndCeil) {
  struct Case { float x, floor, ceil; };
  // 8388607.5 is 2^23 - 0.5, near the top of the range where floats still hold a fraction. ±1e10
  // lie past it and come back as themselves.
  const Case cases[] = {
      {-1.5f, -2, -1}, {2.0f, 2, 2},     {2.25f, 2, 3},   {-2.0f, -2, -2},
      {-0.25f, -1, 0}, {0.75f, 0, 1},    {0, 0, 0},       {1e10f, 1e10f, 1e10f},
      {-1e10f, -1e10f, -1e10f},          {8388607.5f, 8388607, 8388608},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x = " << c.x);
    EXPECT_EQ(FloorFloat(c.x), c.floor);
    EXPECT_EQ(CeilFloat(c.x), c.ceil);
  }
}

TEST(ScalarTest, TruncateToInt) {
  struct Case { float x; int32_t expected; };
  // 2147483520 is 2^31 - 128, the largest float below 2^31, and it still converts. 2^31, anything
  // beyond it, and NaN all give INT32_MIN.
  const Case cases[] = {
      {1.9f, 1},  {-1.9f, -1}, {-0.5f, 0}, {2147483520.0f, 2147483520},
      {-2147483648.0f, INT32_MIN},
      {2147483648.0f, INT32_MIN}, {3e9f, INT32_MIN}, {kNaN, INT32_MIN},  // out of range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TruncateToInt(" << c.x << ")");
    EXPECT_EQ(TruncateToInt(c.x), c.expected);
  }
}

TEST(ScalarTest, RoundToIntTiesToEven) {
  struct Case { float x; int64_t expected; };
  // Halves go to the even neighbour for both signs. 2.4999998 and 2.5000002 are the floats on
  // either side of 2.5 and round normally. -1e18 as a float is exactly -999999984306749440. Values
  // beyond int64, infinities and NaN give INT64_MIN.
  const Case cases[] = {
      {2.5f, 2},   {3.5f, 4},   {-2.5f, -2}, {-3.5f, -4}, {0.5f, 0},
      {1.5f, 2},   {-0.5f, 0},  {2.4999998f, 2}, {2.5000002f, 3}, {-0.6f, -1},
      {1e10f, 10000000000},     {-1e18f, -999999984306749440},
      {1e30f, INT64_MIN},       {kNaN, INT64_MIN}, {-kInf, INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "RoundToInt(" << c.x << ")");
    EXPECT_EQ(RoundToInt(c.x), c.expected);
  }
}

TEST(ScalarTest, CyclesToRadians) {
  // The result must equal exactly the float nearest 2 pi times the cycles.
  EXPECT_EQ(CyclesToRadians(1), static_cast<float>(2 * kPi));
  EXPECT_EQ(CyclesToRadians(0.25f), static_cast<float>(kPi / 2));
  EXPECT_EQ(CyclesToRadians(-0.5f), static_cast<float>(-kPi));
}

TEST(ScalarTest, Trigonometry) {
  struct Case { const char* name; float actual; double expected; };
  const Case cases[] = {
      {"Tan(pi/4)", Tan(static_cast<float>(kPi / 4)), 1.0},
      {"Tan(-1)", Tan(-1), std::tan(-1.0)},
      {"ArcSin(1)", ArcSin(1), kPi / 2},
      {"ArcSin(-1)", ArcSin(-1), -kPi / 2},
      {"ArcSin(0.5)", ArcSin(0.5f), kPi / 6},
      {"ArcCos(1)", ArcCos(1), 0.0},
      {"ArcCos(-1)", ArcCos(-1), kPi},
      {"ArcCos(0.5)", ArcCos(0.5f), kPi / 3},
      {"ArcTan2(1, 1)", ArcTan2(1, 1), kPi / 4},
      {"ArcTan2(1, -1)", ArcTan2(1, -1), 3 * kPi / 4},
      {"ArcTan2(-1, -1)", ArcTan2(-1, -1), -3 * kPi / 4},
      {"ArcTan2(0, -1)", ArcTan2(0, -1), kPi},
      {"ArcTan2(-2, 0)", ArcTan2(-2, 0), -kPi / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(c.actual, static_cast<float>(c.expected));
  }
  // Arguments outside [-1, 1] give NaN.
  EXPECT_TRUE(std::isnan(ArcSin(1.5f)));
  EXPECT_TRUE(std::isnan(ArcCos(-2)));
}

}  // namespace

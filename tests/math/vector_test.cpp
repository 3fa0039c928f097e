// Vector3, Vector2, segment intersection and colour packing.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "math/kmath.h"

using namespace kx;

namespace {

// Compares floats by bit pattern, so -0 differs from +0 and NaN payloads become visible.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Exact per-component check by bits, used wherever the sign of zero or a payload matters.
void ExpectSameBits(const Vector3& expected, const Vector3& actual) {
  EXPECT_EQ(Bits(expected.x), Bits(actual.x));
  EXPECT_EQ(Bits(expected.y), Bits(actual.y));
  EXPECT_EQ(Bits(expected.z), Bits(actual.z));
}

// Per-component tolerance check, used where a vector is rescaled to a length and the last bit may
// vary.
void ExpectNear(const Vector3& expected, const Vector3& actual, float tolerance = 1e-6f) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

TEST(Vector3Test, OutputsMayAliasInputs) {
  Vector3 a{1, 2, 3};
  const Vector3 b{10, 20, 30};
  // The output is the same object as an input. The trace runs a = (11, 22, 33), then c = a - c =
  // (6, 17, 28), halved to (3, 8.5, 14), then divided by 2 to (1.5, 4.25, 7).
  VecAdd(a, b, a);
  ExpectSameBits({11, 22, 33}, a);

  Vector3 c{5, 5, 5};
  VecSub(a, c, c);
  ExpectSameBits({6, 17, 28}, c);

  VecScale(c, 0.5f, c);
  ExpectSameBits({3, 8.5f, 14}, c);

  VecDivide(c, 2.0f, c);
  ExpectSameBits({1.5f, 4.25f, 7}, c);

  // The two-argument VecMultiply updates c in place per component: (1.5, 4.25, 7) * (2, -1, 0) =
  // (3, -4.25, 0), with +0 in z because 7 * 0 is positive.
  VecMultiply(c, Vector3{2, -1, 0});
  ExpectSameBits({3, -4.25f, 0}, c);
}

TEST(Vector3Test, DivideByZeroGivesInfinitiesAndNaN) {
  Vector3 out;
  // Each component follows IEEE division: 1/0 = +inf, -1/0 = -inf and 0/0 = NaN.
  VecDivide(Vector3{1, -1, 0}, 0.0f, out);
  EXPECT_EQ(out.x, std::numeric_limits<float>::infinity());
  EXPECT_EQ(out.y, -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(out.z));
}

TEST(Vector3Test, DotAndLength) {
  // 4 - 10 + 18 = 12. (2, 3, 6) has squared length 4 + 9 + 36 = 49 and length exactly 7.
  EXPECT_EQ(VecDot(Vector3{1, 2, 3}, Vector3{4, -5, 6}), 12.0f);
  EXPECT_EQ(VecLengthSquared(Vector3{2, 3, 6}), 49.0f);
  EXPECT_EQ(VecLength(Vector3{2, 3, 6}), 7.0f);
}

TEST(Vector3Test, Normalize) {
  struct Case { Vector3 in, expected; };
  // (3, 4, 0) has length 5, so the result must be exactly (0.6, 0.8, 0) in bits.
  const Case cases[] = {
      {{3, 4, 0}, {0.6f, 0.8f, 0}},
      {{0, 0, -2}, {0, 0, -1}},
      {{0, 0, 0}, {0, 0, 0}},
      {{-0.0f, 0, 0}, {-0.0f, 0, 0}},  // length^2 is exactly 0: untouched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
    Vector3 v = c.in;
    VecNormalize(v);
    ExpectSameBits(c.expected, v);
  }
}

TEST(Vector3Test, NormalizedLengthIsOne) {
  Vector3 v{0.1f, -7.3f, 2.9f};
  VecNormalize(v);
  EXPECT_NEAR(VecLength(v), 1.0f, 1e-6f);
}

TEST(Vector3Test, ClampLength) {
  struct Case { Vector3 in; float max; Vector3 expected; };
  const Case cases[] = {
      {{3, 4, 0}, 1, {0.6f, 0.8f, 0}},      // too long: scaled to max
      {{0.3f, 0.4f, 0}, 1, {0.3f, 0.4f, 0}},  // short enough: unchanged
      {{3, 4, 0}, 5, {3, 4, 0}},              // exactly max is not "greater"
      {{0, 0, -10}, 2, {0, 0, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.max);
    // Prefilled with 99s, so even a vector short enough to stay unchanged must still be written to
    // out.
    Vector3 out{99, 99, 99};
    VecClampLength(c.in, c.max, out);
    ExpectNear(c.expected, out);
    // The same case run with output and input as one object.
    Vector3 inPlace = c.in;
    VecClampLength(inPlace, c.max, inPlace);
    ExpectNear(c.expected, inPlace);
  }
}

TEST(Vector3Test, CopyKeepsBitPatterns) {
  const float quietNaN = std::bit_cast<float>(0x7FC12345u);
  // Both values only compare equal by bits, so the copy must carry the exact patterns.
  const Vector3 src{-0.0f, quietNaN, 1.5f};
  Vector3 dst{1, 1, 1};
  VecCopy(src, dst);
  ExpectSameBits(src, dst);
}

TEST(Vector3Test, IsZeroComparesBitsAndIsOneComparesValues) {
  struct Case { Vector3 v; bool zero, one; };
  // IsZero is true only for the all-+0 pattern, so -0 and the smallest subnormal fail. IsOne
  // compares values, so 0.99999994, the float just below 1, fails.
  const Case cases[] = {
      {{0, 0, 0}, true, false},
      {{-0.0f, 0, 0}, false, false},
      {{0, 0, 1e-45f}, false, false},
      {{1, 1, 1}, false, true},
      {{1, 1, 0.99999994f}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v.x << "," << c.v.y << "," << c.v.z);
    EXPECT_EQ(VecIsZero(c.v), c.zero);
    EXPECT_EQ(VecIsOne(c.v), c.one);
  }
}

TEST(Vector2Test, ArithmeticAndAliasing) {
  Vector2 a{1, 2};
  // The trace: (1, 2) + (3, 4) = (4, 6), minus (1, 1) is (3, 5), doubled is (6, 10).
  Vec2Add(a, Vector2{3, 4}, a);
  EXPECT_EQ(a.x, 4.0f);
  EXPECT_EQ(a.y, 6.0f);
  Vec2Sub(a, Vector2{1, 1}, a);
  Vec2Scale(a, 2.0f, a);
  EXPECT_EQ(a.x, 6.0f);
  EXPECT_EQ(a.y, 10.0f);
  // 8 - 3 = 5. (-3, 4) and the offset (3, 4) from (1, 1) to (4, 5) both have length 5.
  EXPECT_EQ(Vec2Dot(Vector2{2, 3}, Vector2{4, -1}), 5.0f);
  EXPECT_EQ(Vec2Length(Vector2{-3, 4}), 5.0f);
  EXPECT_EQ(Vec2Distance(Vector2{1, 1}, Vector2{4, 5}), 5.0f);
}

TEST(Vector2Test, Normalize) {
  Vector2 v{-3, 4};
  Vec2Normalize(v);
  EXPECT_FLOAT_EQ(v.x, -0.6f);
  EXPECT_FLOAT_EQ(v.y, 0.8f);

  // A zero vector keeps its bits, including the negative zero in x.
  Vector2 zero{-0.0f, 0};
  Vec2Normalize(zero);
  EXPECT_EQ(Bits(zero.x), Bits(-0.0f));
  EXPECT_EQ(Bits(zero.y), 0u);
}

TEST(SegmentIntersectTest, Cases) {
  constexpr float kUnset = 123.0f;
  // hit is the expected return value. distance is measured along a from a0, so the diagonals meet
  // at 2 sqrt 2 and the off-centre crossing lies at 3.
  struct Case {
    const char* name;
    Vector2 a0, a1, b0, b1;
    bool hit;
    float distance;  // kUnset: must not be written
    Vector2 point;   // only checked on a hit
  };
  // When the segments only touch at an endpoint, or the crossing lies past either end, the call
  // returns false with distance set to 0. Parallel, collinear and zero-length b return false
  // without writing distance, and the point is written only on a hit.
  const Case cases[] = {
      {"right angle", {0, 0}, {2, 0}, {1, -1}, {1, 1}, true, 1.0f, {1, 0}},
      {"diagonals", {0, 0}, {4, 4}, {0, 4}, {4, 0}, true, 2.0f * std::sqrt(2.0f), {2, 2}},
      {"off-centre", {0, 0}, {10, 0}, {3, 5}, {3, -1}, true, 3.0f, {3, 0}},
      {"b starts on a", {0, 0}, {2, 0}, {1, 0}, {1, 1}, false, 0.0f, {}},
      {"a ends on b", {0, 0}, {1, 0}, {1, -1}, {1, 1}, false, 0.0f, {}},
      {"a starts on b", {1, 0}, {2, 0}, {1, -1}, {1, 1}, false, 0.0f, {}},
      {"beyond a's end", {0, 0}, {1, 0}, {2, -1}, {2, 1}, false, 0.0f, {}},
      {"beyond b's end", {0, 0}, {2, 0}, {1, 1}, {1, 2}, false, 0.0f, {}},
      {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false, kUnset, {}},
      {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false, kUnset, {}},
      {"degenerate b", {0, 0}, {2, 0}, {1, 0}, {1, 0}, false, kUnset, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs start as kUnset, so a value that was never written can be told apart.
    float distance = kUnset;
    Vector2 point{kUnset, kUnset};
    EXPECT_EQ(SegmentIntersect2D(c.a0, c.a1, c.b0, c.b1, distance, point), c.hit);
    EXPECT_FLOAT_EQ(distance, c.distance);
    if (c.hit) {
      EXPECT_FLOAT_EQ(point.x, c.point.x);
      EXPECT_FLOAT_EQ(point.y, c.point.y);
    } else {
      EXPECT_EQ(point.x, kUnset);
      EXPECT_EQ(point.y, kUnset);
    }
  }
}

TEST(SegmentIntersectTest, DirectionOfBDoesNotMatter) {
  float d1 = 0, d2 = 0;
  Vector2 p1{}, p2{};
  // The same crossing with b's endpoints swapped must give the same distance and x.
  ASSERT_TRUE(SegmentIntersect2D({0, 0}, {8, 0}, {2, -1}, {2, 3}, d1, p1));
  ASSERT_TRUE(SegmentIntersect2D({0, 0}, {8, 0}, {2, 3}, {2, -1}, d2, p2));
  EXPECT_EQ(d1, d2);
  EXPECT_EQ(p1.x, p2.x);
}

TEST(ColorTest, IsZeroComparesBits) {
  // As with vectors, only the all-+0 bit pattern counts as zero.
  EXPECT_TRUE(ColorIsZero(Color4{0, 0, 0, 0}));
  EXPECT_FALSE(ColorIsZero(Color4{0, 0, 0, -0.0f}));
  EXPECT_FALSE(ColorIsZero(Color4{0, 1e-45f, 0, 0}));
}

TEST(ColorTest, ToBytes) {
  struct Case { Color4 c; uint32_t expected; };
  // r is packed into the low byte and a into the high byte. Each channel is clamped to [0, 1],
  // scaled by 255 and rounded to even, and a NaN channel gives 0. In 0xE51ABF40 the bytes from the
  // low end are 64, 191, 26 and 229.
  const Case cases[] = {
      {{1, 0, 0, 0}, 0x000000FFu},
      {{0, 1, 0, 0}, 0x0000FF00u},
      {{0, 0, 1, 0}, 0x00FF0000u},
      {{0, 0, 0, 1}, 0xFF000000u},
      {{1, 0.5f, 0, 1}, 0xFF0080FFu},       // 127.5 is a tie: to even, 128
      // 63.75, 191.25, 25.5000004 and 229.4999939: the last would become a
      // tie (and round up to 230) if the product were rounded to float first.
      {{0.25f, 0.75f, 0.1f, 0.9f}, 0xE51ABF40u},
      {{-1, 2, -0.0f, 1e30f}, 0xFF00FF00u},  // clamped to [0, 1]
      {{std::numeric_limits<float>::quiet_NaN(), 1, 1, 1}, 0xFFFFFF00u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c.r << "," << c.c.g << "," << c.c.b << "," << c.c.a);
    EXPECT_EQ(ColorToBytes(c.c), c.expected);
  }
}

TEST(ColorTest, ToBytesMemoryOrderIsRgba) {
  // 0.5 * 255 ties and goes to 128, and 0.2 * 255 rounds to 51.
  const uint32_t word = ColorToBytes(Color4{1, 0.5f, 0.2f, 0});
  unsigned char bytes[4];
  // Reading the word's bytes from memory checks the in-memory layout, not just the integer value.
  std::memcpy(bytes, &word, 4);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 128);
  EXPECT_EQ(bytes[2], 51);
  EXPECT_EQ(bytes[3], 0);
}

}  // namespace

// Vector3, Vector2, segment and colour helpers.
//
// Each component is computed from locals before any output is written, so
// callers may pass the same object as input and output.

#include <cmath>
#include <cstring>

#include "math/kmath.h"
#include "math/math_local.h"

namespace kx {

Vector3 MakeVector3(float x, float y, float z) { return Vector3{x, y, z}; }

void VecAdd(const Vector3& a, const Vector3& b, Vector3& out) {
  out = Vector3{a.x + b.x, a.y + b.y, a.z + b.z};
}

void VecSub(const Vector3& a, const Vector3& b, Vector3& out) {
  out = Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

void VecScale(const Vector3& v, float s, Vector3& out) {
  out = Vector3{v.x * s, v.y * s, v.z * s};
}

void VecDivide(const Vector3& v, float s, Vector3& out) {
  out = Vector3{v.x / s, v.y / s, v.z / s};
}

void VecMultiply(Vector3& a, const Vector3& b) {
  a = Vector3{a.x * b.x, a.y * b.y, a.z * b.z};
}

float VecDot(const Vector3& a, const Vector3& b) {
  return static_cast<float>(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z);
}

float VecLengthSquared(const Vector3& v) { return VecDot(v, v); }

float VecLength(const Vector3& v) { return std::sqrt(VecLengthSquared(v)); }

void VecNormalize(Vector3& v) {
  // Exact comparison on purpose: (-0, 0, 0) must come back unchanged, and any
  // non-zero vector, however short, gets scaled.
  const float lengthSquared = VecLengthSquared(v);
  if (lengthSquared == 0.0f) return;
  const float k = static_cast<float>(1.0 / std::sqrt(double(lengthSquared)));
  VecScale(v, k, v);
}

void VecClampLength(const Vector3& v, float max, Vector3& out) {
  const float lengthSquared = VecLengthSquared(v);
  if (lengthSquared > double(max) * max) {
    const double k = max / std::sqrt(double(lengthSquared));
    out = Vector3{static_cast<float>(v.x * k), static_cast<float>(v.y * k),
                  static_cast<float>(v.z * k)};
  } else {
    out = v;
  }
}

void VecCopy(const Vector3& src, Vector3& dst) {
  // memmove keeps NaN payloads and signs bit for bit and tolerates src == dst.
  std::memmove(&dst, &src, sizeof(Vector3));
}

static bool AllZeroBits(const void* p, size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

bool VecIsZero(const Vector3& v) { return AllZeroBits(&v, sizeof v); }

bool VecIsOne(const Vector3& v) { return v.x == 1.0f && v.y == 1.0f && v.z == 1.0f; }

// --- Vector2 ---

void Vec2Add(const Vector2& a, const Vector2& b, Vector2& out) {
  out = Vector2{a.x + b.x, a.y + b.y};
}

void Vec2Sub(const Vector2& a, const Vector2& b, Vector2& out) {
  out = Vector2{a.x - b.x, a.y - b.y};
}

void Vec2Scale(const Vector2& v, float s, Vector2& out) { out = Vector2{v.x * s, v.y * s}; }

float Vec2Dot(const Vector2& a, const Vector2& b) {
  return static_cast<float>(double(a.x) * b.x + double(a.y) * b.y);
}

float Vec2Length(const Vector2& v) { return std::sqrt(Vec2Dot(v, v)); }

void Vec2Normalize(Vector2& v) {
  const float length = Vec2Length(v);
  if (length == 0.0f) return;
  const float k = 1.0f / length;
  Vec2Scale(v, k, v);
}

float Vec2Distance(const Vector2& p, const Vector2& q) {
  const float dx = q.x - p.x;
  const float dy = q.y - p.y;
  return static_cast<float>(std::sqrt(double(dx) * dx + double(dy) * dy));
}

bool SegmentIntersect2D(const Vector2& a0, const Vector2& a1, const Vector2& b0,
                        const Vector2& b1, float& distance, Vector2& point) {
  const double adx = double(a1.x) - a0.x, ady = double(a1.y) - a0.y;
  const double bdx = double(b1.x) - b0.x, bdy = double(b1.y) - b0.y;
  const double abx = double(a0.x) - b0.x, aby = double(a0.y) - b0.y;

  const float den = static_cast<float>(adx * bdy - ady * bdx);
  if (den == 0.0f) return false;  // parallel or degenerate: outputs untouched

  const float rNum = static_cast<float>(aby * bdx - abx * bdy);
  const float sNum = static_cast<float>(aby * adx - abx * ady);
  const float r = rNum / den;
  const float s = sNum / den;

  // Strict bounds: segments that merely touch at an end point do not block.
  if (r > 0.0f && r < 1.0f && s > 0.0f && s < 1.0f) {
    const Vector2 hit{static_cast<float>(a0.x + adx * r), static_cast<float>(a0.y + ady * r)};
    distance = static_cast<float>(double(Vec2Distance(a0, a1)) * r);
    point = hit;
    return true;
  }
  distance = 0.0f;
  return false;
}

// --- Colours ---

bool ColorIsZero(const Color4& c) { return AllZeroBits(&c, sizeof c); }

static uint32_t ChannelToByte(float channel) {
  // The product is exact in double, so a channel that lands on k + 0.5 is a
  // true tie. Clamp lets NaN through; rounding maps it to INT64_MIN, whose
  // low byte is 0, so a NaN channel packs as 0.
  const double scaled = double(Clamp(channel, 0.0f, 1.0f)) * 255.0;
  return static_cast<uint32_t>(RoundDoubleToInt64(scaled)) & 0xFF;
}

uint32_t ColorToBytes(const Color4& c) {
  return ChannelToByte(c.a) << 24 | ChannelToByte(c.b) << 16 | ChannelToByte(c.g) << 8 |
         ChannelToByte(c.r);
}

}  // namespace kx

// KSimplex noise in its bit-hashing formulation (no permutation table).
//
// Stored projects were authored against exactly this function, including its
// quirk of truncating cell coordinates toward zero instead of flooring them;
// the points where values are rounded to float are part of that contract.

#include <cmath>

#include "math/kmath.h"
#include "math/math_local.h"

namespace kx {

namespace {

int Bit(uint32_t n, int b) { return static_cast<int>((n >> b) & 1u); }

int Hash(uint32_t p, uint32_t q, uint32_t r, int b) {
  return NoiseTable[4 * Bit(p, b) + 2 * Bit(q, b) + Bit(r, b)];
}

int Shuffle(uint32_t i, uint32_t j, uint32_t k) {
  return Hash(i, j, k, 0) + Hash(j, k, i, 1) + Hash(k, i, j, 2) + Hash(i, j, k, 3) +
         Hash(j, k, i, 4) + Hash(k, i, j, 5) + Hash(i, j, k, 6) + Hash(j, k, i, 7);
}

// State of one evaluation; kept on the stack so concurrent producers could
// evaluate noise independently.
struct KSimplex {
  uint32_t i, j, k;  // cell; unsigned so that i + 1 wraps instead of overflowing
  float u, v, w;     // position inside the cell
  int A[3] = {0, 0, 0};

  // Contribution of the corner reached so far, then steps along axis a.
  double Corner(int a) {
    const float s = static_cast<float>((A[0] + A[1] + A[2]) / 6.0);
    const float x = static_cast<float>(double(u) - A[0] + s);
    const float y = static_cast<float>(double(v) - A[1] + s);
    const float z = static_cast<float>(double(w) - A[2] + s);
    float t = static_cast<float>(0.6 - double(x) * x - double(y) * y - double(z) * z);
    const int h = Shuffle(i + A[0], j + A[1], k + A[2]);
    ++A[a];  // even when this corner contributes nothing
    if (!(t >= 0.0f)) return 0.0;

    const int b5 = (h >> 5) & 1, b4 = (h >> 4) & 1, b3 = (h >> 3) & 1, b2 = (h >> 2) & 1;
    const int b = h & 3;
    float p = b == 1 ? x : b == 2 ? y : z;
    float q = b == 1 ? y : b == 2 ? z : x;
    float r = b == 1 ? z : b == 2 ? x : y;
    if (b5 == b3) p = -p;
    if (b5 == b4) q = -q;
    if (b5 != (b4 ^ b3)) r = -r;
    t = t * t;
    const double e = b == 0 ? double(q) + r : b2 == 0 ? q : r;
    return 8.0 * t * t * (p + e);
  }
};

}  // namespace

float Noise3(float x, float y, float z) {
  // NaN and infinite coordinates lie in no cell (and NaN would pick no
  // corner order); such a point is given the value 0.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0.0f;
  KSimplex n;
  const float s = static_cast<float>((double(x) + y + z) * (1.0 / 3.0));
  // Truncated from the unrounded sums: rounding x + s to float first could
  // move a point that lies just below an integer into the next cell.
  const int32_t ci = TruncateDoubleToInt(double(x) + s);
  const int32_t cj = TruncateDoubleToInt(double(y) + s);
  const int32_t ck = TruncateDoubleToInt(double(z) + s);
  const float t = static_cast<float>((double(ci) + cj + ck) * (1.0 / 6.0));
  n.i = static_cast<uint32_t>(ci);
  n.j = static_cast<uint32_t>(cj);
  n.k = static_cast<uint32_t>(ck);
  n.u = static_cast<float>(double(x) - ci + t);
  n.v = static_cast<float>(double(y) - cj + t);
  n.w = static_cast<float>(double(z) - ck + t);

  const float u = n.u, v = n.v, w = n.w;
  const int hi = u >= w ? (u >= v ? 0 : 1) : (v >= w ? 1 : 2);
  const int lo = u < w ? (u < v ? 0 : 1) : (v < w ? 1 : 2);
  // Separate statements: each corner advances A, so the order matters.
  double sum = n.Corner(hi);
  sum += n.Corner(3 - hi - lo);
  sum += n.Corner(lo);
  sum += n.Corner(0);
  return static_cast<float>(sum);
}

float Noise2(float x, float y) { return Noise3(x, y, 0.0f); }

}  // namespace kx

// Scalar helpers: clamping, powers, rounding and trigonometry.

#include <cmath>

#include "math/kmath.h"
#include "math/math_local.h"

namespace kx {

float SmoothStep(float edge0, float edge1, float x) {
  if (x < edge0) return 0.0f;
  if (x >= edge1) return 1.0f;
  const float t = (x - edge0) / (edge1 - edge0);
  return static_cast<float>(double(t) * t * (3.0 - 2.0 * t));
}

float MinFloat(float a, float b) { return a < b ? a : b; }

float MaxFloat(float a, float b) { return a > b ? a : b; }

float IntPower(float base, int32_t n) {
  if (n == 0) return 1.0f;
  // Unsigned magnitude, so INT32_MIN needs no special case.
  uint32_t e = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  double square = base, result = 1.0;
  while (e != 0) {
    if (e & 1) result *= square;
    square *= square;
    e >>= 1;
  }
  return static_cast<float>(n < 0 ? 1.0 / result : result);
}

float Power(float base, float exponent) {
  if (exponent == 0.0f) return 1.0f;
  if (base == 0.0f && exponent > 0.0f) return 0.0f;
  // Whole exponents go through IntPower so that negative bases work;
  // everything else (including inf and NaN exponents, whose fractional part is
  // NaN) takes exp/ln and yields NaN for a negative base.
  if (FractionalPart(exponent) != 0.0f || std::fabs(exponent) > 2147483647.0)
    return static_cast<float>(std::exp(double(exponent) * std::log(double(base))));
  return IntPower(base, TruncateToInt(exponent));
}

float FractionalPart(float x) { return x - std::trunc(x); }

int32_t TruncateToInt(float x) { return TruncateDoubleToInt(x); }

int64_t RoundToInt(float x) { return RoundDoubleToInt64(x); }

float CeilFloat(float x) {
  const float f = FractionalPart(x);
  const float i = x - f;
  return f > 0.0f ? i + 1.0f : i;
}

float FloorFloat(float x) {
  const float f = FractionalPart(x);
  const float i = x - f;
  return f >= 0.0f ? i : i - 1.0f;
}

float CyclesToRadians(float turns) {
  return static_cast<float>(turns * 6.283185307179586477);
}

float Tan(float a) { return static_cast<float>(std::tan(double(a))); }

float ArcTan2(float y, float x) { return static_cast<float>(std::atan2(double(y), double(x))); }

// Both go through ArcTan2 so that |x| > 1 gives NaN (sqrt of a negative)
// and the end points +-1 come out exact.
float ArcSin(float x) {
  const double c = std::sqrt(1.0 - double(x) * x);
  return static_cast<float>(std::atan2(double(x), c));
}

float ArcCos(float x) {
  const double s = std::sqrt(1.0 - double(x) * x);
  return static_cast<float>(std::atan2(s, double(x)));
}

}  // namespace kx

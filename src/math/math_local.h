// Internal helpers of the math library.
#pragma once

#include <cmath>
#include <cstdint>

namespace kx {

// Nearest integer, ties to even, without depending on the current rounding
// mode. NaN and values outside int64 give INT64_MIN (x86 "integer
// indefinite"), so their low bits are 0.
inline int64_t RoundDoubleToInt64(double x) {
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
  const double whole = std::trunc(x);
  const double rest = x - whole;  // exact: same sign as x, |rest| < 1
  int64_t n = static_cast<int64_t>(whole);
  if (rest > 0.5 || (rest == 0.5 && (n & 1))) ++n;
  else if (rest < -0.5 || (rest == -0.5 && (n & 1))) --n;
  return n;
}

}  // namespace kx

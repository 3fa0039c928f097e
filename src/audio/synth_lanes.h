// The sample path's wrapping arithmetic on vectors of 32-bit lanes, for any
// lane count: the plain path uses four lanes (the compiler's generic
// vectors, which every target has), the wide path eight (AVX2). U is the
// unsigned lane vector, in which sums and products wrap; S the signed one
// of the same size, for the arithmetic shifts.
#pragma once

#include <cstdint>

// An including file may give the helpers a target (the wide path gives
// AVX2): some compilers refuse to pass 256-bit vectors to a function built
// without it, inlined or not.
#ifndef KX_LANES_TARGET
#define KX_LANES_TARGET
#endif

namespace kx {

// x / 2^Shift per lane, truncating toward zero like MulDiv: negative
// values are biased by 2^Shift - 1 before the arithmetic shift.
template <int Shift, class U, class S>
[[gnu::always_inline]] KX_LANES_TARGET inline U LanesDivPow2(U x) {
  const U bias = reinterpret_cast<U>(reinterpret_cast<S>(x) >> 31) >> (32 - Shift);
  return reinterpret_cast<U>(reinterpret_cast<S>(x + bias) >> Shift);
}

// One frame of the two-stage resonant low-pass for a vector of voices: the
// plain filter's three lines, lane by lane.
template <class U, class S>
[[gnu::always_inline]] KX_LANES_TARGET inline U LanesFilterStep(U& b0, U& b1, U q, U k, U x) {
  const U t = LanesDivPow2<8, U, S>((b0 - b1) * q) + (x - b0);
  b0 += LanesDivPow2<8, U, S>(k * t);
  b1 += LanesDivPow2<8, U, S>((b0 - b1) * k);
  return b1;
}

}  // namespace kx

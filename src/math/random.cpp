// The one global pseudo-random generator. Its sequence is part of every
// project's generated content, so the recurrence and the way results are
// derived from the seed must never change.

#include <cmath>

#include "math/kmath.h"

namespace kx {

uint32_t RandomState = 0;

static uint32_t NextRandomState(uint32_t& state) {
  state = state * 134775813u + 1u;  // wraps modulo 2^32
  return state;
}

float RandomFloatFrom(uint32_t& state) {
  const float r = static_cast<float>(NextRandomState(state) * 2.3283064365386963e-10);
  // Seeds within 128 of 2^32 round up to 1.0f; keep the promised [0, 1) so
  // callers can scale the result into an index.
  return r < 1.0f ? r : std::nextafter(1.0f, 0.0f);
}

float RandomFloat() { return RandomFloatFrom(RandomState); }

int32_t RandomInt(int32_t n) {
  const uint64_t product = uint64_t(NextRandomState(RandomState)) * static_cast<uint32_t>(n);
  return static_cast<int32_t>(static_cast<uint32_t>(product >> 32));
}

float RandomAround(float base, float spread) {
  return static_cast<float>(base + double(spread) * (2.0 * RandomFloat() - 1.0));
}

// A run of steps is itself a step x -> mul * x + add; doubling a run
// composes it with itself.
uint32_t AdvanceRandom(uint32_t state, uint64_t steps) {
  uint32_t mul = 134775813u, add = 1u;
  while (steps > 0) {
    if (steps & 1) state = state * mul + add;
    add = add * mul + add;
    mul *= mul;
    steps >>= 1;
  }
  return state;
}

uint32_t AdvanceRandomPlain(uint32_t state, uint64_t steps) {
  for (uint64_t i = 0; i < steps; i++) NextRandomState(state);
  return state;
}

}  // namespace kx

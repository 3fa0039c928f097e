// The reference of the load benchmarks: a plain copy of the block's bytes,
// the least that reading a block could cost.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

inline void CopyBytesReference(benchmark::State& state, const std::string& bytes) {
  std::vector<char> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

// The per-pixel script workload (pixel_script.h) next to the same formula
// in native C++ and
// in Lua 5.4 (interpreter_bench.lua, one call per pixel). PixelFormula runs
// the list a row at a time through RunCodeOver, the way the bitmap
// expression producer runs it; PixelFormulaDecoded and PixelFormulaPlain
// run it through RunCode and the plain path once per pixel.
// Every figure is thread CPU time per pixel (one iteration is a pass over
// the whole image), the same clock the Lua script reads, so the three stay
// comparable on a busy machine; PixelFormula's ratio is against native C++.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pixel_script.h"

using namespace kx;
using namespace kx::bench;

namespace {


// Walks the pixels of the image row by row, one per call.
struct Raster {
  int i = 0;
  std::vector<float> image = std::vector<float>(3 * kSide * kSide);
  float X() const { return static_cast<float>(i % kSide) / kSide; }
  float Y() const { return static_cast<float>(i / kSide) / kSide; }
  float* Pixel() { return &image[3 * i]; }
  void Next() { i = (i + 1) % kPixels; }
};

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

// Runs `pixel` over the whole image per iteration and reports the time per pixel.
template <class PerPixel> void TimeImage(benchmark::State& state, PerPixel pixel) {
  Raster raster;
  for (auto _ : state) {
    double start = ThreadSeconds();
    for (int n = 0; n < kPixels; n++) {
      pixel(raster);
      raster.Next();
    }
    state.SetIterationTime((ThreadSeconds() - start) / kPixels);
  }
  benchmark::DoNotOptimize(raster.image.data());
}

template <void (*Runner)(TKComponentList*)> void RunScript(benchmark::State& state) {
  ScriptImage script;
  TimeImage(state, [&](Raster& raster) {
    script.X->Value = raster.X();
    script.Y->Value = raster.Y();
    Runner(script.Holder->Expression);
    float* p = raster.Pixel();
    p[0] = script.R->Value, p[1] = script.G->Value, p[2] = script.B->Value;
  });
}

void PixelFormulaDecoded(benchmark::State& state) { RunScript<RunCode>(state); }
void PixelFormulaPlain(benchmark::State& state) { RunScript<RunCodePlain>(state); }

void PixelFormula(benchmark::State& state) {
  ScriptImage script;
  std::vector<float> image(3 * kPixels);
  for (auto _ : state) {
    double start = ThreadSeconds();
    if (!script.RunImage(image)) {
      state.SkipWithError("the formula did not run a row at a time");
      return;
    }
    state.SetIterationTime((ThreadSeconds() - start) / kPixels);
  }
  benchmark::DoNotOptimize(image.data());
}

void PixelFormula_reference(benchmark::State& state) {
  TimeImage(state, [](Raster& raster) {
    float x = raster.X(), y = raster.Y();
    float* p = raster.Pixel();
    float b = x * 7 + y * 3;
    p[0] = x * y + 0.5f * std::sin(x * 10);
    p[1] = std::fmin(std::fmax(y * y - x, 0.0f), 1.0f);
    p[2] = b - std::trunc(b);
    benchmark::DoNotOptimize(p);
  });
}

// Runs the Lua script, which measures itself and prints seconds per pixel.
void PixelFormulaLua(benchmark::State& state) {
  std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "interpreter_bench.lua";
  if (!std::filesystem::exists(script)) script = "bench/interpreter_bench.lua";
  std::string command = "lua5.4 '" + script.string() + "' 2>/dev/null";
  for (auto _ : state) {
    FILE* lua = popen(command.c_str(), "r");
    double seconds = 0;
    bool ok = lua && std::fscanf(lua, "%lf", &seconds) == 1;
    if (lua) pclose(lua);
    if (!ok) {
      state.SkipWithError("lua5.4 did not run interpreter_bench.lua");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

}  // namespace

BENCHMARK(PixelFormula_reference)->UseManualTime()->Iterations(20);
BENCHMARK(PixelFormula)->UseManualTime()->Iterations(20);
BENCHMARK(PixelFormulaDecoded)->UseManualTime()->Iterations(20);
BENCHMARK(PixelFormulaPlain)->UseManualTime()->Iterations(3);
BENCHMARK(PixelFormulaLua)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();

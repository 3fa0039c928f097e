// The per-pixel script workload: for each pixel of a 512 x 512 image, with
// x and y in 0..1,
//   r = x*y + 0.5*sin(x*10),  g = clamp(y*y - x, 0, 1),  b = frac(x*7 + y*3)
// as a hand-assembled code list, next to the same formula in native C++ and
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

#include "app/kapp.h"
#include "script/script_local.h"

using namespace kx;

namespace {

constexpr int kSide = 512;
constexpr int kPixels = kSide * kSide;
constexpr uint8_t kAdd = 0, kSub = 1, kMul = 2;
constexpr uint8_t kSin = 0, kFrac = 5, kClamp = 17;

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

struct ScriptImage {
  TKExpression* Holder;
  TDefineVariable *X, *Y, *R, *G, *B;

  ScriptImage() {
    RegisterAllClasses();
    Holder = CreateComponent<TKExpression>();
    TDefineVariable** vars[] = {&X, &Y, &R, &G, &B};
    for (TDefineVariable** v : vars) *v = CreateComponent<TDefineVariable>();
    Assemble();
  }
  ~ScriptImage() {
    for (TKComponent* c : {static_cast<TKComponent*>(Holder), static_cast<TKComponent*>(X), static_cast<TKComponent*>(Y),
                           static_cast<TKComponent*>(R), static_cast<TKComponent*>(G), static_cast<TKComponent*>(B)})
      delete c;
  }

  static KPropertyRef Word(TDefineVariable* v) { return {v, GetProperties(v)->FindByName("Value"), 0}; }
  template <class T> T* Op() { return CreateComponent<T>(Holder->Expression); }
  void Const(float c) { Op<TExpConstantFloat>()->Constant = c; }
  void Load(TDefineVariable* v) { Op<TExpPropValue4>()->Source = Word(v); }
  void Address(TDefineVariable* v) { Op<TExpPropPtr>()->Target = Word(v); }
  void Binary(uint8_t kind) { Op<TExpOpBinaryFloat>()->Kind = kind; }
  void Call(uint8_t function) { Op<TExpFuncCall>()->Kind = function; }

  // What a compiler emits for the three assignments, in order.
  void Assemble() {
    Address(R), Load(X), Load(Y), Binary(kMul), Const(0.5f), Load(X), Const(10), Binary(kMul), Call(kSin),
        Binary(kMul), Binary(kAdd), Op<TExpAssign4>();
    Address(G), Load(Y), Load(Y), Binary(kMul), Load(X), Binary(kSub), Const(0), Const(1), Call(kClamp),
        Op<TExpAssign4>();
    Address(B), Load(X), Const(7), Binary(kMul), Load(Y), Const(3), Binary(kMul), Binary(kAdd), Call(kFrac),
        Op<TExpAssign4>();
    Op<TExpReturn>();
  }
};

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
  std::vector<float> columnX(kSide), image(3 * kPixels);
  for (int column = 0; column < kSide; column++) columnX[column] = static_cast<float>(column) / kSide;
  for (auto _ : state) {
    double start = ThreadSeconds();
    for (int row = 0; row < kSide; row++) {
      float* p = &image[3 * kSide * row];
      const KLane lanes[] = {{&script.X->Value, columnX.data(), 1, nullptr, 0},
                             {&script.R->Value, nullptr, 0, p, 3},
                             {&script.G->Value, nullptr, 0, p + 1, 3},
                             {&script.B->Value, nullptr, 0, p + 2, 3}};
      script.Y->Value = static_cast<float>(row) / kSide;
      if (!RunCodeOver(script.Holder->Expression, lanes, 4, kSide)) {
        state.SkipWithError("the formula did not run a row at a time");
        return;
      }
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

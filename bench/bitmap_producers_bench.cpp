// Generating 256 x 256 bitmaps with three pixel producers, in milliseconds
// per bitmap, drawn in an offscreen window.
//
// BM_BitmapExpression: a TBitmapExpression whose 30-opcode expression sets
// red, green and blue of every pixel. Its reference computes the same
// formula in C++ into a pixel block and uploads it, so the ratio is what
// the interpreter costs per bitmap.
//
// BM_BitmapBlur: a TBitmapBlur of radius 4 (81 samples a pixel) on a copy
// of a generated image (a TBitmapLoad, whose read-back and upload count
// too). Its reference sums the same wrapped box in C++ over a plain block,
// without reading back or uploading.
//
// BM_BitmapBlurWide: the same blur with radius 255 (the box wraps the
// image twice). Its reference is the radius-4 blur, so the ratio shows that
// the cost does not grow with the radius.
//
// BM_BitmapExpressionStopping: an expression whose one opcode stops its run
// on every pixel. Its reference is one opcode that runs to its end, so the
// ratio is what reporting the stop costs.
//
// BM_BitmapCells: a TBitmapCells with 30 random points, style 3 (edge
// distance) and borders. Its reference finds only the nearest point of
// every pixel in C++, the least any cell pattern needs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/kapp.h"
#include "bench_window.h"
#include "bitmap/bitmap_local.h"
#include "gpu/kgpu.h"
#include "render/krender.h"
#include "script/kscript.h"

using namespace kx;

namespace {

constexpr uint8_t kSizeCode = 4;  // 256 pixels
constexpr int32_t kSide = 256;

std::unique_ptr<TKBitmap> NewBitmap() {
  std::unique_ptr<TKBitmap> bitmap(CreateComponent<TKBitmap>());
  bitmap->Width = bitmap->Height = kSizeCode;
  return bitmap;
}

// Appends opcodes in postfix order.
class Ops {
 public:
  explicit Ops(TKComponentList* list) : list_(list) {}
  Ops& Address(TKComponent* c, const char* name, int32_t word) {
    CreateComponent<TExpPropPtr>(list_)->Target = Ref(c, name, word);
    return *this;
  }
  Ops& Value(TKComponent* c, const char* name) {
    CreateComponent<TExpPropValue4>(list_)->Source = Ref(c, name);
    return *this;
  }
  Ops& Number(float value) {
    CreateComponent<TExpConstantFloat>(list_)->Constant = value;
    return *this;
  }
  Ops& Op(char symbol) {
    const char* symbols = "+-*/";
    CreateComponent<TExpOpBinaryFloat>(list_)->Kind = static_cast<uint8_t>(std::strchr(symbols, symbol) - symbols);
    return *this;
  }
  Ops& Assign() {
    CreateComponent<TExpAssign4>(list_);
    return *this;
  }
  Ops& End() {
    CreateComponent<TExpReturn>(list_);
    return *this;
  }

 private:
  TKComponentList* list_;
};

// ---------------------------------------------------------------------------
// Expression

// red = X*X + Y*0.5; green = (X + Y)*0.5 - X*Y; blue = (Y*Y + X)*0.75
void AddFormula(TBitmapExpression* e) {
  Ops(e->Expression)
      .Address(e, "Pixel", 0).Value(e, "X").Value(e, "X").Op('*').Value(e, "Y").Number(0.5f).Op('*').Op('+').Assign()
      .Address(e, "Pixel", 1).Value(e, "X").Value(e, "Y").Op('+').Number(0.5f).Op('*')
      .Value(e, "X").Value(e, "Y").Op('*').Op('-').Assign()
      .Address(e, "Pixel", 2).Value(e, "Y").Value(e, "Y").Op('*').Value(e, "X").Op('+').Number(0.75f).Op('*').Assign()
      .End();
}

void BM_BitmapExpression(benchmark::State& state) {
  EnsureWindow();
  auto bitmap = NewBitmap();
  auto* expression = CreateComponent<TBitmapExpression>(bitmap->Producers);
  AddFormula(expression);
  state.counters["opcodes"] = expression->Expression->Count;
  for (auto _ : state) {
    bitmap->MakeTexture();
    gl.Finish();
  }
}

void BM_BitmapExpression_reference(benchmark::State& state) {
  EnsureWindow();
  auto bitmap = NewBitmap();
  KPixels pixels(kSide * kSide * 4);
  for (auto _ : state) {
    float* p = pixels.data();
    float y = 0;
    for (int32_t row = 0; row < kSide; row++, y += 1.0f / kSide) {
      float x = 0;
      for (int32_t column = 0; column < kSide; column++, x += 1.0f / kSide, p += 4) {
        p[0] = x * x + y * 0.5f;
        p[1] = (x + y) * 0.5f - x * y;
        p[2] = (y * y + x) * 0.75f;
      }
    }
    bitmap->SetPendingPixels(pixels.data(), GL_RGBA, GL_FLOAT);
    bitmap->MakeTexture();
    gl.Finish();
  }
}

// ---------------------------------------------------------------------------
// Blur

void RunBlur(benchmark::State& state, int32_t radius) {
  EnsureWindow();
  auto source = NewBitmap();
  AddFormula(CreateComponent<TBitmapExpression>(source->Producers));
  source->Update();
  auto blurred = NewBitmap();
  CreateComponent<TBitmapLoad>(blurred->Producers)->Bitmap = source.get();
  CreateComponent<TBitmapBlur>(blurred->Producers)->Radius = radius;
  for (auto _ : state) {
    blurred->MakeTexture();
    gl.Finish();
  }
}

void BM_BitmapBlur(benchmark::State& state) { RunBlur(state, 4); }
void BM_BitmapBlurWide(benchmark::State& state) { RunBlur(state, 255); }
void BM_BitmapBlurWide_reference(benchmark::State& state) { RunBlur(state, 4); }

void BM_BitmapBlur_reference(benchmark::State& state) {
  EnsureWindow();
  auto source = NewBitmap();
  AddFormula(CreateComponent<TBitmapExpression>(source->Producers));
  const KPixels pixels = source->ReadPixels();
  std::vector<float> out(kSide * kSide * 3);
  constexpr int r = 4;
  for (auto _ : state) {
    float* rgb = out.data();
    for (int32_t y = 0; y < kSide; y++)
      for (int32_t x = 0; x < kSide; x++, rgb += 3) {
        float sum[3] = {0, 0, 0};
        for (int i = -r; i <= r; i++)
          for (int j = -r; j <= r; j++) {
            const float* p = &pixels[(((y + j) & (kSide - 1)) * kSide + ((x + i) & (kSide - 1))) * 4];
            for (int c = 0; c < 3; c++) sum[c] += p[c];
          }
        for (int c = 0; c < 3; c++) rgb[c] = sum[c] / 81;
      }
    benchmark::DoNotOptimize(out.data());
  }
}

// ---------------------------------------------------------------------------
// Code that stops on every pixel

// One opcode: a float operation with nothing to work on stops the run, a
// constant runs to the end.
template <class Op> void RunOneOpcode(benchmark::State& state) {
  EnsureWindow();
  auto bitmap = NewBitmap();
  CreateComponent<Op>(CreateComponent<TBitmapExpression>(bitmap->Producers)->Expression);
  for (auto _ : state) {
    bitmap->MakeTexture();
    gl.Finish();
  }
}

void BM_BitmapExpressionStopping(benchmark::State& state) { RunOneOpcode<TExpOpBinaryFloat>(state); }
void BM_BitmapExpressionStopping_reference(benchmark::State& state) { RunOneOpcode<TExpConstantFloat>(state); }

// ---------------------------------------------------------------------------
// Cells

void BM_BitmapCells(benchmark::State& state) {
  EnsureWindow();
  auto bitmap = NewBitmap();
  auto* cells = CreateComponent<TBitmapCells>(bitmap->Producers);
  cells->PointCount = 30;
  cells->CellStyle = 3;
  for (auto _ : state) {
    bitmap->MakeTexture();
    gl.Finish();
  }
}

void BM_BitmapCells_reference(benchmark::State& state) {
  std::vector<int32_t> px(30), py(30), nearest(kSide * kSide);
  uint32_t seed = 42;
  for (int k = 0; k < 30; k++) {
    seed = seed * 134775813u + 1;
    px[k] = static_cast<int32_t>(seed % kSide);
    seed = seed * 134775813u + 1;
    py[k] = static_cast<int32_t>(seed % kSide);
  }
  for (auto _ : state) {
    for (int32_t y = 0; y < kSide; y++)
      for (int32_t x = 0; x < kSide; x++) {
        int32_t best = INT32_MAX, index = 0;
        for (int k = 0; k < 30; k++) {
          int32_t dx = std::abs(x - px[k]), dy = std::abs(y - py[k]);
          if (dx > kSide / 2) dx = kSide - dx;
          if (dy > kSide / 2) dy = kSide - dy;
          const int32_t d = dx * dx + dy * dy;
          if (d < best) best = d, index = k;
        }
        nearest[y * kSide + x] = index;
      }
    benchmark::DoNotOptimize(nearest.data());
  }
}

}  // namespace

BENCHMARK(BM_BitmapExpression)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapExpression_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapBlur_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapBlurWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapBlurWide_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapExpressionStopping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapExpressionStopping_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapCells_reference)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

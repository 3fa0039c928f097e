// Bitmap producers: declarations and production.
//
// Producers run inside a bitmap's regeneration; anywhere else (no content,
// no stack, or the content of a mesh) they do nothing. Only bitmaps are
// taken from the stack: whatever else a project's producers left there is
// treated as no input.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap_local.h"
#include "math/kmath.h"
#include "gpu/kgpu.h"
#include "script/kscript.h"

namespace kx {

static constexpr KPropDecl kOptionalArgumentProps[] = {
    KX_PROP(TBitmapProducerWithOptionalArgument, IgnoreInput, pkBoolean),
};
KX_DEFINE_ABSTRACT_CLASS(TBitmapProducerWithOptionalArgument, TContentProducer, kOptionalArgumentProps);

static constexpr KPropDecl kRectProps[] = {
    KX_PROP(TBitmapRect, Color, pkColor).Default(DefColor(0.5f, 0.5f, 0.5f, 1.0f)),
    KX_PROP(TBitmapRect, Rect, pkRect).Default(DefRect(-0.2f, -0.2f, 0.2f, 0.2f)),
};
KX_DEFINE_CLASS(TBitmapRect, TBitmapProducerWithOptionalArgument, kRectProps);

static constexpr KPropDecl kZoomRotateProps[] = {
    KX_PROP(TBitmapZoomRotate, Zoom, pkFloat),
    KX_PROP(TBitmapZoomRotate, Rotation, pkFloat),
    KX_PROP(TBitmapZoomRotate, ScaleX, pkFloat).Default(DefFloat(1.0f)),
    KX_PROP(TBitmapZoomRotate, ScaleY, pkFloat).Default(DefFloat(1.0f)),
};
KX_DEFINE_CLASS(TBitmapZoomRotate, TContentProducer, kZoomRotateProps);

static constexpr KPropDecl kExpressionProps[] = {
    KX_PROP(TBitmapExpression, Expression, pkExpression),
    KX_PROP(TBitmapExpression, X, pkFloat).NotStored(),
    KX_PROP(TBitmapExpression, Y, pkFloat).NotStored(),
    KX_PROP(TBitmapExpression, Pixel, pkColor).NotStored(),
};
KX_DEFINE_CLASS(TBitmapExpression, TBitmapProducerWithOptionalArgument, kExpressionProps);

static constexpr KPropDecl kFromFileProps[] = {
    KX_PROP(TBitmapFromFile, DataFile, pkBinary),
    KX_PROP(TBitmapFromFile, Transparency, pkByte),
    KX_PROP(TBitmapFromFile, HasAlphaLayer, pkBoolean),
};
KX_DEFINE_CLASS(TBitmapFromFile, TContentProducer, kFromFileProps);

static constexpr KPropDecl kBlurProps[] = {
    KX_PROP(TBitmapBlur, Radius, pkInteger),
    KX_PROP(TBitmapBlur, Amount, pkFloat).Default(DefFloat(1.0f)),
    KX_PROP(TBitmapBlur, Kind, pkByte),
};
KX_DEFINE_CLASS(TBitmapBlur, TContentProducer, kBlurProps);

static constexpr KPropDecl kLoadProps[] = {
    KX_PROP(TBitmapLoad, Bitmap, pkComponentRef).RefClass("TKBitmap"),
};
KX_DEFINE_CLASS(TBitmapLoad, TContentProducer, kLoadProps);

static constexpr KPropDecl kCombineProps[] = {
    KX_PROP(TBitmapCombine, Method, pkByte),
    KX_PROP(TBitmapCombine, ExcludeAlpha, pkBoolean),
};
KX_DEFINE_CLASS(TBitmapCombine, TContentProducer, kCombineProps);

static constexpr KPropDecl kCellsProps[] = {
    KX_PROP(TBitmapCells, CellStyle, pkByte),
    KX_PROP(TBitmapCells, PointsPlacement, pkByte),
    KX_PROP(TBitmapCells, RandomSeed, pkInteger).Default(DefInt(42)),
    KX_PROP(TBitmapCells, BorderPixels, pkInteger).Default(DefInt(2)),
    KX_PROP(TBitmapCells, PointCount, pkInteger).Default(DefInt(10)),
};
KX_DEFINE_CLASS(TBitmapCells, TContentProducer, kCellsProps);

namespace {

TKBitmap* TargetBitmap(TContent* content, const TKArrayList* stack) {
  return stack ? ComponentAs<TKBitmap>(content) : nullptr;
}

// The bitmap `depth` items below the top of the stack (0 = the top), if
// that item is one.
TKBitmap* BitmapAt(const TKArrayList* stack, int32_t depth) {
  if (!stack || stack->Count <= depth) return nullptr;
  return ComponentAs<TKBitmap>(static_cast<TKComponent*>(stack->GetItem(stack->Count - 1 - depth)));
}

TKBitmap* PopBitmap(TKArrayList* stack) {
  TKBitmap* top = BitmapAt(stack, 0);
  if (top) stack->Pop();
  return top;
}

size_t PixelCount(const TKBitmap* bitmap) { return static_cast<size_t>(bitmap->PixelWidth()) * bitmap->PixelHeight(); }

// The pixels of `source` cut or padded to the size of `like`.
KPixels PixelsSizedLike(TKBitmap* source, const TKBitmap* like) {
  KPixels pixels = source->ReadPixels();
  if (source->PixelWidth() == like->PixelWidth() && source->PixelHeight() == like->PixelHeight()) return pixels;
  return FitPixels(pixels, source->PixelWidth(), source->PixelHeight(), like->PixelWidth(), like->PixelHeight());
}

// Uploads `pixels` as the whole of `bitmap` and pushes it.
void UploadAndPush(TKBitmap* bitmap, const void* pixels, GLenum format, GLenum type, TKArrayList* stack) {
  bitmap->SetPendingPixels(pixels, format, type);
  bitmap->UseTexture();
  stack->Add(bitmap);
}

}  // namespace

TKBitmap* TBitmapProducerWithOptionalArgument::TakeOptionalInput(TKArrayList* stack) {
  return IgnoreInput ? nullptr : PopBitmap(stack);
}

// ---------------------------------------------------------------------------
// Drawn with OpenGL into a render target

// Redraws `bitmap` over the whole of its own render target.
static void DrawInputOver(TKBitmap* bitmap) {
  gl.Enable(GL_TEXTURE_2D);
  gl.Disable(GL_TEXTURE_GEN_S);
  gl.Disable(GL_TEXTURE_GEN_T);
  bitmap->UseTexture();
  gl.PushMatrix();
  gl.Scalef(2, 2, 2);
  DrawUnitQuad();
  gl.PopMatrix();
  gl.Disable(GL_TEXTURE_2D);
}

void TBitmapRect::Produce(TContent* content, TKArrayList* stack) {
  TKBitmap* target = TargetBitmap(content, stack);
  if (!target) return;
  TKBitmap* input = TakeOptionalInput(stack);
  TKBitmap* bitmap = input ? input : TKBitmap::CreateLike(target);
  bitmap->BeginRenderTarget();
  if (input) {
    DrawInputOver(input);
  } else {
    gl.ClearColor(0, 0, 0, 0);
    gl.Clear(GL_COLOR_BUFFER_BIT);
  }
  gl.Color3f(Color.r, Color.g, Color.b);
  gl.Begin(GL_QUADS);
  gl.Vertex2f(Rect.x1, Rect.y1);
  gl.Vertex2f(Rect.x1, Rect.y2);
  gl.Vertex2f(Rect.x2, Rect.y2);
  gl.Vertex2f(Rect.x2, Rect.y1);
  gl.End();
  gl.Color3f(1, 1, 1);
  bitmap->EndRenderTarget();
  stack->Add(bitmap);
}

// The quad reaches far beyond the target (which shows -1..1), so rotated and
// scaled views still cover it; with Zoom 0 the target shows texture
// coordinates 4 to 5, one copy of the source centred.
void TBitmapZoomRotate::Produce(TContent* content, TKArrayList* stack) {
  TKBitmap* target = TargetBitmap(content, stack);
  if (!target) return;
  TKBitmap* source = PopBitmap(stack);
  if (!source) return WarnMissingInput("no bitmap");
  TKBitmap* bitmap = TKBitmap::CreateLike(target);
  bitmap->BeginRenderTarget();
  source->UseTexture();
  const float lo = Zoom, hi = 9 - Zoom;
  if (Rotation != 0) gl.Rotatef(Rotation * 360, 0, 0, 1);
  gl.Enable(GL_TEXTURE_2D);
  gl.Disable(GL_TEXTURE_GEN_S);
  gl.Disable(GL_TEXTURE_GEN_T);
  gl.Scalef(ScaleX, ScaleY, 1);
  gl.Begin(GL_QUADS);
  gl.TexCoord2f(lo, lo);
  gl.Vertex2f(-9, -9);
  gl.TexCoord2f(lo, hi);
  gl.Vertex2f(-9, 9);
  gl.TexCoord2f(hi, hi);
  gl.Vertex2f(9, 9);
  gl.TexCoord2f(hi, lo);
  gl.Vertex2f(9, -9);
  gl.End();
  delete source;
  bitmap->EndRenderTarget();
  stack->Add(bitmap);
}

// ---------------------------------------------------------------------------
// Computed on pixels read back from textures

// X and Y step by repeated 32-bit additions, so they are the lower-left
// corners of the pixels exactly as a script sees them. A row runs as one
// RunCodeOver where the code allows it, otherwise pixel by pixel.
void TBitmapExpression::Produce(TContent* content, TKArrayList* stack) {
  TKBitmap* target = TargetBitmap(content, stack);
  if (!target) return;
  TKBitmap* input = TakeOptionalInput(stack);
  TKBitmap* bitmap = TKBitmap::CreateLike(input ? input : target);
  KPixels pixels = input ? input->ReadPixels() : KPixels(PixelCount(bitmap) * 4, 0.0f);
  delete input;
  const int32_t w = bitmap->PixelWidth(), h = bitmap->PixelHeight();
  const float stepX = 1.0f / static_cast<float>(w), stepY = 1.0f / static_cast<float>(h);
  std::vector<float> columnX(w);
  for (int32_t column = 1; column < w; column++) columnX[column] = columnX[column - 1] + stepX;
  KSingleStopReport oneReport;
  Y = 0;
  for (int32_t row = 0; row < h; row++) {
    float* pixel = pixels.data() + static_cast<size_t>(row) * w * 4;
    const KLane lanes[] = {{&X, columnX.data(), 1, nullptr, 0},
                           {&Pixel.r, pixel, 4, pixel, 4},
                           {&Pixel.g, pixel + 1, 4, pixel + 1, 4},
                           {&Pixel.b, pixel + 2, 4, pixel + 2, 4},
                           {&Pixel.a, pixel + 3, 4, pixel + 3, 4}};
    if (RunCodeOver(Expression, lanes, 5, w)) {
      X = X + stepX;
    } else {
      RunRow(pixel, w, stepX);
    }
    Y = Y + stepY;
  }
  UploadAndPush(bitmap, pixels.data(), GL_RGBA, GL_FLOAT, stack);
}

// One row pixel by pixel: code that writes X sees its own value advanced.
void TBitmapExpression::RunRow(float* pixel, int32_t w, float stepX) {
  X = 0;
  for (int32_t column = 0; column < w; column++, pixel += 4) {
    Pixel = {pixel[0], pixel[1], pixel[2], pixel[3]};
    RunCode(Expression);
    pixel[0] = Pixel.r;
    pixel[1] = Pixel.g;
    pixel[2] = Pixel.b;
    pixel[3] = Pixel.a;
    X = X + stepX;
  }
}

namespace {

// Alpha of one converted pixel by Transparency code; `data` points at its
// red byte. Codes without a rule are opaque.
uint8_t Opaque(const uint8_t*) { return 255; }
uint8_t BlackIsClear(const uint8_t* data) { return data[0] + data[1] + data[2] != 0 ? 255 : 0; }
uint8_t ByteAfterBlue(const uint8_t* data) { return data[3]; }
uint8_t (*const kAlphaRules[])(const uint8_t*) = {Opaque, BlackIsClear, ByteAfterBlue};

}  // namespace

// Data shorter than the bitmap needs is padded with black. One spare byte
// stays after the data: the alpha of Transparency 2 is the byte after blue,
// which for the last pixel of 3-byte data lies past the end.
void TBitmapFromFile::Produce(TContent* content, TKArrayList* stack) {
  TKBitmap* target = TargetBitmap(content, stack);
  if (!target) return;
  TKBitmap* bitmap = TKBitmap::CreateLike(target);
  const size_t n = PixelCount(bitmap), stride = HasAlphaLayer ? 4 : 3;
  const size_t given = DataFile.Data && DataFile.Size > 0 ? static_cast<size_t>(DataFile.Size) : 0;
  if (given < n * stride)
    WarnAbout(this, "A bitmap's pixel data holds " + std::to_string(given) + " bytes where " + std::to_string(n) +
             " pixels need " + std::to_string(n * stride) + "; the missing pixels are black");
  std::vector<uint8_t> data(n * stride + 1, 0);
  std::copy(DataFile.Data, DataFile.Data + std::min(given, data.size()), data.begin());
  if (Transparency == 0 && !HasAlphaLayer) {
    UploadAndPush(bitmap, data.data(), GL_RGB, GL_UNSIGNED_BYTE, stack);
    return;
  }
  auto rule = Transparency < std::size(kAlphaRules) ? kAlphaRules[Transparency] : Opaque;
  std::vector<uint8_t> rgba(n * 4);
  for (size_t i = 0; i < n; i++) {
    const uint8_t* from = &data[i * stride];
    std::copy(from, from + 3, &rgba[i * 4]);
    rgba[i * 4 + 3] = rule(from);
  }
  UploadAndPush(bitmap, rgba.data(), GL_RGBA, GL_UNSIGNED_BYTE, stack);
}

namespace {

// One sample position of the box along one side, and how often it counts.
struct KTap {
  int32_t Offset;
  int64_t Weight;
};

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Offsets -r..r along a side of n pixels. A box wider than the side wraps
// around it more than once; its offsets are then folded onto 0..n-1, each
// weighted by how often the box covers it.
std::vector<KTap> BoxTaps(int32_t r, int32_t n) {
  std::vector<KTap> taps;
  if (r < 0) return taps;
  if (2 * int64_t{r} + 1 <= n) {
    for (int32_t i = -r; i <= r; i++) taps.push_back({i, 1});
    return taps;
  }
  for (int32_t d = 0; d < n; d++) {
    const int64_t weight = FloorDiv(int64_t{r} - d, n) - FloorDiv(-int64_t{r} - d + n - 1, n) + 1;
    if (weight > 0) taps.push_back({d, weight});
  }
  return taps;
}

// Coordinate i on a side of n pixels that wraps around (the image tiles).
int32_t Wrap(int64_t i, int32_t n) { return static_cast<int32_t>(((i % n) + n) % n); }

// Bitmaps hold 8 bits a channel, so the sums are kept exact in integers,
// which also makes them independent of the order of summing.
uint8_t ChannelByte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255)); }

float BlurredValue(BoxSum sum, float divisor) {
  return static_cast<float>(static_cast<double>(sum) / 255.0) / divisor;
}

// Sums of the box around every position of a ring of values: out[p] is the
// sum of in[(p + i) mod n] for i = -r..r. A box wider than the ring takes it
// whole (2r + 1) div n times, plus (2r + 1) mod n values once more.
void RingBoxSums(const std::vector<BoxSum>& in, int64_t r, std::vector<BoxSum>& out) {
  const int64_t n = static_cast<int64_t>(in.size());
  std::vector<BoxSum> prefix(in.size() + 1, 0);
  for (int64_t k = 0; k < n; k++) prefix[k + 1] = prefix[k] + in[k];
  out.assign(in.size(), 0);
  const int64_t width = 2 * r + 1;
  if (width <= 0) return;
  const BoxSum whole = static_cast<BoxSum>(width / n) * prefix[n];
  const int64_t part = width % n;
  for (int64_t p = 0; p < n; p++) {
    const int64_t from = Wrap(p - r, static_cast<int32_t>(n)), to = from + part;
    const BoxSum rest = to <= n ? prefix[to] - prefix[from] : prefix[n] - prefix[from] + prefix[to - n];
    out[p] = whole + rest;
  }
}

}  // namespace

void BoxBlurPlain(const KPixels& pixels, int32_t w, int32_t h, int32_t rx, int32_t ry, float divisor, float* rgb) {
  const std::vector<KTap> across = BoxTaps(rx, w), down = BoxTaps(ry, h);
  for (int32_t y = 0; y < h; y++) {
    for (int32_t x = 0; x < w; x++, rgb += 3) {
      for (int c = 0; c < 3; c++) {
        BoxSum sum = 0;
        for (const KTap& i : across)
          for (const KTap& j : down) {
            const size_t at = static_cast<size_t>(Wrap(y + j.Offset, h)) * w + Wrap(x + i.Offset, w);
            sum += static_cast<BoxSum>(i.Weight) * j.Weight * ChannelByte(pixels[at * 4 + c]);
          }
        rgb[c] = BlurredValue(sum, divisor);
      }
    }
  }
}

// Separable: box sums along every row, then along every column of those;
// the cost does not depend on the radius.
void BoxBlur(const KPixels& pixels, int32_t w, int32_t h, int32_t rx, int32_t ry, float divisor, float* rgb) {
  const size_t count = static_cast<size_t>(w) * h;
  std::vector<BoxSum> rows(count), line, sums;
  for (int c = 0; c < 3; c++) {
    line.resize(w);
    for (int32_t y = 0; y < h; y++) {
      for (int32_t x = 0; x < w; x++) line[x] = ChannelByte(pixels[(static_cast<size_t>(y) * w + x) * 4 + c]);
      RingBoxSums(line, rx, sums);
      std::copy(sums.begin(), sums.end(), rows.begin() + static_cast<ptrdiff_t>(y) * w);
    }
    line.resize(h);
    for (int32_t x = 0; x < w; x++) {
      for (int32_t y = 0; y < h; y++) line[y] = rows[static_cast<size_t>(y) * w + x];
      RingBoxSums(line, ry, sums);
      for (int32_t y = 0; y < h; y++) rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = BlurredValue(sums[y], divisor);
    }
  }
}

// A box filter over the tiled image; the output has no alpha, so it comes
// out opaque.
void TBitmapBlur::Produce(TContent* content, TKArrayList* stack) {
  if (!TargetBitmap(content, stack)) return;
  TKBitmap* source = PopBitmap(stack);
  if (!source) return WarnMissingInput("no bitmap");
  TKBitmap* bitmap = TKBitmap::CreateLike(source);
  const KPixels pixels = source->ReadPixels();
  delete source;
  const int32_t w = bitmap->PixelWidth(), h = bitmap->PixelHeight();
  const int fx = Kind == 1 ? 0 : 1, fy = Kind == 2 ? 0 : 1;
  const float divisor = Power(static_cast<float>(2 * int64_t{Radius} + 1), static_cast<float>(fx + fy) / Amount);
  std::vector<float> out(PixelCount(bitmap) * 3);
  BoxBlur(pixels, w, h, Radius * fx, Radius * fy, divisor, out.data());
  UploadAndPush(bitmap, out.data(), GL_RGB, GL_FLOAT, stack);
}

void TBitmapLoad::Produce(TContent* content, TKArrayList* stack) {
  TKBitmap* target = TargetBitmap(content, stack);
  if (!target || !Bitmap) return;
  TKBitmap* bitmap = TKBitmap::CreateLike(target);
  const KPixels pixels = PixelsSizedLike(Bitmap, bitmap);
  UploadAndPush(bitmap, pixels.data(), GL_RGBA, GL_FLOAT, stack);
}

namespace {

float Add(float lower, float top) { return std::clamp(lower + top, 0.0f, 1.0f); }
float Subtract(float lower, float top) { return std::clamp(lower - top, 0.0f, 1.0f); }
float (*const kCombineMethods[])(float lower, float top) = {Add, Subtract};

}  // namespace

// The lower bitmap (b) with the top one (a): b + a or b - a. Methods
// without a rule give the top bitmap unchanged.
void TBitmapCombine::Produce(TContent* content, TKArrayList* stack) {
  TKBitmap* target = TargetBitmap(content, stack);
  if (!target) return;
  if (!BitmapAt(stack, 0) || !BitmapAt(stack, 1)) return WarnMissingInput("fewer than two bitmaps");
  TKBitmap* a = PopBitmap(stack);
  TKBitmap* b = PopBitmap(stack);
  TKBitmap* bitmap = TKBitmap::CreateLike(target);
  const KPixels pb = PixelsSizedLike(b, bitmap);
  KPixels pa = PixelsSizedLike(a, bitmap);
  delete a;
  delete b;
  if (Method < std::size(kCombineMethods)) {
    const int channels = ExcludeAlpha ? 3 : 4;
    for (size_t i = 0; i < pa.size(); i += 4)
      for (int c = 0; c < channels; c++) pa[i + c] = kCombineMethods[Method](pb[i + c], pa[i + c]);
  }
  UploadAndPush(bitmap, pa.data(), GL_RGBA, GL_FLOAT, stack);
}

// ---------------------------------------------------------------------------
// Cells

namespace {

constexpr int32_t kMostCellPoints = 30;


// Point positions by PointsPlacement; the fixed layouts also fix the count.
void RandomPlace(int32_t, int32_t w, int32_t h, int32_t&, KCellPoint& p) {
  p.Y = RandomInt(h);
  p.X = RandomInt(w);
}
void FourStaggered(int32_t i, int32_t w, int32_t h, int32_t& count, KCellPoint& p) {
  count = 4;
  p.X = ((i % 2) * w) / 2;
  p.Y = (i * h) / 4;
}
void TwoDiagonal(int32_t i, int32_t w, int32_t h, int32_t& count, KCellPoint& p) {
  count = 2;
  p.X = (i * w) / 2;
  p.Y = (i * h) / 2;
}
void (*const kPlacements[])(int32_t i, int32_t w, int32_t h, int32_t& count, KCellPoint& p) = {
    RandomPlace, FourStaggered, TwoDiagonal};

// Distance along a side of n pixels that wraps around.
int32_t WrappedDistance(int32_t a, int32_t b, int32_t n) {
  const int32_t d = std::abs(a - b);
  return d > n / 2 ? n - d : d;
}

// What a cell style needs to know of one pixel.
struct KCellPixel {
  float D1, D2, S1, DMax;
  bool A, B;  // a neighbour at the border distance has another nearest / second-nearest point
  uint8_t Placement;
};

float Style1(const KCellPixel& p) { return p.A ? 0 : 1 - std::sqrt(p.D1 / p.S1); }
float Style2(const KCellPixel& p) { return std::sqrt(p.D1 / p.DMax) + (p.A ? 0.25f : 0); }
float Style3(const KCellPixel& p) {
  if (p.A) return 0;
  float v = (std::sqrt(p.D2) - std::sqrt(p.D1)) / std::sqrt(p.DMax);
  if (p.Placement == 2) v /= 1.414f;
  if (p.Placement == 1) v /= 1.732f;
  return v;
}
float Style4(const KCellPixel& p) { return std::sqrt(p.D1) * std::sqrt(p.D2) / p.DMax; }
float Style5(const KCellPixel& p) {
  if (p.A) return Power(p.D1 / p.S1, 1.5f) + 0.25f;
  return Power(p.D1 / p.S1, p.B ? 1.8f : 1.5f);
}
float (*const kGreyStyles[])(const KCellPixel& p) = {Style1, Style2, Style3, Style4, Style5};

std::vector<KCellPoint> PlacePoints(const TBitmapCells& cells, int32_t w, int32_t h) {
  std::vector<KCellPoint> points;
  if (cells.PointsPlacement >= std::size(kPlacements)) return points;
  int32_t count = cells.PointCount;
  for (int32_t i = 0; i < count && i < kMostCellPoints; i++) {
    KCellPoint p;
    kPlacements[cells.PointsPlacement](i, w, h, count, p);
    for (float& c : p.Color) c = RandomFloat();
    points.push_back(p);
  }
  return points;
}

// Four pixels side by side (the compiler's generic vectors: SSE2, NEON or
// wasm SIMD where the target has them, plain registers elsewhere).
typedef int32_t Int4 __attribute__((vector_size(16)));
constexpr int32_t kLanes = 4;

int32_t PaddedWidth(int32_t w) { return (w + kLanes - 1) & ~(kLanes - 1); }

Int4 Load4(const int32_t* p) {
  Int4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void Store4(int32_t* p, Int4 v) { std::memcpy(p, &v, sizeof v); }
// Lanes of a where the mask is set (all ones), of b elsewhere.
Int4 Select(Int4 mask, Int4 a, Int4 b) { return (mask & a) | (~mask & b); }

// Squared wrapped distance along the x side from every column to every
// point, a padded row per point.
std::vector<int32_t> ColumnDistances(const std::vector<KCellPoint>& points, int32_t w) {
  const int32_t stride = PaddedWidth(w);
  std::vector<int32_t> table(points.size() * static_cast<size_t>(stride));
  for (size_t j = 0; j < points.size(); j++)
    for (int32_t x = 0; x < w; x++) {
      const int32_t dx = WrappedDistance(x, points[j].X, w);
      table[j * stride + x] = dx * dx;
    }
  return table;
}

// One row of the field, padded to whole vectors.
struct KCellRow {
  std::vector<int32_t> D1, D2, K1, K2;
  explicit KCellRow(int32_t w) : D1(PaddedWidth(w)), D2(PaddedWidth(w)), K1(PaddedWidth(w)), K2(PaddedWidth(w)) {}
};

// One row of the field, point by point: four pixels of the row against one
// point at a time. The first point is the nearest so far; the
// second-nearest starts at (x - 1)^2 + (h - 1)^2, which stays when there is
// only one point.
void MeasureRow(const std::vector<KCellPoint>& points, const int32_t* columns, int32_t y, int32_t w, int32_t h,
                KCellRow& row) {
  const int32_t stride = PaddedWidth(w);
  const int32_t dy0 = WrappedDistance(y, points[0].Y, h);
  for (int32_t x = 0; x < stride; x++) {
    row.D1[x] = columns[x] + dy0 * dy0;
    row.D2[x] = (x - 1) * (x - 1) + (h - 1) * (h - 1);
    row.K1[x] = row.K2[x] = 0;
  }
  for (int32_t j = 1; j < static_cast<int32_t>(points.size()); j++) {
    const int32_t dy = WrappedDistance(y, points[j].Y, h);
    const int32_t* dx2 = columns + static_cast<size_t>(j) * stride;
    const Int4 dy2 = Int4{} + dy * dy, point = Int4{} + j;
    for (int32_t x = 0; x < stride; x += kLanes) {
      const Int4 d = Load4(dx2 + x) + dy2, near = Load4(&row.D1[x]), next = Load4(&row.D2[x]);
      const Int4 nearK = Load4(&row.K1[x]), nextK = Load4(&row.K2[x]);
      const Int4 nearer = d < near, second = d < next;
      Store4(&row.D2[x], Select(nearer, near, Select(second, d, next)));
      Store4(&row.K2[x], Select(nearer, nearK, Select(second, point, nextK)));
      Store4(&row.D1[x], Select(nearer, d, near));
      Store4(&row.K1[x], Select(nearer, point, nearK));
    }
  }
}

// Where the border test looks: the pixels `e` to either side, wrapped,
// as indices into a row (columns) or as rows.
std::vector<int32_t> BorderNeighbours(int32_t e, int32_t n) {
  std::vector<int32_t> around(2 * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) {
    around[2 * i] = Wrap(int64_t{i} - e, n);
    around[2 * i + 1] = Wrap(int64_t{i} + e, n);
  }
  return around;
}

// Whether a neighbour `e` pixels to the left, right, below or above
// (wrapped) has another nearest point (a) or another second-nearest (b).
struct KBorders {
  std::vector<int32_t> Columns, Rows;
  int32_t W;
  bool On;

  KBorders(int32_t e, int32_t w, int32_t h) : W(w), On(e > 0) {
    if (On) Columns = BorderNeighbours(e, w), Rows = BorderNeighbours(e, h);
  }
  void Flags(const KCellField& f, int32_t x, int32_t y, bool& a, bool& b) const {
    a = b = false;
    if (!On) return;
    const size_t here = static_cast<size_t>(y) * W + x;
    const size_t around[4] = {static_cast<size_t>(y) * W + Columns[2 * x], static_cast<size_t>(y) * W + Columns[2 * x + 1],
                              static_cast<size_t>(Rows[2 * y]) * W + x, static_cast<size_t>(Rows[2 * y + 1]) * W + x};
    for (size_t n : around) {
      a = a || f.K1[n] != f.K1[here];
      b = b || f.K2[n] != f.K2[here];
    }
  }
};

// Style 0 colours a cell by its point (black on borders); the others are
// grey levels from the distances. Styles past the table are black.
void ColorCells(const TBitmapCells& cells, const std::vector<KCellPoint>& points, const KCellField& field,
                int32_t dmax, int32_t w, int32_t h, float* out) {
  const uint8_t style = cells.CellStyle;
  const KBorders borders(cells.BorderPixels, w, h);
  float (*const grey)(const KCellPixel&) = style <= std::size(kGreyStyles) && style > 0 ? kGreyStyles[style - 1] : nullptr;
  size_t i = 0;
  for (int32_t y = 0; y < h; y++) {
    for (int32_t x = 0; x < w; x++, i++, out += 4) {
      const KCellPoint& nearest = points[field.K1[i]];
      bool a, b;
      borders.Flags(field, x, y, a, b);
      out[3] = 1;
      if (style == 0) {
        for (int c = 0; c < 3; c++) out[c] = a ? 0 : nearest.Color[c];
        continue;
      }
      const KCellPixel p = {static_cast<float>(field.D1[i]), static_cast<float>(field.D2[i]),
                           static_cast<float>(nearest.MaxDist), static_cast<float>(dmax), a, b, cells.PointsPlacement};
      out[0] = out[1] = out[2] = grey ? grey(p) : 0;
    }
  }
}

}  // namespace

// Nearest and second-nearest points of every pixel; also each point's
// MaxDist. Returns the largest nearest distance of all pixels.
int32_t MeasureCells(std::vector<KCellPoint>& points, int32_t w, int32_t h, KCellField& field) {
  const std::vector<int32_t> columns = ColumnDistances(points, w);
  KCellRow measured(w);
  int32_t dmax = 0;
  for (int32_t y = 0; y < h; y++) {
    MeasureRow(points, columns.data(), y, w, h, measured);
    const size_t row = static_cast<size_t>(y) * w;
    std::copy_n(measured.D1.begin(), w, field.D1.begin() + row);
    std::copy_n(measured.D2.begin(), w, field.D2.begin() + row);
    std::copy_n(measured.K1.begin(), w, field.K1.begin() + row);
    std::copy_n(measured.K2.begin(), w, field.K2.begin() + row);
    for (size_t i = row; i < row + w; i++) {
      points[field.K1[i]].MaxDist = std::max(points[field.K1[i]].MaxDist, field.D1[i]);
      dmax = std::max(dmax, field.D1[i]);
    }
  }
  return dmax;
}

// The field measured as the definition reads: every pixel against every
// point in turn. What MeasureCells must match, kept for the tests.
int32_t MeasureCellsOneByOne(std::vector<KCellPoint>& points, int32_t w, int32_t h, KCellField& field) {
  int32_t dmax = 0;
  size_t i = 0;
  for (int32_t y = 0; y < h; y++) {
    for (int32_t x = 0; x < w; x++, i++) {
      const int32_t start = (x - 1) * (x - 1) + (h - 1) * (h - 1);
      int32_t d1 = start, d2 = start, k1 = 0, k2 = 0;
      for (int32_t j = 0; j < static_cast<int32_t>(points.size()); j++) {
        const int32_t dx = WrappedDistance(x, points[j].X, w), dy = WrappedDistance(y, points[j].Y, h);
        const int32_t d = dx * dx + dy * dy;
        if (j == 0) {
          d1 = d;
          k1 = 0;
        } else if (d < d1) {
          d2 = d1, k2 = k1, d1 = d, k1 = j;
        } else if (d < d2) {
          d2 = d, k2 = j;
        }
      }
      field.D1[i] = d1, field.D2[i] = d2, field.K1[i] = k1, field.K2[i] = k2;
      points[k1].MaxDist = std::max(points[k1].MaxDist, d1);
      dmax = std::max(dmax, d1);
    }
  }
  return dmax;
}

// Uses its own random sequence from RandomSeed, so the image is the same on
// every generation and the program's sequence is left where it was.
// Without points (none asked for, or a placement code without a layout)
// the image is opaque black.
void TBitmapCells::Produce(TContent* content, TKArrayList* stack) {
  TKBitmap* target = TargetBitmap(content, stack);
  if (!target) return;
  TKBitmap* bitmap = TKBitmap::CreateLike(target);
  const int32_t w = bitmap->PixelWidth(), h = bitmap->PixelHeight();
  const uint32_t savedSeed = RandomState;
  RandomState = static_cast<uint32_t>(RandomSeed);
  std::vector<KCellPoint> points = PlacePoints(*this, w, h);
  RandomState = savedSeed;
  KPixels out(PixelCount(bitmap) * 4, 0.0f);
  if (points.empty()) {
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 1;
  } else {
    KCellField field(PixelCount(bitmap));
    const int32_t dmax = MeasureCells(points, w, h, field);
    ColorCells(*this, points, field, dmax, w, h, out.data());
  }
  UploadAndPush(bitmap, out.data(), GL_RGBA, GL_FLOAT, stack);
}

}  // namespace kx

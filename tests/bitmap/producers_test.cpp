// Bitmap producers, checked through the pixels of the bitmaps they make.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>

#include "bitmap_fixture.h"
#include "math/kmath.h"

using namespace kx;

namespace {

const Rgba kClear = {0, 0, 0, 0};
const Rgba kGrey = {0.5f, 0.5f, 0.5f, 1};
const Rgba kRed = {1, 0, 0, 1};

using Bitmap = std::unique_ptr<TKBitmap>;

TBitmapRect* AddRect(TKBitmap* bitmap, KRect rect, Color4 color, bool ignoreInput = false) {
  auto* producer = AddProducer<TBitmapRect>(bitmap);
  producer->Rect = rect;
  producer->Color = color;
  producer->IgnoreInput = ignoreInput ? 1 : 0;
  return producer;
}

// A producer that pushes `bitmap` (handed over to the stack) when run once.
void AddPush(TKBitmap* target, TKBitmap* bitmap) {
  AddStackProbe(target, [bitmap](TContent*, TKArrayList* stack) { stack->Add(bitmap); });
}

// RGBA bytes of a w x h image with one opaque pixel of `color` at (x, y).
std::vector<uint8_t> OnePixel(int32_t w, int32_t h, int32_t x, int32_t y, std::vector<uint8_t> color) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
  std::copy(color.begin(), color.end(), &rgba[(static_cast<size_t>(y) * w + x) * 4]);
  return rgba;
}

// The stack as the producers leave it, without adoption.
std::vector<int32_t> StackWidthsAfter(TKBitmap* bitmap) {
  std::vector<int32_t> widths;
  AddStackProbe(bitmap, [&](TContent*, TKArrayList* stack) {
    for (int32_t i = 0; i < stack->Count; i++) widths.push_back(static_cast<TKBitmap*>(stack->GetItem(i))->PixelWidth());
  });
  bitmap->Update();
  return widths;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rectangles

// The default rectangle spans -0.2..0.2 of -1..1: pixels 26 to 37 of 64.
TEST(BitmapRect, DefaultsGiveAGreySquareOnTransparentBlack) {
  EnsureBitmapWindow();
  Bitmap bitmap(NewBitmap());
  AddProducer<TBitmapRect>(bitmap.get());
  bitmap->Update();
  PixelView pixels(bitmap.get());
  ASSERT_EQ(pixels.Width(), 64);
  ExpectPixel(pixels.At(26, 26), kGrey, "lower-left corner of the square");
  ExpectPixel(pixels.At(37, 37), kGrey, "upper-right corner of the square");
  ExpectPixel(pixels.At(37, 26), kGrey, "lower-right corner of the square");
  for (auto [x, y] : {std::pair{25, 30}, {38, 30}, {30, 25}, {30, 38}, {0, 0}, {63, 63}})
    ExpectPixel(pixels.At(x, y), kClear, "outside at " + std::to_string(x) + "," + std::to_string(y));
}

// The second rectangle draws over the first one's bitmap; with IgnoreInput
// it starts from a blank bitmap and the first stays below it on the stack.
TEST(BitmapRect, ASecondRectangleDrawsOverTheFirstUnlessItIgnoresIt) {
  EnsureBitmapWindow();
  for (bool ignore : {false, true}) {
    Bitmap bitmap(NewBitmap());
    AddRect(bitmap.get(), {-1, -1, 0, 0}, {1, 0, 0, 1});
    AddRect(bitmap.get(), {0, 0, 1, 1}, {0, 0, 1, 1}, ignore);
    Bitmap probe(NewBitmap());
    AddRect(probe.get(), {-1, -1, 0, 0}, {1, 0, 0, 1});
    AddRect(probe.get(), {0, 0, 1, 1}, {0, 0, 1, 1}, ignore);
    EXPECT_EQ(StackWidthsAfter(probe.get()).size(), ignore ? 2u : 1u);

    bitmap->Update();
    PixelView pixels(bitmap.get());
    ExpectPixel(pixels.At(63, 63), {0, 0, 1, 1}, "second rectangle");
    ExpectPixel(pixels.At(0, 0), ignore ? kClear : kRed, "first rectangle, lower left");
    ExpectPixel(pixels.At(0, 63), kClear, "upper left");
  }
}

// ---------------------------------------------------------------------------
// Zoom and rotation

// The source is red where x and y are below -0.25 (pixels 0 to 23 of 64).
TEST(BitmapZoomRotate, CopiesTurnsAndMagnifiesAboutTheCentre) {
  EnsureBitmapWindow();
  struct Case {
    const char* Name;
    float Zoom, Rotation;
    std::vector<std::tuple<int, int, Rgba>> Expected;
  } cases[] = {
      {"copy", 0, 0, {{20, 20, kRed}, {23, 2, kRed}, {24, 2, kClear}, {56, 8, kClear}}},
      // A quarter turn counter-clockwise takes the lower-left corner to the lower right.
      {"quarter turn", 0, 0.25f, {{56, 8, kRed}, {8, 8, kClear}, {56, 56, kClear}}},
      // Zoom 2.25 shows half a copy across the target (texture 0.25 to 0.75),
      // so the red corner ends at pixel 16.
      {"zoom", 2.25f, 0, {{12, 12, kRed}, {20, 20, kClear}, {56, 8, kClear}}},
  };
  for (const Case& c : cases) {
    Bitmap bitmap(NewBitmap());
    AddRect(bitmap.get(), {-1, -1, -0.25f, -0.25f}, {1, 0, 0, 1});
    auto* zoom = AddProducer<TBitmapZoomRotate>(bitmap.get());
    zoom->Zoom = c.Zoom;
    zoom->Rotation = c.Rotation;
    bitmap->Update();
    PixelView pixels(bitmap.get());
    for (const auto& [x, y, colour] : c.Expected)
      ExpectPixel(pixels.At(x, y), colour, std::string(c.Name) + " at " + std::to_string(x) + "," + std::to_string(y));
  }
}

TEST(BitmapZoomRotate, DoesNothingOnAnEmptyStack) {
  EnsureBitmapWindow();
  Bitmap bitmap(NewBitmap());
  AddProducer<TBitmapZoomRotate>(bitmap.get());
  EXPECT_TRUE(StackWidthsAfter(bitmap.get()).empty());
}

// ---------------------------------------------------------------------------
// Per-pixel expressions

// X and Y are the lower-left corners of the pixels; the image is not square,
// so swapped axes show.
TEST(BitmapExpression, GradientRunsFromTheLowerLeftCorner) {
  EnsureBitmapWindow();
  Bitmap bitmap(NewBitmap(0, 1));
  auto* e = AddProducer<TBitmapExpression>(bitmap.get());
  Code(e->Expression)
      .Address(e, "Pixel", 0).Value(e, "X").Assign()
      .Address(e, "Pixel", 1).Value(e, "Y").Assign()
      .Address(e, "Pixel", 3).Number(1).Assign()
      .End();
  bitmap->Update();
  PixelView pixels(bitmap.get());
  ExpectPixel(pixels.At(0, 0), {0, 0, 0, 1}, "lower left");
  ExpectPixel(pixels.At(15, 31), {15.0f / 16, 31.0f / 32, 0, 1}, "upper right");
  ExpectPixel(pixels.At(15, 0), {15.0f / 16, 0, 0, 1}, "lower right");
  EXPECT_FLOAT_EQ(e->X, 15.0f / 16 + 1.0f / 16);
  EXPECT_FLOAT_EQ(e->Y, 1.0f);
}

// Code that writes X sees, at the next pixel, its own value advanced by a
// step: X = X / 2 settles towards two steps.
TEST(BitmapExpression, WrittenXCarriesToTheNextPixel) {
  EnsureBitmapWindow();
  Bitmap bitmap(NewBitmap(0, 0));
  auto* e = AddProducer<TBitmapExpression>(bitmap.get());
  Code(e->Expression)
      .Address(e, "X").Value(e, "X").Number(0.5f).Op('*').Assign()
      .Address(e, "Pixel", 0).Value(e, "X").Number(8).Op('*').Assign()
      .End();
  bitmap->Update();
  PixelView pixels(bitmap.get());
  float x = 0;
  for (int32_t column = 0; column < 16; column++) {
    x *= 0.5f;
    ExpectPixel(pixels.At(column, 3), {x * 8, 0, 0, 0}, "column " + std::to_string(column));
    x += 1.0f / 16;
  }
  EXPECT_FLOAT_EQ(e->X, x);
}

// With input the expression starts from the input's pixels and makes a
// bitmap of the input's size.
TEST(BitmapExpression, WorksOnTheInputBitmap) {
  EnsureBitmapWindow();
  Bitmap bitmap(NewBitmap(2, 2));
  AddPush(bitmap.get(), BitmapFromBytes(0, 0, OnePixel(16, 16, 3, 5, {255, 0, 0, 255})));
  auto* e = AddProducer<TBitmapExpression>(bitmap.get());
  Code(e->Expression).Address(e, "Pixel", 2).Value(e, "Pixel", 0).Number(0.5f).Op('*').Assign().End();
  bitmap->Update();
  PixelView pixels(bitmap.get());
  ASSERT_EQ(pixels.Width(), 16);
  ExpectPixel(pixels.At(3, 5), {1, 0, 0.5f, 1}, "the input's pixel");
  ExpectPixel(pixels.At(4, 5), kClear, "elsewhere");
}

// ---------------------------------------------------------------------------
// Raw pixel data

TEST(BitmapFromFile, TransparencyRulesGiveAlpha) {
  EnsureBitmapWindow();
  // Two pixels: pure black, then (10, 20, 30); with an alpha layer their
  // alphas are 40 and 200.
  const std::vector<uint8_t> rgb = {0, 0, 0, 10, 20, 30};
  const std::vector<uint8_t> rgba = {0, 0, 0, 40, 10, 20, 30, 200};
  struct Case {
    uint8_t Transparency;
    bool AlphaLayer;
    float FirstAlpha, SecondAlpha;
  } cases[] = {
      {0, false, 1, 1},
      {1, false, 0, 1},
      {0, true, 1, 1},
      {2, true, 40 / 255.0f, 200 / 255.0f},
      {1, true, 0, 1},
      // Without an alpha layer the byte after blue is the next pixel's red.
      {2, false, 10 / 255.0f, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t>& head = c.AlphaLayer ? rgba : rgb;
    std::vector<uint8_t> data(16 * 16 * (c.AlphaLayer ? 4 : 3), 0);
    std::copy(head.begin(), head.end(), data.begin());
    Bitmap bitmap(NewBitmap(0, 0));
    auto* file = AddProducer<TBitmapFromFile>(bitmap.get());
    file->Transparency = c.Transparency;
    file->HasAlphaLayer = c.AlphaLayer ? 1 : 0;
    file->DataFile.Size = static_cast<int32_t>(data.size());
    file->DataFile.Data = static_cast<uint8_t*>(std::malloc(data.size()));
    std::copy(data.begin(), data.end(), file->DataFile.Data);
    bitmap->Update();
    PixelView pixels(bitmap.get());
    const std::string where = "transparency " + std::to_string(c.Transparency) + (c.AlphaLayer ? " with" : " without") +
                              " alpha layer";
    ExpectPixel(pixels.At(0, 0), {0, 0, 0, c.FirstAlpha}, where + ", first pixel");
    ExpectPixel(pixels.At(1, 0), {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, c.SecondAlpha}, where + ", second pixel");
  }
}

TEST(BitmapFromFile, ShortDataIsPaddedWithBlackAndReported) {
  EnsureBitmapWindow();
  Bitmap bitmap(NewBitmap(3, 3));
  auto* file = AddProducer<TBitmapFromFile>(bitmap.get());
  file->DataFile.Size = 49151;  // 128 x 128 pixels of 3 bytes need 49,152
  file->DataFile.Data = static_cast<uint8_t*>(std::malloc(file->DataFile.Size));
  std::fill(file->DataFile.Data, file->DataFile.Data + file->DataFile.Size, 255);
  testing::internal::CaptureStderr();
  bitmap->Update();
  const std::string warning = testing::internal::GetCapturedStderr();
  EXPECT_NE(warning.find("holds 49151 bytes where 16384 pixels need 49152"), std::string::npos) << warning;
  PixelView pixels(bitmap.get());
  ExpectPixel(pixels.At(127, 126), {1, 1, 1, 1}, "given");
  ExpectPixel(pixels.At(127, 127), {1, 1, 0, 1}, "last pixel, blue missing");

  file->DataFile.Size = 0;
  std::free(file->DataFile.Data);
  file->DataFile.Data = nullptr;
  bitmap->MakeTexture();
  ExpectPixel(PixelView(bitmap.get()).At(5, 5), {0, 0, 0, 1}, "no data at all");
}

// ---------------------------------------------------------------------------
// Blur

namespace {

// A 16 x 16 blur of one white pixel at (0, 0), so the wrap shows.
PixelView BlurOfOnePixel(Bitmap& bitmap, int32_t radius, uint8_t kind, float amount = 1) {
  bitmap.reset(NewBitmap(0, 0));
  AddPush(bitmap.get(), BitmapFromBytes(0, 0, OnePixel(16, 16, 0, 0, {255, 255, 255, 255})));
  auto* blur = AddProducer<TBitmapBlur>(bitmap.get());
  blur->Radius = radius;
  blur->Kind = kind;
  blur->Amount = amount;
  bitmap->Update();
  return PixelView(bitmap.get());
}

}  // namespace

TEST(BitmapBlur, RadiusZeroKeepsTheImageAndMakesItOpaque) {
  EnsureBitmapWindow();
  Bitmap bitmap(NewBitmap());
  AddProducer<TBitmapRect>(bitmap.get());
  AddProducer<TBitmapBlur>(bitmap.get());
  bitmap->Update();
  PixelView pixels(bitmap.get());
  ExpectPixel(pixels.At(30, 30), kGrey, "inside the square");
  ExpectPixel(pixels.At(0, 0), {0, 0, 0, 1}, "outside the square");
}

// The box wraps around the edges (the image tiles).
TEST(BitmapBlur, KindsChooseTheDirectionsAndTheBoxWraps) {
  EnsureBitmapWindow();
  struct Case {
    uint8_t Kind;
    std::vector<std::tuple<int, int, float>> Expected;
  } cases[] = {
      {0, {{0, 0, 1 / 9.0f}, {15, 15, 1 / 9.0f}, {1, 15, 1 / 9.0f}, {2, 0, 0}}},
      {1, {{0, 1, 1 / 3.0f}, {0, 15, 1 / 3.0f}, {1, 0, 0}, {15, 0, 0}}},
      {2, {{1, 0, 1 / 3.0f}, {15, 0, 1 / 3.0f}, {0, 1, 0}, {0, 15, 0}}},
  };
  for (const Case& c : cases) {
    Bitmap bitmap;
    PixelView pixels = BlurOfOnePixel(bitmap, 1, c.Kind);
    for (const auto& [x, y, v] : c.Expected)
      ExpectPixel(pixels.At(x, y), {v, v, v, 1}, "kind " + std::to_string(c.Kind) + " at " + std::to_string(x) +
                                                     "," + std::to_string(y));
  }
}

TEST(BitmapBlur, AmountScalesTheDivisor) {
  EnsureBitmapWindow();
  Bitmap bitmap;
  // Divisor 3 ^ (2 / 0.5) = 81 instead of 9.
  ExpectPixel(BlurOfOnePixel(bitmap, 1, 0, 0.5f).At(0, 0), {1 / 81.0f, 1 / 81.0f, 1 / 81.0f, 1}, "amount 0.5");
}

// A box wider than the image covers some pixels more than once: offset i
// reaches the white pixel from x when i = 16k - x, for k from (x - r) / 16
// up to (x + r) / 16.
TEST(BitmapBlur, ARadiusLargerThanTheImageWrapsRepeatedly) {
  EnsureBitmapWindow();
  for (int32_t radius : {20, 100000000}) {
    Bitmap bitmap;
    PixelView pixels = BlurOfOnePixel(bitmap, radius, 2, 1);
    for (int32_t x = 0; x < 16; x++) {
      const double hits = std::floor((x + double(radius)) / 16) - std::ceil((x - double(radius)) / 16) + 1;
      const float v = static_cast<float>(hits / (2.0 * radius + 1));
      ExpectPixel(pixels.At(x, 0), {v, v, v, 1}, "radius " + std::to_string(radius) + " at " + std::to_string(x));
    }
  }
}

// The blur sums rows, then columns, at a cost that does not grow with the
// radius; it must give exactly what summing every sample of the box gives.
TEST(BitmapBlur, TheSeparableSumsMatchSummingEverySample) {
  struct Case {
    int32_t W, H, Rx, Ry;
  } cases[] = {
      {16, 16, 0, 0},  {16, 16, 1, 1},   {16, 8, 3, 0},    {8, 16, 0, 5},          {16, 16, 7, 8},
      {16, 16, 8, 7},  {16, 32, 20, 33}, {1, 16, 3, 2},    {16, 16, -1, 2},        {16, 16, 2, -5},
      {32, 16, 255, 255}, {16, 16, INT32_MAX, INT32_MAX}, {16, 16, 100000000, 3},
  };
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    KPixels pixels(static_cast<size_t>(c.W) * c.H * 4);
    for (float& p : pixels) {
      seed = seed * 1664525u + 1013904223u;
      p = static_cast<float>(seed >> 24) / 255.0f;
    }
    const size_t n = static_cast<size_t>(c.W) * c.H * 3;
    std::vector<float> fast(n), plain(n);
    const float divisor = 3.0f;
    BoxBlur(pixels, c.W, c.H, c.Rx, c.Ry, divisor, fast.data());
    BoxBlurPlain(pixels, c.W, c.H, c.Rx, c.Ry, divisor, plain.data());
    const std::string name = std::to_string(c.W) + "x" + std::to_string(c.H) + " radius " + std::to_string(c.Rx) +
                             "," + std::to_string(c.Ry);
    ASSERT_EQ(std::memcmp(fast.data(), plain.data(), n * sizeof(float)), 0) << name;
  }
}

TEST(BitmapBlur, DoesNothingOnAnEmptyStack) {
  EnsureBitmapWindow();
  Bitmap bitmap(NewBitmap());
  AddProducer<TBitmapBlur>(bitmap.get());
  EXPECT_TRUE(StackWidthsAfter(bitmap.get()).empty());
}

// ---------------------------------------------------------------------------
// Load and combine

TEST(BitmapLoad, CopiesAnotherBitmapClippedToTheProducedSize) {
  EnsureBitmapWindow();
  Bitmap source(NewBitmap(1, 1));
  AddRect(source.get(), {-1, -1, 1, 1}, {0, 1, 0, 1});
  struct Case {
    uint8_t Code;
    int32_t Size;
  } cases[] = {{1, 32}, {0, 16}, {2, 64}};
  for (const Case& c : cases) {
    Bitmap bitmap(NewBitmap(c.Code, c.Code));
    AddProducer<TBitmapLoad>(bitmap.get())->Bitmap = source.get();
    bitmap->Update();
    PixelView pixels(bitmap.get());
    ASSERT_EQ(pixels.Width(), c.Size);
    ExpectPixel(pixels.At(0, 0), {0, 1, 0, 1}, "lower left, size " + std::to_string(c.Size));
    ExpectPixel(pixels.At(c.Size - 1, c.Size - 1), c.Size > 32 ? kClear : Rgba{0, 1, 0, 1},
                "upper right, size " + std::to_string(c.Size));
  }
}

TEST(BitmapLoad, DoesNothingWithoutABitmap) {
  EnsureBitmapWindow();
  Bitmap bitmap(NewBitmap());
  AddProducer<TBitmapLoad>(bitmap.get());
  EXPECT_TRUE(StackWidthsAfter(bitmap.get()).empty());
}

// The lower bitmap (0.5, 0.5, 0, 1) with the top one (0.75, 0, 0.75, 1):
// sums clamp to 1, differences to 0; methods without a rule give the top.
TEST(BitmapCombine, AddsOrSubtractsTheTopBitmapFromTheOneBelow) {
  EnsureBitmapWindow();
  struct Case {
    uint8_t Method;
    bool ExcludeAlpha;
    Rgba Expected;
  } cases[] = {
      {0, false, {1, 0.5f, 0.75f, 1}},
      {1, false, {0, 0.5f, 0, 0}},
      {1, true, {0, 0.5f, 0, 1}},
      {5, false, {0.75f, 0, 0.75f, 1}},
  };
  for (const Case& c : cases) {
    Bitmap bitmap(NewBitmap(0, 0));
    AddRect(bitmap.get(), {-1, -1, 1, 1}, {0.5f, 0.5f, 0, 1});
    AddPush(bitmap.get(), BitmapFromBytes(0, 0, OnePixel(16, 16, 2, 2, {191, 0, 191, 255})));
    auto* combine = AddProducer<TBitmapCombine>(bitmap.get());
    combine->Method = c.Method;
    combine->ExcludeAlpha = c.ExcludeAlpha ? 1 : 0;
    bitmap->Update();
    ExpectPixel(PixelView(bitmap.get()).At(2, 2), c.Expected,
                "method " + std::to_string(c.Method) + (c.ExcludeAlpha ? " without alpha" : ""));
  }
}

TEST(BitmapCombine, IdenticalInputsSubtractToBlack) {
  EnsureBitmapWindow();
  Bitmap bitmap(NewBitmap());
  AddProducer<TBitmapRect>(bitmap.get());
  AddProducer<TBitmapRect>(bitmap.get())->IgnoreInput = 1;
  AddProducer<TBitmapCombine>(bitmap.get())->Method = 1;
  bitmap->Update();
  EXPECT_TRUE(AllPixelsZero(bitmap.get()));
}

// Inputs of another size are clipped or padded to the produced size; with
// fewer than two bitmaps the stack is left alone.
TEST(BitmapCombine, ClipsInputsAndNeedsTwo) {
  EnsureBitmapWindow();
  Bitmap bitmap(NewBitmap(0, 0));
  AddPush(bitmap.get(), BitmapFromBytes(1, 1, std::vector<uint8_t>(32 * 32 * 4, 128)));
  AddPush(bitmap.get(), BitmapFromBytes(0, 0, std::vector<uint8_t>(16 * 16 * 4, 64)));
  AddProducer<TBitmapCombine>(bitmap.get());
  bitmap->Update();
  PixelView pixels(bitmap.get());
  ASSERT_EQ(pixels.Width(), 16);
  const float v = (128 + 64) / 255.0f;
  ExpectPixel(pixels.At(15, 15), {v, v, v, v}, "sum");

  Bitmap single(NewBitmap(0, 0));
  AddProducer<TBitmapRect>(single.get());
  AddProducer<TBitmapCombine>(single.get());
  EXPECT_EQ(StackWidthsAfter(single.get()), std::vector<int32_t>{16});
}

// ---------------------------------------------------------------------------
// Cells

namespace {

TBitmapCells* AddCells(TKBitmap* bitmap, uint8_t style, uint8_t placement, int32_t points, int32_t border) {
  auto* cells = AddProducer<TBitmapCells>(bitmap);
  cells->CellStyle = style;
  cells->PointsPlacement = placement;
  cells->PointCount = points;
  cells->BorderPixels = border;
  return cells;
}

std::set<std::tuple<float, float, float>> Colours(const PixelView& pixels) {
  std::set<std::tuple<float, float, float>> colours;
  for (size_t i = 0; i < pixels.All().size(); i += 4)
    colours.insert({pixels.All()[i], pixels.All()[i + 1], pixels.All()[i + 2]});
  return colours;
}

}  // namespace

// Two diagonal points whatever PointCount asks for; the same seed gives the
// same image, and the program's random sequence is left where it was.
TEST(BitmapCells, DiagonalPointsWithAFixedSeedRepeat) {
  EnsureBitmapWindow();
  for (int32_t count : {1, 10}) {
    Bitmap bitmap(NewBitmap(0, 0));
    AddCells(bitmap.get(), 0, 2, count, 0);
    RandomState = 1234;
    bitmap->Update();
    EXPECT_EQ(RandomState, 1234u);
    PixelView first(bitmap.get());
    EXPECT_EQ(Colours(first).size(), 2u) << count << " points asked for";
    bitmap->MakeTexture();
    EXPECT_EQ(PixelView(bitmap.get()).All(), first.All());
  }
}

// Points (0, 0) and (8, 8) of a 16 x 16 image: the farthest any pixel gets
// from its nearest point is 8 pixels straight (squared 64), e.g. at (0, 8),
// which is as far from both; (4, 4) is at squared distance 32 from both;
// (0, 0) is 128 from the second point.
TEST(BitmapCells, GreyStylesFollowTheDistances) {
  EnsureBitmapWindow();
  struct Case {
    uint8_t Style;
    float AtOrigin, AtMiddle, AtFarthest;
  } cases[] = {
      {1, 1, 1 - std::sqrt(0.5f), 0},
      {2, 0, std::sqrt(0.5f), 1},
      {3, 1, 0, 0},
      {4, 0, 0.5f, 1},
      {5, 0, std::pow(0.5f, 1.5f), 1},
      {9, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Bitmap bitmap(NewBitmap(0, 0));
    AddCells(bitmap.get(), c.Style, 2, 2, 0);
    bitmap->Update();
    PixelView pixels(bitmap.get());
    const std::string style = "style " + std::to_string(c.Style);
    ExpectPixel(pixels.At(4, 4), {c.AtMiddle, c.AtMiddle, c.AtMiddle, 1}, style + " at (4, 4)");
    ExpectPixel(pixels.At(0, 8), {c.AtFarthest, c.AtFarthest, c.AtFarthest, 1}, style + " at (0, 8)");
    ExpectPixel(pixels.At(0, 0), {c.AtOrigin, c.AtOrigin, c.AtOrigin, 1}, style + " at (0, 0)");
  }
}

TEST(BitmapCells, BordersAreDrawnWhereNeighboursBelongToAnotherPoint) {
  EnsureBitmapWindow();
  Bitmap plain(NewBitmap(0, 0)), bordered(NewBitmap(0, 0));
  AddCells(plain.get(), 0, 1, 4, 0);
  AddCells(bordered.get(), 0, 1, 4, 2);
  plain->Update();
  bordered->Update();
  const auto plainColours = Colours(PixelView(plain.get()));
  const auto borderedColours = Colours(PixelView(bordered.get()));
  EXPECT_EQ(plainColours.size(), 4u);
  EXPECT_FALSE(plainColours.count({0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(borderedColours.size(), 5u);
  EXPECT_TRUE(borderedColours.count({0.0f, 0.0f, 0.0f}));
}

TEST(BitmapCells, RandomPointsStayWithinTheImage) {
  EnsureBitmapWindow();
  Bitmap bitmap(NewBitmap(1, 0));
  AddCells(bitmap.get(), 0, 0, 1000, 0);
  bitmap->Update();
  // At most 30 points, each nearest to at least its own pixel.
  const size_t colours = Colours(PixelView(bitmap.get())).size();
  EXPECT_GT(colours, 20u);
  EXPECT_LE(colours, 30u);
}

// No points (none asked for, or a placement without a layout) give opaque
// black instead of reading outside the point table.
TEST(BitmapCells, WithoutPointsTheImageIsOpaqueBlack) {
  EnsureBitmapWindow();
  for (auto [placement, count] : {std::pair{0, 0}, {0, -5}, {1, 0}, {3, 10}, {255, 10}}) {
    Bitmap bitmap(NewBitmap(0, 0));
    AddCells(bitmap.get(), 1, static_cast<uint8_t>(placement), count, 2);
    bitmap->Update();
    PixelView pixels(bitmap.get());
    EXPECT_EQ(Colours(pixels).size(), 1u);
    ExpectPixel(pixels.At(7, 9), {0, 0, 0, 1}, "placement " + std::to_string(placement));
  }
}

// The row-by-row field against each pixel taken against every point in
// turn: sizes with and without a whole number of vectors in a row, one
// point (the second-nearest keeps its start), the most points, and points
// on a grid so that many pixels are equally near to two of them.
TEST(BitmapCells, RowsOfVectorsMeasureAsPixelByPixel) {
  struct Case {
    int32_t W, H, Points, GridStep;  // GridStep 0: points from a fixed generator
  } cases[] = {{16, 16, 1, 0}, {16, 16, 30, 0}, {256, 64, 30, 0}, {7, 5, 3, 0}, {33, 18, 12, 0}, {32, 32, 16, 8}, {1, 1, 2, 0}};
  uint32_t seed = 99;
  for (const Case& c : cases) {
    std::vector<KCellPoint> points(c.Points);
    for (int32_t k = 0; k < c.Points; k++) {
      seed = seed * 134775813u + 1;
      points[k].X = c.GridStep ? (k % 4) * c.GridStep : static_cast<int32_t>(seed >> 8) % c.W;
      points[k].Y = c.GridStep ? (k / 4) * c.GridStep : static_cast<int32_t>(seed >> 20) % c.H;
    }
    std::vector<KCellPoint> rowPoints = points;
    KCellField byPixel(static_cast<size_t>(c.W) * c.H), byRow(static_cast<size_t>(c.W) * c.H);
    const std::string name = std::to_string(c.W) + " x " + std::to_string(c.H) + ", " + std::to_string(c.Points);
    EXPECT_EQ(MeasureCellsOneByOne(points, c.W, c.H, byPixel), MeasureCells(rowPoints, c.W, c.H, byRow)) << name;
    EXPECT_EQ(byPixel.D1, byRow.D1) << name;
    EXPECT_EQ(byPixel.D2, byRow.D2) << name;
    EXPECT_EQ(byPixel.K1, byRow.K1) << name;
    EXPECT_EQ(byPixel.K2, byRow.K2) << name;
    for (int32_t k = 0; k < c.Points; k++) EXPECT_EQ(points[k].MaxDist, rowPoints[k].MaxDist) << name << ", point " << k;
  }
}

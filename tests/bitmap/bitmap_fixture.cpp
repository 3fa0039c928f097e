/*
 * Helpers for the bitmap tests that open one test window, make bitmaps from size codes or raw
 * bytes, read their pixels back as floats and compare them with a small tolerance. They also add
 * probe producers that run a test's function on the producer stack. The pixel readers and byte
 * uploads work on textures, so tests call EnsureBitmapWindow first.
 */
#include "bitmap_fixture.h"

#include <algorithm>

#include "gl_support.h"
#include "gpu/kgpu.h"
#include "render/krender.h"

using namespace kx;

void EnsureBitmapWindow() {
  // Static across calls, so however many tests ask, the window is opened once per process and
  // later calls return at once.
  static bool open = false;
  if (open) return;
  OpenTestWindow(64, 48, "bitmap test");
  open = true;
}

// The arguments are size codes, not pixel counts; the pixel size comes from PixelWidth and
// PixelHeight.
TKBitmap* NewBitmap(uint8_t width, uint8_t height) {
  TKBitmap* bitmap = CreateComponent<TKBitmap>();
  bitmap->Width = width;
  bitmap->Height = height;
  return bitmap;
}

PixelView::PixelView(TKBitmap* bitmap)
    : pixels_(bitmap->ReadPixels()), width_(bitmap->PixelWidth()), height_(bitmap->PixelHeight()) {}

Rgba PixelView::At(int32_t x, int32_t y) const {
  // Pixels are stored row after row from the bottom, four floats each: in a 16-pixel-wide view,
  // (3, 5) starts at float (5 * 16 + 3) * 4 = 332.
  const float* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

bool AllPixelsZero(TKBitmap* bitmap) {
  const KPixels pixels = bitmap->ReadPixels();
  return std::all_of(pixels.begin(), pixels.end(), [](float v) { return v == 0.0f; });
}

void ExpectPixel(const Rgba& actual, const Rgba& expected, const std::string& where) {
  // Slightly more than one 8-bit step, so a channel that is off by exactly one step after rounding
  // to bytes still passes.
  const float step = 1.01f / 255;
  EXPECT_NEAR(actual.r, expected.r, step) << where << " red";
  EXPECT_NEAR(actual.g, expected.g, step) << where << " green";
  EXPECT_NEAR(actual.b, expected.b, step) << where << " blue";
  EXPECT_NEAR(actual.a, expected.a, step) << where << " alpha";
}

TStackProbe* AddStackProbe(TKBitmap* bitmap, std::function<void(TContent*, TKArrayList*)> action) {
  auto* probe = new TStackProbe();
  probe->Action = std::move(action);
  bitmap->Producers->AddComponent(probe);
  return probe;
}

TKBitmap* BitmapFromBytes(uint8_t width, uint8_t height, const std::vector<uint8_t>& rgba) {
  TKBitmap* bitmap = NewBitmap(width, height);
  // EXPECT rather than ASSERT: a wrong byte count is reported, but the bitmap is still built and
  // returned.
  EXPECT_EQ(rgba.size(), static_cast<size_t>(bitmap->PixelWidth()) * bitmap->PixelHeight() * 4);
  // The bytes are handed over as RGBA of one unsigned byte per channel, the bottom row first.
  bitmap->SetPendingPixels(rgba.data(), GL_RGBA, GL_UNSIGNED_BYTE);
  bitmap->UseTexture();
  return bitmap;
}

// Support for the bitmap tests: one offscreen window with a current OpenGL
// context, bitmaps built from producer lists, pixel access, small code
// lists for the expression producer, and a producer that pushes whatever a
// test hands it.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "bitmap/bitmap_local.h"
#include "ktest.h"
#include "postfix_code.h"
#include "script/kscript.h"

using namespace kx;

// Opens the window (64 x 48) once and sets the fixed render state.
void EnsureBitmapWindow();

// A bitmap of the given size codes with no owner; destroy with delete.
TKBitmap* NewBitmap(uint8_t width = 2, uint8_t height = 2);

// Adds a producer of class T to the bitmap's list and returns it.
template <class T> T* AddProducer(TKBitmap* bitmap) { return CreateComponent<T>(bitmap->Producers); }

struct Rgba {
  float r, g, b, a;
};

// Pixels read back from a bitmap, addressed by (x, y) from the lower left.
class PixelView {
 public:
  explicit PixelView(TKBitmap* bitmap);
  Rgba At(int32_t x, int32_t y) const;
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const KPixels& All() const { return pixels_; }

 private:
  KPixels pixels_;
  int32_t width_;
  int32_t height_;
};

// Every channel of every pixel is 0 (transparent black).
bool AllPixelsZero(TKBitmap* bitmap);

// Expects a pixel within one 8-bit step of `expected`.
void ExpectPixel(const Rgba& actual, const Rgba& expected, const std::string& where);

// A producer that runs a test's function on the stack; not registered.
struct TStackProbe : TContentProducer {
  std::function<void(TContent* content, TKArrayList* stack)> Action;
  void Produce(TContent* content, TKArrayList* stack) override { Action(content, stack); }
};
TStackProbe* AddStackProbe(TKBitmap* bitmap, std::function<void(TContent*, TKArrayList*)> action);

// A bitmap of the given codes whose pixels are RGBA bytes from `rgba`
// (bottom row first), ready to be pushed or referred to.
TKBitmap* BitmapFromBytes(uint8_t width, uint8_t height, const std::vector<uint8_t>& rgba);

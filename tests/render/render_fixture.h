// Support for render-command tests: an offscreen window with the fixed
// render state, an application whose clock the test sets, and pixel reads;
// the call trace and probe commands are those of every drawing test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kapp.h"
#include "bitmap/kbitmap.h"
#include "gl_support.h"
#include "gpu/kgpu.h"

using namespace kx;

// Opens the shared 64 x 64 offscreen window on first use.
void EnsureGLWindow();

// An application made current for one test, with DeltaTime set by the test.
class TestApplication {
 public:
  explicit TestApplication(float deltaTime = 0);
  ~TestApplication();
  TKApplication* operator->() const { return app_; }
  TKApplication* get() const { return app_; }

 private:
  TKApplication* app_;
};

// Sets up an orthographic view of x, y in -2..2 looking down -z, clears to
// black and resets the colour and model-view matrix.
void BeginPicture();
// The colour drawn at pixel (x, y), origin bottom left.
struct Pixel {
  int R, G, B;
};
Pixel ReadPixel(int x, int y);
// The pixel where the point (x, y) of the view of BeginPicture lands.
Pixel PixelAt(float x, float y);

// The current model-view matrix.
Matrix4 ModelView();

// A 16 x 16 opaque bitmap of one colour (bytes), its texture made.
std::unique_ptr<TKBitmap> SolidBitmap(uint8_t r, uint8_t g, uint8_t b);

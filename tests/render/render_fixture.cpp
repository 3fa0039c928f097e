/*
 * Shared set-up for render tests: one offscreen window opened on first use, an application made
 * current for a test's lifetime, a fixed orthographic picture and pixel reads.
 */
#include "render_fixture.h"

#include "render/krender.h"

using namespace kx;

constexpr int kSize = 64;

void EnsureGLWindow() {
  // The static flag makes every test in the process share the one window.
  static bool open = false;
  if (open) return;
  OpenTestWindow(kSize, kSize, "render test");
  // Start-up leaves the default material current; tests of this program
  // expect none current, as before any frame.
  RenderState.CurrentMaterial = nullptr;
  open = true;
}

TestApplication::TestApplication(float deltaTime) : app_(CreateComponent<TKApplication>()) {
  app_->ShutdownDone = 1;  // the shared window stays open
  app_->DeltaTime = deltaTime;
  CoreState.CurrentApplication = app_;
}

TestApplication::~TestApplication() {
  // Clearing the current application before deleting it leaves no global pointer to freed memory.
  CoreState.CurrentApplication = nullptr;
  delete app_;
}

void BeginPicture() {
  EnsureGLWindow();
  gl.Viewport(0, 0, kSize, kSize);
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.Ortho(-2, 2, -2, 2, -10, 10);
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.Disable(GL_LIGHTING);
  gl.Disable(GL_CULL_FACE);
  gl.Disable(GL_TEXTURE_2D);
  gl.Disable(GL_BLEND);
  gl.ClearColor(0, 0, 0, 0);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl.Color4f(1, 1, 1, 1);
}

Pixel ReadPixel(int x, int y) {
  uint8_t rgba[4] = {};
  gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return {rgba[0], rgba[1], rgba[2]};
}

Pixel PixelAt(float x, float y) {
  // Maps view −2..2 onto pixels 0..64: x 0 lands on 32, and x 1.4 on 54.4, truncated to 54.
  return ReadPixel(static_cast<int>((x + 2) / 4 * kSize), static_cast<int>((y + 2) / 4 * kSize));
}

Matrix4 ModelView() {
  Matrix4 m;
  gl.GetFloatv(GL_MODELVIEW_MATRIX, m.m);
  return m;
}

std::unique_ptr<TKBitmap> SolidBitmap(uint8_t r, uint8_t g, uint8_t b) {
  std::unique_ptr<TKBitmap> bitmap(CreateComponent<TKBitmap>());
  bitmap->Width = bitmap->Height = 0;
  // Every byte starts at 255, so alpha stays opaque while the loop overwrites the RGB bytes of
  // each texel.
  std::vector<uint8_t> rgba(16 * 16 * 4, 255);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
  }
  bitmap->SetPendingPixels(rgba.data(), GL_RGBA, GL_UNSIGNED_BYTE);
  bitmap->UseTexture();
  return bitmap;
}

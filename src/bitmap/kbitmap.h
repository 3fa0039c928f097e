// Bitmaps: image content held in an OpenGL texture, and its producers.
//
// A TKBitmap is content (see TContent): its Producers list runs on the
// producer stack and the bitmap adopts the bitmap left on top. Sizes are
// codes, not pixels: a side is 16 << code pixels (0 = 16, 2 = 64, 5 = 512;
// codes above 8 count as 8, 4,096 pixels, with a warning).
//
//   TKBitmap* b = CreateComponent<TKBitmap>(contentList);
//   b->Width = 3;                       // 128 pixels wide
//   CreateComponent(TBitmapRect::Decl.ClassId, b->Producers);
//   b->Update();                        // generates it (needs a GL context)
//   b->UseTexture();                    // binds it on the active unit
//
// Materials and fonts hold bitmaps by reference; the pixels live only in
// the texture (TextureName), never in main memory between uses. To work on
// pixels, read them back and hand a new block over for the next upload:
//
//   KPixels pixels = source->ReadPixels();  // RGBA floats, bottom row first
//   TKBitmap* out = TKBitmap::CreateLike(target);
//   out->SetPendingPixels(pixels.data(), GL_RGBA, GL_FLOAT);
//   out->UseTexture();                      // uploads; `pixels` may go now
//
// To draw into a bitmap with OpenGL, bracket the drawing with
// BeginRenderTarget / EndRenderTarget: in between, x and y run from -1 to 1
// over the bitmap, (-1, -1) being its lower-left corner. The drawing goes to
// an off-screen scratch area, so a bitmap may be larger than the window.
// The projection and model-view matrices are left as the target set them.
#pragma once

#include <vector>

#include "core/kcore.h"

namespace kx {

// Pixels read back from a texture: 4 floats per pixel (red, green, blue,
// alpha), rows from the bottom row up, each row left to right.
using KPixels = std::vector<float>;

class TKBitmap : public TContent {
  KX_CLASS(TKBitmap)
  uint8_t Width;   // size codes
  uint8_t Height;
  uint8_t Filter;  // 0 linear, 1 nearest, 2 mipmapped

  uint32_t TextureName = 0;
  uint8_t TextureValid = 0;
  // Pixel block for the next texture upload; owned by whoever set it.
  const void* PendingPixels = nullptr;
  uint32_t PendingFormat = 0;
  uint32_t PendingType = 0;
  // Set while the producers run, so a bitmap that reaches itself through
  // its producers reads as empty instead of regenerating without end.
  uint8_t Generating = 0;

  // A new bitmap with no owner and the size and filter of `model`.
  static TKBitmap* CreateLike(const TKBitmap* model);
  int32_t PixelWidth() const;
  int32_t PixelHeight() const;

  void MakeTexture();
  void UseTexture();
  void DeleteTexture();
  KPixels ReadPixels();
  void SetPendingPixels(const void* pixels, uint32_t format, uint32_t type);
  void BeginRenderTarget();
  void EndRenderTarget();

  void Update() override;
  void AdoptContent(TContent* other) override;
  ~TKBitmap() override;

 private:
  void RunProducers();
  void CreateTexture();
};

// Registers the component classes of this subsystem under their class ids.
void RegisterBitmapClasses();
// Puts the module's state (bitmap_local.h) back to its start values. It
// deletes no OpenGL objects: call it when the context that held them is gone.
void ResetBitmapState();

// The largest side code a bitmap gets (8, 4,096 pixels). A program that
// runs untrusted projects in bulk under sanitizers (the run fuzz target)
// lowers it to bound the time each takes; codes above it then count as it.
extern uint8_t BitmapSideCodeBudget;

}  // namespace kx

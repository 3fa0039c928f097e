// Bitmaps: image content held in an OpenGL texture, and its producers.
//
// A TKBitmap is content (see TContent): its Producers list runs on the
// producer stack and the bitmap adopts the bitmap left on top. Sizes are
// codes, not pixels: a side is 16 << code pixels (0 = 16, 2 = 64, 5 = 512).
//
//   TKBitmap* b = CreateComponent<TKBitmap>(contentList);
//   b->Width = 3;                       // 128 pixels wide
//   CreateComponent(TBitmapRect::Decl.ClassId, b->Producers);
//
// Materials and fonts hold bitmaps by reference; the pixels live only in
// the texture (TextureName), never in main memory between uses.
#pragma once

#include "core/kcore.h"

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

  void AdoptContent(TContent* other) override;
};

// Registers the component classes of this subsystem under their class ids.
void RegisterBitmapClasses();

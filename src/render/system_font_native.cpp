// The system font: glyphs rasterised by FreeType from the typeface linked
// into the engine (system_font.S).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "render/render_local.h"

namespace kx {

extern "C" const uint8_t KorrixSystemFont[];
extern "C" const uint8_t KorrixSystemFontEnd[];

namespace {

// Opened on first use and kept for the rest of the run; null when the
// typeface cannot be read.
FT_Face SystemFace() {
  static FT_Library library = nullptr;
  static FT_Face face = nullptr;
  static bool tried = false;
  if (tried) return face;
  tried = true;
  const FT_Long size = static_cast<FT_Long>(KorrixSystemFontEnd - KorrixSystemFont);
  if (FT_Init_FreeType(&library) != 0 || FT_New_Memory_Face(library, KorrixSystemFont, size, 0, &face) != 0) {
    WarnOnce("The system font cannot be read; text without a font bitmap is not drawn");
    face = nullptr;
  }
  return face;
}

// Copies FreeType's coverage into the cell with the glyph's origin at
// (originX, baseline), counted from the lower-left corner.
void PlaceCoverage(const FT_GlyphSlot slot, int32_t originX, int32_t baseline, int32_t size, uint8_t* rgba) {
  const FT_Bitmap& bitmap = slot->bitmap;
  for (int32_t row = 0; row < static_cast<int32_t>(bitmap.rows); row++) {
    const int32_t y = baseline + slot->bitmap_top - 1 - row;
    if (y < 0 || y >= size) continue;
    for (int32_t column = 0; column < static_cast<int32_t>(bitmap.width); column++) {
      const int32_t x = originX + slot->bitmap_left + column;
      const uint8_t coverage = bitmap.buffer[row * bitmap.pitch + column];
      if (x < 0 || x >= size || coverage == 0) continue;
      uint8_t* pixel = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      pixel[0] = pixel[1] = pixel[2] = 255;
      pixel[3] = coverage;
    }
  }
}

}  // namespace

// The typeface is set 2 pixels smaller than the cell. The glyph is
// centred by its advance (a glyph wider than two cells starts at the left
// edge) and its baseline sits 15 % of the cell above the bottom.
bool RasterizeSystemGlyph(int32_t code, int32_t size, uint8_t* rgba) {
  std::fill(rgba, rgba + static_cast<size_t>(size) * size * 4, 0);
  FT_Face face = SystemFace();
  if (!face || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size - 2)) != 0) return false;
  if (FT_Get_Char_Index(face, static_cast<FT_ULong>(code)) == 0) return true;
  if (FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER) != 0) return true;
  const FT_GlyphSlot slot = face->glyph;
  if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return true;
  const float advance = static_cast<float>(slot->advance.x) / 64.0f;
  const float left = std::clamp(-(advance / static_cast<float>(size)), -1.0f, 1.0f);
  const int32_t originX = static_cast<int32_t>(std::lround((1 + left) * static_cast<float>(size) / 2));
  const int32_t baseline = static_cast<int32_t>(std::lround(0.15f * static_cast<float>(size)));
  PlaceCoverage(slot, originX, baseline, size, rgba);
  return true;
}

}  // namespace kx

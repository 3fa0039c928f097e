// The system font in the browser: glyphs rasterised by stb_truetype from
// the typeface the page's runtime carries in its file system (FreeType has
// no build for the web). Placement is the native one: the typeface 2
// pixels smaller than the cell, centred by its advance, the baseline 15 %
// of the cell above the bottom; coverage differs from FreeType's by the
// hinting only.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "render/render_local.h"

namespace kx {

namespace {

constexpr const char* kTypefacePath = "/korrix/system-font.ttf";

// Opened on first use and kept for the rest of the run; null when the
// typeface cannot be read.
const stbtt_fontinfo* SystemFace() {
  static std::string bytes;
  static stbtt_fontinfo face;
  static bool tried = false, ready = false;
  if (tried) return ready ? &face : nullptr;
  tried = true;
  ready = ReadWholeFile(kTypefacePath, bytes) &&
          stbtt_InitFont(&face, reinterpret_cast<const unsigned char*>(bytes.data()), 0) != 0;
  if (!ready) WarnOnce("The system font cannot be read; text without a font bitmap is not drawn");
  return ready ? &face : nullptr;
}

}  // namespace

bool RasterizeSystemGlyph(int32_t code, int32_t size, uint8_t* rgba) {
  std::fill(rgba, rgba + static_cast<size_t>(size) * size * 4, 0);
  const stbtt_fontinfo* face = SystemFace();
  if (!face || size <= 2) return false;
  const int glyph = stbtt_FindGlyphIndex(face, code);
  if (glyph == 0) return true;
  const float scale = stbtt_ScaleForMappingEmToPixels(face, static_cast<float>(size - 2));
  int advanceUnits = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(face, glyph, &advanceUnits, &bearing);
  const float advance = std::round(static_cast<float>(advanceUnits) * scale);
  const float left = std::clamp(-(advance / static_cast<float>(size)), -1.0f, 1.0f);
  const int32_t originX = static_cast<int32_t>(std::lround((1 + left) * static_cast<float>(size) / 2));
  const int32_t baseline = static_cast<int32_t>(std::lround(0.15f * static_cast<float>(size)));
  int width = 0, height = 0, xoff = 0, yoff = 0;
  unsigned char* coverage = stbtt_GetGlyphBitmap(face, scale, scale, glyph, &width, &height, &xoff, &yoff);
  for (int32_t row = 0; row < height; row++) {
    const int32_t y = baseline - yoff - 1 - row;
    for (int32_t column = 0; column < width && y >= 0 && y < size; column++) {
      const int32_t x = originX + xoff + column;
      const uint8_t c = coverage[row * width + column];
      if (x < 0 || x >= size || c == 0) continue;
      uint8_t* pixel = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      pixel[0] = pixel[1] = pixel[2] = 255;
      pixel[3] = c;
    }
  }
  stbtt_FreeBitmap(coverage, nullptr);
  return true;
}

}  // namespace kx

// The overlay's own drawing: rectangles, lines and text of the system font
// in window pixels, and the kept game picture.
#include <algorithm>
#include <cmath>

#include "gpu/kgpu.h"
#include "inspect/inspect_local.h"
#include "platform/kplatform.h"
#include "render/krender.h"

namespace kx {

namespace {

// Text stays readable in a small window and does not grow without end in
// a large one.
constexpr float kSmallestText = 11, kLargestText = 24;
// DejaVu Sans Mono advances 0.6 of its size, set 2 pixels smaller than the
// 16-pixel glyph cell it is drawn from.
constexpr float kAdvance = 0.56f;

TFont* OverlayFont() {
  if (!Inspector.Font) {
    Inspector.Font = CreateComponent<TFont>();
    Inspector.Font->Prepare();
  }
  return Inspector.Font;
}

// The glyph cell of `code` centred at (cx, top + size / 2), drawn from the
// layers of the font's 3-D texture; t runs up, y down.
void GlyphQuad(float cx, float top, float size, float r) {
  const float half = size / 2;
  gl.TexCoord3f(0, 1, r);
  gl.Vertex2f(cx - half, top);
  gl.TexCoord3f(1, 1, r);
  gl.Vertex2f(cx + half, top);
  gl.TexCoord3f(1, 0, r);
  gl.Vertex2f(cx + half, top + size);
  gl.TexCoord3f(0, 0, r);
  gl.Vertex2f(cx - half, top + size);
}

void DrawLayeredText(TFont* font, uint32_t texture, float x, float y, std::string_view text, float size,
                     float advance) {
  gl.Enable(GL_TEXTURE_3D);
  gl.BindTexture(GL_TEXTURE_3D, texture);
  gl.Begin(GL_QUADS);
  for (size_t i = 0; i < text.size(); i++) {
    float r = 0;
    if (font->GlyphLayer(static_cast<uint8_t>(text[i]), static_cast<int32_t>(size), r))
      GlyphQuad(x + (static_cast<float>(i) + 0.5f) * advance, y, size, r);
  }
  gl.End();
  gl.Disable(GL_TEXTURE_3D);
}

// Without 3-D textures (OpenGL ES 2) a glyph is a quad of its own; the
// unit quad is turned upright for y running down.
void DrawGlyphByGlyph(TFont* font, float x, float y, std::string_view text, float size, float advance) {
  gl.Enable(GL_TEXTURE_2D);
  for (size_t i = 0; i < text.size(); i++) {
    gl.PushMatrix();
    gl.Translatef(x + (static_cast<float>(i) + 0.5f) * advance, y + size / 2, 0);
    gl.Scalef(size, -size, 1);
    font->DrawChar(static_cast<uint8_t>(text[i]), static_cast<int32_t>(size));
    gl.PopMatrix();
  }
  gl.Disable(GL_TEXTURE_2D);
}

KPixelRect WindowRect() {
  const KAreaPlacement& area = DrawingArea();
  if (area.WindowWidth > 0 && area.WindowHeight > 0) return {0, 0, area.WindowWidth, area.WindowHeight};
  return {0, 0, PlatformState.ScreenWidth, PlatformState.ScreenHeight};
}

}  // namespace

KCanvas WindowCanvas() {
  const KPixelRect window = WindowRect();
  KCanvas canvas;
  canvas.Width = window.Width;
  canvas.Height = window.Height;
  const float fit = std::min(static_cast<float>(window.Height) / 36, static_cast<float>(window.Width) / 56);
  canvas.TextSize = std::round(std::clamp(fit, kSmallestText, kLargestText));
  canvas.CharWidth = canvas.TextSize * kAdvance;
  canvas.LineHeight = canvas.TextSize + 1;
  return canvas;
}

void BeginOverlay(const KCanvas& canvas) {
  gl.PushAttrib(GL_ALL_ATTRIB_BITS);
  gl.MatrixMode(GL_TEXTURE);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.MatrixMode(GL_PROJECTION);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.Ortho(0, canvas.Width, canvas.Height, 0, -1, 1);
  gl.MatrixMode(GL_MODELVIEW);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.Viewport(0, 0, canvas.Width, canvas.Height);
  for (GLenum off : {GL_DEPTH_TEST, GL_LIGHTING, GL_CULL_FACE, GL_TEXTURE_2D, GL_ALPHA_TEST, GL_TEXTURE_GEN_S,
                     GL_TEXTURE_GEN_T, GL_COLOR_MATERIAL, GL_SCISSOR_TEST})
    gl.Disable(off);
  gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.Enable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.LineWidth(1);
}

void EndOverlay() {
  gl.MatrixMode(GL_TEXTURE);
  gl.PopMatrix();
  gl.MatrixMode(GL_PROJECTION);
  gl.PopMatrix();
  gl.MatrixMode(GL_MODELVIEW);
  gl.PopMatrix();
  gl.PopAttrib();
}

void FillRect(float x, float y, float w, float h, const KColor& color) {
  gl.Color4f(color.R, color.G, color.B, color.A);
  gl.Begin(GL_QUADS);
  gl.Vertex2f(x, y);
  gl.Vertex2f(x + w, y);
  gl.Vertex2f(x + w, y + h);
  gl.Vertex2f(x, y + h);
  gl.End();
}

void DrawLine(float x0, float y0, float x1, float y1, const KColor& color) {
  gl.Color4f(color.R, color.G, color.B, color.A);
  gl.Begin(GL_LINES);
  gl.Vertex2f(x0, y0);
  gl.Vertex2f(x1, y1);
  gl.End();
}

void DrawText(const KCanvas& canvas, float x, float y, std::string_view text, const KColor& color, int32_t columns) {
  if (columns <= 0) return;
  text = text.substr(0, static_cast<size_t>(columns));
  TFont* font = OverlayFont();
  gl.Color4f(color.R, color.G, color.B, color.A);
  const uint32_t layered = font->GlyphLayerTexture(static_cast<int32_t>(canvas.TextSize));
  if (layered) DrawLayeredText(font, layered, x, y, text, canvas.TextSize, canvas.CharWidth);
  else DrawGlyphByGlyph(font, x, y, text, canvas.TextSize, canvas.CharWidth);
}

void KeepPicture() {
  const KPixelRect window = WindowRect();
  if (window.Width <= 0 || window.Height <= 0) return;
  gl.PushAttrib(GL_TEXTURE_BIT);
  if (!Inspector.Picture) gl.GenTextures(1, &Inspector.Picture);
  gl.BindTexture(GL_TEXTURE_2D, Inspector.Picture);
  if (Inspector.PictureWidth != window.Width || Inspector.PictureHeight != window.Height) {
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, window.Width, window.Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    Inspector.PictureWidth = window.Width;
    Inspector.PictureHeight = window.Height;
  }
  gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, window.Width, window.Height);
  gl.PopAttrib();
}

// Drawn opaque over the whole window, stretched if the window changed size
// since; black when no picture was kept (the overlay opened while paused).
void DrawPicture() {
  const KPixelRect window = WindowRect();
  const float w = static_cast<float>(window.Width), h = static_cast<float>(window.Height);
  gl.Disable(GL_BLEND);
  if (!Inspector.Picture) {
    FillRect(0, 0, w, h, {0, 0, 0, 1});
    return;
  }
  gl.Enable(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, Inspector.Picture);
  gl.Color4f(1, 1, 1, 1);
  gl.Begin(GL_QUADS);
  gl.TexCoord2f(0, 1);
  gl.Vertex2f(0, 0);
  gl.TexCoord2f(1, 1);
  gl.Vertex2f(w, 0);
  gl.TexCoord2f(1, 0);
  gl.Vertex2f(w, h);
  gl.TexCoord2f(0, 0);
  gl.Vertex2f(0, h);
  gl.End();
  gl.Disable(GL_TEXTURE_2D);
  gl.Enable(GL_BLEND);
}

void FreeOverlayResources() {
  if (Inspector.Picture && gl.DeleteTextures) gl.DeleteTextures(1, &Inspector.Picture);
  Inspector.Picture = 0;
  delete Inspector.Font;
  Inspector.Font = nullptr;
}

}  // namespace kx

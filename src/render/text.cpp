// Fonts and the text command: declarations and drawing.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/kbitmap.h"
#include "files/kfiles.h"
#include "platform/kplatform.h"
#include "gpu/kgpu.h"
#include "render/render_local.h"
#include "script/kscript.h"

namespace kx {

static constexpr KPropDecl kFontProps[] = {
    KX_PROP(TFont, Bitmap, pkComponentRef).RefClass("TKBitmap"),
    KX_PROP(TFont, FirstChar, pkInteger),
    KX_PROP(TFont, CharPixelWidth, pkInteger),
    KX_PROP(TFont, CharPixelHeight, pkInteger),
    KX_PROP(TFont, BorderPixels, pkInteger),
};
KX_DEFINE_CLASS(TFont, TKComponent, kFontProps);

static constexpr KPropDecl kTextProps[] = {
    KX_PROP(TRenderText, Text, pkString),
    KX_PROP(TRenderText, TextFloatRef, pkPropertyRef),
    KX_PROP(TRenderText, X, pkFloat),
    KX_PROP(TRenderText, Y, pkFloat),
    KX_PROP(TRenderText, Scale, pkFloat).Default(DefFloat(1.0f)),
    KX_PROP(TRenderText, Align, pkByte),
    KX_PROP(TRenderText, RenderCharExpression, pkExpression),
    KX_PROP(TRenderText, FloatMultiply, pkFloat).Default(DefFloat(1.0f)),
    KX_PROP(TRenderText, UseModelSpace, pkBoolean),
    KX_PROP(TRenderText, StretchY, pkFloat).Default(DefFloat(1.0f)),
    KX_PROP(TRenderText, CharX, pkFloat).NotStored(),
    KX_PROP(TRenderText, CharY, pkFloat).NotStored(),
    KX_PROP(TRenderText, CharI, pkInteger).NotStored(),
    KX_PROP(TRenderText, CharRotate, pkFloat).NotStored(),
    KX_PROP(TRenderText, CharScale, pkFloat).NotStored(),
};
KX_DEFINE_CLASS(TRenderText, TRenderCommand, kTextProps);

TFont::~TFont() {
  for (TKComponentList* glyphs : SystemGlyphs) delete glyphs;
  for (uint32_t& texture : GlyphLayers)
    if (texture) gl.DeleteTextures(1, &texture);
}

// ---------------------------------------------------------------------------
// Fonts

namespace {

constexpr int32_t kFirstSystemGlyph = 33;
constexpr int32_t kSystemGlyphCount = 95;  // codes 33 to 127; 127 is blank
constexpr int32_t kSmallestGlyphSize = 16;
constexpr int kGlyphSizes = 3;             // 16, 32 and 64 pixels
// Layers of a glyph texture: a power of two, so that the r coordinate of a
// layer's centre and its product with the depth are exact and a linear
// filter reads that layer alone.
constexpr int32_t kGlyphLayerCount = 128;
static_assert(kGlyphLayerCount >= kSystemGlyphCount);

// The glyphs of one size as the layers of a 3-D texture that samples as
// each glyph's own texture does (same format, linear filter, s and t
// repeating); r stays inside the layers.
GLuint MakeGlyphLayerTexture(int32_t size, const uint8_t* layers) {
  if (!gl.TexImage3D) return 0;
  GLuint texture = 0;
  gl.GenTextures(1, &texture);
  gl.BindTexture(GL_TEXTURE_3D, texture);
  gl.TexImage3D(GL_TEXTURE_3D, 0, 4, size, size, kGlyphLayerCount, 0, GL_RGBA, GL_UNSIGNED_BYTE, layers);
  gl.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  return texture;
}

// The smallest glyph size not below the request, at most 64 pixels.
int SystemGlyphSizeIndex(int32_t size) {
  int i = 0;
  for (int32_t s = kSmallestGlyphSize; i < kGlyphSizes - 1 && size > s; s *= 2) i++;
  return i;
}

}  // namespace

// Cell metrics in texture units. A sheet whose cells have no size, or do
// not fit its width once, has no defined layout and draws nothing.
void TFont::PrepareSheet() {
  const int32_t w = Bitmap->PixelWidth(), h = Bitmap->PixelHeight();
  const int64_t cellWidth = int64_t{CharPixelWidth} + BorderPixels;
  const int64_t cellHeight = int64_t{CharPixelHeight} + BorderPixels;
  CharsPerRow = cellWidth > 0 ? static_cast<int32_t>(w / cellWidth) : 0;
  CharWidthTex = static_cast<float>(CharPixelWidth) * (1.0f / static_cast<float>(w));
  CharHeightTex = static_cast<float>(CharPixelHeight) * (1.0f / static_cast<float>(h));
  CellWidthTex = static_cast<float>(cellWidth) * (1.0f / static_cast<float>(w));
  CellHeightTex = static_cast<float>(cellHeight) * (1.0f / static_cast<float>(h));
  TopOffset = static_cast<float>(BorderPixels) * (1.0f / static_cast<float>(h)) + 1;
  if (CharPixelWidth <= 0 || CharPixelHeight <= 0 || CharsPerRow <= 0) {
    CharsPerRow = 0;
    WarnOnce("A font's glyph cells (" + std::to_string(CharPixelWidth) + " x " + std::to_string(CharPixelHeight) +
             " pixels, border " + std::to_string(BorderPixels) + ") do not fit its " + std::to_string(w) +
             "-pixel-wide bitmap; its text is not drawn");
  }
}

// Glyph textures are made here, outside any drawing; the texture bindings
// of the current material are kept.
void TFont::PrepareSystemGlyphs() {
  gl.PushAttrib(GL_TEXTURE_BIT);
  for (int i = 0; i < kGlyphSizes; i++) {
    const int32_t size = kSmallestGlyphSize << i;
    const size_t glyphBytes = static_cast<size_t>(size) * size * 4;
    std::vector<uint8_t> layers(glyphBytes * kGlyphLayerCount, 0);
    SystemGlyphs[i] = new TKComponentList();
    for (int32_t j = 0; j < kSystemGlyphCount; j++) {
      const int32_t code = kFirstSystemGlyph + j;
      uint8_t* rgba = &layers[glyphBytes * j];
      if (code < 127) RasterizeSystemGlyph(code, size, rgba);
      TKBitmap* glyph = CreateComponent<TKBitmap>(SystemGlyphs[i]);
      glyph->Width = glyph->Height = static_cast<uint8_t>(i);
      glyph->SetPendingPixels(rgba, GL_RGBA, GL_UNSIGNED_BYTE);
      glyph->UseTexture();
    }
    GlyphLayers[i] = MakeGlyphLayerTexture(size, layers.data());
  }
  gl.PopAttrib();
}

void TFont::Prepare() {
  if (Initialized) return;
  Initialized = 1;
  if (Bitmap) PrepareSheet();
  else PrepareSystemGlyphs();
}

int32_t TFont::SystemGlyph(int32_t code, int32_t size) const {
  const int32_t n = code - kFirstSystemGlyph;
  const TKComponentList* glyphs = SystemGlyphs[SystemGlyphSizeIndex(size)];
  return glyphs && n >= 0 && n < glyphs->Count ? n : -1;
}

void TFont::DrawSystemChar(int32_t code, int32_t size) {
  const int32_t n = SystemGlyph(code, size);
  if (n < 0) return;
  static_cast<TKBitmap*>(SystemGlyphs[SystemGlyphSizeIndex(size)]->GetComponent(n))->UseTexture();
  DrawUnitQuad();
}

// Cells run left to right from the left edge and in rows down from the
// top edge; the texture matrix maps the unit quad onto cell n.
void TFont::DrawSheetChar(int32_t code) {
  const int32_t n = code - FirstChar;
  if (n < 0 || CharsPerRow <= 0) return;
  gl.MatrixMode(GL_TEXTURE);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.Translatef(static_cast<float>(n % CharsPerRow) * CellWidthTex,
                TopOffset - static_cast<float>(n / CharsPerRow + 1) * CellHeightTex, 0);
  gl.Scalef(CharWidthTex, CharHeightTex, 1);
  gl.MatrixMode(GL_MODELVIEW);
  Bitmap->UseTexture();
  DrawUnitQuad();
  gl.MatrixMode(GL_TEXTURE);
  gl.PopMatrix();
  gl.MatrixMode(GL_MODELVIEW);
}

void TFont::DrawChar(int32_t code, int32_t size) {
  if (Bitmap) DrawSheetChar(code);
  else DrawSystemChar(code, size);
}

// The sheet's corners are what its texture matrix in DrawSheetChar makes
// of the unit quad's: the same float operations, so the same coordinates.
bool TFont::CellCorners(int32_t code, float (&st)[4]) const {
  const int32_t n = code - FirstChar;
  if (!Bitmap || n < 0 || CharsPerRow <= 0) return false;
  const float s = static_cast<float>(n % CharsPerRow) * CellWidthTex;
  const float t = TopOffset - static_cast<float>(n / CharsPerRow + 1) * CellHeightTex;
  st[0] = s, st[1] = t, st[2] = CharWidthTex + s, st[3] = CharHeightTex + t;
  return true;
}

uint32_t TFont::GlyphLayerTexture(int32_t size) const {
  return Bitmap ? 0 : GlyphLayers[SystemGlyphSizeIndex(size)];
}

bool TFont::GlyphLayer(int32_t code, int32_t size, float& r) const {
  const int32_t n = SystemGlyph(code, size);
  if (!GlyphLayerTexture(size) || n < 0) return false;
  r = (static_cast<float>(n) + 0.5f) / kGlyphLayerCount;
  return true;
}

// ---------------------------------------------------------------------------
// Text

namespace {

constexpr size_t kLongestText = 255;
constexpr float kPi = 3.14159265f;

// Glyph size in pixels for text in screen space: a twentieth of the screen
// width per unit of Scale, rounded half to even.
int32_t ScreenGlyphSize(float scale) {
  const float size = std::nearbyint(static_cast<float>(PlatformState.ScreenWidth) / 20.0f * scale);
  if (!(size < 1e6f)) return 1000000;
  return size > 0 ? static_cast<int32_t>(size) : 0;
}

// Polygons are outlined only under a wireframe material (a character
// scaled to nothing could then still show).
bool PolygonsFilled() { return !RenderState.CurrentMaterial || RenderState.CurrentMaterial->Shading != 2; }

}  // namespace

// The characters of one screen-space text gathered for one draw. Each
// corner is placed with the float operations, in the order, that OpenGL
// uses when the plain path sets the text's and the character's matrices
// (translate: m0 x + m4 y + m8 z + m12; scale; turn) and transforms the
// unit quad, so both paths rasterise the very same corners. A sheet's
// cells get their own corners; a system glyph keeps the unit quad's
// texture coordinates, in its layer r.
struct KTextBatch {
  const TFont* Font;
  int32_t Size;  // the glyph size asked for
  float X, Y;    // the text's translation
  float Sx, Sy;  // and scale
  std::vector<float>& Corners;  // s, t, r, x, y of each corner

  void Add(int32_t code, float charX, float charY, float scale, float turnDegrees);
  void Draw() const;

 private:
  bool TexCoords(int32_t code, float (&st)[4], float& r) const;
};

bool KTextBatch::TexCoords(int32_t code, float (&st)[4], float& r) const {
  r = 0;
  if (Font->Bitmap) return Font->CellCorners(code, st);
  st[0] = st[1] = 0;
  st[2] = st[3] = 1;
  return Font->GlyphLayer(code, Size, r);
}

void KTextBatch::Add(int32_t code, float charX, float charY, float scale, float turnDegrees) {
  float st[4], r;
  if (!TexCoords(code, st, r)) return;
  const float tx = Sx * charX, ty = Sy * charY;
  const float m12 = tx + X, m13 = ty + Y;
  float m0 = Sx * scale, m1 = 0, m4 = 0, m5 = Sy * scale;
  if (turnDegrees != 0) {
    const double radians = turnDegrees * (3.14159265358979323846 / 180.0);
    const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
    const float n0 = m0 * c + m4 * s, n1 = m1 * c + m5 * s;
    m4 = m0 * -s + m4 * c;
    m5 = m1 * -s + m5 * c;
    m0 = n0;
    m1 = n1;
  }
  static constexpr float kUnitQuad[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  const float texCoords[4][2] = {{st[0], st[1]}, {st[2], st[1]}, {st[2], st[3]}, {st[0], st[3]}};
  for (int i = 0; i < 4; i++) {
    const float vx = kUnitQuad[i][0], vy = kUnitQuad[i][1];
    Corners.insert(Corners.end(), {texCoords[i][0], texCoords[i][1], r, (m0 * vx + m4 * vy) + m12,
                                   (m1 * vx + m5 * vy) + m13});
  }
}

// The current texture coordinate is left as the plain path leaves it.
void KTextBatch::Draw() const {
  CountDraw();
  gl.Begin(GL_QUADS);
  gl.Normal3f(0, 0, 1);
  for (size_t i = 0; i < Corners.size(); i += 5) {
    if (Font->Bitmap) gl.TexCoord2f(Corners[i], Corners[i + 1]);
    else gl.TexCoord3f(Corners[i], Corners[i + 1], Corners[i + 2]);
    gl.Vertex2f(Corners[i + 3], Corners[i + 4]);
  }
  gl.End();
  gl.TexCoord2f(0, 1);
}

// Text, or Text followed by the number TextFloatRef designates (times
// FloatMultiply, truncated toward zero), at most 255 characters.
std::string_view TRenderText::ComposeText(char (&buffer)[256]) const {
  const std::string_view text = Text ? Text : "";
  if (!TextFloatRef.IsSet()) return text;
  char number[FloatToIntTextSize];
  const int digits = FloatToIntText(number, ReadNumber(TextFloatRef) * FloatMultiply);
  const size_t head = std::min(text.size(), kLongestText);
  const size_t tail = std::min(static_cast<size_t>(digits), kLongestText - head);
  std::copy(text.begin(), text.begin() + head, buffer);
  std::copy(number, number + tail, buffer + head);
  return std::string_view(buffer, head + tail);
}

void TRenderText::BeginSpace(float& aspect) const {
  if (UseModelSpace) {
    gl.PushMatrix();
    aspect = 1;
    return;
  }
  gl.MatrixMode(GL_PROJECTION);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.Ortho(-1, 1, -1, 1, -1, 1);
  gl.MatrixMode(GL_MODELVIEW);
  gl.PushMatrix();
  gl.LoadIdentity();
  aspect = CoreState.CurrentApplication ? CoreState.CurrentApplication->ActualViewportRatio : 1;
}

void TRenderText::EndSpace() const {
  gl.PopMatrix();
  if (UseModelSpace) return;
  gl.MatrixMode(GL_PROJECTION);
  gl.PopMatrix();
  gl.MatrixMode(GL_MODELVIEW);
}

// Every line starts at x0; a CR skips itself and the character after it
// (the LF), and a text ending there ends. The expression may move, turn
// and scale each character; what it sets stays for the next.
void TRenderText::DrawCharacters(TFont* font, std::string_view text, float x0, float advance, int32_t size,
                                 KTextBatch* batch) {
  CharX = x0;
  CharY = 0;
  CharI = 0;
  CharRotate = 0;
  CharScale = 1;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\r') {
      CharX = x0;
      CharY = CharY - 1;
      i += 2;
      continue;
    }
    RunCode(RenderCharExpression);
    const int32_t code = static_cast<uint8_t>(text[i]);
    if (batch) {
      batch->Add(code, CharX, CharY, CharScale, CharRotate * 180 / kPi);
    } else if (CharScale == 0 && PolygonsFilled()) {
      // Its quad would cover no pixel; only the vertex state it would
      // leave is set.
      gl.Normal3f(0, 0, 1);
      gl.TexCoord2f(0, 1);
    } else {
      gl.PushMatrix();
      gl.Translatef(CharX, CharY, 0);
      gl.Scalef(CharScale, CharScale, 1);
      gl.Rotatef(CharRotate * 180 / kPi, 0, 0, 1);
      font->DrawChar(code, size);
      gl.PopMatrix();
    }
    CharX = CharX + advance;
    CharI = CharI + 1;
    i++;
  }
}

// Screen-space text is drawn in one draw unless a shader could read the
// per-character texture coordinates or texture. System glyphs are drawn
// from their layers of a 3-D texture: an atlas of them would not filter to
// the very same pixels at the glyphs' edges, where each glyph's own
// texture repeats.
bool TRenderText::Batched(const TFont* font, int32_t size) const {
  const TMaterial* m = RenderState.CurrentMaterial;
  return RenderState.BatchedDrawing && (font->Bitmap || font->GlyphLayerTexture(size)) && !UseModelSpace &&
         !(m && m->Shader);
}

// The whole text in one draw, its matrices folded into the corners. A
// sheet's cells are given with no texture matrix; system glyphs keep the
// material's, as each glyph's own quad does.
void TRenderText::DrawBatched(TFont* font, std::string_view text, float x0, float advance, int32_t size, float sx,
                              float sy) {
  static std::vector<float> corners;  // scratch: only its memory outlives the call
  corners.clear();
  KTextBatch batch{font, size, X, Y, sx, sy, corners};
  DrawCharacters(font, text, x0, advance, size, &batch);
  if (corners.empty()) return;
  if (!font->Bitmap) {
    gl.Enable(GL_TEXTURE_3D);
    gl.BindTexture(GL_TEXTURE_3D, font->GlyphLayerTexture(size));
    batch.Draw();
    return;
  }
  font->Bitmap->UseTexture();
  gl.MatrixMode(GL_TEXTURE);
  gl.PushMatrix();
  gl.LoadIdentity();
  gl.MatrixMode(GL_MODELVIEW);
  batch.Draw();
  gl.MatrixMode(GL_TEXTURE);
  gl.PopMatrix();
  gl.MatrixMode(GL_MODELVIEW);
}

// A material's font sets characters one unit apart; the application's
// default font sets them closer (spacing -0.18).
void TRenderText::Execute() {
  const bool materialFont = RenderState.CurrentMaterial && RenderState.CurrentMaterial->Font;
  TFont* font = materialFont ? RenderState.CurrentMaterial->Font
                             : (CoreState.CurrentApplication ? CoreState.CurrentApplication->DefaultFont : nullptr);
  const float k = materialFont ? 0.0f : -0.18f;
  char buffer[256];
  const std::string_view text = ComposeText(buffer);
  if (!font || text.empty()) return;
  font->Prepare();
  float aspect = 1;
  BeginSpace(aspect);
  gl.PushAttrib(GL_TEXTURE_BIT);
  gl.Enable(GL_TEXTURE_2D);
  gl.Disable(GL_TEXTURE_GEN_S);
  gl.Disable(GL_TEXTURE_GEN_T);
  const float sx = 2 * Scale / (20 * k + 20);
  const float sy = sx * aspect * StretchY;
  const int32_t size = UseModelSpace ? 16 : ScreenGlyphSize(Scale);
  const float advance = 1 + k;
  const float firstLine = static_cast<float>(std::min(text.find('\r'), text.size()));
  const float x0 = Align ? advance / 2 : advance / 2 - firstLine * advance / 2;
  if (Batched(font, size)) {
    DrawBatched(font, text, x0, advance, size, sx, sy);
  } else {
    gl.Translatef(X, Y, 0);
    gl.Scalef(sx, sy, 1);
    DrawCharacters(font, text, x0, advance, size, nullptr);
  }
  gl.PopAttrib();
  EndSpace();
}

}  // namespace kx

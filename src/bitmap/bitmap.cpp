// TKBitmap: declarations, the texture, pixel read-back and upload, render
// targets, and content hand-over.
#include <algorithm>
#include <string>

#include "bitmap/bitmap_local.h"
#include "gpu/kgpu.h"

namespace kx {

static constexpr KPropDecl kBitmapProps[] = {
    KX_PROP(TKBitmap, Width, pkByte).Default(DefByte(2)),
    KX_PROP(TKBitmap, Height, pkByte).Default(DefByte(2)),
    KX_PROP(TKBitmap, Filter, pkByte),
};
KX_DEFINE_CLASS(TKBitmap, TContent, kBitmapProps);

KBitmapState BitmapState;
uint8_t BitmapSideCodeBudget = 8;

void ResetBitmapState() { BitmapState = {}; }

namespace {

// Sides above 4,096 pixels cost more memory than any game needs and more
// than some drivers allow.
constexpr uint8_t kLargestSizeCode = 8;

// Texture filters by Filter code; codes past the table filter linearly.
constexpr GLint kFilters[] = {GL_LINEAR, GL_NEAREST, GL_LINEAR_MIPMAP_LINEAR};

GLint FilterFor(uint8_t code) { return code < std::size(kFilters) ? kFilters[code] : GL_LINEAR; }

int32_t SideFromCode(uint8_t code, const char* side) {
  if (code > kLargestSizeCode) {
    WarnOnce("A bitmap's " + std::string(side) + " code is " + std::to_string(code) +
             ", above 8 (4,096 pixels); 8 is used");
    code = kLargestSizeCode;
  }
  return 16 << std::min(code, BitmapSideCodeBudget);
}

bool FramebuffersSupported() {
  return gl.GenFramebuffers && gl.BindFramebuffer && gl.FramebufferTexture2D;
}

void GrowScratch(int32_t width, int32_t height) {
  if (BitmapState.Scratch.Framebuffer == 0) {
    gl.GenFramebuffers(1, &BitmapState.Scratch.Framebuffer);
    gl.GenTextures(1, &BitmapState.Scratch.Texture);
  }
  if (width <= BitmapState.Scratch.Width && height <= BitmapState.Scratch.Height) return;
  BitmapState.Scratch.Width = std::max(width, BitmapState.Scratch.Width);
  BitmapState.Scratch.Height = std::max(height, BitmapState.Scratch.Height);
  gl.BindTexture(GL_TEXTURE_2D, BitmapState.Scratch.Texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, BitmapState.Scratch.Width, BitmapState.Scratch.Height, 0, GL_RGBA,
                GL_UNSIGNED_BYTE, nullptr);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, BitmapState.Scratch.Framebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, BitmapState.Scratch.Texture, 0);
}

// Without framebuffer objects the window's back buffer is the scratch area,
// and a bitmap larger than the window gets undefined pixels beyond it.
void BindScratch(int32_t width, int32_t height) {
  if (!FramebuffersSupported()) return;
  GrowScratch(width, height);
  gl.BindFramebuffer(GL_FRAMEBUFFER, BitmapState.Scratch.Framebuffer);
}

void ReleaseScratch() {
  if (FramebuffersSupported()) gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

TKBitmap* TKBitmap::CreateLike(const TKBitmap* model) {
  TKBitmap* bitmap = CreateComponent<TKBitmap>();
  bitmap->Width = model->Width;
  bitmap->Height = model->Height;
  bitmap->Filter = model->Filter;
  return bitmap;
}

int32_t TKBitmap::PixelWidth() const { return SideFromCode(Width, "width"); }
int32_t TKBitmap::PixelHeight() const { return SideFromCode(Height, "height"); }

TKBitmap::~TKBitmap() { DeleteTexture(); }

void TKBitmap::DeleteTexture() {
  if (!TextureValid) return;
  TextureValid = 0;
  gl.DeleteTextures(1, &TextureName);
}

// Producers that leave nothing to adopt give texture 0, which holds no
// pixels: the deleted name could be handed out again for another texture.
void TKBitmap::RunProducers() {
  if (Generating) {
    WarnOnce("A bitmap's producers need the bitmap itself while generating it; it reads as empty there");
    TextureName = 0;
    return;
  }
  Generating = 1;
  Regenerate();
  Generating = 0;
  if (!TextureValid) TextureName = 0;
}

void TKBitmap::CreateTexture() {
  const int32_t w = PixelWidth(), h = PixelHeight();
  gl.GenTextures(1, &TextureName);
  gl.BindTexture(GL_TEXTURE_2D, TextureName);
  // Set before the upload, so the driver builds the mipmaps from it.
  if (Filter == 2) gl.TexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
  if (PendingPixels) {
    gl.TexImage2D(GL_TEXTURE_2D, 0, 4, w, h, 0, PendingFormat, PendingType, PendingPixels);
    PendingPixels = nullptr;
  } else {
    const std::vector<uint8_t> transparent(static_cast<size_t>(w) * h * 4, 0);
    gl.TexImage2D(GL_TEXTURE_2D, 0, 4, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, transparent.data());
  }
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, Filter == 2 ? GL_LINEAR : FilterFor(Filter));
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, FilterFor(Filter));
}

void TKBitmap::MakeTexture() {
  DeleteTexture();
  if (Producers->Count > 0) RunProducers();
  else CreateTexture();
  Changed = 0;
  Producers->Changed = false;
  TextureValid = 1;
}

void TKBitmap::UseTexture() {
  if (!TextureValid) MakeTexture();
  gl.BindTexture(GL_TEXTURE_2D, TextureName);
}

// The texture may be larger or smaller than the size codes say (a script
// may have changed them since it was made), so it is read at its own size
// and then fitted to the codes.
KPixels TKBitmap::ReadPixels() {
  UseTexture();
  GLint w = 0, h = 0;
  gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  KPixels pixels(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * 4, 0.0f);
  if (!pixels.empty()) gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
  if (w == PixelWidth() && h == PixelHeight()) return pixels;
  return FitPixels(pixels, w, h, PixelWidth(), PixelHeight());
}

void TKBitmap::SetPendingPixels(const void* pixels, uint32_t format, uint32_t type) {
  PendingPixels = pixels;
  PendingFormat = format;
  PendingType = type;
}

// Depth testing is off inside the target: the scratch area's depth is
// whatever was drawn there last, and producers draw flat images.
void TKBitmap::BeginRenderTarget() {
  if (!TextureValid) MakeTexture();
  gl.PushAttrib(GL_ALL_ATTRIB_BITS);
  BindScratch(PixelWidth(), PixelHeight());
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.Ortho(-1, 1, -1, 1, -1, 1);
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.Disable(GL_LIGHTING);
  gl.Disable(GL_CULL_FACE);
  gl.Disable(GL_DEPTH_TEST);
  gl.Viewport(0, 0, PixelWidth(), PixelHeight());
}

void TKBitmap::EndRenderTarget() {
  gl.BindTexture(GL_TEXTURE_2D, TextureName);
  gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, PixelWidth(), PixelHeight());
  ReleaseScratch();
  gl.PopAttrib();
}

void TKBitmap::Update() {
  if (!TextureValid || Producers->Changed || Changed) MakeTexture();
}

// The adopting bitmap takes the produced size and filter, whatever its own
// properties said.
void TKBitmap::AdoptContent(TContent* other) {
  TKComponent* top = other;
  TKBitmap* from = ComponentAs<TKBitmap>(top);
  if (!from) {
    WarnOnce(std::string("A bitmap's producers left a ") + top->ClassName() +
             " on top of the stack; the bitmap stays empty");
    delete top;
    return;
  }
  DeleteTexture();
  TextureName = from->TextureName;
  TextureValid = from->TextureValid;
  Height = from->Height;
  Width = from->Width;
  PendingPixels = from->PendingPixels;
  PendingFormat = from->PendingFormat;
  PendingType = from->PendingType;
  Filter = from->Filter;
  from->TextureName = 0;
  from->TextureValid = 0;
  delete from;
}

KPixels FitPixels(const KPixels& pixels, int32_t fromWidth, int32_t fromHeight, int32_t toWidth, int32_t toHeight) {
  KPixels fitted(static_cast<size_t>(toWidth) * toHeight * 4, 0.0f);
  const int32_t rows = std::min(fromHeight, toHeight), columns = std::min(fromWidth, toWidth);
  for (int32_t y = 0; y < rows; y++) {
    const float* from = &pixels[static_cast<size_t>(y) * fromWidth * 4];
    std::copy(from, from + static_cast<size_t>(columns) * 4, &fitted[static_cast<size_t>(y) * toWidth * 4]);
  }
  return fitted;
}

}  // namespace kx

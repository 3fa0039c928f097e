// Textures, framebuffers and read-back on the ES 2 path. ES 2 takes a
// texture's pixels only in the format it stores, so pixels arrive here as
// RGBA bytes, converted as OpenGL converts them into its RGBA8 store; sizes
// and mipmap generation are kept here because ES 2 cannot be asked.
#include <cstring>

#include "gpu/gpu_local.h"

namespace kx {

namespace {

// Float to byte as OpenGL stores it: clamped, rounded to nearest even.
uint8_t FloatToByte(float f) {
  // The negated test sends negatives, zero and NaN to 0. Values of 1 or more give 255, so the
  // scaling below only sees the open range between.
  if (!(f > 0)) return 0;
  if (f >= 1) return 255;
  // Example: 0.5 scales to 127.5, so whole is 127 and rest is 0.5. The tie adds the odd bit of 127
  // and gives 128. By the same steps 0.25 gives 63.75, which rounds up to 64.
  const float scaled = f * 255.0f;
  const float whole = static_cast<float>(static_cast<int>(scaled));
  const float rest = scaled - whole;
  int rounded = static_cast<int>(whole) + (rest > 0.5f ? 1 : 0);
  if (rest == 0.5f) rounded += static_cast<int>(whole) & 1;
  return static_cast<uint8_t>(rounded);
}

// Zero marks a format the path does not read, which makes RgbaPixels return empty.
int Components(GLenum format) {
  switch (format) {
    case GL_RGBA: return 4;
    case GL_RGB: return 3;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_LUMINANCE:
    case GL_ALPHA: return 1;
    default: return 0;
  }
}

// Channels start at (0, 0, 0, 1). Alpha fills only alpha, luminance fills all three colour
// channels, and RGB leaves alpha at 1. Example: GL_LUMINANCE_ALPHA (0.5, 0.25) becomes the bytes
// (128, 128, 128, 64).
void ToRgba(GLenum format, const float* in, uint8_t* out) {
  const int n = Components(format);
  float rgba[4] = {0, 0, 0, 1};
  if (format == GL_ALPHA) rgba[3] = in[0];
  else if (format == GL_LUMINANCE || format == GL_LUMINANCE_ALPHA) rgba[0] = rgba[1] = rgba[2] = in[0];
  else for (int i = 0; i < n; i++) rgba[i] = in[i];
  if (format == GL_LUMINANCE_ALPHA) rgba[3] = in[1];
  for (int i = 0; i < 4; i++) out[i] = FloatToByte(rgba[i]);
}

// The client's pixels as tightly packed RGBA bytes; rows of the source
// start at the unpack alignment. Empty when the format or type is not one
// the path reads.
std::vector<uint8_t> RgbaPixels(GLsizei w, GLsizei h, GLenum format, GLenum type, const GLvoid* pixels) {
  const int n = Components(format);
  const size_t size = type == GL_FLOAT ? 4 : type == GL_UNSIGNED_BYTE ? 1 : 0;
  if (!pixels || n == 0 || size == 0 || w <= 0 || h <= 0) return {};
  // An alignment of zero or below is read as 1, so the rounding below never divides by zero.
  const size_t align = static_cast<size_t>(Gles.UnpackAlignment > 0 ? Gles.UnpackAlignment : 1);
  // Source rows are padded up to the alignment. Example: three GL_RGB bytes per row take 9 bytes,
  // and at alignment 4 the next row starts at byte 12.
  const size_t rowBytes = (static_cast<size_t>(w) * n * size + align - 1) / align * align;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  const uint8_t* source = static_cast<const uint8_t*>(pixels);
  for (GLsizei y = 0; y < h; y++) {
    for (GLsizei x = 0; x < w; x++) {
      const uint8_t* at = source + y * rowBytes + static_cast<size_t>(x) * n * size;
      float value[4];
      for (int i = 0; i < n; i++) {
        // Bytes are scaled to 0..1 so they go through the same clamp and rounding as float input.
        // Floats are copied byte by byte, so the source needs no alignment.
        if (size == 1) value[i] = at[i] / 255.0f;
        else std::memcpy(&value[i], at + 4 * i, 4);
      }
      ToRgba(format, value, &out[(static_cast<size_t>(y) * w + x) * 4]);
    }
  }
  return out;
}

// The name bound to 2-D on the active unit. It is the key of the kept size and mipmap record.
GLuint BoundTexture() { return Gles.State.Textures.Units[Gles.State.Textures.Active].Bound2D; }

// Mipmaps are rebuilt only when GL_GENERATE_MIPMAP was set on the bound texture and its level 0
// has a size. Without a size the level holds no image to build from.
void MaybeGenerateMipmap() {
  auto found = Gles.Textures.find(BoundTexture());
  if (found != Gles.Textures.end() && found->second.GenerateMipmap && found->second.Width > 0)
    Gles.es.GenerateMipmap(GL_TEXTURE_2D);
}

void GLAPIENTRY GenTextures(GLsizei n, GLuint* names) {
  Gles.es.GenTextures(n, names);
  // Each new name gets an empty record, so later lookups find it with zero sizes.
  for (GLsizei i = 0; i < n; i++) Gles.Textures[names[i]];
}

// Deleting a bound texture binds 0 in its place, as OpenGL does.
void GLAPIENTRY DeleteTextures(GLsizei n, const GLuint* names) {
  // The kept record is dropped, and every unit's kept binding is cleared, before the context
  // deletes the names.
  for (GLsizei i = 0; i < n; i++) {
    Gles.Textures.erase(names[i]);
    for (KGlesUnit& unit : Gles.State.Textures.Units)
      if (unit.Bound2D == names[i]) unit.Bound2D = 0;
  }
  Gles.es.DeleteTextures(n, names);
}

GLboolean GLAPIENTRY IsTexture(GLuint name) { return Gles.es.IsTexture(name); }

void GLAPIENTRY BindTexture(GLenum target, GLuint name) {
  // Targets other than 2-D are ignored and never reach the context.
  if (target != GL_TEXTURE_2D) return;
  Gles.State.Textures.Units[Gles.State.Textures.Active].Bound2D = name;
  Gles.es.BindTexture(GL_TEXTURE_2D, name);
}

void GLAPIENTRY TexImage2D(GLenum target, GLint level, GLint, GLsizei w, GLsizei h, GLint, GLenum format, GLenum type,
                           const GLvoid* pixels) {
  // Negative sizes are dropped here. With null pixels or an unread format or type the conversion
  // is empty, so the context allocates the level without contents.
  if (target != GL_TEXTURE_2D || w < 0 || h < 0) return;
  const std::vector<uint8_t> rgba = RgbaPixels(w, h, format, type, pixels);
  Gles.es.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.empty() ? nullptr : rgba.data());
  // The level 0 size is kept for GetTexLevelParameteriv and GetTexImage, which cannot ask ES 2.
  if (level == 0) {
    KGlesTexture& texture = Gles.Textures[BoundTexture()];
    texture.Width = w;
    texture.Height = h;
    MaybeGenerateMipmap();
  }
}

void GLAPIENTRY TexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                              GLenum type, const GLvoid* pixels) {
  // An empty conversion (null pixels, an unread format or type, a zero size) sends nothing. A
  // sub-image never changes the kept size.
  const std::vector<uint8_t> rgba = RgbaPixels(w, h, format, type, pixels);
  if (target != GL_TEXTURE_2D || rgba.empty()) return;
  Gles.es.TexSubImage2D(GL_TEXTURE_2D, level, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  if (level == 0) MaybeGenerateMipmap();
}

// GL_CLAMP (which blends in the border colour) becomes GL_CLAMP_TO_EDGE.
void GLAPIENTRY TexParameteri(GLenum target, GLenum name, GLint value) {
  if (target != GL_TEXTURE_2D) return;
  // GL_GENERATE_MIPMAP never reaches the context. It is kept per texture, creating the record if
  // needed, and setting it builds mipmaps at once if level 0 exists.
  if (name == GL_GENERATE_MIPMAP) {
    Gles.Textures[BoundTexture()].GenerateMipmap = value != 0;
    MaybeGenerateMipmap();
    return;
  }
  if ((name == GL_TEXTURE_WRAP_S || name == GL_TEXTURE_WRAP_T) && value == GL_CLAMP) value = GL_CLAMP_TO_EDGE;
  Gles.es.TexParameteri(GL_TEXTURE_2D, name, value);
}
void GLAPIENTRY TexParameterf(GLenum target, GLenum name, GLfloat value) {
  // The float is truncated to an integer, which leaves enum values exact.
  TexParameteri(target, name, static_cast<GLint>(value));
}

void GLAPIENTRY CopyTexSubImage2D(GLenum target, GLint level, GLint dx, GLint dy, GLint x, GLint y, GLsizei w,
                                  GLsizei h) {
  if (target != GL_TEXTURE_2D) return;
  // The kept fixed state is sent before the copy, so the context reads with the state the client
  // set.
  GlesApplyFixedState();
  Gles.es.CopyTexSubImage2D(GL_TEXTURE_2D, level, dx, dy, x, y, w, h);
  if (level == 0) MaybeGenerateMipmap();
}

void GLAPIENTRY CopyTexImage2D(GLenum target, GLint level, GLenum, GLint x, GLint y, GLsizei w, GLsizei h, GLint) {
  if (target != GL_TEXTURE_2D) return;
  // The client's internal format and border are replaced by GL_RGBA and 0, the only store this
  // path uses.
  Gles.es.CopyTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, x, y, w, h, 0);
  if (level != 0) return;
  KGlesTexture& texture = Gles.Textures[BoundTexture()];
  texture.Width = w;
  texture.Height = h;
  MaybeGenerateMipmap();
}

void GLAPIENTRY GetTexLevelParameteriv(GLenum target, GLint level, GLenum name, GLint* value) {
  auto found = Gles.Textures.find(BoundTexture());
  const bool known = target == GL_TEXTURE_2D && level == 0 && found != Gles.Textures.end();
  // Only the kept level 0 size is known; other targets, levels or textures report 0. Other
  // parameter names leave `value` untouched.
  if (name == GL_TEXTURE_WIDTH) *value = known ? found->second.Width : 0;
  if (name == GL_TEXTURE_HEIGHT) *value = known ? found->second.Height : 0;
}

// The bound texture's level 0, read through a framebuffer of its own.
void GLAPIENTRY GetTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
  auto found = Gles.Textures.find(BoundTexture());
  if (target != GL_TEXTURE_2D || level != 0 || found == Gles.Textures.end() || format != GL_RGBA) return;
  const GLsizei w = found->second.Width, h = found->second.Height;
  if (w <= 0 || h <= 0 || (type != GL_FLOAT && type != GL_UNSIGNED_BYTE)) return;
  // One framebuffer is made on first use and kept for later reads.
  if (Gles.ReadbackFramebuffer == 0) Gles.es.GenFramebuffers(1, &Gles.ReadbackFramebuffer);
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  Gles.es.BindFramebuffer(GL_FRAMEBUFFER, Gles.ReadbackFramebuffer);
  Gles.es.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, BoundTexture(), 0);
  // Rows are w * 4 bytes, so alignment 4 reads them tightly packed. The client's pack alignment is
  // set back afterwards.
  Gles.es.PixelStorei(GL_PACK_ALIGNMENT, 4);
  Gles.es.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  Gles.es.PixelStorei(GL_PACK_ALIGNMENT, Gles.PackAlignment);
  // Gles.Framebuffer holds the client's last binding, so the read leaves the client's framebuffer
  // in place.
  Gles.es.BindFramebuffer(GL_FRAMEBUFFER, Gles.Framebuffer);
  if (type == GL_UNSIGNED_BYTE) {
    std::memcpy(pixels, rgba.data(), rgba.size());
    return;
  }
  float* out = static_cast<float*>(pixels);
  // Example: byte 255 becomes 1.0 and byte 0 becomes 0.0.
  for (size_t i = 0; i < rgba.size(); i++) out[i] = rgba[i] / 255.0f;
}

void GLAPIENTRY GenFramebuffers(GLsizei n, GLuint* names) { Gles.es.GenFramebuffers(n, names); }
void GLAPIENTRY BindFramebuffer(GLenum target, GLuint name) {
  // The binding is kept so GetTexImage can restore it after its own read.
  Gles.Framebuffer = name;
  Gles.es.BindFramebuffer(target, name);
}
void GLAPIENTRY FramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
  Gles.es.FramebufferTexture2D(target, attachment, textarget, texture, level);
}

void GLAPIENTRY ReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid* pixels) {
  // Other formats and types are ignored and leave `pixels` unwritten.
  if (format == GL_RGBA && type == GL_UNSIGNED_BYTE) Gles.es.ReadPixels(x, y, w, h, format, type, pixels);
}

// Unpacking is done here, so only the pack alignment reaches the context.
void GLAPIENTRY PixelStorei(GLenum name, GLint value) {
  if (name == GL_UNPACK_ALIGNMENT) Gles.UnpackAlignment = value;
  if (name != GL_PACK_ALIGNMENT) return;
  // The pack alignment is kept as well as sent, so GetTexImage can restore it.
  Gles.PackAlignment = value;
  Gles.es.PixelStorei(name, value);
}

}  // namespace

// GlesInstallTable calls this after filling every row with a no-op, so these rows replace those
// no-ops.
void GlesInstallTextureRows(KGLTable& t) {
  t.GenTextures = GenTextures;
  t.DeleteTextures = DeleteTextures;
  t.IsTexture = IsTexture;
  t.BindTexture = BindTexture;
  t.TexImage2D = TexImage2D;
  t.TexSubImage2D = TexSubImage2D;
  t.TexParameteri = TexParameteri;
  t.TexParameterf = TexParameterf;
  t.CopyTexSubImage2D = CopyTexSubImage2D;
  t.CopyTexImage2D = CopyTexImage2D;
  t.GetTexLevelParameteriv = GetTexLevelParameteriv;
  t.GetTexImage = GetTexImage;
  t.GenFramebuffers = GenFramebuffers;
  t.BindFramebuffer = BindFramebuffer;
  t.FramebufferTexture2D = FramebufferTexture2D;
  t.ReadPixels = ReadPixels;
  t.PixelStorei = PixelStorei;
}

}  // namespace kx

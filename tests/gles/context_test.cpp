// The OpenGL ES 2 layer on a real ES 2 context: pixels converted into
// textures as OpenGL converts them, read back, and draws that would read
// outside a buffer object.
#include <cmath>
#include <cstring>
#include <limits>

#include "gl_support.h"
#include "gpu/kgpu.h"
#include "ktest.h"

using namespace kx;

namespace {

constexpr int kSize = 64;

void OpenGlesWindow() {
  static bool opened = false;
  if (opened) return;
  opened = true;
  GpuState.GLES2 = true;
  OpenTestWindow(kSize, kSize, "gles");
}

struct GlesContext : ::testing::Test {
  void SetUp() override { OpenGlesWindow(); }
};

std::vector<uint8_t> ReadBack(GLuint texture, int w, int h) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0xEE);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

std::vector<uint8_t> CenterPixel() {
  std::vector<uint8_t> pixel(4);
  gl.ReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  return pixel;
}

}  // namespace

TEST_F(GlesContext, RunsOnAnES2Context) {
  const char* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version).rfind("OpenGL ES", 0), 0u) << version;
  EXPECT_TRUE(GpuState.ShadersSupported && GpuState.MultiTextureSupported && GpuState.BufferObjectsSupported);
  EXPECT_EQ(gl.TexImage3D, nullptr);
}

// RGB rows start at the unpack alignment (4), and alpha becomes opaque.
TEST_F(GlesContext, RgbBytesUnpackWithTheRowAlignment) {
  const uint8_t rows[2 * 12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAA, 0xAA, 0xAA,
                                10, 11, 12, 13, 14, 15, 16, 17, 18, 0xAA, 0xAA, 0xAA};
  GLuint texture = 0;
  gl.GenTextures(1, &texture);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, 4, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, rows);
  GLint w = 0, h = 0;
  gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  const std::vector<uint8_t> expected = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255,
                                         10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255};
  EXPECT_EQ(ReadBack(texture, 3, 2), expected);
  gl.DeleteTextures(1, &texture);
}

// Floats are clamped and rounded to the nearest byte (halves to even);
// NaN stores 0. The float read-back gives the stored bytes over 255.
TEST_F(GlesContext, FloatPixelsRoundAsOpenGLStoresThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float pixels[8] = {0.5f, 1.5f / 255, 2, -1, nan, 0.2f, 1, 0};
  GLuint texture = 0;
  gl.GenTextures(1, &texture);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, 4, 2, 1, 0, GL_RGBA, GL_FLOAT, pixels);
  const std::vector<uint8_t> expected = {128, 2, 255, 0, 0, 51, 255, 0};
  EXPECT_EQ(ReadBack(texture, 2, 1), expected);
  float back[8] = {};
  gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, back);
  EXPECT_FLOAT_EQ(back[0], 128 / 255.0f);
  EXPECT_FLOAT_EQ(back[6], 1);
  gl.DeleteTextures(1, &texture);
}

// Indices that reach past the vertices of a buffer object draw nothing;
// the same draw inside the buffer fills the window's centre.
TEST_F(GlesContext, DrawsReadingPastABufferObjectDrawNothing) {
  const float triangle[9] = {-4, -4, 0, 4, -4, 0, 0, 4, 0};
  GLuint buffer = 0;
  gl.GenBuffersARB(1, &buffer);
  gl.BindBufferARB(GL_ARRAY_BUFFER, buffer);
  gl.BufferDataARB(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(3, GL_FLOAT, 0, nullptr);
  gl.BindBufferARB(GL_ARRAY_BUFFER, 0);
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.Disable(GL_LIGHTING);
  gl.Disable(GL_TEXTURE_2D);
  gl.Disable(GL_CULL_FACE);
  gl.Color3f(1, 1, 1);
  gl.ClearColor(0, 0, 0, 0);
  const uint16_t outside[3] = {0, 1, 3}, inside[3] = {0, 1, 2};
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl.DrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, outside);
  EXPECT_EQ(CenterPixel()[0], 0);
  gl.DrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, inside);
  EXPECT_EQ(CenterPixel()[0], 255);
  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.DeleteBuffersARB(1, &buffer);
}

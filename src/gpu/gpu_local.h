// What the gpu module's files share: looking up entry points, and the
// OpenGL ES 2 layer (the fixed-function state the renderer sets through
// `gl`, kept here in C++, and the ES 2 entry points it draws with).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gpu/kgpu.h"

namespace kx {

// Fills `slot` with the entry point `name` (null when absent).
template <class F> void StoreEntryPoint(F& slot, KGLLookup lookup, const char* name) {
  slot = reinterpret_cast<F>(lookup(name));
}

// The real ES 2 entry points.
#define KX_GLES2_FUNCTIONS(X)                                                          \
  X(void, ActiveTexture, (GLenum))                                                     \
  X(void, AttachShader, (GLuint, GLuint))                                              \
  X(void, BindAttribLocation, (GLuint, GLuint, const GLchar*))                         \
  X(void, BindBuffer, (GLenum, GLuint))                                                \
  X(void, BindFramebuffer, (GLenum, GLuint))                                           \
  X(void, BindTexture, (GLenum, GLuint))                                               \
  X(void, BlendFunc, (GLenum, GLenum))                                                 \
  X(void, BufferData, (GLenum, GLsizeiptr, const GLvoid*, GLenum))                     \
  X(void, Clear, (GLbitfield))                                                         \
  X(void, ClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                        \
  X(void, ClearDepthf, (GLclampf))                                                     \
  X(void, ColorMask, (GLboolean, GLboolean, GLboolean, GLboolean))                     \
  X(void, CompileShader, (GLuint))                                                     \
  X(void, CopyTexImage2D, (GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)) \
  X(void, CopyTexSubImage2D, (GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)) \
  X(GLuint, CreateProgram, ())                                                         \
  X(GLuint, CreateShader, (GLenum))                                                    \
  X(void, CullFace, (GLenum))                                                          \
  X(void, DeleteFramebuffers, (GLsizei, const GLuint*))                                \
  X(void, DeleteProgram, (GLuint))                                                     \
  X(void, DeleteShader, (GLuint))                                                      \
  X(void, DeleteTextures, (GLsizei, const GLuint*))                                    \
  X(void, DepthFunc, (GLenum))                                                         \
  X(void, DepthMask, (GLboolean))                                                      \
  X(void, DetachShader, (GLuint, GLuint))                                              \
  X(void, Disable, (GLenum))                                                           \
  X(void, DrawArrays, (GLenum, GLint, GLsizei))                                        \
  X(void, Enable, (GLenum))                                                            \
  X(void, EnableVertexAttribArray, (GLuint))                                           \
  X(void, Finish, ())                                                                  \
  X(void, Flush, ())                                                                   \
  X(void, FramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint))               \
  X(void, FrontFace, (GLenum))                                                         \
  X(void, GenBuffers, (GLsizei, GLuint*))                                              \
  X(void, GenFramebuffers, (GLsizei, GLuint*))                                         \
  X(void, GenTextures, (GLsizei, GLuint*))                                             \
  X(void, GenerateMipmap, (GLenum))                                                    \
  X(GLenum, GetError, ())                                                              \
  X(void, GetIntegerv, (GLenum, GLint*))                                               \
  X(void, GetProgramInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*))                     \
  X(void, GetProgramiv, (GLuint, GLenum, GLint*))                                      \
  X(void, GetShaderInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*))                      \
  X(void, GetShaderiv, (GLuint, GLenum, GLint*))                                       \
  X(const GLubyte*, GetString, (GLenum))                                               \
  X(GLint, GetUniformLocation, (GLuint, const GLchar*))                                \
  X(GLboolean, IsTexture, (GLuint))                                                    \
  X(void, LineWidth, (GLfloat))                                                        \
  X(void, LinkProgram, (GLuint))                                                       \
  X(void, PixelStorei, (GLenum, GLint))                                                \
  X(void, PolygonOffset, (GLfloat, GLfloat))                                           \
  X(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*))       \
  X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                                   \
  X(void, ShaderSource, (GLuint, GLsizei, const GLchar* const*, const GLint*))         \
  X(void, TexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)) \
  X(void, TexParameteri, (GLenum, GLenum, GLint))                                      \
  X(void, TexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const GLvoid*)) \
  X(void, Uniform1f, (GLint, GLfloat))                                                 \
  X(void, Uniform1i, (GLint, GLint))                                                   \
  X(void, Uniform1iv, (GLint, GLsizei, const GLint*))                                  \
  X(void, Uniform2fv, (GLint, GLsizei, const GLfloat*))                                \
  X(void, Uniform3fv, (GLint, GLsizei, const GLfloat*))                                \
  X(void, Uniform4fv, (GLint, GLsizei, const GLfloat*))                                \
  X(void, UniformMatrix3fv, (GLint, GLsizei, GLboolean, const GLfloat*))               \
  X(void, UniformMatrix4fv, (GLint, GLsizei, GLboolean, const GLfloat*))               \
  X(void, UseProgram, (GLuint))                                                        \
  X(void, VertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const GLvoid*)) \
  X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))

struct KGles2Table {
#define KX_GLES2_MEMBER(ret, name, params) ret(GLAPIENTRY* name) params = nullptr;
  KX_GLES2_FUNCTIONS(KX_GLES2_MEMBER)
#undef KX_GLES2_MEMBER
};

// ---------------------------------------------------------------------------
// Matrices: column-major, as OpenGL stores them.

struct KGlesMatrix {
  float M[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

KGlesMatrix GlesMultiply(const KGlesMatrix& a, const KGlesMatrix& b);
KGlesMatrix GlesRotation(float degrees, float x, float y, float z);
KGlesMatrix GlesFrustum(double l, double r, double b, double t, double n, double f);
KGlesMatrix GlesOrtho(double l, double r, double b, double t, double n, double f);
// m applied to (x, y, z, w).
void GlesTransform(const KGlesMatrix& m, const float in[4], float out[4]);
// The inverse transpose of the upper 3 x 3 (column-major); zero when singular.
void GlesNormalMatrix(const KGlesMatrix& m, float out[9]);

// A stack that never empties; pushes past its depth and pops of its last
// level are ignored, as OpenGL ignores them (with an error we do not keep).
struct KGlesMatrixStack {
  std::vector<KGlesMatrix> Levels = std::vector<KGlesMatrix>(1);
  size_t Depth = 32;
  KGlesMatrix& Top() { return Levels.back(); }
  void Push();
  void Pop();
};

// ---------------------------------------------------------------------------
// State that PushAttrib saves, one group per attribute bit.

constexpr int kGlesUnits = 3;

struct KGlesCurrent {  // GL_CURRENT_BIT
  float Color[4] = {1, 1, 1, 1};
  float Normal[3] = {0, 0, 1};
  float TexCoord[kGlesUnits][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
};

struct KGlesDepth {  // GL_DEPTH_BUFFER_BIT
  bool Test = false;
  GLenum Func = GL_LESS;
  bool Mask = true;
  float Clear = 1;
};

struct KGlesColorBuffer {  // GL_COLOR_BUFFER_BIT
  bool Blend = false;
  GLenum BlendSource = GL_ONE, BlendDestination = GL_ZERO;
  bool AlphaTest = false;
  GLenum AlphaFunc = GL_ALWAYS;
  float AlphaRef = 0;
  bool Mask[4] = {true, true, true, true};
  float Clear[4] = {0, 0, 0, 0};
};

struct KGlesPolygon {  // GL_POLYGON_BIT
  bool Cull = false;
  GLenum CullFace = GL_BACK;
  GLenum FrontFace = GL_CCW;
  GLenum Mode = GL_FILL;  // front and back alike
  bool OffsetFill = false;
  float OffsetFactor = 0, OffsetUnits = 0;
};

struct KGlesLighting {  // GL_LIGHTING_BIT
  bool Lighting = false;
  bool Light0 = false;
  bool ColorMaterial = false;
  GLenum ColorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
  GLenum ShadeModel = GL_SMOOTH;
  float SceneAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
  float LightAmbient[4] = {0, 0, 0, 1};
  float LightDiffuse[4] = {1, 1, 1, 1};
  float LightSpecular[4] = {1, 1, 1, 1};
  float LightPosition[4] = {0, 0, 1, 0};  // in eye coordinates
  float Ambient[4] = {0.2f, 0.2f, 0.2f, 1};
  float Diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  float Specular[4] = {0, 0, 0, 1};
  float Emission[4] = {0, 0, 0, 1};
  float Shininess = 0;
};

struct KGlesScissor {  // GL_SCISSOR_BIT
  bool Test = false;
  GLint Box[4] = {0, 0, 0, 0};
};

struct KGlesViewport {  // GL_VIEWPORT_BIT
  GLint Box[4] = {0, 0, 0, 0};
};

struct KGlesTransform {  // GL_TRANSFORM_BIT
  GLenum MatrixMode = GL_MODELVIEW;
  bool Normalize = false;
};

struct KGlesUnit {
  bool Texture2D = false;
  GLuint Bound2D = 0;
  bool GenS = false, GenT = false;
  GLint GenModeS = GL_EYE_LINEAR, GenModeT = GL_EYE_LINEAR;
};

struct KGlesTextures {  // GL_TEXTURE_BIT
  KGlesUnit Units[kGlesUnits];
  int Active = 0;
};

struct KGlesAttribs {
  KGlesCurrent Current;
  KGlesDepth Depth;
  KGlesColorBuffer ColorBuffer;
  KGlesPolygon Polygon;
  KGlesLighting Lighting;
  float LineWidth = 1;  // GL_LINE_BIT
  KGlesScissor Scissor;
  KGlesViewport Viewport;
  KGlesTransform Transform;
  KGlesTextures Textures;
};

// Restores the groups of `saved` that `mask` names into `state`.
void GlesRestoreAttribs(KGlesAttribs& state, const KGlesAttribs& saved, GLbitfield mask);

// ---------------------------------------------------------------------------
// Vertices, arrays and buffers

// One vertex as the shaders take it. Lighting reads LightNormal and Color,
// texture generation reads Normal: under flat shading the first two come
// from the polygon's provoking vertex, the last stays the vertex's own.
struct KGlesVertex {
  float Position[4] = {0, 0, 0, 1};
  float Normal[3] = {0, 0, 1};
  float LightNormal[3] = {0, 0, 1};
  float Color[4] = {1, 1, 1, 1};
  float TexCoord[4] = {0, 0, 0, 1};
};

struct KGlesArray {
  bool Enabled = false;
  GLint Size = 4;
  GLenum Type = GL_FLOAT;
  GLsizei Stride = 0;
  const uint8_t* Pointer = nullptr;  // an offset when Buffer is not 0
  GLuint Buffer = 0;
};

struct KGlesArrays {
  KGlesArray Vertex, Normal, Color, TexCoord;
  GLuint ArrayBuffer = 0, ElementBuffer = 0;
};

// A polygon of a batch: where its vertices start, how many, and which one
// gives the colour under flat shading.
struct KGlesPolygonRun {
  uint32_t First = 0, Count = 0, Provoking = 0;
};

// Splits `count` vertices drawn as GL_POINTS, GL_LINES, GL_TRIANGLES,
// GL_QUADS or GL_POLYGON into runs; false for any other mode (strips and
// fans are made triangles first).
bool GlesSplitPrimitives(GLenum mode, uint32_t count, std::vector<KGlesPolygonRun>& out);

// What a batch becomes: triangles (or lines under GL_LINE polygon mode,
// points and lines as given), with flat shading applied.
struct KGlesExpansion {
  GLenum Mode = GL_TRIANGLES;
  std::vector<KGlesVertex> Vertices;
};
// `clip` holds each input vertex's clip-space position, used to cull
// wireframe polygons (ES culls only what it fills).
void GlesExpand(GLenum mode, const std::vector<KGlesVertex>& in, const std::vector<float>& clip,
                const KGlesPolygon& polygon, bool flat, KGlesExpansion& out);

// ---------------------------------------------------------------------------
// Textures and programs

struct KGlesTexture {
  GLsizei Width = 0, Height = 0;
  bool GenerateMipmap = false;
};

// Attribute locations every program of the path binds, by these names.
enum KGlesAttribute { kaPosition, kaNormal, kaLightNormal, kaColor, kaTexCoord, kGlesAttributeCount };
extern const char* const kGlesAttributeNames[kGlesAttributeCount];

// Uniforms of the fixed-function part, found in every program.
enum KGlesUniform {
  kuModelView, kuProjection, kuNormalMatrix, kuTextureMatrix, kuLighting, kuNormalize, kuColorMaterial,
  kuSceneAmbient, kuLightAmbient, kuLightDiffuse, kuLightSpecular, kuLightDirection, kuHalfVector,
  kuAmbient, kuDiffuse, kuSpecular, kuEmission, kuShininess, kuTexGen, kuUnitTexCoord, kuAlphaRef, kuSamplers,
  kGlesUniformCount
};

struct KGlesProgram {
  GLuint Vertex = 0, Fragment = 0;  // attached shaders the project gave
  bool Linked = false;
  GLint Uniforms[kGlesUniformCount] = {};
};

struct KGlesShader {
  GLenum Type = 0;
};

// The state of the path: one instance, filled while the ES context lives.
struct KGlesState {
  KGles2Table es;
  KGlesAttribs State;
  std::vector<std::pair<GLbitfield, KGlesAttribs>> AttribStack;
  KGlesMatrixStack ModelView, Projection, Texture[kGlesUnits];
  KGlesArrays Arrays;
  std::map<GLuint, std::vector<uint8_t>> Buffers;
  GLuint NextBuffer = 1;
  std::map<GLuint, KGlesTexture> Textures;
  GLuint Framebuffer = 0;
  // Immediate mode
  bool InBegin = false;
  GLenum BeginMode = 0;
  std::vector<KGlesVertex> Batch;
  // Programs: the project's, by name, and the fixed-function variants by key.
  std::map<GLuint, KGlesProgram> Programs;
  std::map<GLuint, KGlesShader> Shaders;
  std::map<uint32_t, GLuint> Variants;
  GLuint UserProgram = 0;
  GLuint SharedVertexShader = 0;
  GLuint StreamBuffer = 0;
  GLuint BoundProgram = 0;
  GLuint ReadbackFramebuffer = 0;
  GLint UnpackAlignment = 4, PackAlignment = 4;
  // Whether the viewport and scissor box were given; until then they are
  // the context's own, read when it is first used.
  bool ViewportSet = false, ScissorSet = false;
  // What the ES context was last given, so that a draw sends only changes.
  KGlesAttribs Applied;
  bool AppliedValid = false;
};
extern KGlesState Gles;

// The matrix stack MatrixMode selects (the active unit's for GL_TEXTURE).
KGlesMatrixStack& GlesCurrentStack();

// Brings the ES context's fixed state (depth, blend, cull, viewport...) in
// line with the kept state.
void GlesApplyFixedState();
// Draws `vertices` as `mode` with the kept state.
void GlesDraw(GLenum mode, const std::vector<KGlesVertex>& vertices);
// Binds the program for the kept state and sends its uniforms; the
// program's record.
const KGlesProgram* GlesBindProgram();

// The shader source text of the fixed-function stages and of a project's
// shader for `type`, translated to GLSL ES.
std::string GlesVertexSource();
std::string GlesFragmentSource(uint32_t variantKey);
std::string GlesTranslateShader(GLenum type, const std::string& source);
// The variant key of the kept state: texture units in use and alpha test.
uint32_t GlesVariantKey(const KGlesAttribs& state);

// Fills `gl` with the ES path's functions: all rows, then each file's own
// (rows the path does not implement do nothing).
void GlesInstallTable(KGLTable& table);
void GlesInstallStateRows(KGLTable& table);
void GlesInstallDrawRows(KGLTable& table);
void GlesInstallTextureRows(KGLTable& table);
void GlesInstallProgramRows(KGLTable& table);
// Looks up the ES entry points and reads the context's start state.
void GlesLoadEntryPoints(KGLLookup lookup);

}  // namespace kx

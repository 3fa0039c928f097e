// Filling `gl` with the ES 2 path and looking up the entry points it draws
// with.
#include <cstring>

#include "gpu/gpu_local.h"

namespace kx {

namespace {

// Rows the path does not draw with (display lists, raster positions, the
// state queries the renderer never makes) do nothing and return zero.
template <class F> struct KNoop;
template <class R, class... A> struct KNoop<R(GLAPIENTRY*)(A...)> {
  static R GLAPIENTRY Call(A...) { return R(); }
};

void GLAPIENTRY Finish() { Gles.es.Finish(); }
void GLAPIENTRY Flush() { Gles.es.Flush(); }
GLenum GLAPIENTRY GetError() { return Gles.es.GetError(); }
const GLubyte* GLAPIENTRY GetString(GLenum name) { return Gles.es.GetString(name); }
void GLAPIENTRY CompileShader(GLuint shader) { Gles.es.CompileShader(shader); }
GLint GLAPIENTRY GetUniformLocation(GLuint program, const GLchar* name) {
  return Gles.es.GetUniformLocation(program, name);
}
void GLAPIENTRY GetShaderiv(GLuint shader, GLenum name, GLint* value) { Gles.es.GetShaderiv(shader, name, value); }
void GLAPIENTRY GetShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, GLchar* log) {
  Gles.es.GetShaderInfoLog(shader, size, length, log);
}
void GLAPIENTRY GetProgramiv(GLuint program, GLenum name, GLint* value) { Gles.es.GetProgramiv(program, name, value); }
void GLAPIENTRY GetProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* log) {
  Gles.es.GetProgramInfoLog(program, size, length, log);
}

void GLAPIENTRY GetIntegerv(GLenum name, GLint* value) {
  if (name == GL_VIEWPORT) std::memcpy(value, Gles.State.Viewport.Box, sizeof Gles.State.Viewport.Box);
  else Gles.es.GetIntegerv(name, value);
}

}  // namespace

void GlesInstallTable(KGLTable& t) {
#define KX_GLES_NOOP(ret, name, params) t.name = &KNoop<decltype(KGLTable::name)>::Call;
  KX_GL_CORE_FUNCTIONS(KX_GLES_NOOP)
  KX_GL_EXTENSION_FUNCTIONS(KX_GLES_NOOP)
  KX_GL_PORT_FUNCTIONS(KX_GLES_NOOP)
#undef KX_GLES_NOOP
  // ES 2 has no 3-D textures: text draws its system glyphs one by one.
  t.TexImage3D = nullptr;
  t.Finish = Finish;
  t.Flush = Flush;
  t.GetError = GetError;
  t.GetString = GetString;
  t.GetIntegerv = GetIntegerv;
  GlesInstallStateRows(t);
  GlesInstallDrawRows(t);
  GlesInstallTextureRows(t);
  GlesInstallProgramRows(t);
  t.CompileShader = CompileShader;
  t.GetUniformLocation = GetUniformLocation;
  t.GetShaderiv = GetShaderiv;
  t.GetShaderInfoLog = GetShaderInfoLog;
  t.GetProgramiv = GetProgramiv;
  t.GetProgramInfoLog = GetProgramInfoLog;
}

// A fresh state: what the context holds is reread on its first use.
void GlesLoadEntryPoints(KGLLookup lookup) {
  Gles = KGlesState{};
#define KX_GLES2_LOAD(ret, name, params) StoreEntryPoint(Gles.es.name, lookup, "gl" #name);
  KX_GLES2_FUNCTIONS(KX_GLES2_LOAD)
#undef KX_GLES2_LOAD
}

}  // namespace kx

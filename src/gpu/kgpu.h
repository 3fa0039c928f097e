// GPU: the one table through which the program calls OpenGL, the draw
// counter and the drawing helpers that bitmaps, meshes and render commands
// share. It sits under every module that draws and knows nothing of
// components; OpenGL resources that belong to a component (a bitmap's
// texture, a mesh's buffers) are made and freed by that component's module.
//
// The library is loaded at run time; nothing links against it. Call through
// the global table `gl`, with the OpenGL name minus its "gl" prefix:
//
//   gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
//   gl.Rotatef(angle, 0, 1, 0);
//   if (GpuState.ShadersSupported) gl.UseProgram(program);
//
// Types and constants come from <GL/gl.h> (and the glext.h it includes); its
// prototypes must not be called directly (they are not linked).
//
// LoadGLCore fills the core rows (OpenGL 1.1) once the library is loaded;
// LoadGLExtensions fills the 19 extension rows with a context current and
// sets the three capability flags, each from the one representative entry
// point of its group. Rows the driver lacks stay null.
//
// Tests (and debugging) can log every call: StartGLTrace(&lines) makes each
// call append "glName(arg, ...)" to `lines` (integers in decimal, floats as
// %g, pointers as 0x... or null) and then forward to OpenGL; StopGLTrace()
// puts the table back. A test may also replace a single row with its own
// function and restore it afterwards.
//
// A function the program starts to call gets a row in the list below (core
// rows for OpenGL 1.1 functions, extension rows only for the 19 names).
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include <string>
#include <vector>

namespace kx {

// X(return type, name without "gl", parameter types)
#define KX_GL_CORE_FUNCTIONS(X)                                                          \
  X(void, AlphaFunc, (GLenum, GLclampf))                                                 \
  X(void, Begin, (GLenum))                                                               \
  X(void, BindTexture, (GLenum, GLuint))                                                 \
  X(void, Bitmap, (GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)) \
  X(void, BlendFunc, (GLenum, GLenum))                                                   \
  X(void, CallList, (GLuint))                                                            \
  X(void, CallLists, (GLsizei, GLenum, const GLvoid*))                                   \
  X(void, Clear, (GLbitfield))                                                           \
  X(void, ClearColor, (GLclampf, GLclampf, GLclampf, GLclampf))                          \
  X(void, ClearDepth, (GLclampd))                                                        \
  X(void, Color3f, (GLfloat, GLfloat, GLfloat))                                          \
  X(void, Color4f, (GLfloat, GLfloat, GLfloat, GLfloat))                                 \
  X(void, Color4fv, (const GLfloat*))                                                    \
  X(void, Color4ub, (GLubyte, GLubyte, GLubyte, GLubyte))                                \
  X(void, ColorMask, (GLboolean, GLboolean, GLboolean, GLboolean))                       \
  X(void, ColorMaterial, (GLenum, GLenum))                                               \
  X(void, ColorPointer, (GLint, GLenum, GLsizei, const GLvoid*))                         \
  X(void, CopyTexImage2D, (GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)) \
  X(void, CopyTexSubImage2D, (GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)) \
  X(void, CullFace, (GLenum))                                                            \
  X(void, DeleteLists, (GLuint, GLsizei))                                                \
  X(void, DeleteTextures, (GLsizei, const GLuint*))                                      \
  X(void, DepthFunc, (GLenum))                                                           \
  X(void, DepthMask, (GLboolean))                                                        \
  X(void, Disable, (GLenum))                                                             \
  X(void, DisableClientState, (GLenum))                                                  \
  X(void, DrawArrays, (GLenum, GLint, GLsizei))                                          \
  X(void, DrawBuffer, (GLenum))                                                          \
  X(void, DrawElements, (GLenum, GLsizei, GLenum, const GLvoid*))                        \
  X(void, DrawPixels, (GLsizei, GLsizei, GLenum, GLenum, const GLvoid*))                 \
  X(void, Enable, (GLenum))                                                              \
  X(void, EnableClientState, (GLenum))                                                   \
  X(void, End, ())                                                                       \
  X(void, EndList, ())                                                                   \
  X(void, Finish, ())                                                                    \
  X(void, Flush, ())                                                                     \
  X(void, FrontFace, (GLenum))                                                           \
  X(void, Frustum, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble))         \
  X(GLuint, GenLists, (GLsizei))                                                         \
  X(void, GenTextures, (GLsizei, GLuint*))                                               \
  X(void, GetBooleanv, (GLenum, GLboolean*))                                             \
  X(void, GetDoublev, (GLenum, GLdouble*))                                               \
  X(GLenum, GetError, ())                                                                \
  X(void, GetFloatv, (GLenum, GLfloat*))                                                 \
  X(void, GetIntegerv, (GLenum, GLint*))                                                 \
  X(void, GetLightfv, (GLenum, GLenum, GLfloat*))                                        \
  X(void, GetMaterialfv, (GLenum, GLenum, GLfloat*))                                     \
  X(const GLubyte*, GetString, (GLenum))                                                 \
  X(void, GetTexEnviv, (GLenum, GLenum, GLint*))                                         \
  X(void, GetTexGeniv, (GLenum, GLenum, GLint*))                                         \
  X(void, GetTexImage, (GLenum, GLint, GLenum, GLenum, GLvoid*))                         \
  X(void, GetTexLevelParameteriv, (GLenum, GLint, GLenum, GLint*))                       \
  X(void, GetTexParameteriv, (GLenum, GLenum, GLint*))                                   \
  X(void, Hint, (GLenum, GLenum))                                                        \
  X(GLboolean, IsEnabled, (GLenum))                                                      \
  X(GLboolean, IsList, (GLuint))                                                         \
  X(GLboolean, IsTexture, (GLuint))                                                      \
  X(void, LightModelfv, (GLenum, const GLfloat*))                                        \
  X(void, LightModeli, (GLenum, GLint))                                                  \
  X(void, Lightf, (GLenum, GLenum, GLfloat))                                             \
  X(void, Lightfv, (GLenum, GLenum, const GLfloat*))                                     \
  X(void, LineWidth, (GLfloat))                                                          \
  X(void, ListBase, (GLuint))                                                            \
  X(void, LoadIdentity, ())                                                              \
  X(void, LoadMatrixf, (const GLfloat*))                                                 \
  X(void, Materialf, (GLenum, GLenum, GLfloat))                                          \
  X(void, Materialfv, (GLenum, GLenum, const GLfloat*))                                  \
  X(void, Materiali, (GLenum, GLenum, GLint))                                            \
  X(void, MatrixMode, (GLenum))                                                          \
  X(void, MultMatrixf, (const GLfloat*))                                                 \
  X(void, NewList, (GLuint, GLenum))                                                     \
  X(void, Normal3f, (GLfloat, GLfloat, GLfloat))                                         \
  X(void, Normal3fv, (const GLfloat*))                                                   \
  X(void, NormalPointer, (GLenum, GLsizei, const GLvoid*))                               \
  X(void, Ortho, (GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble))           \
  X(void, PixelStorei, (GLenum, GLint))                                                  \
  X(void, PointSize, (GLfloat))                                                          \
  X(void, PolygonMode, (GLenum, GLenum))                                                 \
  X(void, PolygonOffset, (GLfloat, GLfloat))                                             \
  X(void, PopAttrib, ())                                                                 \
  X(void, PopMatrix, ())                                                                 \
  X(void, PushAttrib, (GLbitfield))                                                      \
  X(void, PushMatrix, ())                                                                \
  X(void, RasterPos2f, (GLfloat, GLfloat))                                               \
  X(void, RasterPos3f, (GLfloat, GLfloat, GLfloat))                                      \
  X(void, ReadBuffer, (GLenum))                                                          \
  X(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*))         \
  X(void, Rotatef, (GLfloat, GLfloat, GLfloat, GLfloat))                                 \
  X(void, Scalef, (GLfloat, GLfloat, GLfloat))                                           \
  X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                                     \
  X(void, ShadeModel, (GLenum))                                                          \
  X(void, TexCoord2f, (GLfloat, GLfloat))                                                \
  X(void, TexCoord2fv, (const GLfloat*))                                                 \
  X(void, TexCoord3f, (GLfloat, GLfloat, GLfloat))                                       \
  X(void, TexCoordPointer, (GLint, GLenum, GLsizei, const GLvoid*))                      \
  X(void, TexEnvf, (GLenum, GLenum, GLfloat))                                            \
  X(void, TexEnvfv, (GLenum, GLenum, const GLfloat*))                                    \
  X(void, TexEnvi, (GLenum, GLenum, GLint))                                              \
  X(void, TexGenfv, (GLenum, GLenum, const GLfloat*))                                    \
  X(void, TexGeni, (GLenum, GLenum, GLint))                                              \
  X(void, TexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*)) \
  X(void, TexParameterf, (GLenum, GLenum, GLfloat))                                      \
  X(void, TexParameteri, (GLenum, GLenum, GLint))                                        \
  X(void, TexSubImage2D, (GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const GLvoid*)) \
  X(void, Translatef, (GLfloat, GLfloat, GLfloat))                                       \
  X(void, Vertex2f, (GLfloat, GLfloat))                                                  \
  X(void, Vertex3f, (GLfloat, GLfloat, GLfloat))                                         \
  X(void, Vertex3fv, (const GLfloat*))                                                   \
  X(void, VertexPointer, (GLint, GLenum, GLsizei, const GLvoid*))                        \
  X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))

// The 19 optional entry points, in the order they are looked up.
#define KX_GL_EXTENSION_FUNCTIONS(X)                                                     \
  X(void, AttachShader, (GLuint, GLuint))                                                \
  X(void, CompileShader, (GLuint))                                                       \
  X(GLuint, CreateShader, (GLenum))                                                      \
  X(GLuint, CreateProgram, ())                                                           \
  X(void, DeleteShader, (GLuint))                                                        \
  X(void, DeleteProgram, (GLuint))                                                       \
  X(void, DetachShader, (GLuint, GLuint))                                                \
  X(GLint, GetUniformLocation, (GLuint, const GLchar*))                                  \
  X(void, LinkProgram, (GLuint))                                                         \
  X(void, ShaderSource, (GLuint, GLsizei, const GLchar* const*, const GLint*))           \
  X(void, Uniform1f, (GLint, GLfloat))                                                   \
  X(void, Uniform1i, (GLint, GLint))                                                     \
  X(void, UseProgram, (GLuint))                                                          \
  X(void, ActiveTexture, (GLenum))                                                       \
  X(void, BindBufferARB, (GLenum, GLuint))                                               \
  X(void, DeleteBuffersARB, (GLsizei, const GLuint*))                                    \
  X(void, GenBuffersARB, (GLsizei, GLuint*))                                             \
  X(void, BufferDataARB, (GLenum, GLsizeiptrARB, const GLvoid*, GLenum))                 \
  X(void, BufferSubDataARB, (GLenum, GLintptrARB, GLsizeiptrARB, const GLvoid*))

// Entry points the port adds to the 19, looked up with them: framebuffer
// objects (bitmap render targets of any size, whatever the window's),
// compile and link status with the driver's log (reported shader errors),
// and 3-D textures (the system font's glyphs of one size in one texture).
// Callers check a row before using it.
#define KX_GL_PORT_FUNCTIONS(X)                                                          \
  X(void, GenFramebuffers, (GLsizei, GLuint*))                                           \
  X(void, BindFramebuffer, (GLenum, GLuint))                                             \
  X(void, FramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint))                 \
  X(void, GetShaderiv, (GLuint, GLenum, GLint*))                                         \
  X(void, GetShaderInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*))                        \
  X(void, GetProgramiv, (GLuint, GLenum, GLint*))                                        \
  X(void, GetProgramInfoLog, (GLuint, GLsizei, GLsizei*, GLchar*))                      \
  X(void, TexImage3D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid*))

struct KGLTable {
#define KX_GL_MEMBER(ret, name, params) ret(GLAPIENTRY* name) params = nullptr;
  KX_GL_CORE_FUNCTIONS(KX_GL_MEMBER)
  KX_GL_EXTENSION_FUNCTIONS(KX_GL_MEMBER)
  KX_GL_PORT_FUNCTIONS(KX_GL_MEMBER)
#undef KX_GL_MEMBER
};

extern KGLTable gl;

// Finds an entry point by its full name ("glClear"); null when absent.
using KGLLookup = void* (*)(const char* name);

// Fills the core rows from `lookup`.
void LoadGLCore(KGLLookup lookup);
// Fills the extension rows from `lookup` and sets the capability flags.
void LoadGLExtensions(KGLLookup lookup);
// Makes every core row still null a call that does nothing and answers 0:
// for a context that cannot run the fixed-function calls, which then draws
// only what the rows it has draw (clears).
void FillAbsentGLCoreRows();

// Logs every call made through the table into `lines` until StopGLTrace.
void StartGLTrace(std::vector<std::string>* lines);
void StopGLTrace();

// Draws issued (glBegin/glEnd pairs and glDrawElements calls of render
// commands and meshes).
struct KRenderStats {
  int64_t Frames = 0;
  int64_t Draws = 0;       // over all frames
  int32_t FrameDraws = 0;  // so far in the frame being drawn
  int32_t MostDraws = 0;   // in any one frame
};

struct KGpuState {
  // Capability flags, set by LoadGLExtensions and never changed afterwards.
  bool ShadersSupported = false;        // glUseProgram was found
  bool MultiTextureSupported = false;   // glActiveTexture was found
  bool BufferObjectsSupported = false;  // glBindBufferARB was found
  KRenderStats RenderStats;
};
extern KGpuState GpuState;
// Puts GpuState back to its start values and ends a trace. The table `gl`
// keeps its entry points.
void ResetGpuState();

inline void CountDraw() { GpuState.RenderStats.FrameDraws++; }
// Ends a frame's count: adds it to the totals and the largest frame.
void TallyFrameDraws();

// The textured unit square in the z = 0 plane, facing +z.
void DrawUnitQuad();

}  // namespace kx

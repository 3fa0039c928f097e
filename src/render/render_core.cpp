// Render core: loading OpenGL, the fixed state, a frame's camera, clear and
// light, and the small drawing helpers every render command uses.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/kplatform.h"
#include "gpu/kgpu.h"
#include "render/krender.h"

namespace kx {

namespace {

#if defined(__EMSCRIPTEN__)
// WebGL runs none of the fixed-function calls: until the page has a
// drawing layer over it, frames are cleared and nothing else is drawn.
void* ClearingOnly(const char* name) {
  static const char* const kKept[] = {"glClear", "glClearColor", "glViewport", "glScissor"};
  for (const char* kept : kKept)
    if (std::strcmp(kept, name) == 0) return GLProcAddress(name);
  return nullptr;
}
#endif

}  // namespace

#if defined(__EMSCRIPTEN__)
KGLLookup GLLookup = ClearingOnly;
#else
KGLLookup GLLookup = GLProcAddress;
#endif

namespace {

// The name shown when the library is missing: what SDL loads by default.
constexpr const char* kGLLibraryName = "libGL.so.1";

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void LoadOpenGL() {
  if (!LoadGLLibrary()) {
    std::fprintf(stderr, "KORRIX Error: %s\n", kGLLibraryName);
    ShowErrorBox(kGLLibraryName);
    FatalError("OpenGL could not be loaded");
  }
  LoadGLCore(GLLookup);
#if defined(__EMSCRIPTEN__)
  FillAbsentGLCoreRows();
#endif
}

void LoadExtensions() { LoadGLExtensions(GLLookup); }

// Sphere-mapped texture coordinates on units 2, 1 and 0, leaving 0 active.
static void InitTextureUnits() {
  for (int unit = 2; unit >= 0; unit--) {
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    gl.Enable(GL_TEXTURE_GEN_S);
    gl.Enable(GL_TEXTURE_GEN_T);
    gl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    gl.TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  }
}

void InitRenderState() {
  static const GLfloat kAmbient[4] = {0.4f, 0.4f, 0.4f, 1.0f};
  static const GLfloat kSpecular[4] = {0.1f, 0.1f, 0.1f, 1.0f};
  gl.ClearColor(0, 0, 0, 0);
  gl.Enable(GL_DEPTH_TEST);
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.MatrixMode(GL_MODELVIEW);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, kAmbient);
  gl.Enable(GL_LIGHT0);
  gl.Enable(GL_COLOR_MATERIAL);
  gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  gl.Materialfv(GL_FRONT, GL_SPECULAR, kSpecular);
  gl.Materiali(GL_FRONT, GL_SHININESS, 5);
  gl.Enable(GL_NORMALIZE);
  LoadExtensions();
  if (GpuState.MultiTextureSupported) InitTextureUnits();
  ApplyDefaultMaterial();
}

// The camera belongs to the projection matrix, so lighting is computed in
// world coordinates.
void SetCamera(const TKApplication* app) {
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  SetPerspective(app->FOV, app->ActualViewportRatio, app->ClipNear, app->ClipFar);
  ApplyRotation(app->CameraRotation);
  gl.Translatef(-app->CameraPosition.x, -app->CameraPosition.y, -app->CameraPosition.z);
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
}

// A fourth component of 0 makes GL_LIGHT0 a directional light.
void ClearAndLight(const TKApplication* app) {
  gl.ClearColor(app->ClearColor.r, app->ClearColor.g, app->ClearColor.b, 0);
  if (app->ClearScreenMode == 0.0f) gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const GLfloat position[4] = {app->LightPosition.x, app->LightPosition.y, app->LightPosition.z, 0};
  gl.Lightfv(GL_LIGHT0, GL_POSITION, position);
}

// ---------------------------------------------------------------------------
// Helpers

void ApplyRotation(const Vector3& turns) {
  if (turns.x != 0) gl.Rotatef(turns.x * 360, 1, 0, 0);
  if (turns.y != 0) gl.Rotatef(turns.y * 360, 0, 1, 0);
  if (turns.z != 0) gl.Rotatef(turns.z * 360, 0, 0, 1);
}

void SetPerspective(float fovDegrees, float aspect, float zNear, float zFar) {
  double top = std::tan(fovDegrees * kPi / 360.0) * zNear;
  gl.Frustum(-top * aspect, top * aspect, -top, top, zNear, zFar);
}

void ApplyDefaultMaterial() { SwitchMaterial(nullptr, RenderState.DefaultMaterial); }

void RestoreDefaultMaterial() { SwitchMaterial(RenderState.CurrentMaterial, RenderState.DefaultMaterial); }

}  // namespace kx

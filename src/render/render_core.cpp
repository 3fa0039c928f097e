// Render core: loading OpenGL, the fixed state, the frame render, models,
// meshes and the small drawing helpers every render command uses.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/kapp.h"
#include "game/kgame.h"
#include "mesh/kmesh.h"
#include "platform/kplatform.h"
#include "render/kgl.h"
#include "render/krender.h"

KGLLookup GLLookup = GLProcAddress;
bool BatchedDrawing = true;
KRenderStats RenderStats;
void (*FrameCaptureHook)(TKApplication* app) = nullptr;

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
  if (MultiTextureSupported) InitTextureUnits();
  ApplyDefaultMaterial();
}

// The camera belongs to the projection matrix, so lighting is computed in
// world coordinates.
static void SetCamera(TKApplication* app) {
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  SetPerspective(app->FOV, app->ActualViewportRatio, app->ClipNear, app->ClipFar);
  ApplyRotation(app->CameraRotation);
  gl.Translatef(-app->CameraPosition.x, -app->CameraPosition.y, -app->CameraPosition.z);
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
}

// A fourth component of 0 makes GL_LIGHT0 a directional light.
static void ClearAndLight(TKApplication* app) {
  gl.ClearColor(app->ClearColor.r, app->ClearColor.g, app->ClearColor.b, 0);
  if (app->ClearScreenMode == 0.0f) gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const GLfloat position[4] = {app->LightPosition.x, app->LightPosition.y, app->LightPosition.z, 0};
  gl.Lightfv(GL_LIGHT0, GL_POSITION, position);
}

static void TallyFrameDraws() {
  RenderStats.Frames++;
  RenderStats.Draws += RenderStats.FrameDraws;
  RenderStats.MostDraws = std::max(RenderStats.MostDraws, RenderStats.FrameDraws);
}

void RenderFrame(TKApplication* app) {
  RenderStats.FrameDraws = 0;
  UpdateViewport(app);
  SetCamera(app);
  ClearAndLight(app);
  ApplyDefaultMaterial();
  if (AppHooks.RenderModels) AppHooks.RenderModels(app);
  CurrentModel = nullptr;
  gl.PushMatrix();
  app->OnRender->ExecuteAll();
  if (app->CurrentState) app->CurrentState->OnRender->ExecuteAll();
  gl.PopMatrix();
  DrawPendingSprites();
  RestoreDefaultMaterial();
  gl.Flush();
  TallyFrameDraws();
  if (FrameCaptureHook) FrameCaptureHook(app);
  SwapFrame();
}

// ---------------------------------------------------------------------------
// Meshes

namespace {

bool DrawsFromBuffers(const TMesh* mesh) { return BufferObjectsSupported && !mesh->UseClientArrays; }

GLvoid* BufferOffset(int32_t offset) { return reinterpret_cast<GLvoid*>(static_cast<intptr_t>(offset)); }

// The buffers are filled once and never updated in place: regeneration
// deletes them and the next draw uploads new ones.
void UploadMesh(TMesh* mesh) {
  GLuint names[2] = {0, 0};
  gl.GenBuffersARB(2, names);
  mesh->VertexBuffer = names[0];
  mesh->IndexBuffer = names[1];
  int32_t n = mesh->VertexCount;
  int32_t total = 24 * n + (mesh->Colors ? 4 * n : 0) + (mesh->TexCoords ? 8 * n : 0);
  gl.BindBufferARB(GL_ARRAY_BUFFER, mesh->VertexBuffer);
  gl.BufferDataARB(GL_ARRAY_BUFFER, total, nullptr, GL_STATIC_DRAW);
  int32_t offset = 0;
  gl.BufferSubDataARB(GL_ARRAY_BUFFER, offset, 12 * n, mesh->Vertices);
  offset += 12 * n;
  mesh->NormalsOffset = offset;
  gl.BufferSubDataARB(GL_ARRAY_BUFFER, offset, 12 * n, mesh->Normals);
  offset += 12 * n;
  if (mesh->Colors) {
    mesh->ColorsOffset = offset;
    gl.BufferSubDataARB(GL_ARRAY_BUFFER, offset, 4 * n, mesh->Colors);
    offset += 4 * n;
  }
  if (mesh->TexCoords) {
    mesh->TexCoordsOffset = offset;
    gl.BufferSubDataARB(GL_ARRAY_BUFFER, offset, 8 * n, mesh->TexCoords);
  }
  gl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER, mesh->IndexBuffer);
  gl.BufferDataARB(GL_ELEMENT_ARRAY_BUFFER, 2 * mesh->IndexCount, mesh->Indices, GL_STATIC_DRAW);
}

void PointArraysIntoBuffers(TMesh* mesh) {
  gl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER, mesh->IndexBuffer);
  gl.BindBufferARB(GL_ARRAY_BUFFER, mesh->VertexBuffer);
  gl.EnableClientState(GL_NORMAL_ARRAY);
  gl.NormalPointer(GL_FLOAT, 0, BufferOffset(mesh->NormalsOffset));
  if (mesh->Colors) {
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, BufferOffset(mesh->ColorsOffset));
  }
  if (mesh->TexCoords) {
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.TexCoordPointer(2, GL_FLOAT, 0, BufferOffset(mesh->TexCoordsOffset));
  }
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(3, GL_FLOAT, 0, BufferOffset(0));
}

void PointArraysIntoMemory(TMesh* mesh) {
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(3, GL_FLOAT, 0, mesh->Vertices);
  gl.EnableClientState(GL_NORMAL_ARRAY);
  gl.NormalPointer(GL_FLOAT, 0, mesh->Normals);
  if (mesh->TexCoords) {
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.TexCoordPointer(2, GL_FLOAT, 0, mesh->TexCoords);
  }
  if (mesh->Colors) {
    gl.EnableClientState(GL_COLOR_ARRAY);
    gl.ColorPointer(4, GL_UNSIGNED_BYTE, 0, mesh->Colors);
  }
}

}  // namespace

void PrepareMeshForDraw(TMesh* mesh) {
  if (!mesh->Vertices || mesh->Producers->Changed || mesh->Changed) mesh->Regenerate();
  if (!DrawsFromBuffers(mesh)) return;
  if (mesh->VertexBuffer == 0) UploadMesh(mesh);
  PointArraysIntoBuffers(mesh);
}

void DrawMesh(TMesh* mesh) {
  PrepareMeshForDraw(mesh);
  CountDraw();
  if (DrawsFromBuffers(mesh)) {
    gl.DrawElements(GL_TRIANGLES, mesh->IndexCount, GL_UNSIGNED_SHORT, BufferOffset(0));
    gl.BindBufferARB(GL_ARRAY_BUFFER, 0);
    gl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else {
    PointArraysIntoMemory(mesh);
    gl.DrawElements(GL_TRIANGLES, mesh->IndexCount, GL_UNSIGNED_SHORT, mesh->Indices);
  }
  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.DisableClientState(GL_NORMAL_ARRAY);
  gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.DisableClientState(GL_COLOR_ARRAY);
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

void DrawUnitQuad() {
  CountDraw();
  gl.Begin(GL_QUADS);
  gl.Normal3f(0, 0, 1);
  gl.TexCoord2f(0, 0);
  gl.Vertex2f(-0.5f, -0.5f);
  gl.TexCoord2f(1, 0);
  gl.Vertex2f(0.5f, -0.5f);
  gl.TexCoord2f(1, 1);
  gl.Vertex2f(0.5f, 0.5f);
  gl.TexCoord2f(0, 1);
  gl.Vertex2f(-0.5f, 0.5f);
  gl.End();
}

void ApplyDefaultMaterial() { SwitchMaterial(nullptr, DefaultMaterial); }

void RestoreDefaultMaterial() { SwitchMaterial(CurrentMaterial, DefaultMaterial); }

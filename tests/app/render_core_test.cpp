// The render core: fixed state, the frame render, meshes and the helpers,
// checked through the OpenGL call trace and the state OpenGL reports.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gl_window.h"
#include "ktest.h"
#include "mesh/kmesh.h"
#include "platform/kplatform.h"
#include "gpu/kgpu.h"
#include "render/krender.h"

using namespace kx;

namespace {

// The names of the traced calls, without their arguments.
std::vector<std::string> Names(const std::vector<std::string>& lines) {
  // Cuts each traced line at its first "(", keeping the call's name. A line without one, such as a
  // probe's entry, stays whole.
  std::vector<std::string> names;
  for (const std::string& line : lines) names.push_back(line.substr(0, line.find('(')));
  return names;
}

// Lets the capture-free hooks append to the running test's trace.
std::vector<std::string>* frameLog;

// Pixels of the drawn frame are read before the buffers swap.
uint8_t centrePixel[4];
// Reads the pixel at (32, 24), the middle of the 64x48 window. Installed as FrameCaptureHook, it
// sees the frame before the buffers swap.
void ReadCentre(TKApplication*) {
  gl.ReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centrePixel);
}

// A function loader that reports glActiveTexture as missing and looks up every other name as
// usual.
void* WithoutActiveTexture(const char* name) {
  return std::strcmp(name, "glActiveTexture") == 0 ? nullptr : GLProcAddress(name);
}

}  // namespace

TEST(RenderCore, InitialStateIsSetInOrder) {
  EnsureGLWindow();
  GLTrace trace;
  InitRenderState();
  std::vector<std::string> names = Names(trace.Lines);
  // The 13 fixed-state calls come first, then texture units 2, 1 and 0 in that order
  // (glActiveTexture 33986 down to 33984, GL_TEXTURE2 to GL_TEXTURE0), so unit 0 is left active.
  std::vector<std::string> expected = {
      "glClearColor", "glEnable", "glMatrixMode", "glLoadIdentity", "glMatrixMode", "glClear", "glLightModelfv",
      "glEnable", "glEnable", "glColorMaterial", "glMaterialfv", "glMateriali", "glEnable"};
  for (int unit = 2; unit >= 0; unit--)
    expected.insert(expected.end(), {"glActiveTexture", "glEnable", "glEnable", "glTexGeni", "glTexGeni"});
  // Only the prefix is compared; the calls after it are not checked here.
  ASSERT_GE(names.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + expected.size()), expected);
  EXPECT_EQ(Matching(trace.Lines, "glActiveTexture"),
            (std::vector<std::string>{"glActiveTexture(33986)", "glActiveTexture(33985)", "glActiveTexture(33984)"}));
  EXPECT_TRUE(GpuState.ShadersSupported && GpuState.MultiTextureSupported && GpuState.BufferObjectsSupported);

  // Reads back what InitRenderState left: the light-model ambient, and the front material's
  // specular and shininess.
  GLfloat ambient[4], specular[4], shininess;
  gl.GetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
  gl.GetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
  gl.GetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
  EXPECT_FLOAT_EQ(ambient[0], 0.4f);
  EXPECT_FLOAT_EQ(ambient[3], 1.0f);
  EXPECT_FLOAT_EQ(specular[2], 0.1f);
  EXPECT_FLOAT_EQ(shininess, 5);
  for (GLenum cap : {GL_DEPTH_TEST, GL_LIGHT0, GL_COLOR_MATERIAL, GL_NORMALIZE}) EXPECT_TRUE(gl.IsEnabled(cap)) << cap;
  GLint active, mode;
  gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active);
  gl.GetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
  EXPECT_EQ(active, GL_TEXTURE0);
  EXPECT_EQ(mode, GL_SPHERE_MAP);
}

TEST(RenderCore, WithoutMultitexturingNoTextureUnitIsTouched) {
  EnsureGLWindow();
  // With the loader lacking glActiveTexture, multitexturing is reported unsupported while shaders
  // still are.
  GLLookup = WithoutActiveTexture;
  {
    GLTrace trace;
    InitRenderState();
    EXPECT_TRUE(Matching(trace.Lines, "glActiveTexture").empty());
    // After the 13 calls of the fixed state comes the default material's
    // switch, which sets unit 0's coordinates itself.
    ASSERT_GT(trace.Lines.size(), 13u);
    // Entry 12 is the fixed state's last glEnable. Entry 13 must not enable unit 0's S coordinate
    // generation, which the material switch then sets up itself.
    EXPECT_EQ(Names(trace.Lines)[12], "glEnable");
    EXPECT_NE(trace.Lines[13], "glEnable(" + std::to_string(GL_TEXTURE_GEN_S) + ")");
  }
  EXPECT_FALSE(GpuState.MultiTextureSupported);
  EXPECT_TRUE(GpuState.ShadersSupported);
  // GpuState is shared, so the normal loader and a fresh init restore multitexturing for the tests
  // after this one.
  GLLookup = GLProcAddress;
  InitRenderState();
  EXPECT_TRUE(GpuState.MultiTextureSupported);
}

// Camera in the projection (its rotation as given), clear colour alpha 0,
// clearing only in mode 0, models before the application's and the
// state's render lists, all inside one matrix push.
TEST(RenderCore, FrameRendersInOrder) {
  EnsureGLWindow();
  KAppHooks savedHooks = AppHooks;
  std::vector<std::string> lines;
  frameLog = &lines;
  AppHooks.RenderModels = [](TKApplication*) { frameLog->push_back("models"); };
  for (float clearMode : {0.0f, 0.5f}) {
    TKApplication* app = NewTestApplication();
    app->CameraRotation = {0, 0.25f, 0};
    app->CameraPosition = {1, 2, 3};
    app->ClearColor = {0.5f, 0.25f, 1, 1};
    app->ClearScreenMode = clearMode;
    app->CurrentState = CreateComponent<TAppState>(app->States);
    AddProbe(app->OnRender, [&] { lines.push_back("app render"); });
    AddProbe(app->CurrentState->OnRender, [&] { lines.push_back("state render"); });
    lines.clear();
    StartGLTrace(&lines);
    RenderFrame(app);
    StopGLTrace();
    // The frustum follows FOV 45, near 0.1 and the window's 64/48: top = 0.1 * tan(22.5°) =
    // 0.0414214 and right = top * 64/48 = 0.0552285. The rotation 0.25 becomes 90 degrees, and the
    // camera position is negated.
    std::vector<std::string> expected = {
        "glViewport(0, 0, 64, 48)", "glMatrixMode(5889)", "glLoadIdentity()", "glFrustum(-0.0552285, 0.0552285, -0.0414214, 0.0414214, 0.1, 100)",
        "glRotatef(90, 0, 1, 0)", "glTranslatef(-1, -2, -3)", "glMatrixMode(5888)", "glLoadIdentity()",
        "glClearColor(0.5, 0.25, 1, 0)"};
    // 16640 is GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT; only mode 0 adds this clear.
    if (clearMode == 0) expected.push_back("glClear(16640)");
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
    // The material switches in between issue calls of their own.
    std::vector<std::string> names = Names(std::vector<std::string>(lines.begin() + expected.size(), lines.end()));
    // The first call after the prefix sets the light, and the last call is glFlush.
    EXPECT_EQ(names.front(), "glLightfv");
    EXPECT_EQ(names.back(), "glFlush");
    // Checks that the name appears exactly once and returns its index.
    auto at = [&](const char* name) {
      EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
      return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(at("models"), at("glPushMatrix"));
    EXPECT_LT(at("glPushMatrix"), at("app render"));
    EXPECT_LT(at("app render"), at("state render"));
    EXPECT_LT(at("state render"), at("glPopMatrix"));
    delete app;
  }
  AppHooks = savedHooks;
}

// A fourth position word of 0 makes an OpenGL light directional; z 5 reaches OpenGL unchanged.
TEST(RenderCore, LightIsDirectional) {
  EnsureGLWindow();
  TKApplication* app = NewTestApplication();
  app->LightPosition = {0, 0, 5};
  RenderFrame(app);
  GLfloat position[4];
  gl.GetLightfv(GL_LIGHT0, GL_POSITION, position);
  EXPECT_EQ(position[2], 5.0f);
  EXPECT_EQ(position[3], 0.0f);
  delete app;
}

// The first frame clears to red. Mode 0.5 skips the clear, so the green clear colour never reaches
// the centre, which stays red. Mode 0 then clears it to green.
TEST(RenderCore, NonZeroClearModeDrawsOverThePreviousFrame) {
  EnsureGLWindow();
  TKApplication* app = NewTestApplication();
  FrameCaptureHook = ReadCentre;
  app->ClearColor = {1, 0, 0, 1};
  RenderFrame(app);
  EXPECT_EQ(centrePixel[0], 255);
  app->ClearColor = {0, 1, 0, 1};
  app->ClearScreenMode = 0.5f;
  RenderFrame(app);
  EXPECT_EQ(centrePixel[0], 255);
  EXPECT_EQ(centrePixel[1], 0);
  app->ClearScreenMode = 0;
  RenderFrame(app);
  EXPECT_EQ(centrePixel[1], 255);
  FrameCaptureHook = nullptr;
  delete app;
}

// ApplyRotation turns turns into degrees, X before Z (0.25 gives 90, -0.5 gives -180), and issues
// nothing for zero components. SetPerspective(90, 2, 1, 10) gives top = 1 * tan(45°) = 1 and right
// = 2. DrawUnitQuad draws one GL_QUADS (7) square of side 1 facing +z, with texture corners 0..1.
TEST(RenderCore, HelpersIssueTheirCalls) {
  EnsureGLWindow();
  GLTrace trace;
  ApplyRotation({0.25f, 0, -0.5f});
  ApplyRotation({0, 0, 0});
  SetPerspective(90, 2, 1, 10);
  gl.MatrixMode(GL_MODELVIEW);
  DrawUnitQuad();
  EXPECT_EQ(trace.Lines, (std::vector<std::string>{
                             "glRotatef(90, 1, 0, 0)", "glRotatef(-180, 0, 0, 1)", "glFrustum(-2, 2, -1, 1, 1, 10)",
                             "glMatrixMode(5888)", "glBegin(7)", "glNormal3f(0, 0, 1)", "glTexCoord2f(0, 0)",
                             "glVertex2f(-0.5, -0.5)", "glTexCoord2f(1, 0)", "glVertex2f(0.5, -0.5)",
                             "glTexCoord2f(1, 1)", "glVertex2f(0.5, 0.5)", "glTexCoord2f(0, 1)",
                             "glVertex2f(-0.5, 0.5)", "glEnd()"}));
}

namespace {

// A flat grid over the whole drawing area (x, y in -1..1 at z 0) of
// 2 * cells * cells triangles, coloured red.
TMesh* GridMesh(int cells) {
  TMesh* mesh = CreateComponent<TMesh>();
  // side vertices per row and per column, so 22 cells give 23 * 23 = 529 vertices.
  int side = cells + 1;
  mesh->Allocate(side * side, 2 * cells * cells, false, true);
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++) {
      int v = y * side + x;
      mesh->Vertices[v] = {-1.0f + 2.0f * x / cells, -1.0f + 2.0f * y / cells, 0};
      mesh->Normals[v] = {0, 0, 1};
      mesh->Colors[v] = 0xFF0000FF;
    }
  uint16_t* index = mesh->Indices;
  for (int y = 0; y < cells; y++)
    for (int x = 0; x < cells; x++) {
      // a and b are a cell's lower corners, c and d its upper ones. The triangles a-b-d and a-d-c
      // split the cell along its diagonal, wound counter-clockwise as seen from +z.
      uint16_t a = static_cast<uint16_t>(y * side + x), b = static_cast<uint16_t>(a + 1);
      uint16_t c = static_cast<uint16_t>(a + side), d = static_cast<uint16_t>(c + 1);
      for (uint16_t i : {a, b, d, a, d, c}) *index++ = i;
    }
  return mesh;
}

// Draws `mesh` with identity matrices and no lighting; returns the trace.
std::vector<std::string> DrawTraced(TMesh* mesh) {
  // Identity matrices put the grid over the whole clip area. Lighting and culling are off so the
  // vertex colour shows, and the black clear makes a red centre prove the draw.
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.Disable(GL_LIGHTING);
  gl.Disable(GL_CULL_FACE);
  gl.ClearColor(0, 0, 0, 0);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  std::vector<std::string> lines;
  StartGLTrace(&lines);
  DrawMesh(mesh);
  StopGLTrace();
  ReadCentre(nullptr);
  return lines;
}

// The four client arrays, disabled last in this order: vertex, normal, texture coordinate, colour
// (32884, 32885, 32888, 32886).
const std::vector<std::string> kDisables = {"glDisableClientState(32884)", "glDisableClientState(32885)",
                                            "glDisableClientState(32888)", "glDisableClientState(32886)"};

}  // namespace

// At 968 triangles the mesh is drawn from client memory with no buffer bound, while GridMesh(23),
// at 1058, uses buffer objects. The switch lies between those two counts.
TEST(RenderCore, SmallMeshesDrawFromMemory) {
  EnsureGLWindow();
  ASSERT_TRUE(GpuState.BufferObjectsSupported);
  TMesh* mesh = GridMesh(22);  // 968 triangles
  std::vector<std::string> lines = DrawTraced(mesh);
  EXPECT_TRUE(Matching(lines, "glBindBufferARB").empty());
  EXPECT_EQ(Names(lines), (std::vector<std::string>{"glEnableClientState", "glVertexPointer", "glEnableClientState",
                                                   "glNormalPointer", "glEnableClientState", "glColorPointer",
                                                   "glDrawElements", "glDisableClientState", "glDisableClientState",
                                                   "glDisableClientState", "glDisableClientState"}));
  // All four arrays are disabled, even though texture coordinates were never enabled.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()), kDisables);
  EXPECT_EQ(centrePixel[0], 255);
  EXPECT_EQ(centrePixel[1], 0);
  delete mesh;
}

TEST(RenderCore, LargeMeshesUploadOnceAndDrawFromBuffers) {
  EnsureGLWindow();
  TMesh* mesh = GridMesh(23);  // 1058 triangles
  // The choice is already made when the mesh is built, before any draw.
  ASSERT_FALSE(mesh->UseClientArrays);
  std::vector<std::string> first = DrawTraced(mesh);
  EXPECT_EQ(Matching(first, "glGenBuffersARB").size(), 1u);
  // 24 x 24 = 576 vertices at 28 bytes each (12 position, 12 normal, 4 colour) go to
  // GL_ARRAY_BUFFER (34962). 1058 triangles x 3 indices x 2 bytes go to GL_ELEMENT_ARRAY_BUFFER
  // (34963).
  EXPECT_EQ(Matching(first, "glBufferDataARB(34962, " + std::to_string(28 * 24 * 24)).size(), 1u);
  EXPECT_EQ(Matching(first, "glBufferDataARB(34963, " + std::to_string(2 * 3 * 1058)).size(), 1u);
  // Positions fill the start of the vertex buffer; normals follow at 12 * 576 and colours at 24 *
  // 576.
  EXPECT_EQ(mesh->NormalsOffset, 12 * 24 * 24);
  EXPECT_EQ(mesh->ColorsOffset, 24 * 24 * 24);
  EXPECT_EQ(centrePixel[0], 255);

  std::vector<std::string> again = DrawTraced(mesh);
  EXPECT_TRUE(Matching(again, "glGenBuffersARB").empty());
  EXPECT_TRUE(Matching(again, "glBufferDataARB").empty());
  // The repeat draw reuses the uploaded buffers: 3174 = 3 x 1058 unsigned-short indices drawn as
  // triangles from offset 0. Both buffers are then unbound before the arrays are disabled.
  std::vector<std::string> tail = {"glDrawElements(4, 3174, 5123, null)", "glBindBufferARB(34962, 0)",
                                   "glBindBufferARB(34963, 0)"};
  tail.insert(tail.end(), kDisables.begin(), kDisables.end());
  ASSERT_GE(again.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(again.end() - tail.size(), again.end()), tail);
  char colours[64];
  // The colour pointer is the buffer offset 24 * 576 = 13824, printed in hex as the trace prints
  // pointers.
  std::snprintf(colours, sizeof colours, "glColorPointer(4, 5121, 0, 0x%x)", 24 * 24 * 24);
  EXPECT_EQ(Matching(again, "glColorPointer"), std::vector<std::string>{colours});
  EXPECT_EQ(centrePixel[0], 255);
  delete mesh;
}

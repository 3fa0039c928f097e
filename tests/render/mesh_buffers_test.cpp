#include "ktest.h"
#include "mesh/kmesh.h"
#include "render/krender.h"
#include "render_fixture.h"

using namespace kx;

// A regenerated mesh drops its buffer objects and the next draw uploads the
// new geometry; a destroyed one deletes them.
TEST(MeshBuffers, RegenerationAndDestructionDeleteTheBuffers) {
  BeginPicture();
  ASSERT_TRUE(GpuState.BufferObjectsSupported);
  TMesh* m = CreateComponent<TMesh>();
  TMeshSphere* sphere = CreateComponent<TMeshSphere>(m->Producers);
  sphere->ZSamples = 30;
  sphere->RadialSamples = 40;  // 2,240 triangles
  DrawMesh(m);
  ASSERT_NE(m->VertexBuffer, 0u);
  EXPECT_EQ(PixelAt(0, 0).R, 255);

  sphere->Scale = {0.5f, 0.5f, 0.5f};
  sphere->MarkChanged();
  {
    GLTrace trace;
    DrawMesh(m);
    EXPECT_EQ(trace.Matching("glDeleteBuffersARB(2, ").size(), 1u);
    EXPECT_EQ(trace.Matching("glGenBuffersARB(2, ").size(), 1u);
  }
  BeginPicture();
  DrawMesh(m);
  EXPECT_EQ(PixelAt(0, 0).R, 255);
  EXPECT_EQ(PixelAt(0.7f, 0).R, 0) << "the smaller sphere was uploaded";

  GLTrace trace;
  delete m;
  EXPECT_EQ(trace.Matching("glDeleteBuffersARB(2, ").size(), 1u);
}

/*
 * Runs each render command against a live GL context and checks the result in one of two ways: the
 * traced GL calls (GLTrace records each call as a text line while it exists) or pixels read back
 * from a drawn picture. Transforms are checked for which calls they issue and for how two of them
 * compose, and groups for keeping their matrix to their children. Nets are checked for their
 * generated grid, the vertex expression, reuse of arrays and sizes that cannot be indexed. Beams
 * are checked for when they are made, how many random numbers they draw, and the triangle each
 * draws. Tests that move the model-view matrix reset it with gl.LoadIdentity so the next test
 * starts from identity.
 */
#include <cmath>
#include <memory>

#include "../mesh/mesh_util.h"
#include "ktest.h"
#include "mesh/kmesh.h"
#include "postfix_code.h"
#include "render/render_local.h"
#include "render_fixture.h"

using namespace kx;

namespace {

// CreateComponent is called without a list argument and the result is wrapped in a unique_ptr, so
// each test's component is deleted when the test's scope ends.
template <class T> std::unique_ptr<T> New() { return std::unique_ptr<T>(CreateComponent<T>()); }

// Takes the vector by value, so the caller's vector stays as it was and the normalized copy is
// returned.
Vector3 Normalized(Vector3 v) {
  VecNormalize(v);
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Transforms

TEST(RenderTransform, IssuesOnlyTheCallsThatChangeTheMatrix) {
  EnsureGLWindow();
  struct Case {
    Vector3 Scale, Rotate;
    std::vector<std::string> Calls;
  };
  // Rotate is in turns: 0.25 gives 90 degrees, 0.5 gives 180 and 0.125 gives 45. Zero rotation
  // axes and a unit scale issue no call, but a scale only 0.0001 off 1 still issues glScalef. The
  // calls come in the order translate, rotate, scale, with x rotated before z.
  const Case cases[] = {
      {{1, 1, 1}, {0, 0.25f, 0}, {"glTranslatef(1, 2, 3)", "glRotatef(90, 0, 1, 0)"}},
      {{1, 1, 1.0001f}, {0.5f, 0, 0.125f},
       {"glTranslatef(1, 2, 3)", "glRotatef(180, 1, 0, 0)", "glRotatef(45, 0, 0, 1)", "glScalef(1, 1, 1.0001)"}},
  };
  for (const Case& c : cases) {
    auto t = New<TRenderTransform>();
    t->Translate = {1, 2, 3};
    t->Scale = c.Scale;
    t->Rotate = c.Rotate;
    // The trace starts after the fields are set, so it records only what Execute sends.
    GLTrace trace;
    t->Execute();
    EXPECT_EQ(trace.Lines, c.Calls);
  }
  // Execute changed the model-view matrix, so it is reset here for later tests.
  gl.LoadIdentity();
}

TEST(RenderTransform, TwoInARowAccumulate) {
  EnsureGLWindow();
  gl.LoadIdentity();
  auto first = New<TRenderTransform>(), second = New<TRenderTransform>();
  first->Translate = {1, 0, 0};
  first->Rotate = {0, 0, 0.25f};
  second->Translate = {1, 0, 0};  // along the turned x axis, which is world y
  first->Execute();
  second->Execute();
  // The first command moves 1 along x and then turns a quarter about z, so the second command's x
  // step runs along world y. The column-major translation in m[12..14] is therefore (1, 1, 0).
  const Matrix4 m = ModelView();
  EXPECT_NEAR(m.m[12], 1, 1e-6f);
  EXPECT_NEAR(m.m[13], 1, 1e-6f);
  EXPECT_NEAR(m.m[14], 0, 1e-6f);
  gl.LoadIdentity();
}

TEST(RenderTransformGroup, ChildrenSeeTheTransformLaterCommandsDoNot) {
  EnsureGLWindow();
  gl.LoadIdentity();
  TKComponentList list;
  auto* group = CreateComponent<TRenderTransformGroup>(&list);
  group->Translate = {0, 0, 5};
  group->Scale = {2, 2, 2};
  Matrix4 inside{}, after{};
  int updates = 0;
  // The first probe runs as a child of the group: it records the matrix there and counts the
  // updates that reach it. The second probe runs after the group in the outer list.
  AddProbe(group->Children, [&] { inside = ModelView(); }, [&] { updates++; });
  AddProbe(&list, [&] { after = ModelView(); });
  list.ExecuteAll();
  // Inside the group, the scale of 2 shows in m[0] and the z offset of 5 in m[14]. After the
  // group, both are back to identity.
  EXPECT_FLOAT_EQ(inside.m[0], 2);
  EXPECT_FLOAT_EQ(inside.m[14], 5);
  EXPECT_FLOAT_EQ(after.m[0], 1);
  EXPECT_FLOAT_EQ(after.m[14], 0);
  // The child probe is reachable only through the group, so one update counted means UpdateAll
  // went through it.
  list.UpdateAll();
  EXPECT_EQ(updates, 1) << "a group passes updates on to its children";
}

TEST(RenderSetColor, SetsAllFourChannels) {
  EnsureGLWindow();
  auto command = New<TRenderSetColor>();
  GLfloat color[4];
  command->Execute();
  gl.GetFloatv(GL_CURRENT_COLOR, color);
  // A fresh command's Color is all zero and is sent unchanged, so the current colour reads 0 in
  // all four channels and does not turn white.
  EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{0, 0, 0, 0}));
  command->Color = {0.25f, 0.5f, 0.75f, 1};
  command->Execute();
  gl.GetFloatv(GL_CURRENT_COLOR, color);
  EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
}

// ---------------------------------------------------------------------------
// Meshes and sprites

TEST(RenderMesh, DrawsItsMeshAndNothingWithoutOne) {
  BeginPicture();
  auto mesh = std::unique_ptr<TMesh>(CreateComponent<TMesh>());
  CreateComponent<TMeshSphere>(mesh->Producers);
  auto command = New<TRenderMesh>();
  {
    GLTrace trace;
    command->Execute();
    // Without a Mesh, Execute makes no GL call at all.
    EXPECT_TRUE(trace.Lines.empty());
  }
  command->Mesh = mesh.get();
  command->Execute();
  // The sphere covers the centre, but (0.9, 0.9), which is about 1.27 from the centre, and (1.1,
  // 0) both stay black.
  EXPECT_EQ(PixelAt(0, 0).R, 255);
  EXPECT_EQ(PixelAt(0.9f, 0.9f).R, 0);
  EXPECT_EQ(PixelAt(1.1f, 0).R, 0);
}

TEST(RenderSprite, DrawsTheUnitSquare) {
  BeginPicture();
  New<TRenderSprite>()->Execute();
  // The unit square spans ±0.5, so (0.45, -0.45) lies just inside it and (0.55, 0) lies just
  // outside.
  EXPECT_EQ(PixelAt(0.45f, -0.45f).G, 255);
  EXPECT_EQ(PixelAt(0.55f, 0).G, 0);
}

// ---------------------------------------------------------------------------
// Nets

TEST(RenderNet, EmptyExpressionDrawsTheFlatSquareFromMemory) {
  BeginPicture();
  auto net = New<TRenderNet>();
  GLTrace trace;
  net->Execute();
  const auto draws = trace.Matching("glDrawElements");
  ASSERT_EQ(draws.size(), 1u);
  // Exactly one indexed draw of 6 indices is made. Its last argument is printed as a 0x address,
  // so the indices come from client memory, and no buffer is bound.
  EXPECT_EQ(draws[0].rfind("glDrawElements(4, 6, 5123, 0x", 0), 0u) << draws[0] << " should index client memory";
  EXPECT_TRUE(trace.Matching("glBindBufferARB").empty());
  EXPECT_EQ(PixelAt(0.45f, 0.45f).B, 255);
  EXPECT_EQ(PixelAt(0.55f, 0.45f).B, 0);
}

TEST(RenderNet, RebuildsTheSameArraysEveryFrame) {
  EnsureGLWindow();
  auto net = New<TRenderNet>();
  // The same 7 × 3 grid is executed twice. The second run must reuse the vertex and colour arrays
  // instead of allocating new ones, and the mesh draws from client arrays.
  net->XCount = 7;
  net->YCount = 3;
  net->VertexColors = 255;
  net->Execute();
  const Vector3* vertices = net->GridMesh->Vertices;
  const uint32_t* colors = net->GridMesh->Colors;
  net->Execute();
  EXPECT_EQ(net->GridMesh->Vertices, vertices);
  EXPECT_EQ(net->GridMesh->Colors, colors);
  EXPECT_TRUE(net->GridMesh->UseClientArrays);
}

TEST(RenderNet, SaddleGetsNormalsOfTheDeformedGrid) {
  EnsureGLWindow();
  auto net = New<TRenderNet>();
  net->XCount = 9;
  net->YCount = 9;
  // The expression computes Vertex.z = Vertex.x * Vertex.y for each vertex: it takes the address
  // of component 2, pushes the values of components 0 and 1, multiplies them and assigns the
  // result.
  Code(net->RenderVertexExpression)
      .Address(net.get(), "Vertex", 2)
      .Value(net.get(), "Vertex", 0)
      .Value(net.get(), "Vertex", 1)
      .Op('*')
      .Assign()
      .End();
  net->Execute();
  const TMesh* m = net->GridMesh;
  // Each side has count + 2 vertices, so 9 × 9 gives 11 × 11 = 121. The default count of 0 gives
  // the 4 corners used below.
  ASSERT_EQ(m->VertexCount, 121);
  for (int v = 0; v < m->VertexCount; v++) {
    const Vector3& p = m->Vertices[v];
    // Every vertex satisfies z = xy exactly, so the expression ran once per vertex.
    ASSERT_FLOAT_EQ(p.z, p.x * p.y);
    // z = xy has the normal (-y, -x, 1); away from the rim the averaged
    // face normals come close to it.
    if (std::fabs(p.x) < 0.45f && std::fabs(p.y) < 0.45f)
      EXPECT_VEC_NEAR(m->Normals[v], Normalized({-p.y, -p.x, 1}), 0.01f);
  }
}

TEST(RenderNet, ColoursAndTextureCoordinatesComeFromTheExpression) {
  EnsureGLWindow();
  auto net = New<TRenderNet>();
  net->VertexColors = 255;
  net->Color = {1, 0, 0, 1};
  net->TexCoord.z = 7;
  // u doubles; vertices with x > 0 turn green, the others keep the colour
  // the previous vertex left.
  Code(net->RenderVertexExpression)
      .Address(net.get(), "TexCoord", 0).Value(net.get(), "TexCoord", 0).Number(2).Op('*').Assign()
      .Value(net.get(), "Vertex", 0).Number(0).SkipIf("<=", 6)
      .Address(net.get(), "Color", 0).Number(0).Assign()
      .Address(net.get(), "Color", 1).Number(1).Assign()
      .End();
  // SkipIf("<=", 6) skips the two colour assignments (3 codes each) when Vertex.x <= 0. Color is
  // not reset between vertices, so vertex 0 keeps red, vertex 1 turns green and vertex 2 stays
  // green. u alternates between 0 and 1 and is doubled to 0 and 2.
  net->Execute();
  const TMesh* m = net->GridMesh;
  const uint32_t red = 0xFF0000FF, green = 0xFF00FF00;
  const uint32_t colors[4] = {red, green, green, green};
  const float u[4] = {0, 2, 0, 2};
  for (int v = 0; v < 4; v++) {
    EXPECT_EQ(m->Colors[v], colors[v]) << v;
    EXPECT_EQ(m->TexCoords[v].x, u[v]) << v;
  }
  // z is not set by the grid, so it keeps the 7 written before Execute.
  EXPECT_EQ(net->TexCoord.z, 7);
}

TEST(RenderNet, GridsThatCannotBeIndexedDrawNothing) {
  EnsureGLWindow();
  // 300 × 300 gives 302 × 302 = 91204 vertices, which is too many to index, and negative counts
  // give no grid. In each case Execute must issue no call and leave GridMesh null.
  for (auto [x, y] : {std::pair{300, 300}, {-1, 0}, {0, -7}}) {
    auto net = New<TRenderNet>();
    net->XCount = x;
    net->YCount = y;
    GLTrace trace;
    net->Execute();
    EXPECT_TRUE(trace.Lines.empty()) << x << " " << y;
    EXPECT_EQ(net->GridMesh, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Beams

TEST(RenderBeams, FirstUpdateAddsTheBeamsLaterUpdatesOnlyTurnThem) {
  // The time step is 0.1, which is the factor used below for the turn per update.
  TestApplication app(0.1f);
  auto beams = New<TRenderBeams>();
  beams->Count = 3;
  beams->Width = 0.4f;
  beams->Update();
  ASSERT_EQ(beams->Beams.Count, 3);
  std::vector<float> angles;
  for (int i = 0; i < 3; i++) angles.push_back(beams->Beams.At<TBeam>(i)->Angle);
  beams->Count = 1;  // lowering the count removes nothing
  beams->Update();
  ASSERT_EQ(beams->Beams.Count, 3);
  for (int i = 0; i < 3; i++) {
    const TBeam* b = beams->Beams.At<TBeam>(i);
    // The second update only turns each beam, by its AngularSpeed times the 0.1 step.
    EXPECT_FLOAT_EQ(b->Angle, angles[i] + b->AngularSpeed * 0.1f);
  }
}

// A count no frame could draw (or memory hold) is capped, with a warning.
TEST(RenderBeams, ACountBeyondTheCapMakesTheCappedNumber) {
  TestApplication app(0.1f);
  auto beams = New<TRenderBeams>();
  // Two updates at a count of 2e9 must end with exactly MaxBeams beams and the warning text on
  // stderr.
  beams->Count = 2000000000;
  testing::internal::CaptureStderr();
  beams->Update();
  beams->Update();
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(beams->Beams.Count, MaxBeams);
  EXPECT_NE(warnings.find("TRenderBeams: Count 2000000000 is more than"), std::string::npos) << warnings;
}

// The beams past the cap are not made, but the generator moves on four
// numbers for each, as if they were: later random numbers do not depend
// on the cap.
TEST(RenderBeams, BeamsPastTheCapStillDrawTheirRandomNumbers) {
  TestApplication app(0.1f);
  auto beams = New<TRenderBeams>();
  beams->Count = MaxBeams + 5;
  RandomState = 4242;
  testing::internal::CaptureStderr();
  beams->Update();
  beams->Update();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(beams->Beams.Count, MaxBeams);
  // The generator moved on 4 numbers for every requested beam, including the ones past the cap.
  // The second update at the same count drew nothing more.
  EXPECT_EQ(RandomState, AdvanceRandomPlain(4242, 4 * uint64_t(MaxBeams + 5)));
  beams->Count = MaxBeams + 8;
  beams->Update();
  // Raising the count by 3 draws 12 more numbers for beams that are still not made.
  EXPECT_EQ(RandomState, AdvanceRandomPlain(4242, 4 * uint64_t(MaxBeams + 8)));
  beams->Count = 2000000000;
  beams->Update();
  // 2e9 beams mean 8e9 draws in total, checked with AdvanceRandom instead of the plain stepping
  // used for the smaller counts.
  EXPECT_EQ(RandomState, AdvanceRandom(4242, 8000000000u));
}

TEST(RenderBeams, RandomWidthAngleSpeedAndSignInThatOrder) {
  TestApplication app(0);
  auto beams = New<TRenderBeams>();
  beams->Count = 200;
  beams->Width = 0.5f;
  RandomState = 4242;
  beams->Update();
  RandomState = 4242;
  for (int i = 0; i < 200; i++) {
    const TBeam* b = beams->Beams.At<TBeam>(i);
    // The same seed is replayed in the expected order of draws. Width is 0.5 ± 10%, the angle lies
    // in [0, 2π), and speed is the default 2 ± 50%, which is [1, 3). A fourth draw below 0.5
    // negates the speed. The comparisons are exact, so any change in draw order fails.
    const float width = 0.5f + (2 * RandomFloat() - 1) * 0.1f * 0.5f;
    const float angle = RandomFloat() * 6.28318530717958647692f;
    float speed = 2 + (2 * RandomFloat() - 1) * 0.5f * 2;
    if (RandomFloat() < 0.5f) speed = -speed;
    ASSERT_EQ(b->Width, width) << i;
    ASSERT_EQ(b->Angle, angle) << i;
    ASSERT_EQ(b->AngularSpeed, speed) << i;
    EXPECT_GE(std::fabs(b->AngularSpeed), 1);
    EXPECT_LT(std::fabs(b->AngularSpeed), 3);
  }
}

TEST(RenderBeams, DrawsOneTriangleEachFromTheCentre) {
  BeginPicture();
  TestApplication app(0);
  auto beams = New<TRenderBeams>();
  beams->Count = 1;
  beams->Width = 0.5f;
  beams->Length = 1.5f;
  {
    GLTrace trace;
    beams->Execute();
    // Before the first update, Execute still opens and closes a batch but sends no vertices.
    EXPECT_EQ(trace.Lines, (std::vector<std::string>{"glBegin(4)", "glEnd()"})) << "no beams before the first update";
  }
  beams->Update();
  beams->Beams.At<TBeam>(0)->Angle = 0;  // along +x
  GLTrace trace;
  beams->Execute();
  // One beam gives one triangle, whose first vertex is the centre.
  ASSERT_EQ(trace.Matching("glVertex3f").size(), 3u);
  EXPECT_EQ(trace.Matching("glVertex3f")[0], "glVertex3f(0, 0, 0)");
  EXPECT_EQ(trace.Matching("glTexCoord2f")[0], "glTexCoord2f(0.52, 0.52)");
  // With angle 0 the triangle reaches (1, 0) but not (-1, 0), and (1, 0.7) lies outside its width.
  EXPECT_EQ(PixelAt(1, 0).R, 255);
  EXPECT_EQ(PixelAt(-1, 0).R, 0);
  EXPECT_EQ(PixelAt(1, 0.7f).R, 0);
}

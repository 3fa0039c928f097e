/*
 * Tests the mesh producers, each run on a TKArrayList used as a stack: generators push a new mesh,
 * while modifiers and combiners take meshes from the top. RunOn puts an optional input mesh on a
 * fresh stack, calls Produce, returns the top item as a mesh and deletes anything else, so every
 * test owns exactly one result or gets null. Box, Sphere and Import must give no mesh when their
 * parameters or data cannot describe a mesh that 16-bit indices can address. Expression tests
 * build postfix programs with Code from postfix_code.h, and Import tests build binary blocks with
 * ImportBlock.
 */
#include <cstring>
#include <string>
#include <vector>

#include "ktest.h"
#include "mesh/mesh_local.h"
#include "mesh_util.h"
#include "postfix_code.h"

using namespace kx;

namespace {

// Every triangle's face vector points away from the origin.
void ExpectFacingOutwards(const TMesh* m) {
  for (int32_t t = 0; t < m->IndexCount / 3; t++)
    ASSERT_GT(Dot(FaceVector(m, t), Centroid(m, t)), 0) << "triangle " << t;
}

// Runs one producer on a stack holding `below` (if any) and returns what
// is left on top, or null when the stack is empty.
MeshPtr RunOn(TMeshProducer* producer, TMesh* below = nullptr) {
  TKArrayList stack(true);
  // Once added, the input mesh belongs to the stack, and from there to the returned pointer or the
  // cleanup loop.
  if (below) stack.Add(below);
  producer->Produce(nullptr, &stack);
  // Only the top item is returned; anything left below it is deleted by the following loop.
  MeshPtr top(stack.Count ? static_cast<TMesh*>(stack.Pop()) : nullptr);
  while (stack.Count) delete static_cast<TKComponent*>(stack.Pop());
  return top;
}

template <class T> std::unique_ptr<T> New() { return std::unique_ptr<T>(CreateComponent<T>()); }

// XCount and YCount are extra subdivisions on each face; GridOnly produces a single flat face.
MeshPtr Box(int32_t x = 0, int32_t y = 0, bool gridOnly = false) {
  auto box = New<TMeshBox>();
  box->XCount = x;
  box->YCount = y;
  box->GridOnly = gridOnly;
  return RunOn(box.get());
}

MeshPtr Sphere(int32_t z = 10, int32_t radial = 10) {
  auto sphere = New<TMeshSphere>();
  sphere->ZSamples = z;
  sphere->RadialSamples = radial;
  return RunOn(sphere.get());
}

}  // namespace

// ---------------------------------------------------------------------------
// Box and grid

TEST(MeshBox, DefaultBoxIsTwelveOutwardTrianglesWithFlatFaces) {
  MeshPtr m = Box();
  // Six faces of 4 vertices give 24, and 12 triangles give 36 indices.
  ASSERT_EQ(m->VertexCount, 24);
  ASSERT_EQ(m->IndexCount, 36);
  ASSERT_NE(m->TexCoords, nullptr);
  ExpectIndicesValid(m.get());
  ExpectFacingOutwards(m.get());
  // Faces in the order +z, +x, -z, -x, +y, -y; each vertex's normal is its face's.
  const Vector3 faces[6] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; f++)
    for (int v = 4 * f; v < 4 * f + 4; v++) {
      EXPECT_VEC_NEAR(m->Normals[v], faces[f], 1e-6f);
      // Each vertex lies at distance 1 along its face normal, and every coordinate is ±1, so the
      // box spans -1..1.
      EXPECT_NEAR(Dot(m->Vertices[v], faces[f]), 1, 1e-6f) << "vertex " << v;
      for (float c : {m->Vertices[v].x, m->Vertices[v].y, m->Vertices[v].z}) EXPECT_NEAR(std::fabs(c), 1, 1e-6f);
    }
}

TEST(MeshBox, SubdividedFacesAndScale) {
  auto box = New<TMeshBox>();
  box->XCount = 1;
  box->YCount = 2;
  box->Scale = {1, 2, 3};
  MeshPtr m = RunOn(box.get());
  // Each face is a (1+2) x (2+2) grid: 12 vertices and 2 x 3 x 2 = 12 triangles, so six faces give
  // 72 of each.
  EXPECT_EQ(m->VertexCount, 72);
  EXPECT_EQ(m->IndexCount, 72 * 3);
  ExpectIndicesValid(m.get());
  ExpectFacingOutwards(m.get());
  float top = 0;
  for (int v = 0; v < m->VertexCount; v++) top = std::max(top, m->Vertices[v].z);
  // Scale multiplies positions, so the top face moves from z = 1 to z = 3.
  EXPECT_NEAR(top, 3, 1e-5f);
}

TEST(MeshBox, GridOnlyIsTheFlatTwoByTwoGrid) {
  // Unlike MakeGrid's square of side 1, the grid-only box spans -1..1.
  MeshPtr m = Box(0, 0, true);
  ASSERT_EQ(m->VertexCount, 4);
  ASSERT_EQ(m->IndexCount, 6);
  const Vector3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
  for (int v = 0; v < 4; v++) {
    EXPECT_VEC_NEAR(m->Vertices[v], corners[v], 0);
    EXPECT_VEC_NEAR(m->Normals[v], (Vector3{0, 0, 1}), 0);
  }
}

TEST(MeshBox, CountsThatCannotBeIndexedGiveNoMesh) {
  struct Case {
    int32_t X, Y;
    bool GridOnly;
  };
  // 6 x 105 x 105 = 66,150 vertices; 256 x 256 = 65,536 still fits one grid.
  // Six faces of the largest grids pass the range of 64 bits.
  for (const Case& c : {Case{-1, 0, false}, Case{0, -5, true}, Case{103, 103, false}, Case{2000000000, 3, true},
                        Case{1409286152, 1701080909, false}, Case{INT32_MAX, INT32_MAX, false}})
    EXPECT_EQ(Box(c.X, c.Y, c.GridOnly), nullptr) << c.X << " " << c.Y;
  // 254 subdivisions give 256 x 256 = 65,536 vertices, the most that 16-bit indices can name, so
  // the rejections above are not set too low.
  EXPECT_EQ(Box(254, 254, true)->VertexCount, 65536);
}

// ---------------------------------------------------------------------------
// Sphere

TEST(MeshSphere, DefaultSphereIsAClosedUnitSphere) {
  MeshPtr m = Sphere();
  // Ten z samples give 8 rings of 10 + 1 vertices (the seam repeats) plus two poles: 88 + 2 = 90.
  // There are 7 bands of 20 triangles and two caps of 10, which makes 160.
  ASSERT_EQ(m->VertexCount, 90);
  ASSERT_EQ(m->IndexCount, 160 * 3);
  ExpectIndicesValid(m.get());
  ExpectFacingOutwards(m.get());
  for (int v = 0; v < m->VertexCount; v++) {
    EXPECT_NEAR(Length(m->Vertices[v]), 1, 1e-6f) << v;
    EXPECT_VEC_NEAR(m->Normals[v], m->Vertices[v], 1e-6f);
  }
  // The poles come last, south pole first.
  EXPECT_VEC_NEAR(m->Vertices[88], (Vector3{0, 0, -1}), 0);
  EXPECT_VEC_NEAR(m->Vertices[89], (Vector3{0, 0, 1}), 0);
  // The seam vertex repeats its ring's first vertex.
  EXPECT_VEC_NEAR(m->Vertices[10], m->Vertices[0], 0);
}

TEST(MeshSphere, ThreeLevelsAreOneRingAndTwoCaps) {
  // Three z samples leave one ring of 6 + 1 vertices at z = 0 between the poles, with only the two
  // caps of 6 triangles each.
  MeshPtr m = Sphere(3, 6);
  ASSERT_EQ(m->VertexCount, 6 + 3);
  ASSERT_EQ(m->IndexCount, 2 * 6 * 3);
  ExpectIndicesValid(m.get());
  ExpectFacingOutwards(m.get());
  for (int v = 0; v < 7; v++) EXPECT_NEAR(m->Vertices[v].z, 0, 1e-7f);
}

TEST(MeshSphere, SampleCountsThatCannotBuildASphereGiveNoMesh) {
  struct Case {
    int32_t Z, Radial;
  };
  // Fewer than three z samples leave no ring. Counts of zero or less give nothing, and (300,300)
  // needs 298 x 301 + 2 vertices, beyond 65,536.
  for (const Case& c : {Case{2, 10}, Case{-4, 10}, Case{10, 0}, Case{10, -3}, Case{300, 300}, Case{INT32_MAX, 2}})
    EXPECT_EQ(Sphere(c.Z, c.Radial), nullptr) << c.Z << " " << c.Radial;
}

// ---------------------------------------------------------------------------
// Modifiers

TEST(MeshNoise, ZeroAmplitudeKeepsTheGeometry) {
  auto noise = New<TMeshNoise>();
  noise->NoiseFrequency = {3, 3, 3};
  // Only the frequency is set; with the amplitude as created, every vertex must match a fresh
  // sphere exactly.
  MeshPtr m = RunOn(noise.get(), Sphere().release());
  MeshPtr reference = Sphere();
  for (int v = 0; v < m->VertexCount; v++) EXPECT_VEC_NEAR(m->Vertices[v], reference->Vertices[v], 0);
}

TEST(MeshNoise, DisplacesAlongTheLookupAndMirrorsWhenSymmetric) {
  auto noise = New<TMeshNoise>();
  noise->NoiseFrequency = {2, 2, 2};
  noise->NoiseAmplitude = {0.5f, 0.5f, 0.5f};
  noise->SymmetricX = 255;
  MeshPtr m = RunOn(noise.get(), Sphere(10, 16).release());
  MeshPtr reference = Sphere(10, 16);
  for (int v = 0; v < m->VertexCount; v++) {
    const Vector3& p = reference->Vertices[v];
    // Each vertex is scaled along its position by 1 + amplitude x noise at the frequency-scaled
    // point; SymmetricX samples noise at |x|.
    const float k = 1 + 0.5f * Noise3(std::fabs(p.x) * 2, p.y * 2, p.z * 2);
    EXPECT_VEC_NEAR(m->Vertices[v], (Vector3{p.x * k, p.y * k, p.z * k}), 1e-6f);
  }
  // Vertex k of a ring and vertex R/2 - k mirror each other in x.
  EXPECT_NEAR(m->Vertices[3].x, -m->Vertices[5].x, 1e-6f);
  EXPECT_NEAR(m->Vertices[3].y, m->Vertices[5].y, 1e-6f);
}

TEST(MeshModifiers, WithNoMeshOnTheStackWarnAndDoNothing) {
  auto noise = New<TMeshNoise>();
  auto expression = New<TMeshExpression>();
  for (TMeshProducer* producer : {static_cast<TMeshProducer*>(noise.get()), static_cast<TMeshProducer*>(expression.get())}) {
    testing::internal::CaptureStderr();
    // Each modifier runs on an empty stack and must push nothing and print its warning to stderr.
    MeshPtr made = RunOn(producer);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(made, nullptr);
    EXPECT_NE(said.find("finds no mesh on the producer stack"), std::string::npos) << said;
  }
}

TEST(MeshExpression, SaddleWithRecomputedNormals) {
  auto expr = New<TMeshExpression>();
  // In postfix order, the address of Vertex z is followed by x and y, then the product, then the
  // assignment, so z = x * y.
  Code(expr->Expression)
      .Address(expr.get(), "Vertex", 2)
      .Value(expr.get(), "Vertex", 0)
      .Value(expr.get(), "Vertex", 1)
      .Op('*')
      .Assign()
      .End();
  // A grid-only box with 4 subdivisions has 6 x 6 vertices over -1..1, and normals are recomputed
  // after the expression runs.
  MeshPtr m = RunOn(expr.get(), Box(4, 4, true).release());
  for (int v = 0; v < m->VertexCount; v++) {
    const Vector3& p = m->Vertices[v];
    EXPECT_FLOAT_EQ(p.z, p.x * p.y);
    // The surface z = xy has the normal (-y, -x, 1) up to length; on a
    // coarse grid the averaged face normals only lean the same way.
    if (std::fabs(p.x) > 0.1f && std::fabs(p.y) > 0.1f) {
      EXPECT_LT(m->Normals[v].x * p.y, 0) << v;
      EXPECT_LT(m->Normals[v].y * p.x, 0) << v;
    }
  }
}

TEST(MeshExpression, ColoursArePackedAndWrittenInPlace) {
  auto expr = New<TMeshExpression>();
  expr->VertexColors = 255;
  expr->AutoNormals = 0;
  expr->Color = {1, 0, 0, 1};
  // green = x, clamped to 0..1.
  Code(expr->Expression).Address(expr.get(), "Color", 1).Value(expr.get(), "Vertex", 0).Assign().End();
  TMesh* grid = Box(0, 0, true).release();
  grid->EnsureColors();
  uint32_t* colors = grid->Colors;
  MeshPtr m = RunOn(expr.get(), grid);
  // The colour array is written where it is, not replaced.
  EXPECT_EQ(m->Colors, colors);
  // Vertices (-1, -1), (1, -1), (-1, 1), (1, 1); red in the low byte.
  const uint32_t expected[4] = {0xFF0000FF, 0xFF00FFFF, 0xFF0000FF, 0xFF00FFFF};
  for (int v = 0; v < 4; v++) EXPECT_EQ(m->Colors[v], expected[v]) << v;
  // With AutoNormals off, the grid keeps its +z normals.
  EXPECT_VEC_NEAR(m->Normals[0], (Vector3{0, 0, 1}), 0);
}

TEST(MeshExpression, ColourTheCodeNeverWritesColoursEveryVertex) {
  auto expr = New<TMeshExpression>();
  expr->VertexColors = 255;
  expr->AutoNormals = 0;
  expr->Color = {0, 0, 1, 1};
  Code(expr->Expression).Address(expr.get(), "Vertex", 2).Value(expr.get(), "Vertex", 0).Assign().End();
  MeshPtr m = RunOn(expr.get(), Box(4, 4, true).release());
  for (int v = 0; v < m->VertexCount; v++) {
    // Blue (0,0,1,1) packs to 0xFFFF0000: alpha in the top byte, then blue, green and red.
    EXPECT_EQ(m->Colors[v], 0xFFFF0000u) << v;
    EXPECT_EQ(m->Vertices[v].z, m->Vertices[v].x) << v;
  }
}

TEST(MeshExpression, ColourCarriesOverToVerticesTheCodeSkips) {
  auto expr = New<TMeshExpression>();
  expr->VertexColors = 255;
  expr->Color = {1, 0, 0, 1};
  // Only vertices with x > 0 turn green.
  Code(expr->Expression)
      .Value(expr.get(), "Vertex", 0).Number(0).SkipIf("<=", 6)
      .Address(expr.get(), "Color", 0).Number(0).Assign()
      .Address(expr.get(), "Color", 1).Number(1).Assign()
      .End();
  // Color is state carried from one vertex to the next. Vertex 0 (x = -1) is skipped and stays
  // red, vertex 1 turns green, and vertex 2 (x = -1) is skipped but keeps the green left by vertex
  // 1.
  MeshPtr m = RunOn(expr.get(), Box(0, 0, true).release());
  const uint32_t red = 0xFF0000FF, green = 0xFF00FF00;
  const uint32_t expected[4] = {red, green, green, green};
  for (int v = 0; v < 4; v++) EXPECT_EQ(m->Colors[v], expected[v]) << v;
}

// ---------------------------------------------------------------------------
// Combine

TEST(MeshCombine, TopMeshFirstAndIndicesMoved) {
  TKArrayList stack(true);
  stack.Add(Sphere().release());  // B
  stack.Add(Box().release());     // A, on top
  auto combine = New<TMeshCombine>();
  // Combine replaces the two top meshes with one. The top mesh's vertices come first, and the
  // lower mesh's indices are raised by the top mesh's vertex count.
  combine->Produce(nullptr, &stack);
  ASSERT_EQ(stack.Count, 1);
  MeshPtr m(static_cast<TMesh*>(stack.Pop()));
  MeshPtr box = Box(), sphere = Sphere();
  ASSERT_EQ(m->VertexCount, 24 + 90);
  ASSERT_EQ(m->IndexCount, 36 + 480);
  ExpectIndicesValid(m.get());
  EXPECT_VEC_NEAR(m->Vertices[0], box->Vertices[0], 0);
  EXPECT_VEC_NEAR(m->Vertices[24], sphere->Vertices[0], 0);
  // The sphere's indices are shifted by the box's 24 vertices.
  EXPECT_EQ(m->Indices[36], sphere->Indices[0] + 24);
  EXPECT_EQ(m->TexCoords, nullptr) << "only one of the two had texture coordinates";
}

TEST(MeshCombine, KeepsTextureCoordinatesBothHave) {
  TKArrayList stack(true);
  stack.Add(Box(0, 0, true).release());
  stack.Add(Box().release());
  New<TMeshCombine>()->Produce(nullptr, &stack);
  MeshPtr m(static_cast<TMesh*>(stack.Pop()));
  ASSERT_NE(m->TexCoords, nullptr);
  // The grid's vertices follow the box's 24; its vertex 3 is the (1,1) corner.
  EXPECT_EQ(m->TexCoords[24 + 3].x, 1);
  EXPECT_EQ(m->TexCoords[24 + 3].y, 1);
}

TEST(MeshCombine, LeavesTheStackAloneWhenItCannot) {
  auto combine = New<TMeshCombine>();
  TKArrayList stack(true);
  // With nothing to combine, Produce changes nothing; one mesh alone is also left as it is.
  combine->Produce(nullptr, &stack);
  stack.Add(Sphere().release());
  combine->Produce(nullptr, &stack);
  EXPECT_EQ(stack.Count, 1);
  // Two meshes whose union needs more than 65,536 vertices.
  stack.Add(Box(254, 254, true).release());
  combine->Produce(nullptr, &stack);
  EXPECT_EQ(stack.Count, 2);
  while (stack.Count) delete static_cast<TKComponent*>(stack.Pop());
}

// ---------------------------------------------------------------------------
// Load

TEST(MeshLoad, CopiesAnotherMeshesContent) {
  MeshPtr source = NewMesh();
  AddProducer<TMeshSphere>(source.get())->ZSamples = 5;
  auto load = New<TMeshLoad>();
  load->Mesh = source.get();
  MeshPtr m = RunOn(load.get());
  ASSERT_NE(m, nullptr);
  // Five z samples give 3 rings of 11 vertices plus 2 poles, which is 35.
  EXPECT_EQ(m->VertexCount, 3 * 11 + 2);
  EXPECT_EQ(source->VertexCount, 0) << "the source itself is not regenerated";
  load->Mesh = nullptr;
  // With no Mesh set, Load pushes nothing.
  EXPECT_EQ(RunOn(load.get()), nullptr);
}

TEST(MeshLoad, MeshesThatLoadThemselvesStop) {
  MeshPtr a = NewMesh(), b = NewMesh();
  // a's list is sphere, load a, load b; b's list is box, load a.
  AddProducer<TMeshSphere>(a.get());
  AddProducer<TMeshLoad>(a.get())->Mesh = a.get();
  AddProducer<TMeshBox>(b.get());
  AddProducer<TMeshLoad>(b.get())->Mesh = a.get();
  AddProducer<TMeshLoad>(a.get())->Mesh = b.get();
  a->Regenerate();
  // The self-load and the load of b (which would load a again) add nothing:
  // the box that b's copy made is what a's list leaves on top.
  EXPECT_EQ(a->VertexCount, 24);
}

// ---------------------------------------------------------------------------
// Import

namespace {

// Writes an imported-mesh block.
struct ImportBlock {
  std::string Bytes;
  template <class T> ImportBlock& Put(T value) {
    // Each value is appended as its raw in-memory bytes, so the block uses the host's byte order.
    Bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  ImportBlock& Header(int32_t v, int32_t t, Vector3 offset, Vector3 extent) {
    // The header is two int32 counts followed by two Vector3s: 32 bytes.
    return Put(v).Put(t).Put(offset).Put(extent);
  }
};

MeshPtr Import(const std::string& bytes, bool colors = false, bool texCoords = false) {
  auto import = New<TMeshImport>();
  import->MeshData.Size = static_cast<int32_t>(bytes.size());
  import->MeshData.Data = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
  std::memcpy(import->MeshData.Data, bytes.data(), bytes.size());
  import->HasVertexColors = colors ? 255 : 0;
  import->HasTextureCoords = texCoords ? 255 : 0;
  // The flags tell Import whether colour and texture coordinate arrays follow the indices.
  return RunOn(import.get());
}

// Three vertices at the quantisation extremes, one triangle, optional extras.
ImportBlock Triangle() {
  ImportBlock b;
  // A position is offset + q / 65535 x extent. q = (65535,0,0) gives (3,10,0), and (0,65535,65535)
  // gives (-1,12,8).
  b.Header(3, 1, {-1, 10, 0}, {4, 2, 8});
  for (uint16_t q : {0, 0, 0, 65535, 0, 0, 0, 65535, 65535}) b.Put(q);
  for (uint16_t i : {0, 1, 2}) b.Put(i);
  return b;
}

}  // namespace

TEST(MeshImport, DecodesPositionsIndicesColoursAndTextureCoordinates) {
  ImportBlock b = Triangle();
  // Colours are copied as whole uint32 values; texture coordinates are int16 values divided by
  // 32767, all u first and then all v.
  b.Put(uint32_t{0x11223344}).Put(uint32_t{0x55667788}).Put(uint32_t{0xFFFFFFFF});
  for (int16_t u : {32767, -32767, 16384}) b.Put(u);  // u: 1, 0, 0.5
  for (int16_t v : {-32767, 0, 32767}) b.Put(v);      // v: -1, -1, 0
  MeshPtr m = Import(b.Bytes, true, true);
  ASSERT_NE(m, nullptr);
  EXPECT_VEC_NEAR(m->Vertices[0], (Vector3{-1, 10, 0}), 0);
  EXPECT_VEC_NEAR(m->Vertices[1], (Vector3{3, 10, 0}), 0);
  EXPECT_VEC_NEAR(m->Vertices[2], (Vector3{-1, 12, 8}), 0);
  EXPECT_EQ(m->Colors[1], 0x55667788u);
  EXPECT_FLOAT_EQ(m->TexCoords[0].x, 1);
  EXPECT_FLOAT_EQ(m->TexCoords[1].x, 0);
  EXPECT_FLOAT_EQ(m->TexCoords[2].x, 16384 / 32767.0f);
  EXPECT_FLOAT_EQ(m->TexCoords[0].y, -1);
  EXPECT_FLOAT_EQ(m->TexCoords[2].y, 0);
  EXPECT_NEAR(Length(m->Normals[0]), 1, 1e-6f);
}

TEST(MeshImport, IndicesAreCodedAgainstThePreviousTriangle) {
  // Twelve vertices and twenty triangles: 32 + 72 + 6 + 114 = 224 bytes.
  ImportBlock b;
  b.Header(12, 20, {0, 0, 0}, {1, 1, 1});
  for (int v = 0; v < 12; v++) b.Put(uint16_t(v * 5000)).Put(uint16_t(v * 300)).Put(uint16_t(65535 - v * 4000));
  // The first triangle is stored as absolute indices; each later one as signed differences from
  // the one before.
  b.Put(uint16_t{11}).Put(uint16_t{0}).Put(uint16_t{5});
  for (int t = 1; t < 20; t++) {
    const int16_t sign = t % 2 ? 1 : -1;
    // Odd triangles add (-1,1,6) to (11,0,5), giving (10,1,11), and even ones subtract the same
    // step to return to (11,0,5).
    b.Put(int16_t(-sign)).Put(int16_t(sign)).Put(int16_t(6 * sign));
  }
  ASSERT_EQ(b.Bytes.size(), 224u);
  MeshPtr m = Import(b.Bytes);
  ASSERT_NE(m, nullptr);
  ExpectIndicesValid(m.get());
  const uint16_t odd[3] = {10, 1, 11}, even[3] = {11, 0, 5};
  for (int t = 0; t < 20; t++)
    for (int c = 0; c < 3; c++) EXPECT_EQ(m->Indices[3 * t + c], (t % 2 ? odd : even)[c]) << t << " " << c;
  // One byte short of the 224 the counts require, the block is rejected.
  EXPECT_EQ(Import(b.Bytes.substr(0, 223)), nullptr);
}

TEST(MeshImport, RejectsBlocksThatDoNotHoldTheirMesh) {
  struct Case {
    const char* What;
    std::string Bytes;
    bool Colors, TexCoords;
  };
  std::string triangle = Triangle().Bytes;
  std::string badIndex = triangle;
  badIndex[32 + 18 + 4] = 3;  // third index = vertex count
  // The header's vertex and triangle counts are overwritten in place, leaving the rest of the
  // block unchanged.
  auto withCounts = [&](int32_t v, int32_t t) {
    std::string s = triangle;
    std::memcpy(&s[0], &v, 4);
    std::memcpy(&s[4], &t, 4);
    return s;
  };
  // A second triangle whose first index counts down from 0 and wraps.
  ImportBlock wrapped;
  wrapped.Header(3, 2, {0, 0, 0}, {1, 1, 1});
  for (int n = 0; n < 9; n++) wrapped.Put(uint16_t{0});
  // The second triangle's first index is 0 - 1, which falls below zero.
  wrapped.Put(uint16_t{0}).Put(uint16_t{1}).Put(uint16_t{2}).Put(int16_t{-1}).Put(int16_t{0}).Put(int16_t{0});
  // The colour and texture cases set a flag that asks for data the block does not hold; the count
  // cases claim more data than the block holds, or no mesh at all.
  const Case cases[] = {
      {"empty", "", false, false},
      {"index wrapped below zero", wrapped.Bytes, false, false},
      {"header cut short", triangle.substr(0, 20), false, false},
      {"colours missing", triangle, true, false},
      {"texture coordinates missing", triangle, false, true},
      {"index equal to the vertex count", badIndex, false, false},
      {"no vertices", withCounts(0, 1), false, false},
      {"no triangles", withCounts(3, 0), false, false},
      {"negative vertices", withCounts(-3, 1), false, false},
      {"triangle count beyond the block", withCounts(3, 0x40000000), false, false},
      {"vertex count beyond the block", withCounts(0x7FFFFFFF, 1), false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Import(c.Bytes, c.Colors, c.TexCoords), nullptr) << c.What;
  // The unaltered block imports, so each rejection comes from its one change.
  EXPECT_NE(Import(triangle), nullptr);
}

/*
 * Tests for TMesh's own content handling: how Allocate reuses or replaces its arrays, FreeData,
 * ComputeNormals, ScaleBy, MakeGrid, AdoptContent and Regenerate. Each test owns its mesh through
 * MeshPtr from mesh_util.h, so the mesh is deleted when the test ends. Geometry is either built by
 * SetGeometry or by the mesh's own methods, and then checked with the vector helpers and
 * EXPECT_VEC_NEAR. In Allocate's two flags, the first requests texture coordinates and the second
 * colours, as the tests below read them.
 */
#include <cstring>

#include "ktest.h"
#include "mesh/mesh_local.h"
#include "mesh_util.h"

using namespace kx;

namespace {

// Fills a mesh with the given positions and triangles.
void SetGeometry(TMesh* m, std::initializer_list<Vector3> positions, std::initializer_list<uint16_t> indices) {
  // Allocate's second argument is a triangle count, so six indices give 2 triangles; both flags
  // are false, so neither texture coordinates nor colours are allocated.
  m->Allocate(static_cast<int32_t>(positions.size()), static_cast<int32_t>(indices.size() / 3), false, false);
  std::copy(positions.begin(), positions.end(), m->Vertices);
  std::copy(indices.begin(), indices.end(), m->Indices);
}

}  // namespace

// Repeating the same vertex and triangle counts must keep every array's address and its contents,
// normals included.
TEST(MeshAllocate, SameSizeKeepsArraysAndContents) {
  MeshPtr m = NewMesh();
  m->Allocate(4, 2, true, false);
  m->Vertices[3] = {1, 2, 3};
  m->Normals[3] = {0, 0, 7};
  Vector3* vertices = m->Vertices;
  Vector2* texCoords = m->TexCoords;
  m->Allocate(4, 2, true, false);
  EXPECT_EQ(m->Vertices, vertices);
  EXPECT_EQ(m->TexCoords, texCoords);
  EXPECT_EQ(m->Vertices[3].y, 2);
  EXPECT_EQ(m->Normals[3].z, 7) << "a reused mesh keeps its normals too";

  // Asking for colours on a reused mesh adds them without touching the rest.
  m->Allocate(4, 2, true, true);
  // Adding colours to a mesh of unchanged size leaves the vertex array where it was.
  EXPECT_EQ(m->Vertices, vertices);
  EXPECT_NE(m->Colors, nullptr);
}

// A different vertex count rebuilds the arrays: 2 triangles give IndexCount 6, arrays whose flags
// are off are dropped, and the new normals start at zero.
TEST(MeshAllocate, NewSizeStartsOverWithZeroNormals) {
  MeshPtr m = NewMesh();
  m->Allocate(4, 2, true, true);
  m->Allocate(5, 2, false, false);
  EXPECT_EQ(m->VertexCount, 5);
  EXPECT_EQ(m->IndexCount, 6);
  EXPECT_EQ(m->TexCoords, nullptr);
  EXPECT_EQ(m->Colors, nullptr);
  for (int i = 0; i < 5; i++) EXPECT_TRUE(VecIsZero(m->Normals[i]));
}

// The change from client arrays to buffer objects falls exactly between 1023 and 1024 triangles.
TEST(MeshAllocate, BufferObjectsFromOneThousandTwentyFourTriangles) {
  MeshPtr m = NewMesh();
  m->Allocate(3, 1023, false, false);
  EXPECT_TRUE(m->UseClientArrays);
  m->Allocate(3, 1024, false, false);
  EXPECT_FALSE(m->UseClientArrays);
}

TEST(MeshFreeData, ReleasesEverything) {
  MeshPtr m = NewMesh();
  m->Allocate(4, 2, true, true);
  m->FreeData();
  EXPECT_EQ(m->VertexCount, 0);
  EXPECT_EQ(m->IndexCount, 0);
  EXPECT_EQ(m->Vertices, nullptr);
  EXPECT_EQ(m->Normals, nullptr);
  EXPECT_EQ(m->Indices, nullptr);
  EXPECT_EQ(m->TexCoords, nullptr);
  EXPECT_EQ(m->Colors, nullptr);
}

TEST(MeshNormals, FlatCounterClockwiseQuadFacesViewer) {
  MeshPtr m = NewMesh();
  // Triangles (0,1,2) and (1,3,2) both wind counter-clockwise seen from +z, so every normal must
  // be exactly (0,0,1), with tolerance 0.
  SetGeometry(m.get(), {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {2, 3, 0}}, {0, 1, 2, 1, 3, 2});
  m->ComputeNormals();
  for (int i = 0; i < 4; i++) EXPECT_VEC_NEAR(m->Normals[i], (Vector3{0, 0, 1}), 0);
}

TEST(MeshNormals, WeightedByAreaAndBlindToDegenerateTriangles) {
  MeshPtr m = NewMesh();
  // Vertex 0 is shared by a large triangle facing +z and a small one facing
  // +x; vertices 5-7 only by a triangle whose corners coincide.
  SetGeometry(m.get(),
              {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
              {0, 1, 2, 0, 3, 4, 5, 6, 7});
  m->ComputeNormals();
  // Face vectors: (0, 0, 16) and (1, 0, 0); the sum, normalised.
  const float k = 1 / std::sqrt(257.0f);
  EXPECT_VEC_NEAR(m->Normals[0], (Vector3{k, 0, 16 * k}), 1e-6f);
  // Vertex 3 lies only in the small triangle, so its normal is exactly +x. The zero-area triangle
  // adds nothing, so vertices 5 to 7 keep zero normals rather than getting a normalised zero.
  EXPECT_VEC_NEAR(m->Normals[3], (Vector3{1, 0, 0}), 0);
  for (int i = 5; i < 8; i++) EXPECT_TRUE(VecIsZero(m->Normals[i])) << i;
}

TEST(MeshScale, UnitFactorsChangeNothingOtherFactorsRenormalise) {
  MeshPtr m = NewMesh();
  SetGeometry(m.get(), {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0, 1, 2});
  // Normals[1] and Normals[2] stay as Allocate zeroed them.
  m->Normals[0] = {0, 3, 4};  // deliberately not unit length
  m->ScaleBy({1, 1, 1});
  // memcmp compares bytes, so unit factors must leave even this non-unit normal untouched instead
  // of renormalising it to length 1.
  EXPECT_EQ(std::memcmp(&m->Normals[0], &(const Vector3&)Vector3{0, 3, 4}, sizeof(Vector3)), 0);
  EXPECT_EQ(m->Vertices[1].y, 5);

  // Vertex (4,5,6) becomes (8,5,-6). The normal (0,3,4) has its z sign flipped and is divided by
  // its length 5, which gives (0,0.6,-0.8).
  m->ScaleBy({2, 1, -1});
  EXPECT_VEC_NEAR(m->Vertices[1], (Vector3{8, 5, -6}), 0);
  EXPECT_VEC_NEAR(m->Normals[0], (Vector3{0, 0.6f, -0.8f}), 1e-6f);
  EXPECT_EQ(Length(m->Normals[1]), 0) << "a zero normal stays zero";
}

TEST(MeshGrid, SingleQuad) {
  MeshPtr m = NewMesh();
  // With no subdivisions the grid is one quad spanning -0.5..0.5, with UVs 0..1 and the same
  // winding as the flat quad above.
  m->MakeGrid(0, 0);
  ASSERT_EQ(m->VertexCount, 4);
  const Vector3 positions[4] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}};
  const Vector2 uv[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; i++) {
    EXPECT_VEC_NEAR(m->Vertices[i], positions[i], 0);
    EXPECT_EQ(m->TexCoords[i].x, uv[i].x);
    EXPECT_EQ(m->TexCoords[i].y, uv[i].y);
    EXPECT_VEC_NEAR(m->Normals[i], (Vector3{0, 0, 1}), 0);
  }
  const uint16_t expected[6] = {0, 1, 2, 1, 3, 2};
  ASSERT_EQ(m->IndexCount, 6);
  EXPECT_EQ(std::memcmp(m->Indices, expected, sizeof expected), 0);
}

TEST(MeshGrid, SubdividedGridCoversTheSquareRowByRow) {
  MeshPtr m = NewMesh();
  // Arguments (1,2) give 3 columns at x = -0.5, 0, 0.5 and 4 rows spaced 1/3 apart, so 12 vertices
  // and 2 x 3 quads of 2 triangles, which is 36 indices.
  m->MakeGrid(1, 2);
  ASSERT_EQ(m->VertexCount, 3 * 4);
  ASSERT_EQ(m->IndexCount, 3 * 2 * 3 * 2);
  ExpectIndicesValid(m.get());
  EXPECT_VEC_NEAR(m->Vertices[1], (Vector3{0, -0.5f, 0}), 1e-6f);
  EXPECT_VEC_NEAR(m->Vertices[3], (Vector3{-0.5f, -0.5f + 1 / 3.0f, 0}), 1e-6f);
  EXPECT_VEC_NEAR(m->Vertices[11], (Vector3{0.5f, 0.5f, 0}), 1e-6f);
  // Every triangle is counter-clockwise seen from +z and the areas add up.
  float area = 0;
  for (int t = 0; t < m->IndexCount / 3; t++) {
    EXPECT_GT(FaceVector(m.get(), t).z, 0) << t;
    // Half the z of each face vector is the triangle's area, and the areas must add up to the unit
    // square.
    area += FaceVector(m.get(), t).z / 2;
  }
  EXPECT_NEAR(area, 1, 1e-5f);
}

TEST(MeshAdopt, TakesTheArraysNotTheBuffers) {
  MeshPtr target = NewMesh();
  target->Allocate(4, 2, true, true);
  TMesh* source = CreateComponent<TMesh>();
  source->Allocate(3, 1, false, false);
  source->Vertices[2] = {5, 6, 7};
  Vector3* vertices = source->Vertices;
  // Target's earlier arrays, including its colours and texture coordinates, are replaced rather
  // than merged. The adopted content comes with client arrays and no vertex buffer.
  target->AdoptContent(source);  // destroys source
  EXPECT_EQ(target->Vertices, vertices);
  EXPECT_EQ(target->VertexCount, 3);
  EXPECT_EQ(target->IndexCount, 3);
  EXPECT_EQ(target->Colors, nullptr) << "colours of the old content must not survive";
  EXPECT_EQ(target->TexCoords, nullptr);
  EXPECT_TRUE(target->UseClientArrays);
  EXPECT_EQ(target->VertexBuffer, 0u);
}

TEST(MeshRegenerate, EmptyProducerListLeavesMeshEmpty) {
  MeshPtr m = NewMesh();
  // With no producers, regeneration leaves the freshly created mesh with no vertices.
  m->Regenerate();
  EXPECT_EQ(m->Vertices, nullptr);
  EXPECT_EQ(m->VertexCount, 0);
}

// A bitmap producer placed in a mesh's list leaves a bitmap on the stack;
// it must never be read as a mesh.
TEST(MeshRegenerate, ForeignContentIsDropped) {
  MeshPtr m = NewMesh();
  AddProducer<TMeshSphere>(m.get());
  m->Regenerate();
  Vector3* sphere = m->Vertices;
  // The bitmap class is looked up by name, so a component of that class can be created without its
  // header.
  const int bitmapClass = FindClassInfoByName("TKBitmap")->ClassId;
  // Adopting content that is not a mesh must keep the sphere's arrays in place.
  m->AdoptContent(static_cast<TContent*>(CreateComponent(bitmapClass, nullptr)));
  EXPECT_EQ(m->Vertices, sphere);

  TKArrayList stack(true);
  stack.Add(CreateComponent(bitmapClass, nullptr));
  std::unique_ptr<TMeshNoise> noise(CreateComponent<TMeshNoise>());
  // PopMesh removes the non-mesh item, so the stack ends empty, and returns null.
  EXPECT_EQ(PopMesh(&stack, noise.get()), nullptr);
  EXPECT_EQ(stack.Count, 0);
  EXPECT_EQ(PopMesh(&stack, noise.get()), nullptr) << "an empty stack gives nothing too";
}

/*
 * Tests the implicit-surface classes at three levels: function values at chosen points, whole
 * meshes built by a TMeshImplicit producer when the mesh regenerates, and PolygonizeSurface
 * against PolygonizeSurfaceBuckets on the same KImplicitRun. Mesh tests check that vertices lie on
 * the surface, that normals and faces point outwards, and that each edge of a closed surface is
 * used by exactly two triangles. They also check that runs repeat bit for bit and that RandomState
 * comes back unchanged. Functions evaluated directly get Prepare after every placement change, and
 * only the root of a tree is prepared.
 */
#include <cstring>
#include <memory>
#include <string>

#include "ktest.h"
#include "mesh/mesh_local.h"
#include "mesh_util.h"
#include "postfix_code.h"

using namespace kx;

namespace {

// Shorthand for creating a function of type T inside a function list.
template <class T> T* AddFunction(TKComponentList* list) { return CreateComponent<T>(list); }

// A TMeshImplicit inside a mesh; functions go into Producer()->Functions.
struct ImplicitMesh {
  // Mesh must be declared before Producer. Members initialise in declaration order, and Producer
  // is created from Mesh.get().
  MeshPtr Mesh = NewMesh();
  TMeshImplicit* Producer = AddProducer<TMeshImplicit>(Mesh.get());

  // Kind 0 is the unit sphere x^2 + y^2 + z^2 - 1, as PrimitiveShapes shows.
  TImplicitPrimitive* Primitive(TKComponentList* list, uint8_t kind = 0) {
    TImplicitPrimitive* p = AddFunction<TImplicitPrimitive>(list);
    p->Kind = kind;
    return p;
  }
  // Regenerate rebuilds the mesh from its producers. The returned pointer stays owned by Mesh and
  // is valid while this object lives.
  TMesh* Build() {
    Mesh->Regenerate();
    return Mesh.get();
  }
};

bool SameMesh(const TMesh* a, const TMesh* b) {
  // Bitwise equality of counts, positions, normals and indices. Indices are compared at 2 bytes
  // each.
  return a->VertexCount == b->VertexCount && a->IndexCount == b->IndexCount &&
         std::memcmp(a->Vertices, b->Vertices, sizeof(Vector3) * a->VertexCount) == 0 &&
         std::memcmp(a->Normals, b->Normals, sizeof(Vector3) * a->VertexCount) == 0 &&
         std::memcmp(a->Indices, b->Indices, 2 * a->IndexCount) == 0;
}

// Evaluation counts and the truncation flag are compared too, so the two tables must walk the same
// corners, not just emit the same triangles.
bool SameSurface(const KImplicitSurface& a, const KImplicitSurface& b) {
  return a.Vertices.size() == b.Vertices.size() && a.Triangles == b.Triangles && a.Evaluations == b.Evaluations &&
         a.Truncated == b.Truncated &&
         std::memcmp(a.Vertices.data(), b.Vertices.data(), sizeof(Vector3) * a.Vertices.size()) == 0 &&
         std::memcmp(a.Normals.data(), b.Normals.data(), sizeof(Vector3) * a.Normals.size()) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Functions

TEST(ImplicitFunctions, PrimitiveShapes) {
  auto p = std::unique_ptr<TImplicitPrimitive>(CreateComponent<TImplicitPrimitive>());
  // Kind 0 is a unit sphere, negative inside. It is 0 at radius 1 (0.36 + 0.64 = 1) and -1 at the
  // centre.
  EXPECT_FLOAT_EQ(p->Evaluate(0.6f, 0, 0.8f), 0);
  EXPECT_FLOAT_EQ(p->Evaluate(0, 0, 0), -1);
  p->Kind = 1;  // torus around z
  p->MajorRadius = 1;
  p->MinorRadius = 0.25f;
  // (1.25, 0, 0) is the outer rim, 1 + 0.25 from the axis, and (0, -1, 0.25) is the top of the
  // tube. The centre of the ring lies outside the tube.
  EXPECT_NEAR(p->Evaluate(1.25f, 0, 0), 0, 1e-6f);
  EXPECT_NEAR(p->Evaluate(0, -1, 0.25f), 0, 1e-6f);
  EXPECT_LT(p->Evaluate(0, 1, 0), 0);
  EXPECT_GT(p->Evaluate(0, 0, 0), 0);
  p->Kind = 2;  // rounded cube
  // (-1, 0, 0) is the middle of a face. A point at 0.85 on every axis is still inside the rounded
  // corner, while 0.95 is cut off.
  EXPECT_FLOAT_EQ(p->Evaluate(-1, 0, 0), 0);
  EXPECT_LT(p->Evaluate(0.85f, 0.85f, -0.85f), 0);
  EXPECT_GT(p->Evaluate(0.95f, 0.95f, 0.95f), 0);
}

TEST(ImplicitFunctions, PlacementRotatesScalesAndMoves) {
  auto torus = std::unique_ptr<TImplicitPrimitive>(CreateComponent<TImplicitPrimitive>());
  torus->Kind = 1;
  torus->MajorRadius = 1;
  torus->MinorRadius = 0.25f;
  torus->Rotation = {0.25f, 0, 0};  // a quarter turn about x: the ring stands in the x-z plane
  // Prepare is called after every placement change and before evaluating.
  torus->Prepare();
  // With the ring in the x-z plane, (0, 0, 1) lies inside the tube and (0, 1, 0), once on the
  // ring, is now outside.
  EXPECT_LT(EvaluateAt(torus.get(), {0, 0, 1}), 0);
  EXPECT_GT(EvaluateAt(torus.get(), {0, 1, 0}), 0);

  torus->Rotation = {0, 0, 0};
  torus->Scale = {2, 2, 2};
  torus->Position = {0, 0, 5};
  torus->Prepare();
  // Scale 2 makes the radii 2 and 0.5 around z = 5, so (0, 2, 5) is inside and (2.5, 0, 5) is on
  // the outer rim.
  EXPECT_LT(EvaluateAt(torus.get(), {0, 2, 5}), 0);
  EXPECT_NEAR(EvaluateAt(torus.get(), {2.5f, 0, 5}), 0, 1e-5f);
}

TEST(ImplicitFunctions, CombineIsMinMaxAndBlendsOnlyNearTheSeam) {
  auto combine = std::unique_ptr<TImplicitCombine>(CreateComponent<TImplicitCombine>());
  TImplicitPrimitive* a = AddFunction<TImplicitPrimitive>(combine->Children);
  TImplicitPrimitive* b = AddFunction<TImplicitPrimitive>(combine->Children);
  // b is the same unit sphere moved half a unit along x, so the two spheres overlap.
  b->Position = {0.5f, 0, 0};
  combine->Prepare();
  struct Case {
    uint8_t Kind;
    float (*Sharp)(float a, float b);
  };
  // Kind 0 is a union (min), 1 an intersection (max), and 2 subtracts b from a (max of a and -b).
  const Case cases[] = {
      {0, [](float x, float y) { return std::min(x, y); }},
      {1, [](float x, float y) { return std::max(x, y); }},
      {2, [](float x, float y) { return std::max(x, -y); }},
  };
  for (const Case& c : cases) {
    combine->Kind = c.Kind;
    for (float x = -2; x <= 2; x += 0.125f) {
      const Vector3 p = {x, 0.3f, 0};
      const float va = EvaluateAt(a, p), vb = EvaluateAt(b, p), sharp = c.Sharp(va, vb);
      combine->Blend = 0;
      // With no blend, the combine must return the sharp operator exactly.
      EXPECT_EQ(combine->Evaluate(p.x, p.y, p.z), sharp) << int(c.Kind) << " at " << x;
      combine->Blend = 0.4f;
      const float blended = combine->Evaluate(p.x, p.y, p.z);
      // The gap between the two operands. For subtraction these are va and -vb, so the gap is |va
      // + vb|. Where the gap is at least 0.1, the blend must leave the sharp value alone, and
      // nowhere may it move the value by more than Blend / 16.
      const float gap = std::fabs(c.Kind == 2 ? va + vb : va - vb);
      if (gap >= 0.1f) {
        EXPECT_EQ(blended, sharp);
      }
      EXPECT_LE(std::fabs(blended - sharp), 0.4f / 16 + 1e-6f);
    }
  }
}

TEST(ImplicitFunctions, WarpsMoveThePointBeforeTheChildSeesIt) {
  auto warp = std::unique_ptr<TImplicitWarp>(CreateComponent<TImplicitWarp>());
  TImplicitPrimitive* child = AddFunction<TImplicitPrimitive>(warp->Children);
  child->Scale = {2, 1, 0.5f};  // an ellipsoid, so turning it shows
  warp->Prepare();
  struct Case {
    uint8_t Kind;
    float Amount;
    Vector3 Point, Seen;
  };
  const float halfPi = 1.5707963f;
  // Seen is the point the child must be evaluated at. For the twist at y = 1, a quarter turn maps
  // (x, z) = (0.5, 0.25) to (-0.25, 0.5). For the taper, Amount 0.5 doubles x at y = 2.
  const Case cases[] = {
      {0, halfPi, {0.5f, 1, 0.25f}, {-0.25f, 1, 0.5f}},  // twist: a quarter turn at y = 1
      {0, 0, {0.5f, 1, 0.25f}, {0.5f, 1, 0.25f}},
      {1, halfPi, {1, 0.5f, 0.1f}, {1 / halfPi - 0.5f, 1 / halfPi, 0.1f}},  // bend
      {2, 0.5f, {0.4f, 2, 0.3f}, {0.8f, 2, 0.3f}},  // taper: x grows with y
      {9, 3, {0.4f, 2, 0.3f}, {0.4f, 2, 0.3f}},    // unknown kinds leave the point
  };
  for (const Case& c : cases) {
    warp->Kind = c.Kind;
    warp->Amount = c.Amount;
    EXPECT_NEAR(warp->Evaluate(c.Point.x, c.Point.y, c.Point.z), EvaluateAt(child, c.Seen), 1e-5f) << int(c.Kind);
  }
}

// ---------------------------------------------------------------------------
// Polygoniser

TEST(ImplicitMesh, UnitSphereLiesOnTheSurfaceFacesOutAndIsClosed) {
  ImplicitMesh im;
  im.Primitive(im.Producer->Functions);
  // Sets a known state and remembers it, so the test can see that the run left it as it was.
  const uint32_t random = RandomState = 12345;
  TMesh* m = im.Build();
  EXPECT_EQ(RandomState, random) << "the run must restore the generator";
  ASSERT_GT(m->VertexCount, 1000);
  ExpectIndicesValid(m);
  const float cube = 0.05f;
  for (int v = 0; v < m->VertexCount; v++) {
    const Vector3& p = m->Vertices[v];
    // Vertices must lie within a sixteenth of a cube of radius 1, and each normal must point
    // almost straight out along its position.
    ASSERT_NEAR(Length(p), 1, cube / 16) << v;
    ASSERT_GT(Dot(m->Normals[v], p), 0.99f) << v;
  }
  // Triangles face out. Vertices sit up to cube/32 off the surface, which
  // can tip a few slivers of a hundredth of a cube face over; ignore those.
  for (int t = 0; t < m->IndexCount / 3; t++) {
    const Vector3 face = FaceVector(m, t);
    if (Length(face) > 0.05f * cube * cube) {
      ASSERT_GT(Dot(face, Centroid(m, t)), 0) << t;
    }
  }
  // Each edge is shared by exactly two triangles, so the sphere has no holes and no overlaps.
  for (const auto& [edge, uses] : EdgeUses(m)) ASSERT_EQ(uses, 2) << edge.first << "-" << edge.second;
}

TEST(ImplicitMesh, RunsAreRepeatableAndAUnionOfTwinsIsOneShape) {
  ImplicitMesh once;
  TImplicitPrimitive* p = once.Primitive(once.Producer->Functions, 1);
  p->MajorRadius = 0.7f;
  p->MinorRadius = 0.3f;
  p->Rotation = {0.1f, 0.2f, 0};
  const TMesh* first = once.Build();
  ImplicitMesh again;
  // A clone of the torus in a fresh mesh must give the identical mesh, so nothing carries over
  // from one run to the next.
  again.Producer->Functions->AddComponent(p->Clone());
  EXPECT_TRUE(SameMesh(first, again.Build()));

  ImplicitMesh twins;
  auto* combine = AddFunction<TImplicitCombine>(twins.Producer->Functions);
  // A union of two identical tori must reproduce the single torus bit for bit.
  combine->Children->AddComponent(p->Clone());
  combine->Children->AddComponent(p->Clone());
  EXPECT_TRUE(SameMesh(first, twins.Build()));
}

TEST(ImplicitMesh, ExpressionFunctionMatchesThePrimitive) {
  ImplicitMesh primitive;
  primitive.Primitive(primitive.Producer->Functions);
  ImplicitMesh scripted;
  auto* f = AddFunction<TImplicitExpression>(scripted.Producer->Functions);
  // Postfix code for X*X + Y*Y + Z*Z - 1, the same function as a kind-0 primitive, so the two
  // meshes must match bit for bit.
  Code(f->Expression)
      .Yield()
      .Value(f, "X").Value(f, "X").Op('*')
      .Value(f, "Y").Value(f, "Y").Op('*').Op('+')
      .Value(f, "Z").Value(f, "Z").Op('*').Op('+')
      .Number(1).Op('-')
      .Result();
  EXPECT_TRUE(SameMesh(primitive.Build(), scripted.Build()));
}

// A sphere made rough by randomUnit: the walk draws from the generator at
// every corner, yet every run gives the same mesh whatever the game's
// generator holds, and the game's sequence goes on undisturbed.
TEST(ImplicitMesh, ARandomFunctionGivesTheSameMeshAndLeavesTheGameSequence) {
  struct Rough : ImplicitMesh {
    Rough() {
      auto* f = AddFunction<TImplicitExpression>(Producer->Functions);
      Code code(f->Expression);
      code.Yield()
          .Value(f, "X").Value(f, "X").Op('*')
          .Value(f, "Y").Value(f, "Y").Op('*').Op('+')
          .Value(f, "Z").Value(f, "Z").Op('*').Op('+')
          .Number(1).Op('-');
      CreateComponent<TExpFuncCall>(f->Expression)->Kind = 4;  // randomUnit
      // Multiplies the random draw by 0.05 and adds it to the sphere's value.
      code.Number(0.05f).Op('*').Op('+').Result();
    }
  };
  Rough first, second;
  // Two different game states. Each must be back untouched after its run, and the two meshes must
  // still match.
  RandomState = 12345;
  const TMesh* a = first.Build();
  EXPECT_EQ(RandomState, 12345u);
  RandomState = 777;
  const TMesh* b = second.Build();
  EXPECT_EQ(RandomState, 777u);
  ASSERT_GT(a->VertexCount, 1000);
  EXPECT_TRUE(SameMesh(a, b));
}

TEST(ImplicitMesh, BoundsCutTheSurfaceOpen) {
  ImplicitMesh im;
  im.Primitive(im.Producer->Functions);
  // Bounds 10 at cube size 0.05 reaches only 0.5 from the start point, which is less than the
  // radius of 1. The walk is cut off and leaves edges used by a single triangle.
  im.Producer->Bounds = 10;
  TMesh* m = im.Build();
  ASSERT_GT(m->VertexCount, 0);
  int open = 0;
  for (const auto& [edge, uses] : EdgeUses(m)) open += uses == 1;
  EXPECT_GT(open, 0);
  // Cubes -10 .. 10 around the start point: 21 cubes per axis at most.
  Vector3 low = m->Vertices[0], high = m->Vertices[0];
  for (int v = 0; v < m->VertexCount; v++) {
    const Vector3& p = m->Vertices[v];
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  for (float span : {high.x - low.x, high.y - low.y, high.z - low.z}) EXPECT_LE(span, 21 * 0.05f + 1e-5f);
}

TEST(ImplicitMesh, NothingToFindGivesAnEmptyMesh) {
  ImplicitMesh im;
  im.Primitive(im.Producer->Functions)->Position = {50, 0, 0};  // no inside point near the origin
  TMesh* m = im.Build();
  // Finding no surface still allocates Vertices, unlike the bad trees below, which leave it null.
  EXPECT_NE(m->Vertices, nullptr);
  EXPECT_EQ(m->VertexCount, 0);
  EXPECT_EQ(m->IndexCount, 0);
}

TEST(ImplicitMesh, FullScanWalksTheGridFromTheOrigin) {
  ImplicitMesh im;
  TImplicitPrimitive* p = im.Primitive(im.Producer->Functions);
  // A sphere of radius 0.3 centred at (0.6, 0, 0), inside a grid of 10 cubes of 0.1 either side,
  // that is up to 1.0 from the origin. The scan must find the sphere even though the origin lies
  // outside it.
  p->Position = {0.6f, 0, 0};
  p->Scale = {0.3f, 0.3f, 0.3f};
  im.Producer->CubeSize = 0.1f;
  im.Producer->Bounds = 10;
  im.Producer->FullScan = 255;
  TMesh* m = im.Build();
  ASSERT_GT(m->VertexCount, 0);
  // Vertices must lie within 0.011, about a tenth of a cube, of radius 0.3.
  for (int v = 0; v < m->VertexCount; v++) ASSERT_NEAR(Length(Sub(m->Vertices[v], {0.6f, 0, 0})), 0.3f, 0.1f * 0.11f);
  for (const auto& [edge, uses] : EdgeUses(m)) ASSERT_EQ(uses, 2);
}

// A full scan enters every cube within Bounds, surface or not: huge Bounds
// stop at the cube limit instead of taking all memory.
TEST(ImplicitPolygonizer, TheCubeLimitHoldsOnBothTables) {
  auto sphere = std::unique_ptr<TImplicitPrimitive>(CreateComponent<TImplicitPrimitive>());
  sphere->Prepare();
  KImplicitRun run;
  run.Root = sphere.get();
  run.CubeSize = 0.5f;
  // Bounds 1000 would give 2001 cubes per axis, and CubeLimit 5000 must stop the scan long before
  // that.
  run.Bounds = 1000;
  run.FullScan = true;
  run.CubeLimit = 5000;
  KImplicitSurface fast, plain;
  PolygonizeSurface(run, fast);
  PolygonizeSurfaceBuckets(run, plain);
  EXPECT_TRUE(fast.CubesExhausted);
  // Even when the scan is cut short, both tables must stop at the same place.
  EXPECT_TRUE(SameSurface(fast, plain));
  // The 1000-cube-wide grid would need over 8 * 10^9 corners.
  EXPECT_LT(fast.Evaluations, 100000);
}

// The cube budget stops only walks far beyond what a surface needs: a full
// scan of 81 x 81 x 81 cubes is made whole.
TEST(ImplicitMesh, AFullScanWithinTheBudgetIsWhole) {
  ImplicitMesh im;
  im.Primitive(im.Producer->Functions);
  im.Producer->CubeSize = 0.05f;
  // Bounds 40 gives 2 * 40 + 1 = 81 cubes per axis.
  im.Producer->Bounds = 40;
  im.Producer->FullScan = 255;
  testing::internal::CaptureStderr();
  TMesh* m = im.Build();
  // A run that stays within the budget writes nothing to stderr.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The exact triangle count pins the result, so any change in the walk shows up here.
  EXPECT_EQ(m->IndexCount / 3, 45216);
  for (const auto& [edge, uses] : EdgeUses(m)) ASSERT_EQ(uses, 2);
}

TEST(ImplicitMesh, BadFunctionTreesGiveNoMesh) {
  struct Case {
    const char* What;
    void (*Build)(TKComponentList* functions);
  };
  // No function at all, a combine with one child, a warp with none, a non-function in the list,
  // and a short combine nested under a warp.
  const Case cases[] = {
      {"empty list", [](TKComponentList*) {}},
      {"combine with one child",
       [](TKComponentList* f) { AddFunction<TImplicitPrimitive>(CreateComponent<TImplicitCombine>(f)->Children); }},
      {"warp without a child", [](TKComponentList* f) { CreateComponent<TImplicitWarp>(f); }},
      {"a mesh where a function belongs", [](TKComponentList* f) { CreateComponent<TMesh>(f); }},
      {"nested combine missing a child",
       [](TKComponentList* f) {
         auto* outer = CreateComponent<TImplicitWarp>(f);
         auto* inner = CreateComponent<TImplicitCombine>(outer->Children);
         AddFunction<TImplicitPrimitive>(inner->Children);
       }},
  };
  for (const Case& c : cases) {
    ImplicitMesh im;
    c.Build(im.Producer->Functions);
    // A null Vertices means no mesh at all, as against the empty but allocated mesh above.
    EXPECT_EQ(im.Build()->Vertices, nullptr) << c.What;
  }
}

TEST(ImplicitMesh, StopsAtTheMeshVertexLimit) {
  ImplicitMesh im;
  im.Primitive(im.Producer->Functions);
  im.Producer->CubeSize = 0.01f;  // about 190,000 surface vertices
  TMesh* m = im.Build();
  // The mesh must stop at exactly MaxMeshVertices and still reference only vertices it kept.
  EXPECT_EQ(m->VertexCount, MaxMeshVertices);
  ExpectIndicesValid(m);
}

// ---------------------------------------------------------------------------
// The fast tables against the plain bucket lists

TEST(ImplicitPolygonizer, HashedAndBucketTablesAgree) {
  auto combine = std::unique_ptr<TImplicitCombine>(CreateComponent<TImplicitCombine>());
  // A blended union of a tilted torus and an elongated sphere, so the surface has a seam to
  // smooth.
  combine->Blend = 0.5f;
  TImplicitPrimitive* torus = AddFunction<TImplicitPrimitive>(combine->Children);
  torus->Kind = 1;
  torus->MajorRadius = 1;
  torus->MinorRadius = 0.3f;
  torus->Rotation = {0, 0.15f, 0};
  AddFunction<TImplicitPrimitive>(combine->Children)->Scale = {0.5f, 0.5f, 1.5f};
  combine->Prepare();
  struct Case {
    const char* What;
    float CubeSize;
    int32_t Bounds;
    bool FullScan;
    // INT64_MAX leaves the vertex count effectively unlimited.
    int64_t VertexLimit;
  };
  // 0.02 spans more than 32 cubes per axis, so buckets hold many records.
  const Case cases[] = {
      {"blend", 0.05f, 100, false, INT64_MAX},
      {"fine blend", 0.02f, 100, false, INT64_MAX},
      {"cut by bounds", 0.05f, 12, false, INT64_MAX},
      {"full scan", 0.2f, 8, true, INT64_MAX},
      {"vertex limit", 0.05f, 100, false, 777},
  };
  for (const Case& c : cases) {
    KImplicitRun run;
    run.Root = combine.get();
    run.CubeSize = c.CubeSize;
    run.Bounds = c.Bounds;
    run.FullScan = c.FullScan;
    run.VertexLimit = c.VertexLimit;
    KImplicitSurface fast, plain;
    PolygonizeSurface(run, fast);
    PolygonizeSurfaceBuckets(run, plain);
    EXPECT_GT(fast.Vertices.size(), 0u) << c.What;
    EXPECT_TRUE(SameSurface(fast, plain)) << c.What;
    // Truncation must stop at exactly the limit and drop every triangle that would use a vertex
    // past it.
    if (c.VertexLimit == 777) {
      EXPECT_TRUE(fast.Truncated);
      EXPECT_EQ(fast.Vertices.size(), 777u);
      for (const auto& t : fast.Triangles)
        for (int32_t i : t) ASSERT_LT(i, 777);
    }
  }
}

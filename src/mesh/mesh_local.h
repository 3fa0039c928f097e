// Mesh internals shared by the producers, the polygoniser, its tests and
// its benchmark.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "mesh/kmesh.h"

namespace kx {

// The mesh module's state.
struct KMeshState {
  // Meshes whose producers are running in the regenerations around the
  // current one; loading one of them would copy it forever.
  std::vector<TContent*> Loading;
};
extern KMeshState MeshState;

// Takes the top of a producer stack as a mesh. On an empty stack, or when
// the top is content of another kind (which is destroyed), `producer` warns
// once and null comes back.
TMesh* PopMesh(TKArrayList* stack, const TContentProducer* producer);

// False (after a warning naming `producer`) when `vertices` exceeds what
// 16-bit indices can address.
bool MeshSizeFits(int64_t vertices, const char* producer);

// ---------------------------------------------------------------------------
// Implicit surfaces

// The value of `f` at `p` given in its parent's space.
float EvaluateAt(TImplicitFunction* f, const Vector3& p);

// True when `root` and every function below it can be evaluated: each node
// is an implicit function, combines have two children, warps one. Otherwise
// `problem` says what is wrong.
bool ImplicitTreeUsable(TKComponent* root, std::string& problem);

// One polygoniser run. The root must have been prepared.
//
// Bounds is the walk's only limit a project means; a memory budget guards
// against Bounds no surface needs. Every cube entered costs about 150
// bytes, at most 256: its grid point's table slot (44 bytes at 35 to 70 %
// load) and its share of the cubes waiting on the stack (236 bytes each, a
// quarter of those entered in a full scan). 512 MB then allow 2,097,152
// cubes: a full scan of Bounds 63 (the default Bounds, 100, needs 8.1
// million).
constexpr int64_t ImplicitWalkBudget = int64_t{512} << 20;
constexpr int64_t ImplicitBytesPerCube = 256;
constexpr int64_t MaxImplicitCubes = ImplicitWalkBudget / ImplicitBytesPerCube;

struct KImplicitRun {
  TImplicitFunction* Root = nullptr;
  float CubeSize = 0.05f;
  int32_t Bounds = 100;
  bool FullScan = false;
  // No vertex beyond this count is made; the run stops after the cube that
  // reached it and drops the triangles that would have used the missing ones.
  int64_t VertexLimit = MaxMeshVertices;
  // No cube beyond this count is entered. A full scan enters every cube
  // within Bounds, surface or not: (2 Bounds + 1)^3 of them.
  int64_t CubeLimit = ImplicitCubeBudget;
};

struct KImplicitSurface {
  std::vector<Vector3> Vertices;
  std::vector<Vector3> Normals;                   // gradient directions, outwards
  std::vector<std::array<int32_t, 3>> Triangles;  // in the order they were found
  int64_t Evaluations = 0;                        // of the root function
  bool Truncated = false;                         // VertexLimit was reached
  bool CubesExhausted = false;                    // CubeLimit was reached
};

// Follows the surface from near the origin. RandomState is zero at the start
// of the run and restored at its end, so every run gives the same result,
// even of a function that draws random numbers.
void PolygonizeSurface(const KImplicitRun& run, KImplicitSurface& out);
// The same walk with the grid-point caches kept as lists in fixed buckets
// hashed on the low five bits of each coordinate, searched newest first.
// Its output is identical; it is kept to check the fast tables against.
void PolygonizeSurfaceBuckets(const KImplicitRun& run, KImplicitSurface& out);

}  // namespace kx

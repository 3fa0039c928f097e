// Mesh producers: generators push a new mesh on the producer stack,
// modifiers change the mesh on top in place, the combiner joins two.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mesh/mesh_local.h"
#include "script/kscript.h"

namespace kx {

static constexpr double kPi = 3.14159265358979323846;

// Takes the top item off the producer stack and hands it to the caller as a mesh. An empty stack
// gives a warning and null. A top item that is not a mesh is warned about once, deleted and also
// gives null, so a bad item never stays on the stack for the next producer.
TMesh* PopMesh(TKArrayList* stack, const TContentProducer* producer) {
  if (stack->Count == 0) {
    producer->WarnMissingInput("no mesh");
    return nullptr;
  }
  TKComponent* top = static_cast<TKComponent*>(stack->Pop());
  if (TMesh* mesh = ComponentAs<TMesh>(top)) return mesh;
  WarnOnce(std::string(producer->ClassName()) + ": expected a mesh on the producer stack, found a " + top->ClassName() +
           "; it is dropped");
  delete top;
  return nullptr;
}

// Counts above MaxMeshVertices are refused with a one-time warning naming the producer. The
// callers then store indices as uint16_t, so every index cast after this check relies on it.
bool MeshSizeFits(int64_t vertices, const char* producer) {
  if (vertices <= MaxMeshVertices) return true;
  WarnOnce(std::string(producer) + ": " + std::to_string(vertices) + " vertices are more than 16-bit indices address (" +
           std::to_string(MaxMeshVertices) + "); no mesh produced");
  return false;
}

// ---------------------------------------------------------------------------
// Box

// Face f of the box: the grid scaled to 2 x 2, moved to z = 1, then turned
// to +z, +x, -z, -x (about y) and +y, -y (about x).
static Matrix4 BoxFaceMatrix(int f) {
  const float quarter = static_cast<float>(kPi / 2);
  // Faces 0 to 3 turn f quarter turns about y. Face 4 gets (2 * 0 - 1) = -1 quarter turn about x
  // and face 5 gets (2 * 1 - 1) = +1.
  const Matrix4 turn = f < 4 ? MatrixRotationY(static_cast<float>(f) * quarter)
                             : MatrixRotationX(static_cast<float>(2 * (f - 4) - 1) * quarter);
  Matrix4 face;
  MatrixMultiply(MatrixScaleTranslate({2, 2, 1}, {0, 0, 1}), turn, face);
  return face;
}

// Builds six separate copies of a temporary grid, one per face, sharing no vertices along the box
// edges. Texture coordinates are copied unchanged, and normals are left to the caller's
// ComputeNormals. The temporary grid is deleted at the end.
static void BuildBox(TMesh* box, int32_t xCount, int32_t yCount) {
  TMesh* grid = CreateComponent<TMesh>();
  grid->MakeGrid(xCount, yCount);
  const int32_t gv = grid->VertexCount, gi = grid->IndexCount;
  box->Allocate(6 * gv, 6 * gi / 3, true, false);
  for (int f = 0; f < 6; f++) {
    const Matrix4 face = BoxFaceMatrix(f);
    const int32_t base = f * gv;
    for (int32_t v = 0; v < gv; v++) {
      MatrixTransformPoint(grid->Vertices[v], face, box->Vertices[base + v]);
      box->TexCoords[base + v] = grid->TexCoords[v];
    }
    // Each face's indices are moved past the earlier faces' vertices. With gv = 9, face 2 refers
    // to vertices 18 to 26.
    for (int32_t n = 0; n < gi; n++) box->Indices[f * gi + n] = static_cast<uint16_t>(grid->Indices[n] + base);
  }
  delete grid;
}

void TMeshBox::Produce(TContent*, TKArrayList* stack) {
  if (XCount < 0 || YCount < 0) {
    WarnAbout(this, "TMeshBox: XCount and YCount must not be negative; no mesh produced");
    return;
  }
  // A grid too large alone is refused before its six faces are counted,
  // whose product could pass the range of 64 bits.
  const int64_t gridVertices = (int64_t{XCount} + 2) * (int64_t{YCount} + 2);
  // For example, XCount = YCount = 100 gives 102 * 102 = 10404 grid vertices, and 62424 for the
  // full box.
  if (!MeshSizeFits(gridVertices, "TMeshBox") || !MeshSizeFits(gridVertices * (GridOnly ? 1 : 6), "TMeshBox")) return;
  TMesh* mesh = CreateComponent<TMesh>();
  // A grid-only mesh gets the 2 x 2 size of a box face but not its move to z = 1.
  if (GridOnly) {
    mesh->MakeGrid(XCount, YCount);
    mesh->ScaleBy({2, 2, 1});
  } else {
    BuildBox(mesh, XCount, YCount);
  }
  mesh->ScaleBy(Scale);
  mesh->ComputeNormals();
  stack->Add(mesh);
}

// ---------------------------------------------------------------------------
// Sphere: rings of RadialSamples + 1 vertices (the last repeats the first,
// a seam) from bottom to top, then the two poles.

static void SphereRings(TMesh* m, int32_t levels, int32_t radial) {
  // Angles are k / radial of a full turn, computed once and reused by every ring. Ring g sits at z
  // = 2g / (levels - 1) - 1 with radius sqrt(1 - z * z). For levels = 5 the rings lie at z = -0.5,
  // 0 and 0.5, and levels 0 and 4 are the poles. Normals are the positions normalised.
  std::vector<float> cosines(radial), sines(radial);
  const float step = 1.0f / static_cast<float>(radial);
  for (int32_t k = 0; k < radial; k++) {
    const float angle = static_cast<float>(step * 2 * kPi * k);
    cosines[k] = static_cast<float>(std::cos(double{angle}));
    sines[k] = static_cast<float>(std::sin(double{angle}));
  }
  int32_t v = 0;
  for (int32_t g = 1; g <= levels - 2; g++) {
    const float z = static_cast<float>(1.0 * (g * (2.0 / (levels - 1)) - 1));
    const float r = static_cast<float>(std::sqrt(std::fabs(1.0 - double{z} * z)));
    const int32_t first = v;
    for (int32_t k = 0; k < radial; k++, v++) {
      m->Vertices[v] = {cosines[k] * r, sines[k] * r, z};
      m->Normals[v] = m->Vertices[v];
      VecNormalize(m->Normals[v]);
    }
    m->Vertices[v] = m->Vertices[first];
    m->Normals[v++] = m->Normals[first];
  }
  m->Vertices[v] = {0, 0, -1};
  m->Normals[v++] = {0, 0, -1};
  m->Vertices[v] = {0, 0, 1};
  m->Normals[v] = {0, 0, 1};
}

// Rings are radial + 1 apart, and the poles follow the last ring. The band loop joins each pair of
// neighbouring rings with two triangles per quad; the seam vertex closes the last quad. The caps
// fan the first ring to the bottom pole and the last ring to the top pole. That gives 2 * radial *
// (levels - 3) + 2 * radial triangles, the count Produce allocates. With levels = 3 there are no
// bands and both caps use ring 0.
static void SphereIndices(TMesh* m, int32_t levels, int32_t radial) {
  const int32_t ring = radial + 1, bottom = (levels - 2) * ring, top = bottom + 1;
  uint16_t* out = m->Indices;
  auto triangle = [&out](int32_t a, int32_t b, int32_t c) {
    *out++ = static_cast<uint16_t>(a), *out++ = static_cast<uint16_t>(b), *out++ = static_cast<uint16_t>(c);
  };
  for (int32_t band = 0; band <= levels - 4; band++) {
    const int32_t a = band * ring, n = a + ring;
    for (int32_t k = 0; k < radial; k++) {
      triangle(a + k, a + k + 1, n + k);
      triangle(a + k + 1, n + k + 1, n + k);
    }
  }
  const int32_t last = (levels - 3) * ring;
  for (int32_t k = 0; k < radial; k++) triangle(k, bottom, k + 1);
  for (int32_t k = 0; k < radial; k++) triangle(top, last + k, last + k + 1);
}

void TMeshSphere::Produce(TContent*, TKArrayList* stack) {
  // Three samples give one ring between the two poles.
  if (ZSamples < 3 || RadialSamples < 1) {
    WarnAbout(this, "TMeshSphere: ZSamples must be at least 3 and RadialSamples at least 1; no mesh produced");
    return;
  }
  // ZSamples = 5 and RadialSamples = 8 give 3 * 9 + 2 = 29 vertices.
  const int64_t vertices = (int64_t{ZSamples} - 2) * (int64_t{RadialSamples} + 1) + 2;
  if (!MeshSizeFits(vertices, "TMeshSphere")) return;
  TMesh* mesh = CreateComponent<TMesh>();
  // Normals are written by SphereRings, so no ComputeNormals follows.
  mesh->Allocate(static_cast<int32_t>(vertices), 2 * RadialSamples * (ZSamples - 2), false, false);
  SphereRings(mesh, ZSamples, RadialSamples);
  SphereIndices(mesh, ZSamples, RadialSamples);
  mesh->ScaleBy(Scale);
  stack->Add(mesh);
}

// ---------------------------------------------------------------------------
// Modifiers

void TMeshNoise::Produce(TContent*, TKArrayList* stack) {
  // Scales each vertex per axis by 1 + noise * amplitude. For example, noise 0.5 with amplitude x
  // 0.2 scales x by 1.1. The symmetric flags sample the noise at mirrored absolute coordinates, so
  // vertices mirrored across a plane get the same factor. The same mesh object goes back on the
  // stack.
  TMesh* mesh = PopMesh(stack, this);
  if (!mesh) return;
  for (int32_t i = 0; i < mesh->VertexCount; i++) {
    Vector3 p = mesh->Vertices[i];
    if (SymmetricX) p.x = std::fabs(p.x);
    if (SymmetricY) p.y = std::fabs(p.y);
    if (SymmetricZ) p.z = std::fabs(p.z);
    const float n = Noise3(p.x * NoiseFrequency.x, p.y * NoiseFrequency.y, p.z * NoiseFrequency.z);
    const Vector3 f = {n * NoiseAmplitude.x + 1, n * NoiseAmplitude.y + 1, n * NoiseAmplitude.z + 1};
    VecMultiply(mesh->Vertices[i], f);
    VecMultiply(mesh->Normals[i], f);
    VecNormalize(mesh->Normals[i]);
  }
  mesh->ScaleBy(Scale);
  stack->Add(mesh);
}

void TMeshExpression::Produce(TContent*, TKArrayList* stack) {
  TMesh* mesh = PopMesh(stack, this);
  if (!mesh) return;
  if (VertexColors) mesh->EnsureColors();
  KSingleStopReport oneReport;
  // RunAllVertices takes the address of element 0, so an empty mesh goes straight to RunVertices,
  // whose loop then does nothing.
  if (mesh->VertexCount == 0 || !RunAllVertices(mesh)) RunVertices(mesh);
  mesh->ScaleBy(Scale);
  // Recomputed normals replace any the expression wrote.
  if (AutoNormals) mesh->ComputeNormals();
  stack->Add(mesh);
}

// All vertices in one RunCodeOver, if the code allows it. Color carries
// from vertex to vertex, as RunVertices leaves it.
bool TMeshExpression::RunAllVertices(TMesh* mesh) {
  // Each lane binds one script variable to a strided source and destination. Vertex and normal
  // components are read and written in place, 3 floats apart. Color lanes have no source and write
  // 4 floats apart into a temporary array, converted to bytes only after a successful run.
  const int32_t n = mesh->VertexCount;
  std::vector<Color4> colors(VertexColors ? n : 0);
  float* v = &mesh->Vertices[0].x;
  float* normal = &mesh->Normals[0].x;
  float* c = VertexColors ? &colors[0].r : nullptr;
  const KLane lanes[] = {{&Vertex.x, v, 3, v, 3},
                         {&Vertex.y, v + 1, 3, v + 1, 3},
                         {&Vertex.z, v + 2, 3, v + 2, 3},
                         {&Normal.x, normal, 3, normal, 3},
                         {&Normal.y, normal + 1, 3, normal + 1, 3},
                         {&Normal.z, normal + 2, 3, normal + 2, 3},
                         {&Color.r, nullptr, 0, c, 4},
                         {&Color.g, nullptr, 0, c ? c + 1 : nullptr, 4},
                         {&Color.b, nullptr, 0, c ? c + 2 : nullptr, 4},
                         {&Color.a, nullptr, 0, c ? c + 3 : nullptr, 4}};
  // Ten lanes, matching the array above. A refusal returns false, and the caller falls back to one
  // run per vertex.
  if (!RunCodeOver(Expression, lanes, 10, n)) return false;
  for (int32_t i = 0; VertexColors && i < n; i++) mesh->Colors[i] = ColorToBytes(colors[i]);
  return true;
}

// Color is never reset here, so each vertex starts with the color the previous one left.
void TMeshExpression::RunVertices(TMesh* mesh) {
  for (int32_t i = 0; i < mesh->VertexCount; i++) {
    Vertex = mesh->Vertices[i];
    Normal = mesh->Normals[i];
    RunCode(Expression);
    mesh->Vertices[i] = Vertex;
    mesh->Normals[i] = Normal;
    if (VertexColors) mesh->Colors[i] = ColorToBytes(Color);
  }
}

// ---------------------------------------------------------------------------
// Combine: the top mesh A first, then B with its indices moved past A's
// vertices.

template <class T> static void CopyPair(T* out, const T* a, const T* b, int32_t na, int32_t nb) {
  std::copy(a, a + na, out);
  std::copy(b, b + nb, out + na);
}

// Colors and texture coordinates are copied only when the new mesh has them, which Produce allows
// only when both inputs do. B's indices move by A's vertex count: with 10 vertices in A, B's index
// 3 becomes 13.
static void JoinMeshes(TMesh* m, const TMesh* a, const TMesh* b) {
  const int32_t na = a->VertexCount, nb = b->VertexCount;
  CopyPair(m->Vertices, a->Vertices, b->Vertices, na, nb);
  CopyPair(m->Normals, a->Normals, b->Normals, na, nb);
  if (m->Colors) CopyPair(m->Colors, a->Colors, b->Colors, na, nb);
  if (m->TexCoords) CopyPair(m->TexCoords, a->TexCoords, b->TexCoords, na, nb);
  std::copy(a->Indices, a->Indices + a->IndexCount, m->Indices);
  for (int32_t n = 0; n < b->IndexCount; n++)
    m->Indices[a->IndexCount + n] = static_cast<uint16_t>(b->Indices[n] + na);
}

// Both type checks and the size check come before any pop, so a refusal leaves the stack as it
// was. The top item becomes A. Both inputs are deleted once joined.
void TMeshCombine::Produce(TContent*, TKArrayList* stack) {
  if (stack->Count < 2) {
    WarnMissingInput("fewer than two meshes");
    return;
  }
  TMesh* a = ComponentAs<TMesh>(static_cast<TKComponent*>(stack->Items[stack->Count - 1]));
  TMesh* b = ComponentAs<TMesh>(static_cast<TKComponent*>(stack->Items[stack->Count - 2]));
  if (!a || !b) {
    WarnAbout(this, "TMeshCombine: the two items on the producer stack are not both meshes; nothing combined");
    return;
  }
  if (!MeshSizeFits(int64_t{a->VertexCount} + b->VertexCount, "TMeshCombine")) return;
  stack->Pop();
  stack->Pop();
  TMesh* mesh = CreateComponent<TMesh>();
  mesh->Allocate(a->VertexCount + b->VertexCount, (a->IndexCount + b->IndexCount) / 3, a->TexCoords && b->TexCoords,
                 a->Colors && b->Colors);
  JoinMeshes(mesh, a, b);
  stack->Add(mesh);
  delete a;
  delete b;
}

KMeshState MeshState;

void ResetMeshState() { MeshState = {}; }

// ---------------------------------------------------------------------------
// Load: a regenerated copy of another mesh component.

void TMeshLoad::Produce(TContent*, TKArrayList* stack) {
  // Without a source mesh nothing is pushed and no warning is given.
  if (!Mesh) return;
  // Loading the content being made now would copy it forever too.
  const std::vector<TContent*>& loading = MeshState.Loading;
  // Loading holds the content that was current at each load still regenerating its copy. If A
  // loads B, A is on the list while B's copy regenerates, so a load of A inside B is refused.
  if (Mesh == CoreState.CurrentContent || std::find(loading.begin(), loading.end(), Mesh) != loading.end()) {
    WarnAbout(this, "TMeshLoad: a mesh loads itself, directly or through other meshes; that copy stays out");
    return;
  }
  TMesh* copy = static_cast<TMesh*>(Mesh->Clone());
  // The push and pop bracket only the regeneration, so the list describes just the chain of loads
  // still in progress.
  MeshState.Loading.push_back(CoreState.CurrentContent);
  copy->Regenerate();
  MeshState.Loading.pop_back();
  stack->Add(copy);
}

}  // namespace kx

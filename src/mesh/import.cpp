// The imported mesh format: quantised positions, delta-coded indices and
// texture coordinates, optional colours. Blocks come from project files, so
// every count is checked against the block before anything is allocated.
#include <string>

#include "mesh/mesh_local.h"

namespace kx {

namespace {

struct KImportHeader {
  int32_t Vertices;
  int32_t Triangles;
  Vector3 Offset;
  Vector3 Extent;
};

constexpr int64_t kHeaderBytes = 32;

// Bytes the data after the header takes for these counts.
int64_t BodyBytes(int64_t v, int64_t t, bool colors, bool texCoords) {
  return 6 * v + 6 + 2 * (3 * t - 3) + (colors ? 4 * v : 0) + (texCoords ? 4 * v : 0);
}

template <class T> T Read(TKInputStream& in) {
  T value{};
  in.ReadBytes(&value, sizeof value);
  return value;
}

void DecodePositions(TKInputStream& in, TMesh* m, const KImportHeader& h) {
  for (int32_t i = 0; i < m->VertexCount; i++) {
    float q[3];
    for (float& c : q) c = static_cast<float>(Read<uint16_t>(in)) / 65535.0f;
    m->Vertices[i] = {q[0] * h.Extent.x + h.Offset.x, q[1] * h.Extent.y + h.Offset.y, q[2] * h.Extent.z + h.Offset.z};
  }
}

// Each index is coded against the same corner of the previous triangle.
bool DecodeIndices(TKInputStream& in, TMesh* m) {
  for (int32_t n = 0; n < m->IndexCount; n++) {
    const uint16_t index =
        n < 3 ? Read<uint16_t>(in) : static_cast<uint16_t>(m->Indices[n - 3] + Read<int16_t>(in));
    if (index >= m->VertexCount) return false;
    m->Indices[n] = index;
  }
  return true;
}

// A running 16-bit sum, read as signed, over 32767.
void DecodeTexCoordAxis(TKInputStream& in, TMesh* m, float Vector2::*axis) {
  uint16_t sum = 0;
  for (int32_t i = 0; i < m->VertexCount; i++) {
    sum = static_cast<uint16_t>(sum + Read<int16_t>(in));
    m->TexCoords[i].*axis = static_cast<float>(static_cast<int16_t>(sum)) / 32767.0f;
  }
}

}  // namespace

void TMeshImport::Produce(TContent*, TKArrayList* stack) {
  TKInputStream in(MeshData.Data, MeshData.Data ? MeshData.Size : 0);
  const KImportHeader h = Read<KImportHeader>(in);
  static_assert(sizeof(KImportHeader) == kHeaderBytes);
  const bool colors = HasVertexColors, texCoords = HasTextureCoords;
  if (in.Size < kHeaderBytes || h.Vertices <= 0 || h.Triangles <= 0 ||
      BodyBytes(h.Vertices, h.Triangles, colors, texCoords) > in.Size - kHeaderBytes) {
    WarnAbout(this, "TMeshImport: MeshData of " + std::to_string(in.Size) + " bytes does not hold the " +
             std::to_string(h.Vertices) + " vertices and " + std::to_string(h.Triangles) +
             " triangles it announces; no mesh produced");
    return;
  }
  if (!MeshSizeFits(h.Vertices, "TMeshImport")) return;
  TMesh* mesh = CreateComponent<TMesh>();
  mesh->Allocate(h.Vertices, h.Triangles, texCoords, colors);
  DecodePositions(in, mesh, h);
  if (!DecodeIndices(in, mesh)) {
    WarnAbout(this, "TMeshImport: MeshData holds an index beyond its " + std::to_string(h.Vertices) +
             " vertices; no mesh produced");
    delete mesh;
    return;
  }
  if (colors) in.ReadBytes(mesh->Colors, 4 * h.Vertices);
  if (texCoords) {
    DecodeTexCoordAxis(in, mesh, &Vector2::x);
    DecodeTexCoordAxis(in, mesh, &Vector2::y);
  }
  mesh->ScaleBy(Scale);
  mesh->ComputeNormals();
  stack->Add(mesh);
}

}  // namespace kx

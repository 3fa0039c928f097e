// Mesh content: array management, normals, scaling, grids, adoption.
#include <cassert>
#include <cstring>

#include "mesh/mesh_local.h"
#include "gpu/kgpu.h"

namespace kx {

TMesh::~TMesh() { FreeData(); }

// Both branches leave VertexCount equal to vertexCount. A mesh with 4 vertices and 6 indices asked
// for (4, 2) keeps its arrays, contents and buffer objects; asked for (4, 3) it frees everything,
// including texture coordinates and colours, and allocates afresh.
void TMesh::Allocate(int32_t vertexCount, int32_t triangleCount, bool withTexCoords, bool withColors) {
  assert(vertexCount >= 0 && triangleCount >= 0 && vertexCount <= MaxMeshVertices);
  // Vertices must be non-null, so a mesh holding no arrays always allocates. IndexCount counts
  // indices rather than triangles, hence the factor 3.
  const bool sameSize = Vertices && vertexCount == VertexCount && 3 * triangleCount == IndexCount;
  if (!sameSize) {
    if (Vertices) FreeData();
    VertexCount = vertexCount;
    IndexCount = 3 * triangleCount;
    Vertices = new Vector3[vertexCount];
    // The trailing () value-initialises the normals to zero; positions and indices stay undefined.
    Normals = new Vector3[vertexCount]();
    Indices = new uint16_t[IndexCount];
  }
  // An array that was kept is never dropped here, even when it is not requested now.
  if (withTexCoords && !TexCoords) TexCoords = new Vector2[vertexCount];
  if (withColors) EnsureColors();
  // This is set on every call, even when nothing was reallocated. At 1023 triangles a mesh draws
  // from memory; at 1024 it draws from buffer objects where they are supported.
  UseClientArrays = triangleCount < 1024;
}

// Sized by the current VertexCount, so call it after Allocate. On a mesh without arrays it makes a
// zero-length array.
void TMesh::EnsureColors() {
  if (!Colors) Colors = new uint32_t[VertexCount];
}

// Counts are zeroed and pointers nulled, so a second call, such as the destructor after an
// explicit FreeData, deletes nothing twice.
void TMesh::FreeData() {
  VertexCount = 0;
  IndexCount = 0;
  delete[] Vertices;
  delete[] Indices;
  delete[] Normals;
  delete[] TexCoords;
  delete[] Colors;
  Vertices = nullptr;
  Indices = nullptr;
  Normals = nullptr;
  TexCoords = nullptr;
  Colors = nullptr;
  // UploadMesh creates both names together, so testing VertexBuffer covers IndexBuffer as well.
  if (GpuState.BufferObjectsSupported && VertexBuffer != 0) {
    const GLuint names[2] = {VertexBuffer, IndexBuffer};
    gl.DeleteBuffersARB(2, names);
    VertexBuffer = 0;
    IndexBuffer = 0;
  }
}

void TMesh::ComputeNormals() {
  // Cleared first because the loop adds into the normals; leftovers from an earlier call would
  // skew the sums.
  std::memset(Normals, 0, sizeof(Vector3) * VertexCount);
  // Trailing indices that make no whole triangle are ignored.
  for (int32_t t = 0; t + 2 < IndexCount; t += 3) {
    const uint16_t i0 = Indices[t], i1 = Indices[t + 1], i2 = Indices[t + 2];
    assert(i0 < VertexCount && i1 < VertexCount && i2 < VertexCount);
    const Vector3 &p0 = Vertices[i0], &p1 = Vertices[i1], &p2 = Vertices[i2];
    // The second edge starts at p1; for a triangle the cross product is the
    // same as with p2 - p0 up to rounding.
    const Vector3 a = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Vector3 b = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    // The cross product's length is twice the triangle's area, so the unnormalised sums weight
    // each face by area. (0,0,0), (1,0,0), (0,1,0) gives a = (1,0,0), b = (-1,1,0) and n =
    // (0,0,1), whose length is twice the area of 0.5.
    const Vector3 n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    for (uint16_t i : {i0, i1, i2}) VecAdd(Normals[i], n, Normals[i]);
  }
  for (int32_t i = 0; i < VertexCount; i++) VecNormalize(Normals[i]);
}

void TMesh::ScaleBy(const Vector3& factors) {
  // Returns before touching any array, so the default Scale costs nothing.
  if (VecIsOne(factors)) return;
  for (int32_t i = 0; i < VertexCount; i++) VecMultiply(Vertices[i], factors);
  if (!Normals) return;
  for (int32_t i = 0; i < VertexCount; i++) {
    VecMultiply(Normals[i], factors);
    VecNormalize(Normals[i]);
  }
}

bool GridFits(int32_t xCount, int32_t yCount) {
  if (xCount < 0 || yCount < 0) return false;
  // Multiplied in 64 bits so that large counts cannot overflow. 254 by 254 gives 256 * 256 =
  // 65536, which fits; 255 by 254 gives 65792, which does not.
  return (int64_t{xCount} + 2) * (int64_t{yCount} + 2) <= MaxMeshVertices;
}

void TMesh::MakeGrid(int32_t xCount, int32_t yCount) {
  assert(GridFits(xCount, yCount));
  const int32_t columns = xCount + 2, rows = yCount + 2;
  // xCount = yCount = 0 gives 2 x 2 = 4 vertices at plus or minus 0.5 and 2 triangles.
  Allocate(columns * rows, (xCount + 1) * (yCount + 1) * 2, true, false);
  // Coordinates accumulate by addition, so the far edges land on 0.5 only up
  // to rounding, exactly as every grid user has always seen them.
  const float stepX = 1.0f / static_cast<float>(xCount + 1);
  const float stepY = 1.0f / static_cast<float>(yCount + 1);
  int32_t v = 0;
  float y = -0.5f;
  for (int32_t row = 0; row < rows; row++, y += stepY) {
    float x = -0.5f;
    for (int32_t column = 0; column < columns; column++, x += stepX, v++) {
      Vertices[v] = {x, y, 0};
      // The v formula reduces to y + 0.5, so both coordinates run from 0 to 1.
      TexCoords[v] = {x + 0.5f, 1.0f - (0.5f - y)};
    }
  }
  int32_t n = 0, p = 0;
  // p is each quad's lower-left vertex. The extra p++ per row skips the last column, which starts
  // no quad.
  for (int32_t row = 0; row <= yCount; row++, p++) {
    for (int32_t column = 0; column <= xCount; column++, p++) {
      // Rows are xCount + 2 vertices apart. For a 2 x 2 grid this gives {0,1,2, 1,3,2},
      // counter-clockwise from +z, so the normals point along +z.
      const int32_t quad[6] = {p, p + 1, p + xCount + 2, p + 1, p + xCount + 3, p + xCount + 2};
      for (int32_t index : quad) Indices[n++] = static_cast<uint16_t>(index);
    }
  }
  ComputeNormals();
}

void TMesh::AdoptContent(TContent* other) {
  TMesh* mesh = ComponentAs<TMesh>(other);
  if (!mesh) {
    WarnOnce(std::string("a ") + other->ClassName() + " was left on a mesh's producer stack; it is ignored");
    delete other;
    return;
  }
  // Releasing this mesh's buffers resets VertexBuffer to 0, so the next draw uploads the adopted
  // arrays.
  FreeData();
  Vertices = mesh->Vertices;
  VertexCount = mesh->VertexCount;
  Indices = mesh->Indices;
  IndexCount = mesh->IndexCount;
  Normals = mesh->Normals;
  TexCoords = mesh->TexCoords;
  Colors = mesh->Colors;
  UseClientArrays = mesh->UseClientArrays;
  // The source is emptied before its deletion, so its destructor frees none of the arrays now
  // owned here.
  mesh->Vertices = nullptr;
  mesh->Indices = nullptr;
  mesh->Normals = nullptr;
  mesh->TexCoords = nullptr;
  mesh->Colors = nullptr;
  mesh->VertexCount = 0;
  mesh->IndexCount = 0;
  delete mesh;
}

}  // namespace kx

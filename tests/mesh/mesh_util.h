// Helpers for mesh tests: owning a mesh, running producers, geometry checks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "mesh/kmesh.h"

using namespace kx;

using MeshPtr = std::unique_ptr<TMesh>;

inline MeshPtr NewMesh() { return MeshPtr(CreateComponent<TMesh>()); }

// Adds a producer of class T to the mesh's Producers list.
template <class T> T* AddProducer(TMesh* mesh) { return CreateComponent<T>(mesh->Producers); }

inline Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(const Vector3& v) { return std::sqrt(Dot(v, v)); }

inline const Vector3& Corner(const TMesh* m, int32_t triangle, int corner) {
  return m->Vertices[m->Indices[3 * triangle + corner]];
}

// Twice the area, pointing to the side the triangle is counter-clockwise from.
inline Vector3 FaceVector(const TMesh* m, int32_t triangle) {
  return Cross(Sub(Corner(m, triangle, 1), Corner(m, triangle, 0)), Sub(Corner(m, triangle, 2), Corner(m, triangle, 0)));
}

inline Vector3 Centroid(const TMesh* m, int32_t triangle) {
  const Vector3 &a = Corner(m, triangle, 0), &b = Corner(m, triangle, 1), &c = Corner(m, triangle, 2);
  return {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
}

// How many triangles use each undirected edge.
inline std::map<std::pair<int, int>, int> EdgeUses(const TMesh* m) {
  std::map<std::pair<int, int>, int> uses;
  for (int32_t t = 0; t < m->IndexCount / 3; t++)
    for (int c = 0; c < 3; c++) {
      int a = m->Indices[3 * t + c], b = m->Indices[3 * t + (c + 1) % 3];
      uses[{std::min(a, b), std::max(a, b)}]++;
    }
  return uses;
}

// Every index names a vertex and the index count is whole triangles.
inline void ExpectIndicesValid(const TMesh* m) {
  ASSERT_EQ(m->IndexCount % 3, 0);
  for (int32_t n = 0; n < m->IndexCount; n++) ASSERT_LT(m->Indices[n], m->VertexCount) << "index " << n;
}

#define EXPECT_VEC_NEAR(a, b, eps)                                                   \
  do {                                                                               \
    const Vector3 va_ = (a), vb_ = (b);                                              \
    EXPECT_NEAR(va_.x, vb_.x, eps);                                                  \
    EXPECT_NEAR(va_.y, vb_.y, eps);                                                  \
    EXPECT_NEAR(va_.z, vb_.z, eps);                                                  \
  } while (0)

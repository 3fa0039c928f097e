// Meshes: indexed triangle meshes generated on demand by producer lists.
//
// A TMesh is content: it owns a Producers list, and when it is regenerated
// the producers run in order on the shared CoreState.ProducerStack. Generators (box,
// sphere, import, load, implicit surface) push a new mesh; modifiers (noise,
// expression) pop the top mesh, change it in place and push it back; the
// combiner pops two meshes and pushes their union. The mesh then adopts the
// mesh left on top (AdoptContent takes over its arrays and deletes it).
//
//   TMesh* m = CreateComponent<TMesh>();
//   TMeshSphere* s = CreateComponent<TMeshSphere>(m->Producers);
//   s->ZSamples = 20;
//   m->Regenerate();          // m->Vertices, m->Indices, ... now hold the sphere
//
// Array layout: Vertices and Normals hold VertexCount vectors; TexCoords
// (optional) VertexCount (u, v) pairs; Colors (optional) one word per vertex
// with red in the low byte; Indices three 16-bit vertex numbers per triangle.
//
// Building a mesh by hand (what producers do):
//
//   TMesh* m = CreateComponent<TMesh>();     // no owner
//   m->Allocate(vertexCount, triangleCount, withTexCoords, withColors);
//   ... fill m->Vertices and m->Indices ...
//   m->ScaleBy(scale);
//   m->ComputeNormals();
//   CoreState.ProducerStack->Add(m);                   // inside a producer's Produce
//
// DrawMesh draws a mesh with the current OpenGL state, regenerating a
// changed mesh first; meshes of 1024 triangles and more are uploaded once
// into buffer objects.
//
// Limits and bad data: 16-bit indices address MaxMeshVertices vertices. A
// producer whose result would need more, or whose settings make no mesh
// (negative grid counts, a sphere with fewer than 3 levels or 1 segment,
// imported data that does not fit its block or indexes past its vertices,
// an implicit function tree with missing children), warns once and pushes
// nothing. An implicit surface that would need more vertices stops at the
// limit. A modifier (noise, expression) on an empty stack is the list's
// bad-index fatal error.
//
// TMeshImplicit polygonises the zero set of a tree of TImplicitFunction
// components (negative inside, positive outside). Each function's Matrix maps
// its parent's space into its own; Prepare recomputes it from Position,
// Scale and Rotation before a run.
#pragma once

#include <cstdint>

#include "core/kcore.h"

namespace kx {

class TMesh : public TContent {
  KX_CLASS(TMesh)
  // Buffer objects: 0 while the mesh has none; offsets are byte offsets of
  // the normal, colour and texture-coordinate blocks inside VertexBuffer.
  uint32_t VertexBuffer = 0;
  uint32_t IndexBuffer = 0;
  int32_t NormalsOffset = 0;
  int32_t ColorsOffset = 0;
  int32_t TexCoordsOffset = 0;
  Vector3* Vertices = nullptr;
  int32_t VertexCount = 0;
  uint16_t* Indices = nullptr;
  int32_t IndexCount = 0;
  Vector3* Normals = nullptr;
  Vector2* TexCoords = nullptr;
  uint32_t* Colors = nullptr;
  // Drawn from memory rather than from buffer objects. DrawMesh
  // regenerates a changed mesh, uploads the buffers on first use
  // and draws; FreeData deletes them.
  uint8_t UseClientArrays = 0;

  ~TMesh() override;
  // Sizes the arrays. When the mesh already has exactly this many vertices
  // and triangles nothing is reallocated and the contents stay (requested
  // optional arrays that are missing are added). Normals start at zero,
  // everything else undefined. Meshes under 1024 triangles use client arrays.
  void Allocate(int32_t vertexCount, int32_t triangleCount, bool withTexCoords, bool withColors);
  // Releases the arrays and the buffer objects.
  void FreeData();
  // Area-weighted vertex normals from the triangles.
  void ComputeNormals();
  // Scales positions component-wise and renormalises the normals; (1, 1, 1)
  // changes nothing at all.
  void ScaleBy(const Vector3& factors);
  // A flat unit grid centred on the origin in the z = 0 plane with xCount and
  // yCount interior lines (both >= 0), texture coordinates and normals +z.
  void MakeGrid(int32_t xCount, int32_t yCount);
  // Adds an undefined colour array when there is none.
  void EnsureColors();
  void AdoptContent(TContent* other) override;
};

// 16-bit indices address at most this many vertices.
constexpr int32_t MaxMeshVertices = 65536;
// A grid of (xCount + 2) x (yCount + 2) vertices; false when a count is
// negative or the grid would exceed MaxMeshVertices.
bool GridFits(int32_t xCount, int32_t yCount);

class TMeshProducer : public TContentProducer {
  KX_ABSTRACT_CLASS(TMeshProducer)
  Vector3 Scale;
};

class TMeshBox : public TMeshProducer {
  KX_CLASS(TMeshBox)
  int32_t XCount;
  int32_t YCount;
  uint8_t GridOnly;
  void Produce(TContent* content, TKArrayList* stack) override;
};

class TMeshSphere : public TMeshProducer {
  KX_CLASS(TMeshSphere)
  int32_t ZSamples;
  int32_t RadialSamples;
  void Produce(TContent* content, TKArrayList* stack) override;
};

class TMeshNoise : public TMeshProducer {
  KX_CLASS(TMeshNoise)
  Vector3 NoiseFrequency;
  Vector3 NoiseAmplitude;
  uint8_t SymmetricX;
  uint8_t SymmetricY;
  uint8_t SymmetricZ;
  void Produce(TContent* content, TKArrayList* stack) override;
};

class TMeshExpression : public TMeshProducer {
  KX_CLASS(TMeshExpression)
  TKComponentList* Expression = nullptr;
  uint8_t AutoNormals;
  uint8_t VertexColors;
  // The vertex being processed, read and written by Expression.
  Vector3 Vertex;
  Vector3 Normal;
  Color4 Color;
  void Produce(TContent* content, TKArrayList* stack) override;

 private:
  bool RunAllVertices(TMesh* mesh);
  void RunVertices(TMesh* mesh);
};

class TMeshCombine : public TMeshProducer {
  KX_CLASS(TMeshCombine)
  void Produce(TContent* content, TKArrayList* stack) override;
};

class TMeshLoad : public TMeshProducer {
  KX_CLASS(TMeshLoad)
  TMesh* Mesh = nullptr;
  void Produce(TContent* content, TKArrayList* stack) override;
};

class TMeshImport : public TMeshProducer {
  KX_CLASS(TMeshImport)
  KBinary MeshData;
  uint8_t HasVertexColors;
  uint8_t HasTextureCoords;
  void Produce(TContent* content, TKArrayList* stack) override;
};

class TMeshImplicit : public TMeshProducer {
  KX_CLASS(TMeshImplicit)
  TKComponentList* Functions = nullptr;
  float CubeSize;
  int32_t Bounds;
  uint8_t FullScan;
  void Produce(TContent* content, TKArrayList* stack) override;
};

// A scalar field: negative inside the shape, positive outside.
class TImplicitFunction : public TKComponent {
  KX_ABSTRACT_CLASS(TImplicitFunction)
  Vector3 Position;
  Vector3 Scale;
  Vector3 Rotation;  // turns about x, then y, then z
  // Inverse of the placement: maps the parent's space into this function's.
  Matrix4 Matrix;
  // Value at (x, y, z) given in this function's own space.
  virtual float Evaluate(float x, float y, float z) = 0;
  virtual void Prepare();
};

class TImplicitPrimitive : public TImplicitFunction {
  KX_CLASS(TImplicitPrimitive)
  uint8_t Kind;  // 0 sphere, 1 torus, 2 rounded cube
  float MajorRadius;
  float MinorRadius;
  float Evaluate(float x, float y, float z) override;
};

class TImplicitExpression : public TImplicitFunction {
  KX_CLASS(TImplicitExpression)
  TKComponentList* Expression = nullptr;
  // The point being evaluated, read by Expression.
  float X;
  float Y;
  float Z;
  float Evaluate(float x, float y, float z) override;
};

class TImplicitCombine : public TImplicitFunction {
  KX_CLASS(TImplicitCombine)
  uint8_t Kind;  // 0 union, 1 intersection, 2 difference
  float Blend;
  TKComponentList* Children = nullptr;
  float Evaluate(float x, float y, float z) override;
  void Prepare() override;
};

class TImplicitWarp : public TImplicitFunction {
  KX_CLASS(TImplicitWarp)
  uint8_t Kind;  // 0 twist, 1 bend, 2 taper
  TKComponentList* Children = nullptr;
  float Amount;
  float Evaluate(float x, float y, float z) override;
  void Prepare() override;
};

// Where a function's own space lies in its parent's (the inverse of Matrix).
Matrix4 ImplicitPlacement(const TImplicitFunction& f);
// A box in the primitive's own space that holds its surface; false for a
// kind that has none.
bool ImplicitPrimitiveBox(const TImplicitPrimitive& p, Vector3& low, Vector3& high);

// Regenerates the mesh when needed and, on the buffer-object path, uploads
// it once and points the arrays into its buffers.
void PrepareMeshForDraw(TMesh* mesh);
// Prepares the mesh and draws its triangles.
void DrawMesh(TMesh* mesh);

// Registers the component classes of this subsystem under their class ids.
void RegisterMeshClasses();
// Puts the module's state (mesh_local.h) back to its start values.
void ResetMeshState();

// The most cubes one implicit surface may enter: a budget of the walk's
// memory (mesh_local.h says how it is reckoned). A program that runs
// untrusted projects in bulk under sanitizers (the run fuzz target) lowers
// it to bound the time each takes.
extern int64_t ImplicitCubeBudget;

}  // namespace kx

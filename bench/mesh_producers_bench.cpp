// Changing a 128 x 128 grid mesh with a TMeshExpression, in microseconds
// per mesh.
//
// BM_MeshExpression: a fresh copy of the grid's vertices and normals, then
// a TMeshExpression whose 19-opcode expression waves the grid and colours it:
//   Vertex.z = sin(Vertex.x * 3) * cos(Vertex.y * 3); Color.r = Vertex.z * 2 + 0.5
// Its reference copies the same arrays and applies the same formula in C++,
// so the ratio is what the interpreter costs per mesh.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/kapp.h"
#include "bench_code.h"
#include "mesh/kmesh.h"
#include "script/kscript.h"

using namespace kx;

namespace {

constexpr int32_t kGrid = 126;  // 128 x 128 vertices
// The grid, made once, and the mesh each iteration starts again from.
struct Meshes {
  std::unique_ptr<TMesh> Grid, Work;
  Meshes() {
    static bool registered = (RegisterAllClasses(), true);
    (void)registered;
    Grid.reset(CreateComponent<TMesh>());
    Grid->MakeGrid(kGrid, kGrid);
    Work.reset(CreateComponent<TMesh>());
    Work->Allocate(Grid->VertexCount, Grid->IndexCount / 3, false, true);
  }
  TMesh* Fresh() {
    std::copy_n(Grid->Vertices, Grid->VertexCount, Work->Vertices);
    std::copy_n(Grid->Normals, Grid->VertexCount, Work->Normals);
    return Work.get();
  }
};

void BM_MeshExpression(benchmark::State& state) {
  Meshes meshes;
  std::unique_ptr<TMeshExpression> e(CreateComponent<TMeshExpression>());
  e->VertexColors = 255;
  e->AutoNormals = 0;
  e->Color = {0, 0.5f, 1, 1};
  Ops(e->Expression)
      .Address(Ref(e.get(), "Vertex", 2)).Value(Ref(e.get(), "Vertex", 0)).Number(3).Op(kMul).Call(kSin)
      .Value(Ref(e.get(), "Vertex", 1)).Number(3).Op(kMul).Call(kCos).Op(kMul).Assign()
      .Address(Ref(e.get(), "Color", 0)).Value(Ref(e.get(), "Vertex", 2)).Number(2).Op(kMul).Number(0.5f)
      .Op(kAdd).Assign()
      .End();
  state.counters["opcodes"] = e->Expression->Count;
  TKArrayList stack(true);
  for (auto _ : state) {
    stack.Add(meshes.Fresh());
    e->Produce(nullptr, &stack);
    benchmark::DoNotOptimize(stack.Pop());
  }
}

void BM_MeshExpression_reference(benchmark::State& state) {
  Meshes meshes;
  for (auto _ : state) {
    TMesh* mesh = meshes.Fresh();
    Color4 color = {0, 0.5f, 1, 1};
    for (int32_t i = 0; i < mesh->VertexCount; i++) {
      Vector3& v = mesh->Vertices[i];
      v.z = std::sin(v.x * 3) * std::cos(v.y * 3);
      color.r = v.z * 2 + 0.5f;
      mesh->Colors[i] = ColorToBytes(color);
    }
    benchmark::DoNotOptimize(mesh->Vertices);
  }
}

}  // namespace

BENCHMARK(BM_MeshExpression)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshExpression_reference)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

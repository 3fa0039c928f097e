// The implicit-surface polygoniser on a unit sphere at cube sizes 0.05, 0.02
// and 0.01 (the argument is the size in thousandths), whole, without the
// mesh's 65,536-vertex limit. Figures: surface vertices per second and root
// function evaluations per vertex. The reference is the same walk over the
// plain bucket lists hashed on the low five bits of each coordinate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "app/kapp.h"
#include "mesh/mesh_local.h"

using namespace kx;

namespace {

using Polygonizer = void (*)(const KImplicitRun&, KImplicitSurface&);

void RunSphere(benchmark::State& state, Polygonizer polygonize) {
  static bool registered = (RegisterAllClasses(), true);
  (void)registered;
  std::unique_ptr<TImplicitPrimitive> sphere(CreateComponent<TImplicitPrimitive>());
  sphere->Prepare();
  KImplicitRun run;
  run.Root = sphere.get();
  run.CubeSize = static_cast<float>(state.range(0)) / 1000;
  run.Bounds = 1000;  // the whole sphere at every size
  run.VertexLimit = INT64_MAX;
  KImplicitSurface surface;
  int64_t vertices = 0, evaluations = 0;
  for (auto _ : state) {
    polygonize(run, surface);
    vertices += static_cast<int64_t>(surface.Vertices.size());
    evaluations += surface.Evaluations;
    benchmark::DoNotOptimize(surface.Triangles.data());
  }
  state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsRate);
  state.counters["evals/vertex"] = static_cast<double>(evaluations) / static_cast<double>(vertices);
  state.counters["vertices"] = static_cast<double>(surface.Vertices.size());
}

void BM_Polygonize(benchmark::State& state) { RunSphere(state, PolygonizeSurface); }
void BM_Polygonize_reference(benchmark::State& state) { RunSphere(state, PolygonizeSurfaceBuckets); }

// The warm-up keeps the first run's page faults (of memory later runs reuse)
// out of the figures, for both versions alike.
BENCHMARK(BM_Polygonize)->Arg(50)->Arg(20)->Arg(10)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(2);
BENCHMARK(BM_Polygonize_reference)
    ->Arg(50)->Arg(20)->Arg(10)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();

// Per-frame work of two render commands, drawn into an offscreen window.
//
// BM_Net: a 64 x 64 TRenderNet whose 20-opcode expression waves the grid
// and colours it, rebuilt and drawn once per iteration. Its reference does
// the same wave in C++ on the same mesh arrays, so the ratio is what the
// interpreter costs on top of the grid, normals and draw.
//
// BM_ParticlesUpdate: one update of 10,000 live particles (moving, falling,
// fading). Its reference runs the same arithmetic over a plain array.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/kapp.h"
#include "bench_window.h"
#include "mesh/kmesh.h"
#include "gpu/kgpu.h"
#include "render/krender.h"
#include "render/render_local.h"
#include "script/kscript.h"

using namespace kx;

namespace {

// Registers the classes too (through the window), so the particle
// benchmarks also run alone.
TKApplication* Application() {
  static TKApplication* app = [] {
    EnsureWindow();
    TKApplication* a = CreateComponent<TKApplication>();
    a->ShutdownDone = 1;
    a->DeltaTime = 1.0f / 60;
    CoreState.CurrentApplication = a;
    return a;
  }();
  return app;
}

// ---------------------------------------------------------------------------
// Net

// Vertex.z = sin(Vertex.x * 3 + App.Time) * cos(Vertex.y * 3);
// Color.r = Vertex.z * 2 + 0.5;
void WaveCode(TRenderNet* net) {
  TKApplication* app = Application();
  Ops(net->RenderVertexExpression)
      .Address(Ref(net, "Vertex", 2)).Value(Ref(net, "Vertex", 0)).Number(3).Op(kMul).Value(Ref(app, "Time"))
      .Op(kAdd).Call(kSin).Value(Ref(net, "Vertex", 1)).Number(3).Op(kMul).Call(kCos).Op(kMul).Assign()
      .Address(Ref(net, "Color", 0)).Value(Ref(net, "Vertex", 2)).Number(2).Op(kMul).Number(0.5f).Op(kAdd).Assign()
      .End();
}

void BM_Net(benchmark::State& state) {
  EnsureWindow();
  std::unique_ptr<TRenderNet> net(CreateComponent<TRenderNet>());
  net->XCount = 62;
  net->YCount = 62;
  net->VertexColors = 255;
  net->Color = {0, 0.5f, 1, 1};
  WaveCode(net.get());
  for (auto _ : state) net->Execute();
  gl.Finish();
  state.counters["vertices"] = 64 * 64;
}

void BM_Net_reference(benchmark::State& state) {
  EnsureWindow();
  const float time = Application()->Time;
  std::unique_ptr<TMesh> mesh(CreateComponent<TMesh>());
  Color4 color = {0, 0.5f, 1, 1};
  for (auto _ : state) {
    mesh->MakeGrid(62, 62);
    mesh->UseClientArrays = 1;
    mesh->EnsureColors();
    for (int32_t i = 0; i < mesh->VertexCount; i++) {
      Vector3& v = mesh->Vertices[i];
      v.z = std::sin(v.x * 3 + time) * std::cos(v.y * 3);
      color.r = v.z * 2 + 0.5f;
      mesh->Colors[i] = ColorToBytes(color);
    }
    mesh->ComputeNormals();
    DrawMesh(mesh.get());
  }
  gl.Finish();
  state.counters["vertices"] = 64 * 64;
}

BENCHMARK(BM_Net)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Net_reference)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Particles

constexpr int kParticles = 10000;

void BM_ParticlesUpdate(benchmark::State& state) {
  Application();
  std::unique_ptr<TRenderParticles> system(CreateComponent<TRenderParticles>());
  system->Gravity = {0, -1, 0};
  system->AnimateAlpha = -0.01f;
  for (int i = 0; i < kParticles; i++) {
    TParticle p;
    p.LifeLeft = 1e9f;
    p.VX = static_cast<float>(i % 7);
    p.VY = static_cast<float>(i % 5);
    p.Color = {1, 1, 1, 1};
    system->Particles.push_back(p);
  }
  for (auto _ : state) system->Update();
  state.counters["particles"] = static_cast<double>(system->Particles.size());
}

struct PlainParticle {
  float LifeLeft, X, Y, VX, VY, Width, Height;
  Color4 Color;
};

void BM_ParticlesUpdate_reference(benchmark::State& state) {
  std::vector<PlainParticle> particles(kParticles);
  for (int i = 0; i < kParticles; i++)
    particles[i] = {1e9f, 0, 0, static_cast<float>(i % 7), static_cast<float>(i % 5), 0, 0, {1, 1, 1, 1}};
  const float dt = 1.0f / 60, gy = -1 * dt, alphaStep = -0.01f * dt;
  for (auto _ : state) {
    for (PlainParticle& p : particles) {
      p.LifeLeft -= dt;
      p.X += p.VX * dt;
      p.Y += p.VY * dt;
      p.VY += gy;
      p.Color.a = Clamp(p.Color.a + alphaStep, 0, 1);
    }
    benchmark::DoNotOptimize(particles.data());
  }
  state.counters["particles"] = kParticles;
}

BENCHMARK(BM_ParticlesUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticlesUpdate_reference)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

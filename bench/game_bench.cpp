// One game update step: every model updated (enemies steered towards the
// player), then the collision pass between shots and enemies. Half of the
// live models are shots, half enemies, scattered over a 100 x 100 field.
// The reference does the same arithmetic on packed arrays: moving every
// object and testing every shot against every enemy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "app/kapp.h"
#include "bench_game.h"
#include "game/kgame.h"

using namespace kx;

namespace {

void Spawn(TModel* t, uint8_t mode = 0) {
  TSpawnModel* spawn = CreateComponent<TSpawnModel>();
  spawn->Model = t;
  spawn->SpawnMode = mode;
  spawn->Position = {RandomFloat() * 100 - 50, RandomFloat() * 100 - 50, 0};
  spawn->Execute();
  delete spawn;
}

// An application holding `count` live models and one collision check.
class World {
 public:
  explicit World(int count) {
    RandomState = 0;
    app_ = StartGame();
    TModel* player = NewTemplate(app_, 2, 0.5f);
    Spawn(player, 1);
    TModel* shot = NewTemplate(app_, 0, 0.1f);
    shot->Velocity = {0, 8, 0};
    TModel* enemy = NewTemplate(app_, 1, 0.3f);
    TSteeringController* steer = CreateComponent<TSteeringController>(enemy->OnUpdate);
    steer->MaxSpeed = 2;
    TSteeringBehaviour* seek = CreateComponent<TSteeringBehaviour>(steer->Behaviours);
    seek->TargetModel = player;
    for (int i = 0; i < count / 2; i++) Spawn(shot);
    for (int i = 0; i < count / 2; i++) Spawn(enemy);
    app_->CollisionChecks->RegisterCheck(0, 1, 0);
  }
  ~World() {
    EndGame(app_);
  }
  void Step() { StepGame(app_); }

 private:
  TKApplication* app_;
};

void BM_GameStep(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  for (auto _ : state) world.Step();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

struct Body {
  float X, Y, VX, VY, R;
};

// Moves every body, steers the enemies towards the origin and counts the
// shot-enemy overlaps.
void BM_GameStep_reference(benchmark::State& state) {
  int half = static_cast<int>(state.range(0)) / 2;
  RandomState = 0;
  std::vector<Body> shots(half), enemies(half);
  for (Body& b : shots) b = {RandomFloat() * 100 - 50, RandomFloat() * 100 - 50, 0, 8, 0.1f};
  for (Body& b : enemies) b = {RandomFloat() * 100 - 50, RandomFloat() * 100 - 50, 0, 0, 0.3f};
  int hits = 0;
  for (auto _ : state) {
    for (Body& b : shots) b.Y += b.VY * kStep;
    for (Body& b : enemies) {
      float len = std::sqrt(b.X * b.X + b.Y * b.Y), k = len > 2 ? 2 / len : 1;
      b.VX = -b.X * k, b.VY = -b.Y * k;
      b.X += b.VX * kStep, b.Y += b.VY * kStep;
    }
    for (const Body& s : shots)
      for (const Body& e : enemies) hits += s.R + e.R > std::hypot(s.X - e.X, s.Y - e.Y);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_GameStep)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameStep_reference)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);

KX_GAME_BENCHMARK_MAIN()

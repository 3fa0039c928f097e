// The game update step of a shooter at growing scale: half of the live
// models are shots flying up, half enemies drifting, scattered over a field
// that grows with their number (one model per ten square units), with one
// collision check between shots and enemies. Each step updates every model
// and runs the collision pass: with the grid (BM_CollisionStep) and with
// every pair tested (BM_CollisionStepAllPairs, the reference it replaces).
// Every two seconds of game time the models are put back where they
// started, untimed, so the scene stays the same however long it runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "app/kapp.h"
#include "bench_game.h"
#include "game/kgame.h"

using namespace kx;

namespace {

constexpr int kStepsPerRound = 120;
constexpr float kAreaPerModel = 10;

class Shooter {
 public:
  Shooter(int count, KPairSearch search) {
    RandomState = 0;
    app_ = StartGame();
    app_->CollisionChecks->Search = search;
    float half = std::sqrt(count * kAreaPerModel) / 2;
    TModel* shot = NewTemplate(app_, 0, 0.1f);
    TModel* enemy = NewTemplate(app_, 1, 0.5f);
    for (int i = 0; i < count / 2; i++) Spawn(shot, half, {0, 8, 0});
    for (int i = 0; i < count / 2; i++) Spawn(enemy, half, {RandomFloat() * 2 - 1, RandomFloat() * 2 - 1, 0});
    app_->CollisionChecks->RegisterCheck(0, 1, 0);
  }
  ~Shooter() {
    EndGame(app_);
  }
  void Step() { StepGame(app_); }
  void Restart() {
    for (size_t i = 0; i < live_.size(); i++) live_[i]->Position = start_[i];
  }

 private:
  TKApplication* app_;
  std::vector<TModel*> live_;
  std::vector<Vector3> start_;

  void Spawn(TModel* t, float half, Vector3 velocity) {
    TSpawnModel* spawn = CreateComponent<TSpawnModel>();
    spawn->Model = t;
    spawn->Position = {(RandomFloat() * 2 - 1) * half, (RandomFloat() * 2 - 1) * half, 0};
    spawn->Execute();
    TModel* m = static_cast<TModel*>(app_->Models->CategoryList(t->Category)->Last());
    m->Velocity = velocity;
    live_.push_back(m);
    start_.push_back(spawn->Position);
    delete spawn;
  }
};

void RunSteps(benchmark::State& state, KPairSearch search) {
  Shooter game(static_cast<int>(state.range(0)), search);
  int steps = 0;
  for (auto _ : state) {
    game.Step();
    if (++steps % kStepsPerRound == 0) {
      state.PauseTiming();
      game.Restart();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CollisionStep(benchmark::State& state) { RunSteps(state, KPairSearch::Grid); }
void BM_CollisionStepAllPairs(benchmark::State& state) { RunSteps(state, KPairSearch::AllPairs); }

}  // namespace

BENCHMARK(BM_CollisionStep)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollisionStepAllPairs)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);

KX_GAME_BENCHMARK_MAIN()

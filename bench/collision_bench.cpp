// The game update step of a shooter at growing scale: half of the live
// models are shots flying up, half enemies drifting, scattered over a field
// that grows with their number (one model per ten square units), with one
// collision check between shots and enemies. Each step updates every model
// and runs the collision pass: with the grid (BM_CollisionStep) and with
// every pair tested (BM_CollisionStepAllPairs, the reference it replaces).
//
// The ...Responses benchmarks give both templates an OnCollide that runs
// code, as a game's would: a shot that hits removes itself and spawns a
// new shot twenty units below where it was, and the enemy it hit is knocked
// two units up by an expression that writes its Position. So every hit
// spawns, removes and moves models while the pass runs, and the grid has to
// catch up with them before the next shot is tested.
//
// Every two seconds of game time the game is put back as it started,
// untimed, so the scene stays the same however long it runs.
#include <benchmark/benchmark.h>

#include <cmath>

#include "app/kapp.h"
#include "bench_game.h"
#include "game/kgame.h"
#include "script/kscript.h"

using namespace kx;

namespace {

constexpr int kStepsPerRound = 120;
constexpr float kAreaPerModel = 10;
constexpr uint32_t kSeed = 12345;

KPropertyRef Ref(TKComponent* c, const char* property, int32_t word) {
  return KPropertyRef{c, GetProperties(c)->FindByName(property), word};
}

// Position.y = Position.y + 2, as the project compiler writes it.
void AddKnockBack(TModel* t) {
  TKExpression* e = CreateComponent<TKExpression>(t->OnCollide);
  TKComponentList* code = e->Expression;
  CreateComponent<TExpPropPtr>(code)->Target = Ref(t, "Position", 1);
  CreateComponent<TExpPropValue4>(code)->Source = Ref(t, "Position", 1);
  CreateComponent<TExpConstantFloat>(code)->Constant = 2;
  CreateComponent<TExpOpBinaryFloat>(code)->Kind = 0;
  CreateComponent<TExpAssign4>(code);
  CreateComponent<TExpReturn>(code);
}

// RemoveModel, then a new shot twenty units below.
void AddRespawn(TModel* t) {
  CreateComponent<TRemoveModel>(t->OnCollide);
  TSpawnModel* spawn = CreateComponent<TSpawnModel>(t->OnCollide);
  spawn->Model = t;
  spawn->RelativeToSpawner = 1;
  spawn->Position = {0, -20, 0};
}

class Shooter {
 public:
  Shooter(int count, KPairSearch search, bool responses) : count_(count) {
    app_ = StartGame();
    app_->CollisionChecks->Search = search;
    half_ = std::sqrt(count * kAreaPerModel) / 2;
    shot_ = NewTemplate(app_, 0, 0.1f);
    shot_->Velocity = {0, 8, 0};
    enemy_ = NewTemplate(app_, 1, 0.5f);
    if (responses) {
      AddRespawn(shot_);
      AddKnockBack(enemy_);
    }
    app_->CollisionChecks->RegisterCheck(0, 1, 0);
    Populate();
  }
  ~Shooter() { EndGame(app_); }
  void Step() {
    StepGame(app_);
    removed_ += app_->Models->PendingRemoval->Count;
  }
  void Restart() {
    app_->Models->RemoveAll();
    app_->Models->FlushRemoved();
    Populate();
  }
  // Models removed by responses: one shot for each hit that had one.
  int64_t Removed() const { return removed_; }

 private:
  TKApplication* app_;
  int count_;
  float half_;
  TModel* shot_;
  TModel* enemy_;
  int64_t removed_ = 0;

  void Populate() {
    RandomState = kSeed;
    app_->Time = 0;
    for (int i = 0; i < count_ / 2; i++) Spawn(shot_);
    for (int i = 0; i < count_ / 2; i++)
      Spawn(enemy_)->Velocity = {RandomFloat() * 2 - 1, RandomFloat() * 2 - 1, 0};
  }

  TModel* Spawn(TModel* t) {
    TSpawnModel* spawn = CreateComponent<TSpawnModel>();
    spawn->Model = t;
    spawn->Position = {(RandomFloat() * 2 - 1) * half_, (RandomFloat() * 2 - 1) * half_, 0};
    spawn->Execute();
    delete spawn;
    return static_cast<TModel*>(app_->Models->CategoryList(t->Category)->Last());
  }
};

void RunSteps(benchmark::State& state, KPairSearch search, bool responses) {
  Shooter game(static_cast<int>(state.range(0)), search, responses);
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
  if (responses) state.counters["removed/step"] = double(game.Removed()) / double(state.iterations());
}

void BM_CollisionStep(benchmark::State& state) { RunSteps(state, KPairSearch::Grid, false); }
void BM_CollisionStepAllPairs(benchmark::State& state) { RunSteps(state, KPairSearch::AllPairs, false); }
void BM_CollisionStepResponses(benchmark::State& state) { RunSteps(state, KPairSearch::Grid, true); }
void BM_CollisionStepResponsesAllPairs(benchmark::State& state) { RunSteps(state, KPairSearch::AllPairs, true); }

}  // namespace

BENCHMARK(BM_CollisionStep)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollisionStepAllPairs)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollisionStepResponses)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollisionStepResponsesAllPairs)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);

KX_GAME_BENCHMARK_MAIN()

// Support for benchmarks of the game step: collision templates and one
// update step (models, then the collision pass).
#pragma once

#include <cstdint>

#include "app/kapp.h"
#include "game/kgame.h"

using namespace kx;

constexpr float kStep = 1.0f / 60;

// A model template with a sphere of `radius` in `category`.
inline TModel* NewTemplate(TKApplication* app, uint8_t category, float radius) {
  TModel* t = CreateComponent<TModel>(app->Content);
  t->Category = category;
  t->CollisionShape = 4;
  t->CollisionSize = {radius, 0, 0, 0};
  return t;
}

// A new application made current, with its models registry; EndGame
// deletes it.
inline TKApplication* StartGame() {
  TKApplication* app = CreateComponent<TKApplication>();
  CoreState.CurrentApplication = app;
  if (!app->Models) AppHooks.CreateGameState(app);
  return app;
}

inline void EndGame(TKApplication* app) {
  delete app;
  CoreState.CurrentApplication = nullptr;
}

inline void StepGame(TKApplication* app) {
  app->DeltaTime = kStep;
  app->Time += kStep;
  AppHooks.UpdateModels(app);
  AppHooks.CheckCollisions(app);
}

// The main of a game benchmark program: the classes are registered before
// any benchmark runs.
#define KX_GAME_BENCHMARK_MAIN()          \
  int main(int argc, char** argv) {       \
    RegisterAllClasses();                 \
    benchmark::Initialize(&argc, argv);   \
    benchmark::RunSpecifiedBenchmarks();  \
    benchmark::Shutdown();                \
    return 0;                             \
  }

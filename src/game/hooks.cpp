// How the application's frame reaches the registry, the collision pass and
// the model pass of the renderer.
#include "game/game_local.h"

namespace {

void CreateGameState(TKApplication* app) {
  app->Models = new TModels();
  app->CollisionChecks = new TCollisionChecks(app->Models);
}

// The registry goes first: its destruction still needs nothing else, and
// the checks only refer to it.
void DestroyGameState(TKApplication* app) {
  delete app->Models;
  app->Models = nullptr;
  delete app->CollisionChecks;
  app->CollisionChecks = nullptr;
}

void UpdateModels(TKApplication* app) {
  if (app->Models) app->Models->UpdateModels();
}

void CheckCollisions(TKApplication* app) {
  if (app->CollisionChecks) app->CollisionChecks->RunChecks();
}

void DrawModels(TKApplication* app) {
  if (app->Models) RenderModels(app->Models);
}

}  // namespace

void InstallGameHooks() {
  AppHooks.CreateGameState = CreateGameState;
  AppHooks.DestroyGameState = DestroyGameState;
  AppHooks.UpdateModels = UpdateModels;
  AppHooks.CheckCollisions = CheckCollisions;
  AppHooks.RenderModels = DrawModels;
}

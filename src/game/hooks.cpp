// How the application's frame reaches the registry, the collision pass and
// the model pass of the renderer.
#include "game/game_local.h"
#include "render/krender.h"

namespace kx {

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

// Key presses are the only way a project reads the keyboard.
bool ReadsKey(TKComponent* component, uint8_t virtualKey) {
  if (const TKeyPress* press = ComponentAs<TKeyPress>(component)) {
    const char* keys = press->Keys && press->Keys[0] ? press->Keys : nullptr;
    if (!keys && press->KeyCode == virtualKey) return true;
    for (const char* c = keys; c && *c; c++)
      if (static_cast<uint8_t>(*c) == virtualKey) return true;
  }
  bool found = false;
  ForEachChild(component, [&](TKComponent* child) { found = found || ReadsKey(child, virtualKey); });
  return found;
}

bool ProjectReadsKey(TKApplication* app, uint8_t virtualKey) { return ReadsKey(app, virtualKey); }

const Vector3* CurrentModelPosition() { return GameState.CurrentModel ? &GameState.CurrentModel->Position : nullptr; }

}  // namespace

void InstallGameHooks() {
  AppHooks.CreateGameState = CreateGameState;
  AppHooks.DestroyGameState = DestroyGameState;
  AppHooks.UpdateModels = UpdateModels;
  AppHooks.CheckCollisions = CheckCollisions;
  AppHooks.RenderModels = DrawModels;
  AppHooks.ProjectReadsKey = ProjectReadsKey;
  RunningModelPosition = CurrentModelPosition;
}

}  // namespace kx

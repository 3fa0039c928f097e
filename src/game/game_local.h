// Internals shared by the game-logic sources.
#pragma once

#include "game/kgame.h"

namespace kx {

// The running application's registries; none without one (tools, some
// tests). Its frame values are AppTime() and AppDeltaTime() (kapp.h).
inline TModels* AppModels() { return CoreState.CurrentApplication ? CoreState.CurrentApplication->Models : nullptr; }
inline TCollisionChecks* AppCollisionChecks() {
  return CoreState.CurrentApplication ? CoreState.CurrentApplication->CollisionChecks : nullptr;
}
inline bool AppTerminating() { return CoreState.CurrentApplication && CoreState.CurrentApplication->Terminating; }

// Runs `list` with CurrentModel set to `model`, then puts the previous one back.
void RunAsModel(TKComponentList* list, TModel* model);

// Sets the hooks through which the application drives models, collisions
// and the model pass of the renderer.
void InstallGameHooks();

}  // namespace kx

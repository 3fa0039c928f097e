// The application component's life, the frame clock and state switching.
#include "app/kapp.h"
#include "platform/kplatform.h"
#include "render/krender.h"

void TClock::Update() {
  Time = ElapsedSeconds();
  DeltaTime = Time - LastTime;
  DeltaWasClamped = DeltaTime > 0.1f;
  if (DeltaWasClamped) DeltaTime = 0.1f;
  if (!(DeltaTime >= 0)) DeltaTime = 0;
  LastTime = Time;
  LastUpdateTime = Time;
}

void TKApplication::Created() {
  DefaultFont = CreateComponent<TFont>();
  Clock = new TClock();
  if (AppHooks.CreateGameState) AppHooks.CreateGameState(this);
}

void TKApplication::Update() { Content->UpdateAll(); }

// Terminating is raised first so that models removed while the tree is
// taken apart do not run their removal lists.
TKApplication::~TKApplication() {
  Terminating = 1;
  delete Clock;
  Clock = nullptr;
  if (AppHooks.DestroyGameState) AppHooks.DestroyGameState(this);
  delete DefaultFont;
  DefaultFont = nullptr;
  if (!ShutdownDone) Shutdown(this);
  // The tree goes after this, in the base destructor, when this object is
  // no longer an application: what goes with it must not reach it.
  if (CurrentApplication == this) CurrentApplication = nullptr;
}

// The new state is already current while the old one's OnLeave runs.
void TSetAppState::Execute() {
  TKApplication* app = CurrentApplication;
  if (!app) return;
  TAppState* old = app->CurrentState;
  app->CurrentState = State;
  if (old) old->OnLeave->ExecuteAll();
  if (State) State->OnStart->ExecuteAll();
}

// The application classes: declarations, the component's life, the frame
// clock and state switching.
#include "core/kcore.h"

namespace kx {

KAppHooks AppHooks = {};
KCoreState CoreState;

void ResetCoreState() { CoreState = {}; }

static constexpr KPropDecl kApplicationProps[] = {
    KX_PROP(TKApplication, States, pkComponentList),
    KX_PROP(TKApplication, OnLoaded, pkComponentList),
    KX_PROP(TKApplication, OnUpdate, pkComponentList),
    KX_PROP(TKApplication, OnRender, pkComponentList),
    KX_PROP(TKApplication, Content, pkComponentList),
    KX_PROP(TKApplication, Caption, pkString),
    KX_PROP(TKApplication, DeltaTime, pkFloat).NotStored(),
    KX_PROP(TKApplication, Time, pkFloat).NotStored(),
    KX_PROP(TKApplication, FpsCounter, pkFloat).NotStored(),
    KX_PROP(TKApplication, CollidedCategory, pkFloat).NotStored(),
    KX_PROP(TKApplication, MousePosition, pkVector3).NotStored(),
    KX_PROP(TKApplication, ClearScreenMode, pkFloat).NotStored(),
    KX_PROP(TKApplication, ClearColor, pkColor),
    KX_PROP(TKApplication, Fullscreen, pkBoolean),
    KX_PROP(TKApplication, FrameRateStyle, pkByte),
    KX_PROP(TKApplication, FixedFrameRate, pkInteger),
    KX_PROP(TKApplication, ScreenMode, pkByte).Default(DefByte(2)),
    KX_PROP(TKApplication, ShowOptionsDialog, pkBoolean),
    KX_PROP(TKApplication, CustomScreenWidth, pkInteger),
    KX_PROP(TKApplication, CustomScreenHeight, pkInteger),
    KX_PROP(TKApplication, CameraPosition, pkVector3).Default(DefVec(0, 0, 10)),
    KX_PROP(TKApplication, CameraRotation, pkVector3),
    KX_PROP(TKApplication, LightPosition, pkVector3).Default(DefVec(0, 0, 1)),
    KX_PROP(TKApplication, ViewportRatio, pkByte),
    KX_PROP(TKApplication, CustomViewportRatio, pkFloat),
    KX_PROP(TKApplication, FOV, pkFloat).Default(DefFloat(45)),
    KX_PROP(TKApplication, ClipNear, pkFloat).Default(DefFloat(0.1f)),
    KX_PROP(TKApplication, ClipFar, pkFloat).Default(DefFloat(100)),
    KX_PROP(TKApplication, MouseVisible, pkBoolean),
    KX_PROP(TKApplication, EscapeToQuit, pkBoolean).Default(DefBool(true)),
    // Added after the stored ones and not stored, so every block keeps its
    // meaning; projects read it, the frame tick writes it.
    KX_PROP(TKApplication, WindowFocused, pkBoolean).NotStored().Default(DefBool(true)),
};

static constexpr KPropDecl kAppStateProps[] = {
    KX_PROP(TAppState, ModelUpdatesEnabled, pkBoolean).Default(DefBool(true)),
    KX_PROP(TAppState, CollisionsEnabled, pkBoolean).Default(DefBool(true)),
};

static constexpr KPropDecl kSetAppStateProps[] = {
    KX_PROP(TSetAppState, State, pkComponentRef).RefClass("TAppState"),
};

KX_DEFINE_CLASS(TKApplication, TKComponent, kApplicationProps);
KX_DEFINE_CLASS(TAppState, TStateBase, kAppStateProps);
KX_DEFINE_CLASS(TSetAppState, TCommand, kSetAppStateProps);

void RegisterAppClasses() {
  RegisterClass(&TKApplication::Decl);
  RegisterClass(&TAppState::Decl);
  RegisterClass(&TSetAppState::Decl);
}

void TClock::Update(float now) {
  Time = now;
  DeltaTime = Time - LastTime;
  DeltaWasClamped = DeltaTime > 0.1f;
  if (DeltaWasClamped) DeltaTime = 0.1f;
  if (!(DeltaTime >= 0)) DeltaTime = 0;
  LastTime = Time;
  LastUpdateTime = Time;
}

void TKApplication::Created() {
  if (AppHooks.CreateDefaultFont) AppHooks.CreateDefaultFont(this);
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
  if (AppHooks.DestroyDefaultFont) AppHooks.DestroyDefaultFont(this);
  if (!ShutdownDone && AppHooks.Shutdown) AppHooks.Shutdown(this);
  // The tree goes after this, in the base destructor, when this object is
  // no longer an application: what goes with it must not reach it.
  if (CoreState.CurrentApplication == this) CoreState.CurrentApplication = nullptr;
}

// The new state is already current while the old one's OnLeave runs.
void TSetAppState::Execute() {
  TKApplication* app = CoreState.CurrentApplication;
  if (!app) return;
  TAppState* old = app->CurrentState;
  app->CurrentState = State;
  if (old) old->OnLeave->ExecuteAll();
  if (State) State->OnStart->ExecuteAll();
}

}  // namespace kx

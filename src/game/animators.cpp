// Animators, the command that starts them, and the mouse-following command.
#include "game/game_local.h"

namespace kx {

// --- TAnimatorBase -------------------------------------------------------------

void TAnimatorBase::Update() { Tick(AppDeltaTime()); }

void TAnimatorBase::Start() {
  Completed = 0;
  LocalTime = 0;
  Running = 1;
}

void TAnimatorBase::Stop() {
  Running = 0;
  Completed = 1;
}

// The tick that auto-starts does not count time: that begins with the next.
void TAnimatorBase::Tick(float dt) {
  if (Running) {
    LocalTime += dt;
    if (AdvanceTime()) Animate();
  } else if (AutoStart && !Completed) {
    Start();
  }
}

bool TAnimatorBase::AdvanceTime() {
  float t = LocalTime - BeginTime;
  if (t < 0) return false;
  if (Duration != 0 && t > Duration) {
    Stop();
    return false;
  }
  AnimTime = t;
  return true;
}

// --- TAnimatorGroup ----------------------------------------------------------
//
// Components in Animators that are not animators take no part.

static TAnimatorBase* ChildAnimator(TKComponentList* list, int32_t i) {
  return ComponentAs<TAnimatorBase>(list->GetComponent(i));
}

void TAnimatorGroup::Start() {
  TAnimatorBase::Start();
  for (int32_t i = 0; i < Animators->Count; i++)
    if (TAnimatorBase* child = ChildAnimator(Animators, i)) child->Start();
}

void TAnimatorGroup::Stop() {
  TAnimatorBase::Stop();
  for (int32_t i = 0; i < Animators->Count; i++)
    if (TAnimatorBase* child = ChildAnimator(Animators, i)) child->Stop();
  OnStop->ExecuteAll();
}

// With no Duration the group ends when every child has completed (never
// when it has no children).
void TAnimatorGroup::Tick(float dt) {
  TAnimatorBase::Tick(dt);
  if (!Running) return;
  bool allCompleted = Animators->Count > 0;
  for (int32_t i = 0; i < Animators->Count; i++) {
    TAnimatorBase* child = ChildAnimator(Animators, i);
    if (!child) continue;
    child->Tick(dt);
    allCompleted = allCompleted && child->Completed;
  }
  if (Duration == 0 && allCompleted) Stop();
}

// --- TAnimatorSimple -----------------------------------------------------------

// The word a property reference designates, when it is a 32-bit word of a
// numeric property, read and written by its kind; anything else (bytes,
// pointers, strings) is not animated.
static KNumberWord AnimatedWord(const KPropertyRef& ref) {
  const KNumberWord word = NumberWord(ref);
  return word.Form == KNumberForm::Byte ? KNumberWord{} : word;
}

void TAnimatorWithTargetBase::Start() {
  TAnimatorBase::Start();
  TargetWord = AnimatedWord(Target);
}

static void WriteTarget(TAnimatorWithTargetBase& a, float value) {
  WriteNumber(a.TargetWord, value);
  if (a.Target.Component) a.Target.Component->ValueWritten();
}

void TAnimatorSimple::Start() {
  TAnimatorWithTargetBase::Start();
  if (TargetWord.At && FromKind == 0) {
    StartValue = FromValue;
    WriteTarget(*this, FromValue);
  } else if (TargetWord.At && FromKind == 1) {
    StartValue = ReadNumber(TargetWord);
  }
  Forward = 1;
  CycleStart = BeginTime;
  CyclesDone = 0;
}

// A finished pass drops its excess time: the next one starts now. The very
// last frame is animated with the time past the end.
bool TAnimatorSimple::AdvanceTime() {
  float t = LocalTime - CycleStart;
  if (t < 0) return false;
  if (Duration == 0 || t <= Duration) {
    AnimTime = t;
    return true;
  }
  if (Forward && AutoReverse) {
    Forward = 0;
  } else {
    CyclesDone++;
    if (RepeatCount != -1 && CyclesDone > RepeatCount) {
      Stop();
      AnimTime = t;
      return true;
    }
    Forward = 1;
  }
  CycleStart = LocalTime;
  AnimTime = 0;
  return true;
}

void TAnimatorSimple::Animate() {
  if (!TargetWord.At) return;
  float f = AnimTime / Duration;
  if (Smooth) f = f >= 0.5f ? 1 - SmoothStep(0, 1, 1 - f) : SmoothStep(0, 1, f);
  if (!Forward) f = 1 - f;
  WriteTarget(*this, StartValue + (ToValue - StartValue) * f);
}

// --- Commands ------------------------------------------------------------------

void TStartAnimator::Execute() {
  if (Animator) Animator->Start();
}

void TMouseModelController::Execute() {
  if (!GameState.CurrentModel || !CoreState.CurrentApplication) return;
  const Vector3& mouse = CoreState.CurrentApplication->MousePosition;
  GameState.CurrentModel->Velocity.x = (mouse.x * ScaleX - GameState.CurrentModel->Position.x) * 10;
  GameState.CurrentModel->Velocity.y = (mouse.y * ScaleY - GameState.CurrentModel->Position.y) * 10;
}

}  // namespace kx

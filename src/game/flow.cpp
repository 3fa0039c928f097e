// Flow control: conditions, loops, key presses, timers and content refresh.
#include "game/game_local.h"
#include "platform/kplatform.h"
#include "script/kscript.h"

namespace kx {

// NaN and both zeros count as false.
static bool ResultIsTrue() { return ExpressionResult.F != 0.0f && ExpressionResult.F == ExpressionResult.F; }

void TCondition::Execute() {
  RunCode(Expression);
  if (ResultIsTrue()) OnTrue->ExecuteAll();
  else OnFalse->ExecuteAll();
}

void TCondition::Update() {
  OnTrue->UpdateAll();
  OnFalse->UpdateAll();
}

void TRepeat::Execute() {
  Iteration = 0;
  if (WhileCode->Count == 0) {
    // The pass count is fixed at the start, whatever the body writes.
    for (int32_t pass = 0, n = Count; pass < n; pass++) {
      Body->ExecuteAll();
      Iteration++;
    }
    return;
  }
  for (;;) {
    RunCode(WhileCode);
    if (!ResultIsTrue()) return;
    Body->ExecuteAll();
    Iteration++;
  }
}

void TRepeat::Update() { Body->UpdateAll(); }

// Only the first key down in text order fires, at most once per execution
// and not again until RepeatDelay has passed. An empty Keys watches the one
// character KeyCode (none when it is 0).
void TKeyPress::Execute() {
  const char single[2] = {static_cast<char>(KeyCode), 0};
  const char* keys = Keys && Keys[0] ? Keys : single;
  float now = AppTime();
  if (LastPressTime + RepeatDelay > now) return;
  for (int32_t i = 0; keys[i]; i++) {
    if (!IsKeyDown(keys[i])) continue;
    PressedIndex = i;
    OnPressed->ExecuteAll();
    LastPressTime = now;
    return;
  }
}

void TKTimer::Execute() {
  if (Interval == 0.0f || Interval != Interval || Finished) return;
  Elapsed += AppDeltaTime();
  if (Elapsed < Interval) return;
  Elapsed -= Interval;
  OnTimer->ExecuteAll();
  if (RepeatCount == -1) return;
  FireCount++;
  Finished = FireCount > RepeatCount;
}

void TRefreshContent::Execute() {
  if (!Content) return;
  Content->MarkChanged();
  Content->Update();
}

}  // namespace kx

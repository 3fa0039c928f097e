// Flow control: conditions, loops, key presses, timers and content refresh.
#include "game/game_local.h"
#include "script/kscript.h"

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

void TKeyPress::Execute() {}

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

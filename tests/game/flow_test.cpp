// Flow control: conditions, counted loops, timers.
#include <bit>
#include <cmath>
#include <limits>

#include "game_fixture.h"
#include "script/kscript.h"

using FlowTest = GameTest;

// An empty condition leaves ExpressionResult as the last run left it; the
// value decides as a float: only non-zero, non-NaN bit patterns are true.
TEST_F(FlowTest, ConditionTestsTheResultAsAFloat) {
  struct Case {
    const char* Name;
    uint32_t Bits;
    bool Expected;
  };
  const Case cases[] = {
      {"1.0", std::bit_cast<uint32_t>(1.0f), true},
      {"0.0", 0, false},
      {"-0.0", 0x80000000u, false},
      {"NaN", std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()), false},
      {"integer 1 (a denormal)", 1, true},
      {"-infinity", std::bit_cast<uint32_t>(-std::numeric_limits<float>::infinity()), true},
  };
  TCondition* condition = CreateComponent<TCondition>(App->OnUpdate);
  Probe(condition->OnTrue, 1);
  Probe(condition->OnFalse, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Log.clear();
    ExpressionResult.Bits = c.Bits;
    condition->Execute();
    EXPECT_EQ(Labels(), std::vector<int32_t>{c.Expected ? 1 : 0});
  }
  Log.clear();
  condition->Update();
  EXPECT_EQ(Labels('u'), (std::vector<int32_t>{1, 0}));
}

TEST_F(FlowTest, RepeatRunsTheBodyCountTimes) {
  struct Case {
    int32_t Count;
    std::vector<int32_t> Seen;
    int32_t After;
  };
  const Case cases[] = {{3, {0, 1, 2}, 3}, {1, {0}, 1}, {0, {}, 0}, {-1, {}, 0}};
  TRepeat* repeat = CreateComponent<TRepeat>(App->OnUpdate);
  Probe(repeat->Body, 1);
  std::vector<int32_t> seen;
  Actions[1] = [&] { seen.push_back(repeat->Iteration); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Count);
    seen.clear();
    repeat->Iteration = 77;
    repeat->Count = c.Count;
    repeat->Execute();
    EXPECT_EQ(seen, c.Seen);
    EXPECT_EQ(repeat->Iteration, c.After);
  }
}

// The pass count is fixed when the loop starts.
TEST_F(FlowTest, RepeatIgnoresChangesMadeByItsBody) {
  TRepeat* repeat = CreateComponent<TRepeat>(App->OnUpdate);
  repeat->Count = 2;
  Probe(repeat->Body, 1);
  Actions[1] = [&] {
    repeat->Count = 100;
    repeat->Iteration = 50;
  };
  repeat->Execute();
  EXPECT_EQ(Labels(), (std::vector<int32_t>{1, 1}));
}

// Each case executes a fresh timer once per frame of the given lengths and
// lists the frames (1-based) on which it fired.
TEST_F(FlowTest, TimerOverUnevenFrames) {
  struct Case {
    const char* Name;
    float Interval;
    int32_t RepeatCount;
    std::vector<float> Frames;
    std::vector<int> Fired;
    float ElapsedAfter;
  };
  const Case cases[] = {
      {"short frames add up", 0.5f, -1, {0.2f, 0.2f, 0.2f}, {3}, 0.1f},
      {"one long frame fires once, the rest waits", 0.5f, -1, {1.2f, 0.0f, 0.0f}, {1, 2}, 0.2f},
      {"repeat count 0 fires once", 0.5f, 0, {0.5f, 0.5f, 0.5f}, {1}, 0.0f},
      {"repeat count 2 fires three times", 0.1f, 2, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, {1, 2, 3}, 0.0f},
      {"interval 0 never fires", 0.0f, -1, {1.0f, 1.0f}, {}, 0.0f},
      {"NaN interval never fires", std::nanf(""), -1, {1.0f}, {}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKTimer* timer = CreateComponent<TKTimer>(App->OnUpdate);
    timer->Interval = c.Interval;
    timer->RepeatCount = c.RepeatCount;
    Probe(timer->OnTimer, 1);
    std::vector<int> fired;
    for (size_t f = 0; f < c.Frames.size(); f++) {
      Log.clear();
      App->DeltaTime = c.Frames[f];
      timer->Execute();
      if (!Labels().empty()) fired.push_back(static_cast<int>(f + 1));
    }
    EXPECT_EQ(fired, c.Fired);
    EXPECT_NEAR(timer->Elapsed, c.ElapsedAfter, 1e-6f);
  }
}

// A timer in a template starts fresh in every clone.
TEST_F(FlowTest, ClonedTimerStartsFresh) {
  TModel* t = Template();
  TKTimer* timer = CreateComponent<TKTimer>(t->OnUpdate);
  timer->Interval = 1;
  timer->RepeatCount = 0;
  Probe(timer->OnTimer, 1);
  Frame(1.0f);
  timer->Execute();
  timer->Execute();
  TModel* m = Spawn(t);
  Log.clear();
  Frame(1.0f);
  EXPECT_EQ(Labels(), std::vector<int32_t>{1});
  EXPECT_EQ(static_cast<TKTimer*>(m->OnUpdate->GetComponent(0))->FireCount, 1);
}

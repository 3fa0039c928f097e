// Flow control: conditions, counted loops, timers.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "../script/code_builder.h"
#include "game_fixture.h"
#include "platform/kplatform.h"
#include "script/kscript.h"

using namespace kx;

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

class KeyPressTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    FillKeyMap();
    std::fill(std::begin(PlatformState.KeyState), std::end(PlatformState.KeyState), 0);
  }
  void TearDown() override {
    std::fill(std::begin(PlatformState.KeyState), std::end(PlatformState.KeyState), 0);
    GameTest::TearDown();
  }
  TKeyPress* Press(const char* keys, uint8_t code, float delay) {
    TKeyPress* press = CreateComponent<TKeyPress>(App->OnUpdate);
    press->Keys = keys ? NewString(keys) : nullptr;
    press->KeyCode = code;
    press->RepeatDelay = delay;
    Probe(press->OnPressed, 1);
    return press;
  }
  // Executes `press` at each time and lists the PressedIndex of every firing
  // (-1 where it did not fire).
  std::vector<int32_t> Fire(TKeyPress* press, const std::vector<float>& times) {
    std::vector<int32_t> fired;
    for (float t : times) {
      Log.clear();
      App->Time = t;
      press->PressedIndex = -1;
      press->Execute();
      fired.push_back(Log.empty() ? -1 : press->PressedIndex);
    }
    return fired;
  }
};

TEST_F(KeyPressTest, FirstKeyDownInTextOrderFires) {
  PlatformState.KeyState['A'] = PlatformState.KeyState['B'] = 1;
  EXPECT_EQ(Fire(Press("AB", 0, 0), {1}), std::vector<int32_t>{0});
  EXPECT_EQ(Fire(Press("xb", 0, 0), {1}), std::vector<int32_t>{1}) << "lower case names the letter key";
  PlatformState.KeyState[38] = 1;
  EXPECT_EQ(Fire(Press("^", 0, 0), {1}), std::vector<int32_t>{0}) << "^ is the up arrow";
  EXPECT_EQ(Fire(Press("", 13, 0), {1}), std::vector<int32_t>{-1});
  PlatformState.KeyState[13] = 1;
  EXPECT_EQ(Fire(Press("", 13, 0), {1}), std::vector<int32_t>{0}) << "KeyCode when Keys is empty";
  EXPECT_EQ(Fire(Press(nullptr, 0, 0), {1}), std::vector<int32_t>{-1}) << "no keys and code 0 never fire";
}

// Whether a project watches a key decides who owns Alt+Enter: a key press
// anywhere in the tree counts, by its Keys or, without Keys, its KeyCode.
TEST_F(KeyPressTest, TheProjectSaysWhichKeysItWatches) {
  ASSERT_NE(AppHooks.ProjectReadsKey, nullptr);
  EXPECT_FALSE(AppHooks.ProjectReadsKey(App, 18));
  Press("AB", 18, 0);  // a KeyCode beside Keys is not watched
  EXPECT_FALSE(AppHooks.ProjectReadsKey(App, 18));
  TModel* model = CreateComponent<TModel>(App->Content);
  TKeyPress* deep = CreateComponent<TKeyPress>(model->OnUpdate);
  deep->KeyCode = 18;
  EXPECT_TRUE(AppHooks.ProjectReadsKey(App, 18)) << "inside a model template";
  deep->KeyCode = 0;
  deep->Keys = NewString("\x0d\x12");
  EXPECT_TRUE(AppHooks.ProjectReadsKey(App, 18));
  EXPECT_TRUE(AppHooks.ProjectReadsKey(App, 13));
}

// Held down, the key fires once per RepeatDelay; the first firing waits
// until Time has reached the delay.
TEST_F(KeyPressTest, RepeatDelay) {
  PlatformState.KeyState['A'] = 1;
  TKeyPress* press = Press("A", 0, 0.25f);
  std::vector<int32_t> fired = Fire(press, {0.1f, 0.25f, 0.3f, 0.45f, 0.5f, 0.6f, 0.75f});
  EXPECT_EQ(fired, (std::vector<int32_t>{-1, 0, -1, -1, 0, -1, 0}));
}

// The loop test is code: here it reads a variable the body clears on its
// third pass. Count plays no part.
TEST_F(FlowTest, RepeatWhileTheCodeYieldsNonZero) {
  TDefineVariable* more = CreateComponent<TDefineVariable>(App->Content);
  more->Value = 1;
  TRepeat* repeat = CreateComponent<TRepeat>(App->OnUpdate);
  repeat->Count = 10;
  CodeBuilder(repeat->WhileCode).Yield([&](CodeBuilder& c) { c.Value4(Ref(more, "Value")); });
  Probe(repeat->Body, 1);
  Actions[1] = [&] {
    if (repeat->Iteration == 2) more->Value = 0;
  };
  repeat->Execute();
  EXPECT_EQ(Labels(), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(repeat->Iteration, 3);
}

TEST_F(FlowTest, ConditionRunsItsCode) {
  TCondition* condition = CreateComponent<TCondition>(App->OnUpdate);
  CodeBuilder(condition->Expression).Yield([](CodeBuilder& c) { c.F(-0.0f); });
  Probe(condition->OnTrue, 1);
  Probe(condition->OnFalse, 0);
  ExpressionResult.F = 1;
  condition->Execute();
  EXPECT_EQ(Labels(), std::vector<int32_t>{0});
}

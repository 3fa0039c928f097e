// Animators: the simple animator's passes, groups, restarts, targets, and
// the mouse-following command.
#include "game_fixture.h"
#include "script/kscript.h"

using namespace kx;

class AnimatorTest : public GameTest {
 protected:
  TModel* Target = nullptr;

  void SetUp() override {
    GameTest::SetUp();
    Target = Template();
    Target->Position.y = 99;
  }
  // An auto-starting animator of Target's Position.y from 0 to 10 over 2 s,
  // beginning 1 s after its start.
  TAnimatorSimple* Simple(TKComponentList* owner) {
    TAnimatorSimple* a = CreateComponent<TAnimatorSimple>(owner);
    a->Duration = 2;
    a->BeginTime = 1;
    a->AutoStart = 255;
    a->FromValue = 0;
    a->ToValue = 10;
    a->Target = {Target, GetProperties(Target)->FindByName("Position"), 1};
    return a;
  }
  // Updates `a` every `dt` seconds and records the target after each update.
  std::vector<float> Run(TAnimatorBase* a, int ticks, float dt = 0.5f) {
    App->DeltaTime = dt;
    std::vector<float> values;
    for (int i = 0; i < ticks; i++) {
      a->Update();
      values.push_back(Target->Position.y);
    }
    return values;
  }
};

// The first update only starts (writing FromValue); time counts from the
// next. The last frame lands past the end unless the motion is smooth.
TEST_F(AnimatorTest, SimplePasses) {
  struct Case {
    const char* Name;
    bool Smooth;
    bool AutoReverse;
    std::vector<float> Expected;
  };
  const Case cases[] = {
      {"linear", false, false, {0, 0, 0, 2.5f, 5, 7.5f, 10, 12.5f, 12.5f}},
      {"smooth", true, false, {0, 0, 0, 1.5625f, 5, 8.4375f, 10, 10, 10}},
      {"auto-reverse", false, true, {0, 0, 0, 2.5f, 5, 7.5f, 10, 10, 7.5f, 5, 2.5f, 0, -2.5f, -2.5f}},
      {"smooth auto-reverse", true, true, {0, 0, 0, 1.5625f, 5, 8.4375f, 10, 10, 8.4375f, 5, 1.5625f, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Target->Position.y = 99;
    TAnimatorSimple* a = Simple(App->OnUpdate);
    a->Smooth = c.Smooth ? 255 : 0;
    a->AutoReverse = c.AutoReverse ? 255 : 0;
    EXPECT_EQ(Run(a, static_cast<int>(c.Expected.size())), c.Expected);
    EXPECT_TRUE(a->Completed);
    EXPECT_FALSE(a->Running);
  }
}

TEST_F(AnimatorTest, RepeatCounts) {
  TAnimatorSimple* twice = Simple(App->OnUpdate);
  twice->BeginTime = 0;
  twice->RepeatCount = 1;
  // Cycles of 2 s; each restart drops the excess and starts at 0.
  EXPECT_EQ(Run(twice, 10, 1.0f), (std::vector<float>{0, 5, 10, 0, 5, 10, 15, 15, 15, 15}));

  TAnimatorSimple* forever = Simple(App->OnUpdate);
  forever->RepeatCount = -1;
  Run(forever, 1000, 0.37f);
  EXPECT_TRUE(forever->Running);
  EXPECT_FALSE(forever->Completed);
}

TEST_F(AnimatorTest, FromTheTargetsCurrentValue) {
  TAnimatorSimple* a = Simple(App->OnUpdate);
  a->FromKind = 1;
  a->BeginTime = 0;
  Target->Position.y = 6;
  EXPECT_EQ(Run(a, 3, 1.0f), (std::vector<float>{6, 8, 10}));
}

TEST_F(AnimatorTest, StartAnimatorRestartsFromTheBeginning) {
  TAnimatorSimple* a = Simple(App->OnUpdate);
  a->BeginTime = 0;
  Run(a, 2, 1.0f);
  ASSERT_EQ(Target->Position.y, 5.0f);
  TStartAnimator* start = CreateComponent<TStartAnimator>(App->OnUpdate);
  start->Animator = a;
  start->Execute();
  EXPECT_EQ(Target->Position.y, 0.0f);
  EXPECT_EQ(a->LocalTime, 0.0f);
  EXPECT_EQ(Run(a, 1, 1.0f), std::vector<float>{5});
}

// An integer target is read and written as the number it holds: the
// animated value truncated toward zero, as code converts it.
TEST_F(AnimatorTest, AnIntegerTargetHoldsTheWholeNumber) {
  TDefineVariable* count = CreateComponent<TDefineVariable>(App->Content);
  count->IntValue = 6;
  TAnimatorSimple* a = Simple(App->OnUpdate);
  a->Target = {count, GetProperties(count)->FindByName("IntValue"), 0};
  a->FromKind = 1;
  a->BeginTime = 0;
  App->DeltaTime = 0.5f;
  std::vector<int32_t> values;
  for (int i = 0; i < 5; i++) {
    a->Update();
    values.push_back(count->IntValue);
  }
  EXPECT_EQ(values, (std::vector<int32_t>{6, 7, 8, 9, 10}));
}

// Only 32-bit words of numeric properties are animated; a reference word
// or a byte is left alone.
TEST_F(AnimatorTest, TargetsOtherThanNumericWordsAreNotWritten) {
  TSpawnModel* spawn = CreateComponent<TSpawnModel>(App->OnUpdate);
  spawn->Model = Target;
  TAnimatorSimple* pointer = Simple(App->OnUpdate);
  pointer->Target = {spawn, GetProperties(spawn)->FindByName("Model"), 0};
  TAnimatorSimple* byte = Simple(App->OnUpdate);
  byte->Target = {spawn, GetProperties(spawn)->FindByName("SpawnMode"), 0};
  TAnimatorSimple* unset = Simple(App->OnUpdate);
  unset->Target = {};
  for (TAnimatorSimple* a : {pointer, byte, unset}) Run(a, 8);
  EXPECT_EQ(spawn->Model, Target);
  EXPECT_EQ(spawn->SpawnMode, 0);
}

// A block may name a property that the target's class does not have: an
// animator loaded with such a target runs its time but writes nothing.
TEST_F(AnimatorTest, TargetLoadedWithoutADeclarationIsNotWritten) {
  std::unique_ptr<TLogicalGroup> group(CreateComponent<TLogicalGroup>());
  TModel* model = CreateComponent<TModel>(group->Children);
  model->Position.y = 99;
  Simple(group->Children)->Target.Component = model;
  auto loaded = ReadBlock(WithUnknownPropertyIds(WriteProject(group.get())));
  TKComponentList* items = static_cast<TLogicalGroup*>(loaded.get())->Children;
  auto* animator = items->At<TAnimatorSimple>(1);
  App->DeltaTime = 0.5f;
  for (int i = 0; i < 9; i++) animator->Update();
  EXPECT_EQ(items->At<TModel>(0)->Position.y, 99.0f);
  EXPECT_TRUE(animator->Completed);
}

// An animated constant of script code is used by the code's next run.
TEST_F(AnimatorTest, AnimatedCodeConstantsAreRunAsAnimated) {
  // One local; local 0 = constant; return it.
  TKExpression* code = CreateComponent<TKExpression>(App->OnUpdate);
  CreateComponent<TExpStackFrame>(code->Expression)->Size = 1;
  auto* constant = CreateComponent<TExpConstantFloat>(code->Expression);
  CreateComponent<TExpAccessLocal>(code->Expression)->Kind = 1;
  auto* back = CreateComponent<TExpReturn>(code->Expression);
  back->HasFrame = back->HasReturnValue = 255;
  constant->Constant = 99;
  RunCode(code->Expression);
  EXPECT_EQ(ExpressionResult.F, 99.0f);
  TAnimatorSimple* a = Simple(App->OnUpdate);
  a->Target = {constant, GetProperties(constant)->FindByName("Constant"), 0};
  std::vector<float> results;
  App->DeltaTime = 1;
  for (int i = 0; i < 3; i++) {
    a->Update();
    RunCode(code->Expression);
    results.push_back(ExpressionResult.F);
  }
  EXPECT_EQ(results, (std::vector<float>{0, 0, 5}));
}

TEST_F(AnimatorTest, GroupWithDurationStopsItsChildrenAndRunsOnStop) {
  TAnimatorGroup* group = CreateComponent<TAnimatorGroup>(App->OnUpdate);
  group->Duration = 1;
  group->AutoStart = 255;
  TAnimatorSimple* child = Simple(group->Animators);
  child->AutoStart = 0;
  child->RepeatCount = -1;
  Probe(group->OnStop, 1);
  Run(group, 3, 0.5f);  // start, 0.5 s, 1.0 s: not past the duration yet
  EXPECT_TRUE(group->Running);
  EXPECT_TRUE(child->Running);
  EXPECT_TRUE(Log.empty());
  Run(group, 1, 0.5f);
  EXPECT_FALSE(group->Running);
  EXPECT_TRUE(child->Completed);
  EXPECT_EQ(Labels(), std::vector<int32_t>{1});
}

TEST_F(AnimatorTest, GroupWithoutDurationWaitsForAllChildren) {
  struct Case {
    const char* Name;
    int Children;
    int32_t RepeatCount;
    bool Stops;
  };
  const Case cases[] = {
      {"no children never stop", 0, 0, false},
      {"finite children", 2, 0, true},
      {"a child that repeats for ever", 1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Log.clear();
    TAnimatorGroup* group = CreateComponent<TAnimatorGroup>(App->OnUpdate);
    group->AutoStart = 255;
    Probe(group->OnStop, 1);
    for (int i = 0; i < c.Children; i++) {
      TAnimatorSimple* child = Simple(group->Animators);
      child->AutoStart = 0;
      child->RepeatCount = c.RepeatCount;
    }
    Run(group, 40, 0.5f);
    EXPECT_EQ(group->Completed != 0, c.Stops);
    EXPECT_EQ(Labels().size(), c.Stops ? 1u : 0u);
  }
}

TEST_F(AnimatorTest, MouseControllerSteersTowardsTheScaledMouse) {
  TModel* m = Spawn(Template());
  m->Position = {1, -1, 5};
  m->Velocity.z = 3;
  App->MousePosition = {1, -0.5f, 0};
  TMouseModelController* follow = CreateComponent<TMouseModelController>(m->OnUpdate);
  follow->ScaleX = 4;
  follow->ScaleY = 2;
  GameState.CurrentModel = m;
  follow->Execute();
  GameState.CurrentModel = nullptr;
  EXPECT_EQ(m->Velocity.x, 30.0f);
  EXPECT_EQ(m->Velocity.y, 0.0f);
  EXPECT_EQ(m->Velocity.z, 3.0f);
}

// Collision: the overlap tests of every shape pair, the pass over the
// registered category pairs, the responses and the stop response.
#include "game_fixture.h"

using namespace kx;

namespace {

struct Shape {
  uint8_t Kind;
  float Size[3];  // the first words of CollisionSize
  Vector3 Position;
  float TurnZ = 0;
  Vector3 Scale = {1, 1, 1};
};

}  // namespace

class CollisionTest : public GameTest {
 protected:
  TModel* Live(uint8_t category, const Shape& s) {
    TModel* t = Template(category);
    t->CollisionShape = s.Kind;
    t->CollisionSize = {s.Size[0], s.Size[1], s.Size[2], 0};
    t->Position = s.Position;
    t->Rotation.z = s.TurnZ;
    t->Scale = s.Scale;
    return Spawn(t);
  }
  void Define(int32_t c1, int32_t c2, uint8_t response = 0) {
    TDefineCollision* define = CreateComponent<TDefineCollision>(App->OnLoaded);
    define->Category1 = c1;
    define->Category2 = c2;
    define->Response = response;
    define->Execute();
  }
};

// Each case is tested as (a, b) and, where the table is symmetric, (b, a).
TEST_F(CollisionTest, ShapePairs) {
  struct Case {
    const char* Name;
    Shape A, B;
    bool Expected;
  };
  const float turn45 = 0.125f;
  const Case cases[] = {
      {"rectangles overlapping", {0, {2, 2}, {0, 0, 0}}, {0, {2, 2}, {1.5f, 1.5f, 0}}, true},
      {"rectangles sharing an edge", {0, {2, 2}, {0, 0, 0}}, {0, {2, 2}, {2, 0, 0}}, false},
      {"rectangles ignore z and scale", {0, {2, 2}, {0, 0, 5}, 0, {9, 9, 9}}, {0, {2, 2}, {1.9f, 0, -5}}, true},
      {"rectangles ignore scale", {0, {2, 2}, {0, 0, 0}, 0, {9, 9, 9}}, {0, {2, 2}, {2.5f, 0, 0}}, false},
      {"spheres touching", {1, {1}, {0, 0, 0}}, {1, {1}, {0, 0, 2}}, false},
      {"spheres overlapping in z", {1, {1}, {0, 0, 0}}, {1, {1.5f}, {0, 0, 2}}, true},
      {"boxes sharing a face", {2, {1, 1, 1}, {0, 0, 0}}, {2, {1, 1, 1}, {0, 2, 0}}, true},
      {"boxes apart in z", {2, {1, 1, 1}, {0, 0, 0}}, {2, {1, 1, 1}, {0, 0, 2.01f}}, false},
      {"box and sphere touching a face", {2, {1, 1, 1}, {0, 0, 0}}, {1, {1}, {2, 0, 0}}, true},
      {"box and sphere near a corner", {2, {1, 1, 1}, {0, 0, 0}}, {1, {1}, {1.8f, 1.8f, 0}}, false},
      {"box and sphere inside", {2, {1, 1, 1}, {0, 0, 0}}, {1, {0.1f}, {0.5f, 0, 0}}, true},
      {"rectangle and sphere on top of each other", {0, {2, 2}, {0, 0, 0}}, {1, {1}, {0, 0, 0}}, false},
      {"rectangle and box", {0, {2, 2}, {0, 0, 0}}, {2, {1, 1, 1}, {0, 0, 0}}, false},
      {"sphere and circle", {1, {1}, {0, 0, 0}}, {4, {1}, {0, 0, 0}}, false},
      {"box and oriented", {2, {1, 1, 1}, {0, 0, 0}}, {3, {2, 2}, {0, 0, 0}}, false},
      {"circles touching", {4, {1}, {0, 0, 0}}, {4, {1}, {2, 0, 0}}, false},
      {"circles a hair inside", {4, {1}, {0, 0, 0}}, {4, {1}, {1.9999998f, 0, 0}}, true},
      {"circles apart", {4, {1}, {0, 0, 0}}, {4, {1}, {2, 1, 0}}, false},
      {"circles scaled", {4, {1}, {0, 0, 0}, 0, {1.5f, 1, 1}}, {4, {1}, {2, 0, 9}}, true},
      {"oriented touching", {3, {2, 2}, {0, 0, 0}}, {3, {2, 2}, {2, 0, 0}}, true},
      {"oriented apart", {3, {2, 2}, {0, 0, 0}}, {3, {2, 2}, {2.01f, 0, 0}}, false},
      {"oriented diamonds", {3, {2, 2}, {0, 0, 0}, turn45}, {3, {2, 2}, {2.3f, 0, 0}, turn45}, true},
      // Side to side: the bounding boxes overlap, the turned squares do not.
      {"oriented diamonds apart", {3, {2, 2}, {0, 0, 0}, turn45}, {3, {2, 2}, {1.5f, 1.5f, 0}, turn45}, false},
      {"oriented scaled", {3, {2, 2}, {0, 0, 0}, 0, {2, 1, 1}}, {3, {2, 2}, {2.9f, 0, 0}}, true},
      {"oriented and circle on a side", {3, {2, 2}, {0, 0, 0}}, {4, {1}, {0, 2, 0}}, true},
      {"oriented and circle off a side", {3, {2, 2}, {0, 0, 0}}, {4, {1}, {0, 2.01f, 0}}, false},
      {"oriented and circle at a corner", {3, {2, 2}, {0, 0, 0}}, {4, {1}, {1.7f, 1.7f, 0}}, true},
      {"oriented and circle off a corner", {3, {2, 2}, {0, 0, 0}}, {4, {1}, {1.8f, 1.8f, 0}}, false},
      {"oriented turned and circle", {3, {4, 1}, {0, 0, 0}, 0.25f}, {4, {0.5f}, {0, 2.4f, 0}}, true},
      {"unknown shape", {7, {9, 9, 9}, {0, 0, 0}}, {7, {9, 9, 9}, {0, 0, 0}}, false},
  };
  App->Time = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TModel* a = Live(0, c.A);
    TModel* b = Live(1, c.B);
    EXPECT_EQ(TestPair(a, b), c.Expected);
    EXPECT_EQ(TestPair(b, a), c.Expected);
  }
}

TEST_F(CollisionTest, OffsetMovesTheShape) {
  App->Time = 1;
  TModel* a = Live(0, {0, {2, 2}, {0, 0, 0}});
  TModel* b = Live(1, {0, {2, 2}, {3, 0, 0}});
  EXPECT_FALSE(TestPair(a, b));
  App->Time = 2;
  a->CollisionOffset = {1.5f, 0, 0};
  EXPECT_TRUE(TestPair(a, b));
}

// The world shape is computed once per value of the application's Time.
TEST_F(CollisionTest, ShapeCacheFollowsTheClock) {
  App->Time = 1;
  TModel* a = Live(0, {4, {1}, {0, 0, 0}});
  TModel* b = Live(1, {4, {1}, {1, 0, 0}});
  EXPECT_TRUE(TestPair(a, b));
  b->Position.x = 10;
  EXPECT_TRUE(TestPair(a, b)) << "same frame: the cached shape is used";
  App->Time = 1.5f;
  EXPECT_FALSE(TestPair(a, b));
}

// --- The pass --------------------------------------------------------------------

TEST_F(CollisionTest, PairsWithinOneCategoryAreTestedOnce) {
  for (int i = 0; i < 3; i++) Live(0, {4, {1}, {0.1f * i, 0, 0}});
  Define(0, 0);
  for (int32_t i = 0; i < 3; i++) Probe(Category(0)->At<TModel>(i)->OnCollide, i);
  Frame();
  // Three pairs, two responses each.
  EXPECT_EQ(Labels(), (std::vector<int32_t>{0, 1, 0, 2, 1, 2}));
}

TEST_F(CollisionTest, EveryModelOfTheFirstCategoryMeetsEveryOfTheSecond) {
  for (int i = 0; i < 2; i++) Probe(Live(0, {4, {1}, {0, 0, 0}})->OnCollide, 10 + i);
  for (int i = 0; i < 3; i++) Probe(Live(1, {4, {1}, {0, 0, 0}})->OnCollide, 20 + i);
  Define(0, 1);
  Frame();
  EXPECT_EQ(Labels(), (std::vector<int32_t>{10, 20, 10, 21, 10, 22, 11, 20, 11, 21, 11, 22}));
}

// a's lists run first with b's category, then b's with a's; the state's
// list follows the model's own.
TEST_F(CollisionTest, ResponsesRunBothModelsAndTheirStates) {
  TModel* a = Live(2, {4, {1}, {0, 0, 0}});
  TModel* b = Live(7, {4, {1}, {0, 0, 0}});
  TModelState* state = CreateComponent<TModelState>(a->States);
  a->State = state;
  Probe(a->OnCollide, 1);
  Probe(state->OnCollide, 2);
  Probe(b->OnCollide, 3);
  std::vector<float> categories;
  for (int32_t label : {1, 2, 3}) Actions[label] = [&] { categories.push_back(App->CollidedCategory); };
  Define(2, 7);
  Frame();
  std::vector<ProbeCall> expected = {{1, a, 'x'}, {2, a, 'x'}, {3, b, 'x'}};
  EXPECT_EQ(Log, expected);
  EXPECT_EQ(categories, (std::vector<float>{7, 7, 2}));
}

TEST_F(CollisionTest, RegisteringAPairTwiceDoublesTheResponses) {
  Probe(Live(0, {0, {1, 1}, {0, 0, 0}})->OnCollide, 1);
  Live(1, {0, {1, 1}, {0, 0, 0}});
  Define(0, 1);
  Define(0, 1);
  Frame();
  EXPECT_EQ(Labels(), (std::vector<int32_t>{1, 1}));
}

// The first model's response removes the second, which is then skipped
// for the rest of the pass.
TEST_F(CollisionTest, ModelRemovedByAResponseIsNotTestedAgain) {
  TModel* a1 = Live(0, {4, {1}, {0, 0, 0}});
  TModel* a2 = Live(0, {4, {1}, {0, 0, 0}});
  TModel* b = Live(1, {4, {1}, {0, 0, 0}});
  CreateComponent<TRemoveModel>(b->OnCollide);
  Probe(a1->OnCollide, 1);
  Probe(a2->OnCollide, 2);
  Define(0, 1);
  Frame();
  EXPECT_EQ(Labels(), (std::vector<int32_t>{1}));
  EXPECT_FALSE(b->Active);
  Frame();
  EXPECT_EQ(Category(1)->Count, 0);
}

TEST_F(CollisionTest, CategoriesOutOfRangeNeverMatch) {
  Probe(Live(0, {4, {1}, {0, 0, 0}})->OnCollide, 1);
  Define(300, 0);
  Define(0, -1);
  Define(-5, -5);
  Define(0x7fffffff, 0x7fffffff);
  Frame();
  EXPECT_TRUE(Log.empty());
  EXPECT_LE(Models->Categories->Count, 256);
}

// --- The stop response -------------------------------------------------------------

TEST_F(CollisionTest, StopUndoesOnlyTheBlockedAxis) {
  TModel* mover = Live(0, {0, {1, 1}, {0, 0, 0}});
  Live(1, {0, {2, 100}, {2, 0, 0}});  // a wall across x = 1..3
  mover->Velocity = {8, 5, 0};
  Define(0, 1, 1);
  Frame(0.1f);
  EXPECT_FLOAT_EQ(mover->Position.x, 0.0f);
  EXPECT_FLOAT_EQ(mover->Position.y, 0.5f);
  EXPECT_EQ(mover->Velocity.x, 0.0f);
  EXPECT_EQ(mover->Velocity.y, 5.0f);
}

// Undoing x alone runs into one wall and y alone into another, so the whole
// step is undone and the model stops.
TEST_F(CollisionTest, StopUndoesTheWholeStepWhenNoAxisAlonePasses) {
  TModel* mover = Live(0, {0, {1, 1}, {0, 0, 0}});
  Live(1, {0, {1, 1}, {2, 2, 0}});
  Live(1, {0, {1, 1}, {0, 2, 0}});
  Live(1, {0, {1, 1}, {2, 0, 0}});
  mover->Velocity = {20, 20, 0};
  Define(0, 1, 1);
  Frame(0.1f);
  EXPECT_EQ(mover->Position.x, 0.0f);
  EXPECT_EQ(mover->Position.y, 0.0f);
  EXPECT_EQ(mover->Velocity.x, 0.0f);
  EXPECT_EQ(mover->Velocity.y, 0.0f);
}

// Shapes without a test are passed over by the pass; the first check that
// meets such a pair says so once, and pairs that do meet say nothing.
// (Categories of their own: a warning text is said once per program.)
TEST_F(CollisionTest, ShapesThatNeverMeetAreSaidOnce) {
  Live(41, {4, {1}, {0, 0, 0}});
  Live(42, {1, {1}, {0, 0, 0}});
  Live(43, {3, {1, 1}, {5, 0, 0}});
  Define(41, 42);
  Define(41, 43);
  testing::internal::CaptureStderr();
  Frame();
  Frame();
  std::string said = testing::internal::GetCapturedStderr();
  const std::string message = "collision check of categories 41 and 42: a Circle never meets a Sphere";
  ASSERT_NE(said.find(message), std::string::npos) << said;
  EXPECT_EQ(said.find(message, said.find(message) + 1), std::string::npos) << said;
  EXPECT_EQ(said.find("categories 41 and 43"), std::string::npos) << said;
  EXPECT_TRUE(Labels().empty());
}

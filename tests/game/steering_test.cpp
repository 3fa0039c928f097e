// Steering: the force budget, speed limit, facing, and the behaviours that
// do not need script code.
#include <cmath>

#include "../script/code_builder.h"
#include "game_fixture.h"

using namespace kx;

class SteeringTest : public GameTest {
 protected:
  TModel* Model = nullptr;
  TSteeringController* Controller = nullptr;

  // A live model steered by a controller with a generous speed limit; one
  // step of 1 s turns the force straight into a change of velocity.
  void SetUp() override {
    GameTest::SetUp();
    Model = Spawn(Template(0));
    Controller = CreateComponent<TSteeringController>(Model->OnUpdate);
    Controller->MaxSpeed = 100;
    Controller->MaxForce = 100;
    App->DeltaTime = 1;
  }
  TSteeringBehaviour* Behaviour(uint8_t kind) {
    TSteeringBehaviour* b = CreateComponent<TSteeringBehaviour>(Controller->Behaviours);
    b->Kind = kind;
    return b;
  }
  // A scripted behaviour with no code yields its OutputVector as it stands.
  TSteeringBehaviour* Fixed(Vector3 force) {
    TSteeringBehaviour* b = Behaviour(4);
    b->OutputVector = force;
    return b;
  }
  TModel* Other(uint8_t category, Vector3 position) {
    TModel* m = Spawn(Template(category));
    m->Position = position;
    return m;
  }
  Vector3 Steer() {
    GameState.CurrentModel = Model;
    Controller->Execute();
    GameState.CurrentModel = nullptr;
    return Model->Velocity;
  }
};

TEST_F(SteeringTest, ForceBudget) {
  struct Case {
    const char* Name;
    float MaxForce;
    std::vector<Vector3> Forces;
    Vector3 Expected;
  };
  const Case cases[] = {
      {"within budget", 1, {{0.3f, 0, 0}, {0, 0.4f, 0}}, {0.3f, 0.4f, 0}},
      {"second cut to what is left", 1, {{0.8f, 0, 0}, {0.8f, 0, 0}}, {1, 0, 0}},
      {"first cut to the budget", 2, {{0, 5, 0}, {1, 0, 0}}, {0, 2, 0}},
      {"budget spent: later behaviours add nothing", 1, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Model->Velocity = {0, 0, 0};
    Controller->Behaviours->DestroyAll();
    Controller->MaxForce = c.MaxForce;
    for (const Vector3& f : c.Forces) Fixed(f);
    Vector3 v = Steer();
    EXPECT_NEAR(v.x, c.Expected.x, 1e-6f);
    EXPECT_NEAR(v.y, c.Expected.y, 1e-6f);
    EXPECT_NEAR(v.z, c.Expected.z, 1e-6f);
  }
}

TEST_F(SteeringTest, WeightMassStepAndSpeedLimit) {
  Fixed({4, 0, 0})->Weight = 0.5f;
  Controller->Mass = 4;
  App->DeltaTime = 0.5f;
  Model->Velocity = {0, 1, 0};
  Vector3 v = Steer();  // force 2, acceleration 0.5, step 0.25
  EXPECT_FLOAT_EQ(v.x, 0.25f);
  EXPECT_FLOAT_EQ(v.y, 1.0f);

  Controller->MaxSpeed = 0;  // the default: nothing ever moves
  EXPECT_EQ(VecLength(Steer()), 0.0f);
}

TEST_F(SteeringTest, FacingAngles) {
  struct Case {
    Vector3 Velocity;
    float Expected;
  };
  const Case cases[] = {
      {{0, 1, 0}, (1.5707963f - 1.57f) / 6.28f},  // slightly above 0
      {{1, 0, 0}, -0.25f},
      {{-1, 0, 0}, (3.1415927f - 1.57f) / 6.28f},
      {{0, 0, 0}, -0.25f},  // no direction: the angle is 0
  };
  Controller->FaceDirection = 255;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    Model->Velocity = c.Velocity;
    Steer();
    EXPECT_NEAR(Model->Rotation.z, c.Expected, 1e-6f);
  }
  Model->Velocity = {0, 1, 0};
  Steer();
  EXPECT_GT(Model->Rotation.z, 0.0f);
}

// The facing subtracts 1.57 itself, not its nearest float, whose error
// grows to 7e-5 of the result after the cancellation.
TEST_F(SteeringTest, FacingSubtractsExactlyOnePointFiftySeven) {
  Controller->FaceDirection = 255;
  Model->Velocity = {0, 1, 0};
  Steer();
  EXPECT_EQ(Model->Rotation.z, static_cast<float>((double(ArcTan2(1, 0)) - 1.57) * 0.1592356687898089172));
}

// A zero velocity has no heading, whatever the signs of its zeros.
TEST_F(SteeringTest, AZeroVelocityHasHeadingAngleZero) {
  const Vector3 zeros[] = {{0, 0, 0}, {-0.0f, 0, 0}, {-0.0f, -0.0f, 0}, {0, -0.0f, -0.0f}};
  for (const Vector3& v : zeros) {
    Model->Velocity = v;
    Steer();
    EXPECT_EQ(Controller->HeadingAngle, 0.0f) << v.x << " " << v.y;
  }
}

TEST_F(SteeringTest, SeekAndFlee) {
  TModel* target = Other(1, {3, 4, 0});
  TSteeringBehaviour* b = Behaviour(0);
  b->TargetModel = target;
  Controller->MaxSpeed = 10;
  Model->Velocity = {1, 0, 0};
  Vector3 v = Steer();  // desired (3, 4, 0) within the limit: the velocity becomes it
  EXPECT_FLOAT_EQ(v.x, 3);
  EXPECT_FLOAT_EQ(v.y, 4);

  Controller->MaxSpeed = 2.5f;  // desired limited to length 2.5
  Model->Velocity = {0, 0, 0};
  v = Steer();
  EXPECT_FLOAT_EQ(v.x, 1.5f);
  EXPECT_FLOAT_EQ(v.y, 2.0f);

  b->Kind = 3;
  Model->Velocity = {0, 0, 0};
  v = Steer();
  EXPECT_FLOAT_EQ(v.x, -1.5f);
  EXPECT_FLOAT_EQ(v.y, -2.0f);

  b->TargetModel = nullptr;
  Model->Velocity = {0, 0, 0};
  EXPECT_EQ(VecLength(Steer()), 0.0f);
}

// Heading along +x, R = 1: near models always count, those between 3R and
// 4R only when not behind, those beyond 4R never.
TEST_F(SteeringTest, SeparationNeighbourhood) {
  struct Case {
    const char* Name;
    Vector3 Neighbour;
    bool Counted;
  };
  const Case cases[] = {
      {"2R behind", {-2, 0, 0}, true},
      {"3.5R ahead", {3.5f, 0, 0}, true},
      {"3.5R beside", {0, 3.5f, 0}, true},
      {"3.5R behind", {-3.5f, 0, 0}, false},
      {"5R ahead", {5, 0, 0}, false},
  };
  Controller->NeighbourRadius = 1;
  Behaviour(1)->TargetCategory = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TModel* n = Other(2, c.Neighbour);
    Model->Velocity = {0.001f, 0, 0};
    Vector3 v = Steer();
    Vector3 push = {v.x - 0.001f, v.y, v.z};
    if (c.Counted) {
      // One unit away from the neighbour.
      Vector3 away = {-c.Neighbour.x, -c.Neighbour.y, 0};
      VecNormalize(away);
      EXPECT_NEAR(push.x, away.x, 1e-4f);
      EXPECT_NEAR(push.y, away.y, 1e-4f);
    } else {
      EXPECT_NEAR(VecLength(push), 0.0f, 1e-6f);
    }
    Models->RemoveModel(n);
    Frame(0);
    App->DeltaTime = 1;
  }
}

// The steered model is in the neighbour list itself and is passed over.
TEST_F(SteeringTest, SeparationAveragesThePushes) {
  Other(0, {1, 0, 0});
  Other(0, {0, 1, 0});
  Controller->NeighbourRadius = 1;
  Behaviour(1)->TargetCategory = 0;
  Vector3 v = Steer();
  EXPECT_NEAR(v.x, -std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(v.y, -std::sqrt(0.5f), 1e-6f);
}

TEST_F(SteeringTest, WanderHasUnitLength) {
  Behaviour(2);
  Model->Position = {0.3f, 0.7f, 0};
  App->Time = 2.5f;
  Model->Velocity = {0, 0, 0};
  Vector3 v = Steer();
  EXPECT_NEAR(VecLength(v), 1.0f, 1e-6f);
  EXPECT_EQ(v.z, 0.0f);
}

// A wall across x = 0.4 .. 2 (y -1 .. 1) to the right of the model.
TEST_F(SteeringTest, WallAvoidance) {
  struct Case {
    const char* Name;
    Vector3 Velocity;
    Vector3 ExpectedChange;
  };
  const float side = 0.75f * std::cos(3.14159265f / 4) - 0.4f;  // how far a side feeler reaches past x = 0.4
  const Case cases[] = {
      // Only the left feeler (first in order at equal distance) counts.
      {"standing still", {0, 0, 0}, {-side * std::sqrt(2.0f), 0, 0}},
      // The long front feeler reaches 1.5 ahead: 1.1 past the wall's face.
      {"moving at it", {2, 0, 0}, {-1.1f, 0, 0}},
      {"moving away", {-2, 0, 0}, {0, 0, 0}},
  };
  TModel* wall = Other(3, {1.2f, 0, 0});
  wall->CollisionSize = {1.6f, 2, 0, 0};
  Behaviour(5)->TargetCategory = 3;
  App->Time = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Model->Velocity = c.Velocity;
    Vector3 v = Steer();
    EXPECT_NEAR(v.x - c.Velocity.x, c.ExpectedChange.x, 1e-5f);
    EXPECT_NEAR(v.y - c.Velocity.y, c.ExpectedChange.y, 1e-5f);
  }
}

TEST_F(SteeringTest, KindsOutOfRangeGiveNoForce) {
  for (uint8_t kind : {6, 200, 255}) Behaviour(kind);
  Fixed({0, 0.5f, 0});
  Vector3 v = Steer();
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 0.5f);
}

// Scripted behaviours set OutputVector through code. Once the budget is
// spent, the next behaviour's code still runs but adds nothing, and the
// ones after it are not evaluated.
TEST_F(SteeringTest, ScriptedBehavioursAndTheSpentBudget) {
  TDefineVariable* ranSecond = CreateComponent<TDefineVariable>(Model->Definitions);
  TDefineVariable* ranThird = CreateComponent<TDefineVariable>(Model->Definitions);
  Controller->MaxForce = 1;
  Fixed({2, 0, 0});
  for (TDefineVariable* flag : {ranSecond, ranThird}) {
    TSteeringBehaviour* b = Behaviour(4);
    CodeBuilder(b->Expression)
        .Ptr(Ref(flag, "Value")).F(1).Assign4()
        .Ptr(Ref(b, "OutputVector", 1)).F(0.5f).Assign4()
        .Return(false, false);
  }
  Vector3 v = Steer();
  EXPECT_EQ(ranSecond->Value, 1.0f);
  EXPECT_EQ(ranThird->Value, 0.0f);
  EXPECT_FLOAT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, 0.0f);

  Controller->MaxForce = 100;
  Model->Velocity = {0, 0, 0};
  v = Steer();
  EXPECT_FLOAT_EQ(v.x, 2.0f);
  EXPECT_FLOAT_EQ(v.y, 1.0f) << "both scripted forces";
}

// A wall of another shape cannot be read as a rectangle: it is passed over,
// and the author hears of it once.
TEST_F(SteeringTest, WallsOtherThanRectanglesAreNotSeenAndSaidSoOnce) {
  TModel* wall = Other(3, {1.2f, 0, 0});
  wall->CollisionShape = 4;
  wall->CollisionSize = {1.6f, 2, 0, 0};
  Behaviour(5)->TargetCategory = 3;
  App->Time = 1;
  Model->Velocity = {2, 0, 0};
  testing::internal::CaptureStderr();
  Vector3 first = Steer();
  Steer();
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first.x, 2.0f);
  EXPECT_EQ(first.y, 0.0f);
  const std::string message = "AvoidWalls of category 3 meets a Circle: only Rectangle models are walls";
  ASSERT_NE(said.find(message), std::string::npos) << said;
  EXPECT_EQ(said.find(message, said.find(message) + 1), std::string::npos) << said;
}

/*
 * Tests of the particle command: emission owed across frames, the begin-time window, direction
 * spread and speed range, the particle cap, removal of dead particles, motion and fading, random
 * skipping on clamped frames, world-space emission, the emit expression and drawing. Each test
 * makes a TestApplication current with a fixed DeltaTime, steps the system with Update and draws
 * it with Execute. Put adds particles directly, bypassing emission, so a test can set their life
 * and marks by hand.
 */
#include <cmath>
#include <memory>

#include "game/kgame.h"
#include "ktest.h"
#include "postfix_code.h"
#include "render/render_local.h"
#include "render_fixture.h"

using namespace kx;

namespace {

// Lifetime 100 keeps emitted particles alive through every test unless a test shortens it.
std::unique_ptr<TRenderParticles> NewSystem() {
  auto p = std::unique_ptr<TRenderParticles>(CreateComponent<TRenderParticles>());
  p->ParticleLifetime = 100;
  p->Speed = 1;
  return p;
}

// The checked at() makes a bad index fail the test instead of reading past the particles.
TParticle* At(TRenderParticles* p, size_t i) { return &p->Particles.at(i); }

int32_t Count(const TRenderParticles* p) { return static_cast<int32_t>(p->Particles.size()); }

float SpeedOf(const TParticle* p) { return std::sqrt(p->VX * p->VX + p->VY * p->VY); }

// Adds a particle with the given life directly; `x` tells it apart.
TParticle* Put(TRenderParticles* system, float life, float x = 0) {
  TParticle p;
  p.LifeLeft = life;
  p.X = x;
  system->Particles.push_back(p);
  return &system->Particles.back();
}

}  // namespace

// At 0.02 s a frame and 30 per second, frame 1 owes 0.6 particles and frame 2 owes 1.2, so one is
// emitted. Fifty frames make one second, about 30 particles.
TEST(Particles, ThirtyPerSecondAtFiftyFramesASecond) {
  TestApplication app(0.02f);
  auto system = NewSystem();
  system->ParticlesPerSecond = 30;
  system->Update();
  EXPECT_EQ(Count(system.get()), 0) << "0.6 particles owed";
  system->Update();
  EXPECT_EQ(Count(system.get()), 1);
  int32_t last = 1;
  for (int frame = 3; frame <= 50; frame++) {
    system->Update();
    if (Count(system.get()) > last) {
      // The accumulator holds seconds. After frame 2 it holds 0.04 s, emits one particle and keeps
      // 0.04 − 1/30 ≈ 0.0067 s, which is below one interval.
      EXPECT_LT(system->EmitAccumulator, 1 / 30.0f);
    }
    last = Count(system.get());
  }
  EXPECT_NEAR(Count(system.get()), 30, 1);
}

// Emission runs over local times 2 to 3 s at 20 per second, about 20 particles. With a 2.5 s life,
// all of them are still live at 3.5 s. The 120 frames of 0.05 s reach 6 s, after the last particle
// dies at 5.5 s.
TEST(Particles, EmitOnlyBetweenBeginTimeAndItsDuration) {
  TestApplication app(0.05f);
  auto system = NewSystem();
  system->ParticlesPerSecond = 20;
  system->BeginTime = 2;
  system->Duration = 1;
  system->ParticleLifetime = 2.5f;
  for (int frame = 1; frame <= 120; frame++) {
    const int32_t before = Count(system.get());
    system->Update();
    const float t = system->LocalTime;
    // The 0.01 margins absorb float drift in LocalTime accumulated over the 0.05 s steps.
    if (t < 1.99f) {
      ASSERT_EQ(Count(system.get()), 0) << t;
    } else if (t > 3.01f) {
      ASSERT_LE(Count(system.get()), before) << t;
    }
    if (std::fabs(t - 3.5f) < 0.01f) {
      EXPECT_NEAR(Count(system.get()), 20, 1) << "all emitted still live";
    }
  }
  EXPECT_EQ(Count(system.get()), 0) << "the last ones died 2.5 s after emission ended";
}

TEST(Particles, DirectionSpreadAndSpeedRange) {
  TestApplication app(0.1f);
  struct Case {
    float Spread, SpeedRange, MinSpeed, MaxSpeed;
  };
  // SpeedRange is a fraction of Speed 3. Range 1 allows 0 to 6, range 0.25 allows 2.25 to 3.75.
  // Spread is a half-angle in radians from +y.
  for (const Case& c : {Case{0, 0, 3, 3}, Case{0.3f, 1, 0, 6}, Case{0, 0.25f, 2.25f, 3.75f}}) {
    auto system = NewSystem();
    system->ParticlesPerSecond = 5000;
    system->Speed = 3;
    system->Spread = c.Spread;
    system->SpeedRange = c.SpeedRange;
    system->Update();
    // 5000 per second × 0.1 s = 500 particles.
    ASSERT_EQ(Count(system.get()), 500);
    for (int i = 0; i < 500; i++) {
      const TParticle* p = At(system.get(), i);
      if (c.SpeedRange == 0) {
        ASSERT_FLOAT_EQ(SpeedOf(p), 3);
      } else {
        ASSERT_GE(SpeedOf(p), c.MinSpeed - 1e-5f);
        ASSERT_LT(SpeedOf(p), c.MaxSpeed);
      }
      if (c.Spread == 0) {
        ASSERT_EQ(p->VX, 0) << "straight up";
      }
      // atan2(VX, VY) measures the angle from +y toward +x.
      ASSERT_LE(std::fabs(std::atan2(p->VX, p->VY)), c.Spread + 1e-5f);
    }
  }
}

// 1e6 × 0.02 s owes 20,000 particles, but only 10,000 fit. The excess is dropped rather than
// carried, so the next frame adds none and leaves the accumulator near zero.
TEST(Particles, TheCapHoldsAndTheAccumulatorStillDrops) {
  TestApplication app(0.02f);
  auto system = NewSystem();
  system->ParticlesPerSecond = 1e6f;
  system->Update();
  EXPECT_EQ(Count(system.get()), 10000);
  system->Update();
  EXPECT_EQ(Count(system.get()), 10000);
  EXPECT_LT(system->EmitAccumulator, 1e-5f);
}

TEST(Particles, DeadParticlesAreReplacedByTheLast) {
  TestApplication app(0.5f);
  auto system = NewSystem();
  Put(system.get(), 1, 1);
  Put(system.get(), 0.2f, 2);
  Put(system.get(), 1, 3);
  Put(system.get(), 0.5f, 4);  // dies exactly: life 0 is dead
  Put(system.get(), 1, 5);
  system->Update();
  ASSERT_EQ(Count(system.get()), 3);
  // The second's slot takes the fifth, which is then processed in the same
  // pass; the fourth, last by then, just goes. Speed 0: X stays the mark.
  EXPECT_EQ(At(system.get(), 0)->X, 1);
  EXPECT_EQ(At(system.get(), 1)->X, 5);
  EXPECT_EQ(At(system.get(), 2)->X, 3);
  EXPECT_EQ(At(system.get(), 1)->LifeLeft, 0.5f) << "aged once";
}

// With dt 0.5, position moves by the old velocity: X 0.5, Y 4 × 0.5 = 2. Then VY becomes 4 − 2 ×
// 0.5 = 3, and alpha becomes 1 − 0.5. Three more steps would take alpha to −1, but it clamps at 0.
// The life of 3 still has 1 left.
TEST(Particles, MoveWithTheOldVelocityThenFallAndFade) {
  TestApplication app(0.5f);
  auto system = NewSystem();
  system->Gravity = {0, -2, 9};
  system->AnimateAlpha = -1;
  TParticle* p = Put(system.get(), 3);
  p->VX = 1;
  p->VY = 4;
  p->Color = {1, 1, 1, 1};
  system->Update();
  EXPECT_FLOAT_EQ(p->X, 0.5f);
  EXPECT_FLOAT_EQ(p->Y, 2);
  EXPECT_FLOAT_EQ(p->VY, 3);
  EXPECT_FLOAT_EQ(p->Color.a, 0.5f);
  for (int i = 0; i < 3; i++) system->Update();
  EXPECT_EQ(p->Color.a, 0) << "alpha stops at zero";
  EXPECT_EQ(Count(system.get()), 1) << "an invisible particle lives on";
}

// On a clamped frame, each Update draws one random float and ages nothing when it is below 0.5.
// Over 200 steps, 60 to 140 skips are expected.
TEST(Particles, ClampedStepsSkipHalfTheUpdatesAtRandom) {
  TestApplication app(0.1f);
  app->Clock->DeltaWasClamped = 1;
  auto system = NewSystem();
  Put(system.get(), 10);
  int skipped = 0;
  for (int i = 0; i < 200; i++) {
    // Drawing and then restoring the state lets the test see the very value Update will draw next.
    const uint32_t state = RandomState;
    const bool skip = RandomFloat() < 0.5f;
    RandomState = state;
    const float life = At(system.get(), 0)->LifeLeft;
    system->Update();
    ASSERT_EQ(At(system.get(), 0)->LifeLeft == life, skip) << i;
    skipped += skip;
  }
  EXPECT_GT(skipped, 60);
  EXPECT_LT(skipped, 140);
}

// With FollowModel 0, particles are emitted at the model's position. Execute begins by undoing the
// model's x and y, and ends by restoring white. With FollowModel 255, a new particle starts at 0,
// relative to the model.
TEST(Particles, WorldSpaceParticlesStayWhereTheModelWas) {
  EnsureGLWindow();
  TestApplication app(0.1f);
  auto model = std::unique_ptr<TModel>(CreateComponent<TModel>());
  model->Position = {5, -2, 1};
  GameState.CurrentModel = model.get();
  auto system = NewSystem();
  system->ParticlesPerSecond = 10;
  system->FollowModel = 0;
  system->Update();
  ASSERT_EQ(Count(system.get()), 1);
  EXPECT_EQ(At(system.get(), 0)->X, 5);
  EXPECT_EQ(At(system.get(), 0)->Y, -2);
  {
    GLTrace trace;
    system->Execute();
    EXPECT_EQ(trace.Lines.front(), "glTranslatef(-5, 2, 0)");
    EXPECT_EQ(trace.Lines.back(), "glColor3f(1, 1, 1)");
  }
  system->FollowModel = 255;
  system->Update();
  EXPECT_EQ(At(system.get(), 1)->X, 0);
  // Clears the global model and the matrix so later tests start unaffected.
  GameState.CurrentModel = nullptr;
  gl.LoadIdentity();
}

// The expression runs per emitted particle. A quarter turn from +y gives velocity (2, 0) at Speed
// 2.
TEST(Particles, EmitExpressionSetsColourAndDirection) {
  TestApplication app(0.1f);
  auto system = NewSystem();
  system->ParticlesPerSecond = 10;
  system->Speed = 2;
  // PColor.g = 0.25 (the rest stays white); PAngle = a quarter turn (+x).
  Code(system->OnEmitExpression)
      .Address(system.get(), "PColor", 1).Number(0.25f).Assign()
      .Address(system.get(), "PAngle").Number(1.5707964f).Assign()
      .End();
  system->Update();
  const TParticle* p = At(system.get(), 0);
  EXPECT_EQ(p->Color.r, 1);
  EXPECT_EQ(p->Color.g, 0.25f);
  EXPECT_FLOAT_EQ(p->VX, 2);
  EXPECT_NEAR(p->VY, 0, 1e-6f);
}

// The quad is centred on (1, 1), so y spans 0.75 to 1.25: 1.2 is inside and 1.3 outside.
TEST(Particles, DrawsColouredQuads) {
  BeginPicture();
  TestApplication app(0.1f);
  auto system = NewSystem();
  TParticle* p = Put(system.get(), 1);
  p->X = 1;
  p->Y = 1;
  p->Width = 1;
  p->Height = 0.5f;
  p->Color = {0, 1, 0, 1};
  system->Execute();
  EXPECT_EQ(PixelAt(1.4f, 1.2f).G, 255);
  EXPECT_EQ(PixelAt(1.4f, 1.3f).G, 0);
  EXPECT_EQ(PixelAt(0, 0).G, 0);
  GLfloat color[4];
  gl.GetFloatv(GL_CURRENT_COLOR, color);
  EXPECT_EQ(color[0], 1) << "white again after the particles";
}

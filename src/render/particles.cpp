// Particle systems: declarations, simulation and drawing.
#include <cmath>

#include "gpu/kgpu.h"
#include "render/render_local.h"
#include "script/kscript.h"

namespace kx {

static constexpr KPropDecl kParticlesProps[] = {
    KX_PROP(TRenderParticles, ParticlesPerSecond, pkFloat),
    KX_PROP(TRenderParticles, Direction, pkFloat),
    KX_PROP(TRenderParticles, Spread, pkFloat),
    KX_PROP(TRenderParticles, ParticleWidth, pkFloat),
    KX_PROP(TRenderParticles, ParticleHeight, pkFloat),
    KX_PROP(TRenderParticles, Speed, pkFloat),
    KX_PROP(TRenderParticles, SpeedRange, pkScalar),
    KX_PROP(TRenderParticles, Radius, pkFloat),
    KX_PROP(TRenderParticles, ParticleLifetime, pkFloat),
    KX_PROP(TRenderParticles, AnimateAlpha, pkFloat),
    KX_PROP(TRenderParticles, Duration, pkFloat),
    KX_PROP(TRenderParticles, BeginTime, pkFloat),
    KX_PROP(TRenderParticles, OnEmitExpression, pkExpression),
    KX_PROP(TRenderParticles, Gravity, pkVector3),
    KX_PROP(TRenderParticles, FollowModel, pkBoolean).Default(DefBool(true)),
    KX_PROP(TRenderParticles, PColor, pkColor).NotStored(),
    KX_PROP(TRenderParticles, PAngle, pkFloat).NotStored(),
};
KX_DEFINE_CLASS(TRenderParticles, TRenderCommand, kParticlesProps);

// A system holds at most this many particles; emission waits for room.
const Vector3* (*RunningModelPosition)() = nullptr;

static constexpr size_t kMaxParticles = 10000;

static constexpr float kTwoPi = 6.28318530717958647692f;

// Ages and moves every particle; the dead are replaced by the last one,
// which is then processed in the same pass. The live ones are counted by
// a local end, which the compiler keeps in a register.
void TRenderParticles::Advance(float dt) {
  const bool gravity = !VecIsZero(Gravity);
  const float gx = Gravity.x * dt, gy = Gravity.y * dt;
  const float alphaStep = AnimateAlpha * dt;
  TParticle* p = Particles.data();
  TParticle* end = p + Particles.size();
  while (p != end) {
    p->LifeLeft = p->LifeLeft - dt;
    if (!(p->LifeLeft > 0)) {
      *p = *--end;
      continue;
    }
    p->X = p->X + p->VX * dt;
    p->Y = p->Y + p->VY * dt;
    if (gravity) {
      p->VX = p->VX + gx;
      p->VY = p->VY + gy;
    }
    p->Color.a = Clamp(p->Color.a + alphaStep, 0, 1);
    p++;
  }
  Particles.resize(static_cast<size_t>(end - Particles.data()));
}

// Random numbers in this order: angle and distance on the disc, direction,
// then (after the expression) speed.
void TRenderParticles::Emit() {
  TParticle p;
  p.Width = ParticleWidth;
  p.Height = ParticleHeight;
  p.LifeLeft = ParticleLifetime;
  const float a = RandomFloat() * kTwoPi;
  const float b = RandomFloat() * Radius;
  p.X = std::sin(a) * b;
  p.Y = std::cos(a) * b;
  const Vector3* model = RunningModelPosition ? RunningModelPosition() : nullptr;
  if (!FollowModel && model) {
    p.X = p.X + model->x;
    p.Y = p.Y + model->y;
  }
  PAngle = Direction + (2 * RandomFloat() - 1) * Spread;
  PColor = {1, 1, 1, 1};
  RunCode(OnEmitExpression);
  const float speed = SpeedRange == 0 ? Speed : Speed + (2 * RandomFloat() - 1) * SpeedRange * Speed;
  p.VX = std::sin(PAngle) * speed;
  p.VY = std::cos(PAngle) * speed;
  p.Color = PColor;
  Particles.push_back(p);
}

void TRenderParticles::Update() {
  // On frames whose step was cut short, half of the updates are skipped.
  const TClock* clock = CoreState.CurrentApplication ? CoreState.CurrentApplication->Clock : nullptr;
  if (clock && clock->DeltaWasClamped && RandomFloat() < 0.5f) return;
  const float dt = AppDeltaTime();
  Advance(dt);
  LocalTime = LocalTime + dt;
  const float t = LocalTime - BeginTime;
  if (t <= 0 || (Duration != 0 && t >= Duration)) return;
  EmitAccumulator = EmitAccumulator + dt;
  int32_t n = TruncateToInt(ParticlesPerSecond * EmitAccumulator);
  if (n <= 0) return;
  EmitAccumulator = EmitAccumulator - (1 / ParticlesPerSecond) * static_cast<float>(n);
  for (; n > 0 && Particles.size() < kMaxParticles; n--) Emit();
}

void TRenderParticles::Execute() {
  // Cancels the model's translation so particles stay where they were
  // emitted in the world; its rotation and scale still apply.
  const Vector3* model = RunningModelPosition ? RunningModelPosition() : nullptr;
  if (!FollowModel && model) gl.Translatef(-model->x, -model->y, 0);
  CountDraw();
  gl.Begin(GL_QUADS);
  for (const TParticle& p : Particles) {
    const float w = p.Width * 0.5f, h = p.Height * 0.5f;
    gl.Color4fv(&p.Color.r);
    gl.TexCoord2f(0, 0);
    gl.Vertex2f(p.X - w, p.Y - h);
    gl.TexCoord2f(1, 0);
    gl.Vertex2f(p.X + w, p.Y - h);
    gl.TexCoord2f(1, 1);
    gl.Vertex2f(p.X + w, p.Y + h);
    gl.TexCoord2f(0, 1);
    gl.Vertex2f(p.X - w, p.Y + h);
  }
  gl.End();
  gl.Color3f(1, 1, 1);
}

}  // namespace kx

// Particle systems: declarations, simulation and drawing.
#include "render/render_local.h"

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
KX_DEFINE_CLASS(TRenderParticles, TRenderCommand, 44, kParticlesProps);

void TRenderParticles::Update() {}
void TRenderParticles::Execute() {}

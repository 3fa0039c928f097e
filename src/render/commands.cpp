// Geometry, colour and transform commands: declarations and drawing.
#include <cmath>
#include <string>

#include "mesh/kmesh.h"
#include "gpu/kgpu.h"
#include "render/render_local.h"
#include "script/kscript.h"

namespace kx {

static constexpr float kTwoPi = 6.28318530717958647692f;

KX_DEFINE_ABSTRACT_CLASS_NOPROPS(TRenderCommand, TCommand);

static constexpr KPropDecl kRenderMeshProps[] = {
    KX_PROP(TRenderMesh, Mesh, pkComponentRef).RefClass("TMesh"),
};
KX_DEFINE_CLASS(TRenderMesh, TRenderCommand, kRenderMeshProps);

static constexpr KPropDecl kTransformProps[] = {
    KX_PROP(TRenderTransform, Scale, pkVector3).Default(DefVec(1, 1, 1)),
    KX_PROP(TRenderTransform, Translate, pkVector3),
    KX_PROP(TRenderTransform, Rotate, pkVector3),
};
KX_DEFINE_CLASS(TRenderTransform, TRenderCommand, kTransformProps);

KX_DEFINE_CLASS_NOPROPS(TRenderSprite, TRenderCommand);

static constexpr KPropDecl kBeamsProps[] = {
    KX_PROP(TRenderBeams, Count, pkInteger),
    KX_PROP(TRenderBeams, Length, pkFloat),
    KX_PROP(TRenderBeams, Width, pkFloat),
    KX_PROP(TRenderBeams, Speed, pkFloat).Default(DefFloat(2.0f)),
};
KX_DEFINE_CLASS(TRenderBeams, TRenderCommand, kBeamsProps);

// A group is not a kind of transform: it repeats the transform's fields and
// adds its children.
static constexpr KPropDecl kTransformGroupProps[] = {
    KX_PROP(TRenderTransformGroup, Scale, pkVector3).Default(DefVec(1, 1, 1)),
    KX_PROP(TRenderTransformGroup, Translate, pkVector3),
    KX_PROP(TRenderTransformGroup, Rotate, pkVector3),
    KX_PROP(TRenderTransformGroup, Children, pkComponentList),
};
KX_DEFINE_CLASS(TRenderTransformGroup, TRenderCommand, kTransformGroupProps);

static constexpr KPropDecl kSetColorProps[] = {
    KX_PROP(TRenderSetColor, Color, pkColor),
};
KX_DEFINE_CLASS(TRenderSetColor, TRenderCommand, kSetColorProps);

static constexpr KPropDecl kNetProps[] = {
    KX_PROP(TRenderNet, XCount, pkInteger),
    KX_PROP(TRenderNet, YCount, pkInteger),
    KX_PROP(TRenderNet, RenderVertexExpression, pkExpression),
    KX_PROP(TRenderNet, VertexColors, pkBoolean),
    KX_PROP(TRenderNet, Vertex, pkVector3).NotStored(),
    KX_PROP(TRenderNet, TexCoord, pkVector3).NotStored(),
    KX_PROP(TRenderNet, Color, pkColor).NotStored(),
};
KX_DEFINE_CLASS(TRenderNet, TRenderCommand, kNetProps);

// ---------------------------------------------------------------------------

void TRenderMesh::Execute() {
  if (Mesh) DrawMesh(Mesh);
}

void TRenderSprite::Execute() { DrawUnitQuad(); }

void TRenderSetColor::Execute() { gl.Color4fv(&Color.r); }

// A vertex is scaled, then rotated, then moved. Unit scales issue nothing.
static void ApplyTransform(const Vector3& translate, const Vector3& rotate, const Vector3& scale) {
  gl.Translatef(translate.x, translate.y, translate.z);
  ApplyRotation(rotate);
  if (!VecIsOne(scale)) gl.Scalef(scale.x, scale.y, scale.z);
}

void TRenderTransform::Execute() { ApplyTransform(Translate, Rotate, Scale); }

void TRenderTransformGroup::Update() { Children->UpdateAll(); }

void TRenderTransformGroup::Execute() {
  gl.PushMatrix();
  ApplyTransform(Translate, Rotate, Scale);
  Children->ExecuteAll();
  gl.PopMatrix();
}

// ---------------------------------------------------------------------------
// Net

TRenderNet::~TRenderNet() { delete GridMesh; }

// Runs the expression on every vertex of the freshly made grid.
void TRenderNet::ShapeGrid() {
  TMesh* m = GridMesh;
  KSingleStopReport oneReport;
  for (int32_t i = 0; i < m->VertexCount; i++) {
    Vertex = m->Vertices[i];
    TexCoord.x = m->TexCoords[i].x;
    TexCoord.y = m->TexCoords[i].y;
    RunCode(RenderVertexExpression);
    m->TexCoords[i] = {TexCoord.x, TexCoord.y};
    m->Vertices[i] = Vertex;
    if (VertexColors) m->Colors[i] = ColorToBytes(Color);
  }
}

void TRenderNet::Execute() {
  if (!GridFits(XCount, YCount)) {
    WarnOnce("TRenderNet: XCount " + std::to_string(XCount) + " and YCount " + std::to_string(YCount) +
             " do not make a grid of at most 65536 vertices; nothing drawn");
    return;
  }
  if (!GridMesh) GridMesh = CreateComponent<TMesh>();
  // Same counts as last frame: MakeGrid rewrites the same arrays.
  GridMesh->MakeGrid(XCount, YCount);
  GridMesh->UseClientArrays = 1;
  if (VertexColors) GridMesh->EnsureColors();
  ShapeGrid();
  GridMesh->ComputeNormals();
  DrawMesh(GridMesh);
}

// ---------------------------------------------------------------------------
// Beams

// Random numbers in this order: width, angle, speed, sign.
void TRenderBeams::AddBeam() {
  TBeam* beam = new TBeam;
  beam->Width = Width + (2 * RandomFloat() - 1) * 0.1f * Width;
  beam->Angle = RandomFloat() * kTwoPi;
  beam->AngularSpeed = Speed + (2 * RandomFloat() - 1) * 0.5f * Speed;
  if (RandomFloat() < 0.5f) beam->AngularSpeed = -beam->AngularSpeed;
  Beams.Add(beam);
}

void TRenderBeams::Update() {
  int32_t wanted = Count;
  if (wanted > MaxBeams) {
    WarnOnce("TRenderBeams: Count " + std::to_string(Count) + " is more than " + std::to_string(MaxBeams) +
             " beams; " + std::to_string(MaxBeams) + " are drawn");
    wanted = MaxBeams;
  }
  while (Beams.Count < wanted) AddBeam();
  // Beams past the cap leave the generator where making them would, so
  // every later random number of the game stays the same.
  if (Count - Beams.Count > Uncounted) {
    RandomState = AdvanceRandom(RandomState, 4 * uint64_t(Count - Beams.Count - Uncounted));
    Uncounted = Count - Beams.Count;
  }
  const float dt = AppDeltaTime();
  for (int32_t i = 0; i < Beams.Count; i++) {
    TBeam* beam = Beams.At<TBeam>(i);
    beam->Angle = beam->Angle + beam->AngularSpeed * dt;
  }
}

// One triangle per beam from the centre; the texture's centre sits at the
// origin and its inscribed circle at the beams' ends.
void TRenderBeams::Execute() {
  CountDraw();
  gl.Begin(GL_TRIANGLES);
  for (int32_t i = 0; i < Beams.Count; i++) {
    const TBeam* beam = Beams.At<TBeam>(i);
    gl.TexCoord2f(0.52f, 0.52f);
    gl.Vertex3f(0, 0, 0);
    for (float a : {beam->Angle - beam->Width / 2, beam->Angle + beam->Width / 2}) {
      const float c = std::cos(a), s = std::sin(a);
      gl.TexCoord2f(c / 2 + 0.5f, s / 2 + 0.5f);
      gl.Vertex3f(c * Length, s * Length, 0);
    }
  }
  gl.End();
}

}  // namespace kx

// Geometry, colour and transform commands: declarations and drawing.
#include "render/render_local.h"

KX_DEFINE_ABSTRACT_CLASS_NOPROPS(TRenderCommand, TCommand);

static constexpr KPropDecl kRenderMeshProps[] = {
    KX_PROP(TRenderMesh, Mesh, pkComponentRef).RefClass("TMesh"),
};
KX_DEFINE_CLASS(TRenderMesh, TRenderCommand, 36, kRenderMeshProps);

static constexpr KPropDecl kTransformProps[] = {
    KX_PROP(TRenderTransform, Scale, pkVector3).Default(DefVec(1, 1, 1)),
    KX_PROP(TRenderTransform, Translate, pkVector3),
    KX_PROP(TRenderTransform, Rotate, pkVector3),
};
KX_DEFINE_CLASS(TRenderTransform, TRenderCommand, 37, kTransformProps);

KX_DEFINE_CLASS_NOPROPS(TRenderSprite, TRenderCommand, 38);

static constexpr KPropDecl kBeamsProps[] = {
    KX_PROP(TRenderBeams, Count, pkInteger),
    KX_PROP(TRenderBeams, Length, pkFloat),
    KX_PROP(TRenderBeams, Width, pkFloat),
    KX_PROP(TRenderBeams, Speed, pkFloat).Default(DefFloat(2.0f)),
};
KX_DEFINE_CLASS(TRenderBeams, TRenderCommand, 39, kBeamsProps);

// A group is not a kind of transform: it repeats the transform's fields and
// adds its children.
static constexpr KPropDecl kTransformGroupProps[] = {
    KX_PROP(TRenderTransformGroup, Scale, pkVector3).Default(DefVec(1, 1, 1)),
    KX_PROP(TRenderTransformGroup, Translate, pkVector3),
    KX_PROP(TRenderTransformGroup, Rotate, pkVector3),
    KX_PROP(TRenderTransformGroup, Children, pkComponentList),
};
KX_DEFINE_CLASS(TRenderTransformGroup, TRenderCommand, 40, kTransformGroupProps);

static constexpr KPropDecl kSetColorProps[] = {
    KX_PROP(TRenderSetColor, Color, pkColor),
};
KX_DEFINE_CLASS(TRenderSetColor, TRenderCommand, 42, kSetColorProps);

static constexpr KPropDecl kNetProps[] = {
    KX_PROP(TRenderNet, XCount, pkInteger),
    KX_PROP(TRenderNet, YCount, pkInteger),
    KX_PROP(TRenderNet, RenderVertexExpression, pkExpression),
    KX_PROP(TRenderNet, VertexColors, pkBoolean),
    KX_PROP(TRenderNet, Vertex, pkVector3).NotStored(),
    KX_PROP(TRenderNet, TexCoord, pkVector3).NotStored(),
    KX_PROP(TRenderNet, Color, pkColor).NotStored(),
};
KX_DEFINE_CLASS(TRenderNet, TRenderCommand, 43, kNetProps);

void TRenderMesh::Execute() {}
void TRenderTransform::Execute() {}
void TRenderSprite::Execute() {}
void TRenderBeams::Update() {}
void TRenderBeams::Execute() {}
void TRenderTransformGroup::Update() { Children->UpdateAll(); }
void TRenderTransformGroup::Execute() {}
void TRenderSetColor::Execute() {}
void TRenderNet::Execute() {}

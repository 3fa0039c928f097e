// Mesh classes: declaration tables and registration.
#include "mesh/kmesh.h"

namespace kx {

// (1, 1, 1) is what ScaleBy skips, so producers leave sizes unchanged unless Scale is set.
static constexpr KPropDecl kMeshProducerProps[] = {
    KX_PROP(TMeshProducer, Scale, pkVector3).Default(DefVec(1, 1, 1)),
};
static constexpr KPropDecl kMeshBoxProps[] = {
    KX_PROP(TMeshBox, XCount, pkInteger),
    KX_PROP(TMeshBox, YCount, pkInteger),
    KX_PROP(TMeshBox, GridOnly, pkBoolean),
};
// Both default to 10. Per the header, a sphere with fewer than 3 levels or 1 segment warns and
// produces nothing.
static constexpr KPropDecl kMeshSphereProps[] = {
    KX_PROP(TMeshSphere, ZSamples, pkInteger).Default(DefInt(10)),
    KX_PROP(TMeshSphere, RadialSamples, pkInteger).Default(DefInt(10)),
};
static constexpr KPropDecl kMeshNoiseProps[] = {
    KX_PROP(TMeshNoise, NoiseFrequency, pkVector3), KX_PROP(TMeshNoise, NoiseAmplitude, pkVector3),
    KX_PROP(TMeshNoise, SymmetricX, pkBoolean),     KX_PROP(TMeshNoise, SymmetricY, pkBoolean),
    KX_PROP(TMeshNoise, SymmetricZ, pkBoolean),
};
// AutoNormals defaults to true. The three NotStored properties carry the vertex being processed
// into and out of Expression.
static constexpr KPropDecl kMeshExpressionProps[] = {
    KX_PROP(TMeshExpression, Expression, pkExpression),
    KX_PROP(TMeshExpression, AutoNormals, pkBoolean).Default(DefBool(true)),
    KX_PROP(TMeshExpression, VertexColors, pkBoolean),
    KX_PROP(TMeshExpression, Vertex, pkVector3).NotStored(),
    KX_PROP(TMeshExpression, Normal, pkVector3).NotStored(),
    KX_PROP(TMeshExpression, Color, pkColor).NotStored(),
};
// Restricted to TMesh, matching the TMesh* field.
static constexpr KPropDecl kMeshLoadProps[] = {
    KX_PROP(TMeshLoad, Mesh, pkComponentRef).RefClass("TMesh"),
};
// The two flags decide whether colour and texture-coordinate blocks follow the indices; BodyBytes
// counts 4 bytes per vertex for each one present.
static constexpr KPropDecl kMeshImportProps[] = {
    KX_PROP(TMeshImport, MeshData, pkBinary),
    KX_PROP(TMeshImport, HasVertexColors, pkBoolean),
    KX_PROP(TMeshImport, HasTextureCoords, pkBoolean),
};
// These defaults match KImplicitRun's initialisers. A full scan at Bounds 100 enters 201^3 =
// 8,120,601 cubes, beyond MaxImplicitCubes of 2,097,152.
static constexpr KPropDecl kMeshImplicitProps[] = {
    KX_PROP(TMeshImplicit, Functions, pkComponentList),
    KX_PROP(TMeshImplicit, CubeSize, pkScalar).Default(DefFloat(0.05f)),
    KX_PROP(TMeshImplicit, Bounds, pkInteger).Default(DefInt(100)),
    KX_PROP(TMeshImplicit, FullScan, pkBoolean),
};

// Only Scale gets a default, (1, 1, 1); Position and Rotation have none.
static constexpr KPropDecl kImplicitFunctionProps[] = {
    KX_PROP(TImplicitFunction, Position, pkVector3),
    KX_PROP(TImplicitFunction, Scale, pkVector3).Default(DefVec(1, 1, 1)),
    KX_PROP(TImplicitFunction, Rotation, pkVector3),
};
// Kind selects 0 sphere, 1 torus, 2 rounded cube, as declared in the header.
static constexpr KPropDecl kImplicitPrimitiveProps[] = {
    KX_PROP(TImplicitPrimitive, Kind, pkByte),
    KX_PROP(TImplicitPrimitive, MajorRadius, pkFloat),
    KX_PROP(TImplicitPrimitive, MinorRadius, pkFloat),
};
static constexpr KPropDecl kImplicitExpressionProps[] = {
    KX_PROP(TImplicitExpression, Expression, pkExpression),
    KX_PROP(TImplicitExpression, X, pkFloat).NotStored(),
    KX_PROP(TImplicitExpression, Y, pkFloat).NotStored(),
    KX_PROP(TImplicitExpression, Z, pkFloat).NotStored(),
};
// Kind selects 0 union, 1 intersection, 2 difference. Per ImplicitTreeUsable, Children must hold
// two functions.
static constexpr KPropDecl kImplicitCombineProps[] = {
    KX_PROP(TImplicitCombine, Kind, pkByte),
    KX_PROP(TImplicitCombine, Blend, pkFloat),
    KX_PROP(TImplicitCombine, Children, pkComponentList),
};
static constexpr KPropDecl kImplicitWarpProps[] = {
    KX_PROP(TImplicitWarp, Kind, pkByte),
    KX_PROP(TImplicitWarp, Children, pkComponentList),
    KX_PROP(TImplicitWarp, Amount, pkFloat),
};

// TMesh declares no properties, so none of its array fields go through the property tables.
KX_DEFINE_CLASS_NOPROPS(TMesh, TContent);
// The two abstract classes carry the shared Scale, Position and Rotation tables.
KX_DEFINE_ABSTRACT_CLASS(TMeshProducer, TContentProducer, kMeshProducerProps);
KX_DEFINE_CLASS(TMeshBox, TMeshProducer, kMeshBoxProps);
KX_DEFINE_CLASS(TMeshSphere, TMeshProducer, kMeshSphereProps);
KX_DEFINE_CLASS(TMeshNoise, TMeshProducer, kMeshNoiseProps);
KX_DEFINE_CLASS(TMeshExpression, TMeshProducer, kMeshExpressionProps);
KX_DEFINE_CLASS_NOPROPS(TMeshCombine, TMeshProducer);
KX_DEFINE_CLASS(TMeshLoad, TMeshProducer, kMeshLoadProps);
KX_DEFINE_CLASS(TMeshImplicit, TMeshProducer, kMeshImplicitProps);
KX_DEFINE_CLASS(TMeshImport, TMeshProducer, kMeshImportProps);
KX_DEFINE_ABSTRACT_CLASS(TImplicitFunction, TKComponent, kImplicitFunctionProps);
KX_DEFINE_CLASS(TImplicitPrimitive, TImplicitFunction, kImplicitPrimitiveProps);
KX_DEFINE_CLASS(TImplicitExpression, TImplicitFunction, kImplicitExpressionProps);
KX_DEFINE_CLASS(TImplicitCombine, TImplicitFunction, kImplicitCombineProps);
KX_DEFINE_CLASS(TImplicitWarp, TImplicitFunction, kImplicitWarpProps);

void RegisterMeshClasses() {
  // The 13 concrete classes are listed; the two abstract ones are defined above but not
  // registered.
  static const KClassDecl* const classes[] = {
      &TMesh::Decl,          &TMeshBox::Decl,           &TMeshSphere::Decl,         &TMeshNoise::Decl,
      &TMeshExpression::Decl, &TMeshCombine::Decl,      &TMeshLoad::Decl,           &TMeshImplicit::Decl,
      &TMeshImport::Decl,    &TImplicitPrimitive::Decl, &TImplicitExpression::Decl, &TImplicitCombine::Decl,
      &TImplicitWarp::Decl,
  };
  for (const KClassDecl* decl : classes) RegisterClass(decl);
}

}  // namespace kx

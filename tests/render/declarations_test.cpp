/*
 * Checks the class declarations that the render module registers. For each class id,
 * ExpectDeclarations is given the class name and the full list of properties in order, with kind,
 * default and a flag string. Further tests check the class tree, the class each reference property
 * must point at, and the initial state of the shared default material.
 */
#include "ktest.h"
#include "render/krender.h"

using namespace kx;

namespace {

// Every class lists ObjectId first, so this entry opens each expected list.
const ExpectedProp kObjectId = {"ObjectId", pkInteger, {}, "C"};

TEST(RenderDeclarations, Materials) {
  // Only TextureScale (1, 1, 1), WireframeWidth 4, Light true and ZBuffer true have defaults.
  // Every other property starts at its kind's zero.
  ExpectDeclarations(12, "TMaterial",
                     {kObjectId,
                      {"Texture", pkComponentRef},
                      {"Texture2", pkComponentRef},
                      {"Texture3", pkComponentRef},
                      {"TextureScale", pkVector3, DefVec(1, 1, 1)},
                      {"TextureX", pkFloat},
                      {"TextureY", pkFloat},
                      {"TextureRotate", pkFloat},
                      {"TextureWrapMode", pkByte},
                      {"WireframeWidth", pkFloat, DefFloat(4)},
                      {"Shading", pkByte},
                      {"Color", pkColor},
                      {"Light", pkBoolean, DefBool(true)},
                      {"Blend", pkByte},
                      {"TexCoords", pkByte},
                      {"ZBuffer", pkBoolean, DefBool(true)},
                      {"DrawBackFace", pkBoolean},
                      {"Font", pkComponentRef},
                      {"Shader", pkComponentRef}});
  ExpectDeclarations(35, "TUseMaterial", {kObjectId, {"Material", pkComponentRef}});
  ExpectDeclarations(45, "TShader",
                     {kObjectId, {"VertexShaderSource", pkString}, {"FragmentShaderSource", pkString},
                      {"UniformVariables", pkComponentList}});
  ExpectDeclarations(46, "TShaderVariable",
                     {kObjectId, {"VariableName", pkString}, {"Value", pkFloat}, {"ValuePropRef", pkPropertyRef}});
}

TEST(RenderDeclarations, GeometryAndTransforms) {
  ExpectDeclarations(36, "TRenderMesh", {kObjectId, {"Mesh", pkComponentRef}});
  // Scale defaults to 1 while Translate and Rotate default to zero, which is why a fresh transform
  // issues no glScalef.
  ExpectDeclarations(37, "TRenderTransform",
                     {kObjectId, {"Scale", pkVector3, DefVec(1, 1, 1)}, {"Translate", pkVector3}, {"Rotate", pkVector3}});
  ExpectDeclarations(38, "TRenderSprite", {kObjectId});
  // The Speed default of 2 is the centre of the random beam speeds.
  ExpectDeclarations(39, "TRenderBeams",
                     {kObjectId, {"Count", pkInteger}, {"Length", pkFloat}, {"Width", pkFloat},
                      {"Speed", pkFloat, DefFloat(2)}});
  ExpectDeclarations(40, "TRenderTransformGroup",
                     {kObjectId, {"Scale", pkVector3, DefVec(1, 1, 1)}, {"Translate", pkVector3}, {"Rotate", pkVector3},
                      {"Children", pkComponentList}});
  ExpectDeclarations(42, "TRenderSetColor", {kObjectId, {"Color", pkColor}});
  // Vertex, TexCoord and Color, the fields flagged "N", are the ones the vertex expression
  // addresses in the net tests.
  ExpectDeclarations(43, "TRenderNet",
                     {kObjectId,
                      {"XCount", pkInteger},
                      {"YCount", pkInteger},
                      {"RenderVertexExpression", pkExpression},
                      {"VertexColors", pkBoolean},
                      {"Vertex", pkVector3, {}, "N"},
                      {"TexCoord", pkVector3, {}, "N"},
                      {"Color", pkColor, {}, "N"}});
}

TEST(RenderDeclarations, FontsAndText) {
  ExpectDeclarations(28, "TFont",
                     {kObjectId, {"Bitmap", pkComponentRef}, {"FirstChar", pkInteger}, {"CharPixelWidth", pkInteger},
                      {"CharPixelHeight", pkInteger}, {"BorderPixels", pkInteger}});
  // The five Char fields flagged "N" follow the plain text settings, and Scale, FloatMultiply and
  // StretchY default to 1.
  ExpectDeclarations(41, "TRenderText",
                     {kObjectId,
                      {"Text", pkString},
                      {"TextFloatRef", pkPropertyRef},
                      {"X", pkFloat},
                      {"Y", pkFloat},
                      {"Scale", pkFloat, DefFloat(1)},
                      {"Align", pkByte},
                      {"RenderCharExpression", pkExpression},
                      {"FloatMultiply", pkFloat, DefFloat(1)},
                      {"UseModelSpace", pkBoolean},
                      {"StretchY", pkFloat, DefFloat(1)},
                      {"CharX", pkFloat, {}, "N"},
                      {"CharY", pkFloat, {}, "N"},
                      {"CharI", pkInteger, {}, "N"},
                      {"CharRotate", pkFloat, {}, "N"},
                      {"CharScale", pkFloat, {}, "N"}});
}

TEST(RenderDeclarations, Particles) {
  // SpeedRange is the only pkScalar, and FollowModel alone defaults to true.
  ExpectDeclarations(44, "TRenderParticles",
                     {kObjectId,
                      {"ParticlesPerSecond", pkFloat},
                      {"Direction", pkFloat},
                      {"Spread", pkFloat},
                      {"ParticleWidth", pkFloat},
                      {"ParticleHeight", pkFloat},
                      {"Speed", pkFloat},
                      {"SpeedRange", pkScalar},
                      {"Radius", pkFloat},
                      {"ParticleLifetime", pkFloat},
                      {"AnimateAlpha", pkFloat},
                      {"Duration", pkFloat},
                      {"BeginTime", pkFloat},
                      {"OnEmitExpression", pkExpression},
                      {"Gravity", pkVector3},
                      {"FollowModel", pkBoolean, DefBool(true)},
                      {"PColor", pkColor, {}, "N"},
                      {"PAngle", pkFloat, {}, "N"}});
}

// Every render command derives from the abstract TRenderCommand, which
// itself is a command; the other classes are plain components.
TEST(RenderDeclarations, ClassTree) {
  const KClassDecl* command = FindClassDeclByName("TRenderCommand");
  ASSERT_NE(command, nullptr);
  // The base class has id -1 and no properties of its own.
  EXPECT_EQ(command->ClassId, -1);
  EXPECT_EQ(command->PropCount, 0);
  EXPECT_STREQ(command->Base->Name, "TCommand");
  for (int id : {35, 36, 37, 38, 39, 40, 41, 42, 43, 44})
    EXPECT_EQ(GetClassInfo(id)->ClassRef->Base, command) << GetClassInfo(id)->ClassRef->Name;
  // Materials, fonts, shaders and shader variables derive directly from TKComponent.
  for (int id : {12, 28, 45, 46}) EXPECT_STREQ(GetClassInfo(id)->ClassRef->Base->Name, "TKComponent");
}

// References name the class their target must have, so the reader rejects
// a project that points a material at, say, a sound.
TEST(RenderDeclarations, ReferenceTargets) {
  struct Case {
    int ClassId;
    const char* Property;
    const char* Target;
  };
  const Case cases[] = {
      {12, "Texture", "TKBitmap"}, {12, "Texture2", "TKBitmap"}, {12, "Texture3", "TKBitmap"},
      {12, "Font", "TFont"},       {12, "Shader", "TShader"},    {35, "Material", "TMaterial"},
      {36, "Mesh", "TMesh"},       {28, "Bitmap", "TKBitmap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Property);
    // Each case creates the class by id with no list and deletes it at the end of the iteration.
    TKComponent* component = CreateComponent(c.ClassId, nullptr);
    const TKProperty* p = GetProperties(component)->FindByName(c.Property);
    ASSERT_NE(p, nullptr);
    // The property must carry a RefClass, and that class's name must match the expected target.
    ASSERT_NE(p->RefClass, nullptr);
    EXPECT_STREQ(p->RefClass->Name, c.Target);
    delete component;
  }
}

TEST(RenderDeclarations, DefaultMaterialHoldsTheDefaults) {
  ASSERT_NE(RenderState.DefaultMaterial, nullptr);
  // The default material belongs to no list, stores true as 255 in Light, and nothing is current
  // before a material is applied.
  EXPECT_EQ(RenderState.DefaultMaterial->OwnerList, nullptr);
  EXPECT_EQ(RenderState.DefaultMaterial->Light, 255);
  EXPECT_EQ(RenderState.DefaultMaterial->WireframeWidth, 4.0f);
  EXPECT_EQ(RenderState.CurrentMaterial, nullptr);
}

}  // namespace

/*
 * Checks that each mesh class and implicit function below is registered under its class id with
 * its name and property list, that the abstract bases are registered without an id yet lie in each
 * concrete class's chain, and that TMeshLoad's mesh reference is limited to TMesh.
 * ExpectDeclarations takes a class id, the expected class name and the expected properties. Each
 * ExpectedProp gives a name, a property kind, an optional default and, for some properties, a
 * further flag string, exactly as written here.
 */
#include "ktest.h"
#include "mesh/kmesh.h"

using namespace kx;

namespace {

// Every class checked below lists this as its first property.
const ExpectedProp kObjectId = {"ObjectId", pkInteger, {}, "C"};
// Every producer follows ObjectId with a Scale whose default is (1, 1, 1).
const ExpectedProp kProducerScale = {"Scale", pkVector3, DefVec(1, 1, 1)};
// Every implicit function follows ObjectId with Position, Scale and Rotation. Of the three, only
// Scale carries a default.
const ExpectedProp kFunctionPosition = {"Position", pkVector3};
const ExpectedProp kFunctionScale = {"Scale", pkVector3, DefVec(1, 1, 1)};
const ExpectedProp kFunctionRotation = {"Rotation", pkVector3};

}  // namespace

TEST(MeshDeclarations, Content) {
  // TMesh holds its producers in a component list, so a mesh is built from any number of them.
  ExpectDeclarations(10, "TMesh", {kObjectId, {"Producers", pkComponentList}});
}

TEST(MeshDeclarations, Producers) {
  ExpectDeclarations(15, "TMeshBox",
                     {kObjectId, kProducerScale, {"XCount", pkInteger}, {"YCount", pkInteger}, {"GridOnly", pkBoolean}});
  ExpectDeclarations(16, "TMeshSphere",
                     {kObjectId, kProducerScale, {"ZSamples", pkInteger, DefInt(10)},
                      {"RadialSamples", pkInteger, DefInt(10)}});
  ExpectDeclarations(17, "TMeshNoise",
                     {kObjectId, kProducerScale, {"NoiseFrequency", pkVector3}, {"NoiseAmplitude", pkVector3},
                      {"SymmetricX", pkBoolean}, {"SymmetricY", pkBoolean}, {"SymmetricZ", pkBoolean}});
  ExpectDeclarations(18, "TMeshExpression",
                     {kObjectId,
                      kProducerScale,
                      {"Expression", pkExpression},
                      {"AutoNormals", pkBoolean, DefByte(255)},
                      {"VertexColors", pkBoolean},
                      {"Vertex", pkVector3, {}, "N"},
                      {"Normal", pkVector3, {}, "N"},
                      {"Color", pkColor, {}, "N"}});
  ExpectDeclarations(19, "TMeshCombine", {kObjectId, kProducerScale});
  ExpectDeclarations(20, "TMeshLoad", {kObjectId, kProducerScale, {"Mesh", pkComponentRef}});
  ExpectDeclarations(27, "TMeshImport",
                     {kObjectId, kProducerScale, {"MeshData", pkBinary}, {"HasVertexColors", pkBoolean},
                      {"HasTextureCoords", pkBoolean}});
  // CubeSize 0.05 and Bounds 100 are the defaults the polygoniser tests rely on when they leave
  // these properties unset.
  ExpectDeclarations(22, "TMeshImplicit",
                     {kObjectId, kProducerScale, {"Functions", pkComponentList},
                      {"CubeSize", pkScalar, DefFloat(0.05f)}, {"Bounds", pkInteger, DefInt(100)},
                      {"FullScan", pkBoolean}});
}

TEST(MeshDeclarations, ImplicitFunctions) {
  // Combine and warp hold their operands in a Children component list, which is what lets function
  // trees nest.
  ExpectDeclarations(23, "TImplicitPrimitive",
                     {kObjectId, kFunctionPosition, kFunctionScale, kFunctionRotation, {"Kind", pkByte},
                      {"MajorRadius", pkFloat}, {"MinorRadius", pkFloat}});
  ExpectDeclarations(24, "TImplicitExpression",
                     {kObjectId, kFunctionPosition, kFunctionScale, kFunctionRotation, {"Expression", pkExpression},
                      {"X", pkFloat, {}, "N"}, {"Y", pkFloat, {}, "N"}, {"Z", pkFloat, {}, "N"}});
  ExpectDeclarations(25, "TImplicitCombine",
                     {kObjectId, kFunctionPosition, kFunctionScale, kFunctionRotation, {"Kind", pkByte},
                      {"Blend", pkFloat}, {"Children", pkComponentList}});
  ExpectDeclarations(26, "TImplicitWarp",
                     {kObjectId, kFunctionPosition, kFunctionScale, kFunctionRotation, {"Kind", pkByte},
                      {"Children", pkComponentList}, {"Amount", pkFloat}});
}

// The abstract bases carry no class id but must sit in every concrete
// class's chain, so a producer list or a function tree can test for them.
TEST(MeshDeclarations, ClassFamilies) {
  struct Case {
    int ClassId;
    const char* Base;
  };
  // Id 15 is checked against both TMeshProducer and TContentProducer, so a box counts as both a
  // mesh producer and a content producer.
  const Case cases[] = {
      {10, "TContent"},          {15, "TMeshProducer"},     {16, "TMeshProducer"},     {17, "TMeshProducer"},
      {18, "TMeshProducer"},     {19, "TMeshProducer"},     {20, "TMeshProducer"},     {22, "TMeshProducer"},
      {27, "TMeshProducer"},     {15, "TContentProducer"},  {23, "TImplicitFunction"}, {24, "TImplicitFunction"},
      {25, "TImplicitFunction"}, {26, "TImplicitFunction"},
  };
  for (const Case& c : cases) {
    const KClassDecl* base = FindClassDeclByName(c.Base);
    ASSERT_NE(base, nullptr) << c.Base;
    EXPECT_EQ(base->ClassId, -1) << c.Base << " must stay abstract";
    // GetClassInfo looks the id up, and its ClassRef is tested against the base's declaration.
    EXPECT_TRUE(ClassIsA(GetClassInfo(c.ClassId)->ClassRef, base)) << c.ClassId << " is not a " << c.Base;
  }
  // The two families stay separate: a primitive is not a mesh producer.
  EXPECT_FALSE(ClassIsA(&TImplicitPrimitive::Decl, &TMeshProducer::Decl));
}

TEST(MeshDeclarations, LoadAcceptsOnlyMeshes) {
  // The component is created with no owning list, so the test deletes it itself.
  TMeshLoad* load = CreateComponent<TMeshLoad>();
  const TKProperty* mesh = GetProperties(load)->FindByName("Mesh");
  ASSERT_NE(mesh, nullptr);
  // RefClass restricts what the reference may point at. Here it must be TMesh's declaration.
  EXPECT_EQ(mesh->RefClass, &TMesh::Decl);
  delete load;
}


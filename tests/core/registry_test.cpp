/*
 * Checks the class registry against a table of project-format class names indexed by class id.
 * Each id must give class info whose name and id match, and which name lookup returns as the same
 * object. Ids outside 0 to ClassIdCount-1 must give null. Every registered class must also be
 * creatable, clonable and deletable with its defaults.
 */
#include "ktest.h"

using namespace kx;

// The class ids of the project format.
static const char* const kClassNames[ClassIdCount] = {
    "TLogicalGroup", "TKBitmap", "TBitmapRect", "TBitmapZoomRotate", "TBitmapExpression",
    "TBitmapFromFile", "TBitmapBlur", "TBitmapLoad", "TBitmapCombine", "TBitmapCells",
    "TMesh", "TModel", "TMaterial", "TSpawnModel", "TRemoveModel",
    "TMeshBox", "TMeshSphere", "TMeshNoise", "TMeshExpression", "TMeshCombine",
    "TMeshLoad", "TRemoveAllModels", "TMeshImplicit", "TImplicitPrimitive", "TImplicitExpression",
    "TImplicitCombine", "TImplicitWarp", "TMeshImport", "TFont", "TModelState",
    "TSetModelState", "TAnimatorGroup", "TAnimatorSimple", "TMouseModelController", "TStartAnimator",
    "TUseMaterial", "TRenderMesh", "TRenderTransform", "TRenderSprite", "TRenderBeams",
    "TRenderTransformGroup", "TRenderText", "TRenderSetColor", "TRenderNet", "TRenderParticles",
    "TShader", "TShaderVariable", "TRepeat", "TCondition", "TKeyPress",
    "TRefreshContent", "TKTimer", "TKApplication", "TAppState", "TSetAppState",
    "TKExpression", "TExpConstantFloat", "TExpConstantInt", "TExpOpBinaryFloat", "TExpOpBinaryInt",
    "TExpPropValue4", "TExpPropValue1", "TExpPropPtr", "TExpJump", "TDefineVariable",
    "TExpFuncCall", "TExpArrayRead", "TExpArrayWrite", "TExpStackFrame", "TExpAccessLocal",
    "TExpReturn", "TExpMisc", "TExpUserFuncCall", "TExpConvert", "TExpAssign4",
    "TExpAssign1", "TDefineConstant", "TDefineArray", "TKLibrary", "TDefineCollision",
    "TSound", "TPlaySound", "TAudioMixer", "TMusic", "TMusicControl",
    "TSteeringController", "TSteeringBehaviour", "TKFile", "TFileAction", "TFileMoveData",
};

TEST(Registry, EveryClassIdHoldsItsClass) {
  for (int id = 0; id < ClassIdCount; id++) {
    const TKComponentInfo* info = GetClassInfo(id);
    ASSERT_NE(info, nullptr) << "class id " << id;
    EXPECT_STREQ(info->ClassRef->Name, kClassNames[id]) << "class id " << id;
    EXPECT_EQ(info->ClassId, id);
    // Name lookup must return the very same info object, not an equal copy.
    EXPECT_EQ(FindClassInfoByName(kClassNames[id]), info);
  }
  // ClassIdCount is one past the last id and -1 is one below the first, so both ends of the range
  // are checked; CreateComponent must refuse the out-of-range id too.
  EXPECT_EQ(GetClassInfo(ClassIdCount), nullptr);
  EXPECT_EQ(GetClassInfo(-1), nullptr);
  EXPECT_EQ(CreateComponent(ClassIdCount, nullptr), nullptr);
}

// Every class can be made, has ObjectId first, and can be destroyed and
// cloned with its defaults.
TEST(Registry, EveryClassConstructsClonesAndDestroys) {
  for (int id = 0; id < ClassIdCount; id++) {
    // Tags any failure inside this iteration with the class name, since the loop runs over every
    // id.
    SCOPED_TRACE(kClassNames[id]);
    TKComponent* c = CreateComponent(id, nullptr);
    ASSERT_NE(c, nullptr);
    // The first property of every class must be ObjectId, with its NoClone flag set.
    TKProperty* first = GetProperties(c)->Get(0);
    EXPECT_STREQ(first->Name, "ObjectId");
    EXPECT_TRUE(first->NoClone);
    // The clone of a freshly made component must carry the same class declaration; the clone is
    // deleted before the original.
    TKComponent* copy = c->Clone();
    EXPECT_EQ(copy->ClassDecl(), c->ClassDecl());
    delete copy;
    delete c;
  }
}

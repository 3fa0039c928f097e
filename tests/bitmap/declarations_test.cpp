/*
 * Checks the declarations of the nine bitmap classes (ids 1 to 9): the name, kind, default and
 * flag text of each property. It also checks where each class sits in the class tree and which
 * class TBitmapLoad's Bitmap reference asks for.
 */
#include "ktest.h"

using namespace kx;

namespace {

// Shared by every class below. The fourth field is the flag text the declaration must carry, and
// the empty braces mean no default is given.
const ExpectedProp kObjectId = {"ObjectId", pkInteger, {}, "C"};
const ExpectedProp kProducers = {"Producers", pkComponentList};
const ExpectedProp kIgnoreInput = {"IgnoreInput", pkBoolean};

// The first argument of ExpectDeclarations is the class id, the same ids the ClassTree test looks
// up.
TEST(BitmapDeclarations, Content) {
  ExpectDeclarations(1, "TKBitmap",
                     {kObjectId, kProducers, {"Width", pkByte, DefByte(2)}, {"Height", pkByte, DefByte(2)},
                      {"Filter", pkByte}});
}

TEST(BitmapDeclarations, ProducersWithOptionalInput) {
  ExpectDeclarations(2, "TBitmapRect",
                     {kObjectId, kIgnoreInput, {"Color", pkColor, DefColor(0.5f, 0.5f, 0.5f, 1)},
                      {"Rect", pkRect, DefRect(-0.2f, -0.2f, 0.2f, 0.2f)}});
  ExpectDeclarations(4, "TBitmapExpression",
                     {kObjectId, kIgnoreInput, {"Expression", pkExpression}, {"X", pkFloat, {}, "N"},
                      {"Y", pkFloat, {}, "N"}, {"Pixel", pkColor, {}, "N"}});
}

TEST(BitmapDeclarations, OtherProducers) {
  ExpectDeclarations(3, "TBitmapZoomRotate",
                     {kObjectId, {"Zoom", pkFloat}, {"Rotation", pkFloat}, {"ScaleX", pkFloat, DefFloat(1)},
                      {"ScaleY", pkFloat, DefFloat(1)}});
  ExpectDeclarations(5, "TBitmapFromFile",
                     {kObjectId, {"DataFile", pkBinary}, {"Transparency", pkByte}, {"HasAlphaLayer", pkBoolean}});
  ExpectDeclarations(6, "TBitmapBlur",
                     {kObjectId, {"Radius", pkInteger}, {"Amount", pkFloat, DefFloat(1)}, {"Kind", pkByte}});
  ExpectDeclarations(7, "TBitmapLoad", {kObjectId, {"Bitmap", pkComponentRef}});
  ExpectDeclarations(8, "TBitmapCombine", {kObjectId, {"Method", pkByte}, {"ExcludeAlpha", pkBoolean}});
  ExpectDeclarations(9, "TBitmapCells",
                     {kObjectId, {"CellStyle", pkByte}, {"PointsPlacement", pkByte}, {"RandomSeed", pkInteger, DefInt(42)},
                      {"BorderPixels", pkInteger, DefInt(2)}, {"PointCount", pkInteger, DefInt(10)}});
}

// The abstract bases sit where the class tree puts them, so a reference
// that asks for a producer or for content accepts these classes.
TEST(BitmapDeclarations, ClassTree) {
  struct Case {
    int ClassId;
    const char* Base;
  };
  // Ids 2 and 4, the two producers that declare IgnoreInput, sit under the optional-argument base.
  // The other producers sit directly under TContentProducer, and the bitmap sits under TContent.
  const Case cases[] = {
      {1, "TContent"},
      {2, "TBitmapProducerWithOptionalArgument"},
      {3, "TContentProducer"},
      {4, "TBitmapProducerWithOptionalArgument"},
      {5, "TContentProducer"},
      {6, "TContentProducer"},
      {7, "TContentProducer"},
      {8, "TContentProducer"},
      {9, "TContentProducer"},
  };
  for (const Case& c : cases) {
    const KClassDecl* decl = GetClassInfo(c.ClassId)->ClassRef;
    ASSERT_NE(decl->Base, nullptr);
    EXPECT_STREQ(decl->Base->Name, c.Base) << decl->Name;
  }
  // The shared base can only be found by name, because its class id is -1. Its own base is
  // TContentProducer, so a reference that asks for a producer also accepts ids 2 and 4.
  const KClassDecl* optional = FindClassDeclByName("TBitmapProducerWithOptionalArgument");
  ASSERT_NE(optional, nullptr);
  EXPECT_EQ(optional->ClassId, -1);
  EXPECT_STREQ(optional->Base->Name, "TContentProducer");
}

TEST(BitmapDeclarations, LoadReferencesABitmap) {
  // Makes an instance of id 7 with no owner only to read its property table, and deletes it at the
  // end.
  TKComponent* load = CreateComponent(7, nullptr);
  const TKProperty* p = GetProperties(load)->FindByName("Bitmap");
  ASSERT_NE(p->RefClass, nullptr);
  EXPECT_STREQ(p->RefClass->Name, "TKBitmap");
  delete load;
}

}  // namespace

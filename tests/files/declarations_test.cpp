// Declaration tables of the file classes, as the project format expects
// them (order, kinds, defaults, flags).
#include "files/kfiles.h"
#include "ktest.h"

using namespace kx;

// Each of the three file classes is checked against its numbered declaration table, property by
// property in this exact order. Every table opens with the same ObjectId entry, which has an empty
// default and the flag "C".
TEST(FileDeclarations, AllClasses) {
  const ExpectedProp id = {"ObjectId", pkInteger, {}, "C"};
  // Class 87, TKFile: its name, a property reference supplying the number appended to that name,
  // embedded bytes, the encoding, and the two component lists run on reading and on writing.
  ExpectDeclarations(87, "TKFile",
                     {id,
                      {"FileName", pkString},
                      {"FileNameFloatRef", pkPropertyRef},
                      {"FileEmbedded", pkBinary},
                      {"Encoding", pkByte},
                      {"OnRead", pkComponentList},
                      {"OnWrite", pkComponentList}});
  ExpectDeclarations(88, "TFileAction", {id, {"File", pkComponentRef}, {"Action", pkByte}});
  ExpectDeclarations(89, "TFileMoveData", {id, {"Property", pkPropertyRef}});
}

// Both actions derive from TCommand, while TKFile derives directly from TKComponent. Class 88 is
// created by its number to check that its File reference accepts only TKFile.
TEST(FileDeclarations, ActionsAreCommandsOnAFile) {
  EXPECT_EQ(TFileAction::Decl.Base, &TCommand::Decl);
  EXPECT_EQ(TFileMoveData::Decl.Base, &TCommand::Decl);
  EXPECT_EQ(TKFile::Decl.Base, &TKComponent::Decl);
  TKComponent* action = CreateComponent(88, nullptr);
  const TKProperty* file = GetProperties(action)->FindByName("File");
  ASSERT_NE(file->RefClass, nullptr);
  EXPECT_STREQ(file->RefClass->Name, "TKFile");
  delete action;
}

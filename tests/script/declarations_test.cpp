// Declaration tables of the scripting classes, as the project format fixes
// them: order, kinds, flags and defaults, inherited rows included.
#include "ktest.h"

using namespace kx;

namespace {

// Each table below begins with this inherited row.
const ExpectedProp kObjectId = {"ObjectId", pkInteger, {}, "C"};

// Each call gives the class id, the class name and the rows in declared order, the inherited
// ObjectId first.
TEST(ScriptDeclarations, ExpressionCommand) {
  ExpectDeclarations(55, "TKExpression", {kObjectId, {"Expression", pkExpression}});
}

TEST(ScriptDeclarations, Constants) {
  ExpectDeclarations(56, "TExpConstantFloat", {kObjectId, {"Constant", pkFloat}});
  ExpectDeclarations(57, "TExpConstantInt", {kObjectId, {"Constant", pkInteger}});
}

TEST(ScriptDeclarations, BinaryOperators) {
  ExpectDeclarations(58, "TExpOpBinaryFloat", {kObjectId, {"Kind", pkByte}});
  ExpectDeclarations(59, "TExpOpBinaryInt", {kObjectId, {"Kind", pkByte}});
}

TEST(ScriptDeclarations, PropertyAccess) {
  ExpectDeclarations(60, "TExpPropValue4", {kObjectId, {"Source", pkPropertyRef}});
  ExpectDeclarations(61, "TExpPropValue1", {kObjectId, {"Source", pkPropertyRef}});
  ExpectDeclarations(62, "TExpPropPtr", {kObjectId, {"Target", pkPropertyRef}});
  ExpectDeclarations(74, "TExpAssign4", {kObjectId});
  ExpectDeclarations(75, "TExpAssign1", {kObjectId});
}

TEST(ScriptDeclarations, ControlFlow) {
  ExpectDeclarations(63, "TExpJump",
                     {kObjectId, {"Kind", pkByte}, {"Destination", pkInteger}, {"OperandType", pkByte}});
  ExpectDeclarations(65, "TExpFuncCall", {kObjectId, {"Kind", pkByte}});
  ExpectDeclarations(68, "TExpStackFrame", {kObjectId, {"Size", pkInteger}});
  ExpectDeclarations(69, "TExpAccessLocal", {kObjectId, {"Kind", pkByte}, {"Index", pkInteger}});
  // Reserved sits between HasFrame and HasReturnValue; CodeBuilder::Return never sets it, but the
  // row keeps its place in the table.
  ExpectDeclarations(70, "TExpReturn",
                     {kObjectId,
                      {"HasFrame", pkBoolean},
                      {"Reserved", pkBoolean},
                      {"HasReturnValue", pkBoolean},
                      {"ArgCount", pkInteger}});
  ExpectDeclarations(71, "TExpMisc", {kObjectId, {"Kind", pkByte}});
  ExpectDeclarations(72, "TExpUserFuncCall", {kObjectId, {"Library", pkComponentRef}, {"FunctionIndex", pkInteger}});
  ExpectDeclarations(73, "TExpConvert", {kObjectId, {"Kind", pkByte}});
}

TEST(ScriptDeclarations, Arrays) {
  ExpectDeclarations(66, "TExpArrayRead", {kObjectId, {"TheArray", pkComponentRef}});
  ExpectDeclarations(67, "TExpArrayWrite", {kObjectId, {"TheArray", pkComponentRef}});
  ExpectDeclarations(77, "TDefineArray",
                     {kObjectId,
                      {"ValueType", pkByte},
                      {"Dimensions", pkByte},
                      {"Extent1", pkInteger},
                      {"Extent2", pkInteger},
                      {"Extent3", pkInteger}});
}

TEST(ScriptDeclarations, DataAndLibraries) {
  // Value and IntValue carry the "N" flag, unlike the Value of TDefineConstant below.
  ExpectDeclarations(64, "TDefineVariable",
                     {kObjectId, {"ValueType", pkByte}, {"Value", pkFloat, {}, "N"}, {"IntValue", pkInteger, {}, "N"}});
  ExpectDeclarations(76, "TDefineConstant", {kObjectId, {"Value", pkFloat}});
  ExpectDeclarations(78, "TKLibrary", {kObjectId, {"Source", pkExpression}});
}

// References that must name a particular class are checked by the reader.
TEST(ScriptDeclarations, ReferenceTargets) {
  struct Case {
    int ClassId;
    const char* Property;
    const char* Target;
  };
  const Case cases[] = {
      {66, "TheArray", "TDefineArray"},
      {67, "TheArray", "TDefineArray"},
      {72, "Library", "TKLibrary"},
  };
  // Each opcode is created by id with no owner list, so it is deleted here after the check; a
  // missing property or RefClass stops the test at that case.
  for (const Case& c : cases) {
    TKComponent* opcode = CreateComponent(c.ClassId, nullptr);
    TKProperty* p = GetProperties(opcode)->FindByName(c.Property);
    ASSERT_NE(p, nullptr) << c.Property;
    ASSERT_NE(p->RefClass, nullptr) << c.Property;
    EXPECT_STREQ(p->RefClass->Name, c.Target);
    delete opcode;
  }
}

TEST(ScriptDeclarations, OpcodesShareTheBaseClass) {
  const KClassDecl* base = FindClassDeclByName("TExpBase");
  ASSERT_NE(base, nullptr);
  // Ids 56 to 75 except 64 must derive from TExpBase; 55, 64 and 77 are checked against their own
  // bases below, 76 and 78 are not checked here.
  for (int id = 56; id <= 75; id++) {
    if (id == 64) continue;  // TDefineVariable sits among the opcode ids
    const TKComponentInfo* info = GetClassInfo(id);
    ASSERT_NE(info, nullptr) << id;
    EXPECT_TRUE(ClassIsA(info->ClassRef, base)) << info->ClassRef->Name;
  }
  // Variables and arrays share TDefineVariableBase, and the expression command is a TCommand
  // rather than an opcode.
  EXPECT_TRUE(ClassIsA(GetClassInfo(64)->ClassRef, FindClassDeclByName("TDefineVariableBase")));
  EXPECT_TRUE(ClassIsA(GetClassInfo(77)->ClassRef, FindClassDeclByName("TDefineVariableBase")));
  EXPECT_TRUE(ClassIsA(GetClassInfo(55)->ClassRef, &TCommand::Decl));
}

}  // namespace

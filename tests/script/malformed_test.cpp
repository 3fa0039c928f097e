// Malformed code stops its own run cleanly: nothing outside the stack, the
// code lists and the arrays is touched, ExpressionResult keeps its value,
// and the problem is reported once per code list with the opcode position.
#include <algorithm>
#include <functional>

#include "code_builder.h"

using namespace kx;

namespace {

// The sentinel stored in ExpressionResult before each faulty run; a stopped run must not overwrite
// it.
constexpr float kUntouched = 12345.0f;

class Malformed : public ScriptPaths {
 protected:
  void SetUp() override {
    ScriptPaths::SetUp();
    AllowHandover();
  }
  // Runs `code` and returns what it wrote to standard error.
  std::string RunCapturing(TKComponentList* code) {
    testing::internal::CaptureStderr();
    Run(code);
    return testing::internal::GetCapturedStderr();
  }
};
KX_BOTH_PATHS(Malformed);

// Name labels the trace and Build writes the faulty code. Problem is a substring the stderr report
// must contain, and Position is the opcode index that follows "at opcode" in it.
struct BadCase {
  const char* Name;
  std::function<void(Malformed&, CodeBuilder&)> Build;
  const char* Problem;
  int32_t Position;
};

// Fills the library with opcodes Return opcodes, so call targets 0 to opcodes - 1 exist and a call
// to 1 in a one-opcode library lands past its end.
TKLibrary* LibraryOf(Malformed& m, int32_t opcodes) {
  TKLibrary* library = m.NewLibrary();
  CodeBuilder code(library->Source);
  for (int32_t i = 0; i < opcodes; i++) code.Return(false, false);
  return library;
}

// Asking ElementCell for index 0 makes the array take cells for its current extent, so raising
// Extent1 afterwards outruns the cells allocated.
TDefineArray* AllocatedArray(Malformed& m, int32_t extent) {
  TDefineArray* a = m.NewArray(0, extent);
  KCell index = IntCell(0);
  const char* problem;
  a->ElementCell(&index, problem);
  return a;
}

// Positions count opcodes within the list where the fault occurs. A jump lands on its own index +
// 1 + offset: Jump(0, -2) at 1 returns to 0 and keeps pushing, Jump(0, 5) at 0 aims at 6 in a
// two-opcode list, and Jump(6, -5) at 2 holds for 1 == 1 and aims at -2. Frame(5000) asks for more
// cells than the stack has.
const BadCase kBadCases[] = {
    {"underflow", [](Malformed&, CodeBuilder& c) { c.OpF(0).Return(false, false); }, "stack underflow", 0},
    {"overflow", [](Malformed&, CodeBuilder& c) { c.F(1).Jump(0, -2); }, "stack overflow", 0},
    // Loops that fill the stack: it runs full inside a constant folded into
    // its operator, under an address waiting for its assignment, and at the
    // address push itself.
    {"overflow at a folded constant", [](Malformed&, CodeBuilder& c) { c.F(1).F(1).F(1).OpF(0).Jump(0, -5); },
     "stack overflow", 2},
    {"overflow under a pending address",
     [](Malformed& m, CodeBuilder& c) {
       TDefineVariable* v = m.NewVariable();
       // Each turn leaves the F(0) behind, because the Ptr, read, F(1) and add are consumed by the
       // assignment, and Jump(0, -7) at 6 returns to 0. The stack fills at the folded constant,
       // opcode 2.
       c.Ptr(Ref(v, "Value")).Value4(Ref(v, "Value")).F(1).OpF(0).Assign4().F(0).Jump(0, -7);
     },
     "stack overflow", 2},
    {"overflow at an address push",
     [](Malformed& m, CodeBuilder& c) { c.Ptr(Ref(m.NewVariable(), "Value")).F(2).Assign4().F(1).F(1).Jump(0, -6); },
     "stack overflow", 0},
    {"huge frame", [](Malformed&, CodeBuilder& c) { c.Frame(5000).Return(true, false); }, "stack overflow", 0},
    {"negative frame", [](Malformed&, CodeBuilder& c) { c.Frame(-1).Return(true, false); }, "negative frame size", 0},
    {"jump past the end", [](Malformed&, CodeBuilder& c) { c.Jump(0, 5).Return(false, false); }, "jump outside", 0},
    {"jump before the start", [](Malformed&, CodeBuilder& c) { c.F(1).F(1).Jump(6, -5).Return(false, false); },
     "jump outside", 2},
    {"call past the end", [](Malformed& m, CodeBuilder& c) { c.UserCall(LibraryOf(m, 1), 1).Return(false, false); },
     "call outside", 0},
    {"call before the start", [](Malformed& m, CodeBuilder& c) { c.UserCall(LibraryOf(m, 1), -1); }, "call outside", 0},
    {"call into an assignment",
     [](Malformed& m, CodeBuilder& c) {
       TKLibrary* library = m.NewLibrary();
       // The call lands on index 1, skipping the Ptr at 0, so Assign4 at 2 finds no address
       // beneath the 2.
       CodeBuilder(library->Source).Ptr(Ref(m.NewVariable(), "Value")).F(2).Assign4().Return(false, false);
       c.UserCall(library, 1).Return(false, false);
     },
     "not an address", 2},
    {"null library", [](Malformed&, CodeBuilder& c) { c.F(0).UserCall(nullptr, 0); }, "null library", 1},
    {"number as return address", [](Malformed&, CodeBuilder& c) { c.F(3).Return(false, false); },
     "return address that is not one", 1},
    {"damaged saved frame", [](Malformed&, CodeBuilder& c) { c.Frame(0).F(1.0f).Store(-1).Return(true, false); },
     "saved frame that is not one", 3},
    {"return drops too much", [](Malformed&, CodeBuilder& c) { c.Return(false, false, 5); }, "more arguments", 0},
    {"unknown float operator", [](Malformed&, CodeBuilder& c) { c.F(1).F(1).OpF(4); }, "unknown operator", 2},
    {"unknown integer operator", [](Malformed&, CodeBuilder& c) { c.I(1).I(1).OpI(200); }, "unknown operator", 2},
    {"unknown function", [](Malformed&, CodeBuilder& c) { c.F(1).Call(kBuiltinCount); }, "unknown built-in", 1},
    {"unknown conversion", [](Malformed&, CodeBuilder& c) { c.F(1).Convert(2); }, "unknown conversion", 1},
    {"null property read", [](Malformed&, CodeBuilder& c) { c.Value4({}); }, "null property reference", 0},
    {"null property target", [](Malformed&, CodeBuilder& c) { c.Ptr({}).F(1).Assign4(); }, "null property reference", 0},
    {"reference to a pointer",
     [](Malformed& m, CodeBuilder& c) {
       auto* op = m.Own(CreateComponent<TExpArrayRead>());
       // The referenced property holds a pointer, so there is no number to assign to.
       c.Ptr(Ref(op, "TheArray")).I(0).Assign4();
     },
     "holds no number", 0},
    {"word past the property", [](Malformed& m, CodeBuilder& c) { c.F(0).Value4(Ref(m.NewVariable(), "Value", 1)); },
     "word the property does not have", 1},
    {"property of another class",
     [](Malformed& m, CodeBuilder& c) {
       TDefineArray* a = m.NewArray(0, 1);
       // The reference pairs a variable with a property taken from TDefineArray, which the
       // variable's class does not have.
       c.Value1(KPropertyRef{m.NewVariable(), Ref(a, "Extent3").Property, 0});
     },
     "does not have", 0},
    {"null array", [](Malformed&, CodeBuilder& c) { c.I(0).ArrayRead(nullptr); }, "null array", 1},
    {"index past the extent", [](Malformed& m, CodeBuilder& c) { c.I(3).ArrayRead(m.NewArray(0, 3)); },
     "outside its extents", 1},
    {"negative index", [](Malformed& m, CodeBuilder& c) { c.I(-1).ArrayWrite(m.NewArray(0, 3)); },
     "outside its extents", 1},
    {"inner index past its extent", [](Malformed& m, CodeBuilder& c) { c.I(0).I(2).ArrayRead(m.NewArray(1, 4, 2)); },
     "outside its extents", 2},
    {"extent grown after allocation",
     [](Malformed& m, CodeBuilder& c) {
       TDefineArray* a = AllocatedArray(m, 2);
       // Only two cells exist but the extent now claims ten, so index 5 passes the extent check
       // and fails the allocation check.
       a->Extent1 = 10;
       c.I(5).ArrayRead(a);
     },
     "outside the cells allocated", 1},
    {"array too large", [](Malformed& m, CodeBuilder& c) { c.I(0).I(0).ArrayRead(m.NewArray(1, 1 << 20, 64)); },
     "larger than 64 Mi cells", 2},
    {"array without cells", [](Malformed& m, CodeBuilder& c) { c.I(0).ArrayRead(m.NewArray(0, 0)); }, "no cells", 1},
    {"missing index", [](Malformed& m, CodeBuilder& c) { c.Frame(0).ArrayRead(m.NewArray(2, 2, 2, 2)); },
     "stack underflow", 1},
    {"integer division by zero", [](Malformed&, CodeBuilder& c) { c.I(7).I(0).OpI(3); }, "division by zero", 2},
    {"smallest integer by -1", [](Malformed&, CodeBuilder& c) { c.I(INT32_MIN).I(-1).OpI(3); }, "division overflow", 2},
    {"local past the stack", [](Malformed&, CodeBuilder& c) { c.Load(5000); }, "local outside the stack", 0},
    {"local below the stack", [](Malformed&, CodeBuilder& c) { c.F(1).Store(-1); }, "local outside the stack", 1},
    {"return value above the top", [](Malformed&, CodeBuilder& c) { c.Frame(0).Return(true, true); },
     "return value outside the stack", 1},
    {"no return", [](Malformed&, CodeBuilder& c) { c.F(1).Misc(0); }, "past the end", 1},
    {"not an opcode",
     [](Malformed&, CodeBuilder& c) {
       c.F(1);
       // Index 1 holds a variable definition rather than an opcode.
       c.List()->AddComponent(CreateComponent<TDefineVariable>());
     },
     "not an opcode", 1},
    {"assignment to a number", [](Malformed&, CodeBuilder& c) { c.F(1).F(2).Assign4(); }, "not an address", 2},
    {"assignment to a return address", [](Malformed&, CodeBuilder& c) { c.Load(0).F(2).Assign1(); }, "not an address", 2},
};

TEST_P(Malformed, EachStopsItsRunAlone) {
  TDefineVariable* v = NewVariable();
  for (const BadCase& bad : kBadCases) {
    SCOPED_TRACE(bad.Name);
    CodeBuilder code = NewCode();
    bad.Build(*this, code);
    ExpressionResult.F = kUntouched;
    std::string report = RunCapturing(code.List());
    EXPECT_EQ(ExpressionResult.F, kUntouched);
    EXPECT_NE(report.find(bad.Problem), std::string::npos) << report;
    EXPECT_NE(report.find("at opcode " + std::to_string(bad.Position) + " "), std::string::npos) << report;

    // The next run starts afresh.
    CodeBuilder good = NewCode();
    // A good list must still work after each faulty run, which shows that a stopped run leaves
    // behind nothing that spoils the next one.
    good.Ptr(Ref(v, "Value")).F(2.0f).Assign4().Yield([](CodeBuilder& c) { c.F(8.0f); });
    v->Value = 0;
    EXPECT_EQ(RunFloat(good), 8.0f);
    EXPECT_EQ(v->Value, 2.0f);
  }
}

// A local is a cell of the stack's storage wherever the top stands: one
// stored just above the top reads back, and only cells outside the storage
// stop the run.
TEST_P(Malformed, LocalsAboveTheTopAreCellsOfTheStack) {
  CodeBuilder code = NewCode();
  // Store(1) writes one cell above the top and Load(1) reads it back as 7 with no report.
  // Interp.ReadAboveTop records that such a read happened.
  code.Yield([](CodeBuilder& c) { c.F(7.0f).Store(1).Load(1); });
  std::string report = RunCapturing(code.List());
  EXPECT_EQ(report, "");
  EXPECT_EQ(ExpressionResult.F, 7.0f);
  EXPECT_TRUE(Interp.ReadAboveTop);
}

TEST_P(Malformed, RunawayRecursionStops) {
  TKLibrary* library = NewLibrary();
  // The function calls itself with no end, so its frames fill the stack and the call at opcode 0
  // reports the overflow.
  CodeBuilder(library->Source).UserCall(library, 0).Return(false, false);
  CodeBuilder code = NewCode();
  code.UserCall(library, 0).Return(false, false);
  ExpressionResult.F = kUntouched;
  std::string report = RunCapturing(code.List());
  EXPECT_NE(report.find("stack overflow at opcode 0 "), std::string::npos) << report;
  EXPECT_EQ(ExpressionResult.F, kUntouched);
}

// Writes done before the stop stay; nothing after it happens.
TEST_P(Malformed, WritesBeforeTheStopRemain) {
  TDefineVariable* v = NewVariable();
  TDefineArray* a = NewArray(0, 2);
  CodeBuilder code = NewCode();
  // Reading element 7 of a two-element array at index 4 stops the run, so only the first
  // assignment, of 1.0, happens.
  code.Ptr(Ref(v, "Value")).F(1.0f).Assign4().I(7).ArrayRead(a).Ptr(Ref(v, "Value")).F(2.0f).Assign4().Return(false, false);
  RunCapturing(code.List());
  EXPECT_EQ(v->Value, 1.0f);
}

// Code may change an array's shape between runs; the decoded form notices.
TEST_P(Malformed, ArrayShapeChangedBetweenRuns) {
  TDefineVariable* v = NewVariable();
  TDefineArray* a = NewArray(0, 2);
  CodeBuilder code = NewCode();
  code.Ptr(Ref(v, "IntValue")).I(1).ArrayRead(a).Assign4().Return(false, false);
  a->Extent1 = 2;
  std::string report = RunCapturing(code.List());
  EXPECT_EQ(report, "");
  // The code itself is unchanged, but the array's shape changes between runs. The second run must
  // check the new shape and report at the read, opcode 2.
  a->Dimensions = 1;
  a->Extent1 = 0;
  report = RunCapturing(code.List());
  EXPECT_NE(report.find("outside its extents at opcode 2 "), std::string::npos) << report;
}

// An address left in a local by an earlier run is no address in a later one.
TEST_P(Malformed, StaleAddressesAreRefused) {
  TDefineVariable* v = NewVariable(3.0f);
  CodeBuilder keep = NewCode();
  // keep leaves the address in local 0. use reads that stale local in a new run, and Assign4
  // refuses it, so v keeps 3.
  keep.Frame(1).Ptr(Ref(v, "Value")).Store(0).Return(true, false);
  CodeBuilder use = NewCode();
  use.Frame(1).Load(0).F(9.0f).Assign4().Return(true, false);
  Run(keep);
  std::string report = RunCapturing(use.List());
  EXPECT_NE(report.find("not an address"), std::string::npos) << report;
  EXPECT_EQ(v->Value, 3.0f);

  // Within one run the kept address is good.
  CodeBuilder both = NewCode();
  // When the address is stored and loaded within one run, it is accepted.
  both.Frame(1).Ptr(Ref(v, "Value")).Store(0).Load(0).F(9.0f).Assign4().Return(true, false);
  Run(both);
  EXPECT_EQ(v->Value, 9.0f);
}

// An address used as a number is 0 on either path, though the decoded path
// gives out fewer address slots (a store's own address push is left out).
TEST_P(Malformed, AddressesReadAsNumbersAreZero) {
  TDefineVariable* v = NewVariable();
  TDefineVariable* w = NewVariable();
  v->IntValue = 7;
  CodeBuilder code = NewCode();
  code.Ptr(Ref(v, "Value")).F(1.0f).Assign4();
  // Assigns w's address as a number into v's IntValue, which changes from 7 to 0. The next
  // statement's address + 5 likewise gives 5.
  code.Ptr(Ref(v, "IntValue")).Ptr(Ref(w, "Value")).Assign4();
  code.Yield([&](CodeBuilder& c) { c.Ptr(Ref(w, "Value")).I(5).OpI(0); });
  EXPECT_EQ(RunInt(code), 5);
  EXPECT_EQ(v->IntValue, 0);
  EXPECT_EQ(v->Value, 1.0f);
}

// A block may name a property that the target's class does not have: code
// loaded with such a reference stops as with an empty one, both where it
// reads the property and where it stores to it.
TEST_P(Malformed, ReferencesLoadedWithoutADeclarationStopTheRun) {
  std::unique_ptr<TLogicalGroup> group(CreateComponent<TLogicalGroup>());
  auto* variable = CreateComponent<TDefineVariable>(group->Children);
  CodeBuilder(CreateComponent<TKExpression>(group->Children)->Expression).Yield([variable](CodeBuilder& c) {
    c.Value4(Ref(variable, "Value"));
  });
  CodeBuilder(CreateComponent<TKExpression>(group->Children)->Expression)
      .Ptr(Ref(variable, "Value"))
      .F(9)
      .Assign4()
      .Return(false, false);
  // Writes the group out, replaces its property ids with ones the reader does not know and reads
  // it back, so the loaded references are empty.
  auto loaded = ReadBlock(WithUnknownPropertyIds(WriteProject(group.get())));
  TKComponentList* items = static_cast<TLogicalGroup*>(loaded.get())->Children;
  auto* loadedVariable = items->At<TDefineVariable>(0);
  loadedVariable->Value = 3;
  const struct {
    int32_t Item, Position;
  } runs[] = {{1, 1}, {2, 0}};
  for (auto run : runs) {
    SCOPED_TRACE(run.Item);
    ExpressionResult.F = kUntouched;
    std::string report = RunCapturing(items->At<TKExpression>(run.Item)->Expression);
    EXPECT_NE(report.find("null property reference at opcode " + std::to_string(run.Position) + " "), std::string::npos)
        << report;
    EXPECT_EQ(ExpressionResult.F, kUntouched);
    EXPECT_EQ(loadedVariable->Value, 3.0f);
  }
}

TEST_P(Malformed, ReportedOncePerCodeList) {
  CodeBuilder first = NewCode(), second = NewCode();
  first.OpF(0);
  second.F(1).Convert(7);
  std::string reports;
  // Three runs of the first list and two runs of the second give one line per list, because the
  // report is tied to the list rather than to the run.
  for (int i = 0; i < 3; i++) reports += RunCapturing(first.List());
  reports += RunCapturing(second.List());
  reports += RunCapturing(second.List());
  EXPECT_EQ(std::count(reports.begin(), reports.end(), '\n'), 2) << reports;
}

// Malformed parts that are never reached do no harm.
TEST_P(Malformed, UnreachedFaultsDoNotStop) {
  CodeBuilder code = NewCode();
  // Since 1 == 2 fails, the out-of-range jump at 3 (to 54) is never taken, and Jump(0, 1) at 6
  // skips the unknown OpF(9) at 7. Only faults on the path actually taken are reported.
  code.Frame(1).F(1).F(2).Jump(6, 50).F(4).Store(0).Jump(0, 1).OpF(9).Return(true, true);
  ExpressionResult.F = 0;
  EXPECT_EQ(RunCapturing(code.List()), "");
  EXPECT_EQ(ExpressionResult.F, 4.0f);
}

}  // namespace

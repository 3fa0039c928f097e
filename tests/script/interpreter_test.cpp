// The stack machine: opcode semantics, jumps, locals, user functions.
#include <cmath>
#include <limits>

#include "code_builder.h"

using namespace kx;

namespace {

// The special values used by the float cases; kAdd to kDiv are the operator kinds passed to OpF
// and OpI.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint8_t kAdd = 0, kSub = 1, kMul = 2, kDiv = 3;

// Each TEST_P below runs once for every path that KX_BOTH_PATHS instantiates, so every expectation
// must hold on both paths.
class Interpreter : public ScriptPaths {};
KX_BOTH_PATHS(Interpreter);

// The stored condition "1.0 when the property is 0, else 0.0".
TEST_P(Interpreter, WorkedExampleCondition) {
  struct Case {
    float Property, Expected;
  };
  // -0.0 equals 0.0, and a NaN is not "different" for kind 5.
  const Case cases[] = {{0.0f, 1.0f}, {3.0f, 0.0f}, {-0.0f, 1.0f}, {kNaN, 1.0f}, {-2.0f, 0.0f}};
  TDefineVariable* v = NewVariable();
  CodeBuilder code = NewCode();
  // Opcodes are 0 Frame, 1 read, 2 push 0, 3 Jump(5, 2), 4 push 1, 5 Jump(0, 1), 6 push 0, 7
  // Store, 8 Jump(0, 0), 9 Return. A jump lands on its own index + 1 + offset. When kind 5 holds,
  // 3 goes to 6 and pushes 0.0; otherwise 4 pushes 1.0 and 5 goes to 7, past the other constant.
  code.Frame(1).Value4(Ref(v, "Value")).F(0.0f).Jump(5, 2).F(1.0f).Jump(0, 1).F(0.0f).Store(0).Jump(0, 0).Return(true, true);
  ASSERT_EQ(code.Size(), 10);
  for (const Case& c : cases) {
    v->Value = c.Property;
    // The 99 sentinel shows that each case writes its own result rather than keeping the one from
    // the previous case.
    ExpressionResult.F = 99.0f;
    EXPECT_EQ(RunFloat(code), c.Expected) << c.Property;
  }
}

TEST_P(Interpreter, ResultOnlyWhenOneCellRemains) {
  // An empty list writes no result, so the 7.0 set here survives.
  ExpressionResult.F = 7.0f;
  Run(NewCode());
  EXPECT_EQ(ExpressionResult.F, 7.0f) << "empty list";

  CodeBuilder assignsOnly = NewCode();
  TDefineVariable* v = NewVariable();
  // The assignment consumes both of its cells and Return(false, false) asks for no frame and no
  // result, so no cell is left to become the result.
  assignsOnly.Ptr(Ref(v, "Value")).F(2.5f).Assign4().Return(false, false);
  Run(assignsOnly);
  EXPECT_EQ(v->Value, 2.5f);
  EXPECT_EQ(ExpressionResult.F, 7.0f) << "no cell left";

  CodeBuilder value = NewCode();
  value.Yield([](CodeBuilder& c) { c.F(4.0f); });
  EXPECT_EQ(RunFloat(value), 4.0f);
  // After Yield's code returns its value, the stack is empty again.
  EXPECT_EQ(Interp.StackDepth, 0);
}

TEST_P(Interpreter, FloatArithmetic) {
  struct Case {
    float A, B;
    uint8_t Kind;
    float Expected;
  };
  // 0.1f + 0.2f is computed in float here, so the interpreter's sum must match float addition bit
  // for bit.
  const Case cases[] = {
      {1.5f, 2.25f, kAdd, 3.75f}, {1.0f, 3.0f, kSub, -2.0f}, {-2.0f, 4.5f, kMul, -9.0f},
      {1.0f, 0.0f, kDiv, kInf},   {-1.0f, 0.0f, kDiv, -kInf}, {0.1f, 0.2f, kAdd, 0.1f + 0.2f},
  };
  for (const Case& c : cases) {
    CodeBuilder code = NewCode();
    code.Yield([&](CodeBuilder& b) { b.F(c.A).F(c.B).OpF(c.Kind); });
    EXPECT_EQ(RunFloat(code), c.Expected) << c.A << " op" << int(c.Kind) << " " << c.B;
  }
  // 0 / 0 gives NaN, which EXPECT_EQ cannot compare, so this case is checked with isnan.
  CodeBuilder nan = NewCode();
  nan.Yield([](CodeBuilder& b) { b.F(0.0f).F(0.0f).OpF(kDiv); });
  EXPECT_TRUE(std::isnan(RunFloat(nan)));
}

TEST_P(Interpreter, IntegerArithmeticWrapsAndTruncates) {
  struct Case {
    int32_t A, B;
    uint8_t Kind;
    int32_t Expected;
  };
  // Division truncates toward zero (7 / -2 = -3, not -4). Addition, subtraction and multiplication
  // wrap modulo 2^32: 65536 * 65536 = 2^32 becomes 0 and INT32_MAX + 1 becomes INT32_MIN. Dividing
  // INT32_MIN by 1 is fine, while dividing it by -1 stops the run in malformed_test.
  const Case cases[] = {
      {7, -2, kDiv, -3},         {-7, 2, kDiv, -3},          {-7, -2, kDiv, 3},
      {INT32_MAX, 1, kAdd, INT32_MIN}, {INT32_MIN, 1, kSub, INT32_MAX}, {65536, 65536, kMul, 0},
      {-3, 5, kMul, -15},        {INT32_MIN, 1, kDiv, INT32_MIN},
  };
  for (const Case& c : cases) {
    CodeBuilder code = NewCode();
    code.Yield([&](CodeBuilder& b) { b.I(c.A).I(c.B).OpI(c.Kind); });
    EXPECT_EQ(RunInt(code), c.Expected) << c.A << " op" << int(c.Kind) << " " << c.B;
  }
}

// (A test B) ? 1 : 0 through a conditional jump.
TEST_P(Interpreter, JumpConditionsIncludingNaNAndSignedZero) {
  struct Case {
    uint8_t Kind;
    float A, B;
    bool Holds;
  };
  // From the rows, kind 1 holds for A < B, 2 for A > B, 3 for A <= B, 4 for A >= B, 5 for A != B
  // and 6 for A == B, so 0.0 and -0.0 count as equal. With a NaN operand, kinds 1, 3 and 6 hold
  // and kinds 2, 4 and 5 do not. Kinds 7 and 200 jump in their rows.
  const Case floats[] = {
      {1, 1, 2, true},     {1, 2, 2, false},    {2, 3, 2, true},      {2, 2, 2, false},
      {3, 2, 2, true},     {3, 3, 2, false},    {4, 2, 2, true},      {4, 1, 2, false},
      {5, 0.0f, -0.0f, false}, {6, 0.0f, -0.0f, true}, {5, 1, 2, true},  {6, 1, 2, false},
      {1, kNaN, 1, true},  {3, kNaN, 1, true},  {6, kNaN, 1, true},   {2, kNaN, 1, false},
      {4, kNaN, 1, false}, {5, kNaN, 1, false}, {1, 1, kNaN, true},   {5, kNaN, kNaN, false},
      {7, 1, 2, true},     {200, kNaN, 0, true},
  };
  struct IntCase {
    uint8_t Kind;
    int32_t A, B;
    bool Holds;
  };
  // Integer comparisons use the same kind numbers; kind 9 jumps in its row.
  const IntCase ints[] = {
      {1, -1, 0, true}, {1, 0, 0, false}, {2, 1, 0, true},  {3, 0, 0, true}, {4, -1, 0, false},
      {5, 3, 4, true},  {6, 4, 4, true},  {6, INT32_MIN, INT32_MAX, false},   {9, 0, 0, true},
  };
  // Emits A B Jump(kind, 2, type) F(0) Jump(0, 1) F(1). A taken jump skips the 0.0 and its
  // unconditional jump and lands on 1.0, so the result tells whether the condition held. Type 0
  // compares floats and type 1 compares integers.
  auto select = [&](auto a, auto b, uint8_t kind, uint8_t type) {
    CodeBuilder code = NewCode();
    code.Yield([&](CodeBuilder& c) {
      if constexpr (std::is_same_v<decltype(a), float>) c.F(a).F(b); else c.I(a).I(b);
      c.Jump(kind, 2, type).F(0.0f).Jump(0, 1).F(1.0f);
    });
    return RunFloat(code) == 1.0f;
  };
  for (const Case& c : floats) EXPECT_EQ(select(c.A, c.B, c.Kind, 0), c.Holds) << "kind " << int(c.Kind) << " " << c.A << " " << c.B;
  for (const IntCase& c : ints) EXPECT_EQ(select(c.A, c.B, c.Kind, 1), c.Holds) << "kind " << int(c.Kind) << " " << c.A << " " << c.B;
}

TEST_P(Interpreter, JumpOffsets) {
  CodeBuilder noOp = NewCode();
  // Jump(0, 0) lands on the very next opcode, so it changes nothing and the result is 3 + 1 = 4.
  noOp.Yield([](CodeBuilder& c) { c.F(3.0f).Jump(0, 0).F(1.0f).OpF(kAdd); });
  EXPECT_EQ(RunFloat(noOp), 4.0f);

  // Backward jump: sum 1..100 in an integer local.
  CodeBuilder loop = NewCode();
  // Misc(1) duplicates i, so Store(1) still leaves a copy to compare with 0. The jump at index 15
  // lands on 15 + 1 - 11 = 5 while i > 0 and pops both compared cells. Return(true, true) returns
  // local 0, the sum.
  loop.Frame(2).I(0).Store(0).I(100).Store(1)   // sum = 0, i = 100
      .Load(0).Load(1).OpI(kAdd).Store(0)         // 5: sum += i
      .Load(1).I(1).OpI(kSub).Misc(1).Store(1)    // 9: i -= 1, keep a copy
      .I(0).Jump(2, -11, 1)                       // 14: while i > 0 back to 5
      .Return(true, true);
  EXPECT_EQ(RunInt(loop), 5050);
}

TEST_P(Interpreter, Conversions) {
  struct Case {
    float In;
    int32_t Expected;
  };
  // Conversion to integer truncates toward zero. NaN and values beyond the int32 range give
  // INT32_MIN, and -2^31 converts exactly to the same value.
  const Case toInt[] = {{-2.7f, -2}, {2.7f, 2}, {-0.5f, 0}, {kNaN, INT32_MIN}, {3e9f, INT32_MIN}, {-2147483648.0f, INT32_MIN}};
  for (const Case& c : toInt) {
    CodeBuilder code = NewCode();
    code.Yield([&](CodeBuilder& b) { b.F(c.In).Convert(0); });
    EXPECT_EQ(RunInt(code), c.Expected) << c.In;
  }
  CodeBuilder toFloat = NewCode();
  toFloat.Yield([](CodeBuilder& b) { b.I(-5).Convert(1); });
  EXPECT_EQ(RunFloat(toFloat), -5.0f);
  CodeBuilder big = NewCode();
  // 16777217 = 2^24 + 1 cannot be held in a float's 24-bit significand, so it rounds to 2^24.
  big.Yield([](CodeBuilder& b) { b.I(16777217).Convert(1); });
  EXPECT_EQ(RunFloat(big), 16777216.0f);
}

// Byte and boolean properties are touched one byte at a time.
TEST_P(Interpreter, OneByteAccess) {
  TDefineArray* holder = NewArray(0, 1);
  holder->ValueType = 9;
  holder->Dimensions = 0;
  CodeBuilder assign = NewCode();
  // 257 is 0x101, so Assign1 writes only the byte 0x01. ValueType and Extent1 keep their values,
  // which shows the bytes next to Dimensions are untouched.
  assign.Ptr(Ref(holder, "Dimensions")).I(257).Assign1().Return(false, false);
  Run(assign);
  EXPECT_EQ(holder->Dimensions, 1);
  EXPECT_EQ(holder->ValueType, 9);
  EXPECT_EQ(holder->Extent1, 1);

  // A four-byte store into a one-byte property stores its low byte only.
  CodeBuilder wide = NewCode();
  // 0x7F03 has the low byte 3, and Dimensions next to it keeps 1.
  wide.Ptr(Ref(holder, "ValueType")).I(0x7F03).Assign4().Return(false, false);
  Run(wide);
  EXPECT_EQ(holder->ValueType, 3);
  EXPECT_EQ(holder->Dimensions, 1);

  auto* flags = Own(CreateComponent<TExpReturn>());
  // Both read widths must give 255 rather than -1, so the byte is not sign-extended.
  flags->HasFrame = 255;
  for (bool four : {false, true}) {
    CodeBuilder read = NewCode();
    read.Yield([&](CodeBuilder& b) { four ? b.Value4(Ref(flags, "HasFrame")) : b.Value1(Ref(flags, "HasFrame")); });
    EXPECT_EQ(RunInt(read), 255) << (four ? "four-byte read" : "one-byte read");
  }
}

TEST_P(Interpreter, PropertyWordsByIndex) {
  TDefineArray* a = NewArray(1, 3, 4, 5);
  CodeBuilder read = NewCode();
  // Word -1 designates the first word, like 0.
  read.Yield([&](CodeBuilder& b) { b.Value4(Ref(a, "Extent2")).Value4(Ref(a, "Extent3", -1)).OpI(kMul); });
  EXPECT_EQ(RunInt(read), 20);
  CodeBuilder write = NewCode();
  // Extent1 (3) is read before the assignment stores 3 + 10 = 13.
  write.Ptr(Ref(a, "Extent1")).Value4(Ref(a, "Extent1")).I(10).OpI(kAdd).Assign4().Return(false, false);
  Run(write);
  EXPECT_EQ(a->Extent1, 13);
}

TEST_P(Interpreter, StaleLocalsKeepEarlierValues) {
  CodeBuilder writer = NewCode();
  // The reader never stores local 0, yet it returns 42. Its frame covers the same cells, and
  // entering a frame does not clear them.
  writer.Frame(1).F(42.0f).Store(0).Return(true, false);
  CodeBuilder reader = NewCode();
  reader.Frame(1).Return(true, true);
  Run(writer);
  EXPECT_EQ(RunFloat(reader), 42.0f);
}

TEST_P(Interpreter, StackManipulation) {
  CodeBuilder code = NewCode();
  // 5 dup * -> 25; 7 drop; unknown kinds do nothing.
  code.Yield([](CodeBuilder& c) { c.F(5).Misc(1).OpF(kMul).F(7).Misc(0).Misc(9).Local(4, 0); });
  EXPECT_EQ(RunFloat(code), 25.0f);
}

// f(a1..an) = a1 + 2 a2 + 3 a3 ..., reached through the calling convention.
TEST_P(Interpreter, UserFunctionsLeaveOnlyTheirResult) {
  TKLibrary* library = NewLibrary();
  CodeBuilder lib(library->Source);
  std::vector<int32_t> entry;
  // Function n takes n arguments. Locals -1 and -2 hold the call's saved frame and return address,
  // so argument k of n is local k - n - 3, and the last argument is always local -3. Return's
  // third argument removes the n arguments, leaving local 0 as the result.
  for (int n = 0; n <= 3; n++) {
    entry.push_back(lib.Size());
    lib.Frame(1).F(0.0f);
    for (int k = 1; k <= n; k++) lib.Load(k - n - 3).F(float(k)).OpF(kMul).OpF(kAdd);
    lib.Store(0).Return(true, true, n);
  }
  const float args[] = {10, 20, 30};
  // With the arguments 10, 20 and 30 the results are 0; 10; 10 + 2*20 = 50; and 10 + 40 + 3*30 =
  // 140.
  const float expected[] = {0, 10, 50, 140};
  for (int n = 0; n <= 3; n++) {
    CodeBuilder code = NewCode();
    // A marker below the arguments shows the stack is as before plus the result.
    code.Yield([&](CodeBuilder& c) {
      c.F(1000.0f);
      for (int k = 0; k < n; k++) c.F(args[k]);
      c.UserCall(library, entry[n]).OpF(kAdd);
    });
    EXPECT_EQ(RunFloat(code), 1000.0f + expected[n]) << n << " arguments";
  }
  // A function without a frame or result: assigns and returns.
  TDefineVariable* v = NewVariable();
  // This function has no Frame and returns nothing, so after the call the caller's 2.0 is still
  // the top cell and becomes the result.
  int32_t setter = lib.Size();
  lib.Ptr(Ref(v, "Value")).F(6.5f).Assign4().Return(false, false);
  CodeBuilder call = NewCode();
  call.Yield([&](CodeBuilder& c) { c.F(2.0f).UserCall(library, setter); });
  EXPECT_EQ(RunFloat(call), 2.0f);
  EXPECT_EQ(v->Value, 6.5f);
}

// fact(n) = n > 1 ? n * fact(n - 1) : 1, and a deep sum(n) = n + sum(n - 1).
TEST_P(Interpreter, Recursion) {
  TKLibrary* library = NewLibrary();
  CodeBuilder lib(library->Source);
  // At index 3 the jump lands on 3 + 1 + 3 = 7 when n > 1; indices 4 to 6 return 1. From 7 on, a
  // copy of n stays under the call on n - 1, and OpI(kMul) multiplies it by the call's result.
  lib.Frame(1).Load(-3).I(1).Jump(2, 3, 1)          // 0: if n > 1 goto 7
      .I(1).Store(0).Return(true, true, 1)           // 4
      .Load(-3).Load(-3).I(1).OpI(kSub)              // 7
      .UserCall(library, 0).OpI(kMul).Store(0).Return(true, true, 1);
  // sum starts after fact's 15 opcodes; its integer kind-5 jump recurses while n != 0.
  int32_t sum = lib.Size();
  lib.Frame(1).Load(-3).I(0).Jump(5, 3, 1)          // if n != 0 goto recursion
      .I(0).Store(0).Return(true, true, 1)
      .Load(-3).Load(-3).I(1).OpI(kSub).UserCall(library, sum).OpI(kAdd).Store(0).Return(true, true, 1);

  struct Case {
    int32_t Function, N, Expected;
  };
  // sum(700) = 700 * 701 / 2 = 245350, which needs 700 nested frames to fit on the stack. fact(10)
  // = 3628800 still fits in int32.
  const Case cases[] = {{0, 1, 1}, {0, 5, 120}, {0, 10, 3628800}, {sum, 0, 0}, {sum, 700, 245350}};
  for (const Case& c : cases) {
    CodeBuilder code = NewCode();
    code.Yield([&](CodeBuilder& b) { b.I(c.N).UserCall(library, c.Function); });
    EXPECT_EQ(RunInt(code), c.Expected) << c.N;
  }
}

// Code lists are decoded once; a change through SetProperty or a marked
// list is picked up by the next run.
TEST_P(Interpreter, ChangedCodeIsRunAsChanged) {
  CodeBuilder code = NewCode();
  code.Yield([](CodeBuilder& c) { c.F(1.0f).F(2.0f).OpF(kAdd); });
  EXPECT_EQ(RunFloat(code), 3.0f);
  // Component 0 is the frame that Yield emits, so 1 is F(1), 2 is F(2) and 3 is the operator.
  auto* constant = static_cast<TExpConstantFloat*>(code.List()->GetComponent(2));
  PropertyValue v{};
  v.Floats[0] = 5.0f;
  // SetProperty alone makes the next run see the new constant: 1 + 5 = 6.
  SetProperty(constant, GetProperties(constant)->FindByName("Constant"), v);
  EXPECT_EQ(RunFloat(code), 6.0f);
  // A direct field write goes around SetProperty, so MarkChanged is needed before the run gives 1
  // * 5 = 5.
  static_cast<TExpOpBinaryFloat*>(code.List()->GetComponent(3))->Kind = kMul;
  code.List()->MarkChanged();
  EXPECT_EQ(RunFloat(code), 5.0f);
  AllowHandover();
  delete code.List()->GetComponent(0);  // no frame left for the return
  // Without its frame the Return stops the run, so the -1 sentinel must stay. The report is
  // captured only to keep it out of the test output.
  ExpressionResult.F = -1.0f;
  testing::internal::CaptureStderr();
  Run(code);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ExpressionResult.F, -1.0f);
}

// Code inside a model template refers to the template's own variables; a
// clone's code refers to the clone's.
TEST_P(Interpreter, ClonedCodeUsesTheClonesVariables) {
  auto* model = Own(CreateComponent<TLogicalGroup>());
  auto* v = CreateComponent<TDefineVariable>(model->Children);
  auto* shared = NewVariable(100.0f);
  auto* step = CreateComponent<TKExpression>(model->Children);
  // The step adds shared (100) to v. The clone runs it twice and reaches 1 + 100 + 100 = 201,
  // while the template's v stays 1 until its own step makes it 101.
  CodeBuilder(step->Expression)
      .Ptr(Ref(v, "Value")).Value4(Ref(v, "Value")).Value4(Ref(shared, "Value")).OpF(kAdd).Assign4()
      .Return(false, false);
  v->Value = 1.0f;
  auto* clone = Own(static_cast<TLogicalGroup*>(model->Clone()));
  auto* cloneV = static_cast<TDefineVariable*>(clone->Children->GetComponent(0));
  auto* cloneStep = static_cast<TKExpression*>(clone->Children->GetComponent(1));
  EXPECT_EQ(cloneV->Value, 1.0f) << "values are copied";
  Run(cloneStep->Expression);
  Run(cloneStep->Expression);
  EXPECT_EQ(cloneV->Value, 201.0f);
  EXPECT_EQ(v->Value, 1.0f);
  Run(step->Expression);
  EXPECT_EQ(v->Value, 101.0f);
  EXPECT_EQ(cloneV->Value, 201.0f);
}

TEST_P(Interpreter, ExpressionCommandRunsItsCode) {
  TDefineVariable* v = NewVariable(3.0f);
  auto* command = Own(CreateComponent<TKExpression>());
  CodeBuilder(command->Expression).Ptr(Ref(v, "Value")).F(8.0f).Assign4().Return(false, false);
  auto* group = Own(CreateComponent<TLogicalGroup>());
  group->Children->Add(command);
  group->Execute();
  group->Children->Clear();
  EXPECT_EQ(v->Value, 8.0f);
}

}  // namespace

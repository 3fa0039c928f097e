// Shapes of code that the decoded path runs in a compacted form (operands
// folded into operators, addresses folded into their assignment) give the
// same results as opcode by opcode.
#include "code_builder.h"

using namespace kx;

namespace {

constexpr uint8_t kAdd = 0, kSub = 1, kMul = 2, kDiv = 3;

class DecodedShapes : public ScriptPaths {};
KX_BOTH_PATHS(DecodedShapes);

float Apply(uint8_t kind, float a, float b) {
  const float results[] = {a + b, a - b, a * b, a / b};
  return results[kind];
}

// Every operator with each kind of right operand, after each kind of left.
TEST_P(DecodedShapes, OperandsFoldedIntoOperators) {
  TDefineVariable* x = NewVariable(6.0f);
  TDefineVariable* y = NewVariable(-1.5f);
  TDefineVariable* out = NewVariable();
  enum Operand { kConst, kWord, kComputed };
  auto push = [&](CodeBuilder& c, Operand o, TDefineVariable* v, float constant) {
    if (o == kConst) c.F(constant);
    if (o == kWord) c.Value4(Ref(v, "Value"));
    if (o == kComputed) c.Value4(Ref(v, "Value")).F(1.0f).OpF(kMul);
  };
  for (uint8_t kind = kAdd; kind <= kDiv; kind++)
    for (Operand left : {kConst, kWord, kComputed})
      for (Operand right : {kConst, kWord, kComputed}) {
        CodeBuilder code = NewCode();
        code.Ptr(Ref(out, "Value"));
        push(code, left, x, 6.0f);
        push(code, right, y, -1.5f);
        code.OpF(kind).Assign4().Return(false, false);
        out->Value = 0;
        Run(code);
        EXPECT_EQ(out->Value, Apply(kind, 6.0f, -1.5f)) << "op " << int(kind) << " " << left << " " << right;
      }
}

// x * (c ? 2 : 3): the jump to the operator keeps 3 from being folded into it.
TEST_P(DecodedShapes, JumpTargetsAreNotFolded) {
  TDefineVariable* x = NewVariable(5.0f);
  TDefineVariable* c = NewVariable();
  CodeBuilder code = NewCode();
  code.Yield([&](CodeBuilder& b) {
    b.Value4(Ref(x, "Value")).Value4(Ref(c, "Value")).F(0).Jump(6, 2).F(2).Jump(0, 1).F(3).OpF(kMul);
  });
  c->Value = 1;
  EXPECT_EQ(RunFloat(code), 10.0f);
  c->Value = 0;
  EXPECT_EQ(RunFloat(code), 15.0f);
}

// The address of an assignment survives everything computed before the
// value: array reads, built-ins, nested arithmetic, and a loop around it.
TEST_P(DecodedShapes, AssignmentsAroundComputations) {
  TDefineVariable* v = NewVariable();
  TDefineArray* a = NewArray(0, 4);
  CodeBuilder fill = NewCode();
  // for (i = 3; i >= 0; i--) a[i] = i * 10
  fill.Frame(1).I(3).Store(0)
      .Load(0).ArrayWrite(a).Load(0).I(10).OpI(kMul).Assign4()   // 3
      .Load(0).I(1).OpI(kSub).Misc(1).Store(0).I(0).Jump(4, -13, 1)  // 9
      .Return(true, false);
  Run(fill);
  for (int i = 0; i < 4; i++) EXPECT_EQ(a->Data[i], uint32_t(i * 10));

  CodeBuilder sum = NewCode();
  // v = a[1] + a[2] * 2 + clamp(a[3], 0, 25) as floats
  sum.Ptr(Ref(v, "Value"))
      .I(1).ArrayRead(a).Convert(1)
      .I(2).ArrayRead(a).Convert(1).F(2).OpF(kMul).OpF(kAdd)
      .I(3).ArrayRead(a).Convert(1).F(0).F(25).Call(17).OpF(kAdd)
      .Assign4().Return(false, false);
  Run(sum);
  EXPECT_EQ(v->Value, 75.0f);
}

// A stop in the middle of an assignment is reported at the opcode that
// failed, and the assignment does not happen.
TEST_P(DecodedShapes, StopInsideAnAssignment) {
  AllowHandover();
  TDefineVariable* v = NewVariable(4.0f);
  CodeBuilder code = NewCode();
  code.Ptr(Ref(v, "IntValue")).I(7).Value4(Ref(v, "IntValue")).OpI(kDiv).Assign4().Return(false, false);
  v->IntValue = 0;
  testing::internal::CaptureStderr();
  Run(code);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("division by zero at opcode 3 "), std::string::npos) << report;
  EXPECT_EQ(v->IntValue, 0);
  v->IntValue = 2;
  Run(code);
  EXPECT_EQ(v->IntValue, 3);
}

}  // namespace

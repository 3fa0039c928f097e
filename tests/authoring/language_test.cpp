// The script language, compiled and run: each case is a piece of code put
// into one project, built, read back from its block and run with RunCode.
#include <bit>
#include <algorithm>
#include <cmath>

#include "authoring_test.h"
#include "script/kscript.h"

using namespace kx;

namespace {

// Lib and Odd call each other (isEven and isOdd), so a call can reach a library defined later.
// bump counts its calls in a project variable, and mix takes float, int, float so its arguments
// are converted. In setN, the statement after return must never run.
const char kProject[] = R"(<KApplication>
  <OnLoaded>
    <DefineVariable Name="f"/>
    <DefineVariable Name="n" ValueType="1"/>
    <DefineVariable Name="calls" ValueType="1"/>
    <DefineConstant Name="NaN" Value="nan"/>
    <DefineConstant Name="Half" Value="0.5"/>
    <DefineArray Name="a1" Extent1="5"/>
    <DefineArray Name="a2" ValueType="1" Dimensions="1" Extent1="3" Extent2="4"/>
    <DefineArray Name="a3" Dimensions="2" Extent1="2" Extent2="3" Extent3="4"/>
    <Library Name="Lib"><Source><![CDATA[
      int fact(int k) { if (k <= 1) return 1; return k * fact(k - 1); }
      int fib(int k) { if (k < 2) return k; return fib(k - 1) + fib(k - 2); }
      int isEven(int k) { if (k == 0) return 1; return Odd.isOdd(k - 1); }
      int bump() { calls += 1; return 1; }
      float mix(float a, int b, float c) { float t = a * 100 + b * 10; return t + c; }
      void setN(int v) { n = v; return; n = 99; }
    ]]></Source></Library>
    <Library Name="Odd"><Source><![CDATA[
      int isOdd(int k) { if (k == 0) return 0; return Lib.isEven(k - 1); }
    ]]></Source></Library>
    <KExpression Name="Code"><Expression><![CDATA[%CODE%]]></Expression></KExpression>
  </OnLoaded>
</KApplication>)";

// The Loaded project is kept alongside the result so tests can inspect the variables and arrays
// the code changed.
struct ScriptRun {
  Loaded Project;
  float Result;
};

// Builds the project around `code`, runs it once and returns the result
// (NaN when the code leaves no value).
ScriptRun Compile(const std::string& code) {
  std::string source = kProject;
  // Six is the length of "%CODE%"; the code goes inside the CDATA section, so it may hold "<" and
  // "&".
  source.replace(source.find("%CODE%"), 6, code);
  ScriptRun run{BuildAndLoad(source), 0};
  // The result is preset to a distinctive NaN bit pattern. Code that returns nothing leaves it
  // unchanged, which one test checks bit for bit.
  ExpressionResult.F = std::bit_cast<float>(0x7fc01234u);
  // If no "Code" component exists, nothing runs and Result keeps the preset value.
  if (auto* e = run.Project.As<TKExpression>("Code")) RunCode(e->Expression);
  run.Result = ExpressionResult.F;
  return run;
}

struct Case {
  const char* Code;
  float Expected;
};

void RunTable(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    ScriptRun run = Compile(c.Code);
    // The tolerance is relative for large values. For an expected 3628800 it allows about 3.6;
    // below magnitude 1 it stays at 1e-6.
    EXPECT_NEAR(run.Result, c.Expected, 1e-6f * std::max(1.0f, std::fabs(c.Expected)));
  }
}

}  // namespace

// Integer division and remainder truncate toward zero: -7 / 2 gives -3 and -7 % 3 gives -1.
TEST(Language, ArithmeticAndPrecedence) {
  RunTable({
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"10 - 4 - 3", 3},
      {"2 * 3 / 4", 1},  // ints: 6 / 4
      {"7 / 2", 3},
      {"-7 / 2", -3},
      {"7 % 3", 1},
      {"-7 % 3", -1},
      {"1 + 7 % 4 * 2", 7},
      {"-(2 + 3) * 2", -10},
      {"- -4", 4},
      {"100 / 10 / 5", 2},
      {"1 - 2 + 3", 2},
  });
}

// Converting to int truncates. In mix(1, 2.9, 3), b becomes 2, so t = 100 + 20 and the result is
// 123. Likewise k *= 1.5 gives 4.5, which is stored as 4.
TEST(Language, IntAndFloatMeet) {
  RunTable({
      {"7 / 2.0", 3.5f},
      {"1.5 + 2", 3.5f},
      {"float(7) / 2", 3.5f},
      {"(float)7 / 2", 3.5f},
      {"int(2.7) + 1", 3},
      {"(int)-2.7", -2},
      {"3 * Half", 1.5f},
      {"n = 2.9; return n;", 2},
      {"f = 7 / 2; return f;", 3},
      {"n = 5; f = n / 2 + 0.25; return f;", 2.25f},
      {"int k = 10; k += 2.9; return k;", 12},  // 10 + 2.9 = 12.9, stored as 12
      {"int k = 3; k *= 1.5; return k;", 4},
      {"int k = Lib.mix(1, 2.9, 3); return k;", 123},
  });
}

// Every ordered comparison with NaN is false and only != is true. A NaN condition counts as false
// in ?:, if and while.
TEST(Language, ComparisonsIncludingNaN) {
  RunTable({
      {"3 < 4", 1},       {"4 < 4", 0},          {"4 <= 4", 1},       {"5 > 4", 1},
      {"4 >= 5", 0},      {"1 == 1.0", 1},       {"1 != 1", 0},       {"2.5 > 1", 1},
      {"2.5 < 1", 0},     {"1.0 <= 1", 1},       {"0.1 == 0.1", 1},   {"-0.0 == 0.0", 1},
      {"NaN < 1", 0},     {"NaN > 1", 0},        {"NaN <= 1", 0},     {"NaN >= 1", 0},
      {"1 < NaN", 0},     {"1 >= NaN", 0},       {"NaN == NaN", 0},   {"NaN != NaN", 1},
      {"NaN == 1", 0},    {"1 != NaN", 1},       {"!(NaN < 1)", 1},   {"NaN ? 1 : 2", 2},
      {"f = NaN; if (f) return 1; return 2;", 2},
      {"f = NaN; while (f != f) { f = 1; } return f;", 1},
  });
}

// In the 21 case, 1 && bump() calls bump (calls = 1), then 0 || bump() calls it again (calls = 2,
// r = 1), giving 2 * 10 + 1.
TEST(Language, LogicShortCircuitsAndTernaries) {
  RunTable({
      {"1 && 0", 0},
      {"1 && 2", 1},
      {"0 || 0", 0},
      {"0 || 3", 1},
      {"!0", 1},
      {"!2.5", 0},
      {"0 || 2 > 1 && 3 > 2", 1},
      {"1 > 2 ? 10 : 20", 20},
      {"1 < 2 ? 1 > 2 ? 5 : 6 : 7", 6},
      {"1 ? 2 : 0.5", 2},
      {"calls = 0; int r = 0 && Lib.bump(); r = 1 || Lib.bump(); return calls;", 0},
      {"calls = 0; int r = 1 && Lib.bump(); r = 0 || Lib.bump(); return calls * 10 + r;", 21},
      // operands with effects are evaluated once and in order
      {"calls = 0; if (Lib.bump() + 0.0 < calls + 1.0) return 5; return calls;", 5},
      {"calls = 0; if (Lib.bump() == 1.0) return calls; return -1;", 1},
      {"calls = 0; if (Lib.bump() + 0.5 != calls + 0.5) return 7; return calls;", 1},
  });
}

// The first loop skips 3 and stops at 7, so s = 0+1+2+4+5+6 = 18. The nested loop counts pairs
// with j <= i: 1 + 2 + 3 = 6.
TEST(Language, LoopsWithBreakAndContinue) {
  RunTable({
      {"int s = 0; for (int k = 0; k < 10; k++) { if (k == 3) continue; if (k == 7) break; s += k; } return s;", 18},
      {"int k = 0; while (1) { k++; if (k > 4) break; } return k;", 5},
      {"int k = 0; int s = 0; while (k < 5) { k++; if (k % 2 == 0) continue; s += k; } return s;", 9},
      {"int k = 10; do { k--; } while (k > 3); return k;", 3},
      {"int k = 10; do k++; while (0); return k;", 11},
      {"int s = 0; for (int i = 0; i < 3; i++) for (int j = 0; j < 3; j++) { if (j > i) break; s++; } return s;", 6},
      {"int s = 0; for (;;) { s++; if (s == 3) return s * 2; }", 6},
      {"for (int k = 0; k < 3; k++) { } return 1;", 1},
  });
}

TEST(Language, LocalsAndScopes) {
  RunTable({
      {"int x = 1; { int x = 2; x = 3; } return x;", 1},
      {"float a = 1.5, b = 2; return a * b;", 3},
      {"int x; return x;", 0},  // declared locals start at zero
      {"int x = 4; if (x > 3) { int y = x * 2; x = y; } return x;", 8},
      {"int x = 2; int y = x + 1; return x * y;", 6},
  });
}

// Unqualified calls such as fib(15) and isOdd(7) resolve without a library prefix. mix(1.5, 2,
// 0.25) = 150 + 20 + 0.25.
TEST(Language, LibraryFunctionsAndRecursion) {
  RunTable({
      {"Lib.fact(10)", 3628800},
      {"fib(15)", 610},
      {"Lib.isEven(10) * 10 + isOdd(7)", 11},
      {"Lib.mix(1.5, 2, 0.25)", 170.25f},
      {"Lib.setN(42); return n;", 42},
      {"fact(3) + fact(4)", 30},
  });
}

TEST(Language, ArraysOfOneToThreeDimensions) {
  RunTable({
      {"a1[2] = 1.5; a1[3] = a1[2] * 2; return a1[3];", 3},
      {"a1[4] = 2; a1[4] += 0.5; return a1[4];", 2.5f},
      {"a2[2][3] = 7; a2[1][0] += 5; return a2[2][3] * 10 + a2[1][0];", 75},
      {"a3[1][2][3] = 4.5; return a3[1][2][3] + a3[0][0][0];", 4.5f},
      {"int i = 1; a2[i + 1][i] = 3; a2[i + 1][i] *= 4; return a2[2][1];", 12},
      {"for (int i = 0; i < 5; i++) a1[i] = i * i; float s = 0; for (int i = 0; i < 5; i++) s += a1[i]; return s;", 30},
  });
  // Row-major layout: a3[i][j][k] is cell i*E2*E3 + j*E3 + k.
  ScriptRun run = Compile("a3[1][2][3] = 4.5; a2[2][1] = 9;");
  auto* a3 = run.Project.As<TDefineArray>("a3");
  auto* a2 = run.Project.As<TDefineArray>("a2");
  ASSERT_TRUE(a3 && a3->Data && a2 && a2->Data);
  // a3's extents are 2, 3 and 4, so [1][2][3] is 1*12 + 2*4 + 3 = 23. It holds float bits; a2 is
  // int-valued and is read directly.
  EXPECT_EQ(std::bit_cast<float>(a3->Data[23]), 4.5f);
  // a2's second extent is 4, so [2][1] is 2*4 + 1 = 9.
  EXPECT_EQ(static_cast<int32_t>(a2->Data[9]), 9);
}

// 258 stored in a byte property keeps 258 - 256 = 2.
TEST(Language, AssignmentsReachEveryKindOfProperty) {
  RunTable({
      {"f = 2; f *= 3; f -= 1; f /= 2; return f;", 2.5f},
      {"n = 17; n %= 5; return n;", 2},
      {"n = 3; n++; n++; n--; return n;", 4},
      {"App.CameraPosition.y = 3; return App.CameraPosition.y + App.CameraPosition.z;", 13},  // z defaults to 10
      {"App.ClearColor.a = 0.25; return App.ClearColor.a;", 0.25f},
      {"App.FrameRateStyle = 258; return App.FrameRateStyle;", 2},  // a byte keeps the low byte
      {"App.FixedFrameRate = 50; App.FixedFrameRate += 10; return App.FixedFrameRate;", 60},
  });
}

TEST(Language, CodeThatOnlyAssignsLeavesTheResultAlone) {
  ScriptRun run = Compile("f = 4; n = f * 2;");
  // The check compares bits because NaN never compares equal. An unchanged pattern proves the code
  // wrote no result.
  EXPECT_EQ(std::bit_cast<uint32_t>(run.Result), 0x7fc01234u);
  EXPECT_EQ(run.Project.As<TDefineVariable>("f")->Value, 4.0f);
  EXPECT_EQ(run.Project.As<TDefineVariable>("n")->IntValue, 8);
  ScriptRun empty = Compile("  // nothing\n");
  // Code that is only a comment compiles to no components at all.
  EXPECT_EQ(empty.Project.As<TKExpression>("Code")->Expression->Count, 0);
}

namespace {

// The counters live at namespace scope so the capture-free lambdas below can reach them.
int centreCalls = 0, quitCalls = 0;

}  // namespace

TEST(Language, EveryBuiltInFunction) {
  // The hooks are global; they are saved here and restored at the end so later tests see the
  // originals.
  KScriptHost saved = ScriptHooks;
  ScriptHooks.SetMousePos = [](int32_t, int32_t) { centreCalls++; };
  ScriptHooks.Quit = [] { quitCalls++; };
  // round(2.5) + round(3.5) * 10 = 42 means halves round to even: 2 and 4.
  RunTable({
      {"sin(1.5707964)", 1},
      {"sqrt(16)", 4},
      {"cos(0)", 1},
      {"abs(-3)", 3},
      {"frac(-1.25)", -0.25f},
      {"exp(0)", 1},
      {"tan(0.7853982)", 1},
      {"ceil(-1.25)", -1},
      {"floor(-1.25)", -2},
      {"arcCos(1)", 0},
      {"arcSin(1)", 1.5707964f},
      {"round(2.5) + round(3.5) * 10", 42},
      {"randomAround(5, 0)", 5},
      {"arcTan2(1, 0)", 1.5707964f},
      {"noise2(0, 0)", 0},
      {"noise3(0, 0, 0)", 0},
      {"clamp(5, 0, 1)", 1},
      {"power(2, 10)", 1024},
      {"joystickAxis(5, 0)", 0},
      {"joystickButton(0, 33)", 0},
      {"joystickPov(0)", -1},
      {"float r = randomUnit(); return r >= 0 && r < 1;", 1},
  });
  // reseedRandom returns the old state and makes the next number known.
  ScriptRun seeded = Compile("reseedRandom(7); return randomUnit();");
  // The expected value is the seed 7 advanced one step by the multiply-add modulo 2^32, then
  // scaled into [0, 1) by 2^-32.
  EXPECT_FLOAT_EQ(seeded.Result, static_cast<float>(static_cast<uint32_t>(7u * 134775813u + 1u) * 0x1p-32));
  Compile("centerCursor(); quit();");
  // centerCursor reaches the host through SetMousePos, which is why that hook's counter is
  // checked.
  EXPECT_EQ(centreCalls, 1);
  EXPECT_EQ(quitCalls, 1);
  ScriptHooks = saved;
}

TEST(Language, ValueCodeYieldsAFloatAndPlainCodeNoFrame) {
  // An int expression is handed over as a float, as conditions read it.
  ScriptRun run = Compile("2 + 3");
  EXPECT_EQ(run.Result, 5.0f);
  auto* code = run.Project.As<TKExpression>("Code")->Expression;
  ASSERT_GT(code->Count, 0);
  EXPECT_TRUE(ComponentAs<TExpStackFrame>(code->GetComponent(0)));
  auto* ret = ComponentAs<TExpReturn>(code->GetComponent(code->Count - 1));
  ASSERT_TRUE(ret);
  EXPECT_TRUE(ret->HasFrame && ret->HasReturnValue);
  // Code without locals that only assigns needs no frame.
  ScriptRun plain = Compile("f = 1;");
  auto* plainCode = plain.Project.As<TKExpression>("Code")->Expression;
  EXPECT_FALSE(ComponentAs<TExpStackFrame>(plainCode->GetComponent(0)));
  auto* plainRet = ComponentAs<TExpReturn>(plainCode->GetComponent(plainCode->Count - 1));
  ASSERT_TRUE(plainRet);
  // Code with no locals and no value has no frame to leave, and its return carries no value.
  EXPECT_FALSE(plainRet->HasFrame || plainRet->HasReturnValue);
}

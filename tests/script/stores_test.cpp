// Stores whose value takes a long computation, and stores into code itself.
#include "code_builder.h"

using namespace kx;

namespace {

constexpr uint8_t kSub = 1, kAdd = 0;
constexpr uint8_t kNotEqual = 5, kIntegers = 1;

// ---------------------------------------------------------------------------
// An assignment's address is taken before its value is computed. However
// many stores that computation makes (loops, nested and recursive calls),
// the outer assignment still lands on its own word.

class Stores : public ScriptPaths {};
KX_BOTH_PATHS(Stores);

// A library of fillers: each stores `n` times and returns n.
struct Fillers {
  TKLibrary* Library;
  int32_t Identity, FillVariable, FillGrid, Chain;
};

// Emits "for (i = n; i != 0; i--) body" inside a function with the
// argument n at local -3 and i in local 1; `body` may use local 1.
template <class Body> void CountDown(CodeBuilder& lib, Body body) {
  lib.Load(-3).Store(1);
  int32_t loop = lib.Size();
  body(lib);
  lib.Load(1).I(1).OpI(kSub).Misc(1).Store(1).I(0);
  lib.Jump(kNotEqual, loop - lib.Size() - 1, kIntegers);
}

Fillers MakeFillers(ScriptPaths& t, TDefineVariable* other, TDefineArray* grid, TDefineArray* cells, bool useGrid,
                    int32_t n) {
  Fillers f{t.NewLibrary(), 0, 0, 0, 0};
  CodeBuilder lib(f.Library->Source);
  // id(x) = x
  f.Identity = lib.Size();
  lib.Frame(1).Load(-3).Store(0).Return(true, true, 1);
  // fillVariable(n): other = id(i) for every i; a call inside the value
  // keeps each store a store through an address.
  f.FillVariable = lib.Size();
  lib.Frame(2);
  CountDown(lib, [&](CodeBuilder& b) { b.Ptr(Ref(other, "IntValue")).Load(1).UserCall(f.Library, f.Identity).Assign4(); });
  lib.Load(-3).Store(0).Return(true, true, 1);
  // fillGrid(n): grid[i - 1] = i for every i
  f.FillGrid = lib.Size();
  lib.Frame(2);
  CountDown(lib, [&](CodeBuilder& b) { b.Load(1).I(1).OpI(kSub).ArrayWrite(grid).Load(1).Assign4(); });
  lib.Load(-3).Store(0).Return(true, true, 1);
  // chain(d): d == 0 ? fill(n) : (cells[d] = chain(d - 1), d)
  f.Chain = lib.Size();
  lib.Frame(1).Load(-3).I(0).Jump(kNotEqual, 4, kIntegers);
  lib.I(n).UserCall(f.Library, useGrid ? f.FillGrid : f.FillVariable).Store(0).Return(true, true, 1);
  lib.Load(-3).ArrayWrite(cells).Load(-3).I(1).OpI(kSub).UserCall(f.Library, f.Chain).Assign4();
  lib.Load(-3).Store(0).Return(true, true, 1);
  return f;
}

// The first cell of a[first..last] that does not hold expected(index), or -1.
template <class Expected> int32_t FirstWrongCell(const TDefineArray* a, int32_t first, int32_t last, Expected expected) {
  for (int32_t i = first; i <= last; i++)
    if (static_cast<int32_t>(a->Data[i]) != expected(i)) return i;
  return -1;
}

TEST_P(Stores, OuterStoresSurviveTheStoresOfTheirValue) {
  struct Case {
    const char* Name;
    bool IntoArray;  // the outer store: result[0] instead of target.IntValue
    bool UseGrid;    // the filler: grid cells instead of a variable
    int32_t Depth;   // calls between the outer store and the filler, each storing too
    int32_t N;       // stores the filler makes
  };
  const Case cases[] = {
      {"a property set from a loop of variable stores", false, false, 0, 6000},
      {"an array cell set from a loop of cell stores", true, true, 0, 4500},
      {"a property set from a loop of cell stores", false, true, 0, 4500},
      {"nested calls, each with its own pending store", false, true, 3, 4500},
      {"deep recursion over many more stores", true, false, 400, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDefineVariable* target = NewVariable();
    TDefineVariable* other = NewVariable();
    TDefineArray* grid = NewArray(0, c.N);
    TDefineArray* cells = NewArray(0, c.Depth + 1);
    TDefineArray* result = NewArray(0, 1);
    Fillers f = MakeFillers(*this, other, grid, cells, c.UseGrid, c.N);
    CodeBuilder code = NewCode();
    if (c.IntoArray)
      code.I(0).ArrayWrite(result);
    else
      code.Ptr(Ref(target, "IntValue"));
    code.I(c.Depth).UserCall(f.Library, f.Chain).Assign4().Return(false, false);
    Run(code);

    const int32_t expected = c.Depth == 0 ? c.N : c.Depth;
    const int32_t stored = result->Data ? static_cast<int32_t>(result->Data[0]) : 0;
    EXPECT_EQ(c.IntoArray ? stored : target->IntValue, expected);
    EXPECT_EQ(c.IntoArray ? target->IntValue : stored, 0);
    EXPECT_EQ(FirstWrongCell(cells, 1, c.Depth, [&](int32_t d) { return d == 1 ? c.N : d - 1; }), -1);
    if (c.UseGrid) {
      EXPECT_EQ(FirstWrongCell(grid, 0, c.N - 1, [](int32_t j) { return j + 1; }), -1);
      EXPECT_EQ(other->IntValue, 0);
    } else {
      EXPECT_EQ(other->IntValue, 1);
    }
    EXPECT_EQ(Interp.StackDepth, 0);
  }
}

// ---------------------------------------------------------------------------
// Code may write the properties of opcodes (their constants, operators,
// jump offsets). The next run of that code runs it as written, and a write
// into code that is running takes effect at once, as opcode by opcode.

class CodeWrites : public ScriptPaths {
 protected:
  template <class T> T* Item(const CodeBuilder& code, int32_t position) {
    return static_cast<T*>(code.List()->GetComponent(position));
  }
};
KX_BOTH_PATHS(CodeWrites);

// A run that writes code finishes opcode by opcode.
TEST_P(CodeWrites, AnotherListsOpcodesAreRunAsWritten) {
  AllowHandover();
  // Yield(1 + 2), and a jump over "+ 10" that a store can move.
  CodeBuilder sum = NewCode();
  sum.Yield([](CodeBuilder& c) { c.F(1.0f).F(2.0f).OpF(kAdd); });
  CodeBuilder skip = NewCode();
  skip.Yield([](CodeBuilder& c) { c.F(1.0f).Jump(0, 2).F(10.0f).OpF(kAdd); });
  EXPECT_EQ(RunFloat(sum), 3.0f);
  EXPECT_EQ(RunFloat(skip), 1.0f);

  struct Case {
    const char* Name;
    CodeBuilder* Code;
    KPropertyRef Word;
    KCell Value;
    bool IsFloat;
    bool OneByte;
    float Expected;
  };
  const Case cases[] = {
      {"a folded constant", &sum, Ref(Item<TKComponent>(sum, 2), "Constant"), FloatCell(5.0f), true, false, 6.0f},
      {"an operator", &sum, Ref(Item<TKComponent>(sum, 3), "Kind"), IntCell(2), false, true, 5.0f},
      {"the first constant", &sum, Ref(Item<TKComponent>(sum, 1), "Constant"), FloatCell(-1.0f), true, false, -5.0f},
      {"a jump offset", &skip, Ref(Item<TKComponent>(skip, 2), "Destination"), IntCell(0), false, false, 11.0f},
  };
  for (const Case& c : cases) {
    CodeBuilder writer = NewCode();
    writer.Ptr(c.Word);
    c.IsFloat ? writer.F(c.Value.F) : writer.I(c.Value.I);
    (c.OneByte ? writer.Assign1() : writer.Assign4()).Return(false, false);
    Run(writer);
    EXPECT_EQ(RunFloat(*c.Code), c.Expected) << c.Name;
  }
}

// A list that writes its own later constant uses the new value in the same
// run; a recursive function that rewrites itself while it is on the call
// stack goes on as written.
TEST_P(CodeWrites, RunningCodeSeesItsOwnWrites) {
  AllowHandover();
  CodeBuilder self = NewCode();
  self.Frame(1).Ptr(KPropertyRef{}).F(7.0f).Assign4().F(0.0f).Store(0).Return(true, true);
  auto* ptr = Item<TExpPropPtr>(self, 1);
  ptr->Target = Ref(Item<TKComponent>(self, 4), "Constant");
  EXPECT_EQ(RunFloat(self), 7.0f);
  Item<TExpConstantFloat>(self, 4)->Constant = 0.0f;
  self.List()->MarkChanged();
  EXPECT_EQ(RunFloat(self), 7.0f) << "second run";

  // f(n) = n == 0 ? K : (K = n, f(n - 1) + K), where K is the constant the
  // first branch returns, rewritten on the way down.
  TKLibrary* library = NewLibrary();
  CodeBuilder lib(library->Source);
  lib.Frame(1).Load(-3).I(0).Jump(kNotEqual, 3, kIntegers).I(100).Store(0).Return(true, true, 1);
  KPropertyRef k = Ref(Item<TKComponent>(lib, 4), "Constant");
  lib.Ptr(k).Load(-3).Assign4();
  lib.Load(-3).I(1).OpI(kSub).UserCall(library, 0).Value4(k).OpI(kAdd).Store(0).Return(true, true, 1);
  CodeBuilder call = NewCode();
  call.Yield([&](CodeBuilder& c) { c.I(3).UserCall(library, 0); });
  // f(3): K = 3, f(2): K = 2, f(1): K = 1, f(0) = 1; then 1 + 1, 2 + 1, 3 + 1.
  EXPECT_EQ(RunInt(call), 4);
  EXPECT_EQ(Item<TExpConstantInt>(lib, 4)->Constant, 1);
}

}  // namespace

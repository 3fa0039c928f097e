// Built-in functions, the host hooks behind them, and script arrays.
#include <cmath>
#include <numbers>

#include "code_builder.h"

using namespace kx;

namespace {

// Enumerators count up from 0 in the order the interpreter numbers its built-ins, so each value is
// both the Kind of a call opcode and an index into kBuiltinSignatures; bfClamp, for instance,
// comes out as 17.
enum : uint8_t {
  bfSin, bfSqrt, bfCos, bfAbs, bfRandomUnit, bfFrac, bfExp, bfTan, bfCeil, bfFloor, bfArcCos, bfArcSin, bfRound,
  bfRandomAround, bfArcTan2, bfNoise2, bfNoise3, bfClamp, bfPower, bfCenterCursor, bfReseedRandom, bfQuit,
  bfJoystickAxis, bfJoystickButton, bfJoystickPov,
};

class Builtins : public ScriptPaths {
 protected:
  // RandomState is a global that the reseeding test overwrites, so its value is saved here and put
  // back in TearDown.
  void SetUp() override {
    ScriptPaths::SetUp();
    savedRandom_ = RandomState;
  }
  // Hooks go back to NoScriptHost so a FakeHost attached by one test does not answer calls in the
  // next; both resets come before the base TearDown.
  void TearDown() override {
    RandomState = savedRandom_;
    ScriptHooks = NoScriptHost;
    ScriptPaths::TearDown();
  }

  // f(args...) with float arguments.
  float Call(uint8_t function, std::initializer_list<float> args) {
    CodeBuilder code = NewCode();
    code.Yield([&](CodeBuilder& c) {
      for (float a : args) c.F(a);
      c.Call(function);
    });
    return RunFloat(code);
  }
  // Returns the whole cell because axes and the point of view answer floats while buttons answer
  // integers; the caller picks .F or .I.
  KCell CallInts(uint8_t function, std::initializer_list<int32_t> args) {
    CodeBuilder code = NewCode();
    code.Yield([&](CodeBuilder& c) {
      for (int32_t a : args) c.I(a);
      c.Call(function);
    });
    Run(code);
    return ExpressionResult;
  }

 private:
  uint32_t savedRandom_ = 0;
};
KX_BOTH_PATHS(Builtins);

// Results that hang on library rounding are compared with the same Tan, ArcCos, ArcSin, ArcTan2
// and Noise functions; the round cases show halves going to even (2.5 to 2, 3.5 to 4, -2.5 to -2),
// and frac keeps its argument's sign.
TEST_P(Builtins, MathFunctions) {
  struct Case {
    uint8_t Function;
    std::initializer_list<float> Args;
    float Expected;
  };
  const float pi = std::numbers::pi_v<float>;
  const Case cases[] = {
      {bfSin, {0.0f}, 0.0f},          {bfSin, {pi / 2}, 1.0f},          {bfCos, {0.0f}, 1.0f},
      {bfSqrt, {6.25f}, 2.5f},        {bfAbs, {-3.5f}, 3.5f},           {bfExp, {0.0f}, 1.0f},
      {bfFrac, {-1.25f}, -0.25f},     {bfFrac, {2.75f}, 0.75f},         {bfFloor, {-1.25f}, -2.0f},
      {bfCeil, {-1.25f}, -1.0f},      {bfRound, {2.5f}, 2.0f},          {bfRound, {3.5f}, 4.0f},
      {bfRound, {-2.5f}, -2.0f},      {bfClamp, {5, 0, 1}, 1.0f},       {bfClamp, {-5, 0, 1}, 0.0f},
      {bfClamp, {0.25f, 0, 1}, 0.25f}, {bfPower, {0, 0}, 1.0f},         {bfPower, {2, 10}, 1024.0f},
      {bfTan, {0.0f}, Tan(0.0f)},     {bfArcCos, {1.0f}, ArcCos(1.0f)}, {bfArcSin, {1.0f}, ArcSin(1.0f)},
      {bfArcTan2, {1, -1}, ArcTan2(1, -1)}, {bfNoise2, {0.3f, 1.7f}, Noise2(0.3f, 1.7f)},
      {bfNoise3, {0.3f, 1.7f, 2.2f}, Noise3(0.3f, 1.7f, 2.2f)},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(Call(c.Function, c.Args), c.Expected) << kBuiltinSignatures[c.Function].Name;
  // Out-of-domain results are checked with isnan because NaN never compares equal, not even to
  // itself.
  EXPECT_TRUE(std::isnan(Call(bfSqrt, {-1.0f})));
  EXPECT_TRUE(std::isnan(Call(bfArcSin, {2.0f})));
}

// Each case would give a different answer with its arguments swapped: arcTan2(-1, 0) is -pi/2 and
// power(2, 3) is 8.
TEST_P(Builtins, ArgumentOrder) {
  // The first argument is pushed first: arcTan2(y, x), clamp(x, lo, hi).
  EXPECT_FLOAT_EQ(Call(bfArcTan2, {0, -1}), std::numbers::pi_v<float>);
  EXPECT_FLOAT_EQ(Call(bfClamp, {0.5f, 1, 2}), 1.0f);
  EXPECT_FLOAT_EQ(Call(bfPower, {3, 2}), 9.0f);
}

TEST_P(Builtins, ReseedingMakesTheSequenceRepeat) {
  // The next unit random is state × 134775813 + 1 modulo 2^32, scaled by 2^-32; from seed 7 that
  // is 943430692 × 2^-32, about 0.22.
  RandomState = 1234;
  EXPECT_EQ(Call(bfReseedRandom, {7.0f}), 1234.0f) << "answers the previous seed";
  EXPECT_EQ(RandomState, 7u);
  EXPECT_EQ(Call(bfRandomUnit, {}), static_cast<float>((7u * 134775813u + 1u) * 0x1p-32));

  // All bits set reads as signed -1, and the new seed -3.5 is rounded half to even to -4 before
  // being stored unsigned.
  RandomState = 0xFFFFFFFFu;
  EXPECT_EQ(Call(bfReseedRandom, {-3.5f}), -1.0f) << "the seed reads as a signed integer";
  EXPECT_EQ(RandomState, static_cast<uint32_t>(-4)) << "rounded to even";

  Call(bfReseedRandom, {99.0f});
  // Both values are drawn in the same order after the same seed, so they must repeat;
  // randomAround(5, 1) has to fall in [4, 6).
  const float unit = Call(bfRandomUnit, {}), around = Call(bfRandomAround, {5, 1});
  Call(bfReseedRandom, {99.0f});
  EXPECT_EQ(Call(bfRandomUnit, {}), unit);
  EXPECT_EQ(Call(bfRandomAround, {5, 1}), around);
  EXPECT_GE(around, 4.0f);
  EXPECT_LT(around, 6.0f);
}

// A stand-in for the platform: one joystick, counted calls.
struct FakeHost {
  // The hook lambdas capture nothing, so what they record goes into static members; Attach zeroes
  // only quits, not the cursor.
  static inline int quits = 0, cursorX = -1, cursorY = -1;
  static void Attach() {
    quits = 0;
    ScriptHooks.Quit = [] { quits++; };
    ScriptHooks.SetMousePos = [](int32_t x, int32_t y) { cursorX = x, cursorY = y; };
    // An 801 × 601 screen gives a centre of 400, 300, so the half is taken by integer division.
    ScriptHooks.ScreenWidth = [] { return int32_t{801}; };
    ScriptHooks.ScreenHeight = [] { return int32_t{601}; };
    ScriptHooks.JoystickCount = [] { return int32_t{1}; };
    ScriptHooks.JoystickAxis = [](int32_t, int32_t axis) { return axis == 1 ? -0.5f : 0.0f; };
    // Bits 1 and 2 are set: buttons 1 and 2 read as pressed, button 0 not.
    ScriptHooks.JoystickButtons = [](int32_t) { return 0b0110u; };
    ScriptHooks.JoystickPov = [](int32_t) { return 90.0f; };
  }
};

TEST_P(Builtins, JoysticksWithoutAndWithADevice) {
  EXPECT_EQ(CallInts(bfJoystickAxis, {5, 0}).F, 0.0f);
  EXPECT_EQ(CallInts(bfJoystickPov, {0}).F, -1.0f);
  EXPECT_EQ(CallInts(bfJoystickButton, {0, 1}).I, 0);

  FakeHost::Attach();
  struct Case {
    uint8_t Function;
    std::initializer_list<int32_t> Args;
    float Float;
    int32_t Int;
  };
  // A joystick index outside 0 to count - 1, or a negative axis, answers as if no device were
  // there; button 33 reads like button 1 and button 32 like button 0, so the index wraps at 32.
  const Case cases[] = {
      {bfJoystickAxis, {0, 1}, -0.5f, 0}, {bfJoystickAxis, {1, 1}, 0.0f, 0}, {bfJoystickAxis, {-1, 1}, 0.0f, 0},
      {bfJoystickAxis, {0, -1}, 0.0f, 0}, {bfJoystickPov, {0}, 90.0f, 0},     {bfJoystickPov, {1}, -1.0f, 0},
      {bfJoystickPov, {-3}, -1.0f, 0},    {bfJoystickButton, {0, 1}, 0, 1},  {bfJoystickButton, {0, 0}, 0, 0},
      {bfJoystickButton, {0, 33}, 0, 1},  {bfJoystickButton, {0, 32}, 0, 0}, {bfJoystickButton, {1, 1}, 0, 0},
  };
  for (const Case& c : cases) {
    KCell r = CallInts(c.Function, c.Args);
    if (c.Function == bfJoystickButton)
      EXPECT_EQ(r.I, c.Int) << kBuiltinSignatures[c.Function].Name << " " << *c.Args.begin() << "," << *(c.Args.end() - 1);
    else
      EXPECT_EQ(r.F, c.Float) << kBuiltinSignatures[c.Function].Name << " " << *c.Args.begin() << "," << *(c.Args.end() - 1);
  }
}

// Quit and centre-cursor push nothing: the value below them survives.
TEST_P(Builtins, FunctionsWithoutResult) {
  // Neither built-in leaves a value, so what Yield stores is the argument pushed before the call.
  FakeHost::Attach();
  EXPECT_EQ(Call(bfQuit, {3.0f}), 3.0f);
  EXPECT_EQ(FakeHost::quits, 1);
  EXPECT_EQ(Call(bfCenterCursor, {4.0f}), 4.0f);
  EXPECT_EQ(FakeHost::cursorX, 400);
  EXPECT_EQ(FakeHost::cursorY, 300);
  ScriptHooks = NoScriptHost;
  EXPECT_EQ(Call(bfQuit, {5.0f}), 5.0f) << "no application attached";
}

// ---------------------------------------------------------------------------
// Arrays

class Arrays : public ScriptPaths {
 protected:
  // Indices go on the stack before ArrayWrite and the value after it, then Assign4 stores one
  // 32-bit word; nothing is returned.
  void Write(TDefineArray* a, std::initializer_list<int32_t> indices, int32_t value) {
    CodeBuilder code = NewCode();
    for (int32_t i : indices) code.I(i);
    code.ArrayWrite(a).I(value).Assign4().Return(false, false);
    Run(code);
  }
  int32_t Read(TDefineArray* a, std::initializer_list<int32_t> indices) {
    CodeBuilder code = NewCode();
    code.Yield([&](CodeBuilder& c) {
      for (int32_t i : indices) c.I(i);
      c.ArrayRead(a);
    });
    return RunInt(code);
  }
};
KX_BOTH_PATHS(Arrays);

TEST_P(Arrays, RowMajorAddressing) {
  struct Case {
    uint8_t Dimensions;
    int32_t E1, E2, E3;
    std::initializer_list<int32_t> Indices;
    int32_t Cell, CellCount;
  };
  // Indices are pushed outermost first: with extents 3 and 4, indices {2, 3} address cell 2 × 4 +
  // 3 = 11. Every expected count equals E1 × (E2 + 1) × (E3 + 1), so 3 and 4 give 15.
  const Case cases[] = {
      {1, 8, 2, 0, {5, 1}, 11, 24},   // the 8 x 2 example: 8 x 3 x 1 cells
      {0, 5, 0, 0, {4}, 4, 5},         // one dimension: exactly its extent
      {1, 3, 4, 0, {2, 3}, 11, 15},
      {2, 2, 3, 4, {1, 2, 3}, 23, 40}, // i2 E2 E3 + i1 E3 + i0
      {7, 2, 3, 4, {1, 0, 0}, 12, 40}, // dimensions above 2 count as 2
  };
  for (const Case& c : cases) {
    TDefineArray* a = NewArray(c.Dimensions, c.E1, c.E2, c.E3);
    // Storage is made on first access and zero-filled, which the read below triggers.
    EXPECT_EQ(a->Data, nullptr);
    EXPECT_EQ(Read(a, c.Indices), 0) << "zeroed before any write";
    ASSERT_NE(a->Data, nullptr);
    EXPECT_EQ(a->CellCount, c.CellCount);
    Write(a, c.Indices, 77);
    // Data holds raw words, hence the unsigned 77u.
    EXPECT_EQ(a->Data[c.Cell], 77u) << "cell " << c.Cell;
    EXPECT_EQ(Read(a, c.Indices), 77);
  }
}

TEST_P(Arrays, FloatCellsAndSizeChangesAfterAllocation) {
  TDefineArray* a = NewArray(0, 4);
  CodeBuilder write = NewCode();
  // Cell 2 keeps the bits of 1.5, and the read treats them as a float again: 1.5 × 2 = 3.
  write.I(2).ArrayWrite(a).F(1.5f).Assign4().Return(false, false);
  Run(write);
  CodeBuilder read = NewCode();
  read.Yield([&](CodeBuilder& c) { c.I(2).ArrayRead(a).F(2.0f).OpF(2); });
  EXPECT_EQ(RunFloat(read), 3.0f);
  a->Extent1 = 2;  // shrinking narrows what may be addressed; nothing is reallocated
  EXPECT_EQ(a->CellCount, 4);
  EXPECT_EQ(Read(a, {1}), 0);
}

// Clones get their own array, empty until first used.
TEST_P(Arrays, ClonesStartEmpty) {
  auto* model = Own(CreateComponent<TLogicalGroup>());
  auto* a = CreateComponent<TDefineArray>(model->Children);
  a->Extent1 = 3;
  Write(a, {1}, 5);
  // Clone copies the extents but not the storage, so the copy reads zero while the original keeps
  // 5.
  auto* clone = Own(static_cast<TLogicalGroup*>(model->Clone()));
  auto* copy = static_cast<TDefineArray*>(clone->Children->GetComponent(0));
  EXPECT_EQ(copy->Extent1, 3);
  EXPECT_EQ(copy->Data, nullptr);
  EXPECT_EQ(Read(copy, {1}), 0);
  EXPECT_EQ(Read(a, {1}), 5);
}

}  // namespace

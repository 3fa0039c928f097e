// The built-in functions of TExpFuncCall and the cells of script arrays.
#include <cmath>
#include <cstdlib>

#include "script/script_local.h"

namespace {

// Arguments and results as the table of built-ins marks them.
float Arg(const KCell* at, int i) { return at[i].F; }
int32_t IntArg(const KCell* at, int i) { return at[i].I; }
void Result(KCell* at, float f) { at[0] = FloatCell(f); }

bool JoystickPresent(int32_t joystick) { return joystick >= 0 && joystick < ScriptHooks.JoystickCount(); }

void CenterCursor(KCell*) { ScriptHooks.SetMousePos(ScriptHooks.ScreenWidth() / 2, ScriptHooks.ScreenHeight() / 2); }

// Answers the seed in use and starts the sequence again from the new one.
void ReseedRandom(KCell* at) {
  float previous = static_cast<float>(static_cast<int32_t>(RandomState));
  RandomState = static_cast<uint32_t>(RoundToInt(Arg(at, 0)));
  Result(at, previous);
}

void JoystickAxis(KCell* at) {
  int32_t joystick = IntArg(at, 0), axis = IntArg(at, 1);
  Result(at, JoystickPresent(joystick) && axis >= 0 ? ScriptHooks.JoystickAxis(joystick, axis) : 0.0f);
}

// Like the x86 shift the button number counts modulo 32.
void JoystickButton(KCell* at) {
  int32_t joystick = IntArg(at, 0), button = IntArg(at, 1);
  uint32_t mask = JoystickPresent(joystick) ? ScriptHooks.JoystickButtons(joystick) : 0;
  at[0] = IntCell(static_cast<int32_t>((mask >> (button & 31)) & 1));
}

void JoystickPov(KCell* at) {
  int32_t joystick = IntArg(at, 0);
  Result(at, JoystickPresent(joystick) ? ScriptHooks.JoystickPov(joystick) : -1.0f);
}

}  // namespace

// Indexed by the function code stored in TExpFuncCall.Kind.
const KBuiltin kBuiltins[kBuiltinCount] = {
    {"sin", 1, 1, nullptr, [](float x) { return std::sin(x); }},
    {"sqrt", 1, 1, nullptr, [](float x) { return std::sqrt(x); }},
    {"cos", 1, 1, nullptr, [](float x) { return std::cos(x); }},
    {"abs", 1, 1, nullptr, [](float x) { return std::fabs(x); }},
    {"randomUnit", 0, 1, [](KCell* at) { Result(at, RandomFloat()); }, nullptr},
    {"frac", 1, 1, nullptr, FractionalPart},
    {"exp", 1, 1, nullptr, [](float x) { return std::exp(x); }},
    {"tan", 1, 1, nullptr, Tan},
    {"ceil", 1, 1, nullptr, CeilFloat},
    {"floor", 1, 1, nullptr, FloorFloat},
    {"arcCos", 1, 1, nullptr, ArcCos},
    {"arcSin", 1, 1, nullptr, ArcSin},
    {"round", 1, 1, nullptr, [](float x) { return static_cast<float>(RoundToInt(x)); }},
    {"randomAround", 2, 1, [](KCell* at) { Result(at, RandomAround(Arg(at, 0), Arg(at, 1))); }, nullptr},
    {"arcTan2", 2, 1, [](KCell* at) { Result(at, ArcTan2(Arg(at, 0), Arg(at, 1))); }, nullptr},
    {"noise2", 2, 1, [](KCell* at) { Result(at, Noise2(Arg(at, 0), Arg(at, 1))); }, nullptr},
    {"noise3", 3, 1, [](KCell* at) { Result(at, Noise3(Arg(at, 0), Arg(at, 1), Arg(at, 2))); }, nullptr},
    {"clamp", 3, 1, [](KCell* at) { Result(at, Clamp(Arg(at, 0), Arg(at, 1), Arg(at, 2))); }, nullptr},
    {"power", 2, 1, [](KCell* at) { Result(at, Power(Arg(at, 0), Arg(at, 1))); }, nullptr},
    {"centerCursor", 0, 0, CenterCursor, nullptr},
    {"reseedRandom", 1, 1, ReseedRandom, nullptr},
    {"quit", 0, 0, [](KCell*) { ScriptHooks.Quit(); }, nullptr},
    {"joystickAxis", 2, 1, JoystickAxis, nullptr},
    {"joystickButton", 2, 1, JoystickButton, nullptr},
    {"joystickPov", 1, 1, JoystickPov, nullptr},
};

// ---------------------------------------------------------------------------
// Arrays

namespace {

constexpr int64_t kMaxArrayCells = int64_t{64} << 20;

}  // namespace

uint32_t* TDefineArray::ElementCell(const KCell* indices, const char*& problem) {
  const int32_t extents[3] = {Extent1, Extent2, Extent3};
  if (!Data) {
    const int64_t factors[3] = {Extent1, int64_t{Extent2} + 1, int64_t{Extent3} + 1};
    int64_t count = 1;
    for (int64_t f : factors) {
      if (f < 1) {
        problem = "array with no cells";
        return nullptr;
      }
      count *= f;
      if (count > kMaxArrayCells) {
        problem = "array larger than 64 Mi cells";
        return nullptr;
      }
    }
    Data = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(count), sizeof(uint32_t)));
    if (!Data) {
      problem = "no memory for an array";
      return nullptr;
    }
    CellCount = static_cast<int32_t>(count);
  }
  // Row-major: the first index pushed is the outermost.
  int64_t k = 0;
  for (int32_t d = 0; d < Rank(); d++) {
    int32_t i = indices[d].I;
    if (i < 0 || i >= extents[d]) {
      problem = "array index outside its extents";
      return nullptr;
    }
    k = k * extents[d] + i;
  }
  if (k >= CellCount) {
    problem = "array index outside the cells allocated";
    return nullptr;
  }
  return &Data[k];
}

uint32_t* TDefineArray::CellAddress() {
  int32_t rank = Rank();
  if (!HasCells(rank)) return nullptr;
  const char* problem;
  uint32_t* cell = ElementCell(&Interp.Stack[Interp.StackDepth - rank], problem);
  if (!cell) {
    Fault(problem);
    return nullptr;
  }
  Interp.StackDepth -= rank;
  return cell;
}

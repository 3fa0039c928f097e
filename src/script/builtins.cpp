// The built-in functions of TExpFuncCall and the cells of script arrays.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/script_local.h"

namespace kx {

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

float Sin(float x) { return std::sin(x); }
float Sqrt(float x) { return std::sqrt(x); }
float Cos(float x) { return std::cos(x); }
float Abs(float x) { return std::fabs(x); }
float Exp(float x) { return std::exp(x); }
float Round(float x) { return static_cast<float>(RoundToInt(x)); }

void RandomUnit(KCell* at) { Result(at, RandomFloat()); }
void Quit(KCell*) { ScriptHooks.Quit(); }

// One line: frame, where the call is, its label and the value.
void WriteTrace(const char* value) {
  const KCodePos& at = Interp.Code;
  const TKComponent* op = at.List ? static_cast<const TKComponent*>(at.List->Items[at.Position]) : nullptr;
  std::string label = op && op->Place && !op->Place->Label.empty() ? op->Place->Label + " = " : "";
  std::fprintf(stderr, "korrix: trace: frame %d, %s: %s%s\n", static_cast<int>(ScriptHooks.FrameNumber()),
               ComponentWhere(op).c_str(), label.c_str(), value);
}

#if defined(__cpp_lib_to_chars)
void ShortestFloatText(char (&text)[32], float value) { *std::to_chars(text, text + sizeof text - 1, value).ptr = 0; }
#else
// What std::to_chars writes, for a standard library without it (the web
// build's): the fewest significant digits that read back as the same float,
// in fixed or exponent form, whichever is shorter (fixed on a tie).
void ShortestFloatText(char (&text)[32], float value) {
  int digits = 1;
  while (digits < 9) {
    std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
    digits++;
  }
  std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(value));
  if (!std::isfinite(value)) return;
  const char* mark = std::strchr(text, 'e');
  const int exponent = mark ? std::atoi(mark + 1) : 0;
  char fixed[64];
  std::snprintf(fixed, sizeof fixed, "%.*f", std::max(0, digits - 1 - exponent), static_cast<double>(value));
  if (std::strlen(fixed) <= std::strlen(text)) std::snprintf(text, sizeof text, "%s", fixed);
}
#endif

// Shortest text that reads back as the same float.
void TraceFloat(KCell* at) {
  char text[32];
  ShortestFloatText(text, Arg(at, 0));
  WriteTrace(text);
}

void TraceInt(KCell* at) { WriteTrace(std::to_string(IntArg(at, 0)).c_str()); }

}  // namespace

constexpr KBuiltinSignature kBuiltinSignatures[kBuiltinCount] = {
    {"sin", "f", 'f', true},          {"sqrt", "f", 'f', true},          {"cos", "f", 'f', true},
    {"abs", "f", 'f', true},          {"randomUnit", "", 'f', false},    {"frac", "f", 'f', true},
    {"exp", "f", 'f', true},          {"tan", "f", 'f', true},           {"ceil", "f", 'f', true},
    {"floor", "f", 'f', true},        {"arcCos", "f", 'f', true},        {"arcSin", "f", 'f', true},
    {"round", "f", 'f', true},        {"randomAround", "ff", 'f', false}, {"arcTan2", "ff", 'f', true},
    {"noise2", "ff", 'f', true},      {"noise3", "fff", 'f', true},      {"clamp", "fff", 'f', true},
    {"power", "ff", 'f', true},       {"centerCursor", "", 'v', false},  {"reseedRandom", "f", 'f', false},
    {"quit", "", 'v', false},         {"joystickAxis", "ii", 'f', true}, {"joystickButton", "ii", 'i', true},
    {"joystickPov", "i", 'f', true},  {"trace", "f", 'v', false},       {"traceInt", "i", 'v', false},
};

// Indexed like kBuiltinSignatures, whose names are in the comments.
constexpr KBuiltin kBuiltins[kBuiltinCount] = {
    {1, 1, Sin, nullptr, nullptr, nullptr},  // sin
    {1, 1, Sqrt, nullptr, nullptr, nullptr},  // sqrt
    {1, 1, Cos, nullptr, nullptr, nullptr},  // cos
    {1, 1, Abs, nullptr, nullptr, nullptr},  // abs
    {0, 1, nullptr, nullptr, nullptr, RandomUnit},  // randomUnit
    {1, 1, FractionalPart, nullptr, nullptr, nullptr},  // frac
    {1, 1, Exp, nullptr, nullptr, nullptr},  // exp
    {1, 1, Tan, nullptr, nullptr, nullptr},  // tan
    {1, 1, CeilFloat, nullptr, nullptr, nullptr},  // ceil
    {1, 1, FloorFloat, nullptr, nullptr, nullptr},  // floor
    {1, 1, ArcCos, nullptr, nullptr, nullptr},  // arcCos
    {1, 1, ArcSin, nullptr, nullptr, nullptr},  // arcSin
    {1, 1, Round, nullptr, nullptr, nullptr},  // round
    {2, 1, nullptr, RandomAround, nullptr, nullptr},  // randomAround
    {2, 1, nullptr, ArcTan2, nullptr, nullptr},  // arcTan2
    {2, 1, nullptr, Noise2, nullptr, nullptr},  // noise2
    {3, 1, nullptr, nullptr, Noise3, nullptr},  // noise3
    {3, 1, nullptr, nullptr, Clamp, nullptr},  // clamp
    {2, 1, nullptr, Power, nullptr, nullptr},  // power
    {0, 0, nullptr, nullptr, nullptr, CenterCursor},  // centerCursor
    {1, 1, nullptr, nullptr, nullptr, ReseedRandom},  // reseedRandom
    {0, 0, nullptr, nullptr, nullptr, Quit},  // quit
    {2, 1, nullptr, nullptr, nullptr, JoystickAxis},  // joystickAxis
    {2, 1, nullptr, nullptr, nullptr, JoystickButton},  // joystickButton
    {1, 1, nullptr, nullptr, nullptr, JoystickPov},  // joystickPov
    {1, 0, nullptr, nullptr, nullptr, TraceFloat, true},  // trace
    {1, 0, nullptr, nullptr, nullptr, TraceInt, true},  // traceInt
};

// The interpreter's argument and result counts follow the signatures.
constexpr bool CountsMatchSignatures() {
  for (int i = 0; i < kBuiltinCount; i++) {
    int args = 0;
    while (kBuiltinSignatures[i].Args[args]) args++;
    if (kBuiltins[i].Args != args || kBuiltins[i].Results != (kBuiltinSignatures[i].Result == 'v' ? 0 : 1))
      return false;
  }
  return true;
}
static_assert(CountsMatchSignatures(), "a built-in's counts differ from its signature");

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

}  // namespace kx

// Scripting: the stack machine that runs compiled code lists, its built-in
// functions, and script variables, constants, arrays and function libraries.
//
// USAGE
//
// Code is a pkExpression property: a TKComponentList of opcode components
// (TExp... classes), executed from position 0. Run it and read its value:
//
//   RunCode(Expression);                   // runs the list to its end
//   float v = ExpressionResult.F;          // or .I when the code leaves an int
//
// ExpressionResult changes only when a run ends with exactly one cell on the
// stack; an empty list, or code that only assigns, leaves it as it was.
// Callers that pass values in or out copy them into NotStored properties of
// their own component before the run and read them back after it.
//
// Runs do not nest and use one global interpreter state (main thread only).
//
// The first run of a list decodes it into a compact form that later runs
// reuse (one dispatch per instruction, nothing allocated per run, fit for a
// run per pixel). Every write to an opcode's properties is seen by the next
// run: SetProperty marks the list changed; code, animators and file reads,
// which write the words in place, call ValueWritten() on the opcode. C++
// code that adds, removes or reorders the opcodes of a list that has
// already run, or writes their fields directly, must call MarkChanged() on
// the list. The project reader and Clone build fresh lists, which need
// nothing.
//
// Arrays: a TDefineArray allocates its zeroed cells on first access, in
// row-major order (a[i][j] is cell i * Extent2 + j), and never resizes.
// A user function of a TKLibrary is known by the position of its first
// instruction; calls, frames and returns follow the calling convention of
// TExpStackFrame, TExpAccessLocal and TExpReturn.
//
// Malformed code never touches memory outside the stack, the code lists and
// the arrays: a stack overflow or underflow, a jump or call outside its list,
// a bad return address, an unknown operator/function/convert code, a null
// reference, an array index outside its extents and the like stop that run.
// ExpressionResult then keeps its value, the caller carries on, and the
// problem is written once per code list to standard error with the position
// of the opcode.
//
// Cells are 64 bits. Floats and integers live in the low 32 bits with the
// high half zero; the address pushed by TExpPropPtr or TExpArrayWrite and
// the return address of a call are tagged in the high half, so a number can
// never be taken for an address.
//
// Built-ins that reach the application or the input devices go through
// ScriptHooks (below): the platform and application fill it in at start-up;
// until then it reports no joystick, moves no cursor and ignores quit.
//
// trace(value) (built-ins "trace" and "traceInt") writes the frame number,
// where the call was written (the source place of its opcode, else the
// opcode's path in the tree), its label if the source gave one, and the
// value to standard error. A code list reaches trace through the plain
// path, so lists that never call it run as fast as before.
#pragma once

#include "core/kcore.h"

namespace kx {

// ---------------------------------------------------------------------------
// Interpreter

union KCell {
  float F;
  int32_t I;
  uint64_t Bits;
};

constexpr int ExpressionStackSize = 4097;

// Result of the last run that ended with exactly one cell on the stack.
extern KCell ExpressionResult;

// Runs a code list to its end.
void RunCode(TKComponentList* code);

// Running one code list for many elements (pixels, vertices) at once. Each
// lane is a 32-bit word the code reads or writes (a property word of the
// caller's component) and the element values behind it. The call does what
// this loop does, with the same results bit for bit:
//
//   for (int32_t i = 0; i < count; i++) {
//     for (lane : lanes) if (lane.In) *lane.Word = lane.In[i * lane.InStride];
//     RunCode(code);
//     for (lane : lanes) if (lane.Out) lane.Out[i * lane.OutStride] = *lane.Word;
//   }
//
// A lane without In carries its word from element to element. Where the
// code lets it, the elements run side by side, one instruction across many
// of them; code that stops, or whose elements take different branches, is
// run element by element instead, so stops are reported as RunCode reports
// them. False, with nothing run, when the code cannot run this way at all
// (it calls a library function or a built-in with effects, writes a word
// outside its lanes or an input-only lane, reads a carried lane, ...): the
// caller then runs its own loop.
struct KLane {
  float* Word;
  const float* In;    // element i at In[i * InStride], or null
  int32_t InStride;   // 0: the same value for every element
  float* Out;         // element i at Out[i * OutStride], or null
  int32_t OutStride;
};
bool RunCodeOver(TKComponentList* code, const KLane* lanes, int32_t laneCount, int32_t count);

// Stopping code that does not end. After RequestInterrupt every run stops at
// its next backward jump or call, with the fault "interrupted"; the first
// such stop is reported, with its position, and later ones are not. Safe to
// call from a signal handler or another thread. ScriptHooks.InterruptWanted
// is asked after every few thousand backward jumps and calls.
void RequestInterrupt();
bool InterruptRequested();
// Lets code run again (tests; a host that carries on after an interrupt).
void ClearInterrupt();

// Puts the interpreter back as it was at start: no interrupt, empty stack
// cells (no stale locals), every handle of earlier runs stale and the
// counters at zero. For tests that must not see what others left.
void ResetScriptState();

// While one lives, at most one stopped run is reported: for producers that
// run the same code for every pixel or vertex, where the same fault would
// otherwise be reported (and its report built) again and again.
class KSingleStopReport {
 public:
  KSingleStopReport();
  ~KSingleStopReport();
  KSingleStopReport(const KSingleStopReport&) = delete;
  KSingleStopReport& operator=(const KSingleStopReport&) = delete;

 private:
  bool outer_;
};

// ---------------------------------------------------------------------------
// What the built-ins need from the application and the platform.

struct KScriptHost {
  void (*SetMousePos)(int32_t x, int32_t y);    // drawing-area coordinates
  int32_t (*ScreenWidth)();
  int32_t (*ScreenHeight)();
  void (*Quit)();                                // the application's Terminating
  int32_t (*JoystickCount)();
  float (*JoystickAxis)(int32_t joystick, int32_t axis);  // 0 for a missing axis
  uint32_t (*JoystickButtons)(int32_t joystick);          // button bit mask
  float (*JoystickPov)(int32_t joystick);                 // degrees, -1 centred
  // Asked now and then while code runs for a long time (see
  // RequestInterrupt); true interrupts it. The platform answers whether the
  // window was closed while the frame loop could not see it.
  bool (*InterruptWanted)();
  int32_t (*FrameNumber)();  // frames run so far, for trace
};

// The host in use: the platform and application assign its members at
// start-up. It starts as NoScriptHost (no joystick, no cursor, quit ignored).
extern KScriptHost ScriptHooks;
extern const KScriptHost NoScriptHost;

// ---------------------------------------------------------------------------
// Component classes

struct KProgram;
struct KOp;
class TDefineArray;
class TKLibrary;

// Runs its code list as one step of a command list.
class TKExpression : public TCommand {
  KX_CLASS(TKExpression)
  TKComponentList* Expression = nullptr;
  void Execute() override;
};

// One instruction of a code list.
class TExpBase : public TKComponent {
  KX_ABSTRACT_CLASS(TExpBase)
  ~TExpBase() override;
  // The instruction's effect on the interpreter state.
  virtual void Execute() = 0;
  // Its decoded form (see RunCode's fast path).
  virtual void Translate(KOp& op) const = 0;
  void ValueWritten() override;
  KProgram* Program = nullptr;  // decoded form of the list holding this opcode
};

class TExpConstantFloat : public TExpBase {
  KX_CLASS(TExpConstantFloat)
  float Constant = 0;
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpConstantInt : public TExpBase {
  KX_CLASS(TExpConstantInt)
  int32_t Constant = 0;
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpOpBinaryBase : public TExpBase {
  KX_ABSTRACT_CLASS(TExpOpBinaryBase)
  uint8_t Kind = 0;  // 0 add, 1 subtract, 2 multiply, 3 divide
};

class TExpOpBinaryFloat : public TExpOpBinaryBase {
  KX_CLASS(TExpOpBinaryFloat)
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpOpBinaryInt : public TExpOpBinaryBase {
  KX_CLASS(TExpOpBinaryInt)
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpPropValueBase : public TExpBase {
  KX_ABSTRACT_CLASS(TExpPropValueBase)
  KPropertyRef Source = {};
};

class TExpPropValue4 : public TExpPropValueBase {
  KX_CLASS(TExpPropValue4)
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpPropValue1 : public TExpPropValueBase {
  KX_CLASS(TExpPropValue1)
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpPropPtr : public TExpBase {
  KX_CLASS(TExpPropPtr)
  KPropertyRef Target = {};
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpJump : public TExpBase {
  KX_CLASS(TExpJump)
  uint8_t Kind = 0;          // 0 always, 1 <, 2 >, 3 <=, 4 >=, 5 !=, 6 ==, above: always after popping
  int32_t Destination = 0;   // relative to the slot after the jump
  uint8_t OperandType = 0;   // 0 floats, otherwise integers
  void Execute() override;
  void Translate(KOp& op) const override;
};

// The built-in functions as scripts see them, indexed by the code in
// TExpFuncCall.Kind: argument types one letter each (f float, i int), the
// result type (f, i, or v for none) and whether a call has no effect beyond
// its result. The compiler and the listings read this table too. Codes 25
// and 26 (trace of a float and of an int) are our own addition.
struct KBuiltinSignature {
  const char* Name;
  const char* Args;
  char Result;
  bool Pure;
};
constexpr int kBuiltinCount = 27;
extern const KBuiltinSignature kBuiltinSignatures[kBuiltinCount];

class TExpFuncCall : public TExpBase {
  KX_CLASS(TExpFuncCall)
  uint8_t Kind = 0;  // built-in function code
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpArrayRead : public TExpBase {
  KX_CLASS(TExpArrayRead)
  TDefineArray* TheArray = nullptr;
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpArrayWrite : public TExpBase {
  KX_CLASS(TExpArrayWrite)
  TDefineArray* TheArray = nullptr;
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpStackFrame : public TExpBase {
  KX_CLASS(TExpStackFrame)
  int32_t Size = 0;
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpAccessLocal : public TExpBase {
  KX_CLASS(TExpAccessLocal)
  uint8_t Kind = 0;    // 0 load, 1 store
  int32_t Index = 0;   // cell offset from the frame
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpReturn : public TExpBase {
  KX_CLASS(TExpReturn)
  uint8_t HasFrame = 0;
  uint8_t Reserved = 0;
  uint8_t HasReturnValue = 0;
  int32_t ArgCount = 0;
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpMisc : public TExpBase {
  KX_CLASS(TExpMisc)
  uint8_t Kind = 0;  // 0 drop, 1 duplicate
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpUserFuncCall : public TExpBase {
  KX_CLASS(TExpUserFuncCall)
  TKLibrary* Library = nullptr;
  int32_t FunctionIndex = 0;
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpConvert : public TExpBase {
  KX_CLASS(TExpConvert)
  uint8_t Kind = 0;  // 0 float to integer, 1 integer to float
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpAssign4 : public TExpBase {
  KX_CLASS(TExpAssign4)
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TExpAssign1 : public TExpBase {
  KX_CLASS(TExpAssign1)
  void Execute() override;
  void Translate(KOp& op) const override;
};

class TDefineVariableBase : public TKComponent {
  KX_ABSTRACT_CLASS(TDefineVariableBase)
  uint8_t ValueType = 0;  // kept for the authoring tool; the runtime ignores it
};

// A script variable: code reads and writes Value or IntValue directly.
class TDefineVariable : public TDefineVariableBase {
  KX_CLASS(TDefineVariable)
  float Value = 0;
  int32_t IntValue = 0;
};

class TDefineConstant : public TKComponent {
  KX_CLASS(TDefineConstant)
  float Value = 0;
};

// An array of 32-bit cells in one to three dimensions, allocated zeroed on
// first access and never resized.
class TDefineArray : public TDefineVariableBase {
  KX_CLASS(TDefineArray)
  uint8_t Dimensions = 0;  // 0 one dimension, 1 two, 2 three
  int32_t Extent1 = 0;
  int32_t Extent2 = 0;
  int32_t Extent3 = 0;
  int32_t CellCount = 0;      // run-time: cells of Data
  uint32_t* Data = nullptr;   // run-time: owned, null until first access
  ~TDefineArray() override;

  // Number of indices an element takes (Dimensions above 2 count as 2).
  int32_t Rank() const { return (Dimensions < 2 ? Dimensions : 2) + 1; }
  // Pops the indices of one element from the expression stack and returns
  // its cell; null when the run must stop.
  uint32_t* CellAddress();
  // The cell of the element whose indices, outermost first, are the integer
  // cells indices[0 .. Rank()-1]. Allocates the zeroed cells on first use.
  // Null, with `problem` set, for an index outside the current extents or
  // the allocation, or for sizes that give no cells or too many.
  uint32_t* ElementCell(const KCell* indices, const char*& problem);
};

// User functions, one after the other; a function is known by the position
// of its first instruction.
class TKLibrary : public TKComponent {
  KX_CLASS(TKLibrary)
  TKComponentList* Source = nullptr;
};

// Registers the component classes of this subsystem under their class ids.
void RegisterScriptClasses();

}  // namespace kx

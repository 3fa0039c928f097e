// Internals of the interpreter, shared by the opcode classes, the built-ins
// and the decoded runner.
//
// Two ways run the same code list:
//   - the plain path calls each opcode's virtual Execute on the global state
//     and checks every stack access, reference and index itself; it is the
//     only place that decides a run must stop;
//   - the decoded path runs a compact copy of the list (KProgram), made once
//     and refreshed when the list changes. Stack bounds are checked once on
//     entering each straight run of instructions. Whenever a check fails or
//     an instruction needs the slow route, it hands the run over to the plain
//     path at that same instruction with the same state, so errors are
//     reported in one place and both paths agree.
// RunCodeOver (lanes.cpp) runs the decoded program over blocks of elements
// at once and hands any block it cannot finish to RunCode, element by
// element.
#pragma once

#include <cstring>
#include <vector>

#include "script/kscript.h"

namespace kx {

// ---------------------------------------------------------------------------
// Cells. Numbers keep the high half zero; addresses and return positions are
// tagged there, so no arithmetic can forge one. An address keeps its slot in
// the high half too: the low half, all that a number reads of a cell, is 0,
// so an address used as a number is 0 whichever slot the run gave it.

constexpr uint32_t kAddressTag = 0xADD0u;  // the top 16 bits of an address
constexpr uint32_t kReturnTag = 0x2E70u;   // the high half of a return position
// A power of two, about twice the cells of the stack: however many handles
// the stack holds, a sweep frees about as many slots as it has cells.
constexpr int kAddressSlots = 8192;
static_assert((kAddressSlots & (kAddressSlots - 1)) == 0 && kAddressSlots > ExpressionStackSize + 1);
static_assert(kAddressSlots <= 0x10000 && (kReturnTag >> 16) != kAddressTag);

inline KCell AddressCell(uint32_t slot) { return KCell{.Bits = uint64_t{kAddressTag} << 48 | uint64_t{slot} << 32}; }
inline bool IsAddressCell(KCell c) { return (c.Bits >> 48) == kAddressTag; }
inline uint32_t AddressSlotIndex(KCell c) { return (c.Bits >> 32) & (kAddressSlots - 1); }

inline KCell FloatCell(float f) { return KCell{.Bits = BitCast<uint32_t>(f)}; }
inline KCell IntCell(int32_t i) { return KCell{.Bits = static_cast<uint32_t>(i)}; }
inline KCell ReturnCell(int32_t depth) {
  return KCell{.Bits = (uint64_t{kReturnTag} << 32) | static_cast<uint32_t>(depth)};
}

// An address handed out during a run: the word and how many bytes it holds.
// Handles of earlier runs fail the serial check, so a stale local can never
// reach memory that has been freed since.
struct KAddressSlot {
  uint8_t* Word;
  uint32_t Width;   // 1 for byte and boolean properties, else 4
  TExpBase* Code;   // the opcode the word belongs to, if it is one
  TKComponent* Told;  // another component that hears of each store (WantsValueWritten)
  uint64_t Serial;
};

struct KCodePos {
  TKComponentList* List;  // null once the top level has returned
  int32_t Position;
  KProgram* Program;      // the decoded form, while the decoded path runs
};

// How many backward jumps and calls pass between two looks at the host: a
// busy loop asks it about every few microseconds, cheap next to its work.
constexpr int32_t kInterruptInterval = 4096;

// How runaway code is stopped, and which stopped runs are reported. The
// flag itself is an atomic apart (interrupt.cpp): signal handlers set it.
struct KInterruptState {
  // Backward jumps and calls until the flag and the host are next looked
  // at; kept at zero once an interrupt is pending.
  int32_t Countdown = kInterruptInterval;
  bool Reported = false;            // the current interrupt has been reported
  bool SingleReportActive = false;  // a KSingleStopReport lives
  bool SingleReportDone = false;    // and its one report has been made
};

// The list the decoded path ran last, its first item and its program: the
// common case of one list run many times in a row (per pixel, per vertex)
// skips the search for the program.
struct KLastProgram {
  TKComponentList* List = nullptr;
  void* First = nullptr;
  KProgram* Program = nullptr;
};

struct KInterpreter {
  // Cells[0] lies below the stack: the decoded runner keeps the top cell in
  // a register and parks it there while the stack is empty.
  KCell Cells[ExpressionStackSize + 1];
  KCell* Stack = Cells + 1;
  int32_t StackDepth;
  int32_t FrameIndex;
  KCodePos Code;
  int32_t CallDepth;
  KCodePos Calls[ExpressionStackSize];  // return positions; [0] is the top level
  const char* Fault;                    // why the run stopped, or null
  bool ReadAboveTop;                    // a local was read above the stack top
  uint64_t Handovers;                   // decoded runs finished on the plain path
  uint64_t LaneBlocks;                  // blocks RunCodeOver ran side by side
  uint64_t LaneBlocksDropped;           // and those it ran again element by element
  uint64_t RunSerial;
  // Slots are handed out in the order of FreeSlots. When all of them are
  // used, a sweep of the stack collects the slots no cell names any more,
  // so a handle stays good as long as a cell holds it, however many others
  // the run hands out meanwhile. A new run starts over the same list: the
  // serial makes every earlier handle stale.
  uint32_t AddressesIssued;
  uint32_t FreeSlotCount;
  uint16_t FreeSlots[kAddressSlots];
  KAddressSlot Addresses[kAddressSlots];
  KInterruptState Interrupt;
  KLastProgram Last;
};

// The interpreter's whole state. The lane runner keeps its preparation of
// the last block apart (lanes.cpp), checked against the program's serial.
extern KInterpreter Interp;

inline constexpr char kRunsPastEnd[] = "code runs past the end of its list";
// One object for the whole program: stops are told apart by its address.
inline constexpr char kInterrupted[] = "interrupted";

// Looks at the flag (and now and then asks the host); true to stop.
bool CheckInterrupt();
// Called on every backward jump and call: true when the run must stop.
inline bool StopRequested() { return --Interp.Interrupt.Countdown < 0 && CheckInterrupt(); }
// Whether the stopped run should be reported: only the first interrupted
// run is, and only the first stop while a KSingleStopReport lives.
bool StopReportWanted();

// Records why the run stops (the first reason wins); always false.
bool Fault(const char* problem);

inline bool HasCells(int32_t n) { return Interp.StackDepth >= n || Fault("stack underflow"); }
inline bool HasRoom(int32_t n) {
  return Interp.StackDepth <= ExpressionStackSize - n || Fault("stack overflow");
}
inline void Push(KCell c) { Interp.Stack[Interp.StackDepth++] = c; }
inline KCell Pop() { return Interp.Stack[--Interp.StackDepth]; }

// Refills FreeSlots with the slots that no stack cell names.
void SweepAddressSlots();

// Every cell that may hold a handle must be in Interp.Cells when this runs.
inline KCell NewAddress(uint8_t* word, uint32_t width, TExpBase* code = nullptr, TKComponent* told = nullptr) {
  if (Interp.AddressesIssued == Interp.FreeSlotCount) [[unlikely]]
    SweepAddressSlots();
  uint32_t slot = Interp.FreeSlots[Interp.AddressesIssued++];
  Interp.Addresses[slot] = {word, width, code, told, Interp.RunSerial};
  return AddressCell(slot);
}

// The slot of an address cell of this run, or null for anything else.
inline KAddressSlot* AddressOf(KCell c) {
  if (!IsAddressCell(c)) return nullptr;
  KAddressSlot* slot = &Interp.Addresses[AddressSlotIndex(c)];
  return slot->Serial == Interp.RunSerial ? slot : nullptr;
}

// Stores `width` bytes (4 or 1) of the value, never more than the word holds.
inline void StoreAt(const KAddressSlot* slot, KCell value, uint32_t width) {
  if (width == 4 && slot->Width == 4) {
    uint32_t low = static_cast<uint32_t>(value.Bits);
    std::memcpy(slot->Word, &low, 4);
  } else {
    *slot->Word = static_cast<uint8_t>(value.Bits);
  }
}

inline uint32_t LoadWord(const void* word) {
  uint32_t w;
  std::memcpy(&w, word, 4);
  return w;
}

// The word a property reference designates, or null with `problem` set.
// Only number-holding kinds qualify: a reference may never reach a pointer.
uint8_t* PropertyWord(const KPropertyRef& ref, uint32_t& width, const char*& problem);

// ---------------------------------------------------------------------------
// Semantics shared by both paths.

using KFloatTest = bool (*)(float a, float b);
using KIntTest = bool (*)(int32_t a, int32_t b);

// Conditions of TExpJump by Kind 1..6, written so that NaN behaves as stored
// code expects: kinds 1, 3 and 6 hold with a NaN operand, 2, 4 and 5 fail.
inline constexpr KFloatTest kFloatTests[7] = {
    nullptr,
    [](float a, float b) { return !(a >= b); },
    [](float a, float b) { return a > b; },
    [](float a, float b) { return !(a > b); },
    [](float a, float b) { return a >= b; },
    [](float a, float b) { return a < b || a > b; },
    [](float a, float b) { return !(a < b || a > b); },
};
inline constexpr KIntTest kIntTests[7] = {
    nullptr,
    [](int32_t a, int32_t b) { return a < b; },
    [](int32_t a, int32_t b) { return a > b; },
    [](int32_t a, int32_t b) { return a <= b; },
    [](int32_t a, int32_t b) { return a >= b; },
    [](int32_t a, int32_t b) { return a != b; },
    [](int32_t a, int32_t b) { return a == b; },
};
constexpr int kLastTest = 6;

// Integer arithmetic wraps at 32 bits; division truncates toward zero.
inline int32_t WrapInt(uint32_t bits) { return static_cast<int32_t>(bits); }
inline bool CanDivide(int32_t a, int32_t b) { return b != 0 && !(a == INT32_MIN && b == -1); }

// A built-in function. Float functions of one to three arguments are called
// directly; the others (no arguments, integers, side effects) go through Run.
// How the interpreter calls a built-in; kBuiltinSignatures gives its name
// and types.
struct KBuiltin {
  int8_t Args;
  int8_t Results;
  float (*Float1)(float);
  float (*Float2)(float, float);
  float (*Float3)(float, float, float);
  // Reads the arguments at[0..Args-1] (first argument first) and writes the
  // result, if any, to at[0].
  void (*Run)(KCell* at);
  // Run reads the calling opcode's place from Interp.Code, which only the
  // plain path keeps current: the decoded path hands such calls over.
  bool ReadsPosition = false;
};

inline void CallBuiltin(const KBuiltin& f, KCell* at) {
  if (f.Float1)
    at[0] = FloatCell(f.Float1(at[0].F));
  else if (f.Float2)
    at[0] = FloatCell(f.Float2(at[0].F, at[1].F));
  else if (f.Float3)
    at[0] = FloatCell(f.Float3(at[0].F, at[1].F, at[2].F));
  else
    f.Run(at);
}
extern const KBuiltin kBuiltins[kBuiltinCount];

// User function calls and returns on the global state. Each call pushes a
// tagged return cell carrying the call depth and keeps the caller's position
// aside; a return accepts only the cell of the innermost call, so no number
// or stale cell can send the run anywhere.
bool CallFunction(TKLibrary* library, int32_t functionIndex);

// Checks everything before changing anything, so a failed return leaves the
// state as it was.
inline bool ReturnFromFunction(bool hasFrame, bool hasReturnValue, int32_t argCount) {
  KCell value{};
  int32_t depth = Interp.StackDepth, frame = Interp.FrameIndex;
  if (hasReturnValue) {
    if (frame < 0 || frame >= depth) return Fault("return value outside the stack");
    value = Interp.Stack[frame];
  }
  if (hasFrame) {
    if (frame < 1 || frame > depth) return Fault("frame outside the stack");
    depth = frame - 1;
    uint64_t saved = Interp.Stack[depth].Bits;
    if (saved > static_cast<uint64_t>(depth)) return Fault("saved frame that is not one");
    frame = static_cast<int32_t>(saved);
  }
  if (depth < 1) return Fault("stack underflow");
  KCell back = Interp.Stack[--depth];
  if (back.Bits != ReturnCell(Interp.CallDepth).Bits) return Fault("return address that is not one");
  if (argCount < 0 || argCount > depth) return Fault("return drops more arguments than the stack holds");
  depth -= argCount;
  Interp.StackDepth = depth;
  Interp.FrameIndex = frame;
  Interp.Code = Interp.CallDepth == 0 ? KCodePos{} : Interp.Calls[Interp.CallDepth--];
  if (hasReturnValue) Push(value);
  return true;
}

// ---------------------------------------------------------------------------
// Running

// Starts a run of `code` (not empty) on a fresh stack.
void BeginRun(TKComponentList* code);
// Runs opcode by opcode from Interp.Code until the run ends or stops.
void RunPlain();
// Sets ExpressionResult, or reports why the run stopped.
void EndRun();
// RunCode on the plain path only (the reference the decoded path must match).
void RunCodePlain(TKComponentList* code);

// ---------------------------------------------------------------------------
// Decoded form

#define KX_FAST_OPS(X)                                                                          \
  X(Fault) X(PastEnd) X(PushConst) X(PushWord) X(PushByte) X(PushAddress) X(Assign4) X(Assign1) \
  X(AddF) X(SubF) X(MulF) X(DivF) X(AddFImm) X(SubFImm) X(MulFImm) X(DivFImm)                   \
  X(AddFMem) X(SubFMem) X(MulFMem) X(DivFMem) X(AddI) X(SubI) X(MulI) X(DivI)                   \
  X(Jump) X(JumpPop) X(JumpLtF) X(JumpGtF) X(JumpLeF) X(JumpGeF) X(JumpNeF) X(JumpEqF)          \
  X(JumpLtI) X(JumpGtI) X(JumpLeI) X(JumpGeI) X(JumpNeI) X(JumpEqI)                             \
  X(Builtin) X(Float1) X(Float2) X(Float3) X(ArrayRead) X(ArrayWrite)                           \
  X(StackFrame) X(LoadLocal) X(StoreLocal) X(Nop) X(Drop) X(Dup) X(FloatToInt) X(IntToFloat)    \
  X(Call) X(Return) X(Store4) X(Store1)                                                         \
  X(LoadAddFImm) X(LoadSubFImm) X(LoadMulFImm) X(LoadDivFImm)                                   \
  X(LoadAddFMem) X(LoadSubFMem) X(LoadMulFMem) X(LoadDivFMem)

enum KFastCode : uint8_t {
#define KX_ENUM(name) fc##name,
  KX_FAST_OPS(KX_ENUM)
#undef KX_ENUM
};

// One decoded instruction. An instruction may stand for a few opcodes
// (pushes fused into the operator after them); Pos is the first one's.
//
// An address pushed only to be assigned to a few instructions later is not
// pushed at all: the assignment stores straight to the word. Instructions
// in between carry that word as Pending so a handover can put the address
// cell back where the plain path expects it.
struct KOp {
  KFastCode Code = fcFault;
  uint8_t Flags = 0;        // return: bit 0 frame, bit 1 value
  int32_t Pos = 0;
  int32_t Need = 0;         // cells the straight run from here pops below its entry depth
  int32_t Grow = 0;         // cells it pushes at most above its entry depth
  int32_t Pops = 0;         // this instruction's own fixed stack effect
  int32_t Pushes = 0;
  // The most cells the opcodes it stands for hold above its entry depth on
  // the plain path, where that is more than its own pushes: a folded push
  // or an elided address still counts there.
  int32_t Peak = 0;
  bool Continues = true;    // the straight run goes on into the next instruction
  KCell Imm{};
  int32_t Aux = 0;          // jump target, local index, frame size, function, width...
  void* Ptr = nullptr;      // word, array or library
  void* Ptr2 = nullptr;     // second word of a fused load; the opcode an address push points into
  TKComponent* Told = nullptr;  // an address push: the component that hears of the store
  bool Elided = false;      // an address push folded into its assignment
  uint8_t* PendingWord = nullptr;
  uint32_t PendingWidth = 0;
  int32_t PendingDepth = 0;  // cells above the elided address on entry
};

constexpr uint8_t kReturnHasFrame = 1;
constexpr uint8_t kReturnHasValue = 2;

struct KProgram {
  TKComponentList* List = nullptr;
  uint64_t Serial = 0;     // tells programs apart that reuse an address
  int32_t Count = 0;
  int32_t Users = 0;       // opcodes pointing here
  bool Dead = false;       // superseded, one of its opcodes is gone or was written
  bool Reported = false;   // a stopped run of this list has been reported
  std::vector<KOp> Ops;
  std::vector<int32_t> OpAt;  // list position -> instruction, -1 inside a fused one or past an elided push
};

// The decoded form of a code list, decoded again when the list changed;
// null when its first item is not an opcode.
KProgram* ProgramFor(TKComponentList* code);
// Drops an opcode's hold on its program.
void ReleaseProgram(KProgram* program);
// Runs from instruction `entry` of `program` with the state in Interp.
void RunDecoded(KProgram* program, int32_t entry);

}  // namespace kx

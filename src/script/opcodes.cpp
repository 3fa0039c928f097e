// The opcodes: each one's checked Execute on the global state (the plain
// path) beside its Translate into the decoded form.
#include "script/script_local.h"

namespace kx {

namespace {

// Sets the fixed stack effect of a decoded instruction.
void Effect(KOp& op, KFastCode code, int32_t pops, int32_t pushes) {
  // Pops and Pushes are this instruction's own fixed stack effect. TranslateArray, TExpMisc and
  // TExpStackFrame pass counts that depend on a field, such as an array's rank or a frame's size.
  op.Code = code;
  op.Pops = pops;
  op.Pushes = pushes;
}

// Instructions that end a straight run check the stack themselves.
void Control(KOp& op, KFastCode code) {
  Effect(op, code, 0, 0);
  // Clearing Continues ends the straight run here, so the decoded path checks stack bounds again
  // before the instruction that follows.
  op.Continues = false;
}

// The component a store through the reference has to tell, if any.
TKComponent* ToldOfStores(const KPropertyRef& ref) {
  // Null unless the referenced component asks to hear of writes. Assign notifies Told only when it
  // is non-null, so a null here means a store through the address tells nobody.
  return ref.Component && ref.Component->WantsValueWritten() ? ref.Component : nullptr;
}

void PushWordOf(const KPropertyRef& ref, bool oneByte) {
  uint32_t width;
  const char* problem;
  // If this fails, the problem is reported before the room check, and the first reason given to
  // Fault wins.
  uint8_t* word = PropertyWord(ref, width, problem);
  if (!word) {
    Fault(problem);
    return;
  }
  if (!HasRoom(1)) return;
  // A width below 4, or a forced one-byte read, yields the byte zero-extended (0..255). Otherwise
  // the four bytes are loaded through memcpy and reinterpreted as int32_t.
  Push(IntCell(static_cast<int32_t>(oneByte || width < 4 ? *word : LoadWord(word))));
}

void TranslatePush(KOp& op, const KPropertyRef& ref, bool oneByte) {
  uint32_t width;
  const char* problem;
  op.Ptr = PropertyWord(ref, width, problem);
  // When the word cannot be found, Code keeps its default fcFault, so the decoded path hands over
  // and the plain path reports the problem.
  if (op.Ptr) Effect(op, oneByte || width < 4 ? fcPushByte : fcPushWord, 0, 1);
}

void Assign(uint32_t width) {
  // The address sits below the value, at depth-2. It is checked before anything is popped, so a
  // fault leaves both cells in place.
  if (!HasCells(2)) return;
  const KAddressSlot* slot = AddressOf(Interp.Stack[Interp.StackDepth - 2]);
  if (!slot) {
    Fault("assignment to something that is not an address");
    return;
  }
  KCell value = Pop();
  Pop();
  StoreAt(slot, value, width);
  // Told is the component that asked to hear of writes. Code is the opcode whose own property the
  // word belongs to, so it hears too.
  if (slot->Told) slot->Told->ValueWritten();
  if (slot->Code) slot->Code->ValueWritten();
}

// The position after a jump by `destination` from `position`, if that lies
// inside a list of `count` items.
bool JumpTarget(int32_t position, int32_t destination, int32_t count, int32_t& next) {
  // The sum is done in 64 bits so that extreme destinations cannot overflow. Destinations count
  // from the following item: from position 5, destination -3 gives 3, and destination 0 gives 6.
  int64_t target = int64_t{position} + destination + 1;
  if (target < 0 || target >= count) return false;
  next = static_cast<int32_t>(target);
  return true;
}

void ArrayAccess(TDefineArray* array, bool pushAddress) {
  if (!array) {
    Fault("null array reference");
    return;
  }
  uint32_t* cell = array->CellAddress();
  if (!cell) return;
  // A write pushes a four-byte address with no Code or Told, for a later assignment. A read pushes
  // the cell's value as an integer.
  Push(pushAddress ? NewAddress(reinterpret_cast<uint8_t*>(cell), 4) : IntCell(static_cast<int32_t>(*cell)));
}

void TranslateArray(KOp& op, TDefineArray* array, KFastCode code) {
  if (!array) return;
  op.Ptr = array;
  op.Aux = array->Rank();
  // The instruction pops one index per dimension (Aux = rank) and pushes one cell. A null array
  // leaves fcFault, so the plain path reports it.
  Effect(op, code, op.Aux, 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Constants and property words

void TExpConstantFloat::Execute() {
  if (HasRoom(1)) Push(FloatCell(Constant));
}
void TExpConstantFloat::Translate(KOp& op) const {
  // The constant's cell is built once here, so the decoded push only copies Imm.
  op.Imm = FloatCell(Constant);
  Effect(op, fcPushConst, 0, 1);
}

void TExpConstantInt::Execute() {
  if (HasRoom(1)) Push(IntCell(Constant));
}
void TExpConstantInt::Translate(KOp& op) const {
  op.Imm = IntCell(Constant);
  Effect(op, fcPushConst, 0, 1);
}

// A four-byte read of a one-byte property reads just that byte.
void TExpPropValue4::Execute() { PushWordOf(Source, false); }
void TExpPropValue4::Translate(KOp& op) const { TranslatePush(op, Source, false); }

void TExpPropValue1::Execute() { PushWordOf(Source, true); }
void TExpPropValue1::Translate(KOp& op) const { TranslatePush(op, Source, true); }

void TExpPropPtr::Execute() {
  uint32_t width;
  const char* problem;
  uint8_t* word = PropertyWord(Target, width, problem);
  if (!word) {
    Fault(problem);
    return;
  }
  // The address records the opcode the word lies in, if the component is one, and the component to
  // tell of stores. Assign uses both.
  if (HasRoom(1)) Push(NewAddress(word, width, ComponentAs<TExpBase>(Target.Component), ToldOfStores(Target)));
}
void TExpPropPtr::Translate(KOp& op) const {
  uint32_t width;
  const char* problem;
  op.Ptr = PropertyWord(Target, width, problem);
  op.Ptr2 = ComponentAs<TExpBase>(Target.Component);
  op.Told = ToldOfStores(Target);
  // Aux carries the word's width, which the plain path gets from PropertyWord at run time.
  op.Aux = static_cast<int32_t>(width);
  if (op.Ptr) Effect(op, fcPushAddress, 0, 1);
}

void TExpAssign4::Execute() { Assign(4); }
void TExpAssign4::Translate(KOp& op) const { Effect(op, fcAssign4, 2, 0); }

void TExpAssign1::Execute() { Assign(1); }
void TExpAssign1::Translate(KOp& op) const { Effect(op, fcAssign1, 2, 0); }

// ---------------------------------------------------------------------------
// Arithmetic

namespace {

using KFloatOp = float (*)(float a, float b);
// Indexed by Kind 0..3 as add, sub, mul, div. This order must match fcAddF..fcDivF, because
// Translate adds Kind to fcAddF.
constexpr KFloatOp kFloatOps[] = {
    [](float a, float b) { return a + b; },
    [](float a, float b) { return a - b; },
    [](float a, float b) { return a * b; },
    [](float a, float b) { return a / b; },
};
constexpr int kOperatorCount = 4;

}  // namespace

void TExpOpBinaryFloat::Execute() {
  // Kind is checked before the stack, so an unknown operator is reported even on an empty stack.
  if (Kind >= kOperatorCount) {
    Fault("unknown operator");
    return;
  }
  if (!HasCells(2)) return;
  // b is the top cell and a the one below it, so pushing 7 then 2 and subtracting gives 5. Float
  // division by zero follows IEEE rules with no fault.
  float b = Pop().F, a = Pop().F;
  Push(FloatCell(kFloatOps[Kind](a, b)));
}
void TExpOpBinaryFloat::Translate(KOp& op) const {
  if (Kind < kOperatorCount) Effect(op, static_cast<KFastCode>(fcAddF + Kind), 2, 1);
}

void TExpOpBinaryInt::Execute() {
  if (Kind >= kOperatorCount) {
    Fault("unknown operator");
    return;
  }
  if (!HasCells(2)) return;
  // The operands are read without popping, so a division fault leaves the stack as it was.
  int32_t b = Interp.Stack[Interp.StackDepth - 1].I, a = Interp.Stack[Interp.StackDepth - 2].I;
  // Kind 3 is division, the only operator that can fault.
  if (Kind == 3 && !CanDivide(a, b)) {
    Fault(b == 0 ? "integer division by zero" : "integer division overflow");
    return;
  }
  // The arithmetic is done in uint32_t so that overflow wraps instead of being undefined. For
  // example, INT32_MAX + 1 gives INT32_MIN.
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  // All three wrapped results are computed. Division is evaluated only for Kind 3, after CanDivide
  // has passed.
  const int32_t results[kOperatorCount] = {WrapInt(ua + ub), WrapInt(ua - ub), WrapInt(ua * ub),
                                           Kind == 3 ? a / b : 0};
  Interp.StackDepth -= 2;
  Push(IntCell(results[Kind]));
}
void TExpOpBinaryInt::Translate(KOp& op) const {
  if (Kind < kOperatorCount) Effect(op, static_cast<KFastCode>(fcAddI + Kind), 2, 1);
}

void TExpConvert::Execute() {
  // Kind 0 truncates a float to an int; Kind 1 converts an int to a float.
  if (Kind > 1) {
    Fault("unknown conversion");
    return;
  }
  if (!HasCells(1)) return;
  KCell c = Pop();
  Push(Kind == 0 ? IntCell(TruncateToInt(c.F)) : FloatCell(static_cast<float>(c.I)));
}
void TExpConvert::Translate(KOp& op) const {
  if (Kind <= 1) Effect(op, Kind == 0 ? fcFloatToInt : fcIntToFloat, 1, 1);
}

void TExpFuncCall::Execute() {
  if (Kind >= kBuiltinCount) {
    Fault("unknown built-in function");
    return;
  }
  const KBuiltin& f = kBuiltins[Kind];
  // The built-in works in place on its arguments. With Args 2 and Results 1, `at` points two cells
  // below the top, the result goes to at[0], and the depth drops by one. A negative room request
  // always passes.
  if (!HasCells(f.Args) || !HasRoom(f.Results - f.Args)) return;
  CallBuiltin(f, &Interp.Stack[Interp.StackDepth - f.Args]);
  Interp.StackDepth += f.Results - f.Args;
}
void TExpFuncCall::Translate(KOp& op) const {
  // A built-in that reads Interp.Code keeps fcFault, because only the plain path keeps the
  // position current.
  if (Kind >= kBuiltinCount || kBuiltins[Kind].ReadsPosition) return;
  const KBuiltin& f = kBuiltins[Kind];
  op.Aux = Kind;
  // The pointers are tested in the same order as in CallBuiltin, so the direct float codes agree
  // with the plain call.
  Effect(op, f.Float1 ? fcFloat1 : f.Float2 ? fcFloat2 : f.Float3 ? fcFloat3 : fcBuiltin, f.Args, f.Results);
}

// ---------------------------------------------------------------------------
// Stack, locals and arrays

void TExpMisc::Execute() {
  // Kind 0 drops the top cell and Kind 1 duplicates it. Any other Kind does nothing, without a
  // fault.
  if (Kind > 1 || !HasCells(1)) return;
  if (Kind == 0) {
    Pop();
  } else if (HasRoom(1)) {
    Push(Interp.Stack[Interp.StackDepth - 1]);
  }
}
void TExpMisc::Translate(KOp& op) const {
  const KFastCode codes[] = {fcDrop, fcDup};
  if (Kind > 1)
    Effect(op, fcNop, 0, 0);
  else
    Effect(op, codes[Kind], 1, 2 * Kind);
}

void TExpStackFrame::Execute() {
  if (Size < 0) {
    Fault("negative frame size");
    return;
  }
  // The test is written as a subtraction so that a large Size cannot overflow. It requires depth +
  // 1 + Size ≤ ExpressionStackSize.
  if (!HasRoom(1) || Interp.StackDepth + 1 > ExpressionStackSize - Size) {
    Fault("stack overflow");
    return;
  }
  Push(IntCell(Interp.FrameIndex));
  Interp.FrameIndex = Interp.StackDepth;
  // With depth 3 and Size 2, the old FrameIndex goes to Stack[3], FrameIndex becomes 4, and the
  // depth becomes 6. ReturnFromFunction reads the saved frame back from frame-1. The reserved
  // cells keep whatever they held.
  Interp.StackDepth += Size;
}
void TExpStackFrame::Translate(KOp& op) const {
  // Sizes the plain path would reject keep fcFault, so it is the plain path that reports them.
  if (Size < 0 || Size >= ExpressionStackSize) return;
  op.Aux = Size;
  Effect(op, fcStackFrame, 0, 1 + Size);
}

void TExpAccessLocal::Execute() {
  if (Kind > 1) return;
  // The sum is done in 64 bits because Index may be large or negative, for example to reach below
  // the frame. The bound is the whole stack array, not the current depth.
  int64_t cell = int64_t{Interp.FrameIndex} + Index;
  if (cell < 0 || cell >= ExpressionStackSize) {
    Fault("local outside the stack");
    return;
  }
  if (Kind == 0) {
    // Above the top lies what earlier code left there, which the faster
    // paths do not keep cell for cell: note that this run saw it.
    if (cell >= Interp.StackDepth) Interp.ReadAboveTop = true;
    if (HasRoom(1)) Push(Interp.Stack[cell]);
  } else if (HasCells(1)) {
    Interp.Stack[cell] = Pop();
  }
}
void TExpAccessLocal::Translate(KOp& op) const {
  op.Aux = Index;
  if (Kind > 1)
    Effect(op, fcNop, 0, 0);
  else
    Effect(op, Kind == 0 ? fcLoadLocal : fcStoreLocal, Kind, 1 - Kind);
}

void TExpArrayRead::Execute() { ArrayAccess(TheArray, false); }
void TExpArrayRead::Translate(KOp& op) const { TranslateArray(op, TheArray, fcArrayRead); }

void TExpArrayWrite::Execute() { ArrayAccess(TheArray, true); }
void TExpArrayWrite::Translate(KOp& op) const { TranslateArray(op, TheArray, fcArrayWrite); }

// ---------------------------------------------------------------------------
// Control flow

void TExpJump::Execute() {
  int32_t next;
  if (Kind != 0) {
    if (!HasCells(2)) return;
    KCell b = Pop(), a = Pop();
    // A Kind above kLastTest jumps unconditionally but still pops both operands, matching
    // fcJumpPop. OperandType 0 compares as floats and anything else as ints.
    bool holds = Kind > kLastTest || (OperandType == 0 ? kFloatTests[Kind](a.F, b.F) : kIntTests[Kind](a.I, b.I));
    if (!holds) return;
  }
  if (!JumpTarget(Interp.Code.Position, Destination, Interp.Code.List->Count, next)) {
    Fault("jump outside its code list");
    return;
  }
  // Only jumps to the same or an earlier position count toward the interrupt countdown.
  if (next <= Interp.Code.Position && StopRequested()) {
    Fault(kInterrupted);
    return;
  }
  // Position is left one short of the target, mirroring the +1 in JumpTarget, so the step past the
  // current opcode lands on it.
  Interp.Code.Position = next - 1;
}
// The decoder checks the target against its list; a jump that would leave
// it stays on the plain path, which stops the run only if the jump is taken.
void TExpJump::Translate(KOp& op) const {
  // Passing INT32_MAX as the count rejects only negative targets here. Aux receives the target.
  if (!JumpTarget(op.Pos, Destination, INT32_MAX, op.Aux)) return;
  if (Kind == 0) {
    Control(op, fcJump);
  } else if (Kind > kLastTest) {
    Control(op, fcJumpPop);
    // Control set Pops to 0, so the two popped operands are restored afterwards.
    op.Pops = 2;
  } else {
    // Kinds 1..6 map in order to Lt, Gt, Le, Ge, Ne, Eq, the same order as kFloatTests and
    // kIntTests. For example, Kind 4 with ints gives fcJumpLtI+3 = fcJumpGeI.
    Effect(op, static_cast<KFastCode>((OperandType == 0 ? fcJumpLtF : fcJumpLtI) + Kind - 1), 2, 0);
  }
}

void TExpUserFuncCall::Execute() { CallFunction(Library, FunctionIndex); }
void TExpUserFuncCall::Translate(KOp& op) const {
  op.Ptr = Library;
  op.Aux = FunctionIndex;
  Control(op, fcCall);
}

void TExpReturn::Execute() { ReturnFromFunction(HasFrame, HasReturnValue, ArgCount); }
void TExpReturn::Translate(KOp& op) const {
  // The flags use the bits that kReturnHasFrame and kReturnHasValue define for the decoded return.
  op.Flags = (HasFrame ? kReturnHasFrame : 0) | (HasReturnValue ? kReturnHasValue : 0);
  op.Aux = ArgCount;
  Control(op, fcReturn);
}

}  // namespace kx

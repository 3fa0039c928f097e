// The decoded form of code lists and its runner.
//
// A program is kept on the opcodes of its list (TExpBase::Program) and is
// used while the list has the same length and has not been marked changed;
// every opcode's destructor retires it. Code that rearranges the opcodes of
// a list that has already run must call MarkChanged on the list.
#include <algorithm>

#include "script/script_local.h"

namespace kx {

namespace {

constexpr bool Between(KFastCode c, KFastCode first, KFastCode last) { return c >= first && c <= last; }
bool IsJump(KFastCode c) { return Between(c, fcJump, fcJumpEqI); }

// Fusion rules. Each folds a push into the instruction after it.
bool FuseOperand(KOp& push, KOp& op) {
  if (!Between(op.Code, fcAddF, fcDivF)) return false;
  int32_t kind = op.Code - fcAddF;
  if (push.Code == fcPushConst) {
    op.Code = static_cast<KFastCode>(fcAddFImm + kind);
    op.Imm = push.Imm;
  } else if (push.Code == fcPushWord) {
    op.Code = static_cast<KFastCode>(fcAddFMem + kind);
    op.Ptr = push.Ptr;
  } else {
    return false;
  }
  op.Pops = 1;
  return true;
}

bool FuseLoad(KOp& push, KOp& op) {
  if (push.Code != fcPushWord) return false;
  if (Between(op.Code, fcAddFImm, fcDivFImm)) {
    op.Code = static_cast<KFastCode>(fcLoadAddFImm + (op.Code - fcAddFImm));
  } else if (Between(op.Code, fcAddFMem, fcDivFMem)) {
    op.Code = static_cast<KFastCode>(fcLoadAddFMem + (op.Code - fcAddFMem));
    op.Ptr2 = op.Ptr;
  } else {
    return false;
  }
  op.Ptr = push.Ptr;
  op.Pops = 0;
  return true;
}

using KFuseRule = bool (*)(KOp& push, KOp& op);

// Cells the plain path holds at most above the instruction's entry depth.
int32_t PeakOf(const KOp& op) { return std::max({op.Peak, op.Pushes - op.Pops, 0}); }

// Merges neighbours the rule accepts, unless a jump lands on the second.
void FusePairs(std::vector<KOp>& ops, const std::vector<bool>& isTarget, KFuseRule rule) {
  std::vector<KOp> out;
  for (size_t i = 0; i < ops.size(); i++) {
    if (i + 1 < ops.size() && !isTarget[ops[i + 1].Pos]) {
      int32_t peak = std::max(PeakOf(ops[i]), ops[i].Pushes - ops[i].Pops + PeakOf(ops[i + 1]));
      if (rule(ops[i], ops[i + 1])) {
        ops[i + 1].Pos = ops[i].Pos;
        ops[i + 1].Peak = peak;
        i++;
      }
    }
    out.push_back(ops[i]);
  }
  ops.swap(out);
}

// What may stand between an elided address push and its assignment: plain
// value computations that leave the cells below them alone.
bool KeepsLowerCells(const KOp& op) {
  return Between(op.Code, fcPushConst, fcPushByte) || Between(op.Code, fcAddF, fcDivI) ||
         Between(op.Code, fcLoadAddFImm, fcLoadDivFMem) || Between(op.Code, fcBuiltin, fcFloat3) ||
         op.Code == fcArrayRead || op.Code == fcFloatToInt || op.Code == fcIntToFloat || op.Code == fcNop;
}

// The address push that feeds the assignment at `store`, or -1.
int32_t AddressFeeding(const std::vector<KOp>& ops, size_t store, const std::vector<bool>& isTarget) {
  int32_t wanted = 2;  // cells from the top on entry to the assignment
  for (size_t k = store; k-- > 0;) {
    if (isTarget[ops[k + 1].Pos]) return -1;
    const KOp& op = ops[k];
    if (wanted <= op.Pushes) return wanted == 1 && op.Code == fcPushAddress ? static_cast<int32_t>(k) : -1;
    if (!KeepsLowerCells(op)) return -1;
    wanted += op.Pops - op.Pushes;
  }
  return -1;
}

void ElideAddresses(std::vector<KOp>& ops, const std::vector<bool>& isTarget) {
  for (size_t j = 0; j < ops.size(); j++) {
    if (ops[j].Code != fcAssign4 && ops[j].Code != fcAssign1) continue;
    int32_t p = AddressFeeding(ops, j, isTarget);
    // A store into code, or into a component that hears of stores, goes
    // through the address, which tells them.
    if (p < 0 || ops[p].Ptr2 || ops[p].Told) continue;
    KOp& address = ops[p];
    address.Elided = true;
    int32_t depth = 0;
    for (size_t k = p + 1; k < j; k++) {
      ops[k].PendingWord = static_cast<uint8_t*>(address.Ptr);
      ops[k].PendingWidth = static_cast<uint32_t>(address.Aux);
      ops[k].PendingDepth = depth;
      ops[k].Peak = PeakOf(ops[k]) + 1;  // the address the plain path keeps below
      depth += ops[k].Pushes - ops[k].Pops;
    }
    bool fullWord = ops[j].Code == fcAssign4 && address.Aux == 4;
    ops[j].Code = fullWord ? fcStore4 : fcStore1;
    ops[j].Ptr = address.Ptr;
    ops[j].Pops = 1;
  }
}

std::vector<KOp> TranslateAll(TKComponentList* code, std::vector<bool>& isTarget) {
  std::vector<KOp> raw(code->Count);
  isTarget.assign(code->Count + 1, false);
  for (int32_t i = 0; i < code->Count; i++) {
    raw[i].Pos = i;
    if (TExpBase* op = ComponentAs<TExpBase>(static_cast<TKComponent*>(code->Items[i]))) op->Translate(raw[i]);
    if (IsJump(raw[i].Code) && raw[i].Aux >= code->Count) raw[i].Code = fcFault;
    if (raw[i].Code == fcFault) raw[i] = KOp{.Pos = i, .Continues = false};
    if (IsJump(raw[i].Code)) isTarget[raw[i].Aux] = true;
  }
  return raw;
}

// Stack needs of each straight run, from its last instruction backwards.
void ComputeNeeds(std::vector<KOp>& ops) {
  int32_t need = 0, grow = 0;
  for (size_t i = ops.size(); i-- > 0;) {
    KOp& op = ops[i];
    int32_t delta = op.Pushes - op.Pops;
    if (!op.Continues) need = grow = 0;
    need = std::max(op.Pops, need - delta);
    grow = std::max(PeakOf(op), delta + grow);
    op.Need = need;
    op.Grow = grow;
  }
}

void Decode(KProgram* program, TKComponentList* code) {
  std::vector<bool> isTarget;
  std::vector<KOp> ops = TranslateAll(code, isTarget);
  FusePairs(ops, isTarget, FuseOperand);
  FusePairs(ops, isTarget, FuseLoad);
  ElideAddresses(ops, isTarget);
  program->Ops.clear();
  program->OpAt.assign(code->Count + 1, -1);
  for (const KOp& op : ops) {
    // Entering at an elided push enters at the instruction after it. A call
    // may enter past the push, where the plain path finds no address below
    // the values: such entries run opcode by opcode, like those inside a
    // fused instruction.
    bool pastElidedPush = op.PendingWord || op.Code == fcStore4 || op.Code == fcStore1;
    program->OpAt[op.Pos] = pastElidedPush ? -1 : static_cast<int32_t>(program->Ops.size());
    if (!op.Elided) program->Ops.push_back(op);
  }
  for (KOp& op : program->Ops)
    if (IsJump(op.Code)) op.Aux = program->OpAt[op.Aux];
  program->Ops.push_back(KOp{.Code = fcPastEnd, .Pos = code->Count - 1, .Continues = false});
  ComputeNeeds(program->Ops);
}

float LoadFloat(const void* word) { return BitCast<float>(LoadWord(word)); }

// Puts back the address cell an elided push would have left, so the plain
// path finds the stack it expects. Handed over at the instruction right
// after that push, the run goes back to the push itself instead: only the
// plain path may find that the address does not fit on the stack.
void RestorePendingAddress(const KProgram& program, const KOp* ip) {
  const KOp& op = *ip;
  if (!op.PendingWord) return;
  if (program.OpAt[op.Pos - 1] == ip - program.Ops.data()) {
    Interp.Code.Position = op.Pos - 1;
    return;
  }
  if (op.PendingDepth > Interp.StackDepth || Interp.StackDepth >= ExpressionStackSize) return;
  KCell* at = &Interp.Stack[Interp.StackDepth - op.PendingDepth];
  std::memmove(at + 1, at, sizeof(KCell) * op.PendingDepth);
  *at = NewAddress(op.PendingWord, op.PendingWidth);
  Interp.StackDepth++;
}

}  // namespace

void ReleaseProgram(KProgram* program) {
  program->Dead = true;
  if (--program->Users > 0) return;
  if (program == Interp.Last.Program) Interp.Last = {};
  delete program;
}

TExpBase::~TExpBase() {
  if (Program) ReleaseProgram(Program);
}

// The next run decodes the list again; the program stays alive for the
// runner and the saved call positions that may still point at it.
void TExpBase::ValueWritten() {
  if (Program) Program->Dead = true;
}

namespace {

// Decodes a list whose first item is an opcode, unless its program still fits.
[[gnu::noinline]] KProgram* FindProgram(TKComponentList* code, TExpBase* first) {
  KProgram* old = first->Program;
  if (old && !old->Dead && old->List == code && old->Count == code->Count && !code->Changed) return old;
  static uint64_t serial = 0;
  KProgram* program = new KProgram();
  program->Serial = ++serial;
  program->List = code;
  program->Count = code->Count;
  program->Reported = old && old->List == code && old->Reported;
  for (int32_t i = 0; i < code->Count; i++) {
    TExpBase* op = ComponentAs<TExpBase>(static_cast<TKComponent*>(code->Items[i]));
    if (!op || op->Program == program) continue;
    if (op->Program) ReleaseProgram(op->Program);
    op->Program = program;
    program->Users++;
  }
  Decode(program, code);
  code->Changed = false;
  return program;
}

}  // namespace

KProgram* ProgramFor(TKComponentList* code) {
  const KLastProgram& last = Interp.Last;
  if (code == last.List && code->Items[0] == last.First && !last.Program->Dead && last.Program->Count == code->Count &&
      !code->Changed)
    return last.Program;
  TExpBase* first = ComponentAs<TExpBase>(static_cast<TKComponent*>(code->Items[0]));
  if (!first) return nullptr;
  Interp.Last = {code, code->Items[0], FindProgram(code, first)};
  return Interp.Last.Program;
}

// ---------------------------------------------------------------------------
// The runner. The top cell lives in `top`, the rest of the stack in memory
// below `sp`, which is the top cell's own slot (depth = sp - base + 1).
// Interp is brought up to date before anything that reads it and before
// handing over. Each instruction ends in its own indirect jump, which lets
// the branch predictor learn instruction pairs; GCC would otherwise merge
// those jumps into one (clang keeps them apart by itself).

#if defined(__clang__)
#define KX_KEEP_JUMPS
#else
#define KX_KEEP_JUMPS __attribute__((optimize("no-crossjumping", "no-gcse")))
#endif

KX_KEEP_JUMPS void RunDecoded(KProgram* program, int32_t entry) {
#define KX_LABEL(name) &&L_##name,
  static const void* const kLabels[] = {KX_FAST_OPS(KX_LABEL)};
#undef KX_LABEL
  KCell* const base = Interp.Stack;
  KCell* sp = base + Interp.StackDepth - 1;
  KCell top = *sp;
  int32_t fi = Interp.FrameIndex;
  const KOp* ops = program->Ops.data();
  const KOp* ip = ops + entry;

#define KX_DISPATCH() goto* kLabels[ip->Code]
#define KX_NEXT()  \
  do {             \
    ++ip;          \
    KX_DISPATCH(); \
  } while (0)
  // Entering a straight run: check once that all its pushes and pops fit.
#define KX_ENTER(op)                                                                   \
  do {                                                                                 \
    ip = (op);                                                                         \
    if (sp - base + 1 < ip->Need || sp - base + 1 > ExpressionStackSize - ip->Grow) goto handover; \
    KX_DISPATCH();                                                                     \
  } while (0)
  // A taken jump that pops `pops` cells. Interrupts are counted on exactly
  // the plain path's events (backward jumps here, calls in CallFunction), so
  // the host is asked at the same moments on both paths; a stop that is due
  // hands the jump itself over, which the plain path then stops at.
#define KX_TAKE_JUMP(pops)                                        \
  do {                                                            \
    if (ip->Aux <= ip - ops && StopRequested()) goto handover;    \
    if ((pops) > 0) KX_DROP(pops);                                \
    KX_ENTER(ops + ip->Aux);                                      \
  } while (0)
#define KX_PUSH(cell) \
  do {                \
    *sp++ = top;      \
    top = (cell);     \
  } while (0)
#define KX_DROP(n) \
  do {             \
    sp -= (n);     \
    top = *sp;     \
  } while (0)
#define KX_SYNC()                                            \
  do {                                                       \
    *sp = top;                                               \
    Interp.StackDepth = static_cast<int32_t>(sp - base + 1); \
    Interp.FrameIndex = fi;                                  \
    Interp.Code = {program->List, ip->Pos, program};         \
  } while (0)
#define KX_RELOAD()                        \
  do {                                     \
    sp = base + Interp.StackDepth - 1;     \
    top = *sp;                             \
    fi = Interp.FrameIndex;                \
  } while (0)
#define KX_FLOAT_OP(name, expr)                                                     \
  L_##name##F : top = FloatCell(sp[-1].F expr top.F);                               \
  --sp;                                                                             \
  KX_NEXT();                                                                        \
  L_##name##FImm : top = FloatCell(top.F expr ip->Imm.F);                           \
  KX_NEXT();                                                                        \
  L_##name##FMem : top = FloatCell(top.F expr LoadFloat(ip->Ptr));                  \
  KX_NEXT();                                                                        \
  L_Load##name##FImm : KX_PUSH(FloatCell(LoadFloat(ip->Ptr) expr ip->Imm.F));       \
  KX_NEXT();                                                                        \
  L_Load##name##FMem : KX_PUSH(FloatCell(LoadFloat(ip->Ptr) expr LoadFloat(ip->Ptr2))); \
  KX_NEXT();
#define KX_INT_OP(name, expr)                                                              \
  L_##name##I : top = IntCell(WrapInt(static_cast<uint32_t>(sp[-1].I) expr static_cast<uint32_t>(top.I))); \
  --sp;                                                                                    \
  KX_NEXT();
#define KX_JUMP(name, tests, kind, field)              \
  L_##name : {                                         \
    if (tests[kind](sp[-1].field, top.field)) KX_TAKE_JUMP(2); \
    KX_DROP(2);                                        \
    KX_NEXT();                                         \
  }

  KX_ENTER(ip);

L_PushConst:
  KX_PUSH(ip->Imm);
  KX_NEXT();
L_PushWord:
  KX_PUSH(KCell{.Bits = LoadWord(ip->Ptr)});
  KX_NEXT();
L_PushByte:
  KX_PUSH(KCell{.Bits = *static_cast<const uint8_t*>(ip->Ptr)});
  KX_NEXT();
L_PushAddress:
  KX_PUSH(NewAddress(static_cast<uint8_t*>(ip->Ptr), static_cast<uint32_t>(ip->Aux), static_cast<TExpBase*>(ip->Ptr2),
                     ip->Told));
  KX_NEXT();
L_Store4: {
  uint32_t low = static_cast<uint32_t>(top.Bits);
  std::memcpy(ip->Ptr, &low, 4);
  KX_DROP(1);
  KX_NEXT();
}
L_Store1:
  *static_cast<uint8_t*>(ip->Ptr) = static_cast<uint8_t>(top.Bits);
  KX_DROP(1);
  KX_NEXT();
L_Assign4:
L_Assign1: {
  const KAddressSlot* slot = AddressOf(sp[-1]);
  if (!slot) goto handover;
  StoreAt(slot, top, ip->Code == fcAssign4 ? 4 : 1);
  KX_DROP(2);
  if (slot->Told) slot->Told->ValueWritten();
  if (slot->Code) [[unlikely]] {
    // Code wrote an opcode: from here on any call may decode a list again
    // while frames below still run its old program, so the rest of the
    // run goes opcode by opcode, which also sees the new value at once.
    slot->Code->ValueWritten();
    ++ip;
    if (ip->Code == fcPastEnd) goto L_PastEnd;
    goto handover;
  }
  KX_NEXT();
}
  KX_FLOAT_OP(Add, +)
  KX_FLOAT_OP(Sub, -)
  KX_FLOAT_OP(Mul, *)
  KX_FLOAT_OP(Div, /)
  KX_INT_OP(Add, +)
  KX_INT_OP(Sub, -)
  KX_INT_OP(Mul, *)
L_DivI:
  if (!CanDivide(sp[-1].I, top.I)) goto handover;
  top = IntCell(sp[-1].I / top.I);
  --sp;
  KX_NEXT();
L_Jump:
  KX_TAKE_JUMP(0);
L_JumpPop:
  KX_TAKE_JUMP(2);
  KX_JUMP(JumpLtF, kFloatTests, 1, F)
  KX_JUMP(JumpGtF, kFloatTests, 2, F)
  KX_JUMP(JumpLeF, kFloatTests, 3, F)
  KX_JUMP(JumpGeF, kFloatTests, 4, F)
  KX_JUMP(JumpNeF, kFloatTests, 5, F)
  KX_JUMP(JumpEqF, kFloatTests, 6, F)
  KX_JUMP(JumpLtI, kIntTests, 1, I)
  KX_JUMP(JumpGtI, kIntTests, 2, I)
  KX_JUMP(JumpLeI, kIntTests, 3, I)
  KX_JUMP(JumpGeI, kIntTests, 4, I)
  KX_JUMP(JumpNeI, kIntTests, 5, I)
  KX_JUMP(JumpEqI, kIntTests, 6, I)
L_Float1:
  top = FloatCell(kBuiltins[ip->Aux].Float1(top.F));
  KX_NEXT();
L_Float2:
  top = FloatCell(kBuiltins[ip->Aux].Float2(sp[-1].F, top.F));
  --sp;
  KX_NEXT();
L_Float3:
  top = FloatCell(kBuiltins[ip->Aux].Float3(sp[-2].F, sp[-1].F, top.F));
  sp -= 2;
  KX_NEXT();
L_Builtin: {
  const KBuiltin& f = kBuiltins[ip->Aux];
  KCell* at = sp - f.Args + 1;
  *sp = top;
  f.Run(at);
  sp = at + f.Results - 1;
  top = *sp;
  KX_NEXT();
}
L_ArrayRead:
L_ArrayWrite: {
  TDefineArray* array = static_cast<TDefineArray*>(ip->Ptr);
  const char* problem;
  if (array->Rank() != ip->Aux) goto handover;
  *sp = top;
  uint32_t* cell = array->ElementCell(sp - ip->Aux + 1, problem);
  if (!cell) goto handover;
  sp -= ip->Aux - 1;
  top = ip->Code == fcArrayRead ? KCell{.Bits = *cell} : NewAddress(reinterpret_cast<uint8_t*>(cell), 4);
  KX_NEXT();
}
L_StackFrame:
  KX_PUSH(IntCell(fi));
  fi = static_cast<int32_t>(sp - base + 1);
  *sp = top;
  sp += ip->Aux;
  top = *sp;
  KX_NEXT();
L_LoadLocal:
L_StoreLocal: {
  int64_t cell = int64_t{fi} + ip->Aux;
  // Cells above the top are the plain path's to read and write.
  if (cell < 0 || cell >= sp - base + 1 - (ip->Code == fcStoreLocal)) goto handover;
  *sp = top;
  if (ip->Code == fcLoadLocal) {
    KX_PUSH(base[cell]);
  } else {
    KCell value = top;
    --sp;
    base[cell] = value;
    top = *sp;
  }
  KX_NEXT();
}
L_Nop:
  KX_NEXT();
L_Drop:
  KX_DROP(1);
  KX_NEXT();
L_Dup:
  *sp++ = top;
  KX_NEXT();
L_FloatToInt:
  top = IntCell(TruncateToInt(top.F));
  KX_NEXT();
L_IntToFloat:
  top = FloatCell(static_cast<float>(top.I));
  KX_NEXT();
L_Return:
  // The usual end of an assigning top level: no frame, value or arguments.
  if (ip->Flags == 0 && ip->Aux == 0 && Interp.CallDepth == 0 && top.Bits == ReturnCell(0).Bits) {
    Interp.StackDepth = static_cast<int32_t>(sp - base);
    Interp.Code.List = nullptr;
    return;
  }
L_Call: {
  KX_SYNC();
  bool done = ip->Code == fcCall
                  ? CallFunction(static_cast<TKLibrary*>(ip->Ptr), ip->Aux)
                  : ReturnFromFunction(ip->Flags & kReturnHasFrame, ip->Flags & kReturnHasValue, ip->Aux);
  if (!done || !Interp.Code.List) return;
  KX_RELOAD();
  if (ip->Code == fcCall) Interp.Code.Program = ProgramFor(Interp.Code.List);
  program = Interp.Code.Program;
  int32_t next = Interp.Code.Position + 1;
  if (!program || program->OpAt[next] < 0) {
    Interp.Code.Position = next;
    Interp.Handovers++;
    RunPlain();
    return;
  }
  ops = program->Ops.data();
  KX_ENTER(ops + program->OpAt[next]);
}
L_PastEnd:
  KX_SYNC();
  Fault(kRunsPastEnd);
  return;
L_Fault:
handover:
  KX_SYNC();
  RestorePendingAddress(*program, ip);
  Interp.Handovers++;
  RunPlain();
  return;

#undef KX_DISPATCH
#undef KX_NEXT
#undef KX_ENTER
#undef KX_TAKE_JUMP
#undef KX_PUSH
#undef KX_DROP
#undef KX_SYNC
#undef KX_RELOAD
#undef KX_FLOAT_OP
#undef KX_INT_OP
#undef KX_JUMP
}

}  // namespace kx

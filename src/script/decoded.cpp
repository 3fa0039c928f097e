// The decoded form of code lists and its runner.
//
// A program is kept on the opcodes of its list (TExpBase::Program) and is
// used while the list has the same length and has not been marked changed;
// every opcode's destructor retires it. Code that rearranges the opcodes of
// a list that has already run must call MarkChanged on the list.
#include <algorithm>

#include "script/script_local.h"

void ReleaseProgram(KProgram* program) {
  program->Dead = true;
  if (--program->Users == 0) delete program;
}

TExpBase::~TExpBase() {
  if (Program) ReleaseProgram(Program);
}

namespace {

// Folds a push into the arithmetic operator right after it, unless a jump
// lands on the operator.
bool Fuse(const KOp& push, KOp& op, bool operatorIsTarget) {
  if (operatorIsTarget || op.Code < fcAddF || op.Code > fcDivF) return false;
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
  op.Pos = push.Pos;
  op.Pops = 1;
  return true;
}

std::vector<KOp> TranslateAll(TKComponentList* code, std::vector<bool>& isTarget) {
  std::vector<KOp> raw(code->Count);
  isTarget.assign(code->Count + 1, false);
  for (int32_t i = 0; i < code->Count; i++) {
    raw[i].Pos = i;
    if (TExpBase* op = ComponentAs<TExpBase>(static_cast<TKComponent*>(code->Items[i]))) op->Translate(raw[i]);
    if (raw[i].Code == fcFault) raw[i] = KOp{.Pos = i, .Continues = false};
    if (raw[i].Code >= fcJump && raw[i].Code <= fcJumpEqI) isTarget[raw[i].Aux] = true;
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
    grow = std::max(std::max(0, delta), delta + grow);
    op.Need = need;
    op.Grow = grow;
  }
}

void Decode(KProgram* program, TKComponentList* code) {
  std::vector<bool> isTarget;
  std::vector<KOp> raw = TranslateAll(code, isTarget);
  program->Ops.clear();
  program->OpAt.assign(code->Count + 1, -1);
  for (int32_t i = 0; i < code->Count; i++) {
    program->OpAt[i] = static_cast<int32_t>(program->Ops.size());
    bool fused = i + 1 < code->Count && Fuse(raw[i], raw[i + 1], isTarget[i + 1]);
    program->Ops.push_back(raw[fused ? ++i : i]);
  }
  for (KOp& op : program->Ops)
    if (op.Code >= fcJump && op.Code <= fcJumpEqI) op.Aux = program->OpAt[op.Aux];
  program->Ops.push_back(KOp{.Code = fcPastEnd, .Pos = code->Count - 1, .Continues = false});
  ComputeNeeds(program->Ops);
}

}  // namespace

KProgram* ProgramFor(TKComponentList* code) {
  TExpBase* first = ComponentAs<TExpBase>(static_cast<TKComponent*>(code->Items[0]));
  if (!first) return nullptr;
  KProgram* old = first->Program;
  if (old && !old->Dead && old->List == code && old->Count == code->Count && !code->Changed) return old;
  KProgram* program = new KProgram();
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

// ---------------------------------------------------------------------------
// The runner. Registers hold the stack top and the frame; Interp is brought
// up to date before anything that reads it and before handing over.

void RunDecoded(KProgram* program, int32_t entry) {
#define KX_LABEL(name) &&L_##name,
  static const void* const kLabels[] = {KX_FAST_OPS(KX_LABEL)};
#undef KX_LABEL
  KCell* const base = Interp.Stack;
  KCell* sp = base + Interp.StackDepth;
  int32_t fi = Interp.FrameIndex;
  const KOp* ops = program->Ops.data();
  const KOp* ip = ops + entry;

#define KX_DISPATCH() goto* kLabels[ip->Code]
#define KX_NEXT() \
  do {            \
    ++ip;         \
    KX_DISPATCH(); \
  } while (0)
  // Entering a straight run: check once that all its pushes and pops fit.
#define KX_ENTER(op)                                                                  \
  do {                                                                                \
    ip = (op);                                                                        \
    if (sp - base < ip->Need || sp - base > ExpressionStackSize - ip->Grow) goto handover; \
    KX_DISPATCH();                                                                    \
  } while (0)
#define KX_SYNC()                                        \
  do {                                                   \
    Interp.StackDepth = static_cast<int32_t>(sp - base); \
    Interp.FrameIndex = fi;                              \
    Interp.Code = {program->List, ip->Pos, program};     \
  } while (0)
#define KX_RELOAD()                       \
  do {                                    \
    sp = base + Interp.StackDepth;        \
    fi = Interp.FrameIndex;               \
  } while (0)
#define KX_FLOAT_OP(name, expr)                                   \
  L_##name##F : sp[-2] = FloatCell(sp[-2].F expr sp[-1].F);       \
  --sp;                                                           \
  KX_NEXT();                                                      \
  L_##name##FImm : sp[-1] = FloatCell(sp[-1].F expr ip->Imm.F);   \
  KX_NEXT();                                                      \
  L_##name##FMem : {                                              \
    float m = std::bit_cast<float>(LoadWord(ip->Ptr));            \
    sp[-1] = FloatCell(sp[-1].F expr m);                          \
    KX_NEXT();                                                    \
  }
#define KX_INT_OP(name, expr)                                               \
  L_##name##I : {                                                           \
    uint32_t a = static_cast<uint32_t>(sp[-2].I), b = static_cast<uint32_t>(sp[-1].I); \
    sp[-2] = IntCell(WrapInt(a expr b));                                    \
    --sp;                                                                   \
    KX_NEXT();                                                              \
  }
#define KX_JUMP(name, tests, kind, field)                 \
  L_##name : sp -= 2;                                     \
  if (tests[kind](sp[0].field, sp[1].field)) KX_ENTER(ops + ip->Aux); \
  KX_NEXT();

  KX_ENTER(ip);

L_PushConst:
  *sp++ = ip->Imm;
  KX_NEXT();
L_PushWord:
  *sp++ = KCell{.Bits = LoadWord(ip->Ptr)};
  KX_NEXT();
L_PushByte:
  *sp++ = KCell{.Bits = *static_cast<const uint8_t*>(ip->Ptr)};
  KX_NEXT();
L_PushAddress:
  *sp++ = NewAddress(static_cast<uint8_t*>(ip->Ptr), static_cast<uint32_t>(ip->Aux));
  KX_NEXT();
L_Assign4:
L_Assign1: {
  const KAddressSlot* slot = AddressOf(sp[-2]);
  if (!slot) goto handover;
  StoreAt(slot, sp[-1], ip->Code == fcAssign4 ? 4 : 1);
  sp -= 2;
  KX_NEXT();
}
  KX_FLOAT_OP(Add, +)
  KX_FLOAT_OP(Sub, -)
  KX_FLOAT_OP(Mul, *)
  KX_FLOAT_OP(Div, /)
  KX_INT_OP(Add, +)
  KX_INT_OP(Sub, -)
  KX_INT_OP(Mul, *)
L_DivI: {
  int32_t a = sp[-2].I, b = sp[-1].I;
  if (!CanDivide(a, b)) goto handover;
  sp[-2] = IntCell(a / b);
  --sp;
  KX_NEXT();
}
L_Jump:
  KX_ENTER(ops + ip->Aux);
L_JumpPop:
  sp -= 2;
  KX_ENTER(ops + ip->Aux);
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
L_Builtin: {
  const KBuiltin& f = kBuiltins[ip->Aux];
  sp -= f.Args;
  f.Run(sp);
  sp += f.Results;
  KX_NEXT();
}
L_ArrayRead:
L_ArrayWrite: {
  TDefineArray* array = static_cast<TDefineArray*>(ip->Ptr);
  const char* problem;
  if (array->Rank() != ip->Aux) goto handover;
  uint32_t* cell = array->ElementCell(sp - ip->Aux, problem);
  if (!cell) goto handover;
  sp -= ip->Aux;
  *sp++ = ip->Code == fcArrayRead ? KCell{.Bits = *cell} : NewAddress(reinterpret_cast<uint8_t*>(cell), 4);
  KX_NEXT();
}
L_StackFrame:
  *sp++ = IntCell(fi);
  fi = static_cast<int32_t>(sp - base);
  sp += ip->Aux;
  KX_NEXT();
L_LoadLocal:
L_StoreLocal: {
  int64_t cell = int64_t{fi} + ip->Aux;
  if (cell < 0 || cell >= ExpressionStackSize) goto handover;
  if (ip->Code == fcLoadLocal)
    *sp++ = base[cell];
  else
    base[cell] = *--sp;
  KX_NEXT();
}
L_Nop:
  KX_NEXT();
L_Drop:
  --sp;
  KX_NEXT();
L_Dup:
  *sp = sp[-1];
  ++sp;
  KX_NEXT();
L_FloatToInt:
  sp[-1] = IntCell(TruncateToInt(sp[-1].F));
  KX_NEXT();
L_IntToFloat:
  sp[-1] = FloatCell(static_cast<float>(sp[-1].I));
  KX_NEXT();
L_Call:
L_Return: {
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
  Interp.Handovers++;
  RunPlain();
  return;

#undef KX_DISPATCH
#undef KX_NEXT
#undef KX_ENTER
#undef KX_SYNC
#undef KX_RELOAD
#undef KX_FLOAT_OP
#undef KX_INT_OP
#undef KX_JUMP
}

// RunCodeOver: one code list run for a block of elements side by side.
//
// The decoded program is run once per block of kLanes elements; each
// instruction works on a column of kLanes cells, one per element. This is
// sound only while every element would do exactly what the others do apart
// from the numbers: the code may write nothing but its lanes (so no element
// sees another's effects) and every element must take the same branches.
// The first condition is checked before anything runs; the second, and every
// check the plain path makes (stack bounds, array indices, division, stale
// locals), is checked as the block runs, and a block that fails one is run
// again element by element through RunCode, which stops and reports exactly
// as it always does. A block writes nothing outside its own columns until it
// has run to its end, so dropping it costs only the time spent.
//
// Blocks shorter than kLanes fill the spare lanes with copies of their last
// element, so every column operation runs over all kLanes cells and the
// spare lanes branch and stop exactly where the last element does.
#include <algorithm>
#include <array>

#include "script/script_local.h"

namespace kx {

namespace {

constexpr int kLanes = 64;
// Stack cells a block may use; deeper code runs element by element.
constexpr int kLaneDepth = 64;
constexpr int kMaxLanes = 16;

struct alignas(64) Column {
  uint32_t W[kLanes];
};

// What a stack cell holds, the same for every lane.
enum class KCellKind : uint8_t { Unset, Number, Bottom, SavedFrame, Address };

struct KCellInfo {
  KCellKind Kind = KCellKind::Unset;
  bool Readable = false;  // written in this run since it was last reserved
  int32_t Value = 0;      // a saved frame index
  Column* Target = nullptr;  // an address: the lane column it names
  uint8_t* Word = nullptr;   // and the word
};

// A decoded instruction with its words replaced by columns.
struct KLaneOp {
  KFastCode Code;
  uint8_t Flags;
  int32_t Aux;
  uint32_t Imm;
  Column* A;  // the word read, or stored to
  Column* B;  // the second word of a fused load
  void* Ptr;  // the word of an address, the array read
};

struct KLaneWord {
  const uint8_t* Word;
  bool Lane;
  bool OneByte;   // other words: read as a byte
  bool Readable;  // lanes: has inputs; other words: always
  bool Writable;  // lanes with outputs
  int32_t Index;  // into LaneRun::Columns
  bool Read;      // lanes: some instruction reads it
};

enum KStep : int32_t { kAbort = -1, kDone = -2 };

struct KLaneRun {
  std::vector<KLaneOp> Ops;
  std::vector<KLaneWord> Words;
  std::vector<Column> Columns;  // lane columns first, then the other words read
  Column Stack[kLaneDepth];
  KCellInfo Info[kLaneDepth];
  int32_t Depth;
  int32_t HighWater;
  int32_t Frame;
  bool Stored[kMaxLanes];  // which lane columns the block has written
  // What Ops and Words were made for: rows of one bitmap run the same code
  // over the same words, and need only the other words read again.
  const KProgram* Program = nullptr;
  uint64_t ProgramSerial = 0;
  std::vector<std::array<const void*, 3>> Lanes;
  bool Refused = false;
};

KLaneRun run;

float AsFloat(uint32_t w) { return BitCast<float>(w); }
uint32_t FloatBits(float f) { return BitCast<uint32_t>(f); }

// ---------------------------------------------------------------------------
// Preparing: which words are lanes, and whether the code keeps to them.

int32_t FindWord(const void* word, bool oneByte = false) {
  for (size_t k = 0; k < run.Words.size(); k++)
    if (run.Words[k].Word == word && (run.Words[k].Lane || run.Words[k].OneByte == oneByte))
      return static_cast<int32_t>(k);
  return -1;
}

void FillUniform(const KLaneWord& w) {
  const uint32_t value = w.OneByte ? *w.Word : LoadWord(w.Word);
  std::fill(std::begin(run.Columns[w.Index].W), std::end(run.Columns[w.Index].W), value);
}

// A word that overlaps a lane without being one would see a part of it.
bool OverlapsALane(const uint8_t* word, int32_t width) {
  for (const KLaneWord& w : run.Words)
    if (w.Lane && w.Word != word && word < w.Word + 4 && w.Word < word + width) return true;
  return false;
}

// The column holding a word the code reads, or null if it may not.
Column* ReadColumn(const void* ptr, bool oneByte) {
  const uint8_t* word = static_cast<const uint8_t*>(ptr);
  if (OverlapsALane(word, oneByte ? 1 : 4)) return nullptr;
  int32_t k = FindWord(word, oneByte);
  if (k >= 0) {
    KLaneWord& w = run.Words[k];
    w.Read = true;
    return w.Readable && !(w.Lane && oneByte) ? &run.Columns[w.Index] : nullptr;
  }
  // Nothing in the call writes other words, so one column serves it whole.
  run.Columns.emplace_back();
  run.Words.push_back({word, false, oneByte, true, false, static_cast<int32_t>(run.Columns.size() - 1), true});
  FillUniform(run.Words.back());
  return &run.Columns.back();
}

Column* WriteColumn(const void* word) {
  int32_t k = FindWord(word);
  return k >= 0 && run.Words[k].Lane && run.Words[k].Writable ? &run.Columns[run.Words[k].Index] : nullptr;
}

bool Between(KFastCode c, KFastCode first, KFastCode last) { return c >= first && c <= last; }

// Translates one instruction; false when the code cannot run in blocks.
bool PrepareOp(const KOp& op, KLaneOp& out) {
  out = {op.Code, op.Flags, op.Aux, static_cast<uint32_t>(op.Imm.Bits), nullptr, nullptr, op.Ptr};
  switch (op.Code) {
    case fcPushWord:
    case fcPushByte:
      out.A = ReadColumn(op.Ptr, op.Code == fcPushByte);
      return out.A != nullptr;
    case fcPushAddress:
      // A store into code, into a component that hears of stores, or into
      // a byte, is never a lane's.
      out.A = op.Ptr2 || op.Told || op.Aux != 4 ? nullptr : WriteColumn(op.Ptr);
      return out.A != nullptr;
    case fcStore4:
      out.A = WriteColumn(op.Ptr);
      return out.A != nullptr;
    case fcStore1:
    case fcArrayWrite:
    case fcCall:
      return false;
    case fcFloat1:
    case fcFloat2:
    case fcFloat3:
    case fcBuiltin:
      return kBuiltinSignatures[op.Aux].Pure;
    case fcArrayRead:
      return op.Ptr != nullptr;
    default:
      break;
  }
  if (Between(op.Code, fcAddFMem, fcDivFMem) || Between(op.Code, fcLoadAddFImm, fcLoadDivFImm)) {
    out.A = ReadColumn(op.Ptr, false);
    return out.A != nullptr;
  }
  if (Between(op.Code, fcLoadAddFMem, fcLoadDivFMem)) {
    out.A = ReadColumn(op.Ptr, false);
    out.B = ReadColumn(op.Ptr2, false);
    return out.A && out.B;
  }
  return true;
}

bool Translate(KProgram* program, const KLane* lanes, int32_t laneCount) {
  run.Ops.clear();
  run.Words.clear();
  run.Columns.clear();
  // Every column is made before any pointer to one is taken.
  run.Columns.reserve(laneCount + 2 * program->Ops.size());
  for (int32_t k = 0; k < laneCount; k++) {
    if (FindWord(lanes[k].Word) >= 0) return false;
    run.Columns.emplace_back();
    run.Words.push_back({reinterpret_cast<const uint8_t*>(lanes[k].Word), true, false, lanes[k].In != nullptr,
                         lanes[k].Out != nullptr || lanes[k].In == nullptr, k, false});
  }
  run.Ops.resize(program->Ops.size());
  for (size_t i = 0; i < program->Ops.size(); i++)
    if (!PrepareOp(program->Ops[i], run.Ops[i])) return false;
  return true;
}

// The lanes as far as translating depends on them.
std::array<const void*, 3> LaneShape(const KLane& lane) { return {lane.Word, lane.In, lane.Out}; }

bool SameLanes(const KLane* lanes, int32_t laneCount) {
  if (run.Lanes.size() != static_cast<size_t>(laneCount)) return false;
  for (int32_t k = 0; k < laneCount; k++) {
    const std::array<const void*, 3> shape = LaneShape(lanes[k]);
    const std::array<const void*, 3>& before = run.Lanes[k];
    if (shape[0] != before[0] || !shape[1] != !before[1] || !shape[2] != !before[2]) return false;
  }
  return true;
}

// Makes Ops and Words for the program and lanes; false when the code
// cannot run in blocks.
bool Prepare(KProgram* program, const KLane* lanes, int32_t laneCount) {
  if (laneCount > kMaxLanes) return false;
  if (program != run.Program || program->Serial != run.ProgramSerial || !SameLanes(lanes, laneCount)) {
    run.Refused = !Translate(program, lanes, laneCount);
    run.Program = program;
    run.ProgramSerial = program->Serial;
    run.Lanes.clear();
    for (int32_t k = 0; k < laneCount; k++) run.Lanes.push_back(LaneShape(lanes[k]));
  }
  if (run.Refused) return false;
  for (const KLaneWord& w : run.Words)
    if (!w.Lane) FillUniform(w);
  return true;
}

// ---------------------------------------------------------------------------
// Running a block

Column& Top(int32_t k = 0) { return run.Stack[run.Depth - 1 - k]; }

// The top n cells hold numbers.
bool Numbers(int32_t n) {
  if (run.Depth < n) return false;
  for (int32_t k = 1; k <= n; k++)
    if (run.Info[run.Depth - k].Kind != KCellKind::Number) return false;
  return true;
}

bool Room(int32_t n) { return run.Depth + n <= kLaneDepth; }

// The next cell, marked as a number; the caller fills it.
Column& PushNumber() {
  run.Info[run.Depth] = {KCellKind::Number, true};
  run.HighWater = std::max(run.HighWater, run.Depth + 1);
  return run.Stack[run.Depth++];
}

template <class F> int32_t Map1(int32_t next, F f) {
  if (!Numbers(1)) return kAbort;
  Column& a = Top();
  for (int l = 0; l < kLanes; l++) a.W[l] = f(a.W[l]);
  return next;
}

template <class F> int32_t Map2(int32_t next, F f) {
  if (!Numbers(2)) return kAbort;
  Column &a = Top(1), &b = Top();
  for (int l = 0; l < kLanes; l++) a.W[l] = f(a.W[l], b.W[l]);
  run.Depth--;
  return next;
}

template <class F> int32_t MapColumn(int32_t next, const Column& b, F f) {
  if (!Numbers(1)) return kAbort;
  Column& a = Top();
  for (int l = 0; l < kLanes; l++) a.W[l] = f(a.W[l], b.W[l]);
  return next;
}

template <class F> int32_t PushMapped(int32_t next, const Column& a, uint32_t imm, const Column* b, F f) {
  if (!Room(1)) return kAbort;
  Column& c = PushNumber();
  for (int l = 0; l < kLanes; l++) c.W[l] = f(a.W[l], b ? b->W[l] : imm);
  return next;
}

// Float operators by kind, in the five forms the decoder makes of them.
enum class KForm { Stack, Imm, Mem, LoadImm, LoadMem };

template <int Kind> uint32_t FloatOp(uint32_t a, uint32_t b) {
  float x = AsFloat(a), y = AsFloat(b);
  if constexpr (Kind == 0) return FloatBits(x + y);
  if constexpr (Kind == 1) return FloatBits(x - y);
  if constexpr (Kind == 2) return FloatBits(x * y);
  return FloatBits(x / y);
}

// A lambda, not a function pointer, so that each operator's loops are its own.
template <int Kind> int32_t FloatOperator(const KLaneOp& op, KForm form, int32_t next) {
  auto f = [](uint32_t a, uint32_t b) { return FloatOp<Kind>(a, b); };
  switch (form) {
    case KForm::Stack: return Map2(next, f);
    case KForm::Imm: return Map1(next, [&](uint32_t a) { return f(a, op.Imm); });
    case KForm::Mem: return MapColumn(next, *op.A, f);
    case KForm::LoadImm: return PushMapped(next, *op.A, op.Imm, nullptr, f);
    default: return PushMapped(next, *op.A, 0, op.B, f);
  }
}

using FloatOperatorFn = int32_t (*)(const KLaneOp&, KForm, int32_t);
constexpr FloatOperatorFn kFloatOperators[] = {FloatOperator<0>, FloatOperator<1>, FloatOperator<2>,
                                               FloatOperator<3>};

// The first code of each form, in the order of Form.
constexpr KFastCode kFormStarts[] = {fcAddF, fcAddFImm, fcAddFMem, fcLoadAddFImm, fcLoadAddFMem};

bool IsFloatOperator(KFastCode c, KForm& form, int32_t& kind) {
  for (int f = 0; f < 5; f++)
    if (Between(c, kFormStarts[f], static_cast<KFastCode>(kFormStarts[f] + 3))) {
      form = static_cast<KForm>(f);
      kind = c - kFormStarts[f];
      return true;
    }
  return false;
}

// Integer arithmetic wraps at 32 bits.
constexpr auto kAddI = [](uint32_t a, uint32_t b) { return a + b; };
constexpr auto kSubI = [](uint32_t a, uint32_t b) { return a - b; };
constexpr auto kMulI = [](uint32_t a, uint32_t b) { return a * b; };

int32_t DivI(int32_t next) {
  if (!Numbers(2)) return kAbort;
  const Column &a = Top(1), &b = Top();
  for (int l = 0; l < kLanes; l++)
    if (!CanDivide(static_cast<int32_t>(a.W[l]), static_cast<int32_t>(b.W[l]))) return kAbort;
  return Map2(next, [](uint32_t x, uint32_t y) {
    return static_cast<uint32_t>(static_cast<int32_t>(x) / static_cast<int32_t>(y));
  });
}

// A jump is taken by all lanes or by none; backward jumps look for an
// interrupt as the plain path does.
int32_t JumpTo(int32_t ip, int32_t target) {
  if (target <= ip && StopRequested()) return kAbort;
  return target;
}

int32_t Conditional(const KLaneOp& op, int32_t ip, int32_t kind, bool ints) {
  if (!Numbers(2)) return kAbort;
  const Column &a = Top(1), &b = Top();
  int32_t taken = 0;
  for (int l = 0; l < kLanes; l++)
    taken += ints ? kIntTests[kind](static_cast<int32_t>(a.W[l]), static_cast<int32_t>(b.W[l]))
                  : kFloatTests[kind](AsFloat(a.W[l]), AsFloat(b.W[l]));
  run.Depth -= 2;
  if (taken == 0) return ip + 1;
  return taken == kLanes ? JumpTo(ip, op.Aux) : kAbort;
}

int32_t CallFloat(const KLaneOp& op, int32_t next) {
  const KBuiltin& f = kBuiltins[op.Aux];
  if (!Numbers(f.Args)) return kAbort;
  Column* at = &run.Stack[run.Depth - f.Args];
  if (f.Float1)
    for (int l = 0; l < kLanes; l++) at[0].W[l] = FloatBits(f.Float1(AsFloat(at[0].W[l])));
  else if (f.Float2)
    for (int l = 0; l < kLanes; l++) at[0].W[l] = FloatBits(f.Float2(AsFloat(at[0].W[l]), AsFloat(at[1].W[l])));
  else
    for (int l = 0; l < kLanes; l++)
      at[0].W[l] = FloatBits(f.Float3(AsFloat(at[0].W[l]), AsFloat(at[1].W[l]), AsFloat(at[2].W[l])));
  run.Depth -= f.Args - 1;
  return next;
}

int32_t CallOther(const KLaneOp& op, int32_t next) {
  const KBuiltin& f = kBuiltins[op.Aux];
  if (!Numbers(f.Args) || !Room(f.Results - f.Args)) return kAbort;
  const int32_t first = run.Depth - f.Args;
  Column results;
  for (int l = 0; l < kLanes; l++) {
    KCell at[3] = {};
    for (int k = 0; k < f.Args; k++) at[k].Bits = run.Stack[first + k].W[l];
    f.Run(at);
    results.W[l] = static_cast<uint32_t>(at[0].Bits);
  }
  run.Depth = first;
  if (f.Results) PushNumber() = results;
  return next;
}

int32_t ArrayRead(const KLaneOp& op, int32_t next) {
  const int32_t rank = op.Aux;
  TDefineArray* array = static_cast<TDefineArray*>(op.Ptr);
  if (array->Rank() != rank || !Numbers(rank)) return kAbort;
  const int32_t first = run.Depth - rank;
  Column values;
  for (int l = 0; l < kLanes; l++) {
    KCell indices[3] = {};
    for (int k = 0; k < rank; k++) indices[k].Bits = run.Stack[first + k].W[l];
    const char* problem;
    const uint32_t* cell = array->ElementCell(indices, problem);
    if (!cell) return kAbort;
    values.W[l] = *cell;
  }
  run.Depth = first;
  PushNumber() = values;
  return next;
}

int32_t StackFrame(const KLaneOp& op, int32_t next) {
  if (!Room(1 + op.Aux)) return kAbort;
  run.Info[run.Depth] = {KCellKind::SavedFrame, true, run.Frame};
  run.Frame = ++run.Depth;
  for (int32_t k = 0; k < op.Aux; k++) run.Info[run.Depth + k].Readable = false;
  run.Depth += op.Aux;
  run.HighWater = std::max(run.HighWater, run.Depth);
  return next;
}

// The cell of a local, if it lies inside the stack in use.
KCellInfo* Local(const KLaneOp& op, int32_t below, int32_t& cell) {
  int64_t k = int64_t{run.Frame} + op.Aux;
  if (k < 0 || k >= run.Depth - below) return nullptr;
  cell = static_cast<int32_t>(k);
  return &run.Info[cell];
}

int32_t LoadLocal(const KLaneOp& op, int32_t next) {
  int32_t cell;
  KCellInfo* info = Local(op, 0, cell);
  if (!info || !info->Readable || !Room(1)) return kAbort;
  if (info->Kind == KCellKind::Number) {
    PushNumber() = run.Stack[cell];
  } else if (info->Kind == KCellKind::SavedFrame) {
    Column& c = PushNumber();
    std::fill(std::begin(c.W), std::end(c.W), static_cast<uint32_t>(info->Value));
  } else {
    return kAbort;
  }
  return next;
}

int32_t StoreLocal(const KLaneOp& op, int32_t next) {
  int32_t cell;
  KCellInfo* info = Local(op, 1, cell);
  if (!info || !Numbers(1) || info->Kind == KCellKind::Bottom || info->Kind == KCellKind::SavedFrame) return kAbort;
  run.Stack[cell] = Top();
  *info = {KCellKind::Number, true};
  run.Depth--;
  return next;
}

int32_t Dup(int32_t next) {
  if (run.Depth < 1 || !Room(1)) return kAbort;
  const KCellInfo info = run.Info[run.Depth - 1];
  if (info.Kind != KCellKind::Number && info.Kind != KCellKind::Address) return kAbort;
  run.Stack[run.Depth] = Top();
  run.Info[run.Depth++] = info;
  run.HighWater = std::max(run.HighWater, run.Depth);
  return next;
}

int32_t PushAddress(const KLaneOp& op, int32_t next) {
  if (!Room(1)) return kAbort;
  run.Info[run.Depth] = {KCellKind::Address, true, 0, op.A, static_cast<uint8_t*>(op.Ptr)};
  run.HighWater = std::max(run.HighWater, ++run.Depth);
  return next;
}

// Only a whole word into a lane: a byte store into one runs element by element.
int32_t Assign(const KLaneOp& op, int32_t next) {
  if (op.Code != fcAssign4 || !Numbers(1) || run.Depth < 2) return kAbort;
  const KCellInfo& address = run.Info[run.Depth - 2];
  if (address.Kind != KCellKind::Address) return kAbort;
  *address.Target = Top();
  run.Stored[address.Target - run.Columns.data()] = true;
  run.Depth -= 2;
  return next;
}

int32_t Store(const KLaneOp& op, int32_t next) {
  if (!Numbers(1)) return kAbort;
  *op.A = Top();
  run.Stored[op.A - run.Columns.data()] = true;
  run.Depth--;
  return next;
}

// The end of the top level, checked as ReturnFromFunction checks it.
int32_t Return(const KLaneOp& op) {
  const bool hasFrame = op.Flags & kReturnHasFrame, hasValue = op.Flags & kReturnHasValue;
  Column value;
  if (hasValue) {
    if (run.Frame < 0 || run.Frame >= run.Depth) return kAbort;
    const KCellInfo& local0 = run.Info[run.Frame];
    if (!local0.Readable || local0.Kind != KCellKind::Number) return kAbort;
    value = run.Stack[run.Frame];
  }
  if (hasFrame) {
    if (run.Frame < 1 || run.Frame > run.Depth) return kAbort;
    const KCellInfo& saved = run.Info[run.Frame - 1];
    if (saved.Kind != KCellKind::SavedFrame || saved.Value > run.Frame - 1) return kAbort;
    run.Depth = run.Frame - 1;
    run.Frame = saved.Value;
  }
  if (run.Depth != 1 || run.Info[0].Kind != KCellKind::Bottom || op.Aux != 0) return kAbort;
  run.Depth = 0;
  if (hasValue) PushNumber() = value;
  return kDone;
}

int32_t Execute(const KLaneOp& op, int32_t ip) {
  const int32_t next = ip + 1;
  KForm form;
  int32_t kind;
  if (IsFloatOperator(op.Code, form, kind)) return kFloatOperators[kind](op, form, next);
  if (Between(op.Code, fcJumpLtF, fcJumpEqF)) return Conditional(op, ip, op.Code - fcJumpLtF + 1, false);
  if (Between(op.Code, fcJumpLtI, fcJumpEqI)) return Conditional(op, ip, op.Code - fcJumpLtI + 1, true);
  switch (op.Code) {
    case fcPushConst: {
      if (!Room(1)) return kAbort;
      Column& c = PushNumber();
      std::fill(std::begin(c.W), std::end(c.W), op.Imm);
      return next;
    }
    case fcPushWord:
    case fcPushByte:
      if (!Room(1)) return kAbort;
      PushNumber() = *op.A;
      return next;
    case fcPushAddress: return PushAddress(op, next);
    case fcAssign4:
    case fcAssign1: return Assign(op, next);
    case fcStore4: return Store(op, next);
    case fcAddI: return Map2(next, kAddI);
    case fcSubI: return Map2(next, kSubI);
    case fcMulI: return Map2(next, kMulI);
    case fcDivI: return DivI(next);
    case fcJump: return JumpTo(ip, op.Aux);
    case fcJumpPop:
      if (run.Depth < 2) return kAbort;
      run.Depth -= 2;
      return JumpTo(ip, op.Aux);
    case fcFloat1:
    case fcFloat2:
    case fcFloat3: return CallFloat(op, next);
    case fcBuiltin: return CallOther(op, next);
    case fcArrayRead: return ArrayRead(op, next);
    case fcStackFrame: return StackFrame(op, next);
    case fcLoadLocal: return LoadLocal(op, next);
    case fcStoreLocal: return StoreLocal(op, next);
    case fcNop: return next;
    case fcDrop:
      if (run.Depth < 1) return kAbort;
      run.Depth--;
      return next;
    case fcDup: return Dup(next);
    case fcFloatToInt:
      return Map1(next, [](uint32_t a) { return static_cast<uint32_t>(TruncateToInt(AsFloat(a))); });
    case fcIntToFloat:
      return Map1(next, [](uint32_t a) { return FloatBits(static_cast<float>(static_cast<int32_t>(a))); });
    case fcReturn: return Return(op);
    default: return kAbort;  // a fault, the end of the list
  }
}

// Runs the block whose lane columns are filled; false to run it again
// element by element.
bool RunBlock() {
  std::fill(run.Info, run.Info + run.HighWater, KCellInfo{});
  run.Depth = 1;
  run.HighWater = 1;
  run.Frame = 0;
  run.Info[0] = {KCellKind::Bottom, true};
  int32_t ip = 0;
  while (ip >= 0) ip = Execute(run.Ops[ip], ip);
  return ip == kDone;
}

// Leaves the interpreter as the block's last element would have: its stack
// cells (stale locals for later runs), its frame and its result.
void SettleInterpreter(int32_t last) {
  Interp.RunSerial++;
  Interp.AddressesIssued = 0;
  Interp.Fault = nullptr;
  Interp.CallDepth = 0;
  Interp.Code = {};
  for (int32_t d = 0; d < run.HighWater; d++) {
    const KCellInfo& info = run.Info[d];
    KCell& cell = Interp.Stack[d];
    if (info.Kind == KCellKind::Number) cell.Bits = run.Stack[d].W[last];
    if (info.Kind == KCellKind::SavedFrame) cell = IntCell(info.Value);
    if (info.Kind == KCellKind::Bottom) cell = ReturnCell(0);
    if (info.Kind == KCellKind::Address) cell = NewAddress(info.Word, 4);
  }
  Interp.StackDepth = run.Depth;
  Interp.FrameIndex = run.Frame;
  if (run.Depth == 1) ExpressionResult = Pop();
}

// Fills the columns of the lanes the code reads; spare lanes repeat the
// last element.
void FillColumns(const KLane* lanes, int32_t laneCount, int32_t first, int32_t n) {
  for (int32_t k = 0; k < laneCount; k++) {
    run.Stored[k] = false;
    if (!run.Words[k].Read) continue;
    uint32_t* w = run.Columns[k].W;
    const int64_t stride = lanes[k].InStride;
    const float* in = lanes[k].In + first * stride;
    for (int32_t l = 0; l < n; l++, in += stride) w[l] = FloatBits(*in);
    std::fill(w + n, w + kLanes, w[n - 1]);
  }
}

// A lane the block did not write leaves each element as it came in.
void EmptyColumns(const KLane* lanes, int32_t laneCount, int32_t first, int32_t n) {
  for (int32_t k = 0; k < laneCount; k++) {
    const KLane& lane = lanes[k];
    // A lane without an output has no array to offset into.
    float* const out = lane.Out ? lane.Out + first * int64_t{lane.OutStride} : nullptr;
    const int64_t outStride = lane.OutStride;
    if (run.Stored[k]) {
      const uint32_t* w = run.Columns[k].W;
      if (lane.Out)
        for (int32_t l = 0; l < n; l++) out[l * outStride] = AsFloat(w[l]);
      *lane.Word = AsFloat(w[n - 1]);
    } else if (lane.In) {
      const float* in = lane.In + first * int64_t{lane.InStride};
      const int64_t inStride = lane.InStride;
      if (lane.Out && (out != in || outStride != inStride))
        for (int32_t l = 0; l < n; l++) out[l * outStride] = in[l * inStride];
      *lane.Word = in[(n - 1) * inStride];
    } else if (lane.Out) {
      for (int32_t l = 0; l < n; l++) out[l * outStride] = *lane.Word;
    }
  }
}

void RunElements(TKComponentList* code, const KLane* lanes, int32_t laneCount, int32_t first, int32_t n) {
  for (int32_t i = first; i < first + n; i++) {
    for (int32_t k = 0; k < laneCount; k++)
      if (lanes[k].In) *lanes[k].Word = lanes[k].In[static_cast<int64_t>(i) * lanes[k].InStride];
    RunCode(code);
    for (int32_t k = 0; k < laneCount; k++)
      if (lanes[k].Out) lanes[k].Out[static_cast<int64_t>(i) * lanes[k].OutStride] = *lanes[k].Word;
  }
}

// Blocks that must run element by element before the rest of a call does.
constexpr int kBlocksDropped = 2;

}  // namespace

bool RunCodeOver(TKComponentList* code, const KLane* lanes, int32_t laneCount, int32_t count) {
  if (!code || code->Count == 0 || count <= 0) return false;
  KProgram* program = ProgramFor(code);
  if (!program || !Prepare(program, lanes, laneCount)) return false;
  int32_t dropped = 0;
  for (int32_t first = 0; first < count; first += kLanes) {
    const int32_t n = std::min(kLanes, count - first);
    if (dropped < kBlocksDropped) {
      FillColumns(lanes, laneCount, first, n);
      if (RunBlock()) {
        EmptyColumns(lanes, laneCount, first, n);
        SettleInterpreter(n - 1);
        Interp.LaneBlocks++;
        continue;
      }
      dropped++;
      Interp.LaneBlocksDropped++;
    }
    RunElements(code, lanes, laneCount, first, n);
  }
  return true;
}

}  // namespace kx

// The two ways of running code agree: code lists made from the input run
// opcode by opcode and through their decoded form, each on a world of its
// own built the same way, and must give the same result, the same stores
// to every variable, array and opcode, and the same stop at the same place.
// Each world runs its code twice, so the second run meets what the first
// one wrote (code included: references may point into the code itself).
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "script/script_local.h"

using namespace kx;

namespace {

// Reads the input as a stream of choices; past its end every choice is 0.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t Small(int32_t low, int32_t high) { return low + Byte() % (high - low + 1); }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; i++) w = w << 8 | Byte();
    return w;
  }
  float Float() {
    static constexpr float kTable[] = {0.0f, 1.0f, -1.0f, 2.0f, 0.5f, -0.0f, 3.0f, 1e30f,
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity()};
    uint8_t pick = Byte();
    return pick < std::size(kTable) ? kTable[pick] : std::bit_cast<float>(Word());
  }
  int32_t Int() {
    static constexpr int32_t kTable[] = {0, 1, -1, 2, 3, 4, -2, 7, INT32_MIN, INT32_MAX};
    uint8_t pick = Byte();
    return pick < std::size(kTable) ? kTable[pick] : static_cast<int32_t>(Word());
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Everything one run sees: the code, its library, the variables and arrays.
struct World {
  TKExpression* Main = nullptr;
  TKLibrary* Library = nullptr;
  std::vector<TKComponent*> Data;        // variables and arrays
  std::vector<TKComponent*> Everything;  // the above and every opcode
  std::vector<TKComponent*> Targets;     // what references may point at
  std::vector<TDefineArray*> Arrays;

  ~World() {
    delete Main;
    delete Library;
    for (TKComponent* c : Data) delete c;
  }
};

KPropertyRef PickRef(Choices& in, const World& w) {
  if (in.Byte() % 8 == 0) return {};
  TKComponent* c = w.Targets[in.Byte() % w.Targets.size()];
  TKPropertyList* props = GetProperties(c);
  if (props->Count == 0) return {};
  return {c, props->Get(in.Byte() % props->Count), in.Small(-1, 3)};
}

TDefineArray* PickArray(Choices& in, const World& w) {
  uint8_t pick = in.Byte() % (w.Arrays.size() + 1);
  return pick < w.Arrays.size() ? w.Arrays[pick] : nullptr;
}

using Filler = void (*)(TKComponent* c, Choices& in, const World& w);

template <class T> T& As(TKComponent* c) { return *static_cast<T*>(c); }

// The classes a code list is made of, with how their fields are chosen. The
// last is no opcode at all.
struct OpKind {
  int (*ClassId)();
  Filler Fill;
};

template <class T> int IdOf() { return T::Decl.ClassId; }

const OpKind kOpKinds[] = {
    {IdOf<TExpConstantFloat>, [](TKComponent* c, Choices& in, const World&) { As<TExpConstantFloat>(c).Constant = in.Float(); }},
    {IdOf<TExpConstantInt>, [](TKComponent* c, Choices& in, const World&) { As<TExpConstantInt>(c).Constant = in.Int(); }},
    {IdOf<TExpOpBinaryFloat>, [](TKComponent* c, Choices& in, const World&) { As<TExpOpBinaryFloat>(c).Kind = in.Small(0, 4); }},
    {IdOf<TExpOpBinaryInt>, [](TKComponent* c, Choices& in, const World&) { As<TExpOpBinaryInt>(c).Kind = in.Small(0, 4); }},
    {IdOf<TExpPropValue4>, [](TKComponent* c, Choices& in, const World& w) { As<TExpPropValue4>(c).Source = PickRef(in, w); }},
    {IdOf<TExpPropValue1>, [](TKComponent* c, Choices& in, const World& w) { As<TExpPropValue1>(c).Source = PickRef(in, w); }},
    {IdOf<TExpPropPtr>, [](TKComponent* c, Choices& in, const World& w) { As<TExpPropPtr>(c).Target = PickRef(in, w); }},
    {IdOf<TExpJump>,
     [](TKComponent* c, Choices& in, const World&) {
       auto& j = As<TExpJump>(c);
       j.Kind = in.Small(0, 8);
       j.Destination = in.Small(-12, 12);
       j.OperandType = in.Small(0, 1);
     }},
    {IdOf<TExpFuncCall>, [](TKComponent* c, Choices& in, const World&) { As<TExpFuncCall>(c).Kind = in.Small(0, kBuiltinCount + 1); }},
    {IdOf<TExpArrayRead>, [](TKComponent* c, Choices& in, const World& w) { As<TExpArrayRead>(c).TheArray = PickArray(in, w); }},
    {IdOf<TExpArrayWrite>, [](TKComponent* c, Choices& in, const World& w) { As<TExpArrayWrite>(c).TheArray = PickArray(in, w); }},
    {IdOf<TExpStackFrame>, [](TKComponent*, Choices&, const World&) {}},  // see AddFrame
    {IdOf<TExpAccessLocal>,
     [](TKComponent* c, Choices& in, const World&) {
       auto& a = As<TExpAccessLocal>(c);
       a.Kind = in.Small(0, 2);
       a.Index = in.Small(-2, 6);
     }},
    {IdOf<TExpReturn>,
     [](TKComponent* c, Choices& in, const World&) {
       auto& r = As<TExpReturn>(c);
       r.HasFrame = in.Byte() % 2 ? 255 : 0;
       r.HasReturnValue = in.Byte() % 2 ? 255 : 0;
       r.ArgCount = in.Small(-1, 3);
     }},
    {IdOf<TExpMisc>, [](TKComponent* c, Choices& in, const World&) { As<TExpMisc>(c).Kind = in.Small(0, 2); }},
    {IdOf<TExpUserFuncCall>,
     [](TKComponent* c, Choices& in, const World& w) {
       auto& u = As<TExpUserFuncCall>(c);
       u.Library = in.Byte() % 8 ? w.Library : nullptr;
       u.FunctionIndex = in.Small(-1, 24);
     }},
    {IdOf<TExpConvert>, [](TKComponent* c, Choices& in, const World&) { As<TExpConvert>(c).Kind = in.Small(0, 2); }},
    {IdOf<TExpAssign4>, [](TKComponent*, Choices&, const World&) {}},
    {IdOf<TExpAssign1>, [](TKComponent*, Choices&, const World&) {}},
    {IdOf<TDefineConstant>, [](TKComponent*, Choices&, const World&) {}},
};

void AddData(World& w, Choices& in) {
  for (int i = 0; i < 3; i++) {
    auto* v = CreateComponent<TDefineVariable>();
    v->Value = in.Float();
    v->IntValue = in.Int();
    w.Data.push_back(v);
  }
  for (int i = 0; i < 2; i++) {
    auto* a = CreateComponent<TDefineArray>();
    a->Dimensions = in.Small(0, 3);
    a->Extent1 = in.Small(-1, 6);
    a->Extent2 = in.Small(-1, 4);
    a->Extent3 = in.Small(-1, 3);
    w.Data.push_back(a);
    w.Arrays.push_back(a);
  }
}

// A new frame's locals hold whatever the stack cells held, which the two
// paths need not agree on (the decoded one keeps the top cell apart), so a
// frame is followed by stores that give each local a value. A frame's size
// is no reference target: a larger one would reserve locals without them.
void AddFrame(TKComponentList* list, Choices& in, World& w) {
  auto* frame = CreateComponent<TExpStackFrame>(list);
  frame->Size = in.Small(-1, 6);
  w.Everything.push_back(frame);
  for (int32_t i = 0; i < frame->Size; i++) {
    auto* value = CreateComponent<TExpConstantInt>(list);
    value->Constant = in.Int();
    auto* store = CreateComponent<TExpAccessLocal>(list);
    store->Kind = 1;
    store->Index = i;
    for (TKComponent* c : {static_cast<TKComponent*>(value), static_cast<TKComponent*>(store)}) {
      w.Everything.push_back(c);
      w.Targets.push_back(c);
    }
  }
}

// The classes of the opcodes come first, then their fields, so references
// can reach any opcode of either list.
std::unique_ptr<World> BuildWorld(const uint8_t* data, size_t size) {
  Choices in(data, size);
  auto w = std::make_unique<World>();
  w->Main = CreateComponent<TKExpression>();
  w->Library = CreateComponent<TKLibrary>();
  AddData(*w, in);
  w->Everything = w->Targets = w->Data;
  std::vector<std::pair<TKComponent*, Filler>> fills;
  auto addOps = [&](TKComponentList* list, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
      const OpKind& kind = kOpKinds[in.Byte() % std::size(kOpKinds)];
      if (kind.ClassId() == IdOf<TExpStackFrame>()) {
        AddFrame(list, in, *w);
        continue;
      }
      TKComponent* c = CreateComponent(kind.ClassId(), list);
      w->Everything.push_back(c);
      w->Targets.push_back(c);
      fills.emplace_back(c, kind.Fill);
    }
  };
  addOps(w->Main->Expression, in.Small(1, 48));
  addOps(w->Library->Source, in.Small(0, 24));
  for (auto& [c, fill] : fills) fill(c, in, *w);
  return w;
}

// Budget of looks at the interrupt hook in one run (each after a few
// thousand backward jumps or calls): loops that do not end stop at the same
// instruction on either path.
int interruptChecks = 0;

// What a run leaves behind.
struct Outcome {
  uint32_t Result;  // what callers read of the result cell
  std::string Fault;
  int32_t FaultPosition;
  int32_t FaultList;  // 0 main, 1 library, -1 none
  int32_t StackDepth;
  int32_t CallDepth;
  std::vector<uint8_t> Stores;
  bool ReadAboveTop;  // saw cells whose contents the paths need not share

  bool operator==(const Outcome&) const = default;
};

void AppendStores(TKComponent* c, std::vector<uint8_t>& stores) {
  TKPropertyList* props = GetProperties(c);
  for (int32_t i = 0; i < props->Count; i++) {
    const TKProperty* p = props->Get(i);
    if (!PropertyKindHoldsNumbers(p->Kind)) continue;
    const uint8_t* word = ValueAddress(c, p, 0);
    stores.insert(stores.end(), word, word + PropertyKindWidth(p->Kind));
  }
  if (auto* a = ComponentAs<TDefineArray>(c); a && a->Data) {
    const auto* cells = reinterpret_cast<const uint8_t*>(a->Data);
    stores.insert(stores.end(), cells, cells + size_t(a->CellCount) * 4);
  }
}

Outcome RunOnce(World& w, void (*run)(TKComponentList*)) {
  ClearInterrupt();
  interruptChecks = 0;
  RandomState = 12345;
  ExpressionResult.Bits = 0;
  run(w.Main->Expression);
  Outcome o{static_cast<uint32_t>(ExpressionResult.Bits), Interp.Fault ? Interp.Fault : "", -1, -1, Interp.StackDepth, Interp.CallDepth, {}, Interp.ReadAboveTop};
  if (Interp.Fault) {
    o.FaultPosition = Interp.Code.Position;
    o.FaultList = Interp.Code.List == w.Main->Expression ? 0 : Interp.Code.List == w.Library->Source ? 1 : 2;
  }
  for (TKComponent* c : w.Everything) AppendStores(c, o.Stores);
  return o;
}

void Describe(const char* path, const Outcome& o) {
  std::fprintf(stderr, "%s: result %08x, fault %s at %d of list %d, stack %d, calls %d, %zu store bytes\n", path,
               o.Result, o.Fault.empty() ? "none" : o.Fault.c_str(), o.FaultPosition, o.FaultList,
               o.StackDepth, o.CallDepth, o.Stores.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartOnce();
  ScriptHooks = NoScriptHost;
  ScriptHooks.InterruptWanted = [] { return ++interruptChecks > 1; };
  std::unique_ptr<World> plain = BuildWorld(data, size);
  std::unique_ptr<World> decoded = BuildWorld(data, size);
  for (int run = 0; run < 2; run++) {
    Outcome a = RunOnce(*plain, RunCodePlain);
    Outcome b = RunOnce(*decoded, RunCode);
    if (a == b || a.ReadAboveTop || b.ReadAboveTop) continue;
    std::fprintf(stderr, "the plain and the decoded path differ on run %d\n", run + 1);
    Describe("plain", a);
    Describe("decoded", b);
    std::abort();
  }
  ClearInterrupt();
  return 0;
}

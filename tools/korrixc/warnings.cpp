// Warnings: what a source gives that the runtime accepts but that does
// nothing or is likely not what was meant. Each check looks at the built
// tree and at the facts the build gathered (values given, references and
// uses in code); none changes anything.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>

#include "audio/kaudio.h"
#include "game/kgame.h"
#include "korrixc/korrixc_local.h"
#include "korrixc/reference.h"
#include "mesh/kmesh.h"
#include "render/krender.h"
#include "script/kscript.h"

using namespace kx;

namespace kxc {
namespace {

// ---------------------------------------------------------------------------
// Numbers outside what a property means

struct ValueRange {
  double Low, High;
  std::string Meanings;  // "0 Square, 1 Saw, 2 Noise", or empty
  const char* Otherwise;  // what any other number does, when known
};

// An enumeration's names, when they are few enough to read in one line.
constexpr size_t kNamesShown = 8;

std::string Meanings(const KxValueNames& values) {
  if (values.Names.size() > kNamesShown) return "";
  std::string out;
  for (const KxValueName& n : values.Names) out += (out.empty() ? "" : ", ") + std::to_string(n.Value) + " " + n.Name;
  return out;
}

// The numbers a property means something for: its range or enumeration in
// the reference, or what its kind says.
std::optional<ValueRange> DeclaredRange(const TKComponent* c, const TKProperty* p) {
  KxRange range;
  if (PropertyRange(c->ClassDecl(), p->Name, range)) {
    const KxPropertyDoc* doc = FindPropertyDoc(c->ClassDecl(), p->Name);
    return ValueRange{range.Min, range.Max, doc->Values ? Meanings(*doc->Values) : "", doc->OtherValues};
  }
  if (p->Kind == pkBoolean) return ValueRange{0, 1, "false or true", "it is taken as true"};
  return std::nullopt;
}

// A given number as a double and as the source would write it; false for
// kinds that are not one number (or, for scalars, cannot leave 0..1).
bool OneNumber(const GivenValue& g, double& n, std::string& text) {
  switch (g.Property->Kind) {
    case pkByte: case pkBoolean: n = static_cast<uint8_t>(g.Value.Words[0]); break;
    case pkInteger: n = g.Value.Ints[0]; break;
    case pkFloat:
      n = g.Value.Floats[0];
      text = FormatFloat(g.Value.Floats[0]);
      return true;
    default: return false;
  }
  text = std::to_string(static_cast<int64_t>(n));
  return true;
}

bool Inside(const GivenValue& g, double n, const ValueRange& range) {
  // A float property holds the float nearest a bound, which may lie just
  // beyond the bound itself (0.99). NaN is inside no range.
  if (g.Property->Kind == pkFloat) {
    float f = static_cast<float>(n);
    return f >= static_cast<float>(range.Low) && f <= static_cast<float>(range.High);
  }
  return n >= range.Low && n <= range.High;
}

std::string RangeText(const ValueRange& range) {
  std::string text = FormatFloat(static_cast<float>(range.Low)) + ".." + FormatFloat(static_cast<float>(range.High));
  if (!range.Meanings.empty()) text += " (" + range.Meanings + ")";
  if (range.Otherwise) text += ": " + std::string(range.Otherwise);
  return text;
}

void WarnOutOfRange(const BuildFacts& facts, Diagnostics& diagnostics) {
  for (const GivenValue& g : facts.Given) {
    double n;
    std::string number;
    std::optional<ValueRange> range = DeclaredRange(g.Component, g.Property);
    if (!range || !OneNumber(g, n, number) || Inside(g, n, *range)) continue;
    // The runtime's own defaults store true as 255.
    if (g.Property->Kind == pkBoolean && n == 255) continue;
    std::string what = ElementName(g.Component->ClassDecl()) + "." + g.Property->Name;
    diagnostics.Warning({g.Offset}, what + ": " + number + " is outside " + RangeText(*range));
  }
}

// ---------------------------------------------------------------------------
// Mixer channels made active and left silent

// Channel volumes start at 0, except those of channels 0 and 1.
constexpr int kChannelsHeard = 2;

std::string ChannelProperty(int channel, const char* what) { return "Channel" + std::to_string(channel) + what; }

void WarnSilentChannels(const BuildFacts& facts, Diagnostics& diagnostics) {
  // What each mixer gives, by property name; whether anything sets a volume.
  std::map<std::pair<const TKComponent*, std::string>, const GivenValue*> given;
  std::set<std::string> volumeSet;
  for (const GivenValue& g : facts.Given) {
    if (!ComponentAs<TAudioMixer>(g.Component)) continue;
    given[{g.Component, g.Property->Name}] = &g;
    if (std::strstr(g.Property->Name, "Volume") && g.Value.Floats[0] != 0) volumeSet.insert(g.Property->Name);
  }
  for (const Use& use : facts.Uses)
    if (use.Property && ComponentAs<TAudioMixer>(use.Target)) volumeSet.insert(use.Property->Name);
  for (auto& [key, active] : given) {
    int channel;
    char rest[16];
    if (std::sscanf(key.second.c_str(), "Channel%d%15s", &channel, rest) != 2 || std::strcmp(rest, "Active") != 0 ||
        active->Value.Words[0] == 0)
      continue;
    std::string volume = ChannelProperty(channel, "Volume");
    auto own = given.find({key.first, volume});
    if (own != given.end() && own->second->Value.Floats[0] == 0)
      diagnostics.Warning({active->Offset}, "channel " + std::to_string(channel) + " is made active with " + volume +
                                                " 0: it stays silent");
    else if (own == given.end() && channel >= kChannelsHeard && !volumeSet.count(volume))
      diagnostics.Warning({active->Offset}, "channel " + std::to_string(channel) + " is made active, but nothing sets " +
                                                volume + ", which starts at 0: it stays silent");
  }
}

// ---------------------------------------------------------------------------
// References to model templates that are never spawned

bool Is(const Use& use, const KClassDecl& from, const char* via) {
  return ClassIsA(use.From->ClassDecl(), &from) && use.Via && std::strcmp(use.Via->Name, via) == 0;
}

std::string NameOf(const NameTable& names, const TKComponent* c, const Diagnostics& diagnostics, const BuildFacts& facts) {
  for (auto& [name, named] : names.ByName)
    if (named.Component == c && name != "App") return "\"" + name + "\"";
  if (c->ObjectId > 0) return "#" + std::to_string(c->ObjectId);
  auto at = facts.ElementAt.find(const_cast<TKComponent*>(c));
  return "the Model at " + (at == facts.ElementAt.end() ? std::string("?") : diagnostics.Sources().Where(at->second));
}

void WarnUnspawnedTemplates(const BuildFacts& facts, const NameTable& names, Diagnostics& diagnostics) {
  std::set<const TKComponent*> spawned;
  for (const Use& use : facts.Uses)
    if (Is(use, TSpawnModel::Decl, "Model")) spawned.insert(use.Target);
  // One warning per template, at its first reference.
  std::map<const TKComponent*, const Use*> first;
  const SourceSet& sources = diagnostics.Sources();
  for (const Use& use : facts.Uses) {
    // A RemoveAllModels reads only the template's category.
    if (!ComponentAs<TModel>(use.Target) || spawned.count(use.Target) || Is(use, TSpawnModel::Decl, "Model") ||
        Is(use, TRemoveAllModels::Decl, "Model"))
      continue;
    const Use*& earliest = first[use.Target];
    if (!earliest || sources.OrderKey(use.Place.Offset) < sources.OrderKey(earliest->Place.Offset)) earliest = &use;
  }
  for (auto& [target, use] : first)
    diagnostics.Warning(use->Place, NameOf(names, target, diagnostics, facts) +
                                        " is a model template that no SpawnModel spawns: this reaches the template, "
                                        "which never appears in the game");
}

// ---------------------------------------------------------------------------
// Implicit surfaces whose parts do not touch

struct Box {
  Vector3 Low, High;
};

Box Transformed(const Box& b, const Matrix4& m) {
  Box out{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
  for (int corner = 0; corner < 8; corner++) {
    Vector3 p{corner & 4 ? b.High.x : b.Low.x, corner & 2 ? b.High.y : b.Low.y, corner & 1 ? b.High.z : b.Low.z}, q;
    MatrixTransformPoint(p, m, q);
    out.Low = {std::min(out.Low.x, q.x), std::min(out.Low.y, q.y), std::min(out.Low.z, q.z)};
    out.High = {std::max(out.High.x, q.x), std::max(out.High.y, q.y), std::max(out.High.z, q.z)};
  }
  return out;
}

bool Overlap(const Box& a, const Box& b, float margin) {
  return a.Low.x <= b.High.x + margin && b.Low.x <= a.High.x + margin && a.Low.y <= b.High.y + margin &&
         b.Low.y <= a.High.y + margin && a.Low.z <= b.High.z + margin && b.Low.z <= a.High.z + margin;
}

TImplicitFunction* Operand(TImplicitCombine* c, int i) {
  return c->Children->Count > i ? ComponentAs<TImplicitFunction>(c->Children->GetComponent(i)) : nullptr;
}

// A sharp union: its surface is its operands' surfaces side by side.
TImplicitCombine* SharpUnion(TKComponent* node) {
  auto* c = ComponentAs<TImplicitCombine>(node);
  return c && c->Kind == 0 && c->Blend == 0 && Operand(c, 0) && Operand(c, 1) ? c : nullptr;
}

Box Meet(const Box& a, const Box& b) {
  return {{std::max(a.Low.x, b.Low.x), std::max(a.Low.y, b.Low.y), std::max(a.Low.z, b.Low.z)},
          {std::min(a.High.x, b.High.x), std::min(a.High.y, b.High.y), std::min(a.High.z, b.High.z)}};
}

Box Join(const Box& a, const Box& b) {
  return {{std::min(a.Low.x, b.Low.x), std::min(a.Low.y, b.Low.y), std::min(a.Low.z, b.Low.z)},
          {std::max(a.High.x, b.High.x), std::max(a.High.y, b.High.y), std::max(a.High.z, b.High.z)}};
}

bool ParentBox(TImplicitFunction* f, Box& box);

// A box around the surface in the function's own space, when one can be told
// without evaluating it (expressions and warps can put it anywhere; a
// blended union reaches past its operands).
bool OwnBox(TImplicitFunction* f, Box& box) {
  if (auto* p = ComponentAs<TImplicitPrimitive>(f)) return ImplicitPrimitiveBox(*p, box.Low, box.High);
  auto* c = ComponentAs<TImplicitCombine>(f);
  if (!c || !Operand(c, 0) || !Operand(c, 1)) return false;
  Box a, b;
  bool knowA = ParentBox(Operand(c, 0), a), knowB = ParentBox(Operand(c, 1), b);
  switch (c->Kind) {
    case 2:  // a difference lies within its first operand
      box = a;
      return knowA;
    case 1:  // an intersection within both
      box = knowA && knowB ? Meet(a, b) : knowA ? a : b;
      return knowA || knowB;
    default:
      if (!SharpUnion(c) || !knowA || !knowB) return false;
      box = Join(a, b);
      return true;
  }
}

bool ParentBox(TImplicitFunction* f, Box& box) {
  Box own;
  if (!OwnBox(f, own)) return false;
  box = Transformed(own, ImplicitPlacement(*f));
  return true;
}

// The operands of a union and of the unions inside it, each with a box in
// the outer union's space; false when one cannot be bounded.
bool UnionParts(TImplicitFunction* f, const Matrix4& toUnion, std::vector<Box>& parts) {
  Matrix4 m;
  MatrixMultiply(ImplicitPlacement(*f), toUnion, m);
  if (TImplicitCombine* u = SharpUnion(f)) return UnionParts(Operand(u, 0), m, parts) && UnionParts(Operand(u, 1), m, parts);
  Box own;
  if (!OwnBox(f, own)) return false;
  parts.push_back(Transformed(own, m));
  return true;
}

// Groups of parts whose boxes touch, directly or through other parts.
int Groups(const std::vector<Box>& parts, float margin) {
  std::vector<size_t> group(parts.size());
  std::iota(group.begin(), group.end(), 0);
  auto find = [&](size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  int count = static_cast<int>(parts.size());
  for (size_t i = 0; i < parts.size(); i++)
    for (size_t j = i + 1; j < parts.size(); j++)
      if (Overlap(parts[i], parts[j], margin) && find(i) != find(j)) group[find(i)] = find(j), count--;
  return count;
}

// Without FullScan the polygoniser follows the surface from one point it
// finds, so a part that does not touch it is left out.
void WarnSeparateParts(TKComponent* node, float cubeSize, const BuildFacts& facts, Diagnostics& diagnostics) {
  auto* f = ComponentAs<TImplicitFunction>(node);
  if (!f) return;
  if (TImplicitCombine* u = SharpUnion(f)) {
    std::vector<Box> parts;
    int groups = UnionParts(Operand(u, 0), MatrixIdentity, parts) && UnionParts(Operand(u, 1), MatrixIdentity, parts)
                     ? Groups(parts, cubeSize) : 1;
    auto at = facts.ElementAt.find(u);
    if (groups > 1 && at != facts.ElementAt.end())
      diagnostics.Warning({at->second}, "the parts of this union make " + std::to_string(groups) +
                                            " shapes that do not touch: the mesh keeps only one of them unless its "
                                            "MeshImplicit has FullScan=\"true\"");
    return;
  }
  TKComponentList* children = ComponentAs<TImplicitCombine>(f)  ? ComponentAs<TImplicitCombine>(f)->Children
                              : ComponentAs<TImplicitWarp>(f) ? ComponentAs<TImplicitWarp>(f)->Children
                                                                : nullptr;
  for (int32_t i = 0; children && i < children->Count; i++)
    WarnSeparateParts(children->GetComponent(i), cubeSize, facts, diagnostics);
}

void WarnImplicitMeshes(const BuildFacts& facts, Diagnostics& diagnostics) {
  for (auto& [component, at] : facts.ElementAt) {
    auto* mesh = ComponentAs<TMeshImplicit>(component);
    if (mesh && !mesh->FullScan && mesh->Functions->Count > 0)
      WarnSeparateParts(mesh->Functions->GetComponent(0), mesh->CubeSize, facts, diagnostics);
  }
}

// ---------------------------------------------------------------------------
// Commands in lists the runtime keeps but never runs

struct NeverRunList {
  const KClassDecl* Holder;
  const char* List;
  const char* Instead;  // where the command would run
};

// Content is only updated (content made ready), the others only read.
const NeverRunList kNeverRunLists[] = {
    {&TKApplication::Decl, "Content", "put it in OnLoaded to run it once at the start, or in OnUpdate"},
    {&TKApplication::Decl, "States", "put it in a state's OnStart or OnUpdate"},
    {&TModel::Decl, "Definitions", "put it in the model's OnSpawned or OnUpdate"},
    {&TModel::Decl, "States", "put it in a state's OnStart or OnUpdate"},
    {&TStateBase::Decl, "PassiveList", "put it in the state's OnStart or OnUpdate"},
    {&TShader::Decl, "UniformVariables", "the list holds ShaderVariables only"},
    {&TSteeringController::Decl, "Behaviours", "the list holds SteeringBehaviours only"},
    {&TAnimatorGroup::Decl, "Animators", "the list holds animators only"},
    {&TMusic::Decl, "Instruments", "the list holds sounds only"},
    {&TMeshImplicit::Decl, "Functions", "the list holds implicit functions only"},
    {&TImplicitCombine::Decl, "Children", "the list holds implicit functions only"},
    {&TImplicitWarp::Decl, "Children", "the list holds implicit functions only"},
};

bool IsList(TKComponent* holder, const char* name, const TKComponentList* list) {
  TKProperty* p = holder->Properties()->FindByName(name);
  if (!p) return false;
  PropertyValue v{};
  GetProperty(holder, p, v);
  return v.List == list;
}

// The row of the list that holds `c`, looking through logical groups, which
// pass on whatever their list does with them.
const NeverRunList* NeverRunListOf(const TKComponent* c) {
  const TKComponentList* list = c->OwnerList;
  while (list && ComponentAs<TLogicalGroup>(list->Holder)) list = list->Holder->OwnerList;
  if (!list || !list->Holder) return nullptr;
  for (const NeverRunList& row : kNeverRunLists)
    if (ClassIsA(list->Holder->ClassDecl(), row.Holder) && IsList(list->Holder, row.List, list)) return &row;
  return nullptr;
}

void WarnCommandsNeverRun(const BuildFacts& facts, Diagnostics& diagnostics) {
  for (auto& [component, at] : facts.ElementAt) {
    if (!ComponentAs<TCommand>(component) || ComponentAs<TLogicalGroup>(component)) continue;
    if (const NeverRunList* row = NeverRunListOf(component))
      diagnostics.Warning({at}, ElementName(component->ClassDecl()) + " in " + row->List +
                                    " never runs: the runtime does not run the commands and code of " + row->List +
                                    "; " + row->Instead);
  }
}

// ---------------------------------------------------------------------------
// Producers that find too little on the producer stack

// What a producer of a content's list takes from the stack; it leaves one
// item when it runs and does nothing when it finds fewer than it needs.
struct StackEffect {
  const char* Content;
  const char* Producer;
  int Needs;
  bool OptionalInput;  // takes the top item when there is one, unless IgnoreInput
};

constexpr StackEffect kStackEffects[] = {
    {"TMesh", "TMeshBox", 0, false},          {"TMesh", "TMeshSphere", 0, false},
    {"TMesh", "TMeshImport", 0, false},       {"TMesh", "TMeshLoad", 0, false},
    {"TMesh", "TMeshImplicit", 0, false},     {"TMesh", "TMeshNoise", 1, false},
    {"TMesh", "TMeshExpression", 1, false},   {"TMesh", "TMeshCombine", 2, false},
    {"TKBitmap", "TBitmapRect", 0, true},     {"TKBitmap", "TBitmapExpression", 0, true},
    {"TKBitmap", "TBitmapFromFile", 0, false}, {"TKBitmap", "TBitmapLoad", 0, false},
    {"TKBitmap", "TBitmapCells", 0, false},   {"TKBitmap", "TBitmapZoomRotate", 1, false},
    {"TKBitmap", "TBitmapBlur", 1, false},    {"TKBitmap", "TBitmapCombine", 2, false},
};

const StackEffect* EffectOf(const TKComponent* content, const TKComponent* producer) {
  for (const StackEffect& e : kStackEffects)
    if (std::strcmp(e.Content, content->ClassName()) == 0 && std::strcmp(e.Producer, producer->ClassName()) == 0) return &e;
  return nullptr;
}

bool IgnoresInput(TKComponent* producer) {
  const TKProperty* p = GetProperties(producer)->FindByName("IgnoreInput");
  return p && PropertyField<uint8_t>(producer, p) != 0;
}

std::string ProducerShortfall(const TKComponent* content, const TKComponent* producer, int needs, int found) {
  const bool mesh = std::strcmp(content->ClassName(), "TMesh") == 0;
  const std::string wanted = needs == 1 ? (mesh ? "a mesh" : "a bitmap") : (mesh ? "two meshes" : "two bitmaps");
  return ElementName(producer->ClassDecl()) + " needs " + wanted + " on the producer stack and finds " +
         (found == 0 ? "none" : "one") + " here: it does nothing";
}

// Follows the stack's depth down one Producers list. A producer whose
// effect is not known (of another kind of content, a group) ends the walk.
void WarnShortStack(TContent* content, const BuildFacts& facts, Diagnostics& diagnostics) {
  int depth = 0;
  for (int32_t i = 0; i < content->Producers->Count; i++) {
    TKComponent* producer = content->Producers->GetComponent(i);
    const StackEffect* effect = EffectOf(content, producer);
    if (!effect) return;
    if (depth < effect->Needs) {
      auto at = facts.ElementAt.find(producer);
      if (at != facts.ElementAt.end())
        diagnostics.Warning({at->second}, ProducerShortfall(content, producer, effect->Needs, depth));
      continue;
    }
    const int taken = effect->OptionalInput ? (depth > 0 && !IgnoresInput(producer)) : effect->Needs;
    depth += 1 - taken;
  }
}

void WarnProducersWithoutInput(const BuildFacts& facts, Diagnostics& diagnostics) {
  for (auto& [component, at] : facts.ElementAt)
    if (auto* content = ComponentAs<TContent>(component); content && content->Producers)
      WarnShortStack(content, facts, diagnostics);
}

// ---------------------------------------------------------------------------
// Locals read before anything writes them
//
// A frame's cells are not cleared: a local read before any write holds what
// earlier code left in its cell, which differs between the ways korrix runs
// code. Compiled script code writes every local first; listings and opcodes
// given as elements need not.

constexpr int kLastJumpTest = 6;  // jump kinds above it jump always, after popping two cells

// Where control may go after opcode `i`.
void Successors(TKComponentList* list, int32_t i, std::vector<int32_t>& out) {
  out.clear();
  TKComponent* c = list->GetComponent(i);
  if (ComponentAs<TExpReturn>(c)) return;
  auto* jump = ComponentAs<TExpJump>(c);
  if ((!jump || (jump->Kind >= 1 && jump->Kind <= kLastJumpTest)) && i + 1 < list->Count) out.push_back(i + 1);
  const int64_t target = jump ? int64_t{i} + jump->Destination + 1 : -1;
  if (target >= 0 && target < list->Count) out.push_back(static_cast<int32_t>(target));
}

// The frame local an opcode reads or writes, -1 for none: a return with a
// value reads local 0. Arguments (negative indices) are the caller's.
struct LocalAccess {
  int32_t Reads = -1, Writes = -1;
};

LocalAccess AccessOf(TKComponent* c) {
  if (auto* a = ComponentAs<TExpAccessLocal>(c)) {
    if (a->Index < 0 || a->Kind > 1) return {};
    return a->Kind == 0 ? LocalAccess{a->Index, -1} : LocalAccess{-1, a->Index};
  }
  if (auto* r = ComponentAs<TExpReturn>(c); r && r->HasReturnValue) return {0, -1};
  return {};
}

// Must-be-written sets, one bit per local the list names, at the entry of
// each opcode. Code starts at 0 and at every frame opcode (a library's
// functions), with nothing written.
class WrittenLocals {
 public:
  explicit WrittenLocals(TKComponentList* list) : list_(list) {
    for (int32_t i = 0; i < list->Count; i++) {
      const LocalAccess a = AccessOf(list->GetComponent(i));
      for (int32_t local : {a.Reads, a.Writes})
        if (local >= 0) ids_.emplace(local, static_cast<int32_t>(ids_.size()));
    }
    words_ = (ids_.size() + 63) / 64;
  }
  // Lists without locals need nothing; those too large to follow cheaply
  // are left alone (8 MB of sets at most).
  bool Worth() const { return words_ > 0 && words_ * static_cast<size_t>(list_->Count) <= (size_t{1} << 20); }
  bool Solve();
  // The first opcode, in list order, that may read each local unwritten.
  std::map<int32_t, int32_t> UnwrittenReads() const;

 private:
  bool Has(int32_t i, int32_t local) const {
    const size_t id = ids_.at(local);
    return in_[i * words_ + id / 64] >> (id % 64) & 1;
  }
  void Flow(int32_t i, std::vector<uint64_t>& out) const;
  bool Meet(int32_t s, const std::vector<uint64_t>& out);

  TKComponentList* list_;
  std::map<int32_t, int32_t> ids_;
  size_t words_ = 0;
  std::vector<uint64_t> in_;
  std::vector<bool> reached_;
};

void WrittenLocals::Flow(int32_t i, std::vector<uint64_t>& out) const {
  TKComponent* c = list_->GetComponent(i);
  if (ComponentAs<TExpStackFrame>(c)) {
    std::fill(out.begin(), out.end(), 0);
    return;
  }
  std::copy(in_.begin() + static_cast<ptrdiff_t>(i * words_), in_.begin() + static_cast<ptrdiff_t>((i + 1) * words_),
            out.begin());
  const int32_t written = AccessOf(c).Writes;
  if (written >= 0) out[ids_.at(written) / 64] |= uint64_t{1} << (ids_.at(written) % 64);
}

// Passes in list order: forward jumps settle in one, each loop nesting
// level adds about one. A list still changing after kMostPasses (only
// contrived jumps do that) gets no warnings.
bool WrittenLocals::Solve() {
  constexpr int kMostPasses = 64;
  const size_t n = static_cast<size_t>(list_->Count);
  in_.assign(n * words_, 0);
  reached_.assign(n, false);
  for (int32_t i = 0; i < list_->Count; i++)
    if (i == 0 || ComponentAs<TExpStackFrame>(list_->GetComponent(i))) reached_[i] = true;
  std::vector<int32_t> next;
  std::vector<uint64_t> out(words_);
  for (int pass = 0; pass < kMostPasses; pass++) {
    bool changed = false;
    for (int32_t i = 0; i < list_->Count; i++) {
      if (!reached_[i]) continue;
      Flow(i, out);
      Successors(list_, i, next);
      for (int32_t s : next) changed |= Meet(s, out);
    }
    if (!changed) return true;
  }
  return false;
}

// The successor's set becomes what both it and `out` hold written; true
// when that changed it.
bool WrittenLocals::Meet(int32_t s, const std::vector<uint64_t>& out) {
  uint64_t* at = &in_[static_cast<size_t>(s) * words_];
  bool changed = !reached_[s];
  for (size_t w = 0; w < words_; w++) {
    const uint64_t meet = reached_[s] ? at[w] & out[w] : out[w];
    changed |= meet != at[w];
    at[w] = meet;
  }
  reached_[s] = true;
  return changed;
}

std::map<int32_t, int32_t> WrittenLocals::UnwrittenReads() const {
  std::map<int32_t, int32_t> first;
  for (int32_t i = 0; i < list_->Count; i++) {
    const int32_t local = AccessOf(list_->GetComponent(i)).Reads;
    if (local >= 0 && reached_[i] && !Has(i, local)) first.emplace(local, i);
  }
  return first;
}

void WarnUnwrittenLocals(TKComponentList* list, const BuildFacts& facts, Diagnostics& diagnostics) {
  if (!list) return;
  WrittenLocals flow(list);
  if (!flow.Worth() || !flow.Solve()) return;
  for (auto& [local, i] : flow.UnwrittenReads()) {
    auto at = facts.ElementAt.find(list->GetComponent(i));
    if (at == facts.ElementAt.end()) continue;
    diagnostics.Warning({at->second}, "local " + std::to_string(local) +
                                          " may be read here before anything writes it: it holds whatever earlier "
                                          "code left in its cell");
  }
}

void WarnLocalsReadBeforeWritten(const BuildFacts& facts, Diagnostics& diagnostics) {
  for (auto& [component, at] : facts.ElementAt) {
    TKPropertyList* props = GetProperties(component);
    for (int32_t i = 0; i < props->Count; i++)
      if (props->Get(i)->Kind == pkExpression)
        WarnUnwrittenLocals(PropertyField<TKComponentList*>(component, props->Get(i)), facts, diagnostics);
  }
}

}  // namespace

void WarnAboutProject(const BuildFacts& facts, const NameTable& names, Diagnostics& diagnostics) {
  WarnOutOfRange(facts, diagnostics);
  WarnSilentChannels(facts, diagnostics);
  WarnUnspawnedTemplates(facts, names, diagnostics);
  WarnImplicitMeshes(facts, diagnostics);
  WarnCommandsNeverRun(facts, diagnostics);
  WarnShapesNeverMeet(facts, diagnostics);
  WarnInactiveChannels(facts, diagnostics);
  WarnProducersWithoutInput(facts, diagnostics);
  WarnLocalsReadBeforeWritten(facts, diagnostics);
}

}  // namespace kxc

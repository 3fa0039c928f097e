// The project block writer: the exact inverse of the reader.
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/kcore.h"

namespace kx {

namespace {

// For example, 0.5 becomes lround(127.5), which is 128; -0.2 clamps to 0 and 1.7 to 255.
uint8_t UnitToByte(float v) {
  float clamped = v < 0 ? 0 : v > 1 ? 1 : v;
  return static_cast<uint8_t>(std::lround(clamped * 255.0f));
}

// Write fills the main stream and one stream per kind, then joins them with the size table and
// length word that BeginRead and FindAppendedBlock expect.
class KBinaryWriter {
 public:
  KBinaryWriter(KPresentFn present, void* context) : present_(present), context_(context) {}
  std::string Write(TKComponent* root);

 private:
  void CollectTree(TKComponent* c);
  void CollectTargets(TKComponent* c);
  void AssignIds();
  void WriteComponent(TKComponent* c);
  bool IsPresent(TKComponent* c, const TKProperty* p);
  void WriteValue(TKComponent* c, const TKProperty* p);
  void WriteCount(std::string& out, int32_t n);
  int32_t IdOf(TKComponent* target);
  template <class T> void Put(std::string& out, const T& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

  KPresentFn present_;
  void* context_;
  std::vector<TKComponent*> tree_;
  std::set<TKComponent*> inTree_;
  std::set<TKComponent*> targets_;
  // These are the ids each component had before Write, restored at its end so that writing leaves
  // the tree unchanged.
  std::unordered_map<TKComponent*, int32_t> savedIds_;
  std::string main_;
  std::string kinds_[PropertyKindCount];
};

// Preorder collection fixes the order in which AssignIds numbers components.
void KBinaryWriter::CollectTree(TKComponent* c) {
  tree_.push_back(c);
  inTree_.insert(c);
  ForEachChild(c, [this](TKComponent* child) { CollectTree(child); });
}

// The component a reference value stores. A property reference without a
// declaration designates nothing and is stored as an empty one: its target
// alone would read back as a reference to the target's first property.
TKComponent* StoredTarget(const PropertyValue& v, const TKProperty* p) {
  return p->Kind == pkPropertyRef && !v.Property ? nullptr : v.Component;
}

void KBinaryWriter::CollectTargets(TKComponent* c) {
  TKPropertyList* props = GetProperties(c);
  for (int32_t i = 0; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    // Only stored reference values that will be present in the block need their targets numbered.
    if (p->NotStored || (p->Kind != pkComponentRef && p->Kind != pkPropertyRef)) continue;
    PropertyValue v{};
    GetProperty(c, p, v);
    TKComponent* target = StoredTarget(v, p);
    if (!target || !IsPresent(c, p)) continue;
    // A target outside the tree would get no id the reader could resolve, so it is fatal.
    if (!inTree_.count(target))
      FatalError(std::string(c->ClassName()) + "." + p->Name + " refers to a component outside the project tree");
    targets_.insert(target);
  }
}

// Components that already carry an id keep it; the others are numbered in
// tree order with the ids left free.
void KBinaryWriter::AssignIds() {
  std::set<int32_t> used;
  for (TKComponent* c : tree_) {
    savedIds_[c] = c->ObjectId;
    if (c->ObjectId > 0) used.insert(c->ObjectId);
  }
  int32_t next = 1;
  for (TKComponent* c : tree_) {
    if (c->ObjectId > 0 || !targets_.count(c)) continue;
    while (used.count(next)) next++;
    c->ObjectId = next++;
  }
}

int32_t KBinaryWriter::IdOf(TKComponent* target) { return target ? target->ObjectId : 0; }

bool DefaultDiffers(TKComponent* c, const TKProperty* p) {
  PropertyValue v{};
  GetProperty(c, p, v);
  // These are the presence tests by kind; every other kind compares all 16 bytes against the
  // declared default, which includes the bytes beyond its width.
  switch (p->Kind) {
    case pkString: return v.String && v.String[0];
    case pkComponentRef: case pkPropertyRef: case pkInlineComponent: return v.Pointer != nullptr;
    case pkComponentList: case pkExpression: return v.List->Count > 0;
    case pkBinary: return v.Ints[0] != 0;
    default: return std::memcmp(v.Words, p->DefaultValue.Words, 16) != 0;
  }
}

bool KBinaryWriter::IsPresent(TKComponent* c, const TKProperty* p) {
  // The property with id 0 is present exactly when the component carries a positive id. AssignIds
  // runs first, so newly numbered targets store theirs.
  if (p->Id == 0) return c->ObjectId > 0;
  if (p->Kind == pkString) {
    const char* text = PropertyField<const char*>(c, p);
    if (!text || !text[0]) return false;  // an empty text has no encoding
  }
  return present_ ? present_(c, p, context_) : DefaultPropertyPresent(c, p);
}

void KBinaryWriter::WriteCount(std::string& out, int32_t n) {
  // Counts above 65535 cannot fit the 16-bit form CountCoded reads. For example, 300 is written as
  // FF 2C 01.
  if (n > 65535) FatalError("A list or property id of " + std::to_string(n) + " is too large for a project block");
  if (n < 255) {
    out.push_back(static_cast<char>(n));
    return;
  }
  out.push_back(static_cast<char>(255));
  Put(out, static_cast<uint16_t>(n));
}

void KBinaryWriter::WriteValue(TKComponent* c, const TKProperty* p) {
  // Each kind writes to its own stream in tree order, the order ReadValue consumes them.
  std::string& out = kinds_[p->Kind];
  PropertyValue v{};
  GetProperty(c, p, v);
  switch (p->Kind) {
    case pkFloat: case pkInteger: Put(out, v.Words[0]); break;
    case pkRect: out.append(reinterpret_cast<const char*>(v.Words), 16); break;
    case pkVector3: out.append(reinterpret_cast<const char*>(v.Words), 12); break;
    case pkScalar: out.push_back(static_cast<char>(UnitToByte(v.Floats[0]))); break;
    case pkColor: for (int i = 0; i < 4; i++) out.push_back(static_cast<char>(UnitToByte(v.Floats[i]))); break;
    case pkByte: case pkBoolean: out.push_back(static_cast<char>(v.Words[0])); break;
    case pkString: out.append(v.String, std::strlen(v.String) + 1); break;
    case pkComponentRef: Put(out, IdOf(v.Component)); break;
    case pkPropertyRef:
      Put(out, IdOf(StoredTarget(v, p)));
      // Property id 0 goes with an empty target, keeping the stream layout fixed for the reader.
      WriteCount(out, StoredTarget(v, p) ? v.Property->Id : 0);
      out.push_back(static_cast<char>(v.Ints[2]));
      break;
    case pkBinary:
      Put(out, v.Ints[0]);
      if (v.Ints[0] > 0) out.append(reinterpret_cast<const char*>(v.Data), v.Ints[0]);
      break;
  }
}

void KBinaryWriter::WriteComponent(TKComponent* c) {
  main_.push_back(static_cast<char>(c->ClassId()));
  TKPropertyList* props = GetProperties(c);
  std::vector<TKProperty*> nested;
  uint8_t bits = 0;
  int bit = 0;
  for (int32_t i = 0; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    if (p->NotStored) continue;
    bool present = IsPresent(c, p);
    // Every stored property takes a bit, present or not; bits fill from bit 0 and go out eight at
    // a time.
    if (present) bits |= 1 << bit;
    if (++bit == 8) {
      main_.push_back(static_cast<char>(bits));
      bits = 0;
      bit = 0;
    }
    if (!present) continue;
    if (!PropertyKindHoldsComponents(p->Kind))
      WriteValue(c, p);
    else
      nested.push_back(p);
  }
  // The partial last byte is flushed before any child is written, as the reader expects.
  if (bit > 0) main_.push_back(static_cast<char>(bits));
  for (TKProperty* p : nested) {
    if (p->Kind == pkInlineComponent) {
      WriteComponent(PropertyField<TKComponent*>(c, p));
      continue;
    }
    TKComponentList* list = PropertyField<TKComponentList*>(c, p);
    WriteCount(main_, list->Count);
    for (int32_t j = 0; j < list->Count; j++) WriteComponent(list->GetComponent(j));
  }
}

std::string KBinaryWriter::Write(TKComponent* root) {
  CollectTree(root);
  for (TKComponent* c : tree_) CollectTargets(c);
  AssignIds();
  WriteComponent(root);
  std::string block = main_;
  // Component-holding kinds keep size 0; the reader skips them.
  int32_t sizes[PropertyKindCount] = {};
  for (int k = 0; k < PropertyKindCount; k++) {
    if (PropertyKindHoldsComponents(k)) continue;
    sizes[k] = static_cast<int32_t>(kinds_[k].size());
    block += kinds_[k];
  }
  block.append(reinterpret_cast<const char*>(sizes), sizeof sizes);
  int32_t length = static_cast<int32_t>(block.size());
  Put(block, length);
  // Restoring the saved ids undoes AssignIds.
  for (auto& [c, id] : savedIds_) c->ObjectId = id;
  return block;
}

}  // namespace

// This is the presence test used when the caller supplies none.
bool DefaultPropertyPresent(TKComponent* component, const TKProperty* property) {
  return DefaultDiffers(component, property);
}

// A fresh writer per call keeps each block's ids and streams separate.
std::string WriteProject(TKComponent* root, KPresentFn present, void* context) {
  KBinaryWriter writer(present, context);
  return writer.Write(root);
}

}  // namespace kx

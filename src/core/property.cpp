// Declarations, property access and the per-class declaration cache.
#include <cstring>

#include "core/kcore.h"

namespace kx {

namespace {

struct KKindInfo {
  const char* Name;
  int Width;  // bytes held in a component
  // How a word of the kind holds a number. None: the kind holds pointers,
  // which scripts, files, animators and shaders must never overwrite or
  // read as numbers.
  KNumberForm Form;
};

// Indexed by PropertyKind code.
constexpr KKindInfo kKinds[] = {
    {"Float", 4, KNumberForm::Float},
    {"Scalar", 4, KNumberForm::Float},
    {"Rect", 16, KNumberForm::Float},
    {"Color", 16, KNumberForm::Float},
    {"String", sizeof(void*), KNumberForm::None},
    {"ComponentRef", sizeof(void*), KNumberForm::None},
    {"Integer", 4, KNumberForm::Integer},
    {"PropertyRef", sizeof(KPropertyRef), KNumberForm::None},
    {"Vector3", 12, KNumberForm::Float},
    {"ComponentList", sizeof(void*), KNumberForm::None},
    {"Byte", 1, KNumberForm::Byte},
    {"InlineComponent", sizeof(void*), KNumberForm::None},
    {"Boolean", 1, KNumberForm::Byte},
    {"Expression", sizeof(void*), KNumberForm::None},
    {"Binary", sizeof(KBinary), KNumberForm::None},
};
static_assert(std::size(kKinds) == PropertyKindCount);

}  // namespace

// Gives "?" for a code outside 0 to PropertyKindCount-1, so error messages can name any kind byte.
const char* PropertyKindName(int kind) {
  return kind >= 0 && kind < PropertyKindCount ? kKinds[kind].Name : "?";
}

// Width 0 for an unknown code makes every word-index check against it fail. Examples: Rect is 16
// bytes, so word indices 0 to 3 are valid; Vector3 is 12 bytes, so 0 to 2.
int PropertyKindWidth(int kind) {
  return kind >= 0 && kind < PropertyKindCount ? kKinds[kind].Width : 0;
}

// These are the three kinds that the reader and writer carry in the component tree rather than in
// a kind stream, so their stream sizes are skipped.
bool PropertyKindHoldsComponents(int kind) {
  return kind == pkComponentList || kind == pkInlineComponent || kind == pkExpression;
}

// This is false for an out-of-range code as well as for the pointer kinds, so callers need no
// separate range check.
bool PropertyKindHoldsNumbers(int kind) {
  return kind >= 0 && kind < PropertyKindCount && kKinds[kind].Form != KNumberForm::None;
}

// A negative index counts as word 0. A word must start inside the value. For Color (16 bytes),
// index 3 gives offset 12 and is accepted, while index 4 gives 16 >= 16 and yields the empty word.
// A Byte or Boolean property accepts only index 0.
KNumberWord NumberWord(const KPropertyRef& ref) {
  if (!ref.Component || !ref.Property || !PropertyKindHoldsNumbers(ref.Property->Kind)) return {};
  const int32_t index = ref.Index > 0 ? ref.Index : 0;
  if (index > 0 && 4 * index >= PropertyKindWidth(ref.Property->Kind)) return {};
  return {ValueAddress(ref.Component, ref.Property, index), kKinds[ref.Property->Kind].Form};
}

// The Integer form is converted to float and the Byte form gives 0 to 255. The empty word falls to
// the default case and reads as 0 without touching At.
float ReadNumber(const KNumberWord& word) {
  switch (word.Form) {
    case KNumberForm::Float: { float f; std::memcpy(&f, word.At, 4); return f; }
    case KNumberForm::Integer: { int32_t i; std::memcpy(&i, word.At, 4); return static_cast<float>(i); }
    case KNumberForm::Byte: return *word.At;
    default: return 0;
  }
}

float ReadNumber(const KPropertyRef& ref) { return ReadNumber(NumberWord(ref)); }

void WriteNumber(const KNumberWord& word, float value) {
  const int32_t whole = TruncateToInt(value);
  switch (word.Form) {
    case KNumberForm::Float: std::memcpy(word.At, &value, 4); break;
    case KNumberForm::Integer: std::memcpy(word.At, &whole, 4); break;
    case KNumberForm::Byte: *word.At = static_cast<uint8_t>(whole); break;
    default: break;
  }
}

// Ids are handed out from NextId in the order of addition. For a list built by DeclareFromTables,
// that is base-class rows first.
TKProperty* TKPropertyList::AddProperty(intptr_t offset, int kind) {
  TKProperty* p = new TKProperty();
  p->Kind = static_cast<uint8_t>(kind);
  p->Offset = offset;
  p->Id = NextId++;
  Add(p);
  return p;
}

// This is a linear search. The reader uses it to turn a stored property id back into a
// declaration, and an id the class lacks gives null.
TKProperty* TKPropertyList::FindById(int32_t id) const {
  for (int32_t i = 0; i < Count; i++)
    if (Get(i)->Id == id) return Get(i);
  return nullptr;
}

// This returns the first match. When a name repeats, that is the base class's row, because
// DeclareFromTables adds base rows first.
TKProperty* TKPropertyList::FindByName(const char* name) const {
  for (int32_t i = 0; i < Count; i++)
    if (std::strcmp(Get(i)->Name, name) == 0) return Get(i);
  return nullptr;
}

// Only the kind's own bytes are copied into value, so any words beyond them keep whatever the
// caller put there. Every caller in these files starts from a zeroed PropertyValue.
void GetProperty(TKComponent* component, const TKProperty* property, PropertyValue& value) {
  const uint8_t* at = property->Address(component);
  switch (property->Kind) {
    case pkFloat: case pkScalar: case pkInteger: std::memcpy(value.Words, at, 4); break;
    case pkRect: case pkColor: std::memcpy(value.Words, at, 16); break;
    case pkVector3: std::memcpy(value.Words, at, 12); break;
    case pkByte: case pkBoolean: value.Words[0] = *at; break;
    case pkString: case pkComponentRef: case pkComponentList: case pkInlineComponent: case pkExpression:
      std::memcpy(&value.Pointer, at, sizeof(void*));
      break;
    case pkPropertyRef: {
      const KPropertyRef* ref = reinterpret_cast<const KPropertyRef*>(at);
      value.Component = ref->Component;
      value.Property = ref->Property;
      value.Ints[2] = ref->Index;
      break;
    }
    case pkBinary: {
      const KBinary* bin = reinterpret_cast<const KBinary*>(at);
      value.Ints[0] = bin->Size;
      value.Data = bin->Data;
      break;
    }
    // A kind code with no case here is fatal rather than silently read as nothing.
    default: FatalError("GetProperty no handler");
  }
}

// Every handled kind ends in MarkChanged, including the list kinds, whose stored pointer is left
// as it is.
void SetProperty(TKComponent* component, const TKProperty* property, const PropertyValue& value) {
  uint8_t* at = property->Address(component);
  switch (property->Kind) {
    case pkFloat: case pkScalar: case pkInteger: std::memcpy(at, value.Words, 4); break;
    case pkRect: case pkColor: std::memcpy(at, value.Words, 16); break;
    case pkVector3: std::memcpy(at, value.Words, 12); break;
    case pkByte: case pkBoolean: *at = static_cast<uint8_t>(value.Words[0]); break;
    case pkString: case pkComponentRef: std::memcpy(at, &value.Pointer, sizeof(void*)); break;
    case pkComponentList: case pkExpression: break;  // owned lists keep their identity
    case pkInlineComponent: {
      TKComponent*& held = *reinterpret_cast<TKComponent**>(at);
      // The property owns its inline component: a different previous one is deleted. Setting the
      // same pointer again keeps it alive.
      if (held && held != value.Component) delete held;
      held = value.Component;
      break;
    }
    case pkPropertyRef: {
      KPropertyRef* ref = reinterpret_cast<KPropertyRef*>(at);
      ref->Component = value.Component;
      ref->Property = value.Property;
      ref->Index = value.Ints[2];
      break;
    }
    case pkBinary: {
      KBinary* bin = reinterpret_cast<KBinary*>(at);
      bin->Size = value.Ints[0];
      bin->Data = value.Data;
      break;
    }
    default: FatalError("SetProperty no handler");
  }
  component->MarkChanged();
}

// Words are 4-byte steps; for example, index 2 of a Rect is 8 bytes in. No bound is checked here:
// NumberWord and the reader check the index against the kind's width first.
uint8_t* ValueAddress(TKComponent* component, const TKProperty* property, int32_t index) {
  return property->Address(component) + (index > 0 ? 4 * index : 0);
}

namespace {

// Recursing into the base first gives base properties the lower ids and the earlier presence bits.
// The writer and reader both depend on that order.
void DeclareFromTables(const KClassDecl* decl, TKPropertyList* list) {
  if (decl->Base) DeclareFromTables(decl->Base, list);
  for (int i = 0; i < decl->PropCount; i++) {
    const KPropDecl& row = decl->Props[i];
    TKProperty* p = list->AddProperty(row.Offset, row.Kind);
    p->Name = row.Name;
    p->NotStored = row.NotStoredFlag;
    p->NoClone = row.NoCloneFlag;
    p->GlobalAddress = row.GlobalAddress;
    if (row.RefClassName) {
      // The referenced class must already be reachable through the registry when the list is first
      // built. ResolveId later checks reference targets against RefClass.
      p->RefClass = FindClassDeclByName(row.RefClassName);
      if (!p->RefClass) FatalError(std::string("Unknown reference class ") + row.RefClassName);
    }
    std::memcpy(p->DefaultValue.Words, row.DefaultValue.Words, 16);
  }
}

}  // namespace

// Built once per class on first request and shared by all its instances.
TKPropertyList* GetProperties(const TKComponent* component) {
  // Info is set by CreateComponent; a component made some other way is matched by its declaration.
  const TKComponentInfo* info = component->Info ? component->Info : FindClassInfo(component->ClassDecl());
  if (!info) FatalError(std::string("Class not registered: ") + component->ClassName());
  // The cache is filled once, so property ids stay the same across every read and write of the
  // class for the rest of the run.
  if (!info->PropertyCache) {
    TKPropertyList* list = new TKPropertyList();
    DeclareFromTables(info->ClassRef, list);
    info->PropertyCache = list;
  }
  return info->PropertyCache;
}

// This also holds when decl equals base. A null decl gives false.
bool ClassIsA(const KClassDecl* decl, const KClassDecl* base) {
  for (; decl; decl = decl->Base)
    if (decl == base) return true;
  return false;
}

}  // namespace kx

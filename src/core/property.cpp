// Declarations, property access and the per-class declaration cache.
#include <cstring>

#include "core/kcore.h"

namespace kx {

namespace {

struct KKindInfo {
  const char* Name;
  int Width;  // bytes held in a component
  // Made of number words only; the others hold pointers, which scripts,
  // files, animators and shaders must never overwrite or read as numbers.
  bool HoldsNumbers;
};

// Indexed by PropertyKind code.
constexpr KKindInfo kKinds[] = {
    {"Float", 4, true},
    {"Scalar", 4, true},
    {"Rect", 16, true},
    {"Color", 16, true},
    {"String", sizeof(void*), false},
    {"ComponentRef", sizeof(void*), false},
    {"Integer", 4, true},
    {"PropertyRef", sizeof(KPropertyRef), false},
    {"Vector3", 12, true},
    {"ComponentList", sizeof(void*), false},
    {"Byte", 1, true},
    {"InlineComponent", sizeof(void*), false},
    {"Boolean", 1, true},
    {"Expression", sizeof(void*), false},
    {"Binary", sizeof(KBinary), false},
};
static_assert(std::size(kKinds) == PropertyKindCount);

}  // namespace

const char* PropertyKindName(int kind) {
  return kind >= 0 && kind < PropertyKindCount ? kKinds[kind].Name : "?";
}

int PropertyKindWidth(int kind) {
  return kind >= 0 && kind < PropertyKindCount ? kKinds[kind].Width : 0;
}

bool PropertyKindHoldsComponents(int kind) {
  return kind == pkComponentList || kind == pkInlineComponent || kind == pkExpression;
}

bool PropertyKindHoldsNumbers(int kind) { return kind >= 0 && kind < PropertyKindCount && kKinds[kind].HoldsNumbers; }

TKProperty* TKPropertyList::AddProperty(intptr_t offset, int kind) {
  TKProperty* p = new TKProperty();
  p->Kind = static_cast<uint8_t>(kind);
  p->Offset = offset;
  p->Id = NextId++;
  Add(p);
  return p;
}

TKProperty* TKPropertyList::FindById(int32_t id) const {
  for (int32_t i = 0; i < Count; i++)
    if (Get(i)->Id == id) return Get(i);
  return nullptr;
}

TKProperty* TKPropertyList::FindByName(const char* name) const {
  for (int32_t i = 0; i < Count; i++)
    if (std::strcmp(Get(i)->Name, name) == 0) return Get(i);
  return nullptr;
}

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
    default: FatalError("GetProperty no handler");
  }
}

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

uint8_t* ValueAddress(TKComponent* component, const TKProperty* property, int32_t index) {
  return property->Address(component) + (index > 0 ? 4 * index : 0);
}

namespace {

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
      p->RefClass = FindClassDeclByName(row.RefClassName);
      if (!p->RefClass) FatalError(std::string("Unknown reference class ") + row.RefClassName);
    }
    std::memcpy(p->DefaultValue.Words, row.DefaultValue.Words, 16);
  }
}

}  // namespace

// Built once per class on first request and shared by all its instances.
TKPropertyList* GetProperties(const TKComponent* component) {
  const TKComponentInfo* info = component->Info ? component->Info : FindClassInfo(component->ClassDecl());
  if (!info) FatalError(std::string("Class not registered: ") + component->ClassName());
  if (!info->PropertyCache) {
    TKPropertyList* list = new TKPropertyList();
    DeclareFromTables(info->ClassRef, list);
    info->PropertyCache = list;
  }
  return info->PropertyCache;
}

bool ClassIsA(const KClassDecl* decl, const KClassDecl* base) {
  for (; decl; decl = decl->Base)
    if (decl == base) return true;
  return false;
}

}  // namespace kx

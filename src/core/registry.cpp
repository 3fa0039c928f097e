// The class registry: one slot per class id.
#include <cstring>

#include "core/kcore.h"

namespace kx {

namespace {

// Each slot owns its info and that info's property cache, and both are freed at static
// destruction.
struct KComponentManager {
  TKComponentInfo* Slots[ClassIdCount] = {};
  ~KComponentManager() {
    for (TKComponentInfo* info : Slots)
      if (info) {
        delete info->PropertyCache;
        delete info;
      }
  }
};

// A function-local static is built on the first call, whenever registration happens.
KComponentManager& Manager() {
  static KComponentManager manager;
  return manager;
}

}  // namespace

void RegisterClass(const KClassDecl* decl) {
  if (decl->ClassId < 0 || decl->ClassId >= ClassIdCount || !decl->Factory)
    FatalError(std::string("Cannot register class ") + decl->Name);
  TKComponentInfo*& slot = Manager().Slots[decl->ClassId];
  // Registering the same declaration again is a no-op. A different declaration with the same id
  // replaces the old one and frees its cache.
  if (slot && slot->ClassRef == decl) return;
  if (slot) {
    delete slot->PropertyCache;
    delete slot;
  }
  // The cache starts empty; GetProperties builds it on first request.
  slot = new TKComponentInfo{decl, static_cast<uint8_t>(decl->ClassId), nullptr};
}

const TKComponentInfo* GetClassInfo(int classId) {
  if (classId < 0 || classId >= ClassIdCount) return nullptr;
  return Manager().Slots[classId];
}

const TKComponentInfo* FindClassInfo(const KClassDecl* decl) {
  for (TKComponentInfo* info : Manager().Slots)
    if (info && info->ClassRef == decl) return info;
  return nullptr;
}

const TKComponentInfo* FindClassInfoByName(const char* name) {
  for (TKComponentInfo* info : Manager().Slots)
    if (info && std::strcmp(info->ClassRef->Name, name) == 0) return info;
  return nullptr;
}

TKComponent* CreateComponent(int classId, TKComponentList* owner) {
  const TKComponentInfo* info = GetClassInfo(classId);
  // An unknown id gives null, which the reader reports as damage. Info is set before Construct
  // runs.
  if (!info) return nullptr;
  TKComponent* c = info->ClassRef->Factory();
  c->Info = info;
  c->Construct(owner);
  return c;
}

const KClassDecl* FindClassDeclByName(const char* name) {
  // Base chains are searched too, so a base class with no slot of its own is still found through
  // any registered class derived from it.
  for (TKComponentInfo* info : Manager().Slots)
    for (const KClassDecl* d = info ? info->ClassRef : nullptr; d; d = d->Base)
      if (std::strcmp(d->Name, name) == 0) return d;
  return nullptr;
}

}  // namespace kx

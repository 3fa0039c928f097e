// Components: construction, destruction, change propagation, cloning,
// the framework base classes and content regeneration.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/kcore.h"

namespace kx {

// ObjectId is scratch numbering used by Clone and by block reading and writing; NoClone keeps it
// from being copied, so a copy starts at 0.
static constexpr KPropDecl kComponentProps[] = {
    KX_PROP(TKComponent, ObjectId, pkInteger).NoClone(),
};
// The root of every class chain has no base, one declaration, class id -1 and no factory, so it
// can never be created directly.
const KClassDecl TKComponent::Decl = {"TKComponent", nullptr, kComponentProps, 1, -1, nullptr};

static constexpr KPropDecl kLogicalGroupProps[] = {
    KX_PROP(TLogicalGroup, Children, pkComponentList),
};
static constexpr KPropDecl kContentProps[] = {
    KX_PROP(TContent, Producers, pkComponentList),
};
static constexpr KPropDecl kStateBaseProps[] = {
    KX_PROP(TStateBase, OnStart, pkComponentList),  KX_PROP(TStateBase, OnUpdate, pkComponentList),
    KX_PROP(TStateBase, OnLeave, pkComponentList),  KX_PROP(TStateBase, OnRender, pkComponentList),
    KX_PROP(TStateBase, PassiveList, pkComponentList),
};

KX_DEFINE_ABSTRACT_CLASS_NOPROPS(TCommand, TKComponent);
KX_DEFINE_CLASS(TLogicalGroup, TCommand, kLogicalGroupProps);
KX_DEFINE_ABSTRACT_CLASS(TContent, TKComponent, kContentProps);
KX_DEFINE_ABSTRACT_CLASS_NOPROPS(TContentProducer, TCommand);
KX_DEFINE_ABSTRACT_CLASS(TStateBase, TKComponent, kStateBaseProps);

void RegisterCoreClasses() { RegisterClass(&TLogicalGroup::Decl); }

// ---------------------------------------------------------------------------

static bool DefaultIsSet(const TKProperty* p) {
  // A default is applied only when one of its first three words is nonzero; an all-zero default
  // leaves the field as the constructor left it.
  return p->DefaultValue.Words[0] || p->DefaultValue.Words[1] || p->DefaultValue.Words[2];
}

// Runs once, through CreateComponent. The component joins owner before Created runs, so derived
// set-up already sees its place in the tree.
void TKComponent::Construct(TKComponentList* owner) {
  TKPropertyList* props = GetProperties(this);
  for (int32_t i = 0; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    // Lists are made before any default is applied, so defaults and Created can rely on them. A
    // code list (pkExpression) gets a null Owner, so edits to it do not propagate changes, but
    // Holder is set for both kinds so paths can name them.
    if (p->Kind == pkComponentList || p->Kind == pkExpression) {
      auto* list = new TKComponentList(p->Kind == pkComponentList ? this : nullptr);
      list->Holder = this;
      PropertyField<TKComponentList*>(this, p) = list;
    }
    if (DefaultIsSet(p)) SetProperty(this, p, p->DefaultValue);
  }
  if (owner) owner->AddComponent(this);
  Created();
}

// Derived classes release their own resources in their destructors, which
// run first; the owned lists, inline components and binary blocks go here.
TKComponent::~TKComponent() {
  // Leaving the owner's list first keeps that list from holding a pointer to a dead component.
  if (OwnerList) OwnerList->RemoveComponent(this);
  // Info is null for a component not made by CreateComponent; Construct never ran for it, so it
  // has no lists of its own to free.
  if (!Info) return;
  TKPropertyList* props = Info->PropertyCache;
  for (int32_t i = 0; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    // A global property's storage lives outside the instance and is shared, so it is never freed
    // here.
    if (p->GlobalAddress) continue;
    switch (p->Kind) {
      case pkComponentList:
      case pkExpression: delete PropertyField<TKComponentList*>(this, p); break;
      case pkInlineComponent: delete PropertyField<TKComponent*>(this, p); break;
      // Binary blocks are allocated with malloc (see CloneValue), so they are released with free.
      case pkBinary: std::free(PropertyField<KBinary>(this, p).Data); break;
      default: break;
    }
  }
}

void TKComponent::MarkChanged() {
  // Raises its own flag and passes the change to the list that holds it, which can carry it
  // further up.
  Changed = 1;
  if (OwnerList) OwnerList->MarkChanged();
}

TKPropertyList* TKComponent::Properties() const { return GetProperties(this); }

int TKComponent::ClassId() const { return ClassDecl()->ClassId; }

// ---------------------------------------------------------------------------
// Cloning. Components of the subtree are numbered through their ObjectId so
// references inside the subtree can be redirected to the copies; references
// that leave the subtree keep their targets.

namespace {

// copies is indexed by ObjectId, and its slot 0 is reserved, so numbering starts at 1 and an id of
// 0 marks a component that NumberTree did not visit. idFields lets Clone reset each source's id,
// and fixups holds copied reference words that still point at sources.
struct KCloneState {
  std::vector<TKComponent*> copies{nullptr};
  std::vector<int32_t*> idFields;
  std::vector<TKComponent**> fixups;
};

// Numbers in depth-first preorder, in ForEachChild's property order: the root gets 1, its first
// child 2, and so on.
void NumberTree(TKComponent* c, KCloneState& s) {
  c->ObjectId = static_cast<int32_t>(s.copies.size());
  s.copies.push_back(nullptr);
  s.idFields.push_back(&c->ObjectId);
  ForEachChild(c, [&s](TKComponent* child) { NumberTree(child, s); });
}

TKComponent* CloneTree(TKComponent* source, KCloneState& s);

void CloneValue(TKComponent* source, TKComponent* copy, TKProperty* p, KCloneState& s) {
  PropertyValue v{};
  GetProperty(source, p, v);
  switch (p->Kind) {
    case pkComponentRef:
    case pkPropertyRef:
      SetProperty(copy, p, v);
      // A KPropertyRef begins with its Component pointer, so both reference kinds are redirected
      // through the same word. Only targets with a nonzero id, which are numbered inside the
      // subtree, are queued; any other target stays as in the source.
      if (v.Component && v.Component->ObjectId != 0)
        s.fixups.push_back(reinterpret_cast<TKComponent**>(p->Address(copy)));
      break;
    case pkComponentList:
    case pkExpression: {
      TKComponentList* own = PropertyField<TKComponentList*>(copy, p);
      // Each child is cloned recursively and appended to the copy's own list, which
      // CreateComponent already made.
      for (int32_t j = 0; j < v.List->Count; j++) own->AddComponent(CloneTree(v.List->GetComponent(j), s));
      SetProperty(copy, p, v);
      break;
    }
    case pkInlineComponent:
      v.Component = v.Component ? CloneTree(v.Component, s) : nullptr;
      SetProperty(copy, p, v);
      break;
    case pkBinary:
      // The block is duplicated so that the copy owns data its destructor can free. Ints[0] holds
      // the size: a 16-byte block gets a fresh 16-byte copy.
      if (v.Data && v.Ints[0] > 0) {
        uint8_t* block = static_cast<uint8_t*>(std::malloc(v.Ints[0]));
        std::memcpy(block, v.Data, v.Ints[0]);
        v.Data = block;
      }
      SetProperty(copy, p, v);
      break;
    default: SetProperty(copy, p, v); break;
  }
}

TKComponent* CloneTree(TKComponent* source, KCloneState& s) {
  // CreateComponent applies defaults and makes the lists, and every cloneable property then
  // overwrites them. The copy is recorded under its source's number for the fixups.
  TKComponent* copy = CreateComponent(source->ClassId(), nullptr);
  copy->Place = source->Place;
  s.copies[source->ObjectId] = copy;
  TKPropertyList* props = GetProperties(source);
  for (int32_t i = 0; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    if (!p->NoClone) CloneValue(source, copy, p, s);
  }
  return copy;
}

}  // namespace

TKComponent* TKComponent::Clone() {
  KCloneState s;
  NumberTree(this, s);
  TKComponent* root = CloneTree(this, s);
  // Runs after the whole subtree is copied, so a reference may point forward or back within it.
  // Each queued word still holds its source target, whose ObjectId indexes that target's copy.
  // Afterwards every source's ObjectId is set back to 0.
  for (TKComponent** word : s.fixups) *word = s.copies[(*word)->ObjectId];
  for (int32_t* id : s.idFields) *id = 0;
  return root;
}

// ---------------------------------------------------------------------------
// Source places

const KSourcePlace* KSourcePlaces::Add(std::string where, std::string label) {
  // Each place has its own allocation, so returned pointers stay valid as the vector grows.
  places_.push_back(std::make_unique<KSourcePlace>(KSourcePlace{std::move(where), std::move(label)}));
  return places_.back().get();
}

namespace {

// The name of the list or code property of `owner` that holds `list`.
const char* ListName(TKComponent* owner, const TKComponentList* list) {
  TKPropertyList* props = GetProperties(owner);
  for (int32_t i = 0; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    if ((p->Kind == pkComponentList || p->Kind == pkExpression) && PropertyField<TKComponentList*>(owner, p) == list)
      return p->Name;
  }
  // Returned when no list or code property of owner holds list.
  return "?";
}

}  // namespace

// A path starts at the first component that is in no list: the root, an
// inline component, a model's clone.
std::string ComponentPath(const TKComponent* c) {
  std::string path;
  int depth = 0;
  // Each step prefixes ".Name[index]" for the list that holds c, then moves up to that list's
  // Holder. For example, a component at index 0 of the root's OnUpdate gives
  // "TKApplication.OnUpdate[0]". At most 64 steps are taken, after which the path starts at the
  // component reached.
  while (c && c->OwnerList && c->OwnerList->Holder && depth++ < 64) {
    const TKComponentList* list = c->OwnerList;
    path = std::string(".") + ListName(list->Holder, list) + "[" + std::to_string(list->IndexOf(c)) + "]" + path;
    c = list->Holder;
  }
  return (c ? c->ClassName() : "?") + path;
}

std::string ComponentWhere(const TKComponent* c) { return c && c->Place ? c->Place->Where : ComponentPath(c); }

void WarnAbout(const TKComponent* c, const std::string& text) {
  WarnOnce(c && c->Place ? text + " (" + c->Place->Where + ")" : text);
}

// ---------------------------------------------------------------------------

void TLogicalGroup::Update() { Children->UpdateAll(); }
void TLogicalGroup::Execute() { Children->ExecuteAll(); }

void TContentProducer::Execute() {
  // ProducerStack is set only while TContent::Regenerate runs.
  if (!CoreState.ProducerStack) {
    WarnOnce(std::string(ClassName()) + ": a producer works only in a Producers list; it does nothing (" +
             ComponentWhere(this) + ")");
    return;
  }
  Produce(CoreState.CurrentContent, CoreState.ProducerStack);
}

void TContentProducer::WarnMissingInput(const char* lacking) const {
  WarnOnce(std::string(ClassName()) + ": finds " + lacking + " on the producer stack; it does nothing (" +
           ComponentWhere(this) + ")");
}

void TStateBase::Update() {
  OnUpdate->ExecuteAll();
  OnRender->UpdateAll();
}

// Regeneration can nest (a producer may need other content), so the
// globals are saved and restored around it.
void TContent::Regenerate() {
  KProfileScope timed(KProfilePhase::Producers);
  TContent* savedContent = CoreState.CurrentContent;
  TKArrayList* savedStack = CoreState.ProducerStack;
  TKArrayList* stack = TKArrayList::CreateReferenceList();
  CoreState.CurrentContent = this;
  CoreState.ProducerStack = stack;
  Producers->ExecuteAll();
  // The top of the stack, if any, becomes this content's data through AdoptContent, which destroys
  // it; whatever is left below it is destroyed. The stack is a reference list, so deleting it
  // frees only the list itself.
  if (stack->Count > 0) AdoptContent(static_cast<TContent*>(stack->Pop()));
  while (stack->Count > 0) delete static_cast<TKComponent*>(stack->Pop());
  // Clearing both flags marks the content as up to date with its producers.
  Changed = 0;
  Producers->Changed = false;
  delete stack;
  CoreState.CurrentContent = savedContent;
  CoreState.ProducerStack = savedStack;
}

}  // namespace kx

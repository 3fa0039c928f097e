// Pointer lists and component lists.
#include <cstdlib>
#include <cstring>

#include "core/kcore.h"

namespace kx {

TKArrayList::~TKArrayList() {
  Clear();
  std::free(Items);
}

// Capacity runs 0, 4, 8, 12, 28, 44, 60, 76, 95, ...: small lists grow in
// small steps, large ones by a quarter.
void TKArrayList::Grow() {
  int32_t delta = Capacity > 64 ? Capacity / 4 : Capacity > 8 ? 16 : 4;
  void** grown = static_cast<void**>(std::realloc(Items, sizeof(void*) * (Capacity + delta)));
  if (!grown) FatalError("Out of memory");
  Items = grown;
  Capacity += delta;
}

void TKArrayList::Add(void* item) {
  if (Count == Capacity) Grow();
  Items[Count++] = item;
}

void TKArrayList::Clear() {
  if (ReferencesOnly) {
    Count = 0;
    return;
  }
  while (Count > 0) RemoveAt(Count - 1);
}

void* TKArrayList::GetItem(int32_t index) const {
  if (index < 0 || index >= Count) FatalError("KArrayList bad index");
  return Items[index];
}

int32_t TKArrayList::IndexOf(const void* item) const {
  for (int32_t i = 0; i < Count; i++)
    if (Items[i] == item) return i;
  return -1;
}

void TKArrayList::DestroyItem(void* item) {
  if (!ReferencesOnly && item) delete static_cast<KObject*>(item);
}

void TKArrayList::RemoveAt(int32_t index) {
  void* item = Items[index];
  Count--;
  std::memmove(&Items[index], &Items[index + 1], sizeof(void*) * (Count - index));
  DestroyItem(item);
}

void TKArrayList::SwapRemove(int32_t index) {
  void* item = Items[index];
  if (Count > 1 && index != Count - 1) Items[index] = Items[Count - 1];
  Count--;
  DestroyItem(item);
}

void* TKArrayList::Pop() {
  void* item = Last();
  Count--;
  return item;
}

void TKComponentList::AddComponent(TKComponent* component) {
  Add(component);
  component->OwnerList = this;
}

void TKComponentList::RemoveComponent(TKComponent* component) {
  component->OwnerList = nullptr;
  Remove(component);
}

// The back link is cleared before deletion so the component's destructor
// does not remove itself a second time. From the end, so a long list goes
// in linear time.
void TKComponentList::DestroyAll() {
  while (Count > 0) {
    TKComponent* component = At<TKComponent>(Count - 1);
    component->OwnerList = nullptr;
    RemoveAt(Count - 1);
    delete component;
  }
}

// The count is read once: components appended during the pass wait for the
// next one.
void TKComponentList::ExecuteAll() {
  int32_t n = Count;
  for (int32_t i = 0; i < n; i++) At<TKComponent>(i)->Run();
}

void TKComponentList::UpdateAll() {
  int32_t n = Count;
  for (int32_t i = 0; i < n; i++) At<TKComponent>(i)->Update();
}

void TKComponentList::MarkChanged() {
  Changed = true;
  if (Owner) Owner->MarkChanged();
}

}  // namespace kx

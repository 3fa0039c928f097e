// Models: construction and update, the registry with its deferred removal,
// and the commands that spawn, remove and change the state of models.
#include <algorithm>

#include "game/game_local.h"

namespace kx {

KGameState GameState;

void ResetGameState() { GameState = {}; }

void RunAsModel(TKComponentList* list, TModel* model) {
  TModel* saved = GameState.CurrentModel;
  GameState.CurrentModel = model;
  list->ExecuteAll();
  GameState.CurrentModel = saved;
}

// --- TModel ------------------------------------------------------------------

void TModel::Created() {
  ChildModels = TKArrayList::CreateReferenceList();
  InstanceRandom = RandomFloat();
}

static void DetachFromParent(TModel* model) {
  TModel* parent = model->ParentModel;
  if (!parent) return;
  int32_t at = parent->ChildModels->IndexOf(model);
  if (at >= 0) parent->ChildModels->RemoveAt(at);
  model->ParentModel = nullptr;
}

// Normally a model is unlisted before it goes; a live template that goes
// with its owner (a model in a removed clone's Definitions) must not leave
// entries behind, nor stay live once its owner is no longer updated.
void TModel::Retire() {
  if (Registry) Registry->Forget(this);
  Active = 0;
  if (ChildModels) {
    for (int32_t i = 0; i < ChildModels->Count; i++) ChildModels->At<TModel>(i)->ParentModel = nullptr;
    ChildModels->Clear();
  }
  DetachFromParent(this);
  if (GameState.CurrentModel == this) GameState.CurrentModel = nullptr;
}

TModel::~TModel() {
  TModel::Retire();
  delete ChildModels;
}

static void AddScaled(Vector3& v, const Vector3& rate, float dt) {
  v.x += rate.x * dt;
  v.y += rate.y * dt;
  v.z += rate.z * dt;
}

void TModel::Update() {
  if (!Active) return;
  PreviousPosition = Position;
  float dt = AppDeltaTime();
  bool moving = !VecIsZero(Velocity), turning = !VecIsZero(AngularVelocity);
  if (moving) AddScaled(Position, Velocity, dt);
  if (turning) AddScaled(Rotation, AngularVelocity, dt);
  // Only a model run from a response's list (a model among commands) moves
  // while the collision pass watches; the test is one global when it does not.
  if (moving || turning) NoteChange();
  OnUpdate->ExecuteAll();
  OnRender->UpdateAll();
  if (State) State->Update();
}

// --- TModels -----------------------------------------------------------------

TModels::TModels()
    : Categories(new TKArrayList(false)),
      PendingRemoval(TKArrayList::CreateReferenceList()),
      KeptByReference(TKArrayList::CreateReferenceList()) {}

static void Discard(TModel* model);

// Removal during shutdown runs no project code. Models spawned again while
// pending keep an entry after a flush, so the lists are emptied in rounds.
TModels::~TModels() {
  if (GameState.Watching == this) GameState.Watching = nullptr;
  Closing = true;
  bool listed = true;
  while (listed) {
    RemoveAll();
    FlushRemoved();
    listed = false;
    for (int32_t c = 0; c < Categories->Count; c++) listed = listed || Categories->At<TKArrayList>(c)->Count > 0;
  }
  // Inside out as the copies go: a kept clone that keeps another waits,
  // retired, for the other to go.
  for (int32_t i = 0; i < KeptByReference->Count; i++) Discard(KeptByReference->At<TModel>(i));
  delete KeptByReference;
  delete Categories;
  delete PendingRemoval;
}

TKArrayList* TModels::CategoryList(int32_t c) {
  if (c < 0 || c > 255) return &EmptyCategory;
  while (Categories->Count <= c) Categories->Add(TKArrayList::CreateReferenceList());
  return Categories->At<TKArrayList>(c);
}

void TModels::AddModel(TModel* model) {
  CategoryList(model->Category)->Add(model);
  model->Registry = this;
  model->ListEntries++;
  model->ListedCategory = model->Category;
}

void TModels::RemoveModel(TModel* model) {
  if (model->Pending) return;
  model->Active = 0;
  model->Pending = 1;
  model->Registry = this;
  model->NoteChange();
  PendingRemoval->Add(model);
  if (!Closing && !AppTerminating()) RunAsModel(model->OnRemoved, model);
  // Taking each child off first guarantees progress whatever its OnRemoved does.
  while (model->ChildModels->Count > 0) {
    TModel* child = static_cast<TModel*>(model->ChildModels->Pop());
    child->ParentModel = nullptr;
    RemoveModel(child);
  }
  DetachFromParent(model);
}

// Counts are taken first: models spawned by OnRemoved lists stay live.
void TModels::RemoveAll() {
  int32_t categories = Categories->Count;
  for (int32_t c = 0; c < categories; c++) {
    TKArrayList* list = Categories->At<TKArrayList>(c);
    int32_t n = list->Count;
    for (int32_t i = 0; i < n && i < list->Count; i++) RemoveModel(list->At<TModel>(i));
  }
}

void TModels::UpdateModels() {
  int32_t categories = Categories->Count;
  for (int32_t c = 0; c < categories; c++) {
    TKArrayList* list = Categories->At<TKArrayList>(c);
    int32_t n = list->Count;
    for (int32_t i = 0; i < n && i < list->Count; i++) {
      TModel* model = list->At<TModel>(i);
      GameState.CurrentModel = model;
      if (model->Active) model->Update();
    }
  }
  GameState.CurrentModel = nullptr;
  FlushRemoved();
}

bool TModels::TakeOff(TModel* model, int32_t c) {
  if (c >= Categories->Count) return false;
  TKArrayList* list = Categories->At<TKArrayList>(c);
  int32_t at = list->IndexOf(model);
  if (at < 0) return false;
  list->RemoveAt(at);
  model->ListEntries--;
  Unlistings++;
  return true;
}

// Code may have changed Category since the model was added: the entry is
// looked for under the current category, then under the one it was added
// with, then everywhere.
void TModels::Unlist(TModel* model) {
  if (model->ListEntries <= 0) return;
  if (TakeOff(model, model->Category) || TakeOff(model, model->ListedCategory)) return;
  for (int32_t c = 0; c < Categories->Count; c++)
    if (TakeOff(model, c)) return;
}

// One ordered pass over list c drops the first entry of every model marked
// Unlisting whose Category is c.
void TModels::DropUnlisting(int32_t c) {
  TKArrayList* list = Categories->At<TKArrayList>(c);
  int32_t kept = 0;
  for (int32_t i = 0; i < list->Count; i++) {
    TModel* model = list->At<TModel>(i);
    if (model->Unlisting && model->Category == c) {
      model->Unlisting = 0;
      model->ListEntries--;
    } else {
      list->SetItem(kept++, model);
    }
  }
  if (list->Count != kept) Unlistings++;
  list->Count = kept;
}

// Everything in a retired clone stops taking part in the game.
static void RetireTree(TKComponent* c) {
  c->Retire();
  ForEachChild(c, [](TKComponent* child) { RetireTree(child); });
}

// An unlisted clone is destroyed, unless copies made from inside it still
// live. Destroying a copy lets go of its keeper, which goes too if it was
// only kept for its copies, and so on outward.
static void Discard(TModel* model) {
  if (model->Dependants > 0) {
    model->Retired = 1;
    RetireTree(model);
    return;
  }
  while (model) {
    TModel* keeper = model->Keeper;
    delete model;
    model = keeper && --keeper->Dependants == 0 && keeper->Retired ? keeper : nullptr;
  }
}

// Each pending model gives up one category-list entry: those under their
// current Category all in one pass per list (a mass removal stays linear),
// the few whose Category changed one by one.
//
// Destroying or retiring a clone may take further pending models with it
// (live templates in its Definitions), which then leave the pending list
// through Forget; so the list is consumed from its end, one at a time.
void TModels::FlushRemoved() {
  int32_t n = PendingRemoval->Count;
  if (n == 0) return;
  for (int32_t i = 0; i < n; i++) {
    TModel* model = PendingRemoval->At<TModel>(i);
    model->Unlisting = model->ListEntries > 0;
  }
  for (int32_t c = 0; c < Categories->Count; c++) DropUnlisting(c);
  for (int32_t i = 0; i < n; i++) {
    TModel* model = PendingRemoval->At<TModel>(i);
    if (!model->Unlisting) continue;
    model->Unlisting = 0;
    Unlist(model);
  }
  while (PendingRemoval->Count > 0) {
    TModel* model = static_cast<TModel*>(PendingRemoval->Pop());
    model->Pending = 0;
    if (model->ListEntries > 0) continue;
    model->Registry = nullptr;
    if (!model->OwnedByRegistry) continue;
    if (!model->SpawnedByReference)
      Discard(model);
    else if (KeptByReference->IndexOf(model) < 0)
      KeptByReference->Add(model);
  }
}

void TModels::Forget(TModel* model) {
  for (int32_t c = 0; c < Categories->Count && model->ListEntries > 0; c++) {
    TKArrayList* list = Categories->At<TKArrayList>(c);
    for (int32_t at = list->IndexOf(model); at >= 0; at = list->IndexOf(model)) {
      list->RemoveAt(at);
      model->ListEntries--;
      Unlistings++;
    }
  }
  if (model->Noted) {
    Noted.erase(std::find(Noted.begin(), Noted.end(), model));
    model->Noted = 0;
  }
  if (model->Pending) PendingRemoval->Remove(model);
  model->Pending = 0;
  model->ListEntries = 0;
  model->Registry = nullptr;
}

void TModels::ClearNoted() {
  for (TModel* model : Noted) model->Noted = 0;
  Noted.clear();
}

void CollisionResponse(TModel* model, TModel* other) {
  if (CoreState.CurrentApplication) CoreState.CurrentApplication->CollidedCategory = other->Category;
  GameState.CurrentModel = model;
  model->OnCollide->ExecuteAll();
  if (model->State) model->State->OnCollide->ExecuteAll();
}

// --- Commands ----------------------------------------------------------------

static void PlaceSpawned(const TSpawnModel& spawn, TModel* m) {
  if (spawn.RelativeToSpawner && GameState.CurrentModel) {
    VecAdd(GameState.CurrentModel->Position, spawn.Position, m->Position);
  } else if (!VecIsZero(spawn.Position)) {
    m->Position = spawn.Position;
  }
  if (!VecIsOne(spawn.Scale)) m->Scale = spawn.Scale;
  if (!VecIsZero(spawn.Rotation)) m->Rotation = spawn.Rotation;
}

static void AttachToCurrent(TModel* m) {
  if (m == GameState.CurrentModel) return;
  DetachFromParent(m);
  GameState.CurrentModel->ChildModels->Add(m);
  m->ParentModel = GameState.CurrentModel;
}

static void MarkKeeper(TKComponent* c, TModel* keeper) {
  ForEachChild(c, [keeper](TKComponent* child) {
    if (TModel* inner = ComponentAs<TModel>(child)) inner->Keeper = keeper;
    MarkKeeper(child, keeper);
  });
}

// The copy keeps alive the clone that its template's outside references
// lead into (the template's Keeper); copies of the models inside the new
// copy will keep the copy itself.
static TModel* CopyTemplate(TModel* tmpl) {
  TModel* m = static_cast<TModel*>(tmpl->Clone());
  m->OwnedByRegistry = 1;
  m->Keeper = tmpl->Keeper;
  if (m->Keeper) m->Keeper->Dependants++;
  MarkKeeper(m, m);
  return m;
}

// Any SpawnMode other than 0 spawns the template itself, which may be a
// retired clone brought back by one of its copies.
void TSpawnModel::Execute() {
  TModels* models = AppModels();
  if (!Model || !models) return;
  bool byReference = SpawnMode != 0;
  TModel* m = byReference ? Model : CopyTemplate(Model);
  if (byReference) m->SpawnedByReference = 1;
  PlaceSpawned(*this, m);
  if (!(byReference && m->Active)) {
    m->Active = 1;
    m->Retired = 0;
    models->AddModel(m);
    if (AttachToSpawner && GameState.CurrentModel) AttachToCurrent(m);
  }
  m->NoteChange();
  RunAsModel(m->OnSpawned, m);
}

void TRemoveModel::Execute() {
  TModels* models = AppModels();
  if (models && GameState.CurrentModel) models->RemoveModel(GameState.CurrentModel);
}

void TRemoveAllModels::Execute() {
  TModels* models = AppModels();
  if (!models) return;
  if (!Model) {
    models->RemoveAll();
    return;
  }
  TKArrayList* list = models->CategoryList(Model->Category);
  int32_t n = list->Count;
  for (int32_t i = 0; i < n && i < list->Count; i++) models->RemoveModel(list->At<TModel>(i));
}

void TSetModelState::Execute() {
  if (!GameState.CurrentModel || !State) return;
  TModelState* old = GameState.CurrentModel->State;
  GameState.CurrentModel->State = State;
  if (old) old->OnLeave->ExecuteAll();
  State->OnStart->ExecuteAll();
}

}  // namespace kx

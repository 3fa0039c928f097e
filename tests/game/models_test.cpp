// Models: construction, update, the registry's passes and deferred
// removal, spawning, states, and the model pass of the renderer.
#include <cstdlib>
#include <cstring>

#include "../script/code_builder.h"
#include "audio/kaudio.h"
#include "game_fixture.h"

using namespace kx;

namespace {

bool SameBits(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

int Count(const std::vector<ProbeCall>& log, int32_t label, char what) {
  int n = 0;
  for (const ProbeCall& call : log) n += call.Label == label && call.What == what;
  return n;
}

template <class T = TModel> T* Item(TKComponentList* list, int32_t index) {
  return static_cast<T*>(list->GetComponent(index));
}

}  // namespace

using ModelTest = GameTest;

// --- Construction and update ---------------------------------------------------

TEST_F(ModelTest, CloningDrawsOneRandomNumberPerModelOfTheTree) {
  TModel* t = Template();
  CreateComponent<TModel>(t->Definitions);  // a private template inside
  uint32_t before = RandomState;
  RandomFloat();
  RandomFloat();
  uint32_t expected = RandomState;
  RandomState = before;
  TModel* clone = Spawn(t);
  EXPECT_EQ(RandomState, expected);
  EXPECT_NE(clone, t);
  EXPECT_NE(clone->InstanceRandom, t->InstanceRandom);
  EXPECT_GE(clone->InstanceRandom, 0.0f);
  EXPECT_LT(clone->InstanceRandom, 1.0f);
  EXPECT_EQ(clone->State, nullptr);
  EXPECT_EQ(clone->ChildModels->Count, 0);
}

TEST_F(ModelTest, UpdateMovesTurnsAndRunsListsInOrder) {
  TModel* t = Template();
  t->Position = {1, 2, 3};
  t->Velocity = {10, 0, -20};
  t->AngularVelocity = {0, 1, 0};
  Probe(t->OnUpdate, 1);
  Probe(t->OnRender, 2);
  TModelState* state = CreateComponent<TModelState>(t->States);
  Probe(state->OnUpdate, 3);
  Probe(state->OnRender, 4);
  TModel* m = Spawn(t);
  m->State = static_cast<TModelState*>(m->States->GetComponent(0));
  Log.clear();
  Frame(0.5f);
  EXPECT_EQ(m->PreviousPosition.x, 1.0f);
  EXPECT_EQ(m->Position.x, 6.0f);
  EXPECT_EQ(m->Position.y, 2.0f);
  EXPECT_EQ(m->Position.z, -7.0f);
  EXPECT_EQ(m->Rotation.y, 0.5f);
  std::vector<ProbeCall> expected = {{1, m, 'x'}, {2, m, 'u'}, {3, m, 'x'}, {4, m, 'u'}};
  EXPECT_EQ(Log, expected);
  EXPECT_EQ(GameState.CurrentModel, nullptr);
}

TEST_F(ModelTest, ZeroVelocityKeepsPositionBitForBit) {
  TModel* t = Template();
  t->Position = {0.1f, -0.0f, 3e-39f};  // a denormal and a negative zero
  t->Velocity = {0, 0, 0};
  TModel* m = Spawn(t);
  Frame(0.016f);
  EXPECT_TRUE(SameBits(m->Position, t->Position));
  EXPECT_TRUE(SameBits(m->PreviousPosition, m->Position));
}

// --- The update pass -------------------------------------------------------------

// A model of category 1 spawns a clone of a template of category `into`
// in its update: lists already visited or being visited wait a frame,
// later ones (including lists made during the pass) do not.
TEST_F(ModelTest, SpawnDuringThePassIsUpdatedOnlyInLaterLists) {
  struct Case {
    uint8_t Into;
    bool UpdatedSameFrame;
  };
  const Case cases[] = {
      {0, false},  // visited already
      {1, false},  // being visited
      {2, true},   // visited later
      {5, false},  // list created during the pass
  };
  Category(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Into));
    Log.clear();
    TModel* spawner = Template(1);
    TModel* child = Template(c.Into);
    Probe(child->OnUpdate, 7);
    TSpawnModel* spawn = CreateComponent<TSpawnModel>(spawner->OnUpdate);
    spawn->Model = child;
    Spawn(spawner);
    Frame();
    EXPECT_EQ(Count(Log, 7, 'x'), c.UpdatedSameFrame ? 1 : 0);
    Models->RemoveAll();
    Frame();
  }
}

// A model that empties the registry and fills it again during its own
// update: the pass keeps to the positions it counted, and every model ends
// up either live or destroyed exactly once.
TEST_F(ModelTest, ListRebuiltDuringItsOwnPass) {
  TModel* t = Template(0);
  Probe(t->Definitions, 9);
  TModel* first = Spawn(t);
  Spawn(t);
  Spawn(t);
  TRemoveAllModels* removeAll = CreateComponent<TRemoveAllModels>(first->OnUpdate);
  (void)removeAll;
  TSpawnModel* spawn = CreateComponent<TSpawnModel>(first->OnUpdate);
  spawn->Model = t;
  Log.clear();
  Frame();
  EXPECT_EQ(Category(0)->Count, 1);
  EXPECT_EQ(Count(Log, 9, 'd'), 3);
  EXPECT_TRUE(Category(0)->At<TModel>(0)->Active);
}

// --- Removal -------------------------------------------------------------------

TEST_F(ModelTest, RemovalIsDeferredToTheEndOfTheNextUpdate) {
  TModel* t = Template(3);
  Probe(t->OnRemoved, 1);
  Probe(t->OnUpdate, 2);
  Probe(t->OnRender, 3);
  Probe(t->Definitions, 4);
  TModel* m = Spawn(t);
  Models->RemoveModel(m);
  Models->RemoveModel(m);  // a second removal in the same frame does nothing
  EXPECT_EQ(Count(Log, 1, 'x'), 1);
  EXPECT_EQ(Log[0].Model, m);
  EXPECT_FALSE(m->Active);
  ASSERT_EQ(Category(3)->Count, 1);

  // Still drawn until the flush, not updated.
  Log.clear();
  MatrixCallLog gl;
  RenderModels(Models);
  EXPECT_EQ(Count(Log, 3, 'x'), 1);
  Frame();
  EXPECT_EQ(Count(Log, 2, 'x'), 0);
  EXPECT_EQ(Category(3)->Count, 0);
  EXPECT_EQ(Count(Log, 4, 'd'), 1);
  EXPECT_EQ(Count(Log, 1, 'x'), 0);
}

TEST_F(ModelTest, FlushKeepsTheOrderOfTheRest) {
  TModel* t = Template(1);
  std::vector<TModel*> live;
  for (int i = 0; i < 6; i++) live.push_back(Spawn(t));
  for (int i : {4, 0, 3}) Models->RemoveModel(live[i]);
  Frame();
  const int kept[] = {1, 2, 5};
  ASSERT_EQ(Category(1)->Count, 3);
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(Category(1)->At<TModel>(i), live[kept[i]]);
}

TEST_F(ModelTest, RemovingAParentRemovesItsChildrenLastFirst) {
  TModel* parentTemplate = Template(0);
  TModel* childTemplate = Template(1);
  Probe(parentTemplate->OnRemoved, 1);
  Probe(childTemplate->OnRemoved, 2);
  Probe(childTemplate->Definitions, 3);
  TModel* parent = Spawn(parentTemplate);
  GameState.CurrentModel = parent;
  TSpawnModel* spawn = CreateComponent<TSpawnModel>();
  spawn->Model = childTemplate;
  spawn->AttachToSpawner = 255;
  spawn->Execute();
  spawn->Execute();
  delete spawn;
  GameState.CurrentModel = nullptr;
  ASSERT_EQ(parent->ChildModels->Count, 2);
  TModel* first = parent->ChildModels->At<TModel>(0);
  TModel* second = parent->ChildModels->At<TModel>(1);
  EXPECT_EQ(first->ParentModel, parent);

  Log.clear();
  Models->RemoveModel(parent);
  std::vector<ProbeCall> expected = {{1, parent, 'x'}, {2, second, 'x'}, {2, first, 'x'}};
  EXPECT_EQ(Log, expected);
  EXPECT_EQ(parent->ChildModels->Count, 0);
  EXPECT_FALSE(first->Active);
  Frame();
  EXPECT_EQ(Count(Log, 3, 'd'), 2);
  EXPECT_EQ(Category(1)->Count, 0);
}

TEST_F(ModelTest, RemovingAChildDetachesItFromItsParent) {
  TModel* parent = Spawn(Template(0));
  TModel* child = Template(0);
  GameState.CurrentModel = parent;
  TSpawnModel* spawn = CreateComponent<TSpawnModel>();
  spawn->Model = child;
  spawn->AttachToSpawner = 255;
  spawn->Execute();
  delete spawn;
  GameState.CurrentModel = nullptr;
  TModel* live = parent->ChildModels->At<TModel>(0);
  Models->RemoveModel(live);
  EXPECT_EQ(parent->ChildModels->Count, 0);
  Frame();
  EXPECT_TRUE(parent->Active);
}

// Code may change Category on a live model; the flush takes it off the
// list that holds it and leaves the others alone.
TEST_F(ModelTest, FlushFindsAModelWhoseCategoryChanged) {
  TModel* t = Template(1);
  Probe(t->Definitions, 5);
  TModel* moved = Spawn(t);
  TModel* other = Spawn(Template(3));
  moved->Category = 3;
  Models->RemoveModel(moved);
  Frame();
  EXPECT_EQ(Category(1)->Count, 0);
  ASSERT_EQ(Category(3)->Count, 1);
  EXPECT_EQ(Category(3)->At<TModel>(0), other);
  EXPECT_EQ(Count(Log, 5, 'd'), 1);
}

TEST_F(ModelTest, RemoveAllByCategoryOrEverything) {
  TModel* a = Template(0);
  TModel* b = Template(2);
  Spawn(a);
  Spawn(a);
  Spawn(b);
  TRemoveAllModels* byCategory = CreateComponent<TRemoveAllModels>(App->OnUpdate);
  byCategory->Model = b;
  byCategory->Execute();
  Frame();
  EXPECT_EQ(Category(0)->Count, 2);
  EXPECT_EQ(Category(2)->Count, 0);
  byCategory->Model = nullptr;
  byCategory->Execute();
  Frame();
  EXPECT_EQ(Category(0)->Count, 0);
}

// At shutdown the registry destroys the clones without running OnRemoved
// and leaves templates spawned by reference to their owners.
TEST_F(ModelTest, ShutdownSkipsRemovalListsAndKeepsTemplates) {
  TModel* t = Template(0);
  Probe(t->OnRemoved, 1);
  Probe(t->Definitions, 2);
  Spawn(t);
  Spawn(t, {}, 1);
  App->Terminating = 1;
  Log.clear();
  AppHooks.DestroyGameState(App);
  EXPECT_EQ(Count(Log, 1, 'x'), 0);
  EXPECT_EQ(Count(Log, 2, 'd'), 1);
  EXPECT_EQ(t->Registry, nullptr);
  AppHooks.CreateGameState(App);
  Models = App->Models;
}

// A template inside a clone's Definitions, spawned by reference, goes when
// the clone is destroyed, whether it is live or pending itself; the
// registry must not keep it.
TEST_F(ModelTest, LiveTemplateDestroyedWithItsOwner) {
  for (bool removeInnerFirst : {false, true}) {
    SCOPED_TRACE(removeInnerFirst);
    TModel* outer = Template(0);
    TModel* inner = CreateComponent<TModel>(outer->Definitions);
    inner->Category = 1;
    TModel* clone = Spawn(outer);
    TModel* innerCopy = static_cast<TModel*>(clone->Definitions->GetComponent(0));
    Spawn(innerCopy, {}, 1);
    ASSERT_EQ(Category(1)->Count, 1);
    if (removeInnerFirst) Models->RemoveModel(innerCopy);
    Models->RemoveModel(clone);
    Frame();
    EXPECT_EQ(Category(0)->Count, 0);
    EXPECT_EQ(Category(1)->Count, 0);
    EXPECT_EQ(Models->PendingRemoval->Count, 0);
  }
}

// --- Copies of templates inside clones -------------------------------------------

// A template inside another's Definitions: a clone of the outer one holds a
// copy of it, whose own copies refer into that clone (code, steering target,
// animator target). Removing the clone first must leave their references
// valid: it is kept, no longer updated, listed or destroyed, until they go.
TEST_F(ModelTest, CopiesMadeInsideACloneKeepItAfterItIsRemoved) {
  TModel* outer = Template(0);
  Probe(outer->Definitions, 1);
  Probe(outer->OnUpdate, 2);
  TModel* inner = CreateComponent<TModel>(outer->Definitions);
  inner->Category = 1;
  Probe(inner->Definitions, 3);
  CodeBuilder(CreateComponent<TKExpression>(inner->OnUpdate)->Expression)
      .Ptr(Ref(inner, "Position", 0)).Value4(Ref(outer, "Position", 0)).Assign4()
      .Ptr(Ref(outer, "CollisionOffset", 0)).Value4(Ref(outer, "CollisionOffset", 0)).F(1).OpF(0).Assign4()
      .Return(false, false);
  TSteeringController* steer = CreateComponent<TSteeringController>(inner->OnUpdate);
  steer->MaxSpeed = 100;
  CreateComponent<TSteeringBehaviour>(steer->Behaviours)->TargetModel = outer;  // seek
  TAnimatorSimple* grow = CreateComponent<TAnimatorSimple>(inner->OnUpdate);
  grow->AutoStart = 255;
  grow->Duration = 10;
  grow->ToValue = 10;
  grow->Target = Ref(outer, "Scale", 2);

  TModel* a = Spawn(outer, {5, 0, 0});
  TModel* b = Spawn(Item(a->Definitions, 1), {0, -10, 0});
  ASSERT_EQ(Item<TSteeringBehaviour>(Item<TSteeringController>(b->OnUpdate, 1)->Behaviours, 0)->TargetModel, a);
  Frame();
  Models->RemoveModel(a);
  Frame();
  ASSERT_EQ(Count(Log, 1, 'd'), 0) << "destroyed while a copy made inside it lives";
  EXPECT_EQ(Category(0)->Count, 0);

  Log.clear();
  a->Position.x = 7;
  const float offset = a->CollisionOffset.x, scale = a->Scale.z;
  Frame();
  Frame();
  EXPECT_EQ(Count(Log, 2, 'x'), 0) << "no longer updated";
  EXPECT_EQ(b->Position.x, 7.0f);
  EXPECT_EQ(a->CollisionOffset.x, offset + 2);
  EXPECT_GT(a->Scale.z, scale);
  EXPECT_GT(b->Velocity.y, 0.0f) << "still steered towards it";

  Models->RemoveModel(b);
  Frame();
  // The copy first (its probe), then the clone (the inner template's probe, its own).
  EXPECT_EQ(Labels('d'), (std::vector<int32_t>{3, 3, 1, 2}));
}

// Each copy keeps the clone its template lies in, which keeps its own
// keeper; whatever the order of removal, each goes with its last
// dependant, innermost first, and shutdown frees them all.
TEST_F(ModelTest, NestedKeepersGoInsideOut) {
  for (bool shutdown : {false, true}) {
    SCOPED_TRACE(shutdown);
    TModel* outer = Template(0);
    Probe(outer->Definitions, 1);
    TModel* middle = CreateComponent<TModel>(outer->Definitions);
    Probe(middle->Definitions, 2);
    Probe(CreateComponent<TModel>(middle->Definitions)->Definitions, 3);
    TModel* a = Spawn(outer);
    TModel* b = Spawn(Item(a->Definitions, 1));
    TModel* c = Spawn(Item(b->Definitions, 1));
    Log.clear();
    Models->RemoveModel(a);
    Models->RemoveModel(b);
    Frame();
    EXPECT_EQ(Labels('d'), std::vector<int32_t>{}) << "both kept for the innermost copy";
    if (shutdown) {
      App->Terminating = 1;
      AppHooks.DestroyGameState(App);
      AppHooks.CreateGameState(App);
      Models = App->Models;
      App->Terminating = 0;
    } else {
      Models->RemoveModel(c);
      Frame();
    }
    EXPECT_EQ(Labels('d'), (std::vector<int32_t>{3, 3, 2, 3, 2, 1}));
  }
}

// A copy of a whole clone refers to what that clone refers to outside
// itself, never into it: it keeps the clone's keeper, not the clone, so
// models that copy themselves do not pile up their ancestors.
TEST_F(ModelTest, ACopyOfACloneKeepsWhatTheCloneKept) {
  TModel* outer = Template(0);
  Probe(outer->Definitions, 1);
  TModel* inner = CreateComponent<TModel>(outer->Definitions);
  Probe(inner->Definitions, 2);
  TModel* a = Spawn(outer);
  TModel* b = Spawn(Item(a->Definitions, 1));
  TModel* again = Spawn(b);
  Log.clear();
  Models->RemoveModel(b);
  Models->RemoveModel(a);
  Frame();
  EXPECT_EQ(Labels('d'), std::vector<int32_t>{2}) << "b goes at once, a stays for the copy of b";
  Models->RemoveModel(again);
  Frame();
  EXPECT_EQ(Labels('d'), (std::vector<int32_t>{2, 2, 2, 1}));
}

// A music inside a removed clone stops and is no longer the current music,
// and a template inside it that was live by reference leaves the registry,
// whether the clone is destroyed or kept for a copy made inside it.
TEST_F(ModelTest, RemovedCloneStopsItsMusicAndLiveTemplates) {
  for (bool withCopy : {false, true}) {
    SCOPED_TRACE(withCopy);
    TModel* outer = Template(0);
    TMusic* music = CreateComponent<TMusic>(outer->Definitions);
    uint8_t* stream = static_cast<uint8_t*>(std::malloc(1));
    stream[0] = 100;  // the first event a second away
    music->MusicData = {1, stream};
    TModel* inner = CreateComponent<TModel>(outer->Definitions);
    inner->Category = 1;
    CreateComponent<TMusicControl>(outer->OnSpawned)->Music = music;
    TModel* a = Spawn(outer);
    TMusic* playing = Item<TMusic>(a->Definitions, 0);
    ASSERT_EQ(App->CurrentMusic, playing);
    ASSERT_TRUE(playing->Playing);
    TModel* liveInner = Spawn(Item(a->Definitions, 1), {}, 1);
    TModel* copy = withCopy ? Spawn(liveInner) : nullptr;
    Models->RemoveModel(a);
    Frame();
    EXPECT_EQ(App->CurrentMusic, nullptr);
    EXPECT_EQ(Category(1)->Count, withCopy ? 1 : 0);
    if (!withCopy) continue;
    EXPECT_FALSE(playing->Playing);
    EXPECT_FALSE(liveInner->Active);
    EXPECT_EQ(Category(1)->At<TModel>(0), copy);
    Models->RemoveModel(copy);
    Frame();
  }
}

// A clone whose own SpawnModel spawned it by reference (the reference
// leads to the clone itself) is left whole by its removal, as a template
// is: its music plays on, the live model made from inside it stays, and
// the registry destroys it only when it goes itself.
TEST_F(ModelTest, ACloneSpawnedByReferenceIsNotDestroyedByItsRemoval) {
  TModel* outer = Template(0);
  TMusic* music = CreateComponent<TMusic>(outer->Definitions);
  uint8_t* stream = static_cast<uint8_t*>(std::malloc(1));
  stream[0] = 100;  // the first event a second away
  music->MusicData = {1, stream};
  TModel* inner = CreateComponent<TModel>(outer->Definitions);
  inner->Category = 1;
  Probe(outer->Definitions, 1);
  CreateComponent<TMusicControl>(outer->OnSpawned)->Music = music;
  TSpawnModel* again = CreateComponent<TSpawnModel>(outer->OnUpdate);
  again->Model = outer;
  again->SpawnMode = 1;
  TModel* a = Spawn(outer);
  ASSERT_EQ(Item<TSpawnModel>(a->OnUpdate, 0)->Model, a);
  Frame();
  ASSERT_TRUE(a->SpawnedByReference);
  TMusic* playing = Item<TMusic>(a->Definitions, 0);
  TModel* liveInner = Spawn(Item(a->Definitions, 1), {}, 1);
  Models->RemoveModel(a);
  Frame();
  EXPECT_EQ(Count(Log, 1, 'd'), 0) << "destroyed";
  EXPECT_EQ(Category(0)->Count, 0);
  EXPECT_FALSE(a->Active);
  EXPECT_EQ(App->CurrentMusic, playing);
  EXPECT_TRUE(playing->Playing);
  EXPECT_EQ(Category(1)->Count, 1);
  EXPECT_TRUE(liveInner->Active);

  App->Terminating = 1;
  AppHooks.DestroyGameState(App);
  AppHooks.CreateGameState(App);
  Models = App->Models;
  App->Terminating = 0;
  EXPECT_EQ(Count(Log, 1, 'd'), 1) << "the registry destroys it when it goes";
}

// --- Spawning --------------------------------------------------------------------

TEST_F(ModelTest, SpawnPlacement) {
  struct Case {
    const char* Name;
    Vector3 At;
    bool Relative;
    bool WithSpawner;
    Vector3 Scale;
    Vector3 Rotation;
    Vector3 Expected;
    Vector3 ExpectedScale;
    Vector3 ExpectedRotation;
  };
  const Vector3 one = {1, 1, 1}, zero = {0, 0, 0}, tpos = {7, 8, 9}, tscale = {2, 2, 2}, trot = {0.5f, 0, 0};
  const Case cases[] = {
      {"zero keeps the template's", zero, false, false, one, zero, tpos, tscale, trot},
      {"absolute", {1, 2, 3}, false, true, one, zero, {1, 2, 3}, tscale, trot},
      {"relative to the spawner", {1, 2, 3}, true, true, one, zero, {11, 22, 33}, tscale, trot},
      {"relative, no spawner", {1, 2, 3}, true, false, one, zero, {1, 2, 3}, tscale, trot},
      {"relative, no spawner, zero", zero, true, false, one, zero, tpos, tscale, trot},
      {"scale and rotation", zero, false, false, {3, 1, 1}, {0, 0, 0.25f}, tpos, {3, 1, 1}, {0, 0, 0.25f}},
  };
  TModel* spawner = Spawn(Template(5));
  spawner->Position = {10, 20, 30};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TModel* t = Template(0);
    t->Position = tpos;
    t->Scale = tscale;
    t->Rotation = trot;
    TSpawnModel* spawn = CreateComponent<TSpawnModel>(App->OnUpdate);
    spawn->Model = t;
    spawn->Position = c.At;
    spawn->RelativeToSpawner = c.Relative ? 255 : 0;
    spawn->Scale = c.Scale;
    spawn->Rotation = c.Rotation;
    GameState.CurrentModel = c.WithSpawner ? spawner : nullptr;
    spawn->Execute();
    GameState.CurrentModel = nullptr;
    TModel* m = Category(0)->At<TModel>(Category(0)->Count - 1);
    EXPECT_TRUE(SameBits(m->Position, c.Expected));
    EXPECT_TRUE(SameBits(m->Scale, c.ExpectedScale));
    EXPECT_TRUE(SameBits(m->Rotation, c.ExpectedRotation));
    EXPECT_TRUE(SameBits(t->Position, tpos)) << "the template is not moved";
  }
}

TEST_F(ModelTest, OnSpawnedRunsWithTheNewModelCurrent) {
  TModel* t = Template(0);
  Probe(t->OnSpawned, 1);
  TModel* spawner = Spawn(Template(1));
  GameState.CurrentModel = spawner;
  TModel* m = Spawn(t);
  EXPECT_EQ(GameState.CurrentModel, spawner);
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].Model, m);
  GameState.CurrentModel = nullptr;
}

TEST_F(ModelTest, SpawningByReference) {
  TModel* t = Template(2);
  Probe(t->OnSpawned, 1);
  Probe(t->Definitions, 2);
  EXPECT_EQ(Spawn(t, {1, 0, 0}, 1), t);
  EXPECT_EQ(Spawn(t, {2, 0, 0}, 1), t);  // live already: moved, OnSpawned again, not listed twice
  EXPECT_EQ(Category(2)->Count, 1);
  EXPECT_EQ(Count(Log, 1, 'x'), 2);
  EXPECT_EQ(t->Position.x, 2.0f);
  EXPECT_TRUE(t->SpawnedByReference);

  Models->RemoveModel(t);
  Frame();
  EXPECT_EQ(Category(2)->Count, 0);
  EXPECT_EQ(Count(Log, 2, 'd'), 0) << "a template is never destroyed by the registry";

  // Removed and spawned again within one frame, it stays live.
  Spawn(t, {}, 1);
  Models->RemoveModel(t);
  Spawn(t, {}, 1);
  Frame();
  EXPECT_EQ(Category(2)->Count, 1);
  EXPECT_TRUE(t->Active);
  Models->RemoveModel(t);
  Frame();
  EXPECT_EQ(Category(2)->Count, 0);
}

// Commands missing their target or their current model do nothing.
TEST_F(ModelTest, CommandsWithoutTargetsDoNothing) {
  for (int id : {13, 14, 21 /* with no models */, 30, 33, 34, 50, 85}) {
    TKComponent* c = CreateComponent(id, App->OnUpdate);
    SCOPED_TRACE(c->ClassName());
    static_cast<TCommand*>(c)->Execute();
  }
  EXPECT_EQ(Models->Categories->Count, 0);
  EXPECT_EQ(Models->PendingRemoval->Count, 0);
}

// --- States ------------------------------------------------------------------------

TEST_F(ModelTest, SetModelStateLeavesTheOldStateThenStartsTheNew) {
  TModel* m = Spawn(Template());
  TModelState* a = CreateComponent<TModelState>(m->States);
  TModelState* b = CreateComponent<TModelState>(m->States);
  Probe(a->OnStart, 1);
  Probe(a->OnLeave, 2);
  Probe(b->OnStart, 3);
  TSetModelState* set = CreateComponent<TSetModelState>(m->OnUpdate);
  GameState.CurrentModel = m;
  set->State = a;
  set->Execute();
  set->Execute();  // the current state again: leave, then start
  set->State = b;
  set->Execute();
  set->State = nullptr;
  set->Execute();  // no state: nothing
  GameState.CurrentModel = nullptr;
  set->State = a;
  set->Execute();  // no current model: nothing
  EXPECT_EQ(Labels(), (std::vector<int32_t>{1, 2, 1, 2, 3}));
  EXPECT_EQ(m->State, b);
}

// --- Drawing -------------------------------------------------------------------------

TEST_F(ModelTest, RenderPassDrawsEveryListedModelInOrder) {
  TModel* high = Template(4);
  TModel* low = Template(1);
  Probe(high->OnRender, 40);
  Probe(low->OnRender, 10);
  TModelState* state = CreateComponent<TModelState>(low->States);
  Probe(state->OnRender, 11);
  TModel* h = Spawn(high);
  TModel* l1 = Spawn(low);
  TModel* l2 = Spawn(low);
  l2->State = static_cast<TModelState*>(l2->States->GetComponent(0));
  Models->RemoveModel(l1);  // pending removal: still drawn
  Log.clear();
  MatrixCallLog gl;
  RenderModels(Models);
  std::vector<ProbeCall> expected = {{10, l1, 'x'}, {10, l2, 'x'}, {11, l2, 'x'}, {40, h, 'x'}};
  EXPECT_EQ(Log, expected);
  EXPECT_EQ(GameState.CurrentModel, nullptr);
}

// Translation, then the rotations about X, Y, Z (zero ones skipped), then
// the scale unless it is (1, 1, 1), around the model's render lists.
TEST_F(ModelTest, ModelTransformWrapsItsRenderLists) {
  TModel* t = Template();
  Probe(t->OnRender, 1);
  TModel* turned = Spawn(t);
  turned->Position = {1, 2, 3};
  turned->Rotation = {0.25f, 0, 0.5f};
  turned->Scale = {2, 1, 1};
  TModel* plain = Spawn(t);
  MatrixCallLog gl;
  Actions[1] = [&] { gl.Lines.push_back("render"); };
  RenderModels(Models);
  std::vector<std::string> expected = {
      "glPushMatrix()", "glTranslatef(1, 2, 3)", "glRotatef(90, 1, 0, 0)", "glRotatef(180, 0, 0, 1)",
      "glScalef(2, 1, 1)", "render", "glPopMatrix()",
      "glPushMatrix()", "glTranslatef(0, 0, 0)", "render", "glPopMatrix()",
  };
  EXPECT_EQ(gl.Lines, expected);
  (void)plain;
}

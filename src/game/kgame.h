// Game logic: models and their states, collision categories, flow-control
// commands, animators and steering.
//
// Models. A TModel in a project is a template. TSpawnModel makes it live
// (normally as a clone, SpawnMode 1 uses the template itself) and adds it
// to the application's model registry under its Category; TRemoveModel and
// TRemoveAllModels take models out again at the end of the next model
// update. CurrentModel names the model whose lists are running; commands
// that act on "this model" (remove, set state, steer, follow the mouse)
// read it.
//
//   TSpawnModel* spawn = CreateComponent<TSpawnModel>(app->OnLoaded);
//   spawn->Model = shipTemplate;
//   spawn->Position = MakeVector3(0, -3, 0);
//
// The registry (TModels, app->Models) keeps one list per category, in the
// order models were added. Nothing leaves a category list except in
// FlushRemoved at the end of UpdateModels, so every pass over the lists
// (update, collision, drawing) may spawn and remove freely: passes index
// the lists and take their counts when they start. Removed clones are
// destroyed at the flush; templates spawned by reference are only taken
// off their list. A model is destroyed only once no category list, no
// pending list and no child list refers to it. A removed clone whose inner
// templates have live copies (bullets of a destroyed turret) is kept, no
// longer updated, drawn or collided, until the last of them is destroyed,
// because their code and references point into it.
//
//   TModels* models = app->Models;
//   TKArrayList* enemies = models->CategoryList(2);   // made on demand
//   models->UpdateModels();                           // once per frame
//
// A model's current State is a TModelState from its States list, entered
// with TSetModelState; the state's lists run along with the model's own.
//
// Collision: TDefineCollision registers a pair of categories to test each
// frame (app->CollisionChecks->RunChecks() after the model update);
// overlapping models run their OnCollide lists. Each model's shape in
// world terms is cached for one value of the application's Time. Long
// category lists are searched through a grid over their shapes' bounds,
// which finds the same pairs in the same order as testing every pair
// (KPairSearch::AllPairs, kept as its reference). The grid follows what
// response code changes through the models' notes: code, animators and
// file reads note a model they write (ValueWritten), the engine's commands
// note the models they spawn, remove, move or turn, and C++ that writes a
// listed model's shape, place or Active directly from a response calls
// NoteChange() (or ValueWritten()) on it.
//
// Flow control: TCondition, TRepeat, TKeyPress, TKTimer and TRefreshContent
// are commands for any command list. Their run-time fields (timer counts,
// last key time) are plain members, so clones start fresh.
//
// Animators (TAnimatorGroup, TAnimatorSimple) are components, not
// commands: they advance by the application's DeltaTime when their list is
// updated or run. TStartAnimator (re)starts one from a command list. Only
// 32-bit words of numeric properties are animated; a Target naming
// anything else is left alone.
//
// Steering: a TSteeringController in a model's OnUpdate combines the forces
// of its TSteeringBehaviour list into the current model's Velocity.
//
// RegisterGameClasses also plugs the registry, the collision pass and the
// model pass of the renderer into the application's frame (AppHooks).
#pragma once

#include <vector>

#include "core/kcore.h"

namespace kx {

class TModelState;
class TModels;

// ---------------------------------------------------------------------------
// Models

class TModel : public TKComponent {
  KX_CLASS(TModel)
  TKComponentList* Definitions;
  TKComponentList* States;
  TKComponentList* OnRender;
  TKComponentList* OnUpdate;
  TKComponentList* OnSpawned;
  TKComponentList* OnRemoved;
  TKComponentList* OnCollide;
  Vector3 Position;
  Vector3 Rotation;
  Vector3 Velocity;
  Vector3 Scale;
  Vector3 AngularVelocity;
  uint8_t Category;
  KRect CollisionSize;
  Vector3 CollisionOffset;
  uint8_t CollisionShape;
  // Run-time fields (not properties) that the collision pass reads for
  // every pair, kept next to the shape so a pair touches few cache lines:
  // the collision shape in world terms and the application Time it was
  // computed for (NoCacheTime forces a recomputation at the next test).
  uint8_t Active = 0;
  float CollisionCacheTime = NoCacheTime;
  float CollisionCache[8] = {};
  float InstanceRandom;

  TModelState* State = nullptr;
  TKArrayList* ChildModels = nullptr;  // references only
  TModel* ParentModel = nullptr;
  uint8_t SpawnedByReference = 0;
  Vector3 PreviousPosition = {};

  // Registry bookkeeping: the registry that lists the model, how many
  // category-list entries it has there, the category of the latest entry,
  // whether it waits in the pending list (and, during a flush, still has to
  // give up an entry), and whether the registry made it (a clone) and so
  // destroys it once it is unlisted.
  TModels* Registry = nullptr;
  int32_t ListEntries = 0;
  uint8_t ListedCategory = 0;
  uint8_t Pending = 0;
  uint8_t Unlisting = 0;
  uint8_t OwnedByRegistry = 0;

  // A copy refers to whatever its template refers to outside itself, which
  // may lie inside a clone the registry made: that clone must outlive the
  // copy. Keeper names it. For a clone the registry made, it is the clone
  // this one keeps alive, counted in the keeper's Dependants; for a model
  // inside such a clone, it is the clone that holds it, so that copies of
  // the model keep that clone. A removed clone that still has Dependants is
  // Retired instead of destroyed: off every list, its tree retired, its
  // storage kept until the last dependant is destroyed.
  TModel* Keeper = nullptr;
  int32_t Dependants = 0;
  uint8_t Retired = 0;

  // Collision pass bookkeeping: whether the model is on its registry's
  // Noted list, and its entry in the list the collision grid was last
  // built over (valid while GridSerial is that grid's serial).
  uint8_t Noted = 0;
  uint32_t GridSerial = 0;
  int32_t GridEntry = 0;

  static constexpr float NoCacheTime = -1.0f;  // times are never negative

  ~TModel() override;
  void Created() override;
  void Update() override;
  // Leaves the registry, its parent and its children, as destruction does.
  void Retire() override;
  // Code, animators and file reads that write a word of the model in
  // place call this (code through WantsValueWritten); it notes the model.
  void ValueWritten() override { NoteChange(); }
  bool WantsValueWritten() const override { return true; }
  // Tells the registry, while a collision pass watches, that the model's
  // shape, place or activity may have changed. Engine code that writes
  // those fields of a listed model directly calls it (so must C++ code
  // that does so from a collision response).
  void NoteChange();
};

class TModelState : public TStateBase {
  KX_CLASS(TModelState)
  TKComponentList* OnCollide;
};

class TSpawnModel : public TCommand {
  KX_CLASS(TSpawnModel)
  TModel* Model;
  Vector3 Position;
  Vector3 Rotation;
  Vector3 Scale;
  uint8_t SpawnMode;  // 0 clone the template, 1 the template itself
  uint8_t RelativeToSpawner;
  uint8_t AttachToSpawner;
  void Execute() override;
};

class TRemoveModel : public TCommand {
  KX_CLASS(TRemoveModel)
  void Execute() override;
};

class TRemoveAllModels : public TCommand {
  KX_CLASS(TRemoveAllModels)
  TModel* Model;  // only its Category is used; null removes every model
  void Execute() override;
};

class TSetModelState : public TCommand {
  KX_CLASS(TSetModelState)
  TModelState* State;
  void Execute() override;
};

// What the game module keeps between calls (hooks and the per-application
// models and collision checks aside).
struct KGameState {
  // The model whose lists are running; null outside model updates, drawing,
  // spawning, removal and collision handling.
  TModel* CurrentModel = nullptr;
  // The registry whose collision pass follows what models change (set
  // around a check searched through the grid); its models note themselves
  // there (TModel::NoteChange). Null otherwise.
  TModels* Watching = nullptr;
};
extern KGameState GameState;
// Puts GameState back to its start values.
void ResetGameState();

// The live models of the application, one reference list per category.
class TModels {
 public:
  TKArrayList* Categories;      // owns one reference list per category index
  TKArrayList* PendingRemoval;  // removed this frame; references only
  // Clones the registry made that were then spawned by reference (their
  // own SpawnModel named them): a removal leaves them whole, as it leaves
  // a template, and the registry destroys them when it goes.
  TKArrayList* KeptByReference;

  TModels();
  ~TModels();
  TModels(const TModels&) = delete;
  TModels& operator=(const TModels&) = delete;

  // The list of category c, created with all lower ones when missing.
  // Numbers outside 0..255 name a category no model can have: they get a
  // shared empty list and create nothing.
  TKArrayList* CategoryList(int32_t c);
  // Appends to the list of the model's Category (made if missing).
  void AddModel(TModel* model);
  void RemoveModel(TModel* model);
  void RemoveAll();
  void UpdateModels();
  void FlushRemoved();
  // Drops every reference the registry holds to a model that is being
  // destroyed by its owner.
  void Forget(TModel* model);

  // While GameState.Watching names the registry (the collision pass sets
  // it around a check searched through the grid), its models that change
  // note themselves here once each (TModel::NoteChange); the pass takes
  // them and clears the list. Entries leave the category lists only when
  // Unlistings grows.
  std::vector<TModel*> Noted;
  uint64_t Unlistings = 0;
  void ClearNoted();

 private:
  TKArrayList EmptyCategory{true};
  bool Closing = false;
  void Unlist(TModel* model);
  void DropUnlisting(int32_t c);
  bool TakeOff(TModel* model, int32_t c);
};

inline void TModel::NoteChange() {
  if (!GameState.Watching || Registry != GameState.Watching || Noted) return;
  Noted = 1;
  Registry->Noted.push_back(this);
}

// Runs a model's collision lists: its own OnCollide, then its state's, with
// the application's CollidedCategory set to the other model's category.
void CollisionResponse(TModel* model, TModel* other);

// Draws one model: its transform around its OnRender and its state's.
void RenderModel(TModel* model);
// The model pass of a frame: every listed model, live or pending removal.
void RenderModels(TModels* models);

// ---------------------------------------------------------------------------
// Collision

class TDefineCollision : public TCommand {
  KX_CLASS(TDefineCollision)
  int32_t Category1;
  int32_t Category2;
  uint8_t Response;  // 0 notify, 1 stop the first model, then notify
  void Execute() override;
};

struct TCollisionCheck : KObject {
  int32_t Category1 = 0;
  int32_t Category2 = 0;
  uint8_t Response = 0;
};

class KCollisionGrid;

// How a check finds the pairs that touch. Both ways give the same
// responses in the same order: AllPairs tests every pair (the reference),
// Grid only the pairs whose bounds meet in a grid over the second list,
// Auto the grid when the lists are long enough for it to pay.
enum class KPairSearch : uint8_t { Auto, Grid, AllPairs };

// The category pairs registered by TDefineCollision, tested once a frame.
class TCollisionChecks {
 public:
  TKArrayList* Checks;  // owns its TCollisionCheck items, in registration order
  TModels* Models;
  TKArrayList* Hits;    // references: models found touching the one under test
  int32_t CurrentCategory2 = 0;
  KPairSearch Search = KPairSearch::Auto;

  explicit TCollisionChecks(TModels* models);
  ~TCollisionChecks();
  TCollisionChecks(const TCollisionChecks&) = delete;
  TCollisionChecks& operator=(const TCollisionChecks&) = delete;

  void RegisterCheck(int32_t c1, int32_t c2, uint8_t response);
  void RunChecks();
  // How many entries the grid has looked at so far (all of a list when it
  // builds, one for each model a response changed when it catches up).
  uint64_t GridWork() const;
  // Pushes a back out of the overlap along as few axes of its last step as
  // possible.
  void StopModel(TModel* a);
  bool StillColliding(TModel* a);

 private:
  KCollisionGrid* Grid;
  uint32_t WarnedShapePairs = 0;  // bit first * 5 + second: said once that they never meet
  void RunCheck(const TCollisionCheck& check);
  void WarnShapesNeverMeet(const TCollisionCheck& check, TKArrayList* l1, TKArrayList* l2);
  bool UseGrid(int32_t n1, int32_t n2) const;
  void CollectHits(TModel* a, TKArrayList* l2, int32_t first);
  void Respond(const TCollisionCheck& check, TModel* a);
};

// Whether the shapes of a (first) and b (second) overlap; shape pairs with
// no test never do.
bool TestPair(TModel* a, TModel* b);
// Whether two collision shapes have a test at all (Circle meets Circle and
// OrientedRectangle, Sphere and Box each other, Rectangle only Rectangle).
bool CollisionShapesMeet(uint8_t first, uint8_t second);
// The name a source gives a collision shape ("Circle"), or "shape N".
std::string CollisionShapeName(uint8_t shape);
// The model's collision shape in world terms, laid out as its collision
// cache (which it leaves alone); false for an unknown shape.
bool WorldCollisionShape(const TModel& model, float (&out)[8]);
// Recomputes the world shape unless it is stamped with the current Time.
void UpdateCollisionCache(TModel* model);

// ---------------------------------------------------------------------------
// Flow control

class TRepeat : public TCommand {
  KX_CLASS(TRepeat)
  int32_t Count;
  TKComponentList* Body;
  TKComponentList* WhileCode;
  int32_t Iteration;
  void Update() override;
  void Execute() override;
};

class TCondition : public TCommand {
  KX_CLASS(TCondition)
  TKComponentList* Expression;
  TKComponentList* OnTrue;
  TKComponentList* OnFalse;
  void Update() override;
  void Execute() override;
};

class TKeyPress : public TCommand {
  KX_CLASS(TKeyPress)
  const char* Keys;
  uint8_t KeyCode;
  float RepeatDelay;
  TKComponentList* OnPressed;
  int32_t PressedIndex;

  float LastPressTime = 0;
  void Execute() override;
};

class TRefreshContent : public TCommand {
  KX_CLASS(TRefreshContent)
  TContent* Content;
  void Execute() override;
};

class TKTimer : public TCommand {
  KX_CLASS(TKTimer)
  TKComponentList* OnTimer;
  float Interval;
  int32_t RepeatCount;  // -1: for ever

  float Elapsed = 0;
  int32_t FireCount = 0;
  uint8_t Finished = 0;
  void Execute() override;
};

// ---------------------------------------------------------------------------
// Animators

class TAnimatorBase : public TKComponent {
  KX_ABSTRACT_CLASS(TAnimatorBase)
  float Duration;  // 0: unlimited
  float BeginTime;
  uint8_t AutoStart;

  float LocalTime = 0;
  float AnimTime = 0;
  uint8_t Running = 0;
  uint8_t Completed = 0;

  void Update() override;
  virtual void Animate() {}
  virtual bool AdvanceTime();
  virtual void Tick(float dt);
  virtual void Start();
  virtual void Stop();
};

class TAnimatorGroup : public TAnimatorBase {
  KX_CLASS(TAnimatorGroup)
  TKComponentList* Animators;
  TKComponentList* OnStop;
  void Tick(float dt) override;
  void Start() override;
  void Stop() override;
};

class TAnimatorWithTargetBase : public TAnimatorBase {
  KX_ABSTRACT_CLASS(TAnimatorWithTargetBase)
  KPropertyRef Target;

  KNumberWord TargetWord;  // set at Start; no number: nothing is animated
  void Start() override;
};

class TAnimatorSimple : public TAnimatorWithTargetBase {
  KX_CLASS(TAnimatorSimple)
  float FromValue;
  uint8_t FromKind;  // 0 start at FromValue, 1 at the target's value
  float ToValue;
  uint8_t Smooth;
  uint8_t AutoReverse;
  int32_t RepeatCount;  // further cycles; -1 for ever

  float StartValue = 0;
  float CycleStart = 0;
  uint8_t Forward = 0;
  int32_t CyclesDone = 0;
  void Start() override;
  bool AdvanceTime() override;
  void Animate() override;
};

class TMouseModelController : public TCommand {
  KX_CLASS(TMouseModelController)
  float ScaleX;
  float ScaleY;
  void Execute() override;
};

class TStartAnimator : public TCommand {
  KX_CLASS(TStartAnimator)
  TAnimatorBase* Animator;
  void Execute() override;
};

// ---------------------------------------------------------------------------
// Steering

class TSteeringController : public TCommand {
  KX_CLASS(TSteeringController)
  TKComponentList* Behaviours;  // highest priority first
  float Mass;
  float MaxSpeed;
  float MaxForce;
  uint8_t FaceDirection;
  float NeighbourRadius;

  TModel* Model = nullptr;
  Vector3 Heading = {};
  float HeadingAngle = 0;
  void Execute() override;

 private:
  bool Accumulate(Vector3& force, const Vector3& s) const;
};

class TSteeringBehaviour : public TKComponent {
  KX_CLASS(TSteeringBehaviour)
  uint8_t Kind;
  TModel* TargetModel;
  int32_t TargetCategory;
  float Weight;
  TKComponentList* Expression;
  Vector3 OutputVector;
  // The force of this behaviour for the controller's model, before Weight.
  Vector3 Force(const TSteeringController& controller);
};

// Registers the component classes of this subsystem under their class ids.
void RegisterGameClasses();

}  // namespace kx

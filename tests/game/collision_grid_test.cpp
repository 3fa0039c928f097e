// The grid search of the collision pass against the all-pairs search: the
// same scenes, run once with each, must give the same responses in the same
// order and leave every model in the same place.
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "game_fixture.h"
#include "script/kscript.h"
#include "script/script_local.h"

using namespace kx;

namespace {

// What a probe in a model's OnCollide does after logging, by label.
enum Behaviour : int32_t {
  kLogOnly = 1,
  kMoveSelf,     // jumps a few units
  kMoveAnother,  // throws some listed model elsewhere in the field
  kReshape,      // new CollisionShape and CollisionSize
  kShiftOffset,  // new CollisionOffset
  kSpawn,        // spawns a model near itself, a few times a frame at most
  kBehaviourEnd
};

// What the project code in a template's OnCollide does, beside the probe:
// the engine's own commands and code, which note the models they change
// through the write hooks.
enum Response : int32_t {
  kNoCode,
  kCodeMove,       // Position.x += dx; Position.y += dy
  kCodeResize,     // CollisionSize.x = s
  kCodeShape,      // CollisionShape = n (a byte store)
  kCodeTurn,       // Rotation.z += 0.13
  kCodeScale,      // Scale.x = s; CollisionOffset.y = o
  kCodeRespawn,    // SpawnModel (a clone, near), then RemoveModel
  kCodeReference,  // SpawnModel of a template itself, near
  kCodeFace,       // a SteeringController that turns the model to its way
  kCodeAnimate,    // an animator that sets Position.x, then moves it on
  kCodeState,      // SetModelState to a state whose OnCollide moves the model
  kResponseEnd
};

constexpr int kCategories = 3;
constexpr int kShapes = 5;  // valid CollisionShape values
constexpr float kField = 30;
constexpr int kSpawnsPerFrame = 20;

KPropertyRef Ref(TKComponent* c, const char* property, int32_t word = 0) {
  return KPropertyRef{c, GetProperties(c)->FindByName(property), word};
}

// Code lists in postfix order, as the project compiler writes them.
class CodeList {
 public:
  explicit CodeList(TKComponentList* commands) : code_(CreateComponent<TKExpression>(commands)->Expression) {}
  ~CodeList() { CreateComponent<TExpReturn>(code_); }
  // word := value
  CodeList& Set(TKComponent* c, const char* property, int32_t word, float value) {
    CreateComponent<TExpPropPtr>(code_)->Target = Ref(c, property, word);
    CreateComponent<TExpConstantFloat>(code_)->Constant = value;
    CreateComponent<TExpAssign4>(code_);
    return *this;
  }
  // word := word + value
  CodeList& Add(TKComponent* c, const char* property, int32_t word, float value) {
    CreateComponent<TExpPropPtr>(code_)->Target = Ref(c, property, word);
    CreateComponent<TExpPropValue4>(code_)->Source = Ref(c, property, word);
    CreateComponent<TExpConstantFloat>(code_)->Constant = value;
    CreateComponent<TExpOpBinaryFloat>(code_)->Kind = 0;
    CreateComponent<TExpAssign4>(code_);
    return *this;
  }
  // byte := value
  CodeList& SetByte(TKComponent* c, const char* property, int32_t value) {
    CreateComponent<TExpPropPtr>(code_)->Target = Ref(c, property);
    CreateComponent<TExpConstantInt>(code_)->Constant = value;
    CreateComponent<TExpAssign1>(code_);
    return *this;
  }

 private:
  TKComponentList* code_;
};

// One run of a scene under one pair search, with its own application.
class SceneRun {
 public:
  SceneRun(uint32_t seed, KPairSearch search) : rng_(seed) {
    saved_ = CoreState.CurrentApplication;
    app_ = CreateComponent<TKApplication>();
    CoreState.CurrentApplication = app_;
    if (!app_->Models) AppHooks.CreateGameState(app_);
    app_->CollisionChecks->Search = search;
    RandomState = seed;
    BindActions();
    Build();
  }
  ~SceneRun() {
    app_->Terminating = 1;
    AppHooks.DestroyGameState(app_);
    delete app_;
    delete spawn_;
    CoreState.CurrentApplication = saved_;
    GameState.CurrentModel = nullptr;
    GameTest::Actions.clear();
  }

  // Every response as it runs, then each frame's end state of every listed model.
  std::vector<std::string> Run(int frames) {
    for (int f = 0; f < frames; f++) {
      app_->DeltaTime = 0.05f;
      app_->Time += 0.05f;
      spawnsLeft_ = kSpawnsPerFrame;
      AppHooks.UpdateModels(app_);
      AppHooks.CheckCollisions(app_);
      DumpModels(f);
    }
    return std::move(log_);
  }

 private:
  TKApplication* app_;
  TKApplication* saved_;
  std::mt19937 rng_;
  std::vector<TModel*> templates_;
  std::vector<std::string> log_;
  TSpawnModel* spawn_ = nullptr;
  int spawnsLeft_ = 0;
  float scale_ = 1;  // of positions, sizes and moves

  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(float p) { return Uniform(0, 1) < p; }

  // The scale of the scene: mostly 1; now and then so small that the
  // tests' squares underflow, or so large that they overflow, or that the
  // shapes' bounds and the cell size do.
  float Scale() {
    static const float kScales[] = {1e-21f, 1e-40f, 1e19f, 1e37f};
    return Chance(0.4f) ? kScales[Pick(4)] : 1.0f;
  }

  // Mostly small shapes, some large ones, now and then a size that is zero,
  // negative, not a number, or extreme whatever the scene's scale.
  float Size() {
    float r = Uniform(0, 1);
    if (r < 0.02f) return NAN;
    if (r < 0.04f) return -Uniform(0.1f, 1) * scale_;
    if (r < 0.06f) return 0;
    if (r < 0.09f) return Extreme();
    if (r < 0.13f) return Uniform(5, 25) * scale_;
    return Uniform(0.2f, 2) * scale_;
  }
  float Extreme() {
    switch (Pick(7)) {
      case 0: return Uniform(1, 10) * 1e-30f;  // squares underflow
      case 1: return Uniform(1, 10) * 1e-42f;  // not even a normal number
      case 2: return Uniform(1, 10) * 1e15f;   // about where bounds stop
      case 3: return Uniform(1, 10) * 1e19f;   // squares overflow
      case 4: return Uniform(1, 3) * 1e38f;    // sums overflow
      case 5: return INFINITY;
      default: return -INFINITY;
    }
  }
  uint8_t Shape() { return Chance(0.03f) ? 7 : uint8_t(Pick(kShapes)); }
  void Reshape(TModel* m) {
    m->CollisionShape = Shape();
    m->CollisionSize = {Size(), Size(), Size(), 0};
  }

  void Build() {
    scale_ = Scale();
    int templates = 4 + Pick(5);
    for (int t = 0; t < templates; t++) templates_.push_back(NewTemplate());
    for (TModel* t : templates_) AddCommands(t);
    int checks = 1 + Pick(4);
    for (int c = 0; c < checks; c++)
      app_->CollisionChecks->RegisterCheck(Pick(kCategories), Pick(kCategories), Chance(0.3f) ? 1 : 0);
    // At the extreme scales nearly every pair meets: fewer models do.
    int models = scale_ == 1 ? 60 + Pick(300) : 30 + Pick(120);
    for (int i = 0; i < models; i++) SpawnAt(templates_[Pick(int(templates_.size()))], RandomPoint());
  }

  TModel* NewTemplate() {
    TModel* t = CreateComponent<TModel>(app_->Content);
    t->Category = uint8_t(Pick(kCategories));
    Reshape(t);
    t->Rotation.z = Chance(0.5f) ? Uniform(0, 1) : 0;
    t->Scale = {Uniform(0.5f, 2), Uniform(0.5f, 2), 1};
    if (Chance(0.3f)) t->CollisionOffset = {Uniform(-1, 1) * scale_, Uniform(-1, 1) * scale_, 0};
    TProbe* probe = CreateComponent<TProbe>(t->OnCollide);
    probe->Label = 1 + Pick(kBehaviourEnd - 1);
    return t;
  }

  // Project code after the probe (once every template exists, so that code
  // can spawn any of them), then now and then removal by the engine's own
  // command.
  void AddCommands(TModel* t) {
    AddCode(t, t->OnCollide, Response(Pick(kResponseEnd)));
    if (Chance(0.3f)) CreateComponent<TRemoveModel>(t->OnCollide);
  }

  void AddCode(TModel* t, TKComponentList* list, Response response) {
    switch (response) {
      case kCodeMove:
        CodeList(list).Add(t, "Position", 0, Uniform(-3, 3) * scale_).Add(t, "Position", 1, Uniform(-3, 3) * scale_);
        break;
      case kCodeResize: CodeList(list).Set(t, "CollisionSize", 0, Size()); break;
      case kCodeShape: CodeList(list).SetByte(t, "CollisionShape", Shape()); break;
      case kCodeTurn: CodeList(list).Add(t, "Rotation", 2, 0.13f); break;
      case kCodeScale:
        CodeList(list).Set(t, "Scale", 0, Uniform(0.5f, 2)).Set(t, "CollisionOffset", 1, Uniform(-2, 2) * scale_);
        break;
      case kCodeRespawn:
        AddSpawn(list, 0);
        CreateComponent<TRemoveModel>(list);
        break;
      case kCodeReference: AddSpawn(list, 1); break;
      case kCodeFace: {
        TSteeringController* steer = CreateComponent<TSteeringController>(list);
        steer->Mass = 1;
        steer->MaxSpeed = 30 * scale_;
        steer->MaxForce = 1;
        steer->FaceDirection = 1;
        break;
      }
      case kCodeAnimate: {
        auto* animator = CreateComponent<TAnimatorSimple>(list);
        animator->Target = Ref(t, "Position", 0);
        animator->AutoStart = 1;
        animator->FromValue = Uniform(-kField, kField) * scale_;
        animator->ToValue = Uniform(-kField, kField) * scale_;
        animator->Duration = 0.2f;
        break;
      }
      case kCodeState: {
        TModelState* state = CreateComponent<TModelState>(t->States);
        AddCode(t, state->OnCollide, kCodeMove);
        CreateComponent<TSetModelState>(list)->State = state;
        break;
      }
      default: break;
    }
  }

  void AddSpawn(TKComponentList* list, uint8_t mode) {
    TSpawnModel* spawn = CreateComponent<TSpawnModel>(list);
    spawn->Model = templates_[Pick(int(templates_.size()))];
    spawn->SpawnMode = mode;
    spawn->RelativeToSpawner = 1;
    spawn->Position = {Uniform(-2, 2) * scale_, Uniform(-2, 2) * scale_, 0};
  }

  void SpawnNear() {
    if (spawnsLeft_-- <= 0) return;
    if (!spawn_) spawn_ = CreateComponent<TSpawnModel>();
    spawn_->Model = templates_[Pick(int(templates_.size()))];
    spawn_->SpawnMode = Chance(0.2f) ? 1 : 0;
    spawn_->RelativeToSpawner = 1;
    spawn_->Position = {Uniform(-2, 2) * scale_, Uniform(-2, 2) * scale_, 0};
    TModel* spawner = GameState.CurrentModel;
    spawn_->Execute();
    GameState.CurrentModel = spawner;
  }

  Vector3 RandomPoint() {
    return {Uniform(-kField, kField) * scale_, Uniform(-kField, kField) * scale_, Uniform(-1, 1) * scale_};
  }

  void SpawnAt(TModel* t, Vector3 at) {
    TSpawnModel* spawn = CreateComponent<TSpawnModel>();
    spawn->Model = t;
    spawn->SpawnMode = Chance(0.05f) ? 1 : 0;
    spawn->Position = at;
    TKArrayList* list = app_->Models->CategoryList(t->Category);
    int32_t before = list->Count;
    spawn->Execute();
    delete spawn;
    if (list->Count > before)
      list->At<TModel>(before)->Velocity = {Uniform(-20, 20) * scale_, Uniform(-20, 20) * scale_, 0};
  }

  // A model by its place in the lists: category and index.
  std::string Name(TModel* m) {
    TKArrayList* list = app_->Models->CategoryList(m->ListedCategory);
    return std::to_string(m->ListedCategory) + ":" + std::to_string(list->IndexOf(m));
  }

  TModel* AnyListed() {
    TKArrayList* list = app_->Models->CategoryList(Pick(kCategories));
    return list->Count ? list->At<TModel>(Pick(list->Count)) : nullptr;
  }

  void BindActions() {
    for (int32_t label = kLogOnly; label < kBehaviourEnd; label++)
      GameTest::Actions[label] = [this, label] { Act(label); };
  }

  // C++ that writes a model's fields directly tells it, as code does
  // through the write hooks.
  void Act(int32_t label) {
    TModel* m = GameState.CurrentModel;
    std::ostringstream line;
    line << "collide " << Name(m) << " with category " << app_->CollidedCategory << " does " << label;
    log_.push_back(line.str());
    if (label == kMoveSelf)
      m->Position = {m->Position.x + Uniform(-3, 3) * scale_, m->Position.y + Uniform(-3, 3) * scale_, 0};
    if (label == kReshape) Reshape(m);
    if (label == kShiftOffset) m->CollisionOffset = {Uniform(-2, 2) * scale_, Uniform(-2, 2) * scale_, 0};
    if (label == kSpawn) SpawnNear();
    if (label == kMoveAnother) {
      if (TModel* other = AnyListed()) {
        other->Position = RandomPoint();
        other->ValueWritten();
      }
    }
    m->ValueWritten();
  }

  static uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  }

  void DumpModels(int frame) {
    for (int c = 0; c < kCategories; c++) {
      TKArrayList* list = app_->Models->CategoryList(c);
      for (int32_t i = 0; i < list->Count; i++) {
        TModel* m = list->At<TModel>(i);
        std::ostringstream line;
        line << "frame " << frame << " " << c << ":" << i << " active " << int(m->Active) << " at " << std::hex
             << Bits(m->Position.x) << " " << Bits(m->Position.y) << " moving " << Bits(m->Velocity.x) << " "
             << Bits(m->Velocity.y);
        log_.push_back(line.str());
      }
    }
  }
};

// The first difference, for a readable failure.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return "line " + std::to_string(i) + ": all pairs \"" + a[i] + "\", grid \"" + b[i] + "\"";
  if (a.size() != b.size())
    return "lengths differ: all pairs " + std::to_string(a.size()) + ", grid " + std::to_string(b.size());
  return "";
}

}  // namespace

class CollisionGridTest : public GameTest {};

// Random scenes: shapes of every kind (and none), sizes from nothing to
// huge, overflowing and NaN at scales from 1e-40 to 1e37, several checks
// with both responses, and responses whose project code and probes move,
// turn, resize, reshape, remove and spawn models while the pass runs.
TEST_F(CollisionGridTest, GridGivesTheResponsesOfAllPairs) {
  int responses = 0;
  for (uint32_t seed = 1; seed <= 100; seed++) {
    std::vector<std::string> plain = SceneRun(seed, KPairSearch::AllPairs).Run(4);
    std::vector<std::string> grid = SceneRun(seed, KPairSearch::Grid).Run(4);
    ASSERT_EQ(FirstDifference(plain, grid), "") << "seed " << seed;
    for (const std::string& line : plain) responses += line.rfind("collide", 0) == 0;
  }
  // The scenes have to collide for the comparison to mean anything.
  EXPECT_GT(responses, 1000);
}

// --- Scenes that hang on when the pass computes shapes -------------------------------

namespace {

struct Placed {
  uint8_t Category, Shape;
  float Size;  // every word of CollisionSize
  Vector3 At;
  int32_t Probe;  // 0: none
};

}  // namespace

class CollisionSceneTest : public GameTest {
 protected:
  std::vector<TModel*> Place(const std::vector<Placed>& models) {
    std::vector<TModel*> live;
    for (const Placed& p : models) {
      TModel* t = Template(p.Category);
      t->CollisionShape = p.Shape;
      t->CollisionSize = {p.Size, p.Size, p.Size, p.Size};
      if (p.Probe) Probe(t->OnCollide, p.Probe);
      live.push_back(Spawn(t, p.At));
    }
    return live;
  }
  // Runs `scene` (which places models and registers checks) for one frame
  // under each search; both must run the probes in the expected order.
  void UnderBothSearches(const std::function<void()>& scene, const std::vector<int32_t>& expected) {
    for (KPairSearch search : {KPairSearch::AllPairs, KPairSearch::Grid}) {
      if (search != KPairSearch::AllPairs) {
        TearDown();
        SetUp();
      }
      App->CollisionChecks->Search = search;
      scene();
      Frame();
      EXPECT_EQ(Labels(), expected) << (search == KPairSearch::Grid ? "grid" : "all pairs");
    }
  }
};

// A rectangle tested only against circles runs no test, so its shape is
// not taken; moved later in the frame, it is met where it has gone.
TEST_F(CollisionSceneTest, ShapeWithNoTestIsTakenWhereTheModelEndsUp) {
  UnderBothSearches(
      [&] {
        std::vector<TModel*> m = Place({{0, 0, 2, {0, 0, 0}, 0},
                                        {0, 4, 1, {10, 0, 0}, 0},
                                        {1, 4, 1, {10, 0, 0}, 1},
                                        {2, 0, 2, {5, 0, 0}, 2}});
        Actions[1] = [rect = m[0]] { rect->Position = {5, 0, 0}; };
        App->CollisionChecks->RegisterCheck(0, 1, 0);
        App->CollisionChecks->RegisterCheck(2, 0, 0);
      },
      {1, 2});
}

// A circle of NaN radius, its shape taken, is turned into a rectangle: the
// rectangle test then reads the circle's words, NaN among them, and meets a
// rectangle far from the circle's centre.
TEST_F(CollisionSceneTest, ReshapedModelIsTestedThroughItsOldShape) {
  UnderBothSearches(
      [&] {
        std::vector<TModel*> m = Place({{2, 4, 1, {0, -5, 0}, 1},
                                        {0, 4, NAN, {0, -5, 0}, 4},
                                        {0, 4, 1, {0, -5, 0}, 0},
                                        {1, 0, 2, {10, -2, 0}, 3}});
        Actions[1] = [x = m[1]] { x->CollisionShape = 0; };
        App->CollisionChecks->RegisterCheck(2, 0, 0);
        App->CollisionChecks->RegisterCheck(0, 1, 0);
      },
      {1, 4, 3});
}

// --- Float extremes -------------------------------------------------------------------
//
// Shapes whose tests overflow or underflow meet where their bounds do not:
// the grid must leave them to the tests, as all pairs does.

// A sphere of radius 2e19 and a box 1e20 away: the squared distance and
// the squared radius both overflow to infinity, and the test holds.
TEST_F(CollisionSceneTest, ShapesWhoseTestOverflowsMeetUnderTheGrid) {
  UnderBothSearches(
      [&] {
        Place({{0, 1, 2e19f, {0, 0, 0}, 1}, {1, 2, 1, {1e20f, 0, 0}, 2}});
        App->CollisionChecks->RegisterCheck(0, 1, 0);
      },
      {1, 2});
}

// A point-sized sphere 1e-24 from a point-sized box: the squared distance
// underflows to 0, which is no more than the squared radius.
TEST_F(CollisionSceneTest, ShapesWhoseTestUnderflowsMeetUnderTheGrid) {
  UnderBothSearches(
      [&] {
        Place({{0, 1, 0, {1e-24f, 0, 0}, 1}, {1, 2, 0, {0, 0, 0}, 2}});
        App->CollisionChecks->RegisterCheck(0, 1, 0);
      },
      {1, 2});
}

// Circles of radius 1e38 make the cell size overflow; a circle whose
// bounds reach infinity must still be found (and no cell of it be taken
// from a value that is not a number).
TEST_F(CollisionSceneTest, ShapesThatOverflowTheCellSizeMeetUnderTheGrid) {
  UnderBothSearches(
      [&] {
        Place({{1, 4, 1e38f, {0, 0, 0}, 0},
               {1, 4, 1e38f, {0, 0, 0}, 0},
               {1, 4, 1e38f, {0, 0, 0}, 0},
               {1, 4, 1e38f, {3e38f, 0, 0}, 2},
               {0, 4, 1, {2.5e38f, 0, 0}, 1}});
        App->CollisionChecks->RegisterCheck(0, 1, 0);
      },
      {1, 2});
}

// --- The catch-up's cost ---------------------------------------------------------------

// Shots and enemies as in the collision benchmark, whose responses run
// project code: a shot that hits spawns a shot below and removes itself,
// the enemy it hit is knocked up by code. After each such response the
// grid looks only at what the code changed, not at the whole list: the
// work of a frame stays within a build of each list and a few entries per
// response, however many models there are.
TEST_F(CollisionSceneTest, CatchingUpWithResponsesCostsWhatTheyChanged) {
  App->CollisionChecks->Search = KPairSearch::Grid;
  constexpr int kEach = 2000;
  TModel* shot = Template(0);
  TModel* enemy = Template(1);
  shot->CollisionShape = enemy->CollisionShape = 4;
  shot->CollisionSize = {0.5f, 0, 0, 0};
  enemy->CollisionSize = {1, 0, 0, 0};
  shot->Velocity = {0, 8, 0};
  Probe(shot->OnCollide, 1);
  CreateComponent<TRemoveModel>(shot->OnCollide);
  TSpawnModel* respawn = CreateComponent<TSpawnModel>(shot->OnCollide);
  respawn->Model = shot;
  respawn->RelativeToSpawner = 1;
  respawn->Position = {0, -20, 0};
  CodeList(enemy->OnCollide).Add(enemy, "Position", 1, 2);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> field(-150, 150);
  for (int i = 0; i < kEach; i++) Spawn(shot, {field(rng), field(rng), 0});
  for (int i = 0; i < kEach; i++) Spawn(enemy, {field(rng), field(rng), 0});
  App->CollisionChecks->RegisterCheck(0, 1, 0);
  for (int frame = 0; frame < 5; frame++) {
    size_t before = Log.size();
    uint64_t work = App->CollisionChecks->GridWork();
    Frame(1.0f / 60);
    uint64_t responses = Log.size() - before;
    ASSERT_GT(responses, 10u) << "frame " << frame;
    EXPECT_LE(App->CollisionChecks->GridWork() - work, 2 * kEach + 8 * responses)
        << "frame " << frame << ", " << responses << " responses";
  }
}

// Code that stores into a listed model notes it while the registry
// watches, on the plain and the decoded path, for words and bytes alike.
TEST_F(CollisionSceneTest, CodeStoresNoteTheModelTheyWrite) {
  TModel* m = Spawn(Template(0));
  TKComponentList* words = CreateComponent<TKExpression>(App->Content)->Expression;
  CreateComponent<TExpPropPtr>(words)->Target = Ref(m, "Position", 1);
  CreateComponent<TExpConstantFloat>(words)->Constant = 5;
  CreateComponent<TExpAssign4>(words);
  CreateComponent<TExpReturn>(words);
  TKComponentList* bytes = CreateComponent<TKExpression>(App->Content)->Expression;
  CreateComponent<TExpPropPtr>(bytes)->Target = Ref(m, "CollisionShape");
  CreateComponent<TExpConstantInt>(bytes)->Constant = 3;
  CreateComponent<TExpAssign1>(bytes);
  CreateComponent<TExpReturn>(bytes);
  for (TKComponentList* list : {words, bytes}) {
    // The decoded path twice: the first run decodes the list.
    for (bool plain : {true, false, false}) {
      GameState.Watching = Models;
      plain ? RunCodePlain(list) : RunCode(list);
      EXPECT_EQ(Models->Noted, std::vector<TModel*>{m}) << (plain ? "plain" : "decoded");
      Models->ClearNoted();
      GameState.Watching = nullptr;
      plain ? RunCodePlain(list) : RunCode(list);
      EXPECT_TRUE(Models->Noted.empty());
    }
  }
  EXPECT_EQ(m->Position.y, 5);
  EXPECT_EQ(m->CollisionShape, 3);
}

// The grid search of the collision pass against the all-pairs search: the
// same scenes, run once with each, must give the same responses in the same
// order and leave every model in the same place.
#include <cstring>
#include <random>
#include <sstream>

#include "game_fixture.h"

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

constexpr int kCategories = 3;
constexpr int kShapes = 5;  // valid CollisionShape values
constexpr float kField = 30;
constexpr int kSpawnsPerFrame = 20;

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

  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(float p) { return Uniform(0, 1) < p; }

  // Mostly small shapes, some large ones, now and then a size that is zero,
  // negative or not a number.
  float Size() {
    float r = Uniform(0, 1);
    if (r < 0.02f) return NAN;
    if (r < 0.04f) return -Uniform(0.1f, 1);
    if (r < 0.06f) return 0;
    if (r < 0.10f) return Uniform(5, 25);
    return Uniform(0.2f, 2);
  }
  uint8_t Shape() { return Chance(0.03f) ? 7 : uint8_t(Pick(kShapes)); }
  void Reshape(TModel* m) {
    m->CollisionShape = Shape();
    m->CollisionSize = {Size(), Size(), Size(), 0};
  }

  void Build() {
    int templates = 4 + Pick(5);
    for (int t = 0; t < templates; t++) templates_.push_back(NewTemplate());
    for (TModel* t : templates_) AddCommands(t);
    int checks = 1 + Pick(4);
    for (int c = 0; c < checks; c++)
      app_->CollisionChecks->RegisterCheck(Pick(kCategories), Pick(kCategories), Chance(0.3f) ? 1 : 0);
    int models = 60 + Pick(300);
    for (int i = 0; i < models; i++) SpawnAt(templates_[Pick(int(templates_.size()))], RandomPoint());
  }

  TModel* NewTemplate() {
    TModel* t = CreateComponent<TModel>(app_->Content);
    t->Category = uint8_t(Pick(kCategories));
    Reshape(t);
    t->Rotation.z = Chance(0.5f) ? Uniform(0, 1) : 0;
    t->Scale = {Uniform(0.5f, 2), Uniform(0.5f, 2), 1};
    if (Chance(0.3f)) t->CollisionOffset = {Uniform(-1, 1), Uniform(-1, 1), 0};
    TProbe* probe = CreateComponent<TProbe>(t->OnCollide);
    probe->Label = 1 + Pick(kBehaviourEnd - 1);
    return t;
  }

  // Removal by the engine's own command, after the probe.
  void AddCommands(TModel* t) {
    if (Chance(0.3f)) CreateComponent<TRemoveModel>(t->OnCollide);
  }

  void SpawnNear() {
    if (spawnsLeft_-- <= 0) return;
    if (!spawn_) spawn_ = CreateComponent<TSpawnModel>();
    spawn_->Model = templates_[Pick(int(templates_.size()))];
    spawn_->SpawnMode = Chance(0.2f) ? 1 : 0;
    spawn_->RelativeToSpawner = 1;
    spawn_->Position = {Uniform(-2, 2), Uniform(-2, 2), 0};
    TModel* spawner = GameState.CurrentModel;
    spawn_->Execute();
    GameState.CurrentModel = spawner;
  }

  Vector3 RandomPoint() { return {Uniform(-kField, kField), Uniform(-kField, kField), Uniform(-1, 1)}; }

  void SpawnAt(TModel* t, Vector3 at) {
    TSpawnModel* spawn = CreateComponent<TSpawnModel>();
    spawn->Model = t;
    spawn->SpawnMode = Chance(0.05f) ? 1 : 0;
    spawn->Position = at;
    TKArrayList* list = app_->Models->CategoryList(t->Category);
    int32_t before = list->Count;
    spawn->Execute();
    delete spawn;
    if (list->Count > before) list->At<TModel>(before)->Velocity = {Uniform(-20, 20), Uniform(-20, 20), 0};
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

  void Act(int32_t label) {
    TModel* m = GameState.CurrentModel;
    std::ostringstream line;
    line << "collide " << Name(m) << " with category " << app_->CollidedCategory << " does " << label;
    log_.push_back(line.str());
    if (label == kMoveSelf) m->Position = {m->Position.x + Uniform(-3, 3), m->Position.y + Uniform(-3, 3), 0};
    if (label == kReshape) Reshape(m);
    if (label == kShiftOffset) m->CollisionOffset = {Uniform(-2, 2), Uniform(-2, 2), 0};
    if (label == kSpawn) SpawnNear();
    if (label == kMoveAnother)
      if (TModel* other = AnyListed()) other->Position = RandomPoint();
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
// huge and NaN, several checks with both responses, and responses that
// move, reshape, remove and spawn models while the pass runs.
TEST_F(CollisionGridTest, GridGivesTheResponsesOfAllPairs) {
  int responses = 0;
  for (uint32_t seed = 1; seed <= 60; seed++) {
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

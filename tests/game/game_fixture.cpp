/*
 * Gives each game test a fresh application with its model registry, and lets probe commands append
 * to a shared static log, running any action registered for their label. Spawn executes a real
 * TSpawnModel and returns what it added, Frame drives the update and collision hooks, and TearDown
 * shuts the registry down and re-registers all classes. MatrixCallLog stubs the GL matrix calls
 * while tracing them.
 */
#include "game_fixture.h"

#include "gpu/kgpu.h"

using namespace kx;

static constexpr KPropDecl kProbeProps[] = {KX_PROP(TProbe, Label, pkInteger)};
KX_DEFINE_CLASS_ID(TProbe, TCommand, kProbeId, kProbeProps);

std::vector<ProbeCall> GameTest::Log;
std::map<int32_t, std::function<void()>> GameTest::Actions;

void TProbe::Execute() {
  // CurrentModel is captured at execution time, then the label's action runs, so a test can act in
  // the middle of a pass.
  GameTest::Log.push_back({Label, GameState.CurrentModel, 'x'});
  auto action = GameTest::Actions.find(Label);
  if (action != GameTest::Actions.end()) action->second();
}

TProbe::~TProbe() { GameTest::Log.push_back({Label, nullptr, 'd'}); }

void TProbe::Update() { GameTest::Log.push_back({Label, GameState.CurrentModel, 'u'}); }

void GameTest::SetUp() {
  // Registered before the application exists, so probes can be created and cloned inside
  // templates.
  RegisterClass(&TProbe::Decl);
  Log.clear();
  Actions.clear();
  App = CreateComponent<TKApplication>();
  CoreState.CurrentApplication = App;
  if (!App->Models) AppHooks.CreateGameState(App);
  Models = App->Models;
  GameState.CurrentModel = nullptr;
}

void GameTest::TearDown() {
  // Set before DestroyGameState so the registry takes its shutdown path, which skips OnRemoved
  // lists.
  App->Terminating = 1;
  AppHooks.DestroyGameState(App);
  delete App;
  ResetCoreState();
  ResetGameState();
  Actions.clear();
  // Restores the class whose id the probe borrowed.
  RegisterAllClasses();
}

TModel* GameTest::Template(uint8_t category) {
  TModel* m = CreateComponent<TModel>(App->Content);
  m->Category = category;
  return m;
}

TProbe* GameTest::Probe(TKComponentList* list, int32_t label) {
  TProbe* p = CreateComponent<TProbe>(list);
  p->Label = label;
  return p;
}

TModel* GameTest::Spawn(TModel* model, Vector3 position, uint8_t mode) {
  TSpawnModel* spawn = CreateComponent<TSpawnModel>();
  spawn->Model = model;
  spawn->Position = position;
  spawn->SpawnMode = mode;
  TKArrayList* list = Models->CategoryList(model->Category);
  int32_t before = list->Count;
  spawn->Execute();
  delete spawn;
  // A grown list means a new clone at its end: with 2 entries before, Count becomes 3 and At(2) is
  // returned. A by-reference spawn of an already listed model adds nothing, so the model itself is
  // returned.
  return list->Count > before ? list->At<TModel>(list->Count - 1) : model;
}

void GameTest::Frame(float dt) {
  App->DeltaTime = dt;
  App->Time += dt;
  // Either hook may be null and is then skipped.
  if (AppHooks.UpdateModels) AppHooks.UpdateModels(App);
  if (AppHooks.CheckCollisions) AppHooks.CheckCollisions(App);
}

std::vector<int32_t> GameTest::Labels(char what) const {
  std::vector<int32_t> labels;
  for (const ProbeCall& call : Log)
    if (call.What == what) labels.push_back(call.Label);
  return labels;
}

MatrixCallLog::MatrixCallLog() {
  // No-op rows, so traced calls reach no real GL; the destructor stops tracing before clearing
  // them.
  gl.PushMatrix = [] {};
  gl.PopMatrix = [] {};
  gl.Translatef = [](GLfloat, GLfloat, GLfloat) {};
  gl.Scalef = [](GLfloat, GLfloat, GLfloat) {};
  gl.Rotatef = [](GLfloat, GLfloat, GLfloat, GLfloat) {};
  StartGLTrace(&Lines);
}

MatrixCallLog::~MatrixCallLog() {
  StopGLTrace();
  gl.PushMatrix = nullptr;
  gl.PopMatrix = nullptr;
  gl.Translatef = nullptr;
  gl.Scalef = nullptr;
  gl.Rotatef = nullptr;
}

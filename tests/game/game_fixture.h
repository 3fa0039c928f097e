// Test support for the game-logic tests: an application with its model
// registry and collision checks, a frame step, and a probe command that
// records when and for which model it runs.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/kapp.h"
#include "game/kgame.h"
#include "ktest.h"

using namespace kx;

// One execution (or update) of a probe.
struct ProbeCall {
  int32_t Label;
  TModel* Model;  // CurrentModel at the time
  char What;      // 'x' executed, 'u' updated, 'd' destroyed (Model is then null)
  bool operator==(const ProbeCall&) const = default;
};

// A command that logs its runs. Its Label is a stored property, so probes
// inside cloned templates keep it; an action registered for the label runs
// after each execution.
struct TProbe : TCommand {
  KX_CLASS(TProbe)
  int32_t Label;
  ~TProbe() override;
  void Execute() override;
  void Update() override;
};

// Borrowed class id; the fixture registers the real class again afterwards.
constexpr int kProbeId = 89;

// While alive, the matrix rows of the OpenGL table do nothing and every
// call through them is logged to Lines ("glTranslatef(1, 2, 3)").
struct MatrixCallLog {
  std::vector<std::string> Lines;
  MatrixCallLog();
  ~MatrixCallLog();
};

class GameTest : public ::testing::Test {
 public:
  static std::vector<ProbeCall> Log;
  static std::map<int32_t, std::function<void()>> Actions;

 protected:
  TKApplication* App = nullptr;
  TModels* Models = nullptr;

  void SetUp() override;
  void TearDown() override;

  // A template in the application's content.
  TModel* Template(uint8_t category = 0);
  // A probe appended to `list`.
  TProbe* Probe(TKComponentList* list, int32_t label);
  // Spawns a clone of `model` (or the model itself) with CurrentModel as the spawner.
  TModel* Spawn(TModel* model, Vector3 position = {0, 0, 0}, uint8_t mode = 0);
  // One frame: advance the clock by dt, update models, run the collision checks.
  void Frame(float dt = 0.1f);
  // Labels of the log entries of kind `what`, in order.
  std::vector<int32_t> Labels(char what = 'x') const;
  TKArrayList* Category(int32_t c) { return Models->CategoryList(c); }
};

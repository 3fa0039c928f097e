// Any block, read and run in-process for a few frames as a headless run
// would: offscreen drawing, the synthesiser rendering offline, data files in
// a folder of their own. Scripts get a fixed budget of loop turns, so code
// that does not end stops the same way on every replay.
//
// One offscreen window of a fixed size serves every input: opening a
// context per input made this the slowest target by far. Between inputs
// the modules' states go back to their start values, so each input runs
// as it would in a fresh process (its replay gives the same run).
#include <cstdlib>
#include <new>

#include "audio/kaudio.h"
#include "bitmap/kbitmap.h"
#include "files/kfiles.h"
#include "fuzz_support.h"
#include "game/kgame.h"
#include "mesh/kmesh.h"
#include "platform/kplatform.h"
#include "render/krender.h"
#include "script/kscript.h"

using namespace kx;

namespace {

constexpr int32_t kFrames = 4;
// Looks at the interrupt hook (each a few thousand backward jumps or calls)
// before a run is interrupted.
constexpr int kLoopBudget = 64;
// Implicit surfaces stop at 65,536 cubes instead of the engine's budget: a
// full scan of the budget takes over a minute under the sanitizers.
constexpr int64_t kCubeBudget = int64_t{1} << 16;
// Bitmaps stop at 512 pixels a side: a blur of 4,096 by 4,096 takes over a
// minute under the sanitizers.
constexpr uint8_t kBitmapSideCode = 5;
int loopChecks = 0;

void StartOnce() {
  static bool ready = [] {
    FuzzStartOnce();
    RunState.CommandLine = KCommandLine{};
    RunState.CommandLine.Headless = true;
    RunState.CommandLine.Frames = kFrames;
    RunState.CommandLine.FixedStep = 0.02;
    SetHeadless(true);
    LoadOpenGL();
    char folder[] = "/tmp/korrix-fuzz-data-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    SetFileFolders(FileFoldersFor(folder, "", ""));
    ImplicitCubeBudget = kCubeBudget;
    BitmapSideCodeBudget = kBitmapSideCode;
    InitPlatform();
    int32_t width = 320, height = 240;
    CreateMainWindow(width, height, false, "fuzz");
    return true;
  }();
  (void)ready;
}

void Run(TKApplication* app) {
  StartInOpenWindow(app);
  ScriptHooks.InterruptWanted = [] { return ++loopChecks > kLoopBudget; };
  app->Update();
  app->OnLoaded->ExecuteAll();
  while (FrameTick(app)) {
  }
}

// What a project may leave behind in the modules, back to the start. The
// window and what belongs to its context stay (the OpenGL table, the
// default material, the render targets' scratch area), and the data folder;
// the next start sets the render state again.
void ResetEngine() {
  ResetCoreState();
  ResetScriptState();
  ResetGameState();
  ResetMeshState();
  RandomState = 0;
  // Channel settings, voices and the synthesiser's own generator.
  ResetSynth();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  if (size > INT32_MAX) return 0;
  ClearInterrupt();
  loopChecks = 0;
  TKComponent* root = nullptr;
  try {
    root = ReadProject(data, static_cast<int32_t>(size));
    CoreState.CurrentApplication = ComponentAs<TKApplication>(root);
    if (CoreState.CurrentApplication) Run(CoreState.CurrentApplication);
  } catch (const FuzzFatal&) {
  }
  if (TKApplication* app = ComponentAs<TKApplication>(root)) EndInOpenWindow(app);
  delete root;
  ResetEngine();
  return 0;
}

// Any block, read and run in-process for a few frames as a headless run
// would: offscreen drawing, the synthesiser rendering offline, data files in
// a folder of their own. Scripts get a fixed budget of loop turns, so code
// that does not end stops the same way on every replay.
#include <cstdlib>

#include "files/kfiles.h"
#include "fuzz_support.h"
#include "platform/kplatform.h"
#include "render/krender.h"
#include "script/kscript.h"

using namespace kx;

namespace {

constexpr int32_t kFrames = 4;
// Looks at the interrupt hook (each a few thousand backward jumps or calls)
// before a run is interrupted.
constexpr int kLoopBudget = 64;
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
    return true;
  }();
  (void)ready;
}

void Run(TKApplication* app) {
  if (!StartUp(app)) return;
  ScriptHooks.InterruptWanted = [] { return ++loopChecks > kLoopBudget; };
  app->Update();
  app->OnLoaded->ExecuteAll();
  while (FrameTick(app)) {
  }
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
  delete root;
  CoreState.CurrentApplication = nullptr;
  return 0;
}

// The inspector's hold on the frame loop: paused frames run nothing of the
// game and leave its clock where it was, a step runs exactly the frames
// asked for, and its keys are taken from the game only when they are its.
#include <string>
#include <vector>

#include "gl_window.h"
#include "inspect/kinspect.h"
#include "ktest.h"
#include "platform/kplatform.h"

using namespace kx;

namespace {

constexpr int32_t kF9 = 120, kF10 = 121, kF11 = 122, kF12 = 123;

int updates;
int framesShown;

// A run whose clock is set by the test (the real clock's readings, or a
// fixed step), with the inspector connected and open; all put back after.
struct InspectedRun {
  KCommandLine savedLine = RunState.CommandLine;
  KAppHooks savedHooks = AppHooks;
  TKApplication* App;
  explicit InspectedRun(double fixedStep) {
    EnsureGLWindow();
    AppHooks = {};
    RunState.CommandLine = KCommandLine{};
    RunState.CommandLine.FixedStep = fixedStep;
    App = NewTestApplication();
    App->FrameRateStyle = 1;  // unpaced
    AppHooks.UpdateModels = [](TKApplication*) { updates++; };
    CoreState.CurrentApplication = App;
    updates = framesShown = 0;
    FrameCaptureHook = [](TKApplication*) { framesShown++; };
    SetManualClock(true, 0);
    StartFrameClock();
    ConnectInspector(true);
  }
  ~InspectedRun() {
    ResetInspector();
    FrameCaptureHook = nullptr;
    RunState.CommandLine = savedLine;
    AppHooks = savedHooks;
    SetManualClock(false);
    CoreState.CurrentApplication = nullptr;
    delete App;
  }
  // A key pressed and let go of between two frames; whether the inspector took it.
  static bool Tap(int32_t key) {
    const bool taken = InputTap.Key(key, true);
    EXPECT_EQ(InputTap.Key(key, false), taken);
    return taken;
  }
  // One frame with the platform's clock reading `seconds`.
  void TickAt(float seconds) {
    SetManualClock(true, seconds);
    FrameTick(App);
  }
};

}  // namespace

// The real clock runs on while paused; the game's does not, and the first
// frame after the pause is one frame's step later than the last before it.
TEST(InspectorHold, PausedFramesLeaveTheGamesClockAndResumeWithoutAJump) {
  InspectedRun run(0);
  run.TickAt(0.02f);
  run.TickAt(0.04f);
  ASSERT_TRUE(InspectedRun::Tap(kF9));
  EXPECT_TRUE(InspectorPaused());
  for (int i = 3; i <= 25; i++) run.TickAt(0.02f * static_cast<float>(i));
  EXPECT_EQ(updates, 2);
  EXPECT_FLOAT_EQ(run.App->Time, 0.04f);
  EXPECT_EQ(framesShown, 25);  // held frames are still shown
  ASSERT_TRUE(InspectedRun::Tap(kF9));
  run.TickAt(0.52f);
  EXPECT_EQ(updates, 3);
  EXPECT_NEAR(run.App->Time, 0.06f, 1e-5f);
  EXPECT_NEAR(run.App->DeltaTime, 0.02f, 1e-5f);
  EXPECT_FALSE(run.App->Clock->DeltaWasClamped);
}

// F10 runs one frame, F11 ten, each a whole fixed step; then the game is
// held again. Stepping while running pauses first.
TEST(InspectorHold, StepsRunExactlyTheFramesAskedFor) {
  InspectedRun run(0.02);
  FrameTick(run.App);
  struct Case {
    int32_t Key;
    int32_t Frames;
  };
  for (const Case& c : {Case{kF10, 1}, Case{kF11, 10}, Case{kF10, 1}}) {
    SCOPED_TRACE(c.Key);
    const int before = updates;
    const float time = run.App->Time;
    ASSERT_TRUE(InspectedRun::Tap(c.Key));
    for (int i = 0; i < c.Frames + 5; i++) FrameTick(run.App);
    EXPECT_EQ(updates - before, c.Frames);
    EXPECT_NEAR(run.App->Time - time, 0.02f * static_cast<float>(c.Frames), 1e-5f);
    EXPECT_TRUE(InspectorPaused());
  }
}

// Closed, only F12 is the inspector's; open, its keys are, and a key the
// game saw pressed before it opened has its release reach the game too.
TEST(InspectorHold, TakesOnlyItsOwnKeys) {
  InspectedRun run(0.02);
  ASSERT_TRUE(InspectedRun::Tap(kF12));
  EXPECT_FALSE(InspectorOpen());
  EXPECT_FALSE(InspectedRun::Tap(kF9));
  EXPECT_FALSE(InspectedRun::Tap('P'));
  EXPECT_FALSE(InputTap.Button(LeftMouseButtonSlot, true));
  EXPECT_FALSE(InputTap.Button(LeftMouseButtonSlot, false));
  EXPECT_FALSE(InputTap.Key(kF10, true));  // held by the game while the overlay opens
  ASSERT_TRUE(InspectedRun::Tap(kF12));
  EXPECT_TRUE(InspectorOpen());
  EXPECT_FALSE(InputTap.Key(kF10, false));
  for (int32_t key : {kF9, kF9, 117, 118, 119}) EXPECT_TRUE(InspectedRun::Tap(key)) << key;
  EXPECT_FALSE(InspectedRun::Tap('P'));
  EXPECT_FALSE(InspectorPaused());
  EXPECT_TRUE(InputTap.Button(LeftMouseButtonSlot, true));
  EXPECT_TRUE(InputTap.Button(LeftMouseButtonSlot, false));
  EXPECT_FALSE(InputTap.Button(RightMouseButtonSlot, true));
}

// The frame: viewport, mouse position, clock, state switching, update order
// and the tick.
#include <cmath>
#include <string>
#include <vector>

#include "gl_window.h"
#include "ktest.h"
#include "platform/kplatform.h"
#include "gpu/kgpu.h"
#include "render/krender.h"

using namespace kx;

namespace {

// One viewport case: screen size, ratio choice, the custom ratio used by choice 1, then the
// expected rectangle.
struct ViewportCase {
  int32_t W, H;
  uint8_t Ratio;
  float Custom;
  int32_t X, Y, Width, Height;
};

// Sets a test's hooks and puts the previous ones back afterwards.
struct HooksGuard {
  // Copies AppHooks when made and writes the copy back when destroyed, so a test may overwrite any
  // hook.
  KAppHooks saved = AppHooks;
  ~HooksGuard() { AppHooks = saved; }
};

}  // namespace

TEST(Viewport, RatiosLetterboxAndTruncate) {
  EnsureGLWindow();
  // Ratio 0 fills the screen; other choices keep a ratio by centring a bar on either side, with
  // sizes truncated. For example, 1280x800 at ratio 2 gives width 1066 and x 106, and 1920x1080 at
  // ratio 3 gives height 1079. Choice 1 uses CustomViewportRatio: 2.0 on 800x600 gives 800x400 at
  // y 100.
  const ViewportCase cases[] = {
      {800, 600, 0, 0, 0, 0, 800, 600},
      {800, 600, 2, 0, 0, 0, 800, 599},
      {1024, 768, 2, 0, 0, 0, 1024, 767},
      {1280, 1024, 2, 0, 0, 32, 1280, 959},
      {1280, 800, 2, 0, 106, 0, 1066, 800},
      {1920, 1080, 3, 0, 0, 0, 1920, 1079},
      {800, 600, 3, 0, 0, 75, 800, 449},
      {800, 600, 1, 2.0f, 0, 100, 800, 400},
      {800, 600, 1, 1.0f, 100, 0, 600, 600},
  };
  // UpdateViewport reads the shared PlatformState, so the window's real size is put back after the
  // loop.
  int32_t savedW = PlatformState.ScreenWidth, savedH = PlatformState.ScreenHeight;
  for (const ViewportCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " ratio " + std::to_string(c.Ratio));
    PlatformState.ScreenWidth = c.W;
    PlatformState.ScreenHeight = c.H;
    TKApplication* app = NewTestApplication();
    app->ViewportRatio = c.Ratio;
    app->CustomViewportRatio = c.Custom;
    UpdateViewport(app);
    EXPECT_EQ(app->ViewportX, c.X);
    EXPECT_EQ(app->ViewportY, c.Y);
    EXPECT_EQ(app->ViewportWidth, c.Width);
    EXPECT_EQ(app->ViewportHeight, c.Height);
    // Also checks that the rectangle reached OpenGL, through its x and its height.
    GLint set[4];
    gl.GetIntegerv(GL_VIEWPORT, set);
    EXPECT_EQ(set[0], c.X);
    EXPECT_EQ(set[3], c.Height);
    delete app;
  }
  PlatformState.ScreenWidth = savedW;
  PlatformState.ScreenHeight = savedH;
}

TEST(Viewport, ActualRatioFollowsTheChoice) {
  EnsureGLWindow();
  TKApplication* app = NewTestApplication();
  PlatformState.ScreenWidth = 64;
  PlatformState.ScreenHeight = 48;
  // With the default choice the ratio is the screen's own, 64 / 48.
  UpdateViewport(app);
  EXPECT_FLOAT_EQ(app->ActualViewportRatio, 64.0f / 48.0f);
  app->ViewportRatio = 3;
  UpdateViewport(app);
  EXPECT_EQ(app->ActualViewportRatio, 1.7777778f);
  app->ViewportRatio = 9;  // outside the table: the previous ratio stays
  UpdateViewport(app);
  EXPECT_EQ(app->ActualViewportRatio, 1.7777778f);
  EXPECT_EQ(app->ViewportWidth, 64);
  EXPECT_EQ(app->ViewportHeight, 35);  // 64 / 1.7777778 = 35.99999
  delete app;
}

// Headless, the cursor position is the one the last mouse-move carried.
TEST(Mouse, PositionMapsTheViewportToMinusOneToOne) {
  SetHeadless(true);
  // x runs from -1 at the viewport's left edge to 1 - 2/width at its last column. y is flipped,
  // with 1 at the top. Positions outside are clamped to the edge pixel: x 4000 gives the last
  // column, and x 50 left of a viewport starting at 100 gives -1.
  struct Case {
    int32_t MouseX, MouseY;
    int32_t VX, VY, VW, VH;
    float X, Y;
  } cases[] = {
      {0, 0, 0, 0, 800, 600, -1.0f, 1.0f},
      {799, 599, 0, 0, 800, 600, 1.0f - 2.0f / 800, -1.0f + 2.0f / 600},
      {4000, 300, 0, 0, 800, 600, 1.0f - 2.0f / 800, 0.0f},
      {400, 590, 0, 75, 800, 449, 0.0f, -1.0f + 2.0f / 449},  // over the bar below
      {50, 10, 100, 0, 600, 600, -1.0f, (600.0f - 10) / 600 * 2 - 1},
  };
  for (const Case& c : cases) {
    ApplyInputEvent({1, KInputKind::MouseMove, 0, c.MouseX, c.MouseY}, nullptr);
    TKApplication* app = NewTestApplication();
    app->ViewportX = c.VX;
    app->ViewportY = c.VY;
    app->ViewportWidth = c.VW;
    app->ViewportHeight = c.VH;
    UpdateMouse(app);
    EXPECT_FLOAT_EQ(app->MousePosition.x, c.X) << c.MouseX << "," << c.MouseY;
    EXPECT_FLOAT_EQ(app->MousePosition.y, c.Y) << c.MouseX << "," << c.MouseY;
    delete app;
  }
}

TEST(Clock, StepIsLimitedAndNeverNegative) {
  // A step over 0.1 s becomes 0.1 with DeltaWasClamped set (0.15 to 0.30). A backward step becomes
  // 0, and a NaN reading gives 0 while still becoming LastTime.
  struct Step {
    float Time;
    float Delta;
    bool Clamped;
  } steps[] = {
      {0.1f, 0.1f, false},  // the limit itself, as a float, is not over it
      {0.15f, 0.05f, false}, {0.30f, 0.1f, true}, {0.31f, 0.31f - 0.30f, false},
      {0.20f, 0.0f, false},  {NAN, 0.0f, false},
      {1.0f, 0.0f, false},  // the step from a NaN time is NaN too
  };
  TClock clock;
  for (const Step& s : steps) {
    // ElapsedSeconds returns the manual time set here, so each step's reading is exact.
    SetManualClock(true, s.Time);
    clock.Update(ElapsedSeconds());
    EXPECT_FLOAT_EQ(clock.DeltaTime, s.Delta) << s.Time;
    EXPECT_EQ(clock.DeltaWasClamped, s.Clamped) << s.Time;
    EXPECT_TRUE(clock.LastTime == s.Time || std::isnan(s.Time));
  }
  SetManualClock(false);
}

// Running toA while a is already current still makes a leave and start again. Switching to b makes
// b current before a's OnLeave runs, so a sees b while leaving.
TEST(AppState, OldStateLeavesAfterTheNewOneIsCurrent) {
  TKApplication* app = NewTestApplication();
  // The commands are run without an application argument; the test makes app current first and
  // clears it at the end.
  CoreState.CurrentApplication = app;
  auto* a = CreateComponent<TAppState>(app->States);
  auto* b = CreateComponent<TAppState>(app->States);
  std::vector<std::string> log;
  auto current = [&] { return app->CurrentState == a ? "a" : app->CurrentState == b ? "b" : "none"; };
  AddProbe(a->OnStart, [&] { log.push_back(std::string("a start, current ") + current()); });
  AddProbe(a->OnLeave, [&] { log.push_back(std::string("a leave, current ") + current()); });
  AddProbe(b->OnStart, [&] { log.push_back(std::string("b start, current ") + current()); });
  auto* toA = CreateComponent<TSetAppState>(app->OnLoaded);
  toA->State = a;
  auto* toB = CreateComponent<TSetAppState>(app->OnUpdate);
  toB->State = b;

  toA->Execute();
  toA->Execute();
  toB->Execute();
  EXPECT_EQ(log, (std::vector<std::string>{"a start, current a", "a leave, current a", "a start, current a",
                                           "a leave, current b", "b start, current b"}));
  CoreState.CurrentApplication = nullptr;
  delete app;
}

// The switch is first in a's OnUpdate, yet the rest of that list still runs, and b's OnUpdate does
// not run in this step. The models' turn then follows b, whose ModelUpdatesEnabled is 0.
TEST(AppState, SwitchInsideTheOldStatesUpdateFinishesThatList) {
  HooksGuard hooks;
  // Clearing every hook leaves only the UpdateModels hook set below.
  AppHooks = {};
  TKApplication* app = NewTestApplication();
  CoreState.CurrentApplication = app;
  auto* a = CreateComponent<TAppState>(app->States);
  auto* b = CreateComponent<TAppState>(app->States);
  b->ModelUpdatesEnabled = 0;
  std::vector<std::string> log;
  auto* toB = CreateComponent<TSetAppState>(a->OnUpdate);
  toB->State = b;
  AddProbe(a->OnUpdate, [&] { log.push_back("rest of a"); });
  AddProbe(b->OnUpdate, [&] { log.push_back("b update"); });
  // The hook is a lambda without captures, so the flag it sets is static and is reset here.
  static bool modelsUpdated;
  modelsUpdated = false;
  AppHooks.UpdateModels = [](TKApplication*) { modelsUpdated = true; };
  app->CurrentState = a;

  UpdateStep(app);
  EXPECT_EQ(log, std::vector<std::string>{"rest of a"});
  EXPECT_EQ(app->CurrentState, b);
  EXPECT_FALSE(modelsUpdated);  // b is current when the models' turn comes
  CoreState.CurrentApplication = nullptr;
  delete app;
}

namespace {
// Read by the capture-free hooks below; points at the running test's log.
std::vector<std::string>* updateLog;
}

TEST(UpdateStep, RunsEverythingInOrderAndHonoursTheStateAndSound) {
  HooksGuard hooks;
  std::vector<std::string> log;
  updateLog = &log;
  AppHooks = {};
  AppHooks.UpdateMusic = [](TKApplication*) { updateLog->push_back("music"); };
  AppHooks.UpdateModels = [](TKApplication*) { updateLog->push_back("models"); };
  AppHooks.CheckCollisions = [](TKApplication*) { updateLog->push_back("collisions"); };
  AppHooks.StartQueuedNotes = [] { updateLog->push_back("notes"); };
  // Checked order: music when CurrentMusic is set, then the state's OnUpdate and the update half
  // of its OnRender, then the same for the application. Models and collisions follow only if the
  // current state allows them, and queued notes follow unless SoundOff. Only the update half of
  // each render list runs.
  struct Case {
    bool Music, State, Models, Collisions, SoundOff;
    std::vector<std::string> Expected;
  } cases[] = {
      {false, false, true, true, false,
       {"app update", "app render updated", "models", "collisions", "notes"}},
      {true, true, true, true, false,
       {"music", "state update", "state render updated", "app update", "app render updated", "models", "collisions",
        "notes"}},
      {false, true, false, true, true, {"state update", "state render updated", "app update", "app render updated",
                                        "collisions"}},
      {false, true, true, false, false,
       {"state update", "state render updated", "app update", "app render updated", "models", "notes"}},
  };
  for (const Case& c : cases) {
    log.clear();
    TKApplication* app = NewTestApplication();
    auto* state = CreateComponent<TAppState>(app->States);
    // The flags are bytes; these cases use 255 for on and 0 for off.
    state->ModelUpdatesEnabled = c.Models ? 255 : 0;
    state->CollisionsEnabled = c.Collisions ? 255 : 0;
    if (c.State) app->CurrentState = state;
    if (c.Music) app->CurrentMusic = reinterpret_cast<TMusic*>(app);  // only compared with null
    CoreState.SoundOff = c.SoundOff;
    AddProbe(state->OnUpdate, [&] { log.push_back("state update"); });
    AddProbe(state->OnRender, [&] { log.push_back("state render run"); }, [&] { log.push_back("state render updated"); });
    AddProbe(app->OnUpdate, [&] { log.push_back("app update"); });
    AddProbe(app->OnRender, [&] { log.push_back("app render run"); }, [&] { log.push_back("app render updated"); });
    UpdateStep(app);
    EXPECT_EQ(log, c.Expected);
    app->CurrentMusic = nullptr;
    delete app;
  }
  CoreState.SoundOff = 0;
}

namespace {

// Counted by the FrameCaptureHook that FixedStepRun installs, once per drawn frame.
int framesDrawn;

// A fixed-step run of `frames` frames at `step` seconds, restored afterwards.
struct FixedStepRun {
  KCommandLine savedLine = RunState.CommandLine;
  HooksGuard hooks;
  TKApplication* App;
  // Sets the step and the frame limit before StartFrameClock, clears every hook and makes the
  // application current.
  FixedStepRun(double step, int32_t frames) {
    EnsureGLWindow();
    AppHooks = {};
    RunState.CommandLine = KCommandLine{};
    RunState.CommandLine.FixedStep = step;
    RunState.CommandLine.Frames = frames;
    App = NewTestApplication();
    CoreState.CurrentApplication = App;
    framesDrawn = 0;
    FrameCaptureHook = [](TKApplication*) { framesDrawn++; };
    StartFrameClock();
  }
  ~FixedStepRun() {
    FrameCaptureHook = nullptr;
    RunState.CommandLine = savedLine;
    SetManualClock(false);
    CoreState.CurrentApplication = nullptr;
    delete App;
  }
};

}  // namespace

// With a 0.02 s step, each frame advances Time by exactly that. The frame limit of 4 makes the
// fourth FrameTick return false, yet that frame is drawn, so 4 are counted.
TEST(FrameTick, FixedStepClockAndFrameLimit) {
  FixedStepRun run(0.02, 4);
  std::vector<bool> results;
  for (int frame = 1; frame <= 4; frame++) {
    results.push_back(FrameTick(run.App));
    EXPECT_FLOAT_EQ(run.App->Time, static_cast<float>(frame * 0.02));
    EXPECT_NEAR(run.App->DeltaTime, 0.02f, 1e-6f);
    EXPECT_FALSE(run.App->Clock->DeltaWasClamped);
  }
  EXPECT_EQ(results, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(framesDrawn, 4);
}

// Frames 0 sets no limit. The second frame's update sees Time 0.04 > 0.03 and sets Terminating, so
// that tick returns false but still draws.
TEST(FrameTick, QuitDuringTheUpdateStillDrawsThatFrame) {
  FixedStepRun run(0.02, 0);
  AddProbe(run.App->OnUpdate, [&] {
    if (run.App->Time > 0.03f) run.App->Terminating = 1;
  });
  EXPECT_TRUE(FrameTick(run.App));
  EXPECT_FALSE(FrameTick(run.App));
  EXPECT_EQ(framesDrawn, 2);
}

// At 0.25 s a frame, four ticks reach Time 1.0, which is not more than a second, so there is no
// rate yet. The fifth tick at 1.25 s gives 5 / 1.25 = 4, resets FrameCount and stores LastFpsTime.
TEST(FrameTick, FramesPerSecondIsMeasuredAboutOnceASecond) {
  FixedStepRun run(0.25, 0);
  for (int frame = 1; frame <= 4; frame++) FrameTick(run.App);
  EXPECT_EQ(run.App->FpsCounter, 0.0f);  // 1.0 s is not more than 1.0 s
  EXPECT_EQ(run.App->FrameCount, 4);
  FrameTick(run.App);
  EXPECT_FLOAT_EQ(run.App->FpsCounter, 4.0f);  // 5 frames in 1.25 s
  EXPECT_EQ(run.App->FrameCount, 0);
  EXPECT_FLOAT_EQ(run.App->LastFpsTime, 1.25f);
}

// Start-up, the frame tick, the viewport and the mouse position.
#include "app/app_local.h"
#include "files/kfiles.h"
#include "game/kgame.h"
#include "platform/kplatform.h"
#include "gpu/kgpu.h"
#include "inspect/kinspect.h"
#include "render/krender.h"
#include "script/kscript.h"

namespace kx {

namespace {

void ConnectScriptHost() {
  ScriptHooks.SetMousePos = SetMousePos;
  ScriptHooks.ScreenWidth = [] { return PlatformState.ScreenWidth; };
  ScriptHooks.ScreenHeight = [] { return PlatformState.ScreenHeight; };
  ScriptHooks.Quit = [] {
    if (CoreState.CurrentApplication) CoreState.CurrentApplication->Terminating = 1;
  };
  ScriptHooks.JoystickCount = [] { return PlatformState.JoystickCount; };
  ScriptHooks.JoystickAxis = GetJoystickAxis;
  ScriptHooks.JoystickButtons = GetJoystickButtons;
  ScriptHooks.JoystickPov = GetJoystickPov;
  ScriptHooks.InterruptWanted = WindowClosedWhileBusy;
  ScriptHooks.FrameNumber = [] { return RunLocal.GameFrames; };
}

// False when the user cancels. A display size chosen beyond the table
// stands in for the project's custom size.
bool RunOptions(TKApplication* app) {
  KResolution displaySize = {0, 0};
  if (RunOptionsDialog(app->ScreenMode, app->Fullscreen, displaySize) == KOptionsResult::Cancelled) return false;
  if (displaySize.Width > 0) {
    app->CustomScreenWidth = displaySize.Width;
    app->CustomScreenHeight = displaySize.Height;
  }
  return true;
}

void ChooseWindowSize(TKApplication* app) {
  if (app->CustomScreenWidth >= 1 && app->CustomScreenHeight >= 1) {
    PlatformState.ScreenWidth = app->CustomScreenWidth;
    PlatformState.ScreenHeight = app->CustomScreenHeight;
    return;
  }
  // ScreenMode is not checked by the format; an entry outside the table
  // falls back to the default mode.
  int mode = app->ScreenMode < ResolutionCount ? app->ScreenMode : 2;
  PlatformState.ScreenWidth = ResolutionTable[mode].Width;
  PlatformState.ScreenHeight = ResolutionTable[mode].Height;
}

// The manual clock of a fixed-step run: the game's frame n is at n steps.
void AdvanceManualClock() {
  if (RunState.CommandLine.FixedStep > 0)
    SetManualClock(true, static_cast<float>(static_cast<double>(RunLocal.GameFrames) * RunState.CommandLine.FixedStep));
}

// Without a device the synthesiser gets one frame's worth of sound per
// frame, into the WAV file or dropped.
void AdvanceOfflineAudio(TKApplication* app) {
  if (!RunLocal.SoundStarted || !AppHooks.AdvanceOfflineAudio) return;
  const double seconds =
      RunState.CommandLine.FixedStep > 0 ? RunState.CommandLine.FixedStep : app->Clock->Time - RunLocal.LastAudioTime;
  RunLocal.LastAudioTime = app->Clock->Time;
  KProfileScope timed(KProfilePhase::Synth);
  AppHooks.AdvanceOfflineAudio(seconds);
}

// Frames of a hidden window that runs unpaced still take this long, so it
// does not spin a core for nothing.
constexpr int32_t kHiddenFrameMs = 16;

// Fixed and replayed steps run as fast as they can.
template <class Run>
void Timed(KProfilePhase phase, Run&& run) {
  KProfileScope timed(phase);
  run();
}

bool Paced(const TKApplication* app) {
  return app->FrameRateStyle != 1 && RunState.CommandLine.FixedStep <= 0 && LastReplayedStepFrame() == 0;
}

// A replay of recorded steps ends with its last step, as the recorded run did.
bool ReplayedStepsDone() { return LastReplayedStepFrame() > 0 && RunLocal.FramesRun >= LastReplayedStepFrame(); }

void CountFrame(TKApplication* app) {
  app->FrameCount++;
  if (app->Time - app->LastFpsTime > 1.0f) {
    app->FpsCounter = app->FrameCount / (app->Time - app->LastFpsTime);
    app->FrameCount = 0;
    app->LastFpsTime = app->Time;
  }
}

}  // namespace

void ApplyCommandLineSwitches(TKApplication* app) {
  if (SwitchPresent('f')) app->Fullscreen = 1;
  if (SwitchPresent('w')) app->Fullscreen = 0;
}

void ChooseFrameRate(TKApplication* app) {
  if (app->FrameRateStyle == 0) app->FrameRate = GetDisplayFrequency();
  else if (app->FrameRateStyle == 2) app->FrameRate = app->FixedFrameRate;
  if (app->FrameRate < 10 || app->FrameRate > 200) app->FrameRate = 60;
}

void StartFrameClock() {
  RunLocal.FramesRun = RunLocal.GameFrames = 0;
  RunLocal.HeldSeconds = RunLocal.LastTickSeconds = 0;
  AdvanceManualClock();
}

// A headless run without a WAV file has no sound device, but its
// synthesiser still runs, so it is in the state it would be with sound.
void StartSound() {
  CoreState.SoundOff = SwitchPresent('s');
  if (CoreState.SoundOff || !AppHooks.StartSoundOutput) return;
  if (!RunState.CommandLine.Wav.empty()) AppHooks.StartSoundOutput(RunState.CommandLine.Wav.c_str());
  else if (!IsHeadless()) AppHooks.StartSoundOutput(nullptr);
  else if (AppHooks.StartSilentSoundOutput) AppHooks.StartSilentSoundOutput();
  else return;
  RunLocal.SoundStarted = true;
  RunLocal.LastAudioTime = 0;
}

namespace {

// Mappings shipped with the game first, so the player's own win.
void LoadControllerMappingFiles() {
  for (const std::string& folder : {FileFolders().GameFolder, FileFolders().DataFolder})
    if (!folder.empty()) LoadControllerMappings(folder + "/gamecontrollerdb.txt");
}

// Alt+Enter is the project's own when it watches the Alt key.
void ChooseAltEnter(TKApplication* app) {
  constexpr uint8_t kAltKey = 18;
  SetAltEnterToggles(!(AppHooks.ProjectReadsKey && AppHooks.ProjectReadsKey(app, kAltKey)));
}

}  // namespace

namespace {

void PrepareRun(TKApplication* app) {
  ChooseAltEnter(app);
  ConnectScriptHost();
  StartFrameClock();
  ApplyCommandLineSwitches(app);
}

void StartInWindow(TKApplication* app) {
  SetCursorVisible(app->MouseVisible);
  InitRenderState();
  UpdateViewport(app);
  ChooseFrameRate(app);
  StartSound();
}

}  // namespace

bool StartUp(TKApplication* app) {
  if (!IsHeadless()) LoadControllerMappingFiles();
  InitPlatform();
  PrepareRun(app);
  if (app->ShowOptionsDialog && !IsHeadless() && !RunOptions(app)) return false;
  ChooseWindowSize(app);
  SetFreeWindowShape(app->ViewportRatio == FreeViewportRatio);
  CreateMainWindow(PlatformState.ScreenWidth, PlatformState.ScreenHeight, app->Fullscreen, app->Caption);
  StartInWindow(app);
  return true;
}

void StartInOpenWindow(TKApplication* app) {
  PrepareRun(app);
  StartInWindow(app);
}

void EndInOpenWindow(TKApplication* app) {
  StopSound();
  app->ShutdownDone = 1;
}

bool (*RestartWanted)(int32_t frame) = nullptr;
void (*FrameCaptureHook)(TKApplication* app) = nullptr;

void StartReplacement(TKApplication* app) {
  ApplyCommandLineSwitches(app);
  SetFreeWindowShape(app->ViewportRatio == FreeViewportRatio);
  SetCursorVisible(app->MouseVisible);
  InitRenderState();
  UpdateViewport(app);
  ChooseFrameRate(app);
  // The clock goes on; the new project's first step is one frame long.
  AdvanceManualClock();
  app->Clock->LastTime = ElapsedSeconds() - RunLocal.HeldSeconds;
  app->Update();
  app->OnLoaded->ExecuteAll();
}

bool RunApplication(TKApplication* app) {
  if (!StartUp(app)) return false;
  app->Update();
  app->OnLoaded->ExecuteAll();
  PumpMessages(FrameTick, app);
  return true;
}

namespace {

// What every frame of the loop does last: pacing, and whether the loop
// goes on.
bool EndTick(TKApplication* app, bool shown) {
  if (Paced(app)) SleepMilliseconds(TruncateDoubleToInt((app->FrameDeadline - ElapsedSeconds()) * 1000.0f));
  else if (!shown) SleepMilliseconds(kHiddenFrameMs);
  if (RunState.CommandLine.Frames > 0 && RunLocal.FramesRun >= RunState.CommandLine.Frames) return false;
  if (ReplayedStepsDone()) return false;
  if (RestartWanted && RestartWanted(RunLocal.FramesRun)) return false;
  // Interrupted code (a signal, the time limit, a window closed while code
  // was stuck) ends the run.
  return !app->Terminating && !InterruptRequested();
}

// A frame the inspector holds: the game runs nothing and its clock stands
// still (the time passing now is taken off every later reading), while
// the picture and the overlay are shown.
bool HeldTick(TKApplication* app) {
  const float reading = ElapsedSeconds();
  RunLocal.HeldSeconds += reading - RunLocal.LastTickSeconds;
  RunLocal.LastTickSeconds = reading;
  if (app->FrameRateStyle != 1) app->FrameDeadline = reading + 1.0f / app->FrameRate;
  const bool shown = WindowShowing();
  if (shown) {
    DrawHeldFrame(app);
    if (FrameCaptureHook) FrameCaptureHook(app);
    SwapFrame();
  }
  // An unpaced window would otherwise spin while nothing runs.
  if (!Paced(app) && !IsHeadless()) SleepMilliseconds(kHiddenFrameMs);
  return EndTick(app, shown);
}

}  // namespace

bool FrameTick(TKApplication* app) {
  RunLocal.FramesRun++;
  if (InspectorHolds()) return HeldTick(app);
  RunLocal.GameFrames++;
  AdvanceManualClock();
  InspectorFrameStarts();
  if (app->FrameRateStyle != 1) app->FrameDeadline = ElapsedSeconds() + 1.0f / app->FrameRate;
  const float reading = ElapsedSeconds();
  RunLocal.LastTickSeconds = reading;
  const float now = reading - RunLocal.HeldSeconds;
  RecordFrameTime(now);
  app->Clock->Update(now);
  app->DeltaTime = app->Clock->DeltaTime;
  app->Time = app->Clock->Time;
  UpdateMouse(app);
  app->WindowFocused = PlatformState.WindowFocused ? 255 : 0;  // true as every boolean property holds it
  UpdateStep(app);
  AdvanceOfflineAudio(app);
  // A minimised or hidden window is not drawn; the game itself goes on.
  const bool shown = WindowShowing();
  if (shown) RenderFrame(app);
  CountFrame(app);
  InspectorFrameEnds();
  return EndTick(app, shown);
}

void UpdateStep(TKApplication* app) {
  if (app->CurrentMusic && AppHooks.UpdateMusic) AppHooks.UpdateMusic(app);
  TAppState* state = app->CurrentState;
  if (state) Timed(KProfilePhase::StateUpdate, [&] { state->Update(); });
  Timed(KProfilePhase::OnUpdate, [&] { app->OnUpdate->ExecuteAll(); });
  Timed(KProfilePhase::OnRenderUpdate, [&] { app->OnRender->UpdateAll(); });
  // The state may have changed during the lists above.
  state = app->CurrentState;
  if ((!state || state->ModelUpdatesEnabled) && AppHooks.UpdateModels)
    Timed(KProfilePhase::ModelUpdates, [&] { AppHooks.UpdateModels(app); });
  state = app->CurrentState;
  if ((!state || state->CollisionsEnabled) && AppHooks.CheckCollisions)
    Timed(KProfilePhase::Collisions, [&] { AppHooks.CheckCollisions(app); });
  if (!CoreState.SoundOff && AppHooks.StartQueuedNotes) AppHooks.StartQueuedNotes();
}

void UpdateMouse(TKApplication* app) {
  int32_t x = 0, y = 0;
  GetMousePos(x, y);
  x -= app->ViewportX;
  y -= app->ViewportY;
  if (x > app->ViewportWidth - 1) x = app->ViewportWidth - 1;
  if (x < 0) x = 0;
  if (y > app->ViewportHeight - 1) y = app->ViewportHeight - 1;
  if (y < 0) y = 0;
  float width = static_cast<float>(app->ViewportWidth);
  float height = static_cast<float>(app->ViewportHeight);
  app->MousePosition.x = x / width * 2 - 1;
  app->MousePosition.y = (height - y) / height * 2 - 1;
}

namespace {

void DrawFrame(TKApplication* app) {
  UpdateViewport(app);
  SetCamera(app);
  ClearAndLight(app);
  ApplyDefaultMaterial();
  if (AppHooks.RenderModels) AppHooks.RenderModels(app);
  GameState.CurrentModel = nullptr;
  gl.PushMatrix();
  Timed(KProfilePhase::OnRender, [&] { app->OnRender->ExecuteAll(); });
  if (app->CurrentState) Timed(KProfilePhase::StateOnRender, [&] { app->CurrentState->OnRender->ExecuteAll(); });
  gl.PopMatrix();
  RestoreDefaultMaterial();
  gl.Flush();
}

}  // namespace

// The ratio constants are 32-bit floats a little above 4/3 and 16/9 and the
// arithmetic is done in double precision before truncation, so exact fits
// lose a row (800 x 600 at 4:3 gives 800 x 599).
void RenderFrame(TKApplication* app) {
  GpuState.RenderStats.FrameDraws = 0;
  Timed(KProfilePhase::Render, [&] { DrawFrame(app); });
  TallyFrameDraws();
  InspectorGameDrawn(app);
  if (FrameCaptureHook) FrameCaptureHook(app);
  SwapFrame();
}

void UpdateViewport(TKApplication* app) {
  static constexpr float kRatios[] = {0, 0, 1.3333334f, 1.7777778f};
  double w = PlatformState.ScreenWidth, h = PlatformState.ScreenHeight;
  if (app->ViewportRatio == 0 || app->ViewportRatio == FreeViewportRatio) {
    app->ActualViewportRatio = static_cast<float>(w / h);
    app->ViewportX = app->ViewportY = 0;
    app->ViewportWidth = PlatformState.ScreenWidth;
    app->ViewportHeight = PlatformState.ScreenHeight;
  } else {
    if (app->ViewportRatio == 1) app->ActualViewportRatio = app->CustomViewportRatio;
    else if (app->ViewportRatio <= 3) app->ActualViewportRatio = kRatios[app->ViewportRatio];
    double ratio = app->ActualViewportRatio;
    bool wider = w / h > ratio;
    app->ViewportWidth = TruncateDoubleToInt(wider ? h * ratio : w);
    app->ViewportHeight = TruncateDoubleToInt(wider ? h : w / ratio);
    app->ViewportX = wider ? TruncateDoubleToInt((w - h * ratio) * 0.5) : 0;
    app->ViewportY = wider ? 0 : TruncateDoubleToInt((h - w / ratio) * 0.5);
  }
  const KPixelRect onScreen = ViewportInWindow(app);
  gl.Viewport(onScreen.X, onScreen.Y, onScreen.Width, onScreen.Height);
}

KPixelRect ViewportInWindow(const TKApplication* app) {
  return AreaRectInWindow(DrawingArea(), {app->ViewportX, app->ViewportY, app->ViewportWidth, app->ViewportHeight});
}

void StopSound() {
  if (!CoreState.SoundOff && RunLocal.SoundStarted && AppHooks.StopSoundOutput) AppHooks.StopSoundOutput();
  RunLocal.SoundStarted = false;
}

void Shutdown(TKApplication* app) {
  CloseMainWindow();
  StopSound();
  app->ShutdownDone = 1;
}

}  // namespace kx

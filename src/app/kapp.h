// Application: the root component of every project, its states and the
// command that switches them, the frame clock, and the program's globals.
//
// A project's root is a TKApplication. It carries the run settings (window
// size and mode, frame rate, camera, light, clear colour, projection), the
// top-level lists, and the values scripts read each frame (Time, DeltaTime,
// FpsCounter, MousePosition, CollidedCategory), which are NotStored.
//
//   TKApplication* app = ComponentAs<TKApplication>(ReadProjectFile(path));
//   CurrentApplication = app;
//   float t = CurrentApplication->Time;       // seconds since start
//
// States: TAppState components live in app->States; a TSetAppState command
// makes one current (app->CurrentState) and runs the old state's OnLeave and
// the new one's OnStart. While CurrentState is null, models are updated and
// collisions checked every frame.
//
// The run-time members after the properties (viewport, Models registry,
// collision checks, Clock, quit request) are not part of the project format.
//
// Running: KorrixMain is the whole program (command line, project sources,
// RunApplication, exit status). RunApplication opens the window (StartUp),
// updates Content, runs OnLoaded and pumps frames; each FrameTick advances
// the Clock, maps the mouse, runs UpdateStep and renders. Game and audio
// plug in through AppHooks. CommandLine holds the options of the run: with
// FixedStep the clock is manual (frame n at n steps, no pacing), Frames ends
// the run after that many frames.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/kcore.h"

class TAppState;
class TModels;
class TCollisionChecks;
class TFont;
class TMusic;

// Frame clock: seconds since start and the step of the current frame.
struct TClock {
  float LastTime = 0;
  float Time = 0;
  float LastUpdateTime = 0;  // written, never read
  float DeltaTime = 0;
  uint8_t DeltaWasClamped = 0;

  // Reads ElapsedSeconds; the step is limited to 0.1 s and never negative.
  void Update();
};

class TKApplication : public TKComponent {
  KX_CLASS(TKApplication)
  TKComponentList* States;
  TKComponentList* OnLoaded;
  TKComponentList* OnUpdate;
  TKComponentList* OnRender;
  TKComponentList* Content;
  const char* Caption;
  float DeltaTime;
  float Time;
  float FpsCounter;
  float CollidedCategory;
  Vector3 MousePosition;
  float ClearScreenMode;
  Color4 ClearColor;
  uint8_t Fullscreen;
  uint8_t FrameRateStyle;
  int32_t FixedFrameRate;
  uint8_t ScreenMode;
  uint8_t ShowOptionsDialog;
  int32_t CustomScreenWidth;
  int32_t CustomScreenHeight;
  Vector3 CameraPosition;
  Vector3 CameraRotation;
  Vector3 LightPosition;
  float LightPositionW = 0;  // fourth word of the light position given to OpenGL
  uint8_t ViewportRatio;
  float CustomViewportRatio;
  float FOV;
  float ClipNear;
  float ClipFar;
  uint8_t MouseVisible;
  uint8_t EscapeToQuit;

  int32_t FrameCount = 0;
  float LastFpsTime = 0;
  TAppState* CurrentState = nullptr;
  uint8_t ShutdownDone = 0;
  int32_t FrameRate = 0;
  float FrameDeadline = 0;
  int32_t ViewportX = 0;
  int32_t ViewportY = 0;
  int32_t ViewportWidth = 0;
  int32_t ViewportHeight = 0;
  TModels* Models = nullptr;
  TCollisionChecks* CollisionChecks = nullptr;
  uint8_t Terminating = 0;
  TFont* DefaultFont = nullptr;
  TMusic* CurrentMusic = nullptr;
  float ActualViewportRatio = 0;
  TClock* Clock = nullptr;

  void Created() override;
  // Updates the Content list (once, before OnLoaded).
  void Update() override;
  ~TKApplication() override;
};

class TAppState : public TStateBase {
  KX_CLASS(TAppState)
  uint8_t ModelUpdatesEnabled;
  uint8_t CollisionsEnabled;
};

class TSetAppState : public TCommand {
  KX_CLASS(TSetAppState)
  TAppState* State;
  void Execute() override;
};

// The loaded application; null while the project is being read.
extern TKApplication* CurrentApplication;
// Its frame values; without an application (tools, some tests) time stands
// still.
inline float AppTime() { return CurrentApplication ? CurrentApplication->Time : 0.0f; }
inline float AppDeltaTime() { return CurrentApplication ? CurrentApplication->DeltaTime : 0.0f; }
// Sound was switched off on the command line: no output, nothing queued.
extern uint8_t SoundOff;

// What other subsystems plug into the application. Each subsystem sets its
// hooks in its Register function; a null hook is skipped, so the frame runs
// with whatever subsystems are present.
struct KAppHooks {
  void (*CreateGameState)(TKApplication* app);   // makes Models and CollisionChecks
  void (*DestroyGameState)(TKApplication* app);  // destroys them
  void (*UpdateMusic)(TKApplication* app);       // first step of the update
  void (*UpdateModels)(TKApplication* app);      // unless the state disables model updates
  void (*CheckCollisions)(TKApplication* app);   // unless the state disables collisions
  void (*StartQueuedNotes)();                    // last step of the update, unless sound is off
  void (*RenderModels)(TKApplication* app);      // render pass: every live model
  void (*StartSoundOutput)(const char* wavPath); // null: the audio device; else an offline WAV file
  void (*StartSilentSoundOutput)();              // neither: the synthesiser runs, its samples dropped
  void (*AdvanceOfflineAudio)(double seconds);   // WAV or silent: render one frame's worth
  void (*StopSoundOutput)();
  bool (*ProjectReadsKey)(TKApplication* app, uint8_t virtualKey);  // some key press watches the key
};
extern KAppHooks AppHooks;

// ---------------------------------------------------------------------------
// Running

// Start-up, the Content update, OnLoaded and the main loop. False when the
// Options dialog was cancelled (no window was opened); a dialog that cannot
// be shown starts the game with its stored settings.
bool RunApplication(TKApplication* app);
// Command-line switches, Options dialog, window, render state, viewport,
// frame rate and sound output; false when the Options dialog was cancelled.
bool StartUp(TKApplication* app);
// "f" sets Fullscreen, then "w" clears it.
void ApplyCommandLineSwitches(TKApplication* app);
// FrameRate from FrameRateStyle, kept within 10..200 (else 60).
void ChooseFrameRate(TKApplication* app);
// Counts frames from the start again (a fixed-step clock back at 0).
void StartFrameClock();
// Sound output for the run, unless switched off: the WAV file of the
// command line, else the audio device, or, headless, silent output whose
// synthesiser still advances with the clock. StopSound ends it.
void StartSound();
void StopSound();
// One frame; false when the project asked to quit or the frame limit is met.
bool FrameTick(TKApplication* app);
void UpdateStep(TKApplication* app);
// MousePosition from the cursor over the viewport of the previous frame.
void UpdateMouse(TKApplication* app);
// Viewport and ActualViewportRatio from the window size and ViewportRatio;
// sets the OpenGL viewport.
void UpdateViewport(TKApplication* app);
// Closes the window and stops sound output, once.
void Shutdown(TKApplication* app);

// What the command line asks for.
struct KCommandLine {
  std::string Switches;  // letters of the single-letter switches, in order
  bool Help = false;
  bool Version = false;
  bool Headless = false;
  bool Stats = false;     // print the draws per frame at the end
  int32_t Frames = 0;     // quit after this many frames; 0: no limit
  double FixedStep = 0;   // seconds per frame on a manual clock; 0: real time
  std::string Screenshot; // PNG of the last frame
  std::string Record;     // folder receiving a PNG of every frame
  std::string Wav;        // sound written to this file instead of the device
  std::string Input;      // input script to replay
  std::string DataDir;
  std::string Project;
  double TimeLimit = 0;   // seconds of real time before the run is stopped; 0: none
  bool Watch = false;     // restart the project whenever its source files change
  // Tests of --watch: at frame Frame, Target is saved over with the
  // contents of From (hidden option --save-at N:TARGET:FROM).
  struct KScriptedSave {
    int32_t Frame;
    std::string Target, From;
  };
  std::vector<KScriptedSave> ScriptedSaves;
};

// Reads argv[1..]; false with `error` for an unknown option, a missing or
// bad value, or a second project path.
bool ParseCommandLine(int argc, const char* const* argv, KCommandLine& line, std::string& error);
// The usage text of --help.
std::string UsageText();
// The command line of the current run.
extern KCommandLine CommandLine;
// A single-letter switch is present (case-sensitive).
bool SwitchPresent(char letter);

// Project sources. korrix links the authoring library and fills these in
// before KorrixMain; without them a source is taken for a block.
struct KSourceBuild {
  std::string Block;                  // the project block, when it built
  std::vector<std::string> Messages;  // errors, or warnings, as korrixc prints them
  std::vector<std::string> Files;     // every file read: the source, then its includes
  // Gives the components of the tree read from Block their source places.
  std::function<void(TKComponent* root, KSourcePlaces& places)> Place;
};
struct KSourceHooks {
  bool (*IsSource)(const std::string& bytes);
  // False when the source does not build; Messages say why.
  bool (*Build)(const std::string& path, const std::string& text, KSourceBuild& out);
};
extern KSourceHooks SourceHooks;

// The program: command line, project, run. Returns the exit status.
// `embedded` is the block linked into the executable (a few bytes of
// placeholder when there is none).
int KorrixMain(int argc, const char* const* argv, const uint8_t* embedded, size_t embeddedSize);

// Registers the component classes of this subsystem under their class ids.
void RegisterAppClasses();

// Registers every component class of the program (all subsystems).
void RegisterAllClasses();

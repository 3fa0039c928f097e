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
#pragma once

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
  void (*AdvanceOfflineAudio)(float seconds);    // offline WAV: render one frame's worth
  void (*StopSoundOutput)();
};
extern KAppHooks AppHooks;

// Registers the component classes of this subsystem under their class ids.
void RegisterAppClasses();

// Registers every component class of the program (all subsystems).
void RegisterAllClasses();

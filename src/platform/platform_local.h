// Platform internals shared by the window, input and dialog code.
#pragma once

#include <SDL2/SDL.h>

#include <cstdio>

#include "platform/kplatform.h"

namespace kx {

// A plugged-in joystick's SDL handles (Controller too when SDL knows it as
// a game controller).
struct KJoystickDevice {
  SDL_Joystick* Joystick = nullptr;
  SDL_GameController* Controller = nullptr;
};

// The platform's own state, read only by its own files.
struct KPlatformLocal {
  // Window
  SDL_Window* MainWindow = nullptr;
  SDL_GLContext RenderContext = nullptr;
  bool ScaledFullscreen = false;  // full screen is the desktop-sized window with a scaled area
  KAreaPlacement Placement;
  bool FullscreenWaySaid = false;  // which way full screen was reached is said once a run
  bool AltEnterToggles = true;
  // Message pump. A quit posted while events are handled ends the pump
  // before the next tick (SDL would hold a pushed event back until the next
  // round of polling).
  bool QuitPosted = false;
  uint64_t LastPumpTicks = 0;      // when the pump last ran
  uint64_t LastBusyLookTicks = 0;  // when a busy caller last looked for a close
  // Start-up and clock
  bool Headless = false;
  bool GLLibraryLoaded = false;
  uint64_t CounterFrequency = 0;
  uint64_t CounterStart = 0;
  bool ManualClock = false;
  float ManualTime = 0;
  // Input and joysticks
  std::vector<KInputEvent> Replay;
  size_t ReplayNext = 0;
  int32_t ReplayFrame = 0;  // the frame whose events were applied last
  int32_t LastStepFrame = 0;  // of the replay's last step event; 0: none
  // Recording (input_record.cpp): the file, the last clock reading written,
  // and the controllers as the file has them so far.
  FILE* Recording = nullptr;
  std::string RecordingPath;
  bool RecordingFailed = false;
  double RecordedTime = 0;
  int32_t RecordedPadCount = 0;
  JoystickState RecordedPads[MaxJoysticks];
  KJoystickDevice Devices[MaxJoysticks];
  // Audio device
  SDL_AudioDeviceID AudioDevice = 0;
  AudioFillFn AudioFill = nullptr;
};
extern KPlatformLocal PlatformLocal;

// Starts SDL's video subsystem once; false when it cannot start.
bool StartVideo();
// The first display's bounds (zero when SDL cannot tell).
SDL_Rect DesktopRect();
// Message boxes are shown only with a display and outside headless runs.
bool BoxesAllowed();

// Event handling shared by real and replayed input.
void HandleKey(int32_t virtualKey, bool down, TKApplication* app);
void HandleMouseMove(int32_t x, int32_t y);
void HandleMouseButton(int32_t slot, bool down);
// Lets go of every key and mouse button (the window lost the focus, so
// their releases would never arrive); Escape's release does not quit.
void ReleaseHeldInput();
// A joystick plugged in (by SDL's device index) or pulled out (by its
// instance id) while running.
void JoystickAdded(int32_t deviceIndex);
void JoystickRemoved(int32_t instanceId);
// Writes one event of the devices to the recording, as due before the frame
// whose input is being gathered; does nothing when not recording.
void RecordInputEvent(const KInputEvent& event);
// The name an input script gives a virtual key (its number when it has no
// name), which VirtualKeyByName reads back as the same key.
std::string VirtualKeyScriptName(int32_t virtualKey);
// Applies the replayed events due before the next frame's tick.
void ApplyNextFrameInput(TKApplication* app);

// Where a control of the Options dialog (by its template id) and an entry of
// its opened resolution list are, in the dialog window's pixels.
SDL_Rect OptionsControlRect(int controlId);
SDL_Rect OptionsEntryRect(int index);

}  // namespace kx

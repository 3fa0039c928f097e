// Platform internals shared by the window, input and dialog code.
#pragma once

#include <SDL2/SDL.h>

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
  bool FreeWindowShape = false;  // a resized window becomes the drawing area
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
  // Keys (by KeyState slot) pressed since the last frame, and those of
  // them already let go of again.
  uint8_t UnseenPress[256] = {};
  uint8_t LateRelease[256] = {};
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
// The same for the devices themselves: a key or button let go of before a
// frame has seen it down stays down until the frame has run (FrameSawInput).
void HandleDeviceKey(int32_t virtualKey, bool down, TKApplication* app);
void HandleDeviceButton(int32_t slot, bool down);
void FrameSawInput();
// Lets go of every key and mouse button (the window lost the focus, so
// their releases would never arrive); Escape's release does not quit.
void ReleaseHeldInput();
// The window lost (and lets go of the held input) or regained the focus.
void HandleFocus(bool focused);
// A joystick plugged in (by SDL's device index) or pulled out (by its
// instance id) while running.
void JoystickAdded(int32_t deviceIndex);
void JoystickRemoved(int32_t instanceId);
// Applies the replayed events due before the next frame's tick.
void ApplyNextFrameInput(TKApplication* app);

// Where a control of the Options dialog (by its template id) and an entry of
// its opened resolution list are, in the dialog window's pixels.
SDL_Rect OptionsControlRect(int controlId);
SDL_Rect OptionsEntryRect(int index);

}  // namespace kx

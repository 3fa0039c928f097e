// Platform internals shared by the window, input and dialog code.
#pragma once

#include <cstdio>

#include "platform/kplatform.h"

namespace kx {

// The platform's own state, read only by its own files.
struct KPlatformLocal {
  // Window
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
  int32_t LastStepFrame = 0;  // of the replay's last step event; 0: none
  // Recording (input_record.cpp): the file, the last clock reading written,
  // and the controllers as the file has them so far.
  FILE* Recording = nullptr;
  std::string RecordingPath;
  bool RecordingFailed = false;
  double RecordedTime = 0;
  int32_t RecordedPadCount = 0;
  JoystickState RecordedPads[MaxJoysticks];
  // Audio device
  AudioFillFn AudioFill = nullptr;
};
extern KPlatformLocal PlatformLocal;

// Puts the backend's own state (window, devices) back to its start values.
void ResetBackendState();
// Message boxes are shown only with a display and outside headless runs.
bool BoxesAllowed();

// Event handling shared by real and replayed input.
void HandleKey(int32_t virtualKey, bool down, TKApplication* app);
void HandleMouseMove(int32_t x, int32_t y);
void HandleMouseButton(int32_t slot, bool down);
// The same for the devices themselves: a key or button let go of before a
// frame has seen it down stays down until the frame has run (FrameSawInput).
// `recorded`: the event goes into an input recording (not a key repeat, nor
// a release a focus loss implies).
void HandleDeviceKey(int32_t virtualKey, bool down, TKApplication* app, bool recorded);
void HandleDeviceButton(int32_t slot, bool down, bool recorded);
void FrameSawInput();
// Lets go of every key and mouse button (the window lost the focus, so
// their releases would never arrive); Escape's release does not quit.
void ReleaseHeldInput();
// The window lost (and lets go of the held input) or regained the focus.
void HandleFocus(bool focused);
// Writes one event of the devices to the recording, as due before the frame
// whose input is being gathered (or `framesAhead` frames later); does nothing
// when not recording.
void RecordInputEvent(const KInputEvent& event, int32_t framesAhead = 0);
// The name an input script gives a virtual key (its number when it has no
// name), which VirtualKeyByName reads back as the same key.
std::string VirtualKeyScriptName(int32_t virtualKey);
// Applies the replayed events due before the next frame's tick.
void ApplyNextFrameInput(TKApplication* app);
// True while an input script is being replayed.
bool ReplayActive();
constexpr uint32_t JoystickCentred = 0xFFFF;  // a point-of-view hat at rest

}  // namespace kx

// Platform internals shared by the window, input and dialog code.
#pragma once

#include <SDL2/SDL.h>

#include "platform/kplatform.h"

extern SDL_Window* MainWindow;
extern SDL_GLContext RenderContext;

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
// Applies the replayed events due before the next frame's tick.
void ApplyNextFrameInput(TKApplication* app);

// Where a control of the Options dialog (by its template id) and an entry of
// its opened resolution list are, in the dialog window's pixels.
SDL_Rect OptionsControlRect(int controlId);
SDL_Rect OptionsEntryRect(int index);

// What the SDL backend's files share beyond platform_local.h.
#pragma once

#include <SDL2/SDL.h>

#include "platform/platform_local.h"

namespace kx {

// A plugged-in joystick's SDL handles (Controller too when SDL knows it as
// a game controller).
struct KJoystickDevice {
  SDL_Joystick* Joystick = nullptr;
  SDL_GameController* Controller = nullptr;
};

struct KSdlLocal {
  SDL_Window* MainWindow = nullptr;
  SDL_GLContext RenderContext = nullptr;
  KJoystickDevice Devices[MaxJoysticks];
  SDL_AudioDeviceID AudioDevice = 0;
};
extern KSdlLocal SdlLocal;

// Starts SDL's video subsystem once; false when it cannot start.
bool StartVideo();
// Asks SDL for an OpenGL ES 2 context (GpuState.GLES2); false when refused.
bool RequestGLES2Context();
// The first display's bounds (zero when SDL cannot tell).
SDL_Rect DesktopRect();
// A joystick plugged in (by SDL's device index) or pulled out (by its
// instance id) while running.
void JoystickAdded(int32_t deviceIndex);
void JoystickRemoved(int32_t instanceId);

// Where a control of the Options dialog (by its template id) and an entry of
// its opened resolution list are, in the dialog window's pixels.
SDL_Rect OptionsControlRect(int controlId);
SDL_Rect OptionsEntryRect(int index);

}  // namespace kx

// SDL's keycodes as virtual-key numbers, and the system cursor.
#include "platform/sdl_local.h"

namespace kx {

namespace {

struct KKeycodeRow {
  SDL_Keycode Keycode;
  uint8_t VirtualKey;
};

constexpr KKeycodeRow kKeycodes[] = {
    {SDLK_BACKSPACE, 8},
    {SDLK_TAB, 9},
    {SDLK_RETURN, 13},
    {SDLK_KP_ENTER, 13},
    {SDLK_LSHIFT, 16},
    {SDLK_RSHIFT, 16},
    {SDLK_LCTRL, 17},
    {SDLK_RCTRL, 17},
    {SDLK_LALT, 18},
    {SDLK_RALT, 18},
    {SDLK_PAUSE, 19},
    {SDLK_CAPSLOCK, 20},
    {SDLK_ESCAPE, 27},
    {SDLK_SPACE, 32},
    {SDLK_PAGEUP, 33},
    {SDLK_PAGEDOWN, 34},
    {SDLK_END, 35},
    {SDLK_HOME, 36},
    {SDLK_LEFT, 37},
    {SDLK_UP, 38},
    {SDLK_RIGHT, 39},
    {SDLK_DOWN, 40},
    {SDLK_PRINTSCREEN, 44},
    {SDLK_INSERT, 45},
    {SDLK_DELETE, 46},
    {SDLK_LGUI, 91},
    {SDLK_RGUI, 92},
    {SDLK_APPLICATION, 93},
    {SDLK_KP_0, 96},
    {SDLK_KP_1, 97},
    {SDLK_KP_2, 98},
    {SDLK_KP_3, 99},
    {SDLK_KP_4, 100},
    {SDLK_KP_5, 101},
    {SDLK_KP_6, 102},
    {SDLK_KP_7, 103},
    {SDLK_KP_8, 104},
    {SDLK_KP_9, 105},
    {SDLK_KP_MULTIPLY, 106},
    {SDLK_KP_PLUS, 107},
    {SDLK_KP_MINUS, 109},
    {SDLK_KP_PERIOD, 110},
    {SDLK_KP_DIVIDE, 111},
    {SDLK_NUMLOCKCLEAR, 144},
    {SDLK_SCROLLLOCK, 145},
    {SDLK_SEMICOLON, 186},
    {SDLK_EQUALS, 187},
    {SDLK_COMMA, 188},
    {SDLK_MINUS, 189},
    {SDLK_PERIOD, 190},
    {SDLK_SLASH, 191},
    {SDLK_BACKQUOTE, 192},
    {SDLK_LEFTBRACKET, 219},
    {SDLK_BACKSLASH, 220},
    {SDLK_RIGHTBRACKET, 221},
    {SDLK_QUOTE, 222},
};

}  // namespace

int32_t VirtualKeyForKeycode(int32_t keycode) {
  if (keycode >= SDLK_a && keycode <= SDLK_z) return 'A' + (keycode - SDLK_a);
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return keycode;
  if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return 112 + (keycode - SDLK_F1);
  if (keycode >= SDLK_F13 && keycode <= SDLK_F24) return 124 + (keycode - SDLK_F13);
  for (const KKeycodeRow& row : kKeycodes)
    if (row.Keycode == keycode) return row.VirtualKey;
  return 0;
}

// Replayed input moves no system cursor, so its positions are used as the
// full-screen mode uses the last mouse-move. Mouse-move positions are
// drawing-area pixels already (the pump maps them). Over the window the
// last move is also the freshest news: X servers may not tell SDL's
// global query about pointers moved by other clients.
void GetMousePos(int32_t& x, int32_t& y) {
  const bool scaled = DrawingArea().Scale != 1 || DrawingArea().X != 0 || DrawingArea().Y != 0;
  if (PlatformState.FullscreenActive || scaled || IsHeadless() || ReplayActive() || InputRecordingActive() ||
      !SdlLocal.MainWindow ||
      SDL_GetMouseFocus() == SdlLocal.MainWindow) {
    x = PlatformState.MouseX;
    y = PlatformState.MouseY;
    return;
  }
  int globalX = 0, globalY = 0, windowX = 0, windowY = 0;
  SDL_GetGlobalMouseState(&globalX, &globalY);
  SDL_GetWindowPosition(SdlLocal.MainWindow, &windowX, &windowY);
  x = globalX - windowX;
  y = globalY - windowY;
}

void SetMousePos(int32_t x, int32_t y) {
  if (!SdlLocal.MainWindow) return;
  AreaToWindow(DrawingArea(), x, y);
  SDL_WarpMouseInWindow(SdlLocal.MainWindow, x, y);
}

}  // namespace kx

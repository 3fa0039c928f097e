// The browser's keyboard, mouse and gamepads. Keys arrive by their DOM code
// ("KeyA", "ArrowUp"), which names the physical key whatever the layout, as
// SDL's keycodes do natively; positions arrive in drawing-area pixels (the
// page maps them through the canvas's scale).
#include <emscripten.h>

#include <algorithm>
#include <cstring>

#include "platform/web_local.h"

namespace kx {

namespace {

struct KCodeRow {
  const char* Code;
  uint8_t VirtualKey;
};

constexpr KCodeRow kCodes[] = {
    {"Backspace", 8},     {"Tab", 9},           {"Enter", 13},          {"NumpadEnter", 13},
    {"ShiftLeft", 16},    {"ShiftRight", 16},   {"ControlLeft", 17},    {"ControlRight", 17},
    {"AltLeft", 18},      {"AltRight", 18},     {"Pause", 19},          {"CapsLock", 20},
    {"Escape", 27},       {"Space", 32},        {"PageUp", 33},         {"PageDown", 34},
    {"End", 35},          {"Home", 36},         {"ArrowLeft", 37},      {"ArrowUp", 38},
    {"ArrowRight", 39},   {"ArrowDown", 40},    {"PrintScreen", 44},    {"Insert", 45},
    {"Delete", 46},       {"MetaLeft", 91},     {"MetaRight", 92},      {"ContextMenu", 93},
    {"Numpad0", 96},      {"Numpad1", 97},      {"Numpad2", 98},        {"Numpad3", 99},
    {"Numpad4", 100},     {"Numpad5", 101},     {"Numpad6", 102},       {"Numpad7", 103},
    {"Numpad8", 104},     {"Numpad9", 105},     {"NumpadMultiply", 106}, {"NumpadAdd", 107},
    {"NumpadSubtract", 109}, {"NumpadDecimal", 110}, {"NumpadDivide", 111}, {"NumLock", 144},
    {"ScrollLock", 145},  {"Semicolon", 186},   {"Equal", 187},         {"Comma", 188},
    {"Minus", 189},       {"Period", 190},      {"Slash", 191},         {"Backquote", 192},
    {"BracketLeft", 219}, {"Backslash", 220},   {"BracketRight", 221},  {"Quote", 222},
};

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// "KeyA".."KeyZ", "Digit0".."Digit9" and "F1".."F24" are ranges.
int32_t VirtualKeyForCode(const char* code) {
  const size_t length = std::strlen(code);
  if (StartsWith(code, "Key") && length == 4 && code[3] >= 'A' && code[3] <= 'Z') return code[3];
  if (StartsWith(code, "Digit") && length == 6 && code[5] >= '0' && code[5] <= '9') return code[5];
  if (code[0] == 'F' && length >= 2 && length <= 3) return VirtualKeyByName(code);
  for (const KCodeRow& row : kCodes)
    if (std::strcmp(row.Code, code) == 0) return row.VirtualKey;
  return 0;
}

}  // namespace

void DrainPageEvents(TKApplication* app) {
  char code[32];
  int32_t x = 0, y = 0;
  for (;;) {
    const auto kind = static_cast<KPageEventKind>(korrix_web_next_event(code, sizeof code, &x, &y));
    switch (kind) {
      case KPageEventKind::None: return;
      case KPageEventKind::KeyDown: HandleDeviceKey(VirtualKeyForCode(code), true, app, false); break;
      case KPageEventKind::KeyUp: HandleDeviceKey(VirtualKeyForCode(code), false, app, false); break;
      case KPageEventKind::MouseMove: HandleMouseMove(x, y); break;
      case KPageEventKind::ButtonDown: HandleDeviceButton(x == 0 ? LeftMouseButtonSlot : RightMouseButtonSlot, true, false); break;
      case KPageEventKind::ButtonUp: HandleDeviceButton(x == 0 ? LeftMouseButtonSlot : RightMouseButtonSlot, false, false); break;
      case KPageEventKind::FocusLost: HandleFocus(false); break;
      case KPageEventKind::FocusGained: HandleFocus(true); break;
    }
  }
}

// The page cannot read the pointer outside its events, so the position is
// always the last move's.
void GetMousePos(int32_t& x, int32_t& y) {
  x = PlatformState.MouseX;
  y = PlatformState.MouseY;
}

// A page cannot move the pointer; the game sees the position it asked for.
void SetMousePos(int32_t x, int32_t y) { HandleMouseMove(x, y); }

// ---------------------------------------------------------------------------
// Gamepads, in the layout SDL gives a game controller natively: axes left
// x, left y, right x, right y, left trigger, right trigger; buttons A, B,
// X, Y, Back, Guide, Start, left stick, right stick, left and right
// shoulder, then the d-pad, which is also the point-of-view hat.

namespace {

constexpr uint32_t kRawMax = 65535;
// The standard gamepad's button for each controller button, in SDL's order.
constexpr int kStandardButton[] = {0, 1, 2, 3, 8, 16, 9, 10, 11, 4, 5, 12, 13, 14, 15};
constexpr int kDpadUp = 12, kDpadDown = 13, kDpadLeft = 14, kDpadRight = 15;

uint32_t AxisRaw(float value, bool trigger) {
  const float v = std::clamp(value, -1.0f, 1.0f);
  const float unit = trigger ? v : (v + 1) / 2;
  return static_cast<uint32_t>(std::clamp(unit, 0.0f, 1.0f) * static_cast<float>(kRawMax) + 0.5f);
}

// Hundredths of a degree clockwise from up, as a hat reports them.
uint32_t DpadHundredths(uint32_t standard) {
  const int dx = ((standard >> kDpadRight) & 1) - ((standard >> kDpadLeft) & 1);
  const int dy = ((standard >> kDpadDown) & 1) - ((standard >> kDpadUp) & 1);
  static constexpr uint32_t kAngles[3][3] = {{31500, 0, 4500}, {27000, JoystickCentred, 9000}, {22500, 18000, 13500}};
  return kAngles[dy + 1][dx + 1];
}

void OpenPad(JoystickState& state) {
  state = JoystickState{};
  state.NumAxes = JoystickAxisCount;
  for (int axis = 0; axis < JoystickAxisCount; axis++) {
    state.RawMax[axis] = kRawMax;
    state.AxisScale[axis] = 2.0f / static_cast<float>(kRawMax);
  }
}

}  // namespace

void InitJoysticks() {
  for (JoystickState& state : PlatformState.Joysticks) state = JoystickState{};
  PlatformState.JoystickCount = 0;
  PollJoysticks();
}

void PollJoysticks() {
  const int count = std::min<int>(korrix_web_pad_count(), MaxJoysticks);
  for (int pad = 0; pad < count; pad++) {
    JoystickState& state = PlatformState.Joysticks[pad];
    float axes[JoystickAxisCount] = {};
    uint32_t standard = 0;
    if (!korrix_web_read_pad(pad, axes, &standard)) {
      state = JoystickState{};
      continue;
    }
    if (state.NumAxes == 0) OpenPad(state);
    uint32_t buttons = 0;
    for (size_t b = 0; b < std::size(kStandardButton); b++)
      if ((standard >> kStandardButton[b]) & 1) buttons |= 1u << b;
    for (int axis = 0; axis < JoystickAxisCount; axis++)
      state.AxisValue[axis] = JoystickAxisValue(state, axis, AxisRaw(axes[axis], axis >= 4));
    state.Buttons = buttons;
    state.Pov = JoystickPovValue(DpadHundredths(standard));
  }
  PlatformState.JoystickCount = count;
}

}  // namespace kx

extern "C" EMSCRIPTEN_KEEPALIVE int kx_alt_enter_toggles() { return kx::PlatformLocal.AltEnterToggles ? 1 : 0; }

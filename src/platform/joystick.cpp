// Joystick readings as the project sees them, the same on every platform;
// the devices are read by the platform's own joystick code.
#include "platform/platform_local.h"

namespace kx {

float JoystickAxisValue(const JoystickState& joystick, int axis, uint32_t raw) {
  return (static_cast<float>(raw & 0xFFFFFFF0u) - joystick.AxisMin[axis]) * joystick.AxisScale[axis] - 1.0f;
}

float JoystickPovValue(uint32_t hundredths) {
  uint32_t low = hundredths & 0xFFFF;
  return low == JoystickCentred ? -1.0f : static_cast<float>(low) * 0.01f;
}

float GetJoystickAxis(int32_t joystick, int32_t axis) {
  if (joystick < 0 || joystick >= PlatformState.JoystickCount || axis < 0 ||
      axis >= PlatformState.Joysticks[joystick].NumAxes)
    return 0.0f;
  return PlatformState.Joysticks[joystick].AxisValue[axis];
}

uint32_t GetJoystickButtons(int32_t joystick) {
  return joystick >= 0 && joystick < PlatformState.JoystickCount ? PlatformState.Joysticks[joystick].Buttons : 0u;
}

bool GetJoystickButton(int32_t joystick, int32_t button) {
  return (GetJoystickButtons(joystick) >> (static_cast<uint32_t>(button) % 32)) & 1;
}

float GetJoystickPov(int32_t joystick) {
  if (joystick < 0 || joystick >= PlatformState.JoystickCount) return -1.0f;
  return PlatformState.Joysticks[joystick].Pov;
}

}  // namespace kx

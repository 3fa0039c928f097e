// PlatformState.Joysticks: enumerated at start, picked up and dropped as they are
// plugged in and out, polled after every frame tick.
//
// Every device is presented as a joystick with six axes of raw range
// 0..65535, a 32-bit button mask and a point-of-view hat in hundredths of a
// degree. A device SDL knows as a game controller always gets the same
// layout: axes left x, left y, right x, right y, left trigger, right
// trigger; buttons in SDL's controller order; the d-pad as the hat.
//
// A device keeps its slot while it is plugged in; one plugged in takes the
// first free slot, so a pad pulled out and put back gets its number back.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/sdl_local.h"

namespace kx {

namespace {

constexpr uint32_t kRawMax = 65535;

constexpr SDL_GameControllerAxis kControllerAxes[JoystickAxisCount] = {
    SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_RIGHTX,
    SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};

// Hat positions as SDL reports them, and their angles.
struct KHatRow {
  uint8_t Hat;
  uint32_t Hundredths;
};
constexpr KHatRow kHatAngles[] = {
    {SDL_HAT_UP, 0},        {SDL_HAT_RIGHTUP, 4500},   {SDL_HAT_RIGHT, 9000},
    {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500},
    {SDL_HAT_LEFT, 27000},  {SDL_HAT_LEFTUP, 31500},
};

uint32_t HatHundredths(uint8_t hat) {
  for (const KHatRow& row : kHatAngles)
    if (row.Hat == hat) return row.Hundredths;
  return JoystickCentred;
}

uint32_t StickRaw(Sint16 value) { return static_cast<uint32_t>(value + 32768); }
// Triggers rest at 0 and span the whole raw range when pulled.
uint32_t TriggerRaw(Sint16 value) { return static_cast<uint32_t>(std::max<int>(value, 0) * 2); }

void CloseDevices() {
  for (KJoystickDevice& d : SdlLocal.Devices) {
    if (d.Controller) SDL_GameControllerClose(d.Controller);
    else if (d.Joystick) SDL_JoystickClose(d.Joystick);
    d = KJoystickDevice{};
  }
}

bool OpenDevice(int slot, int deviceIndex) {
  KJoystickDevice& d = SdlLocal.Devices[slot];
  JoystickState& state = PlatformState.Joysticks[slot];
  state = JoystickState{};
  if (SDL_IsGameController(deviceIndex)) {
    d.Controller = SDL_GameControllerOpen(deviceIndex);
    d.Joystick = d.Controller ? SDL_GameControllerGetJoystick(d.Controller) : nullptr;
    state.NumAxes = JoystickAxisCount;
  } else {
    d.Joystick = SDL_JoystickOpen(deviceIndex);
    state.NumAxes = d.Joystick ? std::min(SDL_JoystickNumAxes(d.Joystick), JoystickAxisCount) : 0;
  }
  if (!d.Joystick) {
    state = JoystickState{};
    return false;
  }
  for (int axis = 0; axis < state.NumAxes; axis++) state.RawMax[axis] = kRawMax;
  for (int axis = 0; axis < JoystickAxisCount; axis++) {
    if (state.RawMin[axis] == 0 && state.RawMax[axis] == 0) continue;
    state.AxisMin[axis] = static_cast<float>(state.RawMin[axis]);
    state.AxisScale[axis] = 2.0f / static_cast<float>(state.RawMax[axis] - state.RawMin[axis]);
  }
  return true;
}

void CountJoysticks() {
  PlatformState.JoystickCount = 0;
  for (int slot = 0; slot < MaxJoysticks; slot++)
    if (SdlLocal.Devices[slot].Joystick) PlatformState.JoystickCount = slot + 1;
}

int SlotOfInstance(SDL_JoystickID instance) {
  for (int slot = 0; slot < MaxJoysticks; slot++)
    if (SdlLocal.Devices[slot].Joystick &&
        SDL_JoystickInstanceID(SdlLocal.Devices[slot].Joystick) == instance)
      return slot;
  return -1;
}

void ReadControllerState(SDL_GameController* c, uint32_t raw[], uint32_t& buttons, uint32_t& pov) {
  for (int axis = 0; axis < JoystickAxisCount; axis++) {
    Sint16 v = SDL_GameControllerGetAxis(c, kControllerAxes[axis]);
    raw[axis] = axis < 4 ? StickRaw(v) : TriggerRaw(v);
  }
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 32; b++)
    if (SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b))) buttons |= 1u << b;
  uint8_t hat = 0;
  if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
  if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
  if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
  if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
  pov = HatHundredths(hat);
}

void ReadJoystickState(SDL_Joystick* j, int numAxes, uint32_t raw[], uint32_t& buttons, uint32_t& pov) {
  for (int axis = 0; axis < numAxes; axis++) raw[axis] = StickRaw(SDL_JoystickGetAxis(j, axis));
  int buttonCount = std::min(SDL_JoystickNumButtons(j), 32);
  for (int b = 0; b < buttonCount; b++)
    if (SDL_JoystickGetButton(j, b)) buttons |= 1u << b;
  pov = SDL_JoystickNumHats(j) > 0 ? HatHundredths(SDL_JoystickGetHat(j, 0)) : JoystickCentred;
}

}  // namespace

void InitJoysticks() {
  CloseDevices();
  for (JoystickState& state : PlatformState.Joysticks) state = JoystickState{};
  PlatformState.JoystickCount = 0;
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
    return;
  int n = std::min(SDL_NumJoysticks(), MaxJoysticks);
  for (int id = 0; id < n; id++)
    if (!OpenDevice(id, id)) break;
  CountJoysticks();
}

// SDL also announces the devices that were there at start, which are open
// already.
void JoystickAdded(int32_t deviceIndex) {
  if (SlotOfInstance(SDL_JoystickGetDeviceInstanceID(deviceIndex)) >= 0) return;
  for (int slot = 0; slot < MaxJoysticks; slot++) {
    if (SdlLocal.Devices[slot].Joystick) continue;
    OpenDevice(slot, deviceIndex);
    break;
  }
  CountJoysticks();
}

void JoystickRemoved(int32_t instanceId) {
  const int slot = SlotOfInstance(instanceId);
  if (slot < 0) return;
  KJoystickDevice& d = SdlLocal.Devices[slot];
  if (d.Controller) SDL_GameControllerClose(d.Controller);
  else SDL_JoystickClose(d.Joystick);
  d = KJoystickDevice{};
  PlatformState.Joysticks[slot] = JoystickState{};
  CountJoysticks();
}

void LoadControllerMappings(const std::string& path) {
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
    return;
  if (SDL_GameControllerAddMappingsFromFile(path.c_str()) < 0 && std::filesystem::exists(path))
    std::fprintf(stderr, "korrix: %s: %s\n", path.c_str(), SDL_GetError());
}

void PollJoysticks() {
  if (PlatformState.JoystickCount == 0) return;
  SDL_JoystickUpdate();
  for (int id = 0; id < PlatformState.JoystickCount; id++) {
    KJoystickDevice& d = SdlLocal.Devices[id];
    JoystickState& state = PlatformState.Joysticks[id];
    if (!d.Joystick || !SDL_JoystickGetAttached(d.Joystick)) continue;
    uint32_t raw[JoystickAxisCount] = {};
    uint32_t buttons = 0, pov = JoystickCentred;
    if (d.Controller) ReadControllerState(d.Controller, raw, buttons, pov);
    else ReadJoystickState(d.Joystick, state.NumAxes, raw, buttons, pov);
    for (int axis = 0; axis < JoystickAxisCount; axis++) state.AxisValue[axis] = JoystickAxisValue(state, axis, raw[axis]);
    state.Buttons = buttons;
    state.Pov = JoystickPovValue(pov);
  }
}

}  // namespace kx

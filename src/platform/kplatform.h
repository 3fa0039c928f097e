// Platform: the window and its OpenGL context, the message pump, keyboard,
// mouse and joysticks, the clock, the Options dialog, message boxes and the
// executable's folder. This is the only code that talks to SDL; nothing in
// this header needs SDL's.
//
// A run goes:
//
//   SetHeadless(false);                  // before anything opens a window
//   LoadGLLibrary();                     // OpenGL entry points, GLProcAddress
//   InitPlatform();                      // clock, key map, joysticks
//   int32_t w = 800, h = 600;            // -1, -1: the desktop's size
//   CreateMainWindow(w, h, false, "Game");
//   PumpMessages(FrameTick, app);        // until a quit message or tick false
//   CloseMainWindow();
//
// Input state is a snapshot the frame reads at any time: PlatformState.KeyState is
// indexed by virtual-key number (letters 65-90, digits 48-57, Enter 13,
// Escape 27, arrows 37-40, F1-F12 112-123, ...); slots 123 and 125 also hold
// the left and right mouse buttons. IsKeyDown takes a character and looks it
// up through KeyMap ('a' and 'A' both name the A key, ^ _ < > the arrows,
// { } the mouse buttons). Joysticks are enumerated by InitPlatform, picked
// up and dropped by the pump as they are plugged in and out, and polled
// after every tick; the queries return their defaults for a joystick that
// is not there. Losing the focus lets go of every held key and button;
// WindowFocused says whether the window has it. A key (or mouse button)
// pressed and let go of between two frames is down for the next frame, so
// a quick tap is never lost; replayed input is applied as it stands.
//
// Headless runs use SDL's offscreen driver: no display and no message boxes.
// Replayed input (SetInputReplay) is applied by the pump before the tick of
// the frame it names, through the same handling as real events (so
// releasing Escape may quit). In full-screen mode, headless and with replayed
// input, the mouse position is the one the last mouse-move event carried;
// positions are drawing-area pixels, also where a full screen scales it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

class TKApplication;

// ---------------------------------------------------------------------------
// Start-up, clock, paths

// Selects the offscreen video driver and turns message boxes off; call
// before LoadGLLibrary.
void SetHeadless(bool headless);
bool IsHeadless();
// True when a display server can be reached (DISPLAY or WAYLAND_DISPLAY set).
bool DisplayAvailable();

// Starts the video subsystem and loads the system's OpenGL library; false
// (with the reason on standard error) when either fails.
bool LoadGLLibrary();
// An OpenGL entry point by name; null when absent or nothing is loaded.
void* GLProcAddress(const char* name);

// Starts the clock, fills KeyMap and enumerates the joysticks.
void InitPlatform();

// Seconds since InitPlatform, or the manual clock's time when it is on.
float ElapsedSeconds();
// A manual clock replaces the real one (deterministic runs, tests).
void SetManualClock(bool enabled, float seconds = 0);
void SleepMilliseconds(int32_t milliseconds);

// The running executable, and `name` in its folder.
std::string ExecutablePath();
std::string ExecutableFolderPath(const std::string& name);

// Shows `text` in a message box captioned "KORRIX Error" when a display is
// there and the run is not headless (the caller prints it as well).
void ShowErrorBox(const std::string& text);

// ---------------------------------------------------------------------------
// Window

// One entry per ScreenMode; -1, -1 is the desktop-sized mode.
struct KResolution {
  int16_t Width;
  int16_t Height;
};
constexpr int ResolutionCount = 6;
extern const KResolution ResolutionTable[ResolutionCount];

// Where the drawing area lies in the window. Full screen switches the
// display to the drawing area's size where the display has that exact mode;
// elsewhere (and always on Wayland) the window covers the desktop and the
// drawing area is scaled to fit it, keeping its shape, with black bars
// beside or above and below it. A window resized to another size is
// treated the same way, unless its shape is free (SetFreeWindowShape):
// then the window's new size becomes the drawing area.
struct KAreaPlacement {
  double Scale = 1;
  int32_t X = 0;  // the scaled area's left and top edges, in window pixels
  int32_t Y = 0;
  int32_t Width = 0;  // the scaled area's size, in window pixels
  int32_t Height = 0;
  int32_t WindowWidth = 0;
  int32_t WindowHeight = 0;
};
// The largest centred placement of a width x height area in the window.
KAreaPlacement FitDrawingArea(int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight);
// The placement in effect (the identity without a window).
const KAreaPlacement& DrawingArea();
// A window pixel (x right, y down) as the drawing-area pixel under it, and
// a drawing-area pixel as the window pixel at its top-left corner.
void WindowToArea(const KAreaPlacement& area, int32_t& x, int32_t& y);
void AreaToWindow(const KAreaPlacement& area, int32_t& x, int32_t& y);
// A rectangle of drawing-area pixels counted from the bottom edge (as
// OpenGL counts) as the window pixels it covers, counted the same way.
struct KPixelRect {
  int32_t X, Y, Width, Height;
};
KPixelRect AreaRectInWindow(const KAreaPlacement& area, const KPixelRect& rect);

// Opens the window with its OpenGL context current. width -1 asks for the
// desktop-sized borderless window at (0, 0); width and height then receive
// the desktop's size. Every failure is fatal.
void CreateMainWindow(int32_t& width, int32_t& height, bool fullscreen, const char* caption);
// Undoes CreateMainWindow; does nothing when no window is open.
void CloseMainWindow();
// A free shape lets a resized window become the drawing area; call before
// CreateMainWindow (later calls refit the open window).
void SetFreeWindowShape(bool free);
void SwapFrame();
// False while the window is minimised or hidden: nothing needs drawing.
bool WindowShowing();
void SetCursorVisible(bool visible);
// The refresh rate of the display's first mode (0 when unknown).
int32_t GetDisplayFrequency();
// Switches between window and full screen (Alt+Enter does it when allowed).
void ToggleFullscreen();
// Alt+Enter toggles full screen unless the project reads the keys itself.
void SetAltEnterToggles(bool toggles);
// Adds the game controller mappings of a file in SDL's gamecontrollerdb.txt
// format (a missing file adds none); call before InitPlatform. Mappings in
// the SDL_GAMECONTROLLERCONFIG environment variable are read by SDL itself.
void LoadControllerMappings(const std::string& path);

// Runs the Options dialog before the window opens. It writes the choices to
// `screenMode`, `fullscreen` and `displaySize` as they are made: a table
// entry sets `screenMode` and clears `displaySize` to 0 x 0; a size the
// display reports beyond the table sets `displaySize`, which the caller then
// uses in place of the table. `displayModes` stands in for what the display
// reports (tests); null asks the display. A dialog that cannot be shown says
// so on standard error and leaves the choices as they were, so the game can
// start with its stored settings.
enum class KOptionsResult { Accepted, Cancelled, Unavailable };
KOptionsResult RunOptionsDialog(uint8_t& screenMode, uint8_t& fullscreen, KResolution& displaySize,
                                const std::vector<KResolution>* displayModes = nullptr);
// The dialog's sizes in order: the resolution table, then the other sizes
// among `displayModes`, largest first, each once.
std::vector<KResolution> OptionsDialogSizes(const std::vector<KResolution>& displayModes);
// Their texts: "Use Desktop resolution", then WIDTHxHEIGHT.
std::vector<std::string> OptionsDialogEntries(const std::vector<KResolution>& sizes);
// The sizes of the display's modes (video must be started).
std::vector<KResolution> DisplayModeSizes();

// ---------------------------------------------------------------------------
// Message pump

using KFrameTick = bool (*)(TKApplication* app);

// Drains every waiting event, then runs tick(app) and polls the joysticks,
// again and again, until a quit event arrives or the tick returns false.
void PumpMessages(KFrameTick tick, TKApplication* app);
// Posts the quit event the pump ends on.
void PostQuitMessage();
// For code that has kept the pump from running for a while: looks at the
// waiting events (leaving them queued) and says whether the user closed the
// window. Cheap enough to call often; it looks at most every 100 ms.
bool WindowClosedWhileBusy();

// ---------------------------------------------------------------------------
// Keyboard and mouse

constexpr int LeftMouseButtonSlot = 123;
constexpr int RightMouseButtonSlot = 125;

void FillKeyMap();
uint8_t IsKeyDown(char character);

// The virtual-key number of an SDL keycode (0 for keys without one).
int32_t VirtualKeyForKeycode(int32_t keycode);
// The virtual-key number of a key name ("A", "7", "Space", "Enter",
// "Escape", "Up", "F1", "Shift", ... any case) or of a number 10 to 255 (a
// single digit names its digit key); 0 for an unknown name.
int32_t VirtualKeyByName(const std::string& name);

// A tool inside the runtime (the inspector) may take keys and mouse
// buttons before the game does: a tap that returns true keeps the event
// from the game. Taken device events are still recorded, so that a replay
// shows the tool as the session did; replayed events pass the tap too.
struct KInputTap {
  bool (*Key)(int32_t virtualKey, bool down) = nullptr;
  bool (*Button)(int32_t slot, bool down) = nullptr;  // LeftMouseButtonSlot or RightMouseButtonSlot
};
extern KInputTap InputTap;

// Cursor position in drawing-area coordinates (x right, y down).
void GetMousePos(int32_t& x, int32_t& y);
void SetMousePos(int32_t x, int32_t y);

// ---------------------------------------------------------------------------
// Replayed input

enum class KInputKind : uint8_t {
  KeyDown, KeyUp, MouseMove, ButtonDown, ButtonUp,
  FocusLost, FocusGained,
  PadCount, PadButtonDown, PadButtonUp, PadAxis, PadPov,
  Step,
};

// One timed event; Frame counts from 1 (0 also means before the first frame).
struct KInputEvent {
  int32_t Frame;
  KInputKind Kind;
  int32_t Code;  // virtual key, the mouse button's slot (123 / 125), a
                 // controller's number, or the count of controllers
  int32_t X;     // mouse position; a controller's button or axis number
  int32_t Y;
  double Value = 0;  // axis or point-of-view reading; seconds of a step
};

// Reads the text of an input script (one event a line, see InputScriptHelp);
// false with `error` naming the line when a line is malformed.
bool ParseInputScript(const std::string& text, std::vector<KInputEvent>& events, std::string& error);
// The format of an input script, as shown by --help.
const char* InputScriptHelp();
// Events the pump applies before the tick of their frame.
void SetInputReplay(const std::vector<KInputEvent>& events);
// Applies one event as if it had come from the devices. A step event
// advances the manual clock by its seconds.
void ApplyInputEvent(const KInputEvent& event, TKApplication* app);
// The frame of the replay's last step event, 0 when it holds none. A
// replay with steps runs on the manual clock (from 0, advanced only by the
// steps) and ends after that frame, as the recorded run did.
int32_t LastReplayedStepFrame();

// Recording (--record-input): the input the devices deliver, each frame's
// clock reading as a step, and the controllers' changes, written in the
// input-script format as they happen, so that replaying the file gives the
// same frames. Lines are flushed every frame: a run that ends in any way
// leaves a complete file. While recording, the mouse position is the one
// the last mouse-move event carried, as in a replay.
bool StartInputRecording(const std::string& path, std::string& error);
bool InputRecordingActive();
// Called by the frame with the clock reading it runs at, before the game
// reads any input.
void RecordFrameTime(float seconds);
// Closes the file; false (with the reason on standard error) when it could
// not be written whole. Does nothing when not recording.
bool FinishInputRecording();

// ---------------------------------------------------------------------------
// Joysticks

constexpr int MaxJoysticks = 16;
constexpr int JoystickAxisCount = 6;  // X, Y, Z, R, U, V

struct JoystickState {
  int32_t NumAxes = 0;
  uint32_t RawMin[JoystickAxisCount] = {};
  uint32_t RawMax[JoystickAxisCount] = {};
  float AxisMin[JoystickAxisCount] = {};
  float AxisScale[JoystickAxisCount] = {};
  float AxisValue[JoystickAxisCount] = {};
  uint32_t Buttons = 0;
  float Pov = -1.0f;
};

void InitJoysticks();
void PollJoysticks();
// Scaling of one raw reading: the low four bits are ignored.
float JoystickAxisValue(const JoystickState& joystick, int axis, uint32_t raw);
// Point of view from hundredths of a degree (0xFFFF in the low half: centred).
float JoystickPovValue(uint32_t hundredths);
float GetJoystickAxis(int32_t joystick, int32_t axis);
uint32_t GetJoystickButtons(int32_t joystick);  // bit n: button n; 0 for no such joystick
bool GetJoystickButton(int32_t joystick, int32_t button);
float GetJoystickPov(int32_t joystick);

// ---------------------------------------------------------------------------
// State others read

// What the window, input and joystick code keep that other modules read.
// The platform's own bookkeeping (SDL handles, the clock, replayed input)
// is in platform_local.h.
struct KPlatformState {
  uint8_t FullscreenActive = 0;  // a full-screen display mode is in effect
  int32_t ScreenWidth = 0;       // drawing area as requested (desktop size
  int32_t ScreenHeight = 0;      // in desktop-sized mode; the window's size
                                 // after the user resizes a window of
                                 // free shape)
  uint8_t KeyState[256] = {};
  uint8_t KeyMap[256] = {};
  uint8_t WindowFocused = 1;  // 0 from a focus loss until the focus is back
  int32_t MouseX = 0;  // position of the last mouse-move event
  int32_t MouseY = 0;
  int32_t JoystickCount = 0;
  JoystickState Joysticks[MaxJoysticks];
};
extern KPlatformState PlatformState;

// Puts PlatformState and the platform's own state back to their start
// values. It closes nothing: close the window, the joysticks and the audio
// device first.
void ResetPlatformState();

// ---------------------------------------------------------------------------
// Audio device (audio_device.cpp)
//
// The default output device at 22,050 Hz, signed 16-bit stereo. `fill` runs
// on the device's own thread and must write `frames` interleaved frames,
// AudioDevicePeriodFrames (about 12 ms) a call. OpenAudioDevice returns
// false, with SDL's reason in `error`, when no device can be opened;
// CloseAudioDevice stops the callbacks before it returns.
constexpr int AudioDevicePeriodFrames = 256;
using AudioFillFn = void (*)(int16_t* samples, int frames);
bool OpenAudioDevice(AudioFillFn fill, std::string& error);
void CloseAudioDevice();

}  // namespace kx

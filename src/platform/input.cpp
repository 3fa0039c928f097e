// Keyboard and mouse state, the key tables, and replayed input.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "core/kcore.h"
#include "platform/platform_local.h"

namespace kx {

namespace {

// Keys whose virtual-key numbers projects use, with the names input
// scripts give them. Letters, digits and F-keys are ranges (below).
struct KKeyName {
  uint8_t VirtualKey;
  const char* Name;
};

constexpr KKeyName kKeyNames[] = {
    {8, "Backspace"},
    {9, "Tab"},
    {13, "Enter"},
    {13, "Return"},
    {16, "Shift"},
    {16, "RShift"},
    {17, "Ctrl"},
    {17, "RCtrl"},
    {18, "Alt"},
    {18, "RAlt"},
    {19, "Pause"},
    {20, "CapsLock"},
    {27, "Escape"},
    {32, "Space"},
    {33, "PageUp"},
    {34, "PageDown"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {44, "PrintScreen"},
    {45, "Insert"},
    {46, "Delete"},
    {91, "LWin"},
    {92, "RWin"},
    {93, "Menu"},
    {96, "Num0"},
    {97, "Num1"},
    {98, "Num2"},
    {99, "Num3"},
    {100, "Num4"},
    {101, "Num5"},
    {102, "Num6"},
    {103, "Num7"},
    {104, "Num8"},
    {105, "Num9"},
    {106, "NumMultiply"},
    {107, "NumAdd"},
    {109, "NumSubtract"},
    {110, "NumDecimal"},
    {111, "NumDivide"},
    {144, "NumLock"},
    {145, "ScrollLock"},
    {186, ";"},
    {187, "="},
    {188, ","},
    {189, "-"},
    {190, "."},
    {191, "/"},
    {192, "`"},
    {219, "["},
    {220, "\\"},
    {221, "]"},
    {222, "'"},
};

bool SameName(const std::string& a, const char* b) {
  std::string lowerA = a, lowerB = b;
  for (char& c : lowerA) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : lowerB) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowerA == lowerB;
}

// "F1" to "F24" as 112 to 135; 0 otherwise.
int32_t FunctionKeyByName(const std::string& name) {
  if (name.size() < 2 || name.size() > 3 || std::toupper(static_cast<unsigned char>(name[0])) != 'F') return 0;
  if (!std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return 0;
  int n = std::atoi(name.c_str() + 1);
  return n >= 1 && n <= 24 ? 111 + n : 0;
}

}  // namespace

int32_t VirtualKeyByName(const std::string& name) {
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])) && !std::isdigit(static_cast<unsigned char>(name[0])))
    return std::toupper(static_cast<unsigned char>(name[0]));
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    if (name.size() == 1) return name[0];
    int n = name.size() <= 3 ? std::atoi(name.c_str()) : 0;
    return n >= 1 && n <= 255 ? n : 0;
  }
  if (int32_t f = FunctionKeyByName(name)) return f;
  for (const KKeyName& row : kKeyNames)
    if (SameName(name, row.Name)) return row.VirtualKey;
  return 0;
}

void FillKeyMap() {
  for (int c = 0; c < 256; c++) PlatformState.KeyMap[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; c++) PlatformState.KeyMap[c] = static_cast<uint8_t>(c - 'a' + 'A');
  static constexpr std::pair<unsigned char, uint8_t> kArrows[] = {{'^', 38}, {'_', 40}, {'<', 37}, {'>', 39}};
  for (const auto& [character, key] : kArrows) PlatformState.KeyMap[character] = key;
}

uint8_t IsKeyDown(char character) {
  return PlatformState.KeyState[PlatformState.KeyMap[static_cast<uint8_t>(character)]];
}

bool ReplayActive() { return !PlatformLocal.Replay.empty(); }

KInputTap InputTap;
// ---------------------------------------------------------------------------
// Event handling

void HandleKey(int32_t virtualKey, bool down, TKApplication* app) {
  if (virtualKey == 0) return;
  if (!down && virtualKey == 27 && app && app->EscapeToQuit) PostQuitMessage();
  PlatformState.KeyState[virtualKey & 255] = down ? 1 : 0;
}

namespace {

// A device's key or mouse button for the recording, as due `framesAhead`
// frames after the one whose input is being gathered.
void RecordDeviceKey(int32_t virtualKey, bool down, int32_t framesAhead = 0) {
  const bool button = virtualKey == LeftMouseButtonSlot || virtualKey == RightMouseButtonSlot;
  const KInputKind kind = button ? (down ? KInputKind::ButtonDown : KInputKind::ButtonUp)
                                 : (down ? KInputKind::KeyDown : KInputKind::KeyUp);
  RecordInputEvent({0, kind, virtualKey, 0, 0}, framesAhead);
}

// LateRelease marks: a release waiting for a frame, and one that the
// recording still has to write.
constexpr uint8_t kLate = 1, kLateRecorded = 2;

void ForgetUnseenInput() {
  std::fill(std::begin(PlatformLocal.UnseenPress), std::end(PlatformLocal.UnseenPress), 0);
  std::fill(std::begin(PlatformLocal.LateRelease), std::end(PlatformLocal.LateRelease), 0);
}

}  // namespace

// A press and its release can both arrive between two frames; the release
// then waits until a frame has seen the key down, or the tap would be lost.
// Replayed input is applied as it stands, so scripts keep their meaning: a
// recording writes such a release for the frame after the one that saw the
// press, where its replay applies it. A release of Escape that quits is
// written at once, since the run ends before the next frame.
namespace {

bool Tapped(int32_t code, bool down, bool button) {
  bool (*tap)(int32_t, bool) = button ? InputTap.Button : InputTap.Key;
  return tap && tap(code, down);
}

void HandleDeviceInput(int32_t virtualKey, bool down, TKApplication* app, bool recorded, bool button) {
  if (virtualKey == 0) return;
  if (Tapped(virtualKey, down, button)) {
    if (recorded) RecordDeviceKey(virtualKey, down);
    return;
  }
  const int slot = virtualKey & 255;
  const bool quits = !down && virtualKey == 27 && app && app->EscapeToQuit;
  const bool late = !down && PlatformLocal.UnseenPress[slot];
  if (recorded && !(late && !quits)) RecordDeviceKey(virtualKey, down);
  if (down) {
    PlatformLocal.UnseenPress[slot] = 1;
    PlatformLocal.LateRelease[slot] = 0;
    HandleKey(virtualKey, true, app);
  } else if (late) {
    PlatformLocal.LateRelease[slot] = recorded && !quits ? kLateRecorded : kLate;
    if (quits) PostQuitMessage();
  } else {
    HandleKey(virtualKey, false, app);
  }
}

}  // namespace

void HandleDeviceKey(int32_t virtualKey, bool down, TKApplication* app, bool recorded) {
  HandleDeviceInput(virtualKey, down, app, recorded, false);
}

void HandleDeviceButton(int32_t slot, bool down, bool recorded) { HandleDeviceInput(slot, down, nullptr, recorded, true); }

void FrameSawInput() {
  for (int slot = 0; slot < 256; slot++) {
    if (!PlatformLocal.LateRelease[slot]) continue;
    PlatformState.KeyState[slot] = 0;
    if (PlatformLocal.LateRelease[slot] == kLateRecorded) RecordDeviceKey(slot, false, 1);
  }
  ForgetUnseenInput();
}

// The position travels as two unsigned 16-bit halves.
void HandleMouseMove(int32_t x, int32_t y) {
  PlatformState.MouseX = static_cast<uint16_t>(x);
  PlatformState.MouseY = static_cast<uint16_t>(y);
}

void HandleMouseButton(int32_t slot, bool down) { PlatformState.KeyState[slot] = down ? 1 : 0; }

void ReleaseHeldInput() {
  std::fill(std::begin(PlatformState.KeyState), std::end(PlatformState.KeyState), 0);
  ForgetUnseenInput();
}

void HandleFocus(bool focused) {
  PlatformState.WindowFocused = focused ? 1 : 0;
  if (!focused) ReleaseHeldInput();
}


// ---------------------------------------------------------------------------
// Replayed input

namespace {

bool ParseButton(const std::string& word, int32_t& slot) {
  if (SameName(word, "left")) slot = LeftMouseButtonSlot;
  else if (SameName(word, "right")) slot = RightMouseButtonSlot;
  else return false;
  return true;
}

// "down" true, "up" false; false when neither.
bool ParseUpDown(std::istringstream& words, bool& down) {
  std::string word;
  if (!(words >> word)) return false;
  down = SameName(word, "down");
  return down || SameName(word, "up");
}

// A whole number within lowest..highest, written as digits only.
bool ParseWhole(std::istringstream& words, int32_t lowest, int32_t highest, int32_t& value) {
  std::string word;
  if (!(words >> word) || word.empty() || word.size() > 11) return false;
  if (word.find_first_not_of("-0123456789") != std::string::npos || word.find('-', 1) != std::string::npos)
    return false;
  const long long n = std::atoll(word.c_str());
  value = static_cast<int32_t>(n);
  return n >= lowest && n <= highest;
}

bool ParseReal(std::istringstream& words, double lowest, double highest, double& value) {
  std::string word;
  if (!(words >> word)) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return *end == 0 && end != word.c_str() && value >= lowest && value <= highest;
}

bool ParseKey(std::istringstream& words, KInputEvent& event) {
  bool down = false;
  std::string name;
  if (!ParseUpDown(words, down) || !(words >> name)) return false;
  event.Kind = down ? KInputKind::KeyDown : KInputKind::KeyUp;
  event.Code = VirtualKeyByName(name);
  return event.Code != 0;
}

bool ParseMouseButton(std::istringstream& words, KInputEvent& event) {
  bool down = false;
  std::string name;
  if (!ParseUpDown(words, down) || !(words >> name)) return false;
  event.Kind = down ? KInputKind::ButtonDown : KInputKind::ButtonUp;
  return ParseButton(name, event.Code);
}

bool ParseMouse(std::istringstream& words, KInputEvent& event) {
  event.Kind = KInputKind::MouseMove;
  return ParseWhole(words, INT32_MIN, INT32_MAX, event.X) && ParseWhole(words, INT32_MIN, INT32_MAX, event.Y);
}

bool ParseFocus(std::istringstream& words, KInputEvent& event) {
  std::string word;
  if (!(words >> word)) return false;
  event.Kind = SameName(word, "lost") ? KInputKind::FocusLost : KInputKind::FocusGained;
  return SameName(word, "lost") || SameName(word, "gained");
}

bool ParsePads(std::istringstream& words, KInputEvent& event) {
  event.Kind = KInputKind::PadCount;
  return ParseWhole(words, 0, MaxJoysticks, event.Code);
}

// Axis readings span -1 to 1 (a little beyond at the ends of a worn
// stick); the point of view is -1 (centred) or degrees.
constexpr double kAxisReach = 2;
constexpr double kPovHighest = 655.35;

// "pad J button B down|up", "pad J axis A VALUE", "pad J pov VALUE".
bool ParsePad(std::istringstream& words, KInputEvent& event) {
  std::string what;
  if (!ParseWhole(words, 0, MaxJoysticks - 1, event.Code) || !(words >> what)) return false;
  bool down = false;
  if (SameName(what, "button")) {
    if (!ParseWhole(words, 0, 31, event.X) || !ParseUpDown(words, down)) return false;
    event.Kind = down ? KInputKind::PadButtonDown : KInputKind::PadButtonUp;
    return true;
  }
  if (SameName(what, "axis")) {
    event.Kind = KInputKind::PadAxis;
    return ParseWhole(words, 0, JoystickAxisCount - 1, event.X) && ParseReal(words, -kAxisReach, kAxisReach, event.Value);
  }
  event.Kind = KInputKind::PadPov;
  return SameName(what, "pov") && ParseReal(words, -1, kPovHighest, event.Value);
}

// A frame's step: at most an hour, as a frame's clock never leaps further.
constexpr double kLongestStep = 3600;

bool ParseStep(std::istringstream& words, KInputEvent& event) {
  event.Kind = KInputKind::Step;
  return ParseReal(words, 0, kLongestStep, event.Value);
}

struct KEventVerb {
  const char* Word;
  bool (*Parse)(std::istringstream& words, KInputEvent& event);
};

constexpr KEventVerb kEventVerbs[] = {
    {"key", ParseKey},     {"button", ParseMouseButton}, {"mouse", ParseMouse}, {"focus", ParseFocus},
    {"pads", ParsePads},   {"pad", ParsePad},            {"step", ParseStep},
};

// Reads "FRAME VERB ..." (see InputScriptHelp).
bool ParseEventLine(std::istringstream& words, KInputEvent& event) {
  std::string what, rest;
  if (!(words >> event.Frame >> what) || event.Frame < 0) return false;
  event.X = event.Y = event.Code = 0;
  for (const KEventVerb& verb : kEventVerbs)
    if (SameName(what, verb.Word)) return verb.Parse(words, event) && !(words >> rest);
  return false;
}

}  // namespace

const char* InputScriptHelp() {
  return "Input script: one event a line, '#' starts a comment; frames count from 1 and\n"
         "an event takes effect just before its frame runs:\n"
         "  FRAME key down|up KEY         KEY: A-Z, 0-9, Space, Enter, Escape, Tab, Backspace,\n"
         "                                Up, Down, Left, Right, Shift, Ctrl, Alt, F1-F24,\n"
         "                                ... or a virtual-key number 10-255\n"
         "  FRAME button down|up left|right\n"
         "  FRAME mouse X Y               drawing-area pixels, x right, y down\n"
         "  FRAME focus lost|gained       losing the focus lets go of every key and button\n"
         "  FRAME pads N                  N game controllers are plugged in (0-16)\n"
         "  FRAME pad J button B down|up  controller J (from 0), button B (0-31)\n"
         "  FRAME pad J axis A VALUE      axis A (0-5: X, Y, Z, R, U, V), -1 to 1\n"
         "  FRAME pad J pov VALUE         point of view in degrees, -1 when centred\n"
         "  FRAME step S                  the frame's clock advances by S seconds; a script\n"
         "                                with steps runs on them and ends after the last\n"
         "--record-input writes such a script of a live session.\n";
}

namespace {

// A line quoted for a message, cut short: a script may hold a line of any
// length, or binary bytes that would upset a terminal.
std::string QuotedExcerpt(const std::string& line) {
  constexpr size_t kShown = 80;
  std::string shown = line.substr(0, kShown);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  if (line.size() <= kShown) return "\"" + shown + "\"";
  return "\"" + shown + "...\" (" + std::to_string(line.size()) + " characters)";
}

}  // namespace

bool ParseInputScript(const std::string& text, std::vector<KInputEvent>& events, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); number++) {
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream words(line);
    KInputEvent event{};
    if (!ParseEventLine(words, event)) {
      error = "line " + std::to_string(number) + ": cannot read " + QuotedExcerpt(line);
      return false;
    }
    events.push_back(event);
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const KInputEvent& a, const KInputEvent& b) { return a.Frame < b.Frame; });
  return true;
}

void SetInputReplay(const std::vector<KInputEvent>& events) {
  PlatformLocal.Replay = events;
  PlatformLocal.ReplayNext = 0;
  PlatformLocal.ReplayFrame = 0;
  PlatformLocal.LastStepFrame = 0;
  for (const KInputEvent& event : events)
    if (event.Kind == KInputKind::Step) PlatformLocal.LastStepFrame = std::max(PlatformLocal.LastStepFrame, event.Frame);
  if (PlatformLocal.LastStepFrame > 0) SetManualClock(true, 0);
}

int32_t LastReplayedStepFrame() { return PlatformLocal.LastStepFrame; }

namespace {

// A replayed controller is there from the moment an event names it.
JoystickState& ReplayedPad(int32_t pad) {
  PlatformState.JoystickCount = std::max(PlatformState.JoystickCount, pad + 1);
  return PlatformState.Joysticks[pad];
}

void SetPadCount(int32_t count) {
  PlatformState.JoystickCount = count;
  for (int32_t pad = count; pad < MaxJoysticks; pad++) PlatformState.Joysticks[pad] = JoystickState{};
}

// An axis is read from the moment an event sets it.
void SetPadAxis(int32_t pad, int32_t axis, double value) {
  JoystickState& state = ReplayedPad(pad);
  state.NumAxes = std::max(state.NumAxes, axis + 1);
  state.AxisValue[axis] = static_cast<float>(value);
}

void SetPadButton(int32_t pad, int32_t button, bool down) {
  uint32_t& buttons = ReplayedPad(pad).Buttons;
  buttons = down ? buttons | (1u << button) : buttons & ~(1u << button);
}

// Adding in double precision gives the recorded float readings back exactly.
void AdvanceReplayedClock(double seconds) {
  SetManualClock(true, static_cast<float>(static_cast<double>(ElapsedSeconds()) + seconds));
}

}  // namespace

void ApplyInputEvent(const KInputEvent& event, TKApplication* app) {
  const int32_t pad = std::clamp(event.Code, 0, MaxJoysticks - 1);
  switch (event.Kind) {
    case KInputKind::KeyDown: if (!Tapped(event.Code, true, false)) HandleKey(event.Code, true, app); break;
    case KInputKind::KeyUp: if (!Tapped(event.Code, false, false)) HandleKey(event.Code, false, app); break;
    case KInputKind::MouseMove: HandleMouseMove(event.X, event.Y); break;
    case KInputKind::ButtonDown: if (!Tapped(event.Code, true, true)) HandleMouseButton(event.Code, true); break;
    case KInputKind::ButtonUp: if (!Tapped(event.Code, false, true)) HandleMouseButton(event.Code, false); break;
    case KInputKind::FocusLost: HandleFocus(false); break;
    case KInputKind::FocusGained: HandleFocus(true); break;
    case KInputKind::PadCount: SetPadCount(std::clamp(event.Code, 0, MaxJoysticks)); break;
    case KInputKind::PadButtonDown: SetPadButton(pad, event.X & 31, true); break;
    case KInputKind::PadButtonUp: SetPadButton(pad, event.X & 31, false); break;
    case KInputKind::PadAxis: SetPadAxis(pad, std::clamp(event.X, 0, JoystickAxisCount - 1), event.Value); break;
    case KInputKind::PadPov: ReplayedPad(pad).Pov = static_cast<float>(event.Value); break;
    case KInputKind::Step: AdvanceReplayedClock(event.Value); break;
  }
}

namespace {

// Replayed device input goes into a recording of the run as it is applied;
// steps and controllers are recorded from the clock and the controllers.
bool FromDevices(KInputKind kind) { return kind <= KInputKind::FocusGained; }

}  // namespace

void ApplyNextFrameInput(TKApplication* app) {
  PlatformLocal.ReplayFrame++;
  while (PlatformLocal.ReplayNext < PlatformLocal.Replay.size() &&
         PlatformLocal.Replay[PlatformLocal.ReplayNext].Frame <= PlatformLocal.ReplayFrame) {
    const KInputEvent& event = PlatformLocal.Replay[PlatformLocal.ReplayNext++];
    if (FromDevices(event.Kind)) RecordInputEvent(event);
    ApplyInputEvent(event, app);
  }
}

std::string VirtualKeyScriptName(int32_t virtualKey) {
  if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9'))
    return std::string(1, static_cast<char>(virtualKey));
  if (virtualKey >= 112 && virtualKey <= 135) return "F" + std::to_string(virtualKey - 111);
  for (const KKeyName& row : kKeyNames)
    if (row.VirtualKey == virtualKey && VirtualKeyByName(row.Name) == virtualKey) return row.Name;
  return std::to_string(virtualKey);
}

}  // namespace kx

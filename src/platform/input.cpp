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
// ---------------------------------------------------------------------------
// Event handling

void HandleKey(int32_t virtualKey, bool down, TKApplication* app) {
  if (virtualKey == 0) return;
  if (!down && virtualKey == 27 && app && app->EscapeToQuit) PostQuitMessage();
  PlatformState.KeyState[virtualKey & 255] = down ? 1 : 0;
}

// A press and its release can both arrive between two frames; the release
// then waits until a frame has seen the key down, or the tap would be lost.
// Replayed input is applied as it stands, so scripts keep their meaning.
void HandleDeviceKey(int32_t virtualKey, bool down, TKApplication* app) {
  if (virtualKey == 0) return;
  const int slot = virtualKey & 255;
  if (down) {
    PlatformLocal.UnseenPress[slot] = 1;
    PlatformLocal.LateRelease[slot] = 0;
    HandleKey(virtualKey, true, app);
  } else if (PlatformLocal.UnseenPress[slot]) {
    PlatformLocal.LateRelease[slot] = 1;
    if (virtualKey == 27 && app && app->EscapeToQuit) PostQuitMessage();
  } else {
    HandleKey(virtualKey, false, app);
  }
}

void HandleDeviceButton(int32_t slot, bool down) { HandleDeviceKey(slot, down, nullptr); }

void FrameSawInput() {
  for (int slot = 0; slot < 256; slot++)
    if (PlatformLocal.LateRelease[slot]) PlatformState.KeyState[slot] = 0;
  std::fill(std::begin(PlatformLocal.UnseenPress), std::end(PlatformLocal.UnseenPress), 0);
  std::fill(std::begin(PlatformLocal.LateRelease), std::end(PlatformLocal.LateRelease), 0);
}

// The position travels as two unsigned 16-bit halves.
void HandleMouseMove(int32_t x, int32_t y) {
  PlatformState.MouseX = static_cast<uint16_t>(x);
  PlatformState.MouseY = static_cast<uint16_t>(y);
}

void HandleMouseButton(int32_t slot, bool down) { PlatformState.KeyState[slot] = down ? 1 : 0; }

void ReleaseHeldInput() {
  std::fill(std::begin(PlatformState.KeyState), std::end(PlatformState.KeyState), 0);
  FrameSawInput();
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

// Reads "FRAME key down|up KEY", "FRAME button down|up left|right" or
// "FRAME mouse X Y" or "FRAME focus lost|gained".
bool ParseEventLine(std::istringstream& words, KInputEvent& event) {
  std::string what, a, b, rest;
  if (!(words >> event.Frame >> what >> a) || event.Frame < 0) return false;
  event.X = event.Y = event.Code = 0;
  if (SameName(what, "mouse")) {
    event.Kind = KInputKind::MouseMove;
    event.X = std::atoi(a.c_str());
    if (!(words >> event.Y) || a.find_first_not_of("-0123456789") != std::string::npos) return false;
  } else if (SameName(what, "focus")) {
    const bool lost = SameName(a, "lost");
    if (!lost && !SameName(a, "gained")) return false;
    event.Kind = lost ? KInputKind::FocusLost : KInputKind::FocusGained;
  } else if (SameName(what, "key") || SameName(what, "button")) {
    bool down = SameName(a, "down");
    if (!down && !SameName(a, "up")) return false;
    if (!(words >> b)) return false;
    if (SameName(what, "key")) {
      event.Kind = down ? KInputKind::KeyDown : KInputKind::KeyUp;
      event.Code = VirtualKeyByName(b);
      if (event.Code == 0) return false;
    } else {
      event.Kind = down ? KInputKind::ButtonDown : KInputKind::ButtonUp;
      if (!ParseButton(b, event.Code)) return false;
    }
  } else {
    return false;
  }
  return !(words >> rest);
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
         "  FRAME focus lost|gained       the window loses or regains the keyboard focus\n";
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
}

void ApplyInputEvent(const KInputEvent& event, TKApplication* app) {
  switch (event.Kind) {
    case KInputKind::KeyDown: HandleKey(event.Code, true, app); break;
    case KInputKind::KeyUp: HandleKey(event.Code, false, app); break;
    case KInputKind::MouseMove: HandleMouseMove(event.X, event.Y); break;
    case KInputKind::ButtonDown: HandleMouseButton(event.Code, true); break;
    case KInputKind::ButtonUp: HandleMouseButton(event.Code, false); break;
    case KInputKind::FocusLost: HandleFocus(false); break;
    case KInputKind::FocusGained: HandleFocus(true); break;
  }
}

void ApplyNextFrameInput(TKApplication* app) {
  PlatformLocal.ReplayFrame++;
  while (PlatformLocal.ReplayNext < PlatformLocal.Replay.size() &&
         PlatformLocal.Replay[PlatformLocal.ReplayNext].Frame <= PlatformLocal.ReplayFrame)
    ApplyInputEvent(PlatformLocal.Replay[PlatformLocal.ReplayNext++], app);
}

}  // namespace kx

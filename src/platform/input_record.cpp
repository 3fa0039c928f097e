// Recording a live session as an input script (--record-input).
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/platform_local.h"

namespace kx {

namespace {

// Only key events reach this, so any kind other than KeyDown is written as "up".
const char* KeyWord(const KInputEvent& e) { return e.Kind == KInputKind::KeyDown ? "down" : "up"; }
// Any code other than the left button's slot is written as "right".
const char* ButtonWord(const KInputEvent& e) { return e.Code == LeftMouseButtonSlot ? "left" : "right"; }

// The text after the frame number, by kind.
std::string EventText(const KInputEvent& e) {
  char text[96];
  switch (e.Kind) {
    case KInputKind::KeyDown:
    // The key's name comes from VirtualKeyScriptName: letters, digits and F-keys by themselves,
    // then a table name that reads back to the same code, or else the bare number.
    case KInputKind::KeyUp: return std::string("key ") + KeyWord(e) + " " + VirtualKeyScriptName(e.Code);
    case KInputKind::MouseMove: std::snprintf(text, sizeof text, "mouse %d %d", e.X, e.Y); break;
    case KInputKind::ButtonDown: std::snprintf(text, sizeof text, "button down %s", ButtonWord(e)); break;
    case KInputKind::ButtonUp: std::snprintf(text, sizeof text, "button up %s", ButtonWord(e)); break;
    case KInputKind::FocusLost: return "focus lost";
    case KInputKind::FocusGained: return "focus gained";
    case KInputKind::PadCount: std::snprintf(text, sizeof text, "pads %d", e.Code); break;
    case KInputKind::PadButtonDown: std::snprintf(text, sizeof text, "pad %d button %d down", e.Code, e.X); break;
    case KInputKind::PadButtonUp: std::snprintf(text, sizeof text, "pad %d button %d up", e.Code, e.X); break;
    // Nine digits give a float back exactly, seventeen a double.
    case KInputKind::PadAxis: std::snprintf(text, sizeof text, "pad %d axis %d %.9g", e.Code, e.X, e.Value); break;
    case KInputKind::PadPov: std::snprintf(text, sizeof text, "pad %d pov %.9g", e.Code, e.Value); break;
    case KInputKind::Step: std::snprintf(text, sizeof text, "step %.17g", e.Value); break;
  }
  return text;
}

void WriteLine(int32_t frame, const KInputEvent& event) {
  const std::string text = EventText(event);
  // A failed write does not stop the run; it is kept in RecordingFailed and reported when the
  // recording is finished.
  if (std::fprintf(PlatformLocal.Recording, "%d %s\n", static_cast<int>(frame), text.c_str()) < 0)
    PlatformLocal.RecordingFailed = true;
}

// Writes only the buttons, axes and point of view that differ from the readings last written for
// this pad, then keeps the new readings for the next frame's comparison.
void RecordPadChanges(int32_t frame, int32_t pad) {
  JoystickState& had = PlatformLocal.RecordedPads[pad];
  const JoystickState& now = PlatformState.Joysticks[pad];
  for (int32_t b = 0; b < 32; b++) {
    const bool down = (now.Buttons >> b) & 1u;
    // For example, with had.Buttons 0b01 and now.Buttons 0b10, this writes "button 0 up" and then
    // "button 1 down".
    if (down != (((had.Buttons >> b) & 1u) != 0))
      WriteLine(frame, {frame, down ? KInputKind::PadButtonDown : KInputKind::PadButtonUp, pad, b, 0});
  }
  // Axes beyond the controller's own read as 0 whatever they hold.
  for (int32_t axis = 0; axis < std::min(now.NumAxes, JoystickAxisCount); axis++)
    if (now.AxisValue[axis] != had.AxisValue[axis])
      WriteLine(frame, {frame, KInputKind::PadAxis, pad, axis, 0, now.AxisValue[axis]});
  if (now.Pov != had.Pov) WriteLine(frame, {frame, KInputKind::PadPov, pad, 0, 0, now.Pov});
  had = now;
}

// Controllers are compared with what the file has, so a replay sets the
// same readings; slots beyond the count read as their defaults.
void RecordControllers(int32_t frame) {
  // A replayed "pads N" clears every slot from N up, so the stored copies of those slots are
  // cleared too. If the count drops from 2 to 1 and the pad returns later, its readings are then
  // compared against defaults, as the replay would hold them.
  if (PlatformState.JoystickCount != PlatformLocal.RecordedPadCount) {
    WriteLine(frame, {frame, KInputKind::PadCount, PlatformState.JoystickCount, 0, 0});
    for (int32_t pad = PlatformState.JoystickCount; pad < MaxJoysticks; pad++)
      PlatformLocal.RecordedPads[pad] = JoystickState{};
    PlatformLocal.RecordedPadCount = PlatformState.JoystickCount;
  }
  // Pads at or beyond the count are not compared, so nothing is written for them.
  for (int32_t pad = 0; pad < PlatformState.JoystickCount; pad++) RecordPadChanges(frame, pad);
}

}  // namespace

bool StartInputRecording(const std::string& path, std::string& error) {
  // Mode "w" empties any file already at the path; on failure the error text comes from errno.
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  PlatformLocal.Recording = file;
  PlatformLocal.RecordingPath = path;
  // The header starts with '#', so the script parser skips it as a comment.
  PlatformLocal.RecordingFailed = std::fputs("# korrix input recording: replay with korrix --input FILE\n", file) < 0;
  // With the last time at 0, the first step written is the whole first clock reading.
  PlatformLocal.RecordedTime = 0;
  PlatformLocal.RecordedPadCount = 0;
  for (JoystickState& pad : PlatformLocal.RecordedPads) pad = JoystickState{};
  return true;
}

bool InputRecordingActive() { return PlatformLocal.Recording != nullptr; }

void RecordInputEvent(const KInputEvent& event, int32_t framesAhead) {
  // The line is dated by the replay's frame counter; late releases pass 1 to land on the next
  // frame.
  if (PlatformLocal.Recording) WriteLine(PlatformLocal.ReplayFrame + framesAhead, event);
}

// The step is the exact difference of two floats (a double holds it), so
// the replay's clock adds up to the same readings.
void RecordFrameTime(float seconds) {
  if (!PlatformLocal.Recording) return;
  const int32_t frame = PlatformLocal.ReplayFrame;
  // Controller lines go before the step line of the same frame, and the stable sort keeps that
  // order on replay.
  RecordControllers(frame);
  // For example, readings of 1.25 then 1.5 write "step 0.25".
  const double step = static_cast<double>(seconds) - PlatformLocal.RecordedTime;
  PlatformLocal.RecordedTime = seconds;
  WriteLine(frame, {frame, KInputKind::Step, 0, 0, 0, step});
  // Each frame's lines are pushed out to the file here, and a failed flush also counts as a failed
  // recording.
  if (std::fflush(PlatformLocal.Recording) != 0) PlatformLocal.RecordingFailed = true;
}

bool FinishInputRecording() {
  if (!PlatformLocal.Recording) return true;
  const bool closed = std::fclose(PlatformLocal.Recording) == 0;
  // The handle is cleared whether or not the close succeeded, so InputRecordingActive reports
  // false from here on.
  PlatformLocal.Recording = nullptr;
  // A failure in any earlier write, or in the close, leads to the message and false.
  if (closed && !PlatformLocal.RecordingFailed) return true;
  std::fprintf(stderr, "korrix: the input recording %s could not be written whole\n",
               PlatformLocal.RecordingPath.c_str());
  return false;
}

}  // namespace kx

// Input replay scripts: any text gives events in frame order with codes,
// indices and readings the input state can hold, or one short error naming
// the line, however long the line is; applying the events stays within the
// input state.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fuzz_support.h"
#include "platform/kplatform.h"

using namespace kx;

namespace {

bool PadEvent(KInputKind kind) { return kind >= KInputKind::PadButtonDown && kind <= KInputKind::PadPov; }

bool Plausible(const KInputEvent& e) {
  if (e.Frame < 0 || !std::isfinite(e.Value)) return false;
  switch (e.Kind) {
    case KInputKind::KeyDown:
    case KInputKind::KeyUp: return e.Code > 0 && e.Code < 256;
    case KInputKind::ButtonDown:
    case KInputKind::ButtonUp: return e.Code == LeftMouseButtonSlot || e.Code == RightMouseButtonSlot;
    case KInputKind::PadCount: return e.Code >= 0 && e.Code <= MaxJoysticks;
    case KInputKind::PadButtonDown:
    case KInputKind::PadButtonUp: return e.X >= 0 && e.X < 32;
    case KInputKind::PadAxis: return e.X >= 0 && e.X < JoystickAxisCount && std::fabs(e.Value) <= 2;
    case KInputKind::PadPov: return e.Value >= -1;
    case KInputKind::Step: return e.Value >= 0;
    default: return true;
  }
}

bool PadInRange(const KInputEvent& e) { return !PadEvent(e.Kind) || (e.Code >= 0 && e.Code < MaxJoysticks); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<KInputEvent> events;
  std::string error;
  if (!ParseInputScript(text, events, error)) {
    FUZZ_REQUIRE(!error.empty() && error.size() < 256);
    return 0;
  }
  FUZZ_REQUIRE(std::all_of(events.begin(), events.end(), Plausible));
  FUZZ_REQUIRE(std::all_of(events.begin(), events.end(), PadInRange));
  FUZZ_REQUIRE(std::is_sorted(events.begin(), events.end(),
                              [](const KInputEvent& a, const KInputEvent& b) { return a.Frame < b.Frame; }));
  for (const KInputEvent& event : events) ApplyInputEvent(event, nullptr);
  FUZZ_REQUIRE(PlatformState.JoystickCount >= 0 && PlatformState.JoystickCount <= MaxJoysticks);
  ResetPlatformState();
  return 0;
}

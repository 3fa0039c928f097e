// Input replay scripts: any text gives events in frame order with codes the
// input state can hold, or one short error naming the line, however long
// the line is.
#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "platform/kplatform.h"

using namespace kx;

namespace {

bool Plausible(const KInputEvent& e) {
  if (e.Frame < 0) return false;
  bool key = e.Kind == KInputKind::KeyDown || e.Kind == KInputKind::KeyUp;
  return !key || (e.Code > 0 && e.Code < 256);
}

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
  FUZZ_REQUIRE(std::is_sorted(events.begin(), events.end(),
                              [](const KInputEvent& a, const KInputEvent& b) { return a.Frame < b.Frame; }));
  return 0;
}

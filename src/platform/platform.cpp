// The platform's state and what every backend does alike.
#include <filesystem>

#include "platform/platform_local.h"

namespace kx {

KPlatformState PlatformState;
KPlatformLocal PlatformLocal;

// The shared state is reset first, then the backend's own.
void ResetPlatformState() {
  PlatformState = {};
  PlatformLocal = {};
  ResetBackendState();
}

bool IsHeadless() { return PlatformLocal.Headless; }

// While enabled, ElapsedSeconds returns `seconds` unchanged.
void SetManualClock(bool enabled, float seconds) {
  PlatformLocal.ManualClock = enabled;
  PlatformLocal.ManualTime = seconds;
}

// When ExecutablePath is empty, the result is `name` alone, so it resolves against the working
// directory.
std::string ExecutableFolderPath(const std::string& name) {
  std::filesystem::path exe = ExecutablePath();
  return (exe.parent_path() / name).string();
}

}  // namespace kx

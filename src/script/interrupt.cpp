// The interrupt flag that stops runaway code, and which stopped runs are
// reported.
#include <atomic>
#include <utility>

#include "script/script_local.h"

namespace kx {

namespace {

// How many backward jumps and calls pass between two looks at the host: a
// busy loop asks it about every few microseconds, cheap next to its work.
constexpr int32_t kInterruptInterval = 4096;

// Lock-free, so a signal handler may set it.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
bool interruptReported = false;
bool singleReportActive = false;
bool singleReportDone = false;

}  // namespace

int32_t InterruptCountdown = kInterruptInterval;

void RequestInterrupt() { interrupted.store(true, std::memory_order_relaxed); }

bool InterruptRequested() { return interrupted.load(std::memory_order_relaxed); }

void ClearInterrupt() {
  interrupted.store(false, std::memory_order_relaxed);
  interruptReported = false;
  InterruptCountdown = kInterruptInterval;
}

bool CheckInterrupt() {
  InterruptCountdown = kInterruptInterval;
  if (!InterruptRequested() && ScriptHooks.InterruptWanted && ScriptHooks.InterruptWanted()) RequestInterrupt();
  if (!InterruptRequested()) return false;
  InterruptCountdown = 0;
  return true;
}

bool StopReportWanted() {
  if (Interp.Fault == kInterrupted) return !std::exchange(interruptReported, true);
  return !singleReportActive || !std::exchange(singleReportDone, true);
}

// Nested ones share the outermost one's single report.
KSingleStopReport::KSingleStopReport() : outer_(!singleReportActive) {
  if (!outer_) return;
  singleReportActive = true;
  singleReportDone = false;
}

KSingleStopReport::~KSingleStopReport() {
  if (outer_) singleReportActive = false;
}

}  // namespace kx

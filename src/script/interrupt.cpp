// The interrupt flag that stops runaway code, and which stopped runs are
// reported.
#include <atomic>
#include <utility>

#include "script/script_local.h"

namespace kx {

namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestInterrupt() { interrupted.store(true, std::memory_order_relaxed); }

bool InterruptRequested() { return interrupted.load(std::memory_order_relaxed); }

void ClearInterrupt() {
  interrupted.store(false, std::memory_order_relaxed);
  Interp.Interrupt.Reported = false;
  Interp.Interrupt.Countdown = kInterruptInterval;
}

bool CheckInterrupt() {
  Interp.Interrupt.Countdown = kInterruptInterval;
  if (!InterruptRequested() && ScriptHooks.InterruptWanted && ScriptHooks.InterruptWanted()) RequestInterrupt();
  if (!InterruptRequested()) return false;
  Interp.Interrupt.Countdown = 0;
  return true;
}

bool StopReportWanted() {
  KInterruptState& state = Interp.Interrupt;
  if (Interp.Fault == kInterrupted) return !std::exchange(state.Reported, true);
  return !state.SingleReportActive || !std::exchange(state.SingleReportDone, true);
}

// Nested ones share the outermost one's single report.
KSingleStopReport::KSingleStopReport() : outer_(!Interp.Interrupt.SingleReportActive) {
  if (!outer_) return;
  Interp.Interrupt.SingleReportActive = true;
  Interp.Interrupt.SingleReportDone = false;
}

KSingleStopReport::~KSingleStopReport() {
  if (outer_) Interp.Interrupt.SingleReportActive = false;
}

}  // namespace kx

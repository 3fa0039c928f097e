// Time spent per phase of the frame, for --profile.
#include <atomic>
#include <chrono>
#include <cstdio>

#include "core/kcore.h"

namespace kx {

namespace {

struct KProfile {
  bool On = false;
  // One row per phase, indexed by the phase's value. These fields are plain, not atomic; PhaseNs
  // is the copy that other threads read.
  KProfileRow Rows[static_cast<size_t>(KProfilePhase::Count)];
};
KProfile Profile;
// The totals again, in whole nanoseconds that another thread may read while
// the sound device's thread adds to them.
std::atomic<int64_t> PhaseNs[static_cast<size_t>(KProfilePhase::Count)];

constexpr const char* kPhaseNames[] = {
    "state update",  "OnUpdate",  "OnRender update", "model updates",   "collisions",
    "producers",     "render",    "OnRender",        "state OnRender",  "synth",
};
// There must be exactly one name per phase, or the build fails.
static_assert(std::size(kPhaseNames) == static_cast<size_t>(KProfilePhase::Count));

}  // namespace

int64_t MonotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void StartProfiling() {
  // Restarting clears every row and total, then turns profiling on.
  Profile = KProfile{true, {}};
  for (std::atomic<int64_t>& ns : PhaseNs) ns.store(0, std::memory_order_relaxed);
}

bool ProfilingOn() { return Profile.On; }

const KProfileRow& ProfileRow(KProfilePhase phase) { return Profile.Rows[static_cast<size_t>(phase)]; }

int64_t ProfileNanoseconds(KProfilePhase phase) {
  return PhaseNs[static_cast<size_t>(phase)].load(std::memory_order_relaxed);
}

KProfileScope::KProfileScope(KProfilePhase phase) {
  if (!Profile.On) return;
  row_ = &Profile.Rows[static_cast<size_t>(phase)];
  // Depth counts nested scopes of the same phase. Only the outermost one starts the clock, so
  // nested time is counted once.
  if (row_->Depth++ == 0) startNs_ = MonotonicNanoseconds();
}

KProfileScope::~KProfileScope() {
  // Inner scopes only lower the depth. The outermost one records the elapsed time.
  if (!row_ || --row_->Depth > 0) return;
  const int64_t ns = MonotonicNanoseconds() - startNs_;
  // The pointer difference gives the phase's index into PhaseNs.
  PhaseNs[row_ - Profile.Rows].fetch_add(ns, std::memory_order_relaxed);
  const double seconds = static_cast<double>(ns) * 1e-9;
  row_->Calls++;
  row_->TotalSeconds += seconds;
  // Worst is the longest single outermost scope seen.
  if (seconds > row_->WorstSeconds) row_->WorstSeconds = seconds;
}

std::string ProfileTable(int64_t frames) {
  std::string table = "korrix: profile of " + std::to_string(frames) + " frames (milliseconds; render includes the "
                      "OnRender lists)\n";
  char line[128];
  std::snprintf(line, sizeof line, "  %-16s %10s %12s %12s %10s\n", "phase", "calls", "total", "per frame", "worst");
  table += line;
  for (size_t i = 0; i < std::size(kPhaseNames); i++) {
    const KProfileRow& row = Profile.Rows[i];
    std::snprintf(line, sizeof line, "  %-16s %10lld %12.3f %12.4f %10.3f\n", kPhaseNames[i],
                  static_cast<long long>(row.Calls), row.TotalSeconds * 1e3,
                  frames > 0 ? row.TotalSeconds * 1e3 / static_cast<double>(frames) : 0.0, row.WorstSeconds * 1e3);
    table += line;
  }
  return table;
}

}  // namespace kx

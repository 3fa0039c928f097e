// Ending a run from outside: SIGINT, SIGTERM and --time-limit. The handlers
// only raise the script interrupt flag, which the frame loop and every
// looping script look at, so the run ends through the usual shutdown: the
// window closes, the sound output and its WAV file are finished, and data
// files (each written whole) stay as they are.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/app_local.h"
#include "platform/kplatform.h"
#include "script/kscript.h"

namespace kx {

namespace {

// After the time limit, how long a clean stop may take before the program
// ends at once (the interrupt reaches scripts, not every long computation).
constexpr time_t kStopGraceSeconds = 10;
// A year: longer limits are taken as this.
constexpr double kLongestLimitSeconds = 365.0 * 24 * 3600;

void WriteRaw(const char* text) {
  size_t n = 0;
  while (text[n]) n++;
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, text, n);
}

// A second signal means the clean stop is not happening: end at once.
void EndAtOnce(int signal) {
  if (signal == SIGALRM) {
    WriteRaw("korrix: the run did not stop after its time limit; ending at once\n");
    _exit(kTimeLimitStatus);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void OnStopSignal(int signal) {
  if (RunLocal.StopSignal != 0) return EndAtOnce(signal);
  RunLocal.StopSignal = signal;
  RequestInterrupt();
}

const char* SignalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

}  // namespace

void InstallStopHandlers(double timeLimit) {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGALRM}) sigaddset(&action.sa_mask, signal);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  if (timeLimit <= 0) return;
  sigaction(SIGALRM, &action, nullptr);
  // Microseconds, at least one (a zero timer would never fire).
  const int64_t limit = static_cast<int64_t>(std::clamp(timeLimit * 1e6, 1.0, kLongestLimitSeconds * 1e6));
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(limit / 1000000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(limit % 1000000);
  timer.it_interval.tv_sec = kStopGraceSeconds;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

int FinishStoppedRun(int status) {
  if (!FinishInputRecording() && status == 0) status = 1;
  const int signal = RunLocal.StopSignal;
  if (signal == 0) return status;
  if (signal == SIGALRM) {
    std::fprintf(stderr, "korrix: stopped at the time limit (--time-limit %g)\n", RunState.CommandLine.TimeLimit);
    return kTimeLimitStatus;
  }
  std::fprintf(stderr, "korrix: stopped by %s\n", SignalName(signal));
  std::fflush(nullptr);  // the signal's default action flushes nothing
  // Ending by the same signal tells the shell (or whatever started us) why.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
  return 128 + signal;
}

}  // namespace kx

// What the fuzz targets share: a fatal error becomes an exception the
// target catches, so a malformed input ends its own run and the next input
// starts on a clean slate.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/kapp.h"

using namespace kx;

struct FuzzFatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void ThrowFuzzFatal(const std::string& text) { throw FuzzFatal(text); }

// Registers the classes and installs the throwing handler, once.
inline void FuzzStartOnce() {
  static bool ready = [] {
    RegisterAllClasses();
    SetFatalErrorHandler(ThrowFuzzFatal);
    return true;
  }();
  (void)ready;
}

// A broken promise of the code under test: abort, so the fuzzer keeps the
// input as a finding.
#define FUZZ_REQUIRE(condition)                                                         \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "%s:%d: requirement failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

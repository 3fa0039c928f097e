// Fuzz target for the project block reader: any input must either load or
// end in the fatal error, never read outside the block.
//
//   CXX=clang++ cmake -S . -B build-fuzz -DKORRIX_FUZZ=ON && cmake --build build-fuzz --target project_reader_fuzz
//   build-fuzz/fuzz/project_reader_fuzz -max_total_time=60
#include <cstdint>
#include <stdexcept>
#include <string>

#include "app/kapp.h"

namespace {

struct FuzzFatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowFatal(const std::string& text) { throw FuzzFatal(text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    RegisterAllClasses();
    SetFatalErrorHandler(ThrowFatal);
    return true;
  }();
  (void)ready;
  if (size > INT32_MAX) return 0;
  try {
    delete ReadProject(data, static_cast<int32_t>(size));
  } catch (const FuzzFatal&) {
  }
  return 0;
}

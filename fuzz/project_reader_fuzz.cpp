// Any block either loads or ends in the fatal error, never reading outside
// the block.
#include "fuzz_support.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartOnce();
  if (size > INT32_MAX) return 0;
  try {
    delete ReadProject(data, static_cast<int32_t>(size));
  } catch (const FuzzFatal&) {
  }
  return 0;
}

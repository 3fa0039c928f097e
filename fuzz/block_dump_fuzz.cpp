// korrixc dump of any block: its source form, or the fatal error naming the
// problem; never a read outside the block.
#include "fuzz_support.h"
#include "korrixc/korrixc.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartOnce();
  if (size > INT32_MAX) return 0;
  try {
    DumpProject(data, static_cast<int32_t>(size));
  } catch (const FuzzFatal&) {
  }
  return 0;
}

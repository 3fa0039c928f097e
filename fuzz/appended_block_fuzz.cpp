// The finder of a block appended to an executable: whatever the image ends
// with, a block it reports lies inside the image, before the marker.
#include "fuzz_support.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t offset = -1;
  int32_t blockSize = -1;
  if (!FindAppendedBlock(data, static_cast<int64_t>(size), offset, blockSize)) return 0;
  FUZZ_REQUIRE(offset >= 0 && blockSize >= 0);
  FUZZ_REQUIRE(offset + blockSize + 4 <= static_cast<int64_t>(size));
  return 0;
}

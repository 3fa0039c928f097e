// korrixc dump of a block with a place map whose lines are anything: the
// names it takes from the map never make the dump build other bytes than
// the dump without them, and nothing is read outside the block. The first two bytes say how many
// of the last bytes are the map's lines; a header that fits the block goes
// before them.
#include <algorithm>
#include <cstdio>

#include "fuzz_support.h"
#include "korrixc/korrixc.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartOnce();
  if (size < 2 || size > INT32_MAX) return 0;
  size_t mapBytes = std::min<size_t>(data[0] | data[1] << 8, size - 2);
  size_t blockBytes = size - 2 - mapBytes;
  std::string block(reinterpret_cast<const char*>(data + 2), blockBytes);
  std::string lines(reinterpret_cast<const char*>(data + 2 + blockBytes), mapBytes);
  std::string plain, named;
  try {
    plain = DumpProject(data + 2, static_cast<int32_t>(blockBytes));
    named = DumpProject(data + 2, static_cast<int32_t>(blockBytes), FormatPlaceMap(block, {}) + lines);
  } catch (const FuzzFatal&) {
    return 0;
  }
  std::string plainBlock;
  try {
    plainBlock = BuildProject("dumped.kxp", plain).Block;
  } catch (const KxcError&) {
    return 0;
  }
  try {
    FUZZ_REQUIRE(BuildProject("dumped.kxp", named).Block == plainBlock);
  } catch (const KxcError& e) {
    std::fprintf(stderr, "names from the map made a dump that does not build:\n%s\n%s\n", e.what(), named.c_str());
    std::abort();
  }
  return 0;
}

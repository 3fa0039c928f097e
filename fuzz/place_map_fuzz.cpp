// Place maps beside blocks: any text is refused with a reason, or read into
// entries with rising indices and plain texts, and applying them to a tree
// places only components that exist. Map and block come from one input:
// the first byte says how many of the rest are the block.
#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz_support.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartOnce();
  if (size == 0) return 0;
  size_t blockBytes = std::min<size_t>(data[0], size - 1);
  std::string block(reinterpret_cast<const char*>(data + 1), blockBytes);
  std::string text(reinterpret_cast<const char*>(data + 1 + blockBytes), size - 1 - blockBytes);
  // Half the inputs get the right header, so the lines are reached.
  if (blockBytes % 2 == 0) text = FormatPlaceMap(block, {}) + text;
  std::vector<KPlaceMapEntry> entries;
  std::string why;
  if (!ReadPlaceMap(text, block, entries, why)) {
    FUZZ_REQUIRE(!why.empty() && entries.empty());
    return 0;
  }
  for (size_t i = 0; i < entries.size(); i++) {
    FUZZ_REQUIRE(i == 0 || entries[i].Index > entries[i - 1].Index);
    FUZZ_REQUIRE(entries[i].Place.Where.find_first_of("\t\n") == std::string::npos);
    FUZZ_REQUIRE(entries[i].Numbers.find_first_of("\t\n") == std::string::npos);
  }
  FUZZ_REQUIRE(ReadPlaceMap(FormatPlaceMap(block, entries), block, entries, why));
  KSourcePlaces places;
  std::unique_ptr<TKComponent> root(CreateComponent(static_cast<int>(KClassId::TKApplication), nullptr));
  ApplyPlaceMap(root.get(), entries, places);
  FUZZ_REQUIRE(!root->Place || (!entries.empty() && entries[0].Index == 0));
  return 0;
}

// korrixc build of any source text: a source either fails with messages or
// gives a block that the runtime reads, and the dump of that block builds
// into the same bytes.
#include "fuzz_support.h"
#include "korrixc/korrixc.h"

using namespace kx;

namespace {

// Files named by the source are looked for beside it: in a folder that does
// not exist, so an input cannot depend on the machine's files.
constexpr const char* kSourcePath = "/nonexistent-fuzz-folder/source.kxp";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartOnce();
  std::string text(reinterpret_cast<const char*>(data), size);
  KxcProject project;
  try {
    project = BuildProject(kSourcePath, text);
  } catch (const KxcError&) {
    return 0;
  }
  const std::string& block = project.Block;
  FUZZ_REQUIRE(block.size() <= static_cast<size_t>(INT32_MAX));
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  const auto length = static_cast<int32_t>(block.size());
  try {
    delete ReadProject(bytes, length);
  } catch (const FuzzFatal& e) {
    std::fprintf(stderr, "a built block does not read back: %s\n", e.what());
    std::abort();
  }
  std::string dumped = DumpProject(bytes, length);
  try {
    FUZZ_REQUIRE(BuildProject(kSourcePath, dumped).Block == block);
  } catch (const KxcError& e) {
    std::fprintf(stderr, "the dump of a built block does not build:\n%s\n%s\n", e.what(), dumped.c_str());
    std::abort();
  }
  return 0;
}

// The runtime's command line, parsed without running anything: the input
// is the arguments, separated by zero bytes. Whatever it holds, an accepted
// line has values a run can use.
#include <cmath>
#include <vector>

#include "fuzz_support.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"korrix"};
  std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  KCommandLine line;
  std::string error;
  if (!ParseCommandLine(static_cast<int>(args.size()), argv.data(), line, error)) {
    FUZZ_REQUIRE(!error.empty());
    return 0;
  }
  FUZZ_REQUIRE(line.Frames >= 0);
  FUZZ_REQUIRE(std::isfinite(line.FixedStep) && line.FixedStep >= 0);
  FUZZ_REQUIRE(std::isfinite(line.TimeLimit) && line.TimeLimit >= 0);
  return 0;
}

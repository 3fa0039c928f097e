// Fatal errors and warnings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/kcore.h"

namespace kx {

namespace {

void DefaultFatalHandler(const std::string& text) {
  std::fprintf(stderr, "KORRIX Error: %s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

FatalErrorHandler fatalHandler = DefaultFatalHandler;

}  // namespace

void FatalError(const std::string& text) {
  fatalHandler(text);
  std::_Exit(1);
}

FatalErrorHandler SetFatalErrorHandler(FatalErrorHandler handler) {
  FatalErrorHandler previous = fatalHandler;
  fatalHandler = handler ? handler : DefaultFatalHandler;
  return previous == DefaultFatalHandler ? nullptr : previous;
}

void WarnOnce(const std::string& text) {
  static std::mutex lock;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> guard(lock);
  if (said.insert(text).second) std::fprintf(stderr, "korrix: warning: %s\n", text.c_str());
}

const char* NewString(const char* text, std::size_t length) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<char[]>> strings;
  auto copy = std::make_unique<char[]>(length + 1);
  std::memcpy(copy.get(), text, length);
  copy[length] = 0;
  std::lock_guard<std::mutex> guard(lock);
  strings.push_back(std::move(copy));
  return strings.back().get();
}

}  // namespace kx

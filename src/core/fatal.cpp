// Fatal errors and warnings.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "core/kcore.h"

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

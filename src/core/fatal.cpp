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

// Prints the text and ends at once with _Exit, which skips exit handlers and static destructors.
void DefaultFatalHandler(const std::string& text) {
  std::fprintf(stderr, "KORRIX Error: %s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

FatalErrorHandler fatalHandler = DefaultFatalHandler;

}  // namespace

void FatalError(const std::string& text) {
  // Exits even when a replacement handler returns, which keeps FatalError noreturn.
  fatalHandler(text);
  std::_Exit(1);
}

FatalErrorHandler SetFatalErrorHandler(FatalErrorHandler handler) {
  FatalErrorHandler previous = fatalHandler;
  fatalHandler = handler ? handler : DefaultFatalHandler;
  // nullptr stands for the default handler, so a caller can pass the result straight back to
  // restore the one it replaced.
  return previous == DefaultFatalHandler ? nullptr : previous;
}

namespace {

// The run's messages in the order they were said; the first ones are kept,
// so a project that warns without end cannot fill the memory.
constexpr size_t kKeptMessages = 500;
std::mutex messagesLock;
std::vector<std::string> keptMessages;
size_t messagesSaid = 0;

}  // namespace

void KeepRunMessage(const std::string& text) {
  std::lock_guard<std::mutex> guard(messagesLock);
  // Messages after the first 500 are counted but not kept.
  if (keptMessages.size() < kKeptMessages) keptMessages.push_back(text);
  messagesSaid++;
}

// A from at or past the kept count appends nothing. The returned total, compared with the kept
// count, tells how many messages were dropped.
size_t RunMessages(size_t from, std::vector<std::string>& out) {
  std::lock_guard<std::mutex> guard(messagesLock);
  for (size_t i = from; i < keptMessages.size(); i++) out.push_back(keptMessages[i]);
  return messagesSaid;
}

void WarnOnce(const std::string& text) {
  static std::mutex lock;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> guard(lock);
  // The lock is held while printing, so warnings from different threads do not interleave and each
  // distinct text is printed once.
  if (!said.insert(text).second) return;
  std::fprintf(stderr, "korrix: warning: %s\n", text.c_str());
  KeepRunMessage("warning: " + text);
}

const char* NewString(const char* text, std::size_t length) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<char[]>> strings;
  // The copy is made outside the lock, and only the append is locked. The added terminating zero
  // means text need not be terminated. Stored strings are never freed.
  auto copy = std::make_unique<char[]>(length + 1);
  std::memcpy(copy.get(), text, length);
  copy[length] = 0;
  std::lock_guard<std::mutex> guard(lock);
  strings.push_back(std::move(copy));
  return strings.back().get();
}

}  // namespace kx

// Support for the authoring tests: build a source, read its block back as
// the runtime does, and find components by the names the source gave.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korrixc/korrixc.h"
#include "ktest.h"

using namespace kx;

struct Loaded {
  std::unique_ptr<TKComponent> Root;
  std::map<std::string, TKComponent*> Names;
  std::string Block;
  TKComponent* operator[](const std::string& name) const;
  template <class T> T* As(const std::string& name) const { return ComponentAs<T>((*this)[name]); }
};

// Builds `source`, checks that the dump of its block builds back to the
// same bytes, and reads the block. Test failures are reported on the way.
Loaded BuildAndLoad(const std::string& source);

// The block of a dump of `block`, rebuilt.
std::string DumpAndRebuild(const std::string& block);

// A source that must not build: its message, "file:line:column: text"
// (all of them, one a line); or each of its messages.
std::string BuildError(const std::string& source);
std::vector<std::string> BuildErrors(const std::string& source, const KxcBuildOptions& options = {});

// Line and column of a message "file:line:column: text".
struct ErrorPlace {
  int Line = 0, Column = 0;
  std::string Text;
};
ErrorPlace PlaceOf(const std::string& message);

// A source with "@" at each place a message must point at: the source
// without them, and the places in order.
struct Marked {
  std::string Source;
  std::vector<ErrorPlace> Places;
};
Marked Unmark(const std::string& marked);

// Builds a marked source that must fail: its first message contains
// `message` and points at the source's first mark.
void ExpectErrorAtMark(const std::string& marked, const std::string& message);

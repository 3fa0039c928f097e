// The files of one build and what the build found wrong in them.
#include <algorithm>

#include "korrixc/korrixc_local.h"

using namespace kx;

namespace kxc {

size_t SourceSet::Add(std::string path, std::string text, size_t includedAt, bool shipped) {
  size_t base = end_;
  // One byte past each file keeps its end offset inside its own range.
  end_ += text.size() + 1;
  files_.push_back({SourceFile(std::move(path), std::move(text)), base, includedAt, shipped});
  return base;
}

size_t SourceSet::IndexAt(size_t offset) const {
  auto it = std::upper_bound(files_.begin(), files_.end(), offset, [](size_t o, const Entry& e) { return o < e.Base; });
  return it == files_.begin() ? 0 : static_cast<size_t>(it - files_.begin()) - 1;
}

std::string SourceSet::Where(size_t offset) const {
  const Entry& e = files_[IndexAt(offset)];
  return e.File.Where(offset - e.Base);
}

std::vector<size_t> SourceSet::OrderKey(size_t offset) const {
  std::vector<size_t> key{offset};
  for (size_t i = IndexAt(offset); files_[i].IncludedAt != kNotIncluded; i = IndexAt(files_[i].IncludedAt))
    key.insert(key.begin(), files_[i].IncludedAt);
  return key;
}

void Diagnostics::Error(const SourceError& e) {
  if (e.Consequence) return;
  errors_++;
  Add(e, e.what(), false);
}

void Diagnostics::Warning(const SourcePlace& place, const std::string& message) {
  warnings_++;
  Add(place, message, true);
}

void Diagnostics::Add(const SourcePlace& place, const std::string& message, bool warning) {
  entries_.push_back({sources_.OrderKey(place.Offset), place, message, warning});
  // A source can hold millions of mistakes; only the first ones are shown.
  if (entries_.size() > 20 * kShown) Trim();
}

// Keeps the first kShown entries in reading order and counts the others.
void Diagnostics::Trim() const {
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.Key < b.Key; });
  for (size_t i = kShown; i < entries_.size(); i++) (entries_[i].IsWarning ? droppedWarnings_ : droppedErrors_)++;
  if (entries_.size() > kShown) entries_.resize(kShown);
}

std::vector<std::string> Diagnostics::Messages(const std::string& path) const {
  Trim();
  std::vector<std::string> out;
  for (const Entry& e : entries_) {
    std::string text = sources_.Where(e.Place.Offset) + ": " + (e.IsWarning ? "warning: " : "") + e.Message;
    if (e.Place.CodeLine > 0)
      text += " (line " + std::to_string(e.Place.CodeLine) + ", column " + std::to_string(e.Place.CodeColumn) + " of the code)";
    out.push_back(text);
  }
  auto count = [](size_t n, const char* what) { return std::to_string(n) + " more " + what + (n == 1 ? "" : "s"); };
  if (droppedErrors_ || droppedWarnings_) {
    std::string rest = droppedErrors_ ? count(droppedErrors_, "error") : "";
    if (droppedWarnings_) rest += (rest.empty() ? "" : " and ") + count(droppedWarnings_, "warning");
    out.push_back(path + ": " + rest + " not shown");
  }
  return out;
}

}  // namespace kxc

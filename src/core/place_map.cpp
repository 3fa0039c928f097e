// Place maps: the source places of a block's components in a file beside
// it. The file comes from outside like the block, so it is read as
// untrusted text: every field is checked and any fault refuses the map.
#include <cinttypes>
#include <cstdio>

#include "core/kcore.h"

namespace kx {
namespace {

constexpr const char* kMagic = "korrix-places 1";
constexpr size_t kMaxText = 4096;  // of one place or label

uint32_t Fnv1a(const std::string& bytes) {
  uint32_t h = 2166136261u;
  for (unsigned char b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

// The header ties a map to one block: the magic, the block's length in bytes and its hash in eight
// hex digits, then a newline. A block of a different length or hash gives a different header.
std::string Header(const std::string& block) {
  char line[80];
  std::snprintf(line, sizeof line, "%s %zu %08" PRIx32 "\n", kMagic, block.size(), Fnv1a(block));
  return line;
}

// A field must fit on one line of the map. It may hold no tab, carriage return or newline, and at
// most kMaxText bytes. An empty string passes here.
bool Plain(const std::string& text) {
  return text.size() <= kMaxText && text.find_first_of("\t\n\r") == std::string::npos;
}

// "index<TAB>where<TAB>label[<TAB>numbers]"; the index rises from line to line.
bool ReadEntry(const std::string& line, int64_t after, KPlaceMapEntry& e) {
  // A missing tab carries npos forward, so every later tab position is npos too.
  size_t tab1 = line.find('\t'), tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
  size_t tab3 = tab2 == std::string::npos ? tab2 : line.find('\t', tab2 + 1);
  // At least two tabs are needed, and the index must have 1 to 10 digits. Ten digits stay well
  // inside uint64_t, so a value above UINT32_MAX is caught below rather than wrapping.
  if (tab2 == std::string::npos || tab1 == 0 || tab1 > 10) return false;
  uint64_t index = 0;
  for (size_t i = 0; i < tab1; i++) {
    if (line[i] < '0' || line[i] > '9') return false;
    index = index * 10 + static_cast<uint64_t>(line[i] - '0');
  }
  e.Place.Where = line.substr(tab1 + 1, tab2 - tab1 - 1);
  // A substr length of npos takes the rest of the line, so the label ends at the third tab or at
  // the end of the line.
  e.Place.Label = line.substr(tab2 + 1, tab3 == std::string::npos ? tab3 : tab3 - tab2 - 1);
  e.Numbers = tab3 == std::string::npos ? "" : line.substr(tab3 + 1);
  e.Index = static_cast<uint32_t>(index);
  // The index must rise strictly. With after = 3, an index of 3 is refused and 4 is accepted. The
  // first line is read with after = -1, so it may use 0. e is already filled when this returns
  // false, and the caller drops it.
  return index <= UINT32_MAX && static_cast<int64_t>(index) > after && !e.Place.Where.empty() && Plain(e.Place.Where) &&
         Plain(e.Place.Label) && Plain(e.Numbers);
}

// Components are numbered depth-first, parent before children: the root is 0 and its first child
// is 1. Because entries rise, one cursor matches them in order. Entries past the last component's
// number are never used.
void Apply(TKComponent* c, const std::vector<KPlaceMapEntry>& entries, size_t& next, uint32_t& index,
           KSourcePlaces& places) {
  if (next < entries.size() && entries[next].Index == index) {
    c->Place = places.Add(entries[next].Place.Where, entries[next].Place.Label);
    next++;
  }
  index++;
  ForEachChild(c, [&](TKComponent* child) { Apply(child, entries, next, index, places); });
}

}  // namespace

std::string FormatPlaceMap(const std::string& block, const std::vector<KPlaceMapEntry>& entries) {
  std::string out = Header(block);
  // Writing skips entries that reading would refuse for their text. It does not check that the
  // indexes rise.
  for (const KPlaceMapEntry& e : entries)
    if (Plain(e.Place.Where) && Plain(e.Place.Label) && Plain(e.Numbers) && !e.Place.Where.empty())
      out += std::to_string(e.Index) + "\t" + e.Place.Where + "\t" + e.Place.Label + (e.Numbers.empty() ? "" : "\t" + e.Numbers) + "\n";
  return out;
}

bool ReadPlaceMap(const std::string& text, const std::string& block, std::vector<KPlaceMapEntry>& out, std::string& why) {
  out.clear();
  std::string header = Header(block);
  // Each failure sets why and returns false through a comma expression.
  if (text.compare(0, std::string(kMagic).size(), kMagic) != 0) return why = "it is not a place map", false;
  // The magic matched, but the length or hash differs.
  if (text.compare(0, header.size(), header) != 0) return why = "it was made for another block", false;
  int64_t last = -1;
  for (size_t at = header.size(); at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return why = "its last line is cut off", out.clear(), false;
    KPlaceMapEntry e;
    if (!ReadEntry(text.substr(at, end - at), last, e))
      return why = "line " + std::to_string(out.size() + 2) + " is damaged", out.clear(), false;
    last = e.Index;
    out.push_back(std::move(e));
    at = end + 1;
  }
  return true;
}

void ApplyPlaceMap(TKComponent* root, const std::vector<KPlaceMapEntry>& entries, KSourcePlaces& places) {
  size_t next = 0;
  uint32_t index = 0;
  // A null root leaves the places untouched.
  if (root) Apply(root, entries, next, index, places);
}

}  // namespace kx

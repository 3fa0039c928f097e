// Looking up the reference tables, key names, and the texts of
// `korrixc classes` and docs/reference.md.
#include "korrixc/reference.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <vector>

#include "korrixc/korrixc_local.h"

using namespace kx;

namespace kxc {

// Looks up the documentation tables and key names. ClassDocGroups fixes the order of the groups,
// and the class index built from them once decides which entry FindClassDoc returns.
// FindPropertyDoc walks a class's Base chain to the first class declaring the property and matches
// that class's rows, where # in a row name matches a run of digits. PropertyRange and
// PropertyMeaning derive their answers from the row found. Key characters map to names and back:
// letters and digits name themselves, and the others come from a fixed table.
const KxValueName* KxValueNames::ByName(std::string_view name) const {
  for (const KxValueName& n : Names)
    if (name == n.Name) return &n;
  return nullptr;
}

// Linear search; with duplicate values the first entry wins.
const KxValueName* KxValueNames::ByValue(int32_t value) const {
  for (const KxValueName& n : Names)
    if (n.Value == value) return &n;
  return nullptr;
}

namespace {

// Whether `name` is `pattern` with each `#` standing for one or more
// digits; the digits of the first `#` go to `number`.
bool MatchesFamily(std::string_view pattern, std::string_view name, std::string* number = nullptr) {
  // For pattern Channel#Volume, Channel3Volume matches and sets number to 3, Channel12Volume sets
  // it to 12, and ChannelVolume fails because # needs at least one digit. The digits are taken
  // greedily, and a pattern without # is plain equality.
  size_t i = 0, j = 0;
  bool first = true;
  while (i < pattern.size() && j < name.size()) {
    if (pattern[i] != '#') {
      if (pattern[i++] != name[j++]) return false;
      continue;
    }
    size_t start = j;
    while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) j++;
    if (j == start) return false;
    if (number && first) *number = std::string(name.substr(start, j - start));
    first = false;
    i++;
  }
  return i == pattern.size() && j == name.size();
}

// Built on first use. Keys view the docs' own Class strings, and a class named in two groups keeps
// the entry of the later group.
const std::map<std::string_view, const KxClassDoc*>& ClassDocIndex() {
  static const std::map<std::string_view, const KxClassDoc*> index = [] {
    std::map<std::string_view, const KxClassDoc*> m;
    for (const KxClassGroup& group : ClassDocGroups())
      for (const KxClassDoc& doc : group.Classes) m[doc.Class] = &doc;
    return m;
  }();
  return index;
}

bool DeclaresProperty(const KClassDecl* decl, std::string_view name) {
  for (int i = 0; i < decl->PropCount; i++)
    if (name == decl->Props[i].Name) return true;
  return false;
}

}  // namespace

std::span<const KxClassGroup> ClassDocGroups() {
  static const KxClassGroup groups[] = {kAppClassDocs,    kScriptClassDocs, kGameClassDocs, kRenderClassDocs,
                                        kBitmapClassDocs, kMeshClassDocs,   kAudioClassDocs, kFileClassDocs};
  return groups;
}

const KxClassDoc* FindClassDoc(const KClassDecl* decl) {
  auto it = ClassDocIndex().find(decl->Name);
  return it == ClassDocIndex().end() ? nullptr : it->second;
}

// The search stops at the first class in the chain that declares the name. If that class has no
// doc or no matching row, the result is nullptr even when a base has a matching row.
const KxPropertyDoc* FindPropertyDoc(const KClassDecl* decl, std::string_view property) {
  for (; decl; decl = decl->Base) {
    if (!DeclaresProperty(decl, property)) continue;
    const KxClassDoc* doc = FindClassDoc(decl);
    if (!doc) return nullptr;
    for (const KxPropertyDoc& p : doc->Properties)
      if (MatchesFamily(p.Name, property)) return &p;
    return nullptr;
  }
  return nullptr;
}

const KxValueNames* PropertyValueNames(const KClassDecl* decl, std::string_view property) {
  const KxPropertyDoc* doc = FindPropertyDoc(decl, property);
  return doc ? doc->Values : nullptr;
}

// A documented range wins. Otherwise the lowest and highest named values give the range, so
// FrameRateStyle's values 0, 1 and 2 give 0..2.
bool PropertyRange(const KClassDecl* decl, std::string_view property, KxRange& range) {
  const KxPropertyDoc* doc = FindPropertyDoc(decl, property);
  if (!doc) return false;
  if (doc->HasRange) {
    range = doc->Range;
    return true;
  }
  if (!doc->Values || doc->Values->Names.empty()) return false;
  auto [lo, hi] = std::minmax_element(doc->Values->Names.begin(), doc->Values->Names.end(),
                                      [](const KxValueName& a, const KxValueName& b) { return a.Value < b.Value; });
  range = {static_cast<double>(lo->Value), static_cast<double>(hi->Value)};
  return true;
}

std::string PropertyMeaning(const KxPropertyDoc& doc, std::string_view property) {
  std::string number;
  std::string meaning = doc.Meaning;
  if (!MatchesFamily(doc.Name, property, &number) || number.empty()) return meaning;
  // The search resumes after each inserted number: with Channel3Volume, every # in
  // Channel#Volume's meaning becomes 3.
  for (size_t at = meaning.find('#'); at != std::string::npos; at = meaning.find('#', at + number.size()))
    meaning.replace(at, 1, number);
  return meaning;
}

// ---------------------------------------------------------------------------
// Key names

namespace {

// The characters of a key set that name keys other than their own letter
// or digit; the key each one queries is the runtime's (a character stands
// for the virtual key of its code, except the four arrows and the mouse
// buttons). Names are those of replayed input.
constexpr KxValueName kKeyCharacters[] = {
    {8, "Backspace", nullptr},  {9, "Tab", nullptr},       {13, "Enter", nullptr},
    {16, "Shift", nullptr},     {17, "Ctrl", nullptr},     {18, "Alt", nullptr},
    {19, "Pause", nullptr},     {20, "CapsLock", nullptr}, {27, "Escape", nullptr},
    {' ', "Space", nullptr},    {'!', "PageUp", nullptr},  {'"', "PageDown", nullptr},
    {'#', "End", nullptr},      {'$', "Home", nullptr},    {',', "PrintScreen", nullptr},
    {'-', "Insert", nullptr},   {'.', "Delete", nullptr},  {'<', "Left", nullptr},
    {'^', "Up", nullptr},       {'>', "Right", nullptr},   {'_', "Down", nullptr},
    {'{', "MouseLeft", nullptr}, {'}', "MouseRight", nullptr},
};
constexpr KxValueNames kKeyNames{kKeyCharacters};

// Every character as a one-character text: letters and digits are their
// own names.
constexpr auto kSelfNames = [] {
  // Value-initialised, so each second character is zero and every entry is a one-character C
  // string with static storage, safe to return by pointer.
  std::array<std::array<char, 2>, 256> names{};
  for (int c = 0; c < 256; c++) names[c][0] = static_cast<char>(c);
  return names;
}();

}  // namespace

// Letters and digits return themselves, others come from the table: '<' gives Left. Characters in
// neither give nullptr.
const char* KeyCharacterName(uint8_t character) {
  if (std::isalnum(character)) return kSelfNames[character].data();
  const KxValueName* n = kKeyNames.ByValue(character);
  return n ? n->Name : nullptr;
}

// A single letter or digit gives its own code, so "a" gives 97; longer names come from the table,
// as Space gives 32, and unknown names give -1.
int KeyCharacterByName(std::string_view name) {
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return static_cast<uint8_t>(name[0]);
  const KxValueName* n = kKeyNames.ByName(name);
  return n ? n->Value : -1;
}

}  // namespace kxc

// Value syntax of the source format: numbers, vectors, colours, booleans,
// references; and the exact text of every stored value for the dump.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korrixc/korrixc_local.h"
#include "korrixc/reference.h"

using namespace kx;

namespace kxc {

// ---------------------------------------------------------------------------
// Positions

SourceFile::SourceFile(std::string path, std::string text) : path_(std::move(path)), text_(std::move(text)) {
  lineStarts_.push_back(0);
  for (size_t i = 0; i < text_.size(); i++) {
    if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n')))
      lineStarts_.push_back(i + 1);
  }
}

void SourceFile::LineColumn(size_t offset, int& line, int& column) const {
  if (offset > text_.size()) offset = text_.size();
  size_t l = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) - lineStarts_.begin() - 1;
  line = static_cast<int>(l) + 1;
  column = 1;
  for (size_t i = lineStarts_[l]; i < offset; i++)
    if ((static_cast<uint8_t>(text_[i]) & 0xC0) != 0x80) column++;
}

// Formats the place as path:line:column, both numbers starting at 1.
std::string SourceFile::Where(size_t offset) const {
  int line, column;
  LineColumn(offset, line, column);
  return path_ + ":" + std::to_string(line) + ":" + std::to_string(column);
}

// ---------------------------------------------------------------------------
// Classes

const TKComponentInfo* ClassForElement(std::string_view name) {
  // An element name is tried with a "T" prefix first. "TK" is tried only when the name starts with
  // an upper-case letter.
  std::string full = "T" + std::string(name);
  if (const TKComponentInfo* info = FindClassInfoByName(full.c_str())) return info;
  // "Application" for TKApplication: the K may be left out where that is
  // not the start of a word (TKeyPress stays "KeyPress").
  if (name.empty() || !std::isupper(static_cast<unsigned char>(name[0]))) return nullptr;
  full = "TK" + std::string(name);
  return FindClassInfoByName(full.c_str());
}

// Drops the first character of the class name, so "TKApplication" becomes "KApplication".
std::string ElementName(const KClassDecl* decl) { return decl->Name + 1; }

// ---------------------------------------------------------------------------
// Numbers

namespace {

// These two bit patterns are written and read as "nan" and "-nan". Every other NaN keeps its exact
// bits in the "nan:0x..." form.
constexpr uint32_t kQuietNaN = 0x7fc00000u;
constexpr uint32_t kNegativeQuietNaN = 0xffc00000u;

// Accepts an optional sign, digits, an optional fraction and an optional exponent, and the whole
// text must match. There must be at least one mantissa digit, so ".5" and "5." pass but "." does
// not. An exponent needs its own digits, so "1e" fails. Hex, "inf" and "nan" are rejected here,
// because ParseFloat handles those itself.
bool IsDecimalNumber(std::string_view t) {
  size_t i = 0, digits = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) i++;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) i++, digits++;
  if (i < t.size() && t[i] == '.') {
    i++;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) i++, digits++;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    i++;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) i++;
    size_t expDigits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) i++, expDigits++;
    if (expDigits == 0) return false;
  }
  return i == t.size();
}

// Requires "0x" or "0X" followed by 1 to 8 hex digits. The size limit of 10 keeps every digit
// inside 32 bits. Example: "0x1F" gives 31.
bool ParseHexBits(std::string_view t, uint32_t& bits) {
  if (t.size() < 3 || t.size() > 10 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) return false;
  bits = 0;
  for (size_t i = 2; i < t.size(); i++) {
    int d = std::isdigit(static_cast<unsigned char>(t[i])) ? t[i] - '0'
            : std::isxdigit(static_cast<unsigned char>(t[i])) ? (std::tolower(t[i]) - 'a' + 10)
                                                              : -1;
    if (d < 0) return false;
    bits = bits << 4 | static_cast<uint32_t>(d);
  }
  return true;
}

}  // namespace

// The text always reads back through ParseFloat to the same bits. Whole numbers below 1e6 in
// magnitude print as plain integers, and -0 prints as "-0", which keeps its sign. Other values use
// the fewest %g digits, from 1 to 9, that round-trip. For example, 0.1f stops at "0.1". Nine
// significant digits always suffice for a float, so the loop ends on an exact text.
std::string FormatFloat(float f) {
  uint32_t bits = std::bit_cast<uint32_t>(f);
  if (std::isnan(f)) {
    if (bits == kQuietNaN) return "nan";
    if (bits == kNegativeQuietNaN) return "-nan";
    char text[24];
    std::snprintf(text, sizeof text, "nan:0x%08x", bits);
    return text;
  }
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  char text[40];
  // Whole numbers read best without an exponent: 100, not 1e+02.
  if (f == std::trunc(f) && std::fabs(f) < 1e6f) {
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(f));
    return text;
  }
  for (int precision = 1; precision <= 9; precision++) {
    std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(f));
    if (std::bit_cast<uint32_t>(std::strtof(text, nullptr)) == bits) break;
  }
  return text;
}

// Accepts the special spellings FormatFloat writes. A "nan:" form whose bits are not a NaN is
// rejected. Decimal text must pass IsDecimalNumber before strtof sees it, so strtof's hex and word
// forms never get through. Out-of-range decimals become the infinities or zero that strtof
// returns.
bool ParseFloat(std::string_view t, float& out) {
  uint32_t bits;
  if (t == "inf" || t == "+inf") return out = INFINITY, true;
  if (t == "-inf") return out = -INFINITY, true;
  if (t == "nan") return out = std::bit_cast<float>(kQuietNaN), true;
  if (t == "-nan") return out = std::bit_cast<float>(kNegativeQuietNaN), true;
  if (t.starts_with("nan:")) {
    if (!ParseHexBits(t.substr(4), bits) || !std::isnan(std::bit_cast<float>(bits))) return false;
    return out = std::bit_cast<float>(bits), true;
  }
  if (!IsDecimalNumber(t)) return false;
  out = std::strtof(std::string(t).c_str(), nullptr);
  return true;
}

// Hex text is taken as raw bits, so "0xFFFFFFFF" gives -1. Decimal digits accumulate in 64 bits.
// The loop stops past 2147483648, so nothing overflows, and that limit lets "-2147483648" through.
// The check at the end rejects "+2147483648". Empty text and a lone sign fail. A sign before hex,
// as in "-0x10", fails at the 'x'.
bool ParseInt(std::string_view t, int32_t& out) {
  uint32_t bits;
  if (ParseHexBits(t, bits)) return out = static_cast<int32_t>(bits), true;
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  if (i == t.size()) return false;
  int64_t v = 0;
  for (size_t j = i; j < t.size(); j++) {
    if (!std::isdigit(static_cast<unsigned char>(t[j]))) return false;
    v = v * 10 + (t[j] - '0');
    if (v > 2147483648LL) return false;
  }
  if (t[0] == '-') v = -v;
  if (v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// ---------------------------------------------------------------------------
// Words of a property

namespace {

struct WordNames {
  int Kind;
  const char* Names[4];
};
// Names of the 4-byte words of multi-word kinds. Vector3 has only three, and nullptr fills its
// fourth slot.
constexpr WordNames kWordNames[] = {
    {pkVector3, {"x", "y", "z", nullptr}},
    {pkColor, {"r", "g", "b", "a"}},
    {pkRect, {"x1", "y1", "x2", "y2"}},
};

}  // namespace

// Returns -1 for a kind without names or an unknown word.
int WordIndexByName(int kind, std::string_view name) {
  for (const WordNames& w : kWordNames)
    if (w.Kind == kind)
      for (int i = 0; i < 4; i++)
        if (w.Names[i] && name == w.Names[i]) return i;
  return -1;
}

// Returns nullptr for kinds without names, for indices outside 0..3 and for a vector's fourth
// word.
const char* WordName(int kind, int index) {
  for (const WordNames& w : kWordNames)
    if (w.Kind == kind && index >= 0 && index < 4) return w.Names[index];
  return nullptr;
}

// ---------------------------------------------------------------------------
// Plain values

namespace {

// Whitespace- or comma-separated tokens with their offsets.
std::vector<std::pair<std::string_view, size_t>> Tokens(std::string_view text) {
  std::vector<std::pair<std::string_view, size_t>> out;
  size_t i = 0;
  auto separator = [](char c) { return c == ',' || std::isspace(static_cast<unsigned char>(c)); };
  // Commas and whitespace both separate, and runs of them collapse, so "1,,2" is two tokens.
  // Offsets are relative to the given text.
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) i++;
    size_t start = i;
    while (i < text.size() && !separator(text[i])) i++;
    if (i > start) out.push_back({text.substr(start, i - start), start});
  }
  return out;
}

// Returns false so callers can write "return Fail(...)". `at` is an offset within the text being
// parsed.
bool Fail(std::string& error, size_t& at, size_t where, const std::string& message) {
  error = message;
  at = where;
  return false;
}

bool ParseFloats(std::string_view text, int minCount, int maxCount, bool unit, float* out, std::string& error,
                 size_t& at) {
  auto tokens = Tokens(text);
  const char* shape = maxCount == 1 ? "a number" : maxCount == 3 ? "three numbers \"x y z\"" : "four numbers";
  if (minCount == 3 && maxCount == 4) shape = "three or four numbers \"r g b [a]\"";
  // With too many tokens the error points at the first extra one. For example, "1 2 3 4" for a
  // vector points at "4". With too few tokens it points at offset 0.
  if (static_cast<int>(tokens.size()) < minCount || static_cast<int>(tokens.size()) > maxCount)
    return Fail(error, at, tokens.size() > static_cast<size_t>(maxCount) ? tokens[maxCount].second : 0,
                std::string("expected ") + shape + ", found \"" + std::string(text) + "\"");
  for (size_t i = 0; i < tokens.size(); i++) {
    if (!ParseFloat(tokens[i].first, out[i]))
      return Fail(error, at, tokens[i].second, "\"" + std::string(tokens[i].first) + "\" is not a number");
    // The negated test also rejects NaN, which compares false with both bounds.
    if (unit && !(out[i] >= 0 && out[i] <= 1))
      return Fail(error, at, tokens[i].second, "\"" + std::string(tokens[i].first) + "\" is not in 0..1");
  }
  return true;
}

// The error offset is 0 within `text`. Callers that trimmed the text add their leading spaces to
// it.
bool ParseByte(std::string_view text, uint32_t& out, std::string& error, size_t& at) {
  int32_t v;
  if (!ParseInt(text, v) || v < 0 || v > 255)
    return Fail(error, at, 0, "\"" + std::string(text) + "\" is not a whole number in 0..255");
  out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

// Integer, byte and boolean kinds parse the trimmed text. Float kinds take the untrimmed text,
// because Tokens skips spaces itself and its offsets are then already relative to `text`. Strings
// keep their surrounding spaces.
bool ParsePlainValue(int kind, std::string_view text, PropertyValue& v, std::string& error, size_t& at) {
  std::string_view trimmed = text;
  size_t lead = 0;
  while (lead < trimmed.size() && std::isspace(static_cast<unsigned char>(trimmed[lead]))) lead++;
  trimmed.remove_prefix(lead);
  while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
  bool ok = true;
  switch (kind) {
    case pkFloat: ok = ParseFloats(text, 1, 1, false, v.Floats, error, at); break;
    case pkScalar: ok = ParseFloats(text, 1, 1, true, v.Floats, error, at); break;
    case pkVector3: ok = ParseFloats(text, 3, 3, false, v.Floats, error, at); break;
    case pkRect: ok = ParseFloats(text, 4, 4, false, v.Floats, error, at); break;
    case pkColor:
      // Alpha is 1 when only three numbers are given, because ParseFloats fills only as many slots
      // as there are tokens.
      v.Floats[3] = 1;
      ok = ParseFloats(text, 3, 4, true, v.Floats, error, at);
      break;
    case pkInteger:
      if (!ParseInt(trimmed, v.Ints[0]))
        ok = Fail(error, at, lead, "\"" + std::string(trimmed) + "\" is not a whole number");
      break;
    case pkByte:
      ok = ParseByte(trimmed, v.Words[0], error, at);
      // ParseByte reports offsets within the trimmed text. Adding `lead` turns them into offsets
      // within `text`.
      at += lead;
      break;
    case pkBoolean:
      if (trimmed == "true") {
        v.Words[0] = 1;
      } else if (trimmed == "false") {
        v.Words[0] = 0;
      } else if (!ParseByte(trimmed, v.Words[0], error, at)) {
        ok = Fail(error, at, lead, "\"" + std::string(trimmed) + "\" is not true, false or a byte 0..255");
      }
      break;
    case pkString: v.String = NewString(std::string(text)); break;
    default: ok = Fail(error, at, 0, "this property cannot be given as plain text");
  }
  return ok;
}

// Inverse of ParsePlainValue. Rect and Color always print four numbers, so a colour given with
// three comes back with its alpha. Only the low 8 bits of bytes and booleans are shown. A boolean
// byte other than 0 or 1 prints as its number, for example "255".
std::string FormatPlainValue(int kind, const PropertyValue& v) {
  auto floats = [&](int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += (i ? " " : "") + FormatFloat(v.Floats[i]);
    return out;
  };
  switch (kind) {
    case pkFloat: case pkScalar: return floats(1);
    case pkVector3: return floats(3);
    case pkRect: case pkColor: return floats(4);
    case pkInteger: return std::to_string(v.Ints[0]);
    case pkByte: return std::to_string(v.Words[0] & 255);
    case pkBoolean: {
      uint32_t b = v.Words[0] & 255;
      return b == 0 ? "false" : b == 1 ? "true" : std::to_string(b);
    }
    case pkString: return v.String ? v.String : "";
    default: return "";
  }
}

// ---------------------------------------------------------------------------
// Names of values

namespace {

// `lead` receives the count of leading whitespace removed, so callers can map offsets back.
std::string_view TrimSpace(std::string_view t, size_t& lead) {
  lead = 0;
  while (lead < t.size() && std::isspace(static_cast<unsigned char>(t[lead]))) lead++;
  t.remove_prefix(lead);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

// A name that parses as an integer, such as "7", would read back as a number. Formatting therefore
// avoids such names, and ParseKeyCode reads such text as a number.
bool LooksNumeric(std::string_view text) {
  int32_t i;
  return ParseInt(text, i);
}

std::string NameList(const KxValueNames& names) {
  std::string out;
  for (const KxValueName& n : names.Names) out += (out.empty() ? "" : ", ") + std::string(n.Name);
  return out;
}

// A key set is written by key names when every space-separated word names
// a key and the words say more than one character could ("Left", "A B");
// otherwise the text is the stored characters themselves, as before names
// existed ("<>", "WASD").
bool KeySetFromNames(std::string_view text, std::string& keys) {
  std::string chars;
  size_t longest = 0, i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') i++;
    size_t start = i;
    while (i < text.size() && text[i] != ' ') i++;
    // Only spaces separate words here. Trailing spaces end the loop without adding anything.
    if (i == start) break;
    int c = KeyCharacterByName(text.substr(start, i - start));
    // One unknown word rejects the whole text, which is then stored as its characters.
    if (c <= 0) return false;
    chars.push_back(static_cast<char>(c));
    longest = std::max(longest, i - start);
  }
  // A single one-character word such as "A" stays a plain character. "A B" has two words and
  // "Left" is longer, so both are read as names.
  if (chars.size() < 2 && longest < 2) return false;
  keys = chars;
  return true;
}

// Letters and digits as they are where they do not read as names ("WASD");
// otherwise names when every character has one; the characters otherwise
// (they cannot be read as names then, because names hold letters and
// digits only and every letter and digit has a name).
std::string KeySetText(const char* keys) {
  std::string names;
  bool plain = std::all_of(keys, keys + std::strlen(keys), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  // Text made only of letters and digits is kept as typed unless it would read back as names.
  if (plain && !KeySetFromNames(keys, names)) return keys;
  std::string out;
  for (const char* k = keys; *k; k++) {
    const char* name = KeyCharacterName(static_cast<uint8_t>(*k));
    // If any character has no name, the raw characters are returned as they stand.
    if (!name) return keys;
    out += (out.empty() ? "" : " ") + std::string(name);
  }
  return out;
}

bool ParseKeyCode(std::string_view text, PropertyValue& v, std::string& error, size_t& at) {
  size_t lead;
  std::string_view t = TrimSpace(text, lead);
  int c = KeyCharacterByName(t);
  // A key name wins unless the text is numeric, so "7" means byte 7, not the key named 7.
  if (!LooksNumeric(t) && c > 0) return v.Words[0] = static_cast<uint32_t>(c), true;
  if (ParsePlainValue(pkByte, text, v, error, at)) return true;
  // The message is replaced, but the offset from ParsePlainValue is kept.
  error = "\"" + std::string(t) + "\" is neither a key name (A, 7, Space, Enter, Left...) nor a byte 0..255";
  return false;
}

bool ParseNamedValue(const KxValueNames& names, int kind, std::string_view text, PropertyValue& v, std::string& error,
                     size_t& at) {
  size_t lead;
  std::string_view t = TrimSpace(text, lead);
  // Names are tried before numbers. The value goes into Ints[0] for byte and integer kinds alike.
  if (const KxValueName* n = names.ByName(t)) {
    v.Ints[0] = n->Value;
    return true;
  }
  if (ParsePlainValue(kind, text, v, error, at)) return true;
  error = "\"" + std::string(t) + "\" is not " + (kind == pkByte ? "a byte 0..255" : "a whole number") +
          " or one of " + NameList(names);
  // The offset points at the trimmed start, replacing ParsePlainValue's offset.
  at = lead;
  return false;
}

}  // namespace

bool ParsePropertyValue(const KClassDecl* decl, const TKProperty* p, std::string_view text, PropertyValue& v,
                        std::string& error, size_t& at) {
  const KxPropertyDoc* doc = FindPropertyDoc(decl, p->Name);
  bool whole = p->Kind == pkByte || p->Kind == pkInteger;
  // When the words do not all read as key names, control falls through and the text is stored as a
  // plain string.
  if (doc && doc->KeyNames && p->Kind == pkString) {
    std::string keys;
    if (KeySetFromNames(text, keys)) return v.String = NewString(keys), true;
  } else if (doc && doc->KeyNames && p->Kind == pkByte) {
    return ParseKeyCode(text, v, error, at);
  } else if (doc && doc->Values && whole) {
    return ParseNamedValue(*doc->Values, p->Kind, text, v, error, at);
  }
  return ParsePlainValue(p->Kind, text, v, error, at);
}

std::string FormatPropertyValue(const KClassDecl* decl, const TKProperty* p, const PropertyValue& v) {
  return FormatValueOf(decl, p->Name, p->Kind, v);
}

std::string FormatValueOf(const KClassDecl* decl, std::string_view property, int kind, const PropertyValue& v) {
  const KxPropertyDoc* doc = FindPropertyDoc(decl, property);
  if (doc && doc->KeyNames && kind == pkString && v.String) return KeySetText(v.String);
  const char* name = nullptr;
  // Byte 0 gets no key name and prints as a number.
  if (doc && doc->KeyNames && kind == pkByte && v.Byte) name = KeyCharacterName(v.Byte);
  if (doc && doc->Values && (kind == pkByte || kind == pkInteger)) {
    const KxValueName* n = doc->Values->ByValue(kind == pkByte ? v.Byte : v.Ints[0]);
    if (n) name = n->Name;
  }
  // A name that looks numeric would read back as a number, so the plain number is written instead.
  return name && !LooksNumeric(name) ? name : FormatPlainValue(kind, v);
}

// Each byte becomes two lower-case hex digits. A newline and `indent` come before every
// `lineBytes` bytes, including the first, so non-empty output starts with a newline. A size of 0
// gives an empty string.
std::string HexText(const uint8_t* data, int32_t size, int lineBytes, const std::string& indent) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int32_t i = 0; i < size; i++) {
    if (i % lineBytes == 0) out += "\n" + indent;
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// ---------------------------------------------------------------------------
// Presence, names and references

bool Presence::IsPresent(TKComponent* c, const TKProperty* p) const {
  // Components not in Given use the runtime's default presence. Otherwise only the recorded
  // properties count as present.
  auto it = Given.find(c);
  if (it == Given.end()) return DefaultPropertyPresent(c, p);
  return it->second.count(p) > 0;
}

// "#" followed by an integer looks up an object id. "#abc" and unknown ids give nullptr. Anything
// else is looked up by name.
TKComponent* NameTable::Find(std::string_view ref) const {
  if (ref.starts_with("#")) {
    int32_t id;
    if (!ParseInt(ref.substr(1), id)) return nullptr;
    auto it = ById.find(id);
    return it == ById.end() ? nullptr : it->second.Component;
  }
  auto it = ByName.find(ref);
  return it == ByName.end() ? nullptr : it->second.Component;
}

namespace {

// `offset` advances past leading whitespace, so errors point at the name itself in the source.
std::string_view Trim(std::string_view t, size_t& offset) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1), offset++;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

TKComponent* FindTarget(const NameTable& names, std::string_view name, size_t offset) {
  TKComponent* target = names.Find(name);
  if (target) return target;
  SourceError error(offset, name.starts_with("#") ? "no component has the object id " + std::string(name.substr(1))
                                                  : "unknown name \"" + std::string(name) + "\"");
  // Names marked lost give errors that Diagnostics::Error drops, because they follow from an error
  // already counted.
  error.Consequence = names.IsLost(name);
  throw error;
}

}  // namespace

std::string WithArticle(const std::string& noun) {
  // The article is chosen by the first letter alone.
  bool vowel = !noun.empty() && std::strchr("AEIOUaeiou", noun[0]);
  return (vowel ? "an " : "a ") + noun;
}

TKComponent* ParseComponentRef(const NameTable& names, std::string_view text, size_t offset, const KClassDecl* required,
                               const std::string& what) {
  text = Trim(text, offset);
  // Empty text or "null" means no component, and nothing is looked up.
  if (text.empty() || text == "null") return nullptr;
  TKComponent* target = FindTarget(names, text, offset);
  // A component whose class is not the required one is an error, even though its name resolves.
  if (required && !ClassIsA(target->ClassDecl(), required))
    throw SourceError(offset, what + " must refer to " + WithArticle(ElementName(required)) + ", and \"" +
                                  std::string(text) + "\" is " + WithArticle(ElementName(target->ClassDecl())));
  return target;
}

// Reads Name.Property or Name.Property.Word. Empty text or "null" gives an empty reference.
KPropertyRef ParsePropertyRef(const NameTable& names, std::string_view text, size_t offset) {
  text = Trim(text, offset);
  if (text.empty() || text == "null") return {};
  size_t dot = text.find('.');
  if (dot == std::string_view::npos)
    throw SourceError(offset, "\"" + std::string(text) + "\" is not a property reference (Name.Property)");
  TKComponent* target = FindTarget(names, text.substr(0, dot), offset);
  std::string_view rest = text.substr(dot + 1);
  size_t dot2 = rest.find('.');
  std::string propName(rest.substr(0, dot2));
  TKProperty* p = GetProperties(target)->FindByName(propName.c_str());
  if (!p)
    throw SourceError(offset + dot + 1, ElementName(target->ClassDecl()) + " has no property \"" + propName + "\"");
  KPropertyRef ref{target, p, 0};
  if (dot2 == std::string_view::npos) return ref;
  std::string_view word = rest.substr(dot2 + 1);
  // Both dots are skipped: the word starts after the first dot, then dot2 characters, then the
  // second dot.
  size_t wordAt = offset + dot + 2 + dot2;
  int32_t index = WordIndexByName(p->Kind, word);
  // A word may be given by name (x, r, x1...) or by number. A word that is neither gives -1.
  if (index < 0 && !ParseInt(word, index)) index = -1;
  int words = PropertyKindWidth(p->Kind) / 4;
  // `words` is the kind's width divided by 4, so a width of 16 allows words 0..3. Index 0 passes
  // whatever the width.
  if (index < 0 || (index > 0 && index >= words))
    throw SourceError(wordAt, "\"" + std::string(word) + "\" is not a word of " + propName + " (a " +
                                  PropertyKindName(p->Kind) + ")");
  ref.Index = index;
  return ref;
}

}  // namespace kxc

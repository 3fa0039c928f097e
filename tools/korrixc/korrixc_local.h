// korrixc internals shared by build, dump and the script compiler.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/kcore.h"
#include "korrixc/korrixc.h"

namespace kxc {

// ---------------------------------------------------------------------------
// Source text and positions

// A source file held whole, with line starts for offset -> line:column.
class SourceFile {
 public:
  SourceFile(std::string path, std::string text);
  const std::string& Path() const { return path_; }
  const std::string& Text() const { return text_; }
  // 1-based line and column (columns count characters, not bytes).
  void LineColumn(size_t offset, int& line, int& column) const;
  std::string Where(size_t offset) const;

 private:
  std::string path_;
  std::string text_;
  std::vector<size_t> lineStarts_;
};

// Text taken from the file with each byte's offset in the file, so that
// errors inside it point at the original characters.
struct MappedText {
  std::string Text;
  std::vector<uint32_t> Offsets;  // one per byte of Text, plus one past the end
  uint32_t OffsetAt(size_t i) const { return Offsets[i < Offsets.size() ? i : Offsets.size() - 1]; }
  void Append(char c, uint32_t offset) {
    if (!Offsets.empty()) Offsets.pop_back();
    Text.push_back(c);
    Offsets.push_back(offset);
    Offsets.push_back(offset + 1);
  }
};

// A mistake in the source at a byte offset of the file. When the mistake
// lies in code, CodeLine/CodeColumn give its place inside the code text.
struct SourceError : std::runtime_error {
  SourceError(size_t offset, const std::string& message, int codeLine = 0, int codeColumn = 0)
      : std::runtime_error(message), Offset(offset), CodeLine(codeLine), CodeColumn(codeColumn) {}
  size_t Offset;
  int CodeLine;
  int CodeColumn;
};

// ---------------------------------------------------------------------------
// Classes, properties and values

// The registered class an element name designates ("Model", "KApplication"
// or "Application"), or nullptr.
const TKComponentInfo* ClassForElement(std::string_view name);
// The element name of a class: its name without the leading T.
std::string ElementName(const KClassDecl* decl);
// "a Model", "an AppState".
std::string WithArticle(const std::string& noun);

// Float text that reads back to exactly the same 32 bits.
std::string FormatFloat(float f);
// Parses a whole token as a float (decimal, inf, -inf, nan, -nan,
// nan:0xXXXXXXXX); false when it is not one.
bool ParseFloat(std::string_view text, float& out);
// Decimal (signed) or 0x hexadecimal (32-bit pattern).
bool ParseInt(std::string_view text, int32_t& out);

// Word names of a property reference: x y z, r g b a, x1 y1 x2 y2.
int WordIndexByName(int kind, std::string_view name);
const char* WordName(int kind, int index);  // nullptr when the word has no name

// Reads the value of a plain-valued kind (every kind except references,
// lists, inline components and binary) from attribute text. On failure
// returns false with a message and the byte offset of the bad part.
bool ParsePlainValue(int kind, std::string_view text, PropertyValue& value, std::string& error, size_t& at);
// The attribute text of a plain value, exact: it parses back to the same bytes.
std::string FormatPlainValue(int kind, const PropertyValue& value);
// The same for a property of a class: an enumerated property also takes
// the names of its values, a key set or key code also takes key names
// ("Left Right Space"), and the text written uses those names.
bool ParsePropertyValue(const KClassDecl* decl, const TKProperty* p, std::string_view text, PropertyValue& value,
                        std::string& error, size_t& at);
std::string FormatPropertyValue(const KClassDecl* decl, const TKProperty* p, const PropertyValue& value);
std::string FormatValueOf(const KClassDecl* decl, std::string_view property, int kind, const PropertyValue& value);

std::string HexText(const uint8_t* data, int32_t size, int lineBytes, const std::string& indent);

// ---------------------------------------------------------------------------
// Build state shared with the compiler

// Exactly which stored properties the source gives, per component. A
// component not in the map (compiled code) stores what differs from its
// defaults.
struct Presence {
  std::map<TKComponent*, std::set<const TKProperty*>> Given;
  bool IsPresent(TKComponent* c, const TKProperty* p) const;
  void Mark(TKComponent* c, const TKProperty* p) { Given[c].insert(p); }
  void Explicit(TKComponent* c) { Given[c]; }
};

struct NamedComponent {
  TKComponent* Component;
  size_t Offset;  // where the name is given
};

// Names and object ids given in the source.
struct NameTable {
  std::map<std::string, NamedComponent, std::less<>> ByName;
  std::map<int32_t, NamedComponent> ById;
  // Resolves "Name" or "#12"; nullptr when unknown.
  TKComponent* Find(std::string_view ref) const;
};

// A code property to fill: its text (script or listing) and where it is.
struct CodeUnit {
  TKComponent* Owner;
  const TKProperty* Property;
  TKComponentList* List;
  MappedText Text;
  bool IsListing;
  size_t ElementOffset;
};

// Parses a property reference "Target.Property[.word]"; throws SourceError.
KPropertyRef ParsePropertyRef(const NameTable& names, std::string_view text, size_t offset);
// Parses a component reference "Name", "#12", "" or "null"; checks the
// required class. Throws SourceError.
TKComponent* ParseComponentRef(const NameTable& names, std::string_view text, size_t offset, const KClassDecl* required,
                               const std::string& what);

// ---------------------------------------------------------------------------
// Built-in functions of scripts, by code

// The code of a built-in function (kBuiltinSignatures), -1 when unknown.
int BuiltinCode(std::string_view name);

// ---------------------------------------------------------------------------
// Opcode listings

using PresentFn = std::function<bool(TKComponent*, const TKProperty*)>;
using RefNameFn = std::function<std::string(TKComponent*)>;

// A component reference ("" or null when none) and a property reference
// ("Name.Property.word") as the source writes them. A property reference
// without a declaration designates nothing and is written as none.
std::string FormatComponentRef(TKComponent* target, const RefNameFn& refName, const char* none);
std::string FormatPropertyRef(const KPropertyRef& ref, const RefNameFn& refName, const char* none);

// True when every component of the list is an opcode.
bool ListIsOpcodes(TKComponentList* list);
// The listing of a code list, one opcode per line; `present` tells which
// properties are stored. `notes` (may be empty) adds a comment to a line.
std::string FormatListing(TKComponentList* list, const PresentFn& present, const RefNameFn& refName,
                          const std::map<const TKComponent*, std::string>& notes, const std::string& indent);

// What reading a listing needs from the builder.
struct ListingSink {
  Presence& Present;
  std::function<void(TKComponent*, std::string_view id, size_t offset)> SetObjectId;
  std::function<void(TKComponent*, const TKProperty*, std::string text, size_t offset)> AddReference;
};
// Fills `unit.List` from listing text. Object ids and references go to the
// sink; references are resolved later with the rest of the source.
void BuildListing(const CodeUnit& unit, ListingSink& sink);

// A mistake at `pos` of a code or listing text, placed in the file.
SourceError CodeTextError(const MappedText& text, size_t pos, const std::string& message);

// ---------------------------------------------------------------------------
// Script compiler

class ScriptCompiler {
 public:
  ScriptCompiler(const NameTable& names, const SourceFile& file);
  ~ScriptCompiler();
  // Libraries first (their functions are callable from all code), then code.
  void AddLibrary(const CodeUnit& unit);
  void CompileLibraries();
  void Compile(const CodeUnit& unit);
  // Resolves calls into libraries; run once everything is compiled.
  void Finish();
  // Listing of everything compiled, with the source line of each opcode.
  std::string Listing() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kxc

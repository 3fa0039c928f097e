// korrixc internals shared by build, dump and the script compiler.
#pragma once

#include <cstdint>
#include <deque>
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

using namespace kx;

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

// Every source file of one build. Each file gets its own range of a single
// offset space, so an offset alone says which file and where in it: the
// rest of the tool keeps plain offsets across included files.
class SourceSet {
 public:
  static constexpr size_t kNotIncluded = ~size_t{0};
  // Adds a file read because of the include element at `includedAt` (an
  // offset of the including file) and returns the offset of its first byte.
  // A shipped file comes with the tool, not from a file of the author's.
  size_t Add(std::string path, std::string text, size_t includedAt = kNotIncluded, bool shipped = false);
  bool Shipped(size_t index) const { return files_[index].Shipped; }
  size_t Count() const { return files_.size(); }
  const SourceFile& File(size_t index) const { return files_[index].File; }
  size_t Base(size_t index) const { return files_[index].Base; }
  size_t IncludedAt(size_t index) const { return files_[index].IncludedAt; }
  size_t IndexAt(size_t offset) const;
  std::string Where(size_t offset) const;
  // Reading order: an included file's places come where its include element
  // is. Keys compare as vectors.
  std::vector<size_t> OrderKey(size_t offset) const;

 private:
  struct Entry {
    SourceFile File;
    size_t Base;
    size_t IncludedAt;
    bool Shipped;
  };
  std::deque<Entry> files_;  // a deque: files stay in place as more are added
  size_t end_ = 0;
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
// A consequence follows from a mistake already reported (a name whose
// element could not be built, say) and is not reported again.
struct SourcePlace {
  size_t Offset = 0;
  int CodeLine = 0;
  int CodeColumn = 0;
};
struct SourceError : std::runtime_error, SourcePlace {
  SourceError(size_t offset, const std::string& message, int codeLine = 0, int codeColumn = 0)
      : std::runtime_error(message), SourcePlace{offset, codeLine, codeColumn} {}
  bool Consequence = false;
};

// What a build found: errors, and warnings for what the runtime accepts but
// that does nothing or likely surprises. Kept until the end and then given
// in reading order, so the passes of the build may find them in any order.
class Diagnostics {
 public:
  static constexpr size_t kShown = 50;  // messages given at most
  explicit Diagnostics(const SourceSet& sources) : sources_(sources) {}
  void Error(const SourceError& e);
  void Warning(const SourcePlace& place, const std::string& message);
  // Runs `step`; a SourceError it throws is recorded and the build goes on.
  template <class Step> bool Try(Step&& step) {
    try {
      step();
      return true;
    } catch (const SourceError& e) {
      Error(e);
      return false;
    }
  }
  const SourceSet& Sources() const { return sources_; }
  size_t Errors() const { return errors_; }
  size_t Warnings() const { return warnings_; }
  // "file:line:column: message" lines (warnings marked), in reading order,
  // at most kShown of them and then a line counting the rest.
  std::vector<std::string> Messages(const std::string& path) const;

 private:
  struct Entry {
    std::vector<size_t> Key;
    SourcePlace Place;
    std::string Message;
    bool IsWarning;
  };
  void Add(const SourcePlace& place, const std::string& message, bool warning);
  void Trim() const;

  const SourceSet& sources_;
  mutable std::vector<Entry> entries_;
  mutable size_t droppedErrors_ = 0, droppedWarnings_ = 0;
  size_t errors_ = 0, warnings_ = 0;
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

// Names scripts cannot refer to: the language's keywords, and the words for
// no component and the code's own component.
bool IsReservedName(std::string_view name);
// Letters, digits and _, not starting with a digit.
bool IsIdentifier(std::string_view s);

struct NamedNumber {
  int32_t Value;
  size_t Offset;  // where the name is given
};

// Names and object ids given in the source.
struct NameTable {
  std::map<std::string, NamedComponent, std::less<>> ByName;
  // Numbers named by <Numbers Enemies="2"/>, for number properties and code.
  std::map<std::string, NamedNumber, std::less<>> Numbers;
  std::map<int32_t, NamedComponent> ById;
  // Names and "#ids" of elements that could not be built; with AllLost (a
  // file could not be read) any name may have been one.
  std::set<std::string, std::less<>> Lost;
  bool AllLost = false;
  // Resolves "Name" or "#12"; nullptr when unknown.
  TKComponent* Find(std::string_view ref) const;
  bool IsLost(std::string_view ref) const { return AllLost || Lost.count(ref) > 0; }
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
  std::function<void(TKComponent*, size_t offset)> Placed;  // where each opcode's line gives it
};
// Fills `unit.List` from listing text. Object ids and references go to the
// sink; references are resolved later with the rest of the source.
void BuildListing(const CodeUnit& unit, ListingSink& sink);

// A place in a code or listing text, placed in the file; and a mistake there.
SourcePlace CodePlace(const MappedText& text, size_t pos);
SourceError CodeTextError(const MappedText& text, size_t pos, const std::string& message);

// ---------------------------------------------------------------------------
// Uses and warnings

// Where code or a reference reaches a component (and which property of
// it, if any); the warnings look at these.
struct Use {
  TKComponent* From;
  const TKProperty* Via;  // the referring property, or the code property
  TKComponent* Target;
  const TKProperty* Property;
  SourcePlace Place;
};

// What the checks behind the warnings look at, gathered by the build.
struct GivenValue {
  TKComponent* Component;
  const TKProperty* Property;
  PropertyValue Value;
  size_t Offset;
};
struct BuildFacts {
  std::vector<GivenValue> Given;            // every plain value a source gives
  std::vector<Use> Uses;                    // every reference and property use in code
  std::map<TKComponent*, size_t> ElementAt;  // where each component's element (or listing opcode) starts
};

// Warnings about a built tree: values and uses that the runtime accepts but
// that do nothing or likely surprise.
void WarnAboutProject(const BuildFacts& facts, const NameTable& names, Diagnostics& diagnostics);
// Collisions and wall avoidance between shapes that never meet.
void WarnShapesNeverMeet(const BuildFacts& facts, Diagnostics& diagnostics);
// Sounds and music notes on channels nothing makes active.
void WarnInactiveChannels(const BuildFacts& facts, Diagnostics& diagnostics);
// Whether code or a property reference reaches a property of `c`, and so
// may change what it holds at run time.
bool PropertiesReached(const BuildFacts& facts, const TKComponent* c);

// ---------------------------------------------------------------------------
// Libraries that come with the tool: sources a project takes with
// <Include library="NAME"/>, linked into the tool from tools/korrixc/library.

struct ShippedLibrary {
  std::string_view Name;
  std::string_view Text;
};
const ShippedLibrary* FindShippedLibrary(std::string_view name);
// The name its places are given in messages: "korrix:korrix.kxp".
std::string ShippedLibraryPath(const ShippedLibrary& library);

// ---------------------------------------------------------------------------
// Music event streams

// One event of a music stream and the delta before it (hundredths of a
// second). Data holds the note byte, the channel volume or the program.
struct KMusicEvent {
  uint32_t Delta = 0;
  uint8_t Status = 0;  // type << 4 | channel
  uint8_t Data = 0;
  uint32_t Duration = 0;  // notes
  uint8_t Velocity = 0;   // notes
};
struct KMusicStream {
  std::vector<KMusicEvent> Events;
  bool HasEndDelta = false;  // a delta after the last event
  uint32_t EndDelta = 0;     // or, with no events, the stream's only delta
};
// Decodes a stream; false when it is cut off inside an event or a number,
// or writes a number in more bytes than it needs (it would not encode back
// to the same bytes).
bool DecodeMusic(const uint8_t* data, int32_t size, KMusicStream& out);
std::string EncodeMusic(const KMusicStream& stream);
// The readable notation of a stream, or empty when the bytes have none
// (DecodeMusic fails): then they stay hexadecimal.
std::string FormatMusic(const uint8_t* data, int32_t size, const std::string& indent);
// Reads the notation; mistakes are thrown at their place in the text.
std::string ParseMusic(const MappedText& text);
// Whether the property is a Music's MusicData, the one that has a notation.
bool IsMusicData(const TKComponent* c, const TKProperty* p);

// ---------------------------------------------------------------------------
// Script compiler

// Mistakes in code go to `diagnostics`, as many as each code text allows;
// code with mistakes is left empty. What code reaches goes to `uses`.
class ScriptCompiler {
 public:
  ScriptCompiler(const NameTable& names, const SourceSet& sources, Diagnostics& diagnostics, std::vector<Use>& uses);
  ~ScriptCompiler();
  // Libraries first (their functions are callable from all code), then code.
  void AddLibrary(const CodeUnit& unit);
  void CompileLibraries();
  void Compile(const CodeUnit& unit);
  // Resolves calls into libraries; run once everything is compiled.
  void Finish();
  // Listing of everything compiled, with the source line of each opcode.
  std::string Listing() const;
  // Where the code of each compiled opcode is; trace calls with their label.
  const std::map<const TKComponent*, KSourcePlace>& Places() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kxc

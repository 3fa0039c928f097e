// The reference of classes and properties: a one-line meaning, a unit, a
// range and the value names of every class and property the runtime
// declares. `korrixc classes`, docs/reference.md, the value syntax of
// sources (names for enumerated values) and the dump all read these tables,
// so they cannot disagree. How to use it:
//
//   const KxPropertyDoc* d = kxc::FindPropertyDoc(&TModel::Decl, "CollisionShape");
//   const KxValueName* n = d->Values->ByName("Sphere");      // n->Value == 1
//   kxc::KxRange r;  kxc::PropertyRange(&TPlaySound::Decl, "Channel", r);  // 0..15
//
// A class's table documents its own declarations only; inherited ones are
// found at the base class that declares them. A property name may hold `#`,
// which stands for the number of a numbered family (Channel3Volume is
// documented as Channel#Volume), and the meaning may say `#` for it too.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/kcore.h"

namespace kxc {

using namespace kx;

// One named value of an enumerated property.
struct KxValueName {
  int32_t Value;
  const char* Name;
  const char* Meaning;
};

// The named values of a kind of enumeration (a blend mode, a waveform...).
struct KxValueNames {
  std::span<const KxValueName> Names;
  const KxValueName* ByName(std::string_view name) const;
  const KxValueName* ByValue(int32_t value) const;
};

// The values a property takes to mean something: a closed number range or
// the named values of an enumeration (other values are accepted by the
// runtime but do nothing useful or surprise).
struct KxRange {
  double Min = 0;
  double Max = 0;
};

struct KxPropertyDoc {
  const char* Name = nullptr;
  const char* Meaning = nullptr;
  const char* Unit = nullptr;              // "turns", "seconds", "pixels"...
  const KxValueNames* Values = nullptr;    // an enumeration
  bool HasRange = false;
  KxRange Range = {};
  bool KeyNames = false;                   // keys by name: a key set, or one key's character
  const char* OtherValues = nullptr;       // what numbers outside the range or names do

  constexpr KxPropertyDoc In(const char* unit) const { KxPropertyDoc d = *this; d.Unit = unit; return d; }
  constexpr KxPropertyDoc Named(const KxValueNames& values) const { KxPropertyDoc d = *this; d.Values = &values; return d; }
  constexpr KxPropertyDoc Keys() const { KxPropertyDoc d = *this; d.KeyNames = true; return d; }
  constexpr KxPropertyDoc Otherwise(const char* what) const { KxPropertyDoc d = *this; d.OtherValues = what; return d; }
  constexpr KxPropertyDoc Between(double min, double max) const {
    KxPropertyDoc d = *this;
    d.HasRange = true;
    d.Range = {min, max};
    return d;
  }
};

// A row of a class table: P("Position", "where the model is").In("units").
constexpr KxPropertyDoc P(const char* name, const char* meaning) { return {name, meaning}; }

struct KxClassDoc {
  const char* Class;  // the C++ class name, TModel
  const char* Meaning;
  std::span<const KxPropertyDoc> Properties;
  // Markdown put after the class's tables in the reference, when it has more
  // to say than its rows (a table of which shapes meet).
  std::string (*Notes)() = nullptr;
};

// The documented classes of one subsystem, abstract bases included.
struct KxClassGroup {
  const char* Title;
  std::span<const KxClassDoc> Classes;
};
std::span<const KxClassGroup> ClassDocGroups();
// The groups, defined beside their tables (reference_*.cpp).
extern const KxClassGroup kAppClassDocs, kScriptClassDocs, kGameClassDocs, kRenderClassDocs, kBitmapClassDocs,
    kMeshClassDocs, kAudioClassDocs, kFileClassDocs;

const KxClassDoc* FindClassDoc(const KClassDecl* decl);
// The document of a property of `decl` (inherited ones included); nullptr
// when it has none.
const KxPropertyDoc* FindPropertyDoc(const KClassDecl* decl, std::string_view property);
// The named values of a property of `decl`, or nullptr.
const KxValueNames* PropertyValueNames(const KClassDecl* decl, std::string_view property);
// The values of a property that mean something: from its documented range,
// or from its enumeration (the lowest and highest named value). False when
// any value of the kind will do.
bool PropertyRange(const KClassDecl* decl, std::string_view property, KxRange& range);
// The meaning with `#` replaced by the number that `property` carries.
std::string PropertyMeaning(const KxPropertyDoc& doc, std::string_view property);

// Key sets (a key press's Keys): the name of the key a stored character
// stands for, and back. Letters and digits are their own names.
const char* KeyCharacterName(uint8_t character);  // nullptr when it has none
int KeyCharacterByName(std::string_view name);     // -1 when unknown

// What the built-in function of script code `code` does (kBuiltinSignatures).
const char* BuiltinMeaning(int code);
// "clamp(float, float, float) -> float": how scripts call a built-in.
std::string BuiltinCall(int code);

// Texts of `korrixc classes`: the list of classes, one class in detail
// (empty when `name` names no class), and the whole reference in Markdown.
std::string ClassListText();
std::string ClassText(std::string_view name);
std::string ReferenceMarkdown();

}  // namespace kxc

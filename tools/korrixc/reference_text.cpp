// The texts of `korrixc classes` and of docs/reference.md, made from the
// runtime's declaration tables and the reference tables.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "korrixc/korrixc_local.h"
#include "korrixc/reference.h"
#include "script/kscript.h"

using namespace kx;

namespace kxc {
namespace {

// Kinds as the reference names them, by PropertyKind code.
constexpr const char* kKindWords[] = {
    "float", "scalar 0..1", "rect", "colour", "text", "reference", "integer", "property reference",
    "vector", "list", "byte", "component", "boolean", "code", "binary",
};
static_assert(std::size(kKindWords) == PropertyKindCount);

// One line of a class's table: a property, or a numbered family of them
// shown once (Channel#Volume, # from 0 to 15).
struct Row {
  std::string Name;
  const KPropDecl* Decl;
  const KClassDecl* Owner;
  const KxPropertyDoc* Doc;
  int FirstNumber = -1, LastNumber = -1;
};

void CollectRows(const KClassDecl* decl, std::vector<Row>& rows) {
  // TKComponent declares only the object id, given by the ObjectId attribute.
  if (!decl || decl == &TKComponent::Decl) return;
  CollectRows(decl->Base, rows);
  for (int i = 0; i < decl->PropCount; i++) {
    const KPropDecl& p = decl->Props[i];
    const KxPropertyDoc* doc = FindPropertyDoc(decl, p.Name);
    bool family = doc && std::strchr(doc->Name, '#');
    int number = family ? std::atoi(p.Name + std::strcspn(p.Name, "0123456789")) : -1;
    auto same = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return family && r.Doc == doc; });
    if (same != rows.end()) {
      same->FirstNumber = std::min(same->FirstNumber, number);
      same->LastNumber = std::max(same->LastNumber, number);
      continue;
    }
    rows.push_back({family ? doc->Name : p.Name, &p, decl, doc, number, number});
  }
}

std::string KindText(const KPropDecl& p) {
  std::string kind = kKindWords[p.Kind];
  return p.NotStoredFlag ? kind + ", run-time" : kind;
}

std::string DefaultText(const Row& r) {
  const KPropDecl& p = *r.Decl;
  if (p.NotStoredFlag) return "";
  if (PropertyKindHoldsComponents(p.Kind) || p.Kind == pkString || p.Kind == pkBinary) return "empty";
  if (p.Kind == pkComponentRef || p.Kind == pkPropertyRef) return "none";
  PropertyValue v{};
  std::memcpy(v.Words, p.DefaultValue.Words, sizeof v.Words);
  if (p.Kind == pkBoolean) return v.Words[0] ? "true" : "false";
  return FormatValueOf(r.Owner, p.Name, p.Kind, v);
}

std::string Meaning(const Row& r) {
  if (!r.Doc) return "";
  std::string text = r.Doc->Meaning;
  if (r.Doc->Unit) text += ", in " + std::string(r.Doc->Unit);
  if (r.Doc->HasRange)
    text += " (" + FormatFloat(static_cast<float>(r.Doc->Range.Min)) + " to " +
            FormatFloat(static_cast<float>(r.Doc->Range.Max)) + ")";
  if (r.Doc->OtherValues) text += "; any other number: " + std::string(r.Doc->OtherValues);
  if (r.FirstNumber >= 0) text += " (# is " + std::to_string(r.FirstNumber) + " to " + std::to_string(r.LastNumber) + ")";
  return text;
}

std::string KeyNameList() {
  std::string out = "A-Z, a-z, 0-9";
  for (int c = 1; c < 256; c++)
    if (!std::isalnum(c) && KeyCharacterName(static_cast<uint8_t>(c))) out += std::string(", ") + KeyCharacterName(static_cast<uint8_t>(c));
  return out;
}

std::string Pad(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// The name sources write: without the K of TK where that names the same
// class (Application, Timer).
std::string SourceName(const KClassDecl* decl) {
  std::string name = ElementName(decl);
  if (name.size() > 2 && name[0] == 'K' && std::isupper(static_cast<unsigned char>(name[1]))) {
    const TKComponentInfo* shorter = ClassForElement(name.substr(1));
    if (shorter && shorter->ClassRef == decl) return name.substr(1);
  }
  return name;
}

const KClassDecl* ClassByElement(std::string_view name) {
  const TKComponentInfo* info = ClassForElement(name);
  if (!info && name.starts_with("T")) info = FindClassInfoByName(std::string(name).c_str());
  return info ? info->ClassRef : nullptr;
}

// Every registered class, in the order of the reference tables.
std::vector<const KClassDecl*> RegisteredClasses() {
  std::vector<const KClassDecl*> out;
  for (const KxClassGroup& group : ClassDocGroups())
    for (const KxClassDoc& doc : group.Classes)
      if (const TKComponentInfo* info = FindClassInfoByName(doc.Class)) out.push_back(info->ClassRef);
  for (int id = 0; id < ClassIdCount; id++) {
    const TKComponentInfo* info = GetClassInfo(id);
    if (info && std::find(out.begin(), out.end(), info->ClassRef) == out.end()) out.push_back(info->ClassRef);
  }
  return out;
}

std::string ClassMeaning(const KClassDecl* decl) {
  const KxClassDoc* doc = FindClassDoc(decl);
  return doc ? doc->Meaning : "";
}

// Sections of docs/authoring.md that explain what a class's table cannot:
// the section of the first row naming the class or a class it derives from.
struct SeeAlso {
  const char* Class;
  const char* Section;
};
constexpr SeeAlso kSeeAlso[] = {
    {"TContentProducer", "The producer stack"},
    {"TShader", "Shaders"},
    {"TShaderVariable", "Shaders"},
    {"TRenderSprite", "Sprites, particles and sizes"},
    {"TRenderParticles", "Sprites, particles and sizes"},
    {"TRenderNet", "Sprites, particles and sizes"},
    {"TRenderBeams", "Sprites, particles and sizes"},
    {"TRenderCommand", "Drawing order"},
    {"TSpawnModel", "Spawning"},
    {"TRemoveModel", "Removing models"},
    {"TRemoveAllModels", "Removing models"},
    {"TSteeringController", "Steering"},
    {"TSteeringBehaviour", "Steering"},
};

const char* SeeAlsoSection(const KClassDecl* decl) {
  for (const SeeAlso& s : kSeeAlso)
    for (const KClassDecl* d = decl; d; d = d->Base)
      if (std::strcmp(d->Name, s.Class) == 0) return s.Section;
  return nullptr;
}

}  // namespace

std::string BuiltinCall(int code) {
  const KBuiltinSignature& f = kBuiltinSignatures[code];
  auto type = [](char letter) { return letter == 'i' ? "int" : "float"; };
  std::string call = std::string(f.Name) + "(";
  for (const char* a = f.Args; *a; a++) call += std::string(a == f.Args ? "" : ", ") + type(*a);
  return call + ")" + (f.Result == 'v' ? "" : std::string(" -> ") + type(f.Result));
}

namespace {

std::string BuiltinListText() {
  size_t width = 0;
  for (int i = 0; i < kBuiltinCount; i++) width = std::max(width, BuiltinCall(i).size());
  std::string out = "\nBuilt-in functions of script code:\n\n";
  for (int i = 0; i < kBuiltinCount; i++) out += "  " + Pad(BuiltinCall(i), width + 2) + BuiltinMeaning(i) + "\n";
  return out;
}

std::string BuiltinMarkdown() {
  std::string out = "\n## Built-in functions of script code\n\n| Call | Meaning |\n|---|---|\n";
  for (int i = 0; i < kBuiltinCount; i++) out += "| `" + BuiltinCall(i) + "` | " + BuiltinMeaning(i) + " |\n";
  return out;
}

}  // namespace

std::string ClassListText() {
  std::vector<const KClassDecl*> classes = RegisteredClasses();
  size_t width = 0;
  for (const KClassDecl* c : classes) width = std::max(width, SourceName(c).size());
  std::string out = "Classes, as sources name them (korrixc classes NAME shows one):\n\n";
  for (const KClassDecl* c : classes) out += "  " + Pad(SourceName(c), width + 2) + ClassMeaning(c) + "\n";
  return out + BuiltinListText();
}

std::string ClassText(std::string_view name) {
  const KClassDecl* decl = ClassByElement(name);
  if (!decl) return "";
  std::vector<Row> rows;
  CollectRows(decl, rows);
  std::string out = SourceName(decl) + ": " + ClassMeaning(decl) + "\n";
  if (const char* section = SeeAlsoSection(decl)) out += "See also \"" + std::string(section) + "\" in docs/authoring.md.\n";
  if (rows.empty()) return out + "\nNo properties.\n";
  size_t nameWidth = 8, kindWidth = 4, defaultWidth = 7;
  for (const Row& r : rows) {
    nameWidth = std::max(nameWidth, r.Name.size());
    kindWidth = std::max(kindWidth, KindText(*r.Decl).size());
    defaultWidth = std::max(defaultWidth, DefaultText(r).size());
  }
  std::string indent(2 + nameWidth + 2, ' ');
  out += "\n  " + Pad("Property", nameWidth + 2) + Pad("Kind", kindWidth + 2) + Pad("Default", defaultWidth + 2) +
         "Meaning\n";
  for (const Row& r : rows) {
    out += "  " + Pad(r.Name, nameWidth + 2) + Pad(KindText(*r.Decl), kindWidth + 2) +
           Pad(DefaultText(r), defaultWidth + 2) + Meaning(r) + "\n";
    if (r.Doc && r.Doc->Values)
      for (const KxValueName& n : r.Doc->Values->Names)
        out += indent + "  " + n.Name + " = " + std::to_string(n.Value) + ": " + n.Meaning + "\n";
    if (r.Doc && r.Doc->KeyNames) out += indent + "  key names: " + KeyNameList() + "\n";
  }
  return out;
}

namespace {

constexpr const char kMarkdownIntro[] =
    "# Korrix class reference\n"
    "\n"
    "<!-- Generated by `korrixc classes --markdown` from the runtime's declaration tables. Do not edit:\n"
    "     run `cmake --build build --target reference` after changing them. -->\n"
    "\n"
    "Every class a project source can name, as its element name, with its properties in the\n"
    "order a block stores them. `docs/authoring.md` describes how values are written; the\n"
    "kinds below are the rows of its table. Every component also takes `Name` and `ObjectId`.\n"
    "\n"
    "- **Run-time** properties are not stored and cannot be given in a source; code reads\n"
    "  and writes them (`App.Time`, `Loop.Iteration`).\n"
    "- **Named values**: an enumerated property takes the name of a value or its number\n"
    "  (`CollisionShape=\"Circle\"` or `CollisionShape=\"4\"`); `korrixc dump` writes the names.\n"
    "- **Named numbers**: an integer, byte or float property also takes a name that a\n"
    "  `<Numbers Enemies=\"2\"/>` element of the source gives (`Category=\"Enemies\"`), and code\n"
    "  reads such a name as an int; `korrixc dump` writes the names back when the block's place\n"
    "  map is beside it ([Named numbers](authoring.md#named-numbers)).\n"
    "- **Units**: angles stored in projects are in turns (1 = a full turn) unless a meaning\n"
    "  says radians; times are in seconds; positions and sizes are in world units.\n"
    "\n"
    "## Key names\n"
    "\n"
    "A key press's `Keys` holds the keys it watches, written as key names separated by spaces\n"
    "(`Keys=\"Left Right Space\"`), and `KeyCode` takes one key name. The names: ";

std::string Cell(std::string text) {
  for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) text.replace(at, 1, "\\|");
  return text;
}

std::string Anchor(const std::string& name) {
  std::string out;
  for (char c : name) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The anchor a Markdown renderer gives a heading of words: punctuation
// dropped, spaces made hyphens.
std::string SectionAnchor(const std::string& title) {
  std::string out;
  for (char c : Anchor(title))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') out += c;
    else if (c == ' ') out += '-';
  return out;
}

std::string ClassMarkdown(const KClassDecl* decl) {
  std::vector<Row> rows;
  CollectRows(decl, rows);
  std::string meaning = ClassMeaning(decl);
  if (!meaning.empty()) meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
  std::string out = "### " + SourceName(decl) + "\n\n" + meaning + ".";
  if (const char* section = SeeAlsoSection(decl))
    out += " See also [" + std::string(section) + "](authoring.md#" + SectionAnchor(section) + ").";
  out += "\n\n";
  if (rows.empty()) return out + "No properties.\n\n";
  out += "| Property | Kind | Default | Meaning |\n|---|---|---|---|\n";
  std::string values;
  for (const Row& r : rows) {
    std::string def = DefaultText(r);
    bool value = PropertyKindHoldsNumbers(r.Decl->Kind) && !def.empty();
    out += "| `" + r.Name + "` | " + KindText(*r.Decl) + " | " + (value ? "`" + def + "`" : def) + " | " +
           Cell(Meaning(r)) + " |\n";
    if (!r.Doc || !r.Doc->Values) continue;
    values += "\n`" + r.Name + "` values:\n\n";
    for (const KxValueName& n : r.Doc->Values->Names)
      values += "- `" + std::string(n.Name) + "` (" + std::to_string(n.Value) + "): " + n.Meaning + "\n";
  }
  const KxClassDoc* doc = FindClassDoc(decl);
  return out + values + "\n" + (doc && doc->Notes ? doc->Notes() + "\n" : "");
}

// A line of the library's code, without its indentation.
std::string_view Trimmed(std::string_view line) {
  size_t start = line.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

// The functions of a shipped library that have a comment above them, with
// that comment, and the variables it defines.
std::string ShippedLibraryMarkdown(const ShippedLibrary& library) {
  std::string variables, functions, comment;
  std::string_view text = library.Text;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = Trimmed(text.substr(at, end - at));
    at = end + 1;
    if (line.starts_with("<DefineVariable Name=\"")) {
      std::string_view name = line.substr(22, line.find('"', 22) - 22);
      variables += (variables.empty() ? "`" : ", `") + std::string(name) + "`";
    } else if (line.starts_with("// ")) {
      comment += (comment.empty() ? "" : " ") + std::string(line.substr(3));
    } else {
      bool function = (line.starts_with("float ") || line.starts_with("int ") || line.starts_with("void ")) &&
                      line.ends_with(") {");
      if (function && !comment.empty())
        functions += "| `" + std::string(line.substr(0, line.find(')') + 1)) + "` | " + Cell(comment) + " |\n";
      comment.clear();
    }
  }
  return "\n## The korrix script library\n\nA source takes it with `<Include library=\"" + std::string(library.Name) +
         "\"/>` in any list (see [Including sources](authoring.md#including-sources)). It defines the variables " +
         variables + ", which its functions set, and these functions:\n\n| Function | What it does |\n|---|---|\n" + functions;
}

}  // namespace

std::string ReferenceMarkdown() {
  std::string out = std::string(kMarkdownIntro) + KeyNameList() +
                    ". Letters and digits are keys of their own; a text that is not a list of key\n"
                    "names is taken as the stored characters, one key each.\n\n## Contents\n\n";
  auto inGroup = [&](const KxClassGroup& g) {
    std::vector<const KClassDecl*> in;
    for (const KxClassDoc& doc : g.Classes)
      if (const TKComponentInfo* info = FindClassInfoByName(doc.Class)) in.push_back(info->ClassRef);
    return in;
  };
  for (const KxClassGroup& g : ClassDocGroups()) {
    std::string links;
    for (const KClassDecl* c : inGroup(g)) links += (links.empty() ? "" : ", ") + ("[" + SourceName(c) + "](#" + Anchor(SourceName(c)) + ")");
    out += "- " + std::string(g.Title) + ": " + links + "\n";
  }
  out += "- [Built-in functions of script code](#built-in-functions-of-script-code)\n";
  out += "- [The korrix script library](#the-korrix-script-library)\n";
  for (const KxClassGroup& g : ClassDocGroups()) {
    out += "\n## " + std::string(g.Title) + "\n\n";
    for (const KClassDecl* c : inGroup(g)) out += ClassMarkdown(c);
  }
  out += BuiltinMarkdown();
  out += ShippedLibraryMarkdown(*FindShippedLibrary("korrix"));
  while (out.ends_with("\n\n")) out.pop_back();
  return out;
}

}  // namespace kxc

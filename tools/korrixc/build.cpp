// build: a project source (XML) into a component tree, then a project block.
//
// The tree is built in passes: elements and plain values first (names are
// collected on the way), then references (so they may point forward), then
// code (libraries before everything else, so any code may call them).
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "korrixc/korrixc_local.h"
#include "korrixc/script_local.h"
#include "script/kscript.h"

namespace kxc {
namespace {

// Names scripts cannot refer to: the language's keywords, and the words for
// no component and the code's own component.
bool IsReservedName(std::string_view name) { return name == "null" || name == "this" || IsKeyword(name); }

bool IsIdentifier(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The character an entity at the start of `text` stands for, as UTF-8,
// and the entity's length; empty when `text` does not start with one.
std::string DecodeEntity(const std::string& text, size_t& length) {
  size_t semi = text.find(';');
  if (semi == std::string::npos || semi < 2) return "";
  std::string name = text.substr(1, semi - 1);
  length = semi + 1;
  static const std::pair<const char*, const char*> kNamed[] = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
  for (auto& [entity, text] : kNamed)
    if (name == entity) return text;
  if (name[0] != '#' || name.size() < 2) return "";
  bool hex = name[1] == 'x';
  std::string digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return "";
  uint32_t code = 0;
  for (char c : digits) {
    if (hex ? !std::isxdigit(static_cast<unsigned char>(c)) : !std::isdigit(static_cast<unsigned char>(c))) return "";
    code = code * (hex ? 16 : 10) + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  if (code == 0 || code > 0x10FFFF) return "";
  std::string utf8;
  int n = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  utf8.resize(n);
  for (int k = n - 1; k > 0; k--, code >>= 6) utf8[k] = static_cast<char>(0x80 | (code & 0x3F));
  utf8[0] = static_cast<char>(n == 1 ? code : (0xF00 >> n) | code);
  return utf8;
}

struct PendingRef {
  TKComponent* Component;
  const TKProperty* Property;
  std::string Text;
  size_t Offset;
};

class Builder {
 public:
  explicit Builder(const SourceFile& file) : file_(file) {}
  KxcProject Run();

 private:
  size_t Offset(const char* p) const;
  size_t NodeOffset(pugi::xml_node n) const { return Offset(n.name()) > 0 ? Offset(n.name()) - 1 : 0; }
  void Parse();
  TKComponent* BuildComponent(pugi::xml_node e, TKComponentList* owner, int depth);
  void SetAttribute(TKComponent* c, pugi::xml_attribute a);
  void SetChild(TKComponent* c, pugi::xml_node e, int depth);
  void SetName(TKComponent* c, pugi::xml_attribute a);
  void SetObjectId(TKComponent* c, std::string_view text, size_t at);
  void SetPlain(TKComponent* c, const TKProperty* p, std::string_view text, size_t offset);
  void SetBinaryFromFile(TKComponent* c, const TKProperty* p, std::string_view path, size_t offset);
  void SetBinaryFromHex(TKComponent* c, const TKProperty* p, pugi::xml_node e);
  void BuildList(TKComponentList* list, pugi::xml_node e, int depth);
  void SetInline(TKComponent* c, const TKProperty* p, pugi::xml_node e, int depth);
  void BuildCode(TKComponent* c, const TKProperty* p, pugi::xml_node e, int depth);
  MappedText ElementText(pugi::xml_node e) const;
  void AppendRaw(MappedText& out, size_t begin, size_t end, bool escapes) const;
  void RejectText(pugi::xml_node e, const char* where) const;
  void CheckPropertyElementAttributes(pugi::xml_node e, std::initializer_list<const char*> allowed) const;
  void MarkGiven(TKComponent* c, const TKProperty* p, size_t offset);
  void ResolveReferences();
  void CompileCode(KxcProject& project);

  const SourceFile& file_;
  std::vector<char> buffer_;
  pugi::xml_document doc_;
  std::unique_ptr<TKComponent> root_;
  NameTable names_;
  Presence presence_;
  std::vector<PendingRef> refs_;
  std::vector<CodeUnit> code_;
};

size_t Builder::Offset(const char* p) const {
  if (p >= buffer_.data() && p < buffer_.data() + buffer_.size()) return p - buffer_.data();
  return 0;
}

void Builder::Parse() {
  const std::string& text = file_.Text();
  buffer_.assign(text.begin(), text.end());
  if (buffer_.size() >= 3 && std::memcmp(buffer_.data(), "\xEF\xBB\xBF", 3) == 0)
    std::fill(buffer_.begin(), buffer_.begin() + 3, ' ');
  buffer_.push_back(0);
  unsigned flags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;
  pugi::xml_parse_result r = doc_.load_buffer_inplace(buffer_.data(), buffer_.size() - 1, flags, pugi::encoding_utf8);
  if (r) return;
  std::string hint;
  size_t at = static_cast<size_t>(r.offset);
  if (r.status == pugi::status_unrecognized_tag || r.status == pugi::status_bad_start_element) {
    hint = " (in text, write < as &lt; or put the code inside <![CDATA[ ... ]]>)";
    if (at > 0 && at <= file_.Text().size() && file_.Text()[at - 1] == '<') at--;
  }
  throw SourceError(at, std::string("not well-formed XML: ") + r.description() + hint);
}

KxcProject Builder::Run() {
  Parse();
  pugi::xml_node top = doc_.document_element();
  if (!top) throw SourceError(0, "the source holds no element");
  for (pugi::xml_node n : doc_.children())
    if (n.type() == pugi::node_pcdata && n.value()[strspn(n.value(), " \t\r\n")])
      throw SourceError(Offset(n.value()), "text outside the root element");
  BuildComponent(top, nullptr, 1);
  if (!names_.ByName.count("App")) names_.ByName["App"] = {root_.get(), 0};
  ResolveReferences();
  KxcProject project;
  CompileCode(project);
  project.Block = WriteProject(
      root_.get(),
      [](TKComponent* c, const TKProperty* p, void* context) { return static_cast<Presence*>(context)->IsPresent(c, p); },
      &presence_);
  for (auto& [name, named] : names_.ByName) project.Names[name] = named.Component;
  project.Root = std::move(root_);
  return project;
}

TKComponent* Builder::BuildComponent(pugi::xml_node e, TKComponentList* owner, int depth) {
  // Counted as the reader counts, so every block built can be read.
  if (depth > MaxComponentNesting)
    throw SourceError(NodeOffset(e), "components nested deeper than " + std::to_string(MaxComponentNesting) + " levels");
  const TKComponentInfo* info = ClassForElement(e.name());
  if (!info) throw SourceError(NodeOffset(e), "unknown element <" + std::string(e.name()) + ">: no component class has this name");
  TKComponent* c = CreateComponent(info->ClassId, owner);
  if (!owner) root_.reset(c);
  presence_.Explicit(c);
  for (pugi::xml_attribute a : e.attributes()) SetAttribute(c, a);
  for (pugi::xml_node child : e.children()) {
    if (child.type() == pugi::node_element)
      SetChild(c, child, depth);
    else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      RejectText(child, ("inside <" + std::string(e.name()) + ">: properties are attributes or child elements").c_str());
  }
  return c;
}

void Builder::RejectText(pugi::xml_node n, const char* where) const {
  const char* v = n.value();
  size_t skip = strspn(v, " \t\r\n");
  if (v[skip]) throw SourceError(Offset(v) + skip, std::string("unexpected text ") + where);
}

void Builder::MarkGiven(TKComponent* c, const TKProperty* p, size_t offset) {
  if (presence_.Given[c].count(p)) throw SourceError(offset, std::string("the property ") + p->Name + " is given twice");
  presence_.Mark(c, p);
}

void Builder::SetName(TKComponent* c, pugi::xml_attribute a) {
  std::string_view name = a.value();
  size_t at = Offset(a.value());
  if (!IsIdentifier(name)) throw SourceError(at, "\"" + std::string(name) + "\" is not a valid name (letters, digits and _)");
  if (IsReservedName(name)) throw SourceError(at, "\"" + std::string(name) + "\" is a reserved word and cannot name a component");
  auto [it, added] = names_.ByName.insert({std::string(name), {c, at}});
  if (!added)
    throw SourceError(at, "the name \"" + std::string(name) + "\" is already given at " + file_.Where(it->second.Offset));
}

void Builder::SetObjectId(TKComponent* c, std::string_view text, size_t at) {
  int32_t id;
  if (!ParseInt(text, id) || id < 1) throw SourceError(at, "an ObjectId must be a whole number of at least 1");
  auto [it, added] = names_.ById.insert({id, {c, at}});
  if (!added) throw SourceError(at, "the object id " + std::to_string(id) + " is already given at " + file_.Where(it->second.Offset));
  c->ObjectId = id;
}

void Builder::SetAttribute(TKComponent* c, pugi::xml_attribute a) {
  std::string_view name = a.name();
  size_t at = Offset(a.name());
  if (name == "Name") return SetName(c, a);
  if (name == "ObjectId") return SetObjectId(c, a.value(), Offset(a.value()));
  const TKProperty* p = GetProperties(c)->FindByName(a.name());
  std::string owner = ElementName(c->ClassDecl());
  if (!p) throw SourceError(at, owner + " has no property \"" + std::string(name) + "\"");
  if (p->NotStored) throw SourceError(at, owner + "." + p->Name + " is a run-time value and is not stored in a project");
  if (PropertyKindHoldsComponents(p->Kind))
    throw SourceError(at, owner + "." + p->Name + " holds components: give it as a child element <" + p->Name + ">");
  MarkGiven(c, p, at);
  size_t valueAt = Offset(a.value()) ? Offset(a.value()) : at;
  if (p->Kind == pkComponentRef || p->Kind == pkPropertyRef)
    refs_.push_back({c, p, a.value(), valueAt});
  else if (p->Kind == pkBinary)
    SetBinaryFromFile(c, p, a.value(), valueAt);
  else
    SetPlain(c, p, a.value(), valueAt);
}

void Builder::SetPlain(TKComponent* c, const TKProperty* p, std::string_view text, size_t offset) {
  PropertyValue v{};
  std::string error;
  size_t at = 0;
  if (!ParsePropertyValue(c->ClassDecl(), p, text, v, error, at))
    throw SourceError(offset + at, ElementName(c->ClassDecl()) + "." + p->Name + ": " + error);
  SetProperty(c, p, v);
}

void Builder::SetBinaryFromFile(TKComponent* c, const TKProperty* p, std::string_view path, size_t offset) {
  std::string full(path);
  size_t slash = file_.Path().rfind('/');
  if (!full.empty() && full[0] != '/' && slash != std::string::npos) full = file_.Path().substr(0, slash + 1) + full;
  std::string bytes, problem = "no file named";
  if (path.empty() || !ReadWholeFile(full, bytes, &problem))
    throw SourceError(offset, "cannot read the binary file \"" + std::string(path) + "\" (looked for " + full + "): " + problem);
  PropertyValue v{};
  v.Ints[0] = static_cast<int32_t>(bytes.size());
  if (!bytes.empty()) {
    v.Data = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(v.Data, bytes.data(), bytes.size());
  }
  SetProperty(c, p, v);
}

void Builder::SetBinaryFromHex(TKComponent* c, const TKProperty* p, pugi::xml_node e) {
  CheckPropertyElementAttributes(e, {"file", "size"});
  if (pugi::xml_attribute file = e.attribute("file")) {
    if (e.attribute("size")) throw SourceError(Offset(e.attribute("size").name()), "give either file or size, not both");
    RejectText(e.first_child(), "after a file attribute");
    return SetBinaryFromFile(c, p, file.value(), Offset(file.value()));
  }
  MappedText text = ElementText(e);
  std::string bytes;
  int digit = -1;
  for (size_t i = 0; i < text.Text.size(); i++) {
    unsigned char ch = text.Text[i];
    if (std::isspace(ch)) continue;
    if (!std::isxdigit(ch)) throw SourceError(text.OffsetAt(i), std::string("\"") + static_cast<char>(ch) + "\" is not a hexadecimal digit");
    int d = std::isdigit(ch) ? ch - '0' : std::tolower(ch) - 'a' + 10;
    if (digit < 0) {
      digit = d;
    } else {
      bytes.push_back(static_cast<char>(digit << 4 | d));
      digit = -1;
    }
  }
  if (digit >= 0) throw SourceError(NodeOffset(e), "the hexadecimal data of " + std::string(p->Name) + " has an odd number of digits");
  PropertyValue v{};
  v.Ints[0] = static_cast<int32_t>(bytes.size());
  if (pugi::xml_attribute size = e.attribute("size")) {
    int32_t n;
    if (!ParseInt(size.value(), n) || (n > 0 && n != v.Ints[0]) || (n <= 0 && !bytes.empty()))
      throw SourceError(Offset(size.value()), "size must be the number of bytes given, or 0 or below with no bytes");
    v.Ints[0] = n;
  }
  if (!bytes.empty()) {
    v.Data = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(v.Data, bytes.data(), bytes.size());
  }
  SetProperty(c, p, v);
}

void Builder::CheckPropertyElementAttributes(pugi::xml_node e, std::initializer_list<const char*> allowed) const {
  for (pugi::xml_attribute a : e.attributes())
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* s) { return std::strcmp(s, a.name()) == 0; }))
      throw SourceError(Offset(a.name()), "unknown attribute \"" + std::string(a.name()) + "\" on the property element <" + e.name() + ">");
}

void Builder::SetChild(TKComponent* c, pugi::xml_node e, int depth) {
  const TKProperty* p = GetProperties(c)->FindByName(e.name());
  std::string owner = ElementName(c->ClassDecl());
  size_t at = NodeOffset(e);
  if (!p) {
    std::string hint = ClassForElement(e.name()) ? " (components go inside a list property such as <Children>)" : "";
    throw SourceError(at, owner + " has no property <" + std::string(e.name()) + ">" + hint);
  }
  if (p->NotStored) throw SourceError(at, owner + "." + p->Name + " is a run-time value and is not stored in a project");
  MarkGiven(c, p, at);
  PropertyValue v{};
  GetProperty(c, p, v);
  switch (p->Kind) {
    case pkComponentList:
      CheckPropertyElementAttributes(e, {});
      BuildList(v.List, e, depth);
      SetProperty(c, p, v);
      return;
    case pkExpression: return BuildCode(c, p, e, depth);
    case pkInlineComponent: return SetInline(c, p, e, depth);
    case pkBinary: return SetBinaryFromHex(c, p, e);
    default: {
      CheckPropertyElementAttributes(e, {});
      for (pugi::xml_node n : e.children())
        if (n.type() == pugi::node_element) throw SourceError(NodeOffset(n), std::string(p->Name) + " holds a value, not elements");
      MappedText text = ElementText(e);
      if (p->Kind == pkComponentRef || p->Kind == pkPropertyRef)
        refs_.push_back({c, p, text.Text, text.OffsetAt(0)});
      else
        SetPlain(c, p, text.Text, text.OffsetAt(0));
    }
  }
}

void Builder::SetInline(TKComponent* c, const TKProperty* p, pugi::xml_node e, int depth) {
  CheckPropertyElementAttributes(e, {});
  pugi::xml_node only;
  for (pugi::xml_node n : e.children()) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) RejectText(n, "in an inline component");
    if (n.type() != pugi::node_element) continue;
    if (only) throw SourceError(NodeOffset(n), std::string(p->Name) + " holds one component, not more");
    only = n;
  }
  if (!only) return;
  PropertyValue v{};
  v.Component = BuildComponent(only, nullptr, depth + 1);
  SetProperty(c, p, v);
}

void Builder::BuildList(TKComponentList* list, pugi::xml_node e, int depth) {
  for (pugi::xml_node n : e.children()) {
    if (n.type() == pugi::node_element)
      BuildComponent(n, list, depth + 1);
    else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
      RejectText(n, ("in the list <" + std::string(e.name()) + ">: it holds component elements").c_str());
  }
}

void Builder::BuildCode(TKComponent* c, const TKProperty* p, pugi::xml_node e, int depth) {
  CheckPropertyElementAttributes(e, {"form"});
  std::string_view form = e.attribute("form").value();
  if (!form.empty() && form != "listing" && form != "script")
    throw SourceError(Offset(e.attribute("form").value()), "form is \"script\" (the default) or \"listing\"");
  TKComponentList* list = PropertyField<TKComponentList*>(c, p);
  if (e.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; })) {
    if (!form.empty()) throw SourceError(Offset(e.attribute("form").name()), "code given as elements has no form");
    BuildList(list, e, depth);
    return;
  }
  CodeUnit unit{c, p, list, ElementText(e), form == "listing", NodeOffset(e)};
  if (!unit.IsListing) return code_.push_back(std::move(unit));
  ListingSink sink{presence_,
                   [this](TKComponent* x, std::string_view id, size_t at) { SetObjectId(x, id, at); },
                   [this](TKComponent* x, const TKProperty* q, std::string text, size_t at) {
                     refs_.push_back({x, q, std::move(text), at});
                   }};
  BuildListing(unit, sink);
}

// Raw text of the file from `begin` to `end`, with entities decoded and
// line ends normalised, keeping each byte's place in the file. Anything
// that is not a known entity stays as it is, as the XML parser keeps it.
void Builder::AppendRaw(MappedText& out, size_t begin, size_t end, bool escapes) const {
  const std::string& s = file_.Text();
  for (size_t i = begin; i < end; i++) {
    uint32_t at = static_cast<uint32_t>(i);
    if (s[i] == '\r') {
      out.Append('\n', at);
      if (i + 1 < end && s[i + 1] == '\n') i++;
      continue;
    }
    size_t length = 0;
    std::string decoded = escapes && s[i] == '&' ? DecodeEntity(s.substr(i, std::min<size_t>(end - i, 16)), length) : "";
    if (decoded.empty()) {
      out.Append(s[i], at);
      continue;
    }
    for (char c : decoded) out.Append(c, at);
    i += length - 1;
  }
}

MappedText Builder::ElementText(pugi::xml_node e) const {
  MappedText out;
  out.Offsets.push_back(static_cast<uint32_t>(NodeOffset(e)));
  const std::string& s = file_.Text();
  for (pugi::xml_node n : e.children()) {
    size_t begin = Offset(n.value());
    if (n.type() == pugi::node_pcdata) {
      size_t end = s.find('<', begin);
      AppendRaw(out, begin, end == std::string::npos ? s.size() : end, true);
    } else if (n.type() == pugi::node_cdata) {
      size_t end = s.find("]]>", begin);
      AppendRaw(out, begin, end == std::string::npos ? s.size() : end, false);
    }
  }
  return out;
}

void Builder::ResolveReferences() {
  for (const PendingRef& r : refs_) {
    PropertyValue v{};
    std::string what = ElementName(r.Component->ClassDecl()) + "." + r.Property->Name;
    if (r.Property->Kind == pkComponentRef) {
      v.Component = ParseComponentRef(names_, r.Text, r.Offset, r.Property->RefClass, what);
    } else {
      KPropertyRef ref = ParsePropertyRef(names_, r.Text, r.Offset);
      v.Component = ref.Component;
      v.Property = ref.Property;
      v.Ints[2] = ref.Index;
    }
    SetProperty(r.Component, r.Property, v);
  }
}

void Builder::CompileCode(KxcProject& project) {
  ScriptCompiler compiler(names_, file_);
  auto isLibrary = [](const CodeUnit& u) { return ComponentAs<TKLibrary>(u.Owner) != nullptr; };
  for (const CodeUnit& unit : code_)
    if (isLibrary(unit)) compiler.AddLibrary(unit);
  compiler.CompileLibraries();
  for (const CodeUnit& unit : code_)
    if (!isLibrary(unit)) compiler.Compile(unit);
  compiler.Finish();
  project.Listing = compiler.Listing();
}

std::string FormatError(const SourceFile& file, const SourceError& e) {
  std::string text = file.Where(e.Offset) + ": " + e.what();
  if (e.CodeLine > 0)
    text += " (line " + std::to_string(e.CodeLine) + ", column " + std::to_string(e.CodeColumn) + " of the code)";
  return text;
}

// Errors raised inside the framework (a list too long for the format, say)
// become tool errors instead of ending the program.
struct FrameworkError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void ThrowFrameworkError(const std::string& text) { throw FrameworkError(text); }

}  // namespace
}  // namespace kxc

KxcProject BuildProject(const std::string& path, const std::string& text) {
  kxc::SourceFile file(path, text);
  FatalErrorHandler previous = SetFatalErrorHandler(kxc::ThrowFrameworkError);
  try {
    kxc::Builder builder(file);
    KxcProject project = builder.Run();
    SetFatalErrorHandler(previous);
    return project;
  } catch (const kxc::SourceError& e) {
    SetFatalErrorHandler(previous);
    throw KxcError(kxc::FormatError(file, e));
  } catch (const kxc::FrameworkError& e) {
    SetFatalErrorHandler(previous);
    throw KxcError(path + ": " + e.what());
  }
}

// build: a project source (XML) and the sources it includes into a component
// tree, then a project block.
//
// The tree is built in passes: elements and plain values first (names are
// collected on the way, across all included files), then references (so
// they may point forward), then code (libraries before everything else, so
// any code may call them), then the checks that give warnings.
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "app/kapp.h"
#include "korrixc/korrixc_local.h"
#include "korrixc/script_local.h"
#include "script/kscript.h"

using namespace kx;

namespace kxc {

// Besides the language's keywords, "null" and "this" are refused too; SetName and ReadNumbers both
// use this, so neither a component nor a named number can take these words.
bool IsReservedName(std::string_view name) { return name == "null" || name == "this" || IsKeyword(name); }

// Empty text is no identifier. The first character must be a letter or '_', and every character,
// the first checked again, a letter, digit or '_'. Each char is cast to unsigned char before the
// ctype call, so bytes above 0x7F are passed in the range those functions accept.
bool IsIdentifier(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

namespace {

// The character an entity at the start of `text` stands for, as UTF-8,
// and the entity's length; empty when `text` does not start with one.
std::string DecodeEntity(const std::string& text, size_t& length) {
  // The caller passes text that starts with '&'. A ';' at index 0 or 1 leaves no name ("&;"), so
  // nothing is decoded. `length` is set before the name is checked, but callers use it only when
  // the result is not empty. Example: "&amp;x" gives semi 4, name "amp", length 5, result "&".
  size_t semi = text.find(';');
  if (semi == std::string::npos || semi < 2) return "";
  std::string name = text.substr(1, semi - 1);
  length = semi + 1;
  static const std::pair<const char*, const char*> kNamed[] = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
  for (auto& [entity, character] : kNamed)
    if (name == entity) return character;
  // Only a lowercase 'x' marks hexadecimal; with any other second character the rest is read as
  // decimal digits.
  if (name[0] != '#' || name.size() < 2) return "";
  bool hex = name[1] == 'x';
  std::string digits = name.substr(hex ? 2 : 1);
  // At most 8 digits, so `code` cannot overflow 32 bits: 8 hex digits reach at most 0xFFFFFFFF and
  // 8 decimal digits 99,999,999. Anything larger is then turned away by the range check below.
  if (digits.empty() || digits.size() > 8) return "";
  uint32_t code = 0;
  for (char c : digits) {
    if (hex ? !std::isxdigit(static_cast<unsigned char>(c)) : !std::isdigit(static_cast<unsigned char>(c))) return "";
    code = code * (hex ? 16 : 10) + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  if (code == 0 || code > 0x10FFFF) return "";
  std::string utf8;
  // The count of UTF-8 bytes comes from the code point: below 0x80 one byte, below 0x800 two,
  // below 0x10000 three, otherwise four.
  int n = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  utf8.resize(n);
  // Continuation bytes are filled from the end, six bits each. Example "&#233;": n = 2, the last
  // byte is 0x80 | 0x29 = 0xA9, and code becomes 3.
  for (int k = n - 1; k > 0; k--, code >>= 6) utf8[k] = static_cast<char>(0x80 | (code & 0x3F));
  // The lead byte's prefix comes from the low 8 bits of 0xF00 >> n: 0xC0 for two bytes, 0xE0 for
  // three, 0xF0 for four. Continuing the example, 0x3C0 | 3 truncates to 0xC3, giving C3 A9.
  utf8[0] = static_cast<char>(n == 1 ? code : (0xF00 >> n) | code);
  return utf8;
}

// A value that is read now but set only later: the component and property it belongs to, its raw
// text, and the source offset used in any error about it. Reference properties go to refs_, and
// number properties naming a number not yet seen go to numberNames_.
struct PendingRef {
  TKComponent* Component;
  const TKProperty* Property;
  std::string Text;
  size_t Offset;
};

// Sources larger than this together cannot be placed (offsets in code text
// are 32-bit).
constexpr size_t kMaxSourceBytes = INT32_MAX / 2;

// Keeps the trailing slash so a name can be appended directly: "levels/game.kxp" gives "levels/".
// With no '/' the result is empty, meaning the working folder. Only '/' counts as a separator.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A file relative to the folder of the file that names it.
std::string BesideFile(const std::string& file, std::string_view name) {
  std::string full(name);
  // An empty name or one starting with '/' is returned unchanged. Otherwise it is joined to the
  // naming file's folder: "levels/game.kxp" and "enemies.kxp" give "levels/enemies.kxp".
  if (!full.empty() && full[0] != '/') full = FolderOf(file) + full;
  return full;
}

// weakly_canonical also works for paths that do not exist yet. On any error the path is kept as
// given, so include cycles, repeated includes and repeated data files are compared by this text.
std::string CanonicalPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

// The builder reads the given source and every source it includes into one
// tree. Mistakes go to the diagnostics and the build goes on with the next
// attribute, element or statement, so that one run reports them all.
class Builder {
 public:
  // Both references are kept, not copied, so the source set and diagnostics must outlive the
  // builder.
  Builder(SourceSet& sources, Diagnostics& diagnostics) : sources_(sources), diagnostics_(diagnostics) {}
  void Run(KxcProject& project);

 private:
  // A source file being read or read: its parsed XML and where its bytes
  // start in the offset space of the sources.
  struct Loaded {
    // Index is the file's position in sources_. Canonical is the identity that CheckNotOpen
    // compares.
    Loaded(size_t index, std::string canonical) : Index(index), Canonical(std::move(canonical)) {}
    size_t Index;
    std::string Canonical;
    // A copy of the text that pugixml parses in place. Every node's name and value points into it,
    // which is how Offset maps a node back to a place in the sources. It must not be resized once
    // parsed. Each Loaded sits behind a unique_ptr, so it stays put as loaded_ grows.
    std::vector<char> Buffer;
    pugi::xml_document Doc;
  };

  size_t Offset(const char* p) const;
  // An attribute's value, or its name where the value has no place.
  size_t ValueOffset(pugi::xml_attribute a) const { return Within(a.value()) ? Offset(a.value()) : Offset(a.name()); }
  bool Within(const char* p) const;
  // A node's name starts right after its '<', so one byte back is the '<' itself: a name at offset
  // 11 gives 10. An Offset of 0 falls back to the current file's start.
  size_t NodeOffset(pugi::xml_node n) const { return Offset(n.name()) > 0 ? Offset(n.name()) - 1 : Base(); }
  // Both of these read the top of reading_, so they must only be called while some file is being
  // read.
  size_t Base() const { return sources_.Base(reading_.back()->Index); }
  const SourceFile& Current() const { return sources_.File(reading_.back()->Index); }
  bool Parse(Loaded& file);
  pugi::xml_node TopElement(Loaded& file);
  TKComponent* BuildComponent(pugi::xml_node e, TKComponentList* owner, int depth);
  void LoseNames(pugi::xml_node top);
  void SetAttribute(TKComponent* c, pugi::xml_attribute a);
  void SetChild(TKComponent* c, pugi::xml_node e, int depth);
  void SetName(TKComponent* c, pugi::xml_attribute a);
  void SetObjectId(TKComponent* c, std::string_view text, size_t at);
  void SetPlain(TKComponent* c, const TKProperty* p, std::string_view text, size_t offset);
  void SetBinaryFromFile(TKComponent* c, const TKProperty* p, std::string_view path, size_t offset);
  void SetBinaryFromHex(TKComponent* c, const TKProperty* p, pugi::xml_node e);
  void SetBinaryFromNotes(TKComponent* c, const TKProperty* p, pugi::xml_node e, pugi::xml_attribute format);
  void BuildList(TKComponentList* list, pugi::xml_node e, int depth);
  void BuildItems(TKComponentList* list, pugi::xml_node e, int depth, const std::string& where);
  void Include(TKComponentList* list, pugi::xml_node e, int depth);
  void CheckIncludeElement(pugi::xml_node e) const;
  std::string IncludePath(pugi::xml_node e) const;
  Loaded* Open(const std::string& path, size_t includedAt);
  Loaded* OpenShipped(pugi::xml_node e);
  void CheckNotOpen(const std::string& path, const std::string& canonical, size_t includedAt) const;
  std::string Chain(const std::string& path) const;
  void SetInline(TKComponent* c, const TKProperty* p, pugi::xml_node e, int depth);
  void BuildCode(TKComponent* c, const TKProperty* p, pugi::xml_node e, int depth);
  MappedText ElementText(pugi::xml_node e) const;
  void AppendRaw(MappedText& out, size_t begin, size_t end, bool escapes) const;
  void RejectText(pugi::xml_node e, const std::string& where) const;
  void RejectTextOutside(const pugi::xml_document& doc);
  void CheckAttributes(pugi::xml_node e, std::initializer_list<const char*> allowed, const char* what) const;
  void MarkGiven(TKComponent* c, const TKProperty* p, size_t offset);
  void ResolveReferences();
  void ReadNumbers(pugi::xml_node e);
  void ResolveNumberNames();
  void CompileCode(KxcProject& project);

  // The sources grow as includes are opened. Both this and diagnostics_ are owned by the caller of
  // BuildProject.
  SourceSet& sources_;
  Diagnostics& diagnostics_;
  // Every file opened, including one that failed to parse. A later include of the same file is
  // therefore reported as a repeat.
  std::vector<std::unique_ptr<Loaded>> loaded_;
  std::vector<Loaded*> reading_;  // the file being read, after those that include it
  std::unique_ptr<TKComponent> root_;
  NameTable names_;
  Presence presence_;
  // Component and property references, resolved only after every file has been read, so a
  // reference may name a component that comes later.
  std::vector<PendingRef> refs_;
  // Number properties whose text was a name not yet given in any <Numbers>. ResolveNumberNames
  // replays them.
  std::vector<PendingRef> numberNames_;
  std::map<const TKComponent*, std::string> numbersGiven_;  // "Category=Enemies ..." of each component
  bool resolvingNumbers_ = false;  // number properties given a name, resolved once all are read
  // Script code, compiled after references are resolved. Listings are built at once in BuildCode
  // and never land here.
  std::vector<CodeUnit> code_;
  BuildFacts facts_;
  // Canonical paths of the binary files read, each listed once.
  std::vector<std::string> dataFiles_;
};

// Checks every loaded buffer, not just the current one.
bool Builder::Within(const char* p) const {
  return std::any_of(loaded_.begin(), loaded_.end(),
                     [p](const auto& f) { return p >= f->Buffer.data() && p < f->Buffer.data() + f->Buffer.size(); });
}

// The file being read is tried first, since most pointers are in it. Then every loaded file is
// tried. A pointer in no buffer gives 0 when nothing is being read, and the current file's start
// otherwise. Example: a pointer 35 bytes into a file based at 1200 gives 1235.
size_t Builder::Offset(const char* p) const {
  auto inside = [p](const Loaded* f) { return p >= f->Buffer.data() && p < f->Buffer.data() + f->Buffer.size(); };
  if (!reading_.empty() && inside(reading_.back())) return Base() + (p - reading_.back()->Buffer.data());
  for (const auto& f : loaded_)
    if (inside(f.get())) return sources_.Base(f->Index) + (p - f->Buffer.data());
  return reading_.empty() ? 0 : Base();
}

bool Builder::Parse(Loaded& file) {
  const std::string& text = sources_.File(file.Index).Text();
  size_t base = sources_.Base(file.Index);
  file.Buffer.assign(text.begin(), text.end());
  // A byte-order mark is replaced by three spaces rather than removed, so every later byte keeps
  // the offset it has in the source text.
  if (file.Buffer.size() >= 3 && std::memcmp(file.Buffer.data(), "\xEF\xBB\xBF", 3) == 0)
    std::fill(file.Buffer.begin(), file.Buffer.begin() + 3, ' ');
  // The terminating 0 is appended but left out of the parsed length, so the in-place strings end
  // inside the buffer.
  file.Buffer.push_back(0);
  // CDATA stays as its own nodes and whitespace-only text is kept as nodes, so ElementText and
  // RejectText see every text run. Escapes are decoded in the buffer, which is why ElementText
  // rereads the raw source.
  unsigned flags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;
  pugi::xml_parse_result r = file.Doc.load_buffer_inplace(file.Buffer.data(), file.Buffer.size() - 1, flags, pugi::encoding_utf8);
  if (r) return true;
  std::string hint;
  size_t at = static_cast<size_t>(r.offset);
  // These statuses usually mean a bare '<' in text, such as a comparison in code. The place is
  // moved back onto that '<' when the byte before it is one.
  if (r.status == pugi::status_unrecognized_tag || r.status == pugi::status_bad_start_element) {
    hint = " (in text, write < as &lt; or put the code inside <![CDATA[ ... ]]>)";
    if (at > 0 && at <= text.size() && text[at - 1] == '<') at--;
  }
  // A parse failure is reported once here. The caller only learns false and builds nothing from
  // this file.
  diagnostics_.Error(SourceError(base + at, std::string("not well-formed XML: ") + r.description() + hint));
  return false;
}

// The element a file holds, or none (reported) when it holds none.
pugi::xml_node Builder::TopElement(Loaded& file) {
  pugi::xml_node top = file.Doc.document_element();
  // The check for text outside the root runs whether or not an element was found.
  if (!top) diagnostics_.Error(SourceError(sources_.Base(file.Index), "the source holds no element"));
  RejectTextOutside(file.Doc);
  return top;
}

void Builder::RejectTextOutside(const pugi::xml_document& doc) {
  // Whitespace-only text is allowed. Only the first other text run is reported.
  for (pugi::xml_node n : doc.children())
    if (n.type() == pugi::node_pcdata && n.value()[strspn(n.value(), " \t\r\n")]) {
      diagnostics_.Error(SourceError(Offset(n.value()), "text outside the root element"));
      return;
    }
}

void Builder::Run(KxcProject& project) {
  // The project file is source 0 and the first entry of loaded_. Being on reading_ as well, a file
  // that includes it is reported as a cycle.
  loaded_.push_back(std::make_unique<Loaded>(0, CanonicalPath(sources_.File(0).Path())));
  reading_.push_back(loaded_.back().get());
  if (!Parse(*reading_.back())) return;
  pugi::xml_node top = TopElement(*reading_.back());
  if (!top) return;
  root_.reset(BuildComponent(top, nullptr, 1));
  // Once the root has been built, nothing is left being read. Offset then falls back to 0 for
  // pointers outside every buffer.
  reading_.pop_back();
  if (!root_) return;
  // This tree never runs: when it goes, it must not close the window or
  // stop the sound of a program that runs another one (korrix --watch).
  if (auto* app = ComponentAs<TKApplication>(root_.get())) app->ShutdownDone = 1;
  // "App" names the root unless some component was given that name. Its offset 0 is the start of
  // the sources.
  if (!names_.ByName.count("App")) names_.ByName["App"] = {root_.get(), 0};
  // The steps run in this order. Number names first, so deferred values are set. References next,
  // once every name from every file is known. Then code, whose compiler is given the names and the
  // uses recorded while references were resolved. Warnings are produced even when there are
  // errors.
  ResolveNumberNames();
  ResolveReferences();
  CompileCode(project);
  WarnAboutProject(facts_, names_, diagnostics_);
  project.DataFiles = dataFiles_;
  // A tree with mistakes is not written: the object id check needs the
  // block of the tree as the source means it.
  if (diagnostics_.Errors()) return;
  // Only properties the presence table marks are written. The lambda cannot capture, so the table
  // reaches it through the context pointer.
  project.Block = WriteProject(
      root_.get(),
      [](TKComponent* c, const TKProperty* p, void* context) { return static_cast<Presence*>(context)->IsPresent(c, p); },
      &presence_);
  for (auto& [name, named] : names_.ByName) project.Names[name] = named.Component;
  // CompileCode already filled Places from the compiler. emplace keeps an existing entry, so the
  // compiler's place for a component wins over its element's place.
  for (auto& [c, offset] : facts_.ElementAt) project.Places.emplace(c, KSourcePlace{sources_.Where(offset), ""});
  project.NumbersGiven = std::move(numbersGiven_);
  // A named element is labelled with its name, so a running game can show it.
  for (auto& [name, named] : names_.ByName)
    if (auto place = project.Places.find(named.Component); place != project.Places.end()) place->second.Label = name;
  // The tree passes to the project, so root_ is empty from here on.
  project.Root = std::move(root_);
}

// An element that is not built takes its subtree with it; names given there
// are lost, and references to them are not reported again.
TKComponent* Builder::BuildComponent(pugi::xml_node e, TKComponentList* owner, int depth) {
  // On failure the subtree is skipped, not just this element, and its names go to the lost set, so
  // references to them are not reported a second time.
  const TKComponentInfo* info = ClassForElement(e.name());
  // Counted as the reader counts, so every block built can be read.
  if (depth > MaxComponentNesting || !info) {
    diagnostics_.Error(SourceError(NodeOffset(e), depth > MaxComponentNesting ? "components nested deeper than " + std::to_string(MaxComponentNesting) + " levels"
                                                                      : "unknown element <" + std::string(e.name()) + ">: no component class has this name"));
    LoseNames(e);
    return nullptr;
  }
  // The owner is the list being filled, or nullptr for an inline component.
  TKComponent* c = CreateComponent(info->ClassId, owner);
  facts_.ElementAt[c] = NodeOffset(e);
  presence_.Explicit(c);
  // Each attribute is tried on its own, so one bad attribute does not hide mistakes in the others,
  // and the component is still returned.
  for (pugi::xml_attribute a : e.attributes()) diagnostics_.Try([&] { SetAttribute(c, a); });
  for (pugi::xml_node child : e.children()) {
    // <Numbers> may appear as a child of any component and is read, not set as a property.
    if (child.type() == pugi::node_element && std::strcmp(child.name(), "Numbers") == 0) {
      diagnostics_.Try([&] { ReadNumbers(child); });
    } else if (child.type() == pugi::node_element) {
      // When a property element fails, the names inside it were never recorded, so they are marked
      // lost.
      if (!diagnostics_.Try([&] { SetChild(c, child, depth); })) LoseNames(child);
    } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      diagnostics_.Try([&] { RejectText(child, "inside <" + std::string(e.name()) + ">: properties are attributes or child elements"); });
    }
  }
  return c;
}

// Walks the subtree without recursion: it may be nested too deeply for that.
void Builder::LoseNames(pugi::xml_node top) {
  // The walk is pre-order: down to the first child, else up until a node has a next sibling. It
  // stops on coming back to `top`, so the siblings of `top` are never visited.
  for (pugi::xml_node n = top; n;) {
    // An <Include> inside a lost subtree was never read, and its file could have given any name,
    // so every unknown name stops being reported.
    if (std::strcmp(n.name(), "Include") == 0) names_.AllLost = true;
    if (pugi::xml_attribute name = n.attribute("Name")) names_.Lost.insert(name.value());
    // Object ids are kept in the same lost set under a leading '#', apart from component names.
    if (pugi::xml_attribute id = n.attribute("ObjectId")) names_.Lost.insert("#" + std::string(id.value()));
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != top && !n.next_sibling()) n = n.parent();
    if (n == top) break;
    n = n.next_sibling();
  }
}

void Builder::RejectText(pugi::xml_node n, const std::string& where) const {
  const char* v = n.value();
  // Whitespace-only text is allowed. An error points at the first other character.
  size_t skip = strspn(v, " \t\r\n");
  if (v[skip]) throw SourceError(Offset(v) + skip, "unexpected text " + where);
}

void Builder::MarkGiven(TKComponent* c, const TKProperty* p, size_t offset) {
  // Attributes and property elements both pass through here, so Width="3" together with
  // <Width>4</Width> on one element is reported at the second.
  if (presence_.Given[c].count(p)) throw SourceError(offset, std::string("the property ") + p->Name + " is given twice");
  presence_.Mark(c, p);
}

void Builder::SetName(TKComponent* c, pugi::xml_attribute a) {
  std::string_view name = a.value();
  size_t at = ValueOffset(a);
  // An invalid or reserved name is still marked lost, so references to it add no second error.
  if (!IsIdentifier(name) || IsReservedName(name)) names_.Lost.insert(std::string(name));
  if (!IsIdentifier(name)) throw SourceError(at, "\"" + std::string(name) + "\" is not a valid name (letters, digits and _)");
  if (IsReservedName(name)) throw SourceError(at, "\"" + std::string(name) + "\" is a reserved word and cannot name a component");
  // On a duplicate the first component keeps the name, and the error cites where it was given
  // first.
  auto [it, added] = names_.ByName.insert({std::string(name), {c, at}});
  if (!added)
    throw SourceError(at, "the name \"" + std::string(name) + "\" is already given at " + sources_.Where(it->second.Offset));
}

void Builder::SetObjectId(TKComponent* c, std::string_view text, size_t at) {
  int32_t id;
  // Object ids are whole numbers of at least 1, unique across all sources. Listings reach this
  // too, through their sink.
  if (!ParseInt(text, id) || id < 1) throw SourceError(at, "an ObjectId must be a whole number of at least 1");
  auto [it, added] = names_.ById.insert({id, {c, at}});
  if (!added) throw SourceError(at, "the object id " + std::to_string(id) + " is already given at " + sources_.Where(it->second.Offset));
  c->ObjectId = id;
}

void Builder::SetAttribute(TKComponent* c, pugi::xml_attribute a) {
  std::string_view name = a.name();
  // Errors about the property itself point at the attribute name. Errors about its value point at
  // the value.
  size_t at = Offset(a.name());
  if (name == "Name") return SetName(c, a);
  if (name == "ObjectId") return SetObjectId(c, a.value(), ValueOffset(a));
  const TKProperty* p = GetProperties(c)->FindByName(a.name());
  std::string owner = ElementName(c->ClassDecl());
  if (!p) throw SourceError(at, owner + " has no property \"" + std::string(name) + "\"");
  if (p->NotStored) throw SourceError(at, owner + "." + p->Name + " is a run-time value and is not stored in a project");
  // List and inline properties can only be given as child elements, since they are built from
  // elements.
  if (PropertyKindHoldsComponents(p->Kind))
    throw SourceError(at, owner + "." + p->Name + " holds components: give it as a child element <" + p->Name + ">");
  MarkGiven(c, p, at);
  size_t valueAt = ValueOffset(a);
  // References wait for ResolveReferences. Binary values name a file beside this one. Everything
  // else is parsed now.
  if (p->Kind == pkComponentRef || p->Kind == pkPropertyRef)
    refs_.push_back({c, p, a.value(), valueAt});
  else if (p->Kind == pkBinary)
    SetBinaryFromFile(c, p, a.value(), valueAt);
  else
    SetPlain(c, p, a.value(), valueAt);
}

// A name where a single number goes may be a named number, given anywhere
// in the sources: it is looked up once everything is read.
bool TakesNumberName(const TKProperty* p, std::string_view text) {
  // Only integer, byte and float properties take a named number, and only when the text is an
  // identifier.
  return (p->Kind == pkInteger || p->Kind == pkByte || p->Kind == pkFloat) && IsIdentifier(text);
}

void Builder::SetPlain(TKComponent* c, const TKProperty* p, std::string_view text, size_t offset) {
  PropertyValue v{};
  std::string error;
  size_t at = 0;
  // Names are looked up only when parsing fails, so text the property's parser accepts as written
  // is never replaced by a named number.
  bool parsed = ParsePropertyValue(c->ClassDecl(), p, text, v, error, at);
  // A name not yet seen is deferred while reading, since a later <Numbers> may give it. During
  // ResolveNumberNames it falls through to an error instead.
  if (!parsed && TakesNumberName(p, text) && !names_.Numbers.count(text) && !resolvingNumbers_)
    return numberNames_.push_back({c, p, std::string(text), offset});
  if (!parsed && names_.Numbers.count(text)) {
    std::string& named = numbersGiven_[c];
    named += (named.empty() ? "" : " ") + std::string(p->Name) + "=" + std::string(text);
    // The name is recorded as "Prop=Name" on the component, and the value is set again from its
    // decimal text. That text is no identifier, so the recursion cannot defer again. A value the
    // property rejects is reported by the last check.
    return SetPlain(c, p, std::to_string(names_.Numbers.find(text)->second.Value), offset);
  }
  // A value with names of its own (keys) says which names it knows.
  if (!parsed && TakesNumberName(p, text) && error.find(" name") != std::string::npos)
    throw SourceError(offset, ElementName(c->ClassDecl()) + "." + p->Name + ": " + error +
                                  ", nor a name given in <Numbers>");
  if (!parsed && TakesNumberName(p, text))
    throw SourceError(offset, ElementName(c->ClassDecl()) + "." + p->Name + ": \"" + std::string(text) +
                                  "\" is not a number, nor a name given in <Numbers>");
  if (!parsed)
    throw SourceError(offset + at, ElementName(c->ClassDecl()) + "." + p->Name + ": " + error);
  SetProperty(c, p, v);
  // Every plain value set is recorded for the warning checks.
  facts_.Given.push_back({c, p, v, offset});
}

void Builder::SetBinaryFromFile(TKComponent* c, const TKProperty* p, std::string_view path, size_t offset) {
  // The path is relative to the file being read, not to the project file.
  std::string full = BesideFile(Current().Path(), path);
  std::string bytes, problem = "no file named";
  // An empty path is refused before anything is read. `problem` starts as "no file named" and is
  // handed to the reader.
  if (path.empty() || !ReadWholeFile(full, bytes, &problem))
    throw SourceError(offset, "cannot read the binary file \"" + std::string(path) + "\" (looked for " + full + "): " + problem);
  std::string canonical = CanonicalPath(full);
  // The same file used by several properties is listed once.
  if (std::find(dataFiles_.begin(), dataFiles_.end(), canonical) == dataFiles_.end()) dataFiles_.push_back(canonical);
  PropertyValue v{};
  // Ints[0] holds the byte count. Data is allocated only when there is at least one byte.
  v.Ints[0] = static_cast<int32_t>(bytes.size());
  if (!bytes.empty()) {
    v.Data = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(v.Data, bytes.data(), bytes.size());
  }
  SetProperty(c, p, v);
}

void Builder::SetBinaryFromHex(TKComponent* c, const TKProperty* p, pugi::xml_node e) {
  // There are three forms: format="notes", file="..." (without size or text), or hexadecimal
  // digits as the element's text.
  CheckAttributes(e, {"file", "size", "format"}, "the property element");
  if (pugi::xml_attribute format = e.attribute("format")) return SetBinaryFromNotes(c, p, e, format);
  if (pugi::xml_attribute file = e.attribute("file")) {
    if (e.attribute("size")) throw SourceError(Offset(e.attribute("size").name()), "give either file or size, not both");
    // Only the first child is checked. With no child its value is empty and passes.
    RejectText(e.first_child(), "after a file attribute");
    return SetBinaryFromFile(c, p, file.value(), ValueOffset(file));
  }
  MappedText text = ElementText(e);
  std::string bytes;
  int digit = -1;
  for (size_t i = 0; i < text.Text.size(); i++) {
    unsigned char ch = text.Text[i];
    // Whitespace may fall anywhere, even between the two digits of a byte.
    if (std::isspace(ch)) continue;
    if (!std::isxdigit(ch)) throw SourceError(text.OffsetAt(i), std::string("\"") + static_cast<char>(ch) + "\" is not a hexadecimal digit");
    int d = std::isdigit(ch) ? ch - '0' : std::tolower(ch) - 'a' + 10;
    if (digit < 0) {
      digit = d;
    } else {
      // The first digit of each pair is the high nibble: "4a 0F" gives 0x4A then 0x0F, and so does
      // "4 a 0 F".
      bytes.push_back(static_cast<char>(digit << 4 | d));
      digit = -1;
    }
  }
  if (digit >= 0) throw SourceError(NodeOffset(e), "the hexadecimal data of " + std::string(p->Name) + " has an odd number of digits");
  PropertyValue v{};
  v.Ints[0] = static_cast<int32_t>(bytes.size());
  if (pugi::xml_attribute size = e.attribute("size")) {
    int32_t n;
    // A positive size must match the byte count. Zero or below is allowed only with no bytes and
    // is stored as given, so size="-1" with empty text leaves Ints[0] at -1.
    if (!ParseInt(size.value(), n) || (n > 0 && n != v.Ints[0]) || (n <= 0 && !bytes.empty()))
      throw SourceError(ValueOffset(size), "size must be the number of bytes given, or 0 or below with no bytes");
    v.Ints[0] = n;
  }
  if (!bytes.empty()) {
    v.Data = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(v.Data, bytes.data(), bytes.size());
  }
  SetProperty(c, p, v);
}

// <MusicData format="notes">: the readable notation of a music stream.
void Builder::SetBinaryFromNotes(TKComponent* c, const TKProperty* p, pugi::xml_node e, pugi::xml_attribute format) {
  // The format is checked before the property, so a wrong format on any binary is reported as a
  // format mistake.
  if (std::string_view(format.value()) != "notes")
    throw SourceError(ValueOffset(format), "format is \"notes\", the only one besides hexadecimal bytes");
  if (!IsMusicData(c, p)) throw SourceError(Offset(format.name()), "only a Music's MusicData is written in notes");
  for (const char* other : {"file", "size"})
    if (e.attribute(other)) throw SourceError(Offset(e.attribute(other).name()), "notes are given in the element, without " + std::string(other));
  for (pugi::xml_node n : e.children())
    if (n.type() == pugi::node_element) throw SourceError(NodeOffset(n), "music notes hold text, not elements");
  // The notes are parsed from the mapped text, so positions in them can be traced back to the
  // source.
  std::string bytes = ParseMusic(ElementText(e));
  PropertyValue v{};
  v.Ints[0] = static_cast<int32_t>(bytes.size());
  v.Data = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(v.Data, bytes.data(), bytes.size());
  SetProperty(c, p, v);
}

// An empty allowed list means the element takes no attributes at all. The first unknown attribute
// stops the check.
void Builder::CheckAttributes(pugi::xml_node e, std::initializer_list<const char*> allowed, const char* what) const {
  for (pugi::xml_attribute a : e.attributes())
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* s) { return std::strcmp(s, a.name()) == 0; }))
      throw SourceError(Offset(a.name()), "unknown attribute \"" + std::string(a.name()) + "\" on " + what + " <" + e.name() + ">");
}

void Builder::SetChild(TKComponent* c, pugi::xml_node e, int depth) {
  const TKProperty* p = GetProperties(c)->FindByName(e.name());
  std::string owner = ElementName(c->ClassDecl());
  size_t at = NodeOffset(e);
  if (!p) {
    // A component class or <Include> placed straight under a component gets a hint toward a list
    // property.
    std::string hint = ClassForElement(e.name()) || std::strcmp(e.name(), "Include") == 0
                           ? " (components go inside a list property such as <Children>)" : "";
    throw SourceError(at, owner + " has no property <" + std::string(e.name()) + ">" + hint);
  }
  if (p->NotStored) throw SourceError(at, owner + "." + p->Name + " is a run-time value and is not stored in a project");
  MarkGiven(c, p, at);
  PropertyValue v{};
  // The current value is read first, so a list property is filled into the list the component
  // already holds and then set back.
  GetProperty(c, p, v);
  switch (p->Kind) {
    case pkComponentList:
      CheckAttributes(e, {}, "the property element");
      BuildList(v.List, e, depth);
      SetProperty(c, p, v);
      return;
    case pkExpression: return BuildCode(c, p, e, depth);
    case pkInlineComponent: return SetInline(c, p, e, depth);
    case pkBinary: return SetBinaryFromHex(c, p, e);
    default: {
      CheckAttributes(e, {}, "the property element");
      for (pugi::xml_node n : e.children())
        if (n.type() == pugi::node_element) throw SourceError(NodeOffset(n), std::string(p->Name) + " holds a value, not elements");
      MappedText text = ElementText(e);
      // A reference given as element text waits for ResolveReferences like an attribute reference,
      // placed at the text's first character.
      if (p->Kind == pkComponentRef || p->Kind == pkPropertyRef)
        refs_.push_back({c, p, text.Text, text.OffsetAt(0)});
      else
        SetPlain(c, p, text.Text, text.OffsetAt(0));
    }
  }
}

void Builder::SetInline(TKComponent* c, const TKProperty* p, pugi::xml_node e, int depth) {
  CheckAttributes(e, {}, "the property element");
  pugi::xml_node only;
  for (pugi::xml_node n : e.children()) {
    // RejectText throws, so the first non-blank text ends the element.
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) RejectText(n, "in an inline component");
    if (n.type() != pugi::node_element) continue;
    if (only) throw SourceError(NodeOffset(n), std::string(p->Name) + " holds one component, not more");
    only = n;
  }
  // With no component element the property is left as it was.
  if (!only) return;
  PropertyValue v{};
  // The inline component has no owning list and counts one level deeper.
  v.Component = BuildComponent(only, nullptr, depth + 1);
  SetProperty(c, p, v);
}

void Builder::BuildList(TKComponentList* list, pugi::xml_node e, int depth) {
  BuildItems(list, e, depth, "in the list <" + std::string(e.name()) + ">: it holds component elements");
}

void Builder::BuildItems(TKComponentList* list, pugi::xml_node e, int depth, const std::string& where) {
  for (pugi::xml_node n : e.children()) {
    // Items are an <Include>, a <Numbers> or a component. Components handle their own errors, so
    // every item is tried.
    if (n.type() == pugi::node_element && std::strcmp(n.name(), "Include") == 0)
      Include(list, n, depth + 1);
    else if (n.type() == pugi::node_element && std::strcmp(n.name(), "Numbers") == 0)
      diagnostics_.Try([&] { ReadNumbers(n); });
    else if (n.type() == pugi::node_element)
      BuildComponent(n, list, depth + 1);
    else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
      diagnostics_.Try([&] { RejectText(n, where); });
  }
}

// <Include file="enemies.kxp"/> in a list: the components of that file go
// there. A file that cannot be read may have given any name, so unknown
// names are not reported after it.
void Builder::Include(TKComponentList* list, pugi::xml_node e, int depth) {
  Loaded* file = nullptr;
  // A failed check or open is reported here, and the file stays null.
  diagnostics_.Try([&] {
    CheckIncludeElement(e);
    file = e.attribute("library") ? OpenShipped(e) : Open(IncludePath(e), NodeOffset(e));
  });
  // A file that cannot be opened or parsed might have given any name, so every unknown name stops
  // being reported. A file that failed to parse stays in loaded_.
  if (!file || !Parse(*file)) {
    names_.AllLost = true;
    return;
  }
  // While the file is on reading_, offsets, base, text and relative paths all refer to it.
  reading_.push_back(file);
  pugi::xml_node top = TopElement(*file);
  // A <Components> top holds many items. Any other top element is one component, built at the same
  // depth an item written in place would have.
  if (top && std::strcmp(top.name(), "Components") == 0) {
    diagnostics_.Try([&] { CheckAttributes(top, {}, "the element"); });
    BuildItems(list, top, depth, "in <Components>: it holds component elements");
  } else if (top) {
    BuildComponent(top, list, depth);
  }
  reading_.pop_back();
}

void Builder::CheckIncludeElement(pugi::xml_node e) const {
  CheckAttributes(e, {"file", "library"}, "the element");
  // With neither attribute, IncludePath reports the missing file.
  if (e.attribute("file") && e.attribute("library"))
    throw SourceError(Offset(e.attribute("library").name()), "an <Include> names a file or a library, not both");
  for (pugi::xml_node n : e.children()) {
    if (n.type() == pugi::node_element) throw SourceError(NodeOffset(n), "an <Include> holds nothing: the components are in the file it names");
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) RejectText(n, "in an <Include>: the components are in the file it names");
  }
}

std::string Builder::IncludePath(pugi::xml_node e) const {
  std::string_view file = e.attribute("file").value();
  if (file.empty()) throw SourceError(NodeOffset(e), "an <Include> names its file: <Include file=\"parts.kxp\"/>");
  // The path is relative to the including file.
  return BesideFile(Current().Path(), file);
}

// "game.kxp includes a.kxp, which includes b.kxp": the files being read,
// then `path`.
std::string Builder::Chain(const std::string& path) const {
  // Example: reading game.kxp then a.kxp, with path b.kxp, gives "game.kxp includes a.kxp, which
  // includes b.kxp".
  std::string chain;
  for (const Loaded* f : reading_) chain += sources_.File(f->Index).Path() + (chain.empty() ? " includes " : ", which includes ");
  return chain + path;
}

// <Include library="korrix"/>: a library that comes with the tool.
Builder::Loaded* Builder::OpenShipped(pugi::xml_node e) {
  pugi::xml_attribute name = e.attribute("library");
  const ShippedLibrary* library = FindShippedLibrary(name.value());
  if (!library) throw SourceError(ValueOffset(name), "there is no library \"" + std::string(name.value()) + "\" (the one that comes with korrixc is \"korrix\")");
  std::string path = ShippedLibraryPath(*library);
  // The library's path serves as its own identity for the cycle and repeat checks.
  CheckNotOpen(path, path, NodeOffset(e));
  // The library's text is added as a source marked shipped, which BuildProject leaves out of the
  // listed files. It is not counted against the size limit.
  sources_.Add(path, std::string(library->Text), NodeOffset(e), true);
  loaded_.push_back(std::make_unique<Loaded>(sources_.Count() - 1, path));
  return loaded_.back().get();
}

void Builder::CheckNotOpen(const std::string& path, const std::string& canonical, size_t includedAt) const {
  // Files being read are also in loaded_, so they are checked first to report a cycle rather than
  // a repeat.
  for (const Loaded* f : reading_)
    if (f->Canonical == canonical) throw SourceError(includedAt, "including " + path + " here makes a cycle: " + Chain(path));
  for (const auto& f : loaded_)
    if (f->Canonical == canonical)
      throw SourceError(includedAt, path + " is already included at " + sources_.Where(sources_.IncludedAt(f->Index)) +
                                        "; a file is included once");
}

Builder::Loaded* Builder::Open(const std::string& path, size_t includedAt) {
  std::string canonical = CanonicalPath(path);
  CheckNotOpen(path, canonical, includedAt);
  std::string text;
  if (!ReadWholeFile(path, text)) {
    // The chain is shown only when the include is not made directly by the project file.
    std::string chain = reading_.size() > 1 ? " (" + Chain(path) + ")" : "";
    throw SourceError(includedAt, "cannot read the included file " + path + chain);
  }
  // `total` is where the last source ends, which is where this file would start.
  size_t total = sources_.Base(sources_.Count() - 1) + sources_.File(sources_.Count() - 1).Text().size();
  // min() keeps the subtraction from wrapping. Once the sources reach the limit, the room left is
  // 0 and any non-empty file is refused. With 1,073,741,000 bytes so far, room is 823 bytes, so a
  // 900-byte file fails.
  if (text.size() > kMaxSourceBytes - std::min(total, kMaxSourceBytes))
    throw SourceError(includedAt, "the sources together are too large (" + path + ")");
  sources_.Add(path, std::move(text), includedAt);
  loaded_.push_back(std::make_unique<Loaded>(sources_.Count() - 1, canonical));
  return loaded_.back().get();
}

void Builder::BuildCode(TKComponent* c, const TKProperty* p, pugi::xml_node e, int depth) {
  // form is the only attribute allowed. It is "script" (the default) or "listing".
  CheckAttributes(e, {"form"}, "the property element");
  std::string_view form = e.attribute("form").value();
  if (!form.empty() && form != "listing" && form != "script")
    throw SourceError(ValueOffset(e.attribute("form")), "form is \"script\" (the default) or \"listing\"");
  TKComponentList* list = PropertyField<TKComponentList*>(c, p);
  // Code given as component elements is built like any list and never compiled.
  if (e.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; })) {
    if (!form.empty()) throw SourceError(Offset(e.attribute("form").name()), "code given as elements has no form");
    BuildList(list, e, depth);
    return;
  }
  CodeUnit unit{c, p, list, ElementText(e), form == "listing", NodeOffset(e)};
  // Script text waits for CompileCode, after libraries and references are known.
  if (!unit.IsListing) return code_.push_back(std::move(unit));
  // A listing is built at once. Its object ids, references and element places go through the same
  // paths as the builder's own, so its references are resolved with all the others.
  ListingSink sink{presence_,
                   [this](TKComponent* x, std::string_view id, size_t at) { SetObjectId(x, id, at); },
                   [this](TKComponent* x, const TKProperty* q, std::string text, size_t at) {
                     refs_.push_back({x, q, std::move(text), at});
                   },
                   [this](TKComponent* x, size_t at) { facts_.ElementAt[x] = at; }};
  BuildListing(unit, sink);
}

// Raw text of the current file from `begin` to `end` (offsets in it),
// with entities decoded and line ends normalised, keeping each byte's place
// in the sources. Anything that is not a known entity stays as it is, as
// the XML parser keeps it.
void Builder::AppendRaw(MappedText& out, size_t begin, size_t end, bool escapes) const {
  const std::string& s = Current().Text();
  for (size_t i = begin; i < end; i++) {
    // Each output byte carries its source offset, and offsets fit 32 bits because of the size
    // limit on sources.
    uint32_t at = static_cast<uint32_t>(Base() + i);
    // CR and CRLF both become one '\n', placed at the CR.
    if (s[i] == '\r') {
      out.Append('\n', at);
      if (i + 1 < end && s[i + 1] == '\n') i++;
      continue;
    }
    size_t length = 0;
    // DecodeEntity sees at most 16 bytes. The longest entity it accepts, "&#12345678;", needs 11,
    // so a ';' farther away means no entity.
    std::string decoded = escapes && s[i] == '&' ? DecodeEntity(s.substr(i, std::min<size_t>(end - i, 16)), length) : "";
    if (decoded.empty()) {
      out.Append(s[i], at);
      continue;
    }
    // Every byte of a decoded character takes the offset of its '&'. The step that follows moves
    // `i` onto the ';', and the loop then passes it.
    for (char c : decoded) out.Append(c, at);
    i += length - 1;
  }
}

MappedText Builder::ElementText(pugi::xml_node e) const {
  MappedText out;
  // The element's own offset goes in first, ahead of any text.
  out.Offsets.push_back(static_cast<uint32_t>(NodeOffset(e)));
  const std::string& s = Current().Text();
  for (pugi::xml_node n : e.children()) {
    // The parsed value has already been decoded in place. Only its start pointer is used, to find
    // where the raw text begins in the current file.
    size_t begin = Offset(n.value()) - Base();
    if (n.type() == pugi::node_pcdata) {
      // Text runs up to the next '<' and CDATA up to its "]]>". Child elements and other nodes add
      // nothing.
      size_t end = s.find('<', begin);
      AppendRaw(out, begin, end == std::string::npos ? s.size() : end, true);
    } else if (n.type() == pugi::node_cdata) {
      size_t end = s.find("]]>", begin);
      AppendRaw(out, begin, end == std::string::npos ? s.size() : end, false);
    }
  }
  return out;
}

// <Numbers Player="1" Enemies="2"/>: names for numbers, in any component.
void Builder::ReadNumbers(pugi::xml_node e) {
  // A child element throws and ends the whole <Numbers> before any attribute is read.
  for (pugi::xml_node n : e.children())
    if (n.type() == pugi::node_element) throw SourceError(NodeOffset(n), "<Numbers> names numbers in its attributes: <Numbers Enemies=\"2\"/>");
    else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) RejectText(n, "in <Numbers>: it names numbers in its attributes");
  for (pugi::xml_attribute a : e.attributes()) {
    // Each attribute is tried on its own. Names are unique across all sources, and on a duplicate
    // the first value is kept.
    diagnostics_.Try([&] {
      std::string_view name = a.name();
      int32_t value;
      if (!IsIdentifier(name) || IsReservedName(name))
        throw SourceError(Offset(a.name()), "\"" + std::string(name) + "\" cannot name a number (letters, digits and _, not a reserved word)");
      if (!ParseInt(a.value(), value)) throw SourceError(ValueOffset(a), "a named number is a whole number, not \"" + std::string(a.value()) + "\"");
      auto [it, added] = names_.Numbers.insert({std::string(name), {value, Offset(a.name())}});
      if (!added) throw SourceError(Offset(a.name()), "the number \"" + std::string(name) + "\" is already named at " + sources_.Where(it->second.Offset));
    });
  }
}

void Builder::ResolveNumberNames() {
  // A name used for both a number and a component is an error, yet both stay in their tables.
  for (auto& [name, number] : names_.Numbers)
    if (auto c = names_.ByName.find(name); c != names_.ByName.end())
      diagnostics_.Error(SourceError(number.Offset, "\"" + name + "\" names both a number and the component at " + sources_.Where(c->second.Offset)));
  // With the flag set, deferred values that still name no number are reported rather than deferred
  // again.
  resolvingNumbers_ = true;
  for (const PendingRef& r : numberNames_) diagnostics_.Try([&] { SetPlain(r.Component, r.Property, r.Text, r.Offset); });
  resolvingNumbers_ = false;
}

void Builder::ResolveReferences() {
  for (const PendingRef& r : refs_) {
    // Each reference is tried on its own, so one bad reference does not stop the rest.
    diagnostics_.Try([&] {
      PropertyValue v{};
      std::string what = ElementName(r.Component->ClassDecl()) + "." + r.Property->Name;
      if (r.Property->Kind == pkComponentRef) {
        // A component reference must fit the property's RefClass.
        v.Component = ParseComponentRef(names_, r.Text, r.Offset, r.Property->RefClass, what);
      } else {
        KPropertyRef ref = ParsePropertyRef(names_, r.Text, r.Offset);
        v.Component = ref.Component;
        v.Property = ref.Property;
        // A property reference sets a component, a property and an index, kept in Ints[2].
        v.Ints[2] = ref.Index;
      }
      SetProperty(r.Component, r.Property, v);
      // Only references that name a component are recorded as uses, which the compiler and the
      // warnings read.
      if (v.Component) facts_.Uses.push_back({r.Component, r.Property, v.Component, v.Property, {r.Offset}});
    });
  }
}

void Builder::CompileCode(KxcProject& project) {
  ScriptCompiler compiler(names_, sources_, diagnostics_, facts_.Uses);
  auto isLibrary = [](const CodeUnit& u) { return ComponentAs<TKLibrary>(u.Owner) != nullptr; };
  // Every library is added and compiled before any other code, so any unit may call any library
  // whatever the order of the sources. Other units then compile in reading order.
  for (const CodeUnit& unit : code_)
    if (isLibrary(unit)) compiler.AddLibrary(unit);
  compiler.CompileLibraries();
  for (const CodeUnit& unit : code_)
    if (!isLibrary(unit)) compiler.Compile(unit);
  compiler.Finish();
  project.Listing = compiler.Listing();
  // Run adds element places to these afterwards, without replacing them.
  project.Places = compiler.Places();
}

// Errors raised inside the framework (a list too long for the format, say)
// become tool errors instead of ending the program.
struct FrameworkError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Installed as the fatal error handler, so framework failures unwind as exceptions BuildProject
// can catch.
[[noreturn]] void ThrowFrameworkError(const std::string& text) { throw FrameworkError(text); }

// Restores the fatal error handler however the build ends.
struct FatalErrorsAsExceptions {
  // The handler is installed when the guard is made, and the previous one restored in the
  // destructor, so it is put back before any catch runs.
  FatalErrorHandler Previous = SetFatalErrorHandler(ThrowFrameworkError);
  ~FatalErrorsAsExceptions() { SetFatalErrorHandler(Previous); }
};

}  // namespace
}  // namespace kxc

KxcError::KxcError(std::vector<std::string> messages, std::vector<std::string> sources)
    : std::runtime_error([&] {
        std::string all;
        for (const std::string& m : messages) all += (all.empty() ? "" : "\n") + m;
        return all;
      }()),
      Messages(std::move(messages)),
      Sources(std::move(sources)) {}

namespace {

// Pre-order, a parent before its children. Two trees of the same shape list matching components at
// the same index.
void DepthFirst(TKComponent* c, std::vector<TKComponent*>& out) {
  out.push_back(c);
  ForEachChild(c, [&out](TKComponent* child) { DepthFirst(child, out); });
}

}  // namespace

// A source starts with markup; anything else is taken for a block.
bool LooksLikeSource(const std::string& bytes) {
  // A byte-order mark and leading whitespace are skipped. Empty or blank input counts as a block.
  size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (i < bytes.size() && std::strchr(" \t\r\n", bytes[i])) i++;
  return i < bytes.size() && bytes[i] == '<';
}

void PlaceComponents(const KxcProject& project, TKComponent* loaded, KSourcePlaces& store) {
  std::vector<TKComponent*> built, read;
  if (project.Root) DepthFirst(project.Root.get(), built);
  if (loaded) DepthFirst(loaded, read);
  // Components are paired by pre-order index. When the counts differ, nothing is placed.
  if (built.size() != read.size()) return;
  for (size_t i = 0; i < built.size(); i++) {
    auto place = project.Places.find(built[i]);
    // A pair must also share its class. Components that have no place are skipped.
    if (place != project.Places.end() && built[i]->ClassDecl() == read[i]->ClassDecl())
      read[i]->Place = store.Add(place->second.Where, place->second.Label);
  }
}

std::string PlaceMapText(const KxcProject& project) {
  std::vector<TKComponent*> built;
  if (project.Root) DepthFirst(project.Root.get(), built);
  std::vector<KPlaceMapEntry> entries;
  for (size_t i = 0; i < built.size(); i++)
    if (auto place = project.Places.find(built[i]); place != project.Places.end()) {
      auto numbers = project.NumbersGiven.find(built[i]);
      // Each entry holds the component's pre-order index, its place, and any "Prop=Name" text from
      // named numbers.
      entries.push_back({static_cast<uint32_t>(i), place->second,
                         numbers == project.NumbersGiven.end() ? "" : numbers->second});
    }
  return FormatPlaceMap(project.Block, entries);
}

KxcProject BuildProject(const std::string& path, const std::string& text, const KxcBuildOptions& options) {
  kxc::SourceSet sources;
  sources.Add(path, text);
  kxc::Diagnostics diagnostics(sources);
  KxcProject project;
  // The list is rebuilt each time it is called, so it includes every file read by then. Shipped
  // libraries are left out.
  auto files = [&] {
    std::vector<std::string> paths;
    for (size_t i = 0; i < sources.Count(); i++)
      if (!sources.Shipped(i)) paths.push_back(sources.File(i).Path());
    return paths;
  };
  try {
    // The guard lives inside the try, so the previous handler is back before the catch runs.
    kxc::FatalErrorsAsExceptions guard;
    kxc::Builder(sources, diagnostics).Run(project);
  } catch (const kxc::FrameworkError& e) {
    // A framework failure becomes one message under the project path. Diagnostics gathered so far
    // are not reported.
    throw KxcError({path + ": " + e.what()}, files());
  }
  project.Sources = files();
  // With WarningsAreErrors set, any warning fails the build just as an error does, and every
  // message is thrown together.
  if (diagnostics.Errors() || (options.WarningsAreErrors && diagnostics.Warnings()))
    throw KxcError(diagnostics.Messages(path), project.Sources);
  // A build that succeeds keeps its warnings in the project.
  project.Warnings = diagnostics.Messages(path);
  return project;
}

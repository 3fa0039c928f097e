// dump: the source form of a project block, exact enough that building it
// gives the same bytes. Every property whose presence bit is set is written
// (defaults included), every component that carries an object id keeps it
// (references name it as #id), code is an opcode listing, and binary data
// is inline hexadecimal. With the block's place map, numbers the source
// gave by name get their names back.
#include <cmath>
#include <cstdio>

#include "korrixc/korrixc_local.h"

using namespace kx;

namespace kxc {
namespace {

using ReadPresence = std::set<std::pair<const TKComponent*, const TKProperty*>>;

void RecordPresent(TKComponent* c, const TKProperty* p, void* context) {
  static_cast<ReadPresence*>(context)->insert({c, p});
}

std::string RefName(TKComponent* c) { return "#" + std::to_string(c->ObjectId); }

// Attribute text: markup characters and every control character become
// character references, so that the text reads back byte for byte.
std::string Escape(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (ch < 0x20 || ch == 0x7F) out += "&#" + std::to_string(ch) + ";";
        else out += static_cast<char>(ch);
    }
  }
  return out;
}

// A block may name a property that the target's class does not have; the
// reference then has a target but no declaration. A source has no form for
// that, so it is dumped as an empty reference, which behaves the same.
void WarnOfUndeclaredRefs(TKComponent* c) {
  TKPropertyList* props = GetProperties(c);
  for (int32_t i = 0; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    if (p->Kind != pkPropertyRef) continue;
    const KPropertyRef& ref = PropertyField<KPropertyRef>(c, p);
    if (ref.Component && !ref.Property)
      WarnOnce(ElementName(c->ClassDecl()) + "." + p->Name + " names a property that " + RefName(ref.Component) + " (" +
               WithArticle(ElementName(ref.Component->ClassDecl())) + ") does not have; it is dumped as an empty reference");
  }
  ForEachChild(c, WarnOfUndeclaredRefs);
}

void DepthFirst(TKComponent* c, std::vector<TKComponent*>& out) {
  out.push_back(c);
  ForEachChild(c, [&out](TKComponent* child) { DepthFirst(child, out); });
}

// The names of numbers a place map gives for a block's properties. A name
// is used only where it builds back to the same bytes: a number property
// that is present, holds a whole number, does not take the name as a value
// of its own, and shares the name's number with its other uses.
class NumberNames {
 public:
  NumberNames(TKComponent* root, const std::vector<KPlaceMapEntry>& entries, const ReadPresence& present);
  const std::string* For(TKComponent* c, const TKProperty* p) const;
  // <Numbers A="1" B="2"/>, or nothing when no name is used.
  std::string Declaration(const std::string& indent) const;

 private:
  void Take(TKComponent* c, std::string_view given, const ReadPresence& present);
  std::map<std::pair<const TKComponent*, const TKProperty*>, std::string> uses_;
  std::map<std::string, int32_t> values_;
};

NumberNames::NumberNames(TKComponent* root, const std::vector<KPlaceMapEntry>& entries, const ReadPresence& present) {
  std::vector<TKComponent*> all;
  DepthFirst(root, all);
  for (const KPlaceMapEntry& e : entries)
    if (e.Index < all.size()) Take(all[e.Index], e.Numbers, present);
}

// The whole number a property holds, when it holds one that its decimal
// text gives back exactly (not -0, not 2.5).
bool WholeNumber(TKComponent* c, const TKProperty* p, int32_t& number) {
  PropertyValue v{}, back{};
  GetProperty(c, p, v);
  double held = p->Kind == pkFloat ? v.Floats[0] : p->Kind == pkByte ? v.Byte : v.Ints[0];
  if (!(std::fabs(held) < 2147483648.0) || held != std::floor(held)) return false;
  number = static_cast<int32_t>(held);
  std::string error;
  size_t at = 0;
  return ParsePropertyValue(c->ClassDecl(), p, std::to_string(number), back, error, at) &&
         FormatPropertyValue(c->ClassDecl(), p, back) == FormatPropertyValue(c->ClassDecl(), p, v);
}

void NumberNames::Take(TKComponent* c, std::string_view given, const ReadPresence& present) {
  for (size_t at = 0; at < given.size();) {
    size_t end = std::min(given.find(' ', at), given.size());
    std::string_view use = given.substr(at, end - at);
    at = end + 1;
    size_t equals = use.find('=');
    if (equals == std::string_view::npos) continue;
    std::string property(use.substr(0, equals)), name(use.substr(equals + 1));
    const TKProperty* p = GetProperties(c)->FindByName(property.c_str());
    PropertyValue unused{};
    std::string error;
    size_t errorAt = 0;
    int32_t number = 0;
    if (!p || p->NotStored || !present.count({c, p}) || !(p->Kind == pkInteger || p->Kind == pkByte || p->Kind == pkFloat) ||
        !IsIdentifier(name) || IsReservedName(name) || name == "App" ||
        ParsePropertyValue(c->ClassDecl(), p, name, unused, error, errorAt) || !WholeNumber(c, p, number))
      continue;
    auto [known, added] = values_.insert({name, number});
    if (added || known->second == number) uses_[{c, p}] = name;
  }
}

const std::string* NumberNames::For(TKComponent* c, const TKProperty* p) const {
  auto found = uses_.find({c, p});
  return found == uses_.end() ? nullptr : &found->second;
}

std::string NumberNames::Declaration(const std::string& indent) const {
  std::set<std::string> used;
  for (const auto& [where, name] : uses_) used.insert(name);
  if (used.empty()) return "";
  std::string out = indent + "<Numbers";
  for (const std::string& name : used) out += " " + name + "=\"" + std::to_string(values_.at(name)) + "\"";
  return out + "/>\n";
}

class Dumper {
 public:
  Dumper(const ReadPresence& present, const NumberNames& numbers) : present_(present), numbers_(numbers) {}
  void Component(TKComponent* c, const std::string& indent);
  std::string Text() const { return out_; }

 private:
  bool Present(TKComponent* c, const TKProperty* p) const { return present_.count({c, p}) > 0; }
  void List(TKComponent* c, const TKProperty* p, const std::string& indent);
  void Binary(TKComponent* c, const TKProperty* p, const KBinary& b, const std::string& indent);
  std::string Attribute(TKComponent* c, const TKProperty* p) const;

  const ReadPresence& present_;
  const NumberNames& numbers_;
  std::string out_;
};

std::string Dumper::Attribute(TKComponent* c, const TKProperty* p) const {
  if (const std::string* name = numbers_.For(c, p)) return " " + std::string(p->Name) + "=\"" + *name + "\"";
  PropertyValue v{};
  GetProperty(c, p, v);
  std::string value;
  if (p->Kind == pkComponentRef) value = FormatComponentRef(v.Component, RefName, "");
  else if (p->Kind == pkPropertyRef) value = FormatPropertyRef(PropertyField<KPropertyRef>(c, p), RefName, "");
  else value = FormatPropertyValue(c->ClassDecl(), p, v);
  return " " + std::string(p->Name) + "=\"" + Escape(value) + "\"";
}

void Dumper::Component(TKComponent* c, const std::string& indent) {
  std::string name = ElementName(c->ClassDecl());
  out_ += indent + "<" + name;
  if (c->ObjectId > 0) out_ += " ObjectId=\"" + std::to_string(c->ObjectId) + "\"";
  TKPropertyList* props = GetProperties(c);
  std::vector<const TKProperty*> children;
  for (int32_t i = 1; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    if (p->NotStored || !Present(c, p)) continue;
    bool child = p->Kind == pkComponentList || p->Kind == pkExpression || p->Kind == pkInlineComponent || p->Kind == pkBinary;
    if (child)
      children.push_back(p);
    else
      out_ += Attribute(c, p);
  }
  std::string inner = indent + "  ";
  std::string numbers = indent.empty() ? numbers_.Declaration(inner) : "";
  if (children.empty() && numbers.empty()) {
    out_ += "/>\n";
    return;
  }
  out_ += ">\n" + numbers;
  for (const TKProperty* p : children) {
    if (p->Kind == pkBinary) {
      Binary(c, p, PropertyField<KBinary>(c, p), inner);
    } else if (p->Kind == pkInlineComponent) {
      out_ += inner + "<" + p->Name + ">\n";
      Component(PropertyField<TKComponent*>(c, p), inner + "  ");
      out_ += inner + "</" + p->Name + ">\n";
    } else {
      List(c, p, inner);
    }
  }
  out_ += indent + "</" + name + ">\n";
}

void Dumper::List(TKComponent* c, const TKProperty* p, const std::string& indent) {
  TKComponentList* list = PropertyField<TKComponentList*>(c, p);
  if (list->Count == 0) {
    out_ += indent + "<" + p->Name + "/>\n";
    return;
  }
  if (p->Kind == pkExpression && ListIsOpcodes(list)) {
    out_ += indent + "<" + p->Name + " form=\"listing\">\n";
    PresentFn present = [this](TKComponent* x, const TKProperty* q) { return Present(x, q); };
    out_ += FormatListing(list, present, RefName, {}, indent + "  ");
    out_ += indent + "</" + p->Name + ">\n";
    return;
  }
  out_ += indent + "<" + p->Name + ">\n";
  for (int32_t j = 0; j < list->Count; j++) Component(list->GetComponent(j), indent + "  ");
  out_ += indent + "</" + p->Name + ">\n";
}

void Dumper::Binary(TKComponent* c, const TKProperty* p, const KBinary& b, const std::string& indent) {
  if (b.Size <= 0) {
    out_ += indent + "<" + p->Name + (b.Size < 0 ? " size=\"" + std::to_string(b.Size) + "\"" : "") + "/>\n";
    return;
  }
  std::string notes = IsMusicData(c, p) ? FormatMusic(b.Data, b.Size, indent + "  ") : "";
  if (!notes.empty()) {
    out_ += indent + "<" + p->Name + " format=\"notes\">\n" + notes + indent + "</" + p->Name + ">\n";
    return;
  }
  out_ += indent + "<" + p->Name + ">" + HexText(b.Data, b.Size, 32, indent + "  ") + "\n" + indent + "</" + p->Name + ">\n";
}

}  // namespace
}  // namespace kxc

std::string DumpProject(const uint8_t* data, int32_t size, const std::string& placeMap) {
  kxc::ReadPresence present;
  KReadOptions options;
  options.KeepObjectIds = true;
  options.OnPresent = kxc::RecordPresent;
  options.Context = &present;
  std::unique_ptr<TKComponent> root(ReadProject(data, size, options));
  kxc::WarnOfUndeclaredRefs(root.get());
  std::vector<KPlaceMapEntry> entries;
  std::string why;
  if (!placeMap.empty() && !ReadPlaceMap(placeMap, std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)), entries, why))
    WarnOnce("the place map beside the block is not used: " + why);
  kxc::NumberNames numbers(root.get(), entries, present);
  kxc::Dumper dumper(present, numbers);
  dumper.Component(root.get(), "");
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + dumper.Text();
}

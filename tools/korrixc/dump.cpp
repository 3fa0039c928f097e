// dump: the source form of a project block, exact enough that building it
// gives the same bytes. Every property whose presence bit is set is written
// (defaults included), every component that carries an object id keeps it
// (references name it as #id), code is an opcode listing, and binary data
// is inline hexadecimal.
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

class Dumper {
 public:
  explicit Dumper(const ReadPresence& present) : present_(present) {}
  void Component(TKComponent* c, const std::string& indent);
  std::string Text() const { return out_; }

 private:
  bool Present(TKComponent* c, const TKProperty* p) const { return present_.count({c, p}) > 0; }
  void List(TKComponent* c, const TKProperty* p, const std::string& indent);
  void Binary(TKComponent* c, const TKProperty* p, const KBinary& b, const std::string& indent);
  std::string Attribute(TKComponent* c, const TKProperty* p) const;

  const ReadPresence& present_;
  std::string out_;
};

std::string Dumper::Attribute(TKComponent* c, const TKProperty* p) const {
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
  if (children.empty()) {
    out_ += "/>\n";
    return;
  }
  out_ += ">\n";
  std::string inner = indent + "  ";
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

std::string DumpProject(const uint8_t* data, int32_t size) {
  kxc::ReadPresence present;
  KReadOptions options;
  options.KeepObjectIds = true;
  options.OnPresent = kxc::RecordPresent;
  options.Context = &present;
  std::unique_ptr<TKComponent> root(ReadProject(data, size, options));
  kxc::WarnOfUndeclaredRefs(root.get());
  kxc::Dumper dumper(present);
  dumper.Component(root.get(), "");
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + dumper.Text();
}

// The dump: a project block as indented XML. Elements are classes (without
// the leading T), attributes are the properties present in the block, list
// and code properties are child elements, and references name object ids.
#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "korrixc/korrixc.h"

namespace {

using PresentSet = std::set<std::pair<const TKComponent*, const TKProperty*>>;

void RecordPresent(TKComponent* c, const TKProperty* p, void* context) {
  static_cast<PresentSet*>(context)->insert({c, p});
}

std::string Number(float f) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", f);
  return text;
}

std::string Floats(const float* f, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += (i ? " " : "") + Number(f[i]);
  return out;
}

std::string Hex(const uint8_t* data, int32_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int32_t i = 0; i < size; i++) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string Reference(const TKComponent* target) { return target ? "#" + std::to_string(target->ObjectId) : ""; }

std::string ValueText(TKComponent* c, const TKProperty* p) {
  PropertyValue v{};
  GetProperty(c, p, v);
  switch (p->Kind) {
    case pkFloat: case pkScalar: return Number(v.Floats[0]);
    case pkRect: case pkColor: return Floats(v.Floats, 4);
    case pkVector3: return Floats(v.Floats, 3);
    case pkInteger: return std::to_string(v.Ints[0]);
    case pkByte: return std::to_string(v.Words[0]);
    case pkBoolean: return v.Words[0] == 0 ? "false" : v.Words[0] == 255 ? "true" : std::to_string(v.Words[0]);
    case pkString: return v.String ? v.String : "";
    case pkComponentRef: return Reference(v.Component);
    case pkPropertyRef: {
      std::string text = Reference(v.Component) + "." + (v.Property ? v.Property->Name : "?");
      return v.Ints[2] > 0 ? text + "." + std::to_string(v.Ints[2]) : text;
    }
    case pkBinary: return Hex(v.Data, v.Ints[0] > 0 ? v.Ints[0] : 0);
    default: return "";
  }
}

void DumpComponent(TKComponent* c, pugi::xml_node parent, const PresentSet& present) {
  pugi::xml_node node = parent.append_child(c->ClassName() + 1);
  if (c->ObjectId > 0) node.append_attribute("ObjectId") = c->ObjectId;
  TKPropertyList* props = GetProperties(c);
  for (int32_t i = 1; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    if (!present.count({c, p})) continue;
    if (p->Kind == pkComponentList || p->Kind == pkExpression) {
      pugi::xml_node list = node.append_child(p->Name);
      TKComponentList* items = PropertyField<TKComponentList*>(c, p);
      for (int32_t j = 0; j < items->Count; j++) DumpComponent(items->GetComponent(j), list, present);
    } else if (p->Kind == pkInlineComponent) {
      DumpComponent(PropertyField<TKComponent*>(c, p), node.append_child(p->Name), present);
    } else {
      node.append_attribute(p->Name) = ValueText(c, p).c_str();
    }
  }
}

}  // namespace

std::string DumpProject(const uint8_t* data, int32_t size) {
  PresentSet present;
  KReadOptions options;
  options.KeepObjectIds = true;
  options.OnPresent = RecordPresent;
  options.Context = &present;
  TKComponent* root = ReadProject(data, size, options);
  pugi::xml_document doc;
  DumpComponent(root, doc, present);
  delete root;
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration);
  return out.str();
}

/*
 * Builds a source, checks that its block survives a dump and rebuild unchanged, reads the block
 * back, and turns the source's names into components of the read tree. BuildAndLoad walks the
 * built tree and the read tree in the same order and pairs components by position, so a name found
 * at index i of the built walk maps to index i of the read walk. BuildError and BuildErrors return
 * the messages of sources that must fail. Unmark and PlaceOf turn a marked source and a message
 * into lines and columns, which ExpectErrorAtMark compares.
 */
#include "authoring_test.h"

#include <cstdio>
#include <vector>

using namespace kx;

namespace {

// Components in the order the block stores them.
void Walk(TKComponent* c, std::vector<TKComponent*>& out) {
  // The parent goes first, then, in property order, each entry of a component-list or expression
  // property and any non-null inline component, so two trees of the same shape give lists that
  // line up index by index.
  out.push_back(c);
  TKPropertyList* props = GetProperties(c);
  for (int32_t i = 0; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    if (p->Kind == pkComponentList || p->Kind == pkExpression) {
      TKComponentList* list = PropertyField<TKComponentList*>(c, p);
      for (int32_t j = 0; j < list->Count; j++) Walk(list->GetComponent(j), out);
    } else if (p->Kind == pkInlineComponent && PropertyField<TKComponent*>(c, p)) {
      Walk(PropertyField<TKComponent*>(c, p), out);
    }
  }
}

}  // namespace

TKComponent* Loaded::operator[](const std::string& name) const {
  auto it = Names.find(name);
  // A missing name fails the test but returns null instead of stopping, so As<T> is handed null.
  if (it == Names.end()) ADD_FAILURE() << "no component named " << name;
  return it == Names.end() ? nullptr : it->second;
}

std::string DumpAndRebuild(const std::string& block) {
  std::string source = DumpProject(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()));
  try {
    return BuildProject("dump.kxp", source).Block;
  } catch (const KxcError& e) {
    ADD_FAILURE() << "the dump does not build: " << e.what() << "\n" << source;
    // An empty string never equals a real block, so the round-trip check in BuildAndLoad fails as
    // well.
    return "";
  }
}

Loaded BuildAndLoad(const std::string& source) {
  Loaded loaded;
  KxcProject project;
  try {
    project = BuildProject("test.kxp", source);
  } catch (const KxcError& e) {
    ADD_FAILURE() << e.what();
    // Root stays null and Names empty after a failed build.
    return loaded;
  }
  loaded.Block = project.Block;
  EXPECT_EQ(DumpAndRebuild(project.Block), project.Block) << "dump and build changed the block";
  loaded.Root.reset(ReadProject(reinterpret_cast<const uint8_t*>(project.Block.data()), static_cast<int32_t>(project.Block.size())));
  std::vector<TKComponent*> built, read;
  Walk(project.Root.get(), built);
  Walk(loaded.Root.get(), read);
  EXPECT_EQ(built.size(), read.size());
  // A name is mapped only when its built component sits at an index the read walk also has.
  for (auto& [name, c] : project.Names)
    for (size_t i = 0; i < built.size() && i < read.size(); i++)
      if (built[i] == c) loaded.Names[name] = read[i];
  return loaded;
}

std::string BuildError(const std::string& source) {
  try {
    BuildProject("bad.kxp", source);
  } catch (const KxcError& e) {
    return e.what();
  }
  ADD_FAILURE() << "this source built without error:\n" << source;
  return "";
}

std::vector<std::string> BuildErrors(const std::string& source, const KxcBuildOptions& options) {
  try {
    BuildProject("bad.kxp", source, options);
  } catch (const KxcError& e) {
    return e.Messages;
  }
  ADD_FAILURE() << "this source built without error:\n" << source;
  return {};
}

Marked Unmark(const std::string& marked) {
  Marked out;
  int line = 1, column = 1;
  for (char c : marked) {
    if (c == '@') {
      out.Places.push_back({line, column, ""});
      continue;
    }
    out.Source += c;
    if (c == '\n') line++, column = 1;
    else column++;
  }
  return out;
}

ErrorPlace PlaceOf(const std::string& message) {
  ErrorPlace place;
  char text[512] = "";
  // Skips the file name up to its first colon, then reads line, column and up to 511 characters of
  // text; with fewer than two numbers read, Line and Column stay 0 and Text stays empty.
  if (std::sscanf(message.c_str(), "%*[^:]:%d:%d: %511[^\n]", &place.Line, &place.Column, text) >= 2) place.Text = text;
  return place;
}

void ExpectErrorAtMark(const std::string& marked, const std::string& message) {
  Marked source = Unmark(marked);
  std::string error = BuildError(source.Source);
  ErrorPlace place = PlaceOf(error);
  EXPECT_NE(place.Text.find(message), std::string::npos) << error;
  // The marked source needs at least one "@", since only Places[0] is read.
  EXPECT_EQ(place.Line, source.Places[0].Line) << error;
  EXPECT_EQ(place.Column, source.Places[0].Column) << error;
}

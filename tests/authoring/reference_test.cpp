// The class reference and the names of values: every class and property is
// documented, docs/reference.md is current, names build to the same bytes
// as numbers and the dump writes them back.
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>

#include "authoring_test.h"
#include "korrixc/korrixc_local.h"
#include "korrixc/reference.h"
#include "platform/kplatform.h"
#include "process.h"

using namespace kx;

namespace {

// The declarations of a class, inherited ones first, without the object id.
std::vector<const KPropDecl*> Declarations(const KClassDecl* decl) {
  // The recursion stops at a null base or at TKComponent, so that root's own declarations (the
  // object id) are left out. Base declarations come first.
  std::vector<const KPropDecl*> out;
  if (!decl || decl == &TKComponent::Decl) return out;
  out = Declarations(decl->Base);
  for (int i = 0; i < decl->PropCount; i++) out.push_back(&decl->Props[i]);
  return out;
}

std::vector<const KClassDecl*> RegisteredClasses() {
  std::vector<const KClassDecl*> out;
  // Ids with no class info are skipped, so only registered classes are returned.
  for (int id = 0; id < ClassIdCount; id++)
    if (const TKComponentInfo* info = GetClassInfo(id)) out.push_back(info->ClassRef);
  return out;
}

// A source with one component of `decl` (the root itself for the
// application) whose `property` is given as `value`.
std::string SourceWith(const KClassDecl* decl, const std::string& property, const std::string& value) {
  // decl->Name + 1 drops the first letter of the class name, for example "TModel" becomes the
  // element "Model".
  std::string attribute = " " + property + "=\"" + value + "\"";
  // The application is the root itself, so its property goes on <Application> rather than on a
  // component in Content.
  if (decl == FindClassInfoByName("TKApplication")->ClassRef) return "<Application" + attribute + "/>";
  return "<Application><Content><" + std::string(decl->Name + 1) + " Name=\"It\"" + attribute +
         "/></Content></Application>";
}

std::string Dump(const std::string& block) {
  return DumpProject(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()));
}

RunResult Korrixc(const std::vector<std::string>& args) {
  // This runs the built korrixc executable in the current folder and returns its status and
  // output.
  return RunProgram(KORRIX_BINARY_DIR "/korrixc", args, fs::current_path());
}

}  // namespace

// The check runs both ways: every declared property has a non-empty meaning, and every documented
// property belongs to a real one.
TEST(Reference, EveryClassAndPropertyHasAMeaningAndNoEntryIsStale) {
  for (const KClassDecl* decl : RegisteredClasses()) {
    const kxc::KxClassDoc* doc = kxc::FindClassDoc(decl);
    EXPECT_TRUE(doc && *doc->Meaning) << decl->Name << " has no meaning in the reference";
    for (const KPropDecl* p : Declarations(decl)) {
      const kxc::KxPropertyDoc* pd = kxc::FindPropertyDoc(decl, p->Name);
      EXPECT_TRUE(pd && *pd->Meaning) << decl->Name << "." << p->Name << " has no meaning in the reference";
    }
  }
  for (const kxc::KxClassGroup& group : kxc::ClassDocGroups()) {
    for (const kxc::KxClassDoc& doc : group.Classes) {
      const KClassDecl* decl = FindClassDeclByName(doc.Class);
      ASSERT_TRUE(decl) << "the reference documents " << doc.Class << ", which no class is";
      for (const kxc::KxPropertyDoc& pd : doc.Properties) {
        bool used = false;
        // A doc entry counts as used only if looking up one of the class's own properties returns
        // that very entry, compared by pointer.
        for (int i = 0; i < decl->PropCount; i++) used |= kxc::FindPropertyDoc(decl, decl->Props[i].Name) == &pd;
        EXPECT_TRUE(used) << doc.Class << " declares no property " << pd.Name;
      }
    }
  }
}

TEST(Reference, NamedValuesAreUnambiguous) {
  for (const KClassDecl* decl : RegisteredClasses()) {
    for (const KPropDecl* p : Declarations(decl)) {
      const kxc::KxValueNames* names = kxc::PropertyValueNames(decl, p->Name);
      if (!names) continue;
      // Names are only allowed on byte and integer properties.
      EXPECT_TRUE(p->Kind == pkByte || p->Kind == pkInteger) << decl->Name << "." << p->Name;
      std::set<std::string> seenNames;
      std::set<int32_t> seenValues;
      for (const kxc::KxValueName& n : names->Names) {
        int32_t number;
        // A name that parses as a number would be ambiguous with a plain number, so none may.
        EXPECT_FALSE(kxc::ParseInt(n.Name, number)) << n.Name << " reads as a number";
        EXPECT_TRUE(seenNames.insert(n.Name).second && seenValues.insert(n.Value).second)
            << decl->Name << "." << p->Name << " names " << n.Name << " or " << n.Value << " twice";
        EXPECT_TRUE(p->Kind != pkByte || (n.Value >= 0 && n.Value <= 255)) << n.Name;
      }
    }
  }
}

// Any change to the generated reference that is not regenerated into docs/reference.md fails here
// first.
TEST(Reference, TheCheckedInFileIsCurrentAndListsEveryClassAndProperty) {
  std::string markdown = kxc::ReferenceMarkdown();
  EXPECT_TRUE(FileBytes(KORRIX_SOURCE_DIR "/docs/reference.md") == markdown)
      << "docs/reference.md is out of date: run cmake --build build --target reference";
  for (const KClassDecl* decl : RegisteredClasses()) {
    std::string element = decl->Name + 1;
    size_t at = markdown.find("### " + element + "\n");
    // For example, TKApplication gives "KApplication", which has no heading, so "Application" is
    // tried instead.
    if (at == std::string::npos && element[0] == 'K') at = markdown.find("### " + element.substr(1) + "\n");
    ASSERT_NE(at, std::string::npos) << decl->Name;
    // The section runs up to the next "### " heading, or to the end when npos minus at is taken as
    // a length.
    std::string text = markdown.substr(at, markdown.find("\n### ", at + 1) - at);
    for (const KPropDecl* p : Declarations(decl)) {
      const kxc::KxPropertyDoc* pd = kxc::FindPropertyDoc(decl, p->Name);
      // When the doc's name holds a '#', the table row is listed under that name instead of the
      // property's own.
      std::string shown = pd && std::strchr(pd->Name, '#') ? pd->Name : p->Name;
      EXPECT_NE(text.find("| `" + shown + "` |"), std::string::npos) << decl->Name << "." << p->Name;
    }
  }
}

// A heading's anchor as Markdown renderers make it: lower case, spaces
// made hyphens, other punctuation dropped.
std::string HeadingAnchor(const std::string& heading) {
  std::string out;
  for (char c : heading)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (c == ' ') out += '-';
  return out;
}

TEST(Reference, ItsLinksIntoTheAuthoringGuideReachAHeading) {
  std::set<std::string> anchors;
  std::istringstream guide(FileBytes(KORRIX_SOURCE_DIR "/docs/authoring.md"));
  for (std::string line; std::getline(guide, line);)
    if (line.starts_with("#")) anchors.insert(HeadingAnchor(line.substr(line.find(' ') + 1)));
  const std::string markdown = kxc::ReferenceMarkdown(), link = "(authoring.md#";
  int links = 0;
  for (size_t at = markdown.find(link); at != std::string::npos; at = markdown.find(link, at + 1), links++) {
    size_t from = at + link.size();
    std::string anchor = markdown.substr(from, markdown.find(')', from) - from);
    EXPECT_TRUE(anchors.count(anchor)) << "docs/authoring.md has no heading for #" << anchor;
  }
  // This guards against a link pattern that matches nothing, which would make the loop above check
  // no links and pass.
  EXPECT_GT(links, 0);
}

TEST(Reference, ClassesCommandShowsAClassWithMeaningsAndValues) {
  RunResult model = Korrixc({"classes", "Model"});
  EXPECT_EQ(model.Status, 0);
  for (const char* text : {"Position", "where the model is, in world units", "AngularVelocity", "turns per second",
                           "CollisionShape", "Circle = 4", "Category"})
    EXPECT_NE(model.Output.find(text), std::string::npos) << text << " missing from\n" << model.Output;
  RunResult all = Korrixc({"classes"});
  EXPECT_EQ(all.Status, 0);
  for (const char* text : {"\n  Application ", "\n  Model ", "\n  KeyPress ", "\n  Timer "})
    EXPECT_NE(all.Output.find(text), std::string::npos) << text << " missing from\n" << all.Output;
  RunResult unknown = Korrixc({"classes", "Modle"});
  EXPECT_EQ(unknown.Status, 1);
  EXPECT_NE(unknown.Output.find("no class is named \"Modle\""), std::string::npos) << unknown.Output;
}

TEST(Reference, RangesOfProperties) {
  struct Case {
    const char* Class;
    const char* Property;
    bool Has;
    double Min, Max;
  };
  const Case cases[] = {
      {"TPlaySound", "Channel", true, 0, 15},     {"TModel", "CollisionShape", true, 0, 4},
      {"TSound", "Modulation2Destination", true, 0, 14}, {"TAudioMixer", "Channel12Volume", false, 0, 0},
      {"TModel", "Position", false, 0, 0},        {"TExpJump", "Kind", true, 0, 6},
  };
  for (const Case& c : cases) {
    kxc::KxRange range;
    bool has = kxc::PropertyRange(FindClassDeclByName(c.Class), c.Property, range);
    EXPECT_EQ(has, c.Has) << c.Class << "." << c.Property;
    // Range values are compared only when both the lookup and the case expect a range.
    if (has && c.Has) {
      EXPECT_TRUE(range.Min == c.Min && range.Max == c.Max) << c.Class << "." << c.Property;
    }
  }
  const kxc::KxPropertyDoc* volume = kxc::FindPropertyDoc(FindClassDeclByName("TAudioMixer"), "Channel12Volume");
  ASSERT_TRUE(volume);
  // One doc entry serves Channel12Volume, and its meaning is filled in with that channel's number.
  EXPECT_NE(kxc::PropertyMeaning(*volume, "Channel12Volume").find("channel 12's volume"), std::string::npos);
}

TEST(ValueNames, EveryNameBuildsLikeItsNumberAndTheDumpWritesTheName) {
  for (const KClassDecl* decl : RegisteredClasses()) {
    for (const KPropDecl* p : Declarations(decl)) {
      const kxc::KxValueNames* names = kxc::PropertyValueNames(decl, p->Name);
      // Properties that are not stored would leave both blocks identical whatever the value, so
      // they are skipped.
      if (!names || p->NotStoredFlag) continue;
      for (const kxc::KxValueName& n : names->Names) {
        std::string byName, byNumber;
        try {
          byName = BuildProject("name.kxp", SourceWith(decl, p->Name, n.Name)).Block;
          byNumber = BuildProject("number.kxp", SourceWith(decl, p->Name, std::to_string(n.Value))).Block;
        } catch (const KxcError& e) {
          ADD_FAILURE() << e.what();
          continue;
        }
        EXPECT_TRUE(byName == byNumber) << decl->Name << "." << p->Name << "=" << n.Name;
        std::string dump = Dump(byNumber);
        EXPECT_NE(dump.find(" " + std::string(p->Name) + "=\"" + n.Name + "\""), std::string::npos)
            << decl->Name << "." << p->Name << "=" << n.Value << " dumps as\n" << dump;
        EXPECT_TRUE(DumpAndRebuild(byNumber) == byNumber) << decl->Name << "." << p->Name;
      }
    }
  }
}

// Modulation1Destination="200" has no name, so it dumps as digits, while named values such as
// Fixed dump as names.
TEST(ValueNames, NumbersWithoutANameStayNumbers) {
  Loaded loaded = BuildAndLoad(R"(<Application FrameRateStyle="Fixed" FixedFrameRate="50">
    <Content><Sound Name="S" Osc1Waveform="3" Modulation1Source="Lfo1" Modulation1Destination="200"/></Content>
  </Application>)");
  std::string dump = Dump(loaded.Block);
  for (const char* text : {"FrameRateStyle=\"Fixed\"", "FixedFrameRate=\"50\"", "Osc1Waveform=\"3\"",
                           "Modulation1Source=\"Lfo1\"", "Modulation1Destination=\"200\""})
    EXPECT_NE(dump.find(text), std::string::npos) << text << " missing from\n" << dump;
}

TEST(ValueNames, AnUnknownNameIsAnErrorThatListsTheNames) {
  std::string message = BuildError("<Application>\n  <Content><Model CollisionShape=\" Oval\"/></Content>\n</Application>");
  ErrorPlace place = PlaceOf(message);
  EXPECT_EQ(place.Line, 2);
  EXPECT_EQ(place.Column, 36);
  EXPECT_EQ(place.Text,
            "Model.CollisionShape: \"Oval\" is not a byte 0..255 or one of Rectangle, Sphere, Box, OrientedRectangle, Circle");
  EXPECT_NE(BuildError(R"(<Application><Content><KeyPress KeyCode="Hyper"/></Content></Application>)")
                .find("\"Hyper\" is neither a key name"),
            std::string::npos);
  // Width is a byte with no names, so the error gives only the range.
  EXPECT_NE(BuildError(R"(<Application><Content><Bitmap Width="300"/></Content></Application>)").find("0..255"),
            std::string::npos);
}

TEST(KeyNames, KeySetsTakeNamesOrTheStoredCharacters) {
  struct Case {
    const char* Given;
    const char* Stored;
    const char* Dumped;
  };
  const Case cases[] = {
      {"Left Right Space Enter A", "<> \rA", "Left Right Space Enter A"},
      {"Left", "<", "Left"},
      {"<>^_", "<>^_", "Left Right Up Down"},
      {"WASD", "WASD", "WASD"},
      {"End", "\x23", "End"},
      {"E n d", "End", "E n d"},
      {"a  d", "ad", "ad"},
      {"A", "A", "A"},
      {" ", " ", "Space"},
      {"MouseLeft Escape", "{\x1b", "MouseLeft Escape"},
      {"%&amp;x", "%&x", "%&amp;x"},         // characters without names stay as they are
      {"Left Sideways", "Left Sideways", "L e f t Space S i d e w a y s"},  // not every word names a key
  };
  for (const Case& c : cases) {
    Loaded loaded = BuildAndLoad(std::string("<Application><Content><KeyPress Name=\"K\" Keys=\"") + c.Given +
                                 "\"/></Content></Application>");
    // If the component is missing, only the build has been checked for that case.
    TKComponent* k = loaded["K"];
    if (!k) continue;
    // The raw Keys text is read through the property table, as the block stores it.
    const char* stored = PropertyField<const char*>(k, GetProperties(k)->FindByName("Keys"));
    EXPECT_STREQ(stored ? stored : "", c.Stored) << c.Given;
    std::string dump = Dump(loaded.Block);
    EXPECT_NE(dump.find(std::string("Keys=\"") + c.Dumped + "\""), std::string::npos) << c.Given << " dumps as\n" << dump;
  }
}

TEST(KeyNames, AKeyCodeTakesANameOrANumber) {
  struct Case {
    const char* Given;
    int Stored;
    const char* Dumped;
  };
  const Case cases[] = {
      {"Escape", 27, "Escape"}, {"27", 27, "Escape"}, {"Space", 32, "Space"}, {"A", 65, "A"},
      {"7", 7, "7"},            {"55", 55, "55"},     {"0", 0, "0"},
  };
  // A string of digits reads as a number, so "7" stores 7 rather than the character's code. 55 has
  // no name and dumps as digits.
  for (const Case& c : cases) {
    Loaded loaded = BuildAndLoad(std::string("<Application><Content><KeyPress Name=\"K\" KeyCode=\"") + c.Given +
                                 "\"/></Content></Application>");
    TKComponent* k = loaded["K"];
    if (!k) continue;
    EXPECT_EQ(PropertyField<uint8_t>(k, GetProperties(k)->FindByName("KeyCode")), c.Stored) << c.Given;
    EXPECT_NE(Dump(loaded.Block).find(std::string("KeyCode=\"") + c.Dumped + "\""), std::string::npos) << c.Given;
  }
}

// A key name must query the key that replayed input calls by that name.
TEST(KeyNames, NamesQueryTheKeysOfTheSameName) {
  // The key map is filled first so that PlatformState.KeyMap is set before each name is compared
  // with it.
  FillKeyMap();
  for (int c = 1; c < 256; c++) {
    const char* name = kxc::KeyCharacterName(static_cast<uint8_t>(c));
    if (!name) continue;
    // Each named character must read back from its name to the same character.
    EXPECT_EQ(kxc::KeyCharacterByName(name), c) << name;
    if (std::strcmp(name, "MouseLeft") == 0) EXPECT_EQ(PlatformState.KeyMap[c], LeftMouseButtonSlot);
    else if (std::strcmp(name, "MouseRight") == 0) EXPECT_EQ(PlatformState.KeyMap[c], RightMouseButtonSlot);
    else EXPECT_EQ(PlatformState.KeyMap[c], VirtualKeyByName(name)) << name;
  }
}

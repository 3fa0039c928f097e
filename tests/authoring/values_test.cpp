// The value syntax of every kind, names and references, binary data and
// element names, checked on the block read back as the runtime reads it.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "authoring_test.h"
#include "process.h"
#include "script/kscript.h"

using namespace kx;

namespace {

// Components go into the Content of a root named Root, so a case can name its own component X.
std::string InContent(const std::string& components) {
  return "<KApplication Name=\"Root\"><Content>" + components + "</Content></KApplication>";
}

// Reads the 4-byte slot number `word` of a property's storage. At most PropertyKindWidth bytes are
// copied into a zeroed word, so a narrower property such as Fullscreen fills only the low bytes
// and the rest stays 0.
uint32_t Word(TKComponent* c, const char* property, int word = 0) {
  TKProperty* p = GetProperties(c)->FindByName(property);
  // A missing property gives a failure and then a word of 0, so the case goes on to report its
  // mismatches.
  EXPECT_TRUE(p) << property;
  uint32_t value = 0;
  if (p) std::memcpy(&value, p->Address(c) + 4 * word, std::min(4, PropertyKindWidth(p->Kind)));
  return value;
}

// Comparing bit patterns keeps -0 apart from 0 and tells NaN payloads apart.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
// Unit-range values are stored as a byte over 255. The cases expect 0.5 to give Unit(128), 0.25 to
// give Unit(64) and 0.2 to give Unit(51).
uint32_t Unit(int byte) { return Bits(byte / 255.0f); }

struct ValueCase {
  const char* Element;  // a component named X
  const char* Property;
  // The expected 32-bit words of the property, in storage order.
  std::vector<uint32_t> Words;
};

}  // namespace

TEST(Values, EveryPlainKindReadsBackExactly) {
  // A three-part colour gets 255 as its fourth byte. Commas and extra spaces separate like single
  // spaces, and -42 is stored in two's complement. "nan:" sets the exact bits, 1e-45 becomes the
  // smallest subnormal (bits 1), and a value may also be the text of a child element.
  const ValueCase cases[] = {
      {R"(<Model Name="X" Position="1 -2.5 3e2"/>)", "Position", {Bits(1), Bits(-2.5f), Bits(300)}},
      {R"(<Model Name="X" Position=" 1,2 , 3 "/>)", "Position", {Bits(1), Bits(2), Bits(3)}},
      {R"(<Model Name="X" CollisionSize="0 0.5 -1 2"/>)", "CollisionSize", {0, Bits(0.5f), Bits(-1), Bits(2)}},
      {R"(<KApplication Name="X" ClearColor="1 0.5 0 0.25"/>)", "ClearColor", {Unit(255), Unit(128), 0, Unit(64)}},
      {R"(<KApplication Name="X" ClearColor="0.2 0.4 0.6"/>)", "ClearColor", {Unit(51), Unit(102), Unit(153), Unit(255)}},
      {R"(<MeshImplicit Name="X" CubeSize="0.5"/>)", "CubeSize", {Unit(128)}},
      {R"(<MeshImplicit Name="X" CubeSize="0"/>)", "CubeSize", {0}},
      {R"(<KApplication Name="X" FixedFrameRate="-42"/>)", "FixedFrameRate", {static_cast<uint32_t>(-42)}},
      {R"(<KApplication Name="X" FixedFrameRate="0xFFFFFFFE"/>)", "FixedFrameRate", {0xFFFFFFFEu}},
      {R"(<KApplication Name="X" ScreenMode="7"/>)", "ScreenMode", {7}},
      {R"(<KApplication Name="X" Fullscreen="true"/>)", "Fullscreen", {1}},
      {R"(<KApplication Name="X" EscapeToQuit="false"/>)", "EscapeToQuit", {0}},
      {R"(<KApplication Name="X" Fullscreen="255"/>)", "Fullscreen", {255}},
      {R"(<KApplication Name="X" FOV="2.5e-1"/>)", "FOV", {Bits(0.25f)}},
      {R"(<KApplication Name="X" FOV="-0"/>)", "FOV", {0x80000000u}},
      {R"(<KApplication Name="X" FOV="inf"/>)", "FOV", {0x7f800000u}},
      {R"(<KApplication Name="X" FOV="-inf"/>)", "FOV", {0xff800000u}},
      {R"(<KApplication Name="X" FOV="nan"/>)", "FOV", {0x7fc00000u}},
      {R"(<KApplication Name="X" FOV="-nan"/>)", "FOV", {0xffc00000u}},
      {R"(<KApplication Name="X" FOV="nan:0x7f800001"/>)", "FOV", {0x7f800001u}},
      {R"(<KApplication Name="X" FOV="1e-45"/>)", "FOV", {1}},
      {R"(<KApplication Name="X"><FOV> 12 </FOV></KApplication>)", "FOV", {Bits(12)}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.Element);
    Loaded project = BuildAndLoad(InContent(c.Element));
    TKComponent* x = project["X"];
    if (!x) continue;
    for (size_t w = 0; w < c.Words.size(); w++) EXPECT_EQ(Word(x, c.Property, static_cast<int>(w)), c.Words[w]) << "word " << w;
  }
}

TEST(Values, StringsKeepEveryByte) {
  // Entities are decoded, spaces and control characters are kept, and bytes such as 0x80 and 0xFF
  // that are not valid UTF-8 pass through unchanged. CDATA is joined with the text that follows
  // it.
  const std::pair<const char*, const char*> cases[] = {
      {R"(<KApplication Caption="a &amp; b &lt;c&gt; &quot;q&quot; &#9;tab"/>)", "a & b <c> \"q\" \ttab"},
      {R"(<KApplication Caption="  spaces kept  "/>)", "  spaces kept  "},
      {R"(<KApplication Caption="line&#10;two&#13;"/>)", "line\ntwo\r"},
      {"<KApplication Caption=\"caf\xC3\xA9 \x80\xFF\"/>", "caf\xC3\xA9 \x80\xFF"},
      {"<KApplication><Caption><![CDATA[<raw> & ]]>text &amp; more</Caption></KApplication>", "<raw> & text & more"},
  };
  for (auto& [source, expected] : cases) {
    SCOPED_TRACE(source);
    Loaded project = BuildAndLoad(source);
    // ASSERT stops before a null root is dereferenced below.
    ASSERT_TRUE(project.Root);
    const TKProperty* caption = GetProperties(project.Root.get())->FindByName("Caption");
    EXPECT_STREQ(PropertyField<const char*>(project.Root.get(), caption), expected);
  }
}

// Attributes given in the source are stored and dumped back even with plain values such as "1 1 1"
// and "0", as is an empty OnUpdate list. The omitted form dumps as a bare Model and builds a
// shorter block.
TEST(Values, APropertyIsStoredExactlyWhenTheSourceGivesIt) {
  Loaded given = BuildAndLoad(InContent(R"(<Model Scale="1 1 1" Category="0"><OnUpdate/></Model>)"));
  Loaded omitted = BuildAndLoad(InContent(R"(<Model/>)"));
  // DumpProject turns the block back into source text, so the check is against what the block
  // holds.
  std::string dumpGiven = DumpProject(reinterpret_cast<const uint8_t*>(given.Block.data()), static_cast<int32_t>(given.Block.size()));
  std::string dumpOmitted = DumpProject(reinterpret_cast<const uint8_t*>(omitted.Block.data()), static_cast<int32_t>(omitted.Block.size()));
  EXPECT_NE(dumpGiven.find(R"(<Model Scale="1 1 1" Category="0">)"), std::string::npos) << dumpGiven;
  EXPECT_NE(dumpGiven.find("<OnUpdate/>"), std::string::npos) << dumpGiven;
  EXPECT_NE(dumpOmitted.find("<Model/>"), std::string::npos) << dumpOmitted;
  EXPECT_GT(given.Block.size(), omitted.Block.size());
}

// An object id may be any positive number, larger than the block itself.
TEST(Names, ReferencesResolveForwardAndByObjectId) {
  // Go names Later before the States list defines it, so the reference is resolved forward.
  // "#5000" names the Ship by its ObjectId. A property path ends in a component letter (z is index
  // 2) or a number (1), and an empty path leaves no component.
  Loaded p = BuildAndLoad(R"(<Application>
    <OnLoaded>
      <SetAppState Name="Go" State="Later"/>
      <SpawnModel Name="Spawn" Model="#5000"/>
      <FileMoveData Name="Move" Property="Ship.Position.z"/>
      <FileMoveData Name="MoveScale" Property="Ship.Scale.1"/>
      <FileMoveData Name="MoveNone" Property=""/>
    </OnLoaded>
    <States><AppState Name="Later"/></States>
    <Content><Model Name="Ship" ObjectId="5000"/></Content>
  </Application>)");
  ASSERT_TRUE(p.Root);
  EXPECT_EQ(PropertyField<TKComponent*>(p["Go"], GetProperties(p["Go"])->FindByName("State")), p["Later"]);
  EXPECT_EQ(PropertyField<TKComponent*>(p["Spawn"], GetProperties(p["Spawn"])->FindByName("Model")), p["Ship"]);
  const KPropertyRef& move = PropertyField<KPropertyRef>(p["Move"], GetProperties(p["Move"])->FindByName("Property"));
  EXPECT_EQ(move.Component, p["Ship"]);
  EXPECT_STREQ(move.Property->Name, "Position");
  EXPECT_EQ(move.Index, 2);
  const KPropertyRef& scale = PropertyField<KPropertyRef>(p["MoveScale"], GetProperties(p["MoveScale"])->FindByName("Property"));
  EXPECT_STREQ(scale.Property->Name, "Scale");
  EXPECT_EQ(scale.Index, 1);
  EXPECT_EQ(PropertyField<KPropertyRef>(p["MoveNone"], GetProperties(p["MoveNone"])->FindByName("Property")).Component, nullptr);
}

// Code inside a model template names the template's own variables; a
// spawned copy's code then works on the copy's variables, while names
// outside the template still lead to the shared components.
TEST(Names, CodeReachesIntoAndOutOfModelTemplates) {
  Loaded p = BuildAndLoad(R"(<KApplication>
    <OnLoaded>
      <DefineVariable Name="Total"/>
      <KExpression Name="ReadTemplate"><Expression>Total = Ship.Position.x + Fuel;</Expression></KExpression>
    </OnLoaded>
    <Content>
      <Model Name="Ship" Position="2 0 0">
        <Definitions><DefineVariable Name="Fuel"/></Definitions>
        <OnUpdate>
          <KExpression Name="Burn"><Expression>Fuel = Fuel + 10; Ship.Position.x = Fuel + Total;</Expression></KExpression>
        </OnUpdate>
      </Model>
    </Content>
  </KApplication>)");
  ASSERT_TRUE(p.Root);
  auto* total = p.As<TDefineVariable>("Total");
  auto* fuel = p.As<TDefineVariable>("Fuel");
  // With Total at 1, Burn sets Fuel from 0 to 10, then Ship.Position.x to 10 + 1 = 11.
  total->Value = 1;
  RunCode(p.As<TKExpression>("Burn")->Expression);
  EXPECT_EQ(fuel->Value, 10);
  RunCode(p.As<TKExpression>("ReadTemplate")->Expression);
  EXPECT_EQ(total->Value, 21);  // 11 + 10

  // The clone carries the template's current values, so the copy's Fuel starts at 10. Its Burn
  // raises that to 20 and writes the copy's Position, while Total still names the shared variable,
  // now 21.
  std::unique_ptr<TKComponent> copy(p["Ship"]->Clone());
  TKComponentList* definitions = PropertyField<TKComponentList*>(copy.get(), GetProperties(copy.get())->FindByName("Definitions"));
  TKComponentList* onUpdate = PropertyField<TKComponentList*>(copy.get(), GetProperties(copy.get())->FindByName("OnUpdate"));
  // Fuel is the first component of Definitions and Burn the first of OnUpdate, so index 0 reaches
  // the copy's own versions.
  auto* copyFuel = ComponentAs<TDefineVariable>(definitions->GetComponent(0));
  RunCode(ComponentAs<TKExpression>(onUpdate->GetComponent(0))->Expression);
  EXPECT_EQ(copyFuel->Value, 20);
  // The template's Fuel is untouched by the copy's code.
  EXPECT_EQ(fuel->Value, 10);
  EXPECT_EQ(PropertyField<Vector3>(copy.get(), GetProperties(copy.get())->FindByName("Position")).x, 41);  // 20 + 21
}

TEST(Values, BinaryDataFromFilesBesideTheSourceOrInline) {
  TempFolder temp;
  std::string folder = temp.Path().string();
  fs::create_directories(folder + "/meshes");
  // The four bytes include a zero, so the string is built with an explicit length.
  std::ofstream(folder + "/meshes/cube.bin", std::ios::binary) << std::string("\x01\x00\xFF\x7F", 4);
  // A and E name a file relative to the folder of game.kxp, by attribute value or by the file
  // attribute. B is inline hex, whose spaces, newlines and letter case do not matter. C is empty,
  // and D gives a size of -3 with no data.
  std::string source = InContent(R"(<MeshImport Name="A" MeshData="meshes/cube.bin"/>
      <MeshImport Name="B"><MeshData> 0a0B ff
         00 </MeshData></MeshImport>
      <MeshImport Name="C"><MeshData/></MeshImport>
      <MeshImport Name="D"><MeshData size="-3"/></MeshImport>
      <MeshImport Name="E"><MeshData file="meshes/cube.bin"/></MeshImport>)");
  // The source path lies in the temporary folder, so the relative file names resolve there.
  KxcProject built = BuildProject(folder + "/game.kxp", source);
  // Dumping the block and building the dump again must give the same bytes, binary data included.
  EXPECT_EQ(DumpAndRebuild(built.Block), built.Block);
  std::unique_ptr<TKComponent> root(ReadProject(reinterpret_cast<const uint8_t*>(built.Block.data()), static_cast<int32_t>(built.Block.size())));
  TKComponentList* content = PropertyField<TKComponentList*>(root.get(), GetProperties(root.get())->FindByName("Content"));
  const std::pair<int32_t, std::string> expected[] = {
      {4, std::string("\x01\x00\xFF\x7F", 4)}, {4, std::string("\x0a\x0b\xff\x00", 4)}, {0, ""}, {-3, ""}, {4, std::string("\x01\x00\xFF\x7F", 4)}};
  for (int i = 0; i < 5; i++) {
    TKComponent* c = content->GetComponent(i);
    const KBinary& b = PropertyField<KBinary>(c, GetProperties(c)->FindByName("MeshData"));
    EXPECT_EQ(b.Size, expected[i].first) << i;
    // D's Size is -3, so the string length is clamped to 0 while the stored Size is still checked
    // as -3.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Data), b.Size > 0 ? b.Size : 0), expected[i].second) << i;
  }
}

TEST(Names, ElementNamesMayLeaveOutTheK) {
  Loaded p = BuildAndLoad(R"(<Application><OnUpdate>
      <Expression Name="A"/><KExpression Name="B"/><KeyPress Name="C"/><Timer Name="D"/>
    </OnUpdate></Application>)");
  ASSERT_TRUE(p.Root);
  // Application maps to TKApplication, and both Expression and KExpression map to TKExpression.
  // Timer maps to TKTimer, while KeyPress maps to TKeyPress, whose class name has no second K.
  EXPECT_STREQ(p.Root->ClassName(), "TKApplication");
  EXPECT_STREQ(p["A"]->ClassName(), "TKExpression");
  EXPECT_STREQ(p["B"]->ClassName(), "TKExpression");
  EXPECT_STREQ(p["C"]->ClassName(), "TKeyPress");
  EXPECT_STREQ(p["D"]->ClassName(), "TKTimer");
}

// Names for numbers: <Numbers> names them once; number properties and code
// use the names; the block holds the numbers.
#include "authoring_test.h"
#include "audio/kaudio.h"
#include "game/kgame.h"
#include "script/kscript.h"

using namespace kx;

TEST(NamedNumbers, StandForTheirNumbersInPropertiesAndCode) {
  // The names are used before and after they are given, in several components.
  const std::string named =
      "<KApplication><OnLoaded><DefineCollision Name=\"D\" Category1=\"Player\" Category2=\"Enemies\"/>"
      "<PlaySound Name=\"S\" Channel=\"Bangs\" NoteNr=\"Low\"/></OnLoaded>"
      "<Numbers Player=\"1\" Enemies=\"0x10\"/>"
      "<Content><Model Name=\"M\" Category=\"Enemies\"><Numbers Bangs=\"1\" Low=\"-3\"/></Model>"
      "<DefineVariable Name=\"V\"/></Content>"
      "<OnUpdate><SpawnModel Model=\"M\"/><Expression><Expression>int Player = 5; V = Enemies * 2 + Player + Low;"
      "</Expression></Expression></OnUpdate></KApplication>";
  const std::string plain =
      "<KApplication><OnLoaded><DefineCollision Category1=\"1\" Category2=\"16\"/>"
      "<PlaySound Channel=\"1\" NoteNr=\"-3\"/></OnLoaded>"
      "<Content><Model Category=\"16\"/><DefineVariable Name=\"V\"/></Content>"
      "<OnUpdate><SpawnModel Model=\"#1\"/><Expression><Expression>int Player = 5; V = 16 * 2 + Player + -3;"
      "</Expression></Expression></OnUpdate></KApplication>";
  Loaded loaded = BuildAndLoad(named);
  EXPECT_EQ(loaded.As<TDefineCollision>("D")->Category2, 16);
  EXPECT_EQ(loaded.As<TPlaySound>("S")->NoteNr, -3.0f);
  EXPECT_EQ(loaded.As<TModel>("M")->Category, 16);
  // The same block as with the numbers written out (a local hides a name).
  std::string withIds = plain;
  withIds.replace(withIds.find("<Model "), 7, "<Model ObjectId=\"1\" ");
  std::string namedWithId = named;
  namedWithId.replace(namedWithId.find("<Model "), 7, "<Model ObjectId=\"1\" ");
  EXPECT_EQ(BuildProject("a.kxp", namedWithId).Block, BuildProject("b.kxp", withIds).Block);
}

TEST(NamedNumbers, MistakesAreNamedWhereTheyAre) {
  struct Case {
    const char* Source;  // "@" marks the place
    const char* Message;
  };
  const Case cases[] = {
      {"<KApplication><Content><Model Category=\"@Enemis\"/></Content></KApplication>",
       "Model.Category: \"Enemis\" is not a number, nor a name given in <Numbers>"},
      {"<KApplication><Numbers Two=\"@2.5\"/></KApplication>", "a named number is a whole number, not \"2.5\""},
      {"<KApplication><Numbers A=\"1\"/><Content><Numbers @A=\"2\"/></Content></KApplication>",
       "the number \"A\" is already named at"},
      {"<KApplication><Numbers @Ship=\"1\"/><Content><Model Name=\"Ship\"/></Content></KApplication>",
       "\"Ship\" names both a number and the component at"},
      {"<KApplication><Numbers @if=\"1\"/></KApplication>", "\"if\" cannot name a number"},
      {"<KApplication><Numbers N=\"1\"/><OnUpdate><Expression><Expression>@N = 2;</Expression></Expression></OnUpdate></KApplication>",
       "\"N\" names a number, which cannot be changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source);
    ExpectErrorAtMark(c.Source, c.Message);
  }
}

namespace {

// Named numbers in attributes of several kinds (two names for 1, a float
// property, a key code), with music in notes.
const char kNamedGame[] = R"(<Application>
  <Numbers Player="1" Enemies="0x10" Bangs="1" Low="-3" Fire="32"/>
  <OnLoaded>
    <DefineCollision Category1="Player" Category2="Enemies"/>
    <PlaySound Channel="Bangs" NoteNr="Low"/>
  </OnLoaded>
  <OnUpdate>
    <KeyPress KeyCode="Fire"/>
  </OnUpdate>
  <Content>
    <Model Category="Enemies">
      <OnUpdate><SteeringController><Behaviours>
        <SteeringBehaviour Kind="Separation" TargetCategory="Enemies"/>
      </Behaviours></SteeringController></OnUpdate>
    </Model>
    <Music><MusicData format="notes">step 25 C4 [E4 G4] r D4</MusicData></Music>
  </Content>
</Application>)";

std::string Dump(const std::string& block, const std::string& placeMap) {
  return DumpProject(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()), placeMap);
}

}  // namespace

TEST(NamedNumbers, DumpWithThePlaceMapWritesTheNamesBackAndRebuildsTheSameBytes) {
  KxcProject built = BuildProject("game.kxp", kNamedGame);
  std::string dumped = Dump(built.Block, PlaceMapText(built));
  for (const char* expected :
       {"<Numbers Bangs=\"1\" Enemies=\"16\" Fire=\"32\" Low=\"-3\" Player=\"1\"/>", "Category1=\"Player\" Category2=\"Enemies\"",
        "NoteNr=\"Low\" Channel=\"Bangs\"", "KeyCode=\"Fire\"", "<Model Category=\"Enemies\">", "TargetCategory=\"Enemies\"",
        "<MusicData format=\"notes\">"})
    EXPECT_NE(dumped.find(expected), std::string::npos) << expected << "\n" << dumped;
  KxcProject rebuilt = BuildProject("dumped.kxp", dumped);
  EXPECT_EQ(rebuilt.Block, built.Block);
  // The rebuilt block's map names the same numbers: the dump is a fixed point.
  EXPECT_EQ(Dump(rebuilt.Block, PlaceMapText(rebuilt)), dumped);
}

TEST(NamedNumbers, DumpWritesNumbersWhereANameWouldNotReadBack) {
  KxcProject built = BuildProject("game.kxp", kNamedGame);
  const std::string map = PlaceMapText(built);
  struct Case {
    const char* Given;     // in the map
    const char* Instead;   // a forged use in its place
    const char* Expected;  // in the dump
  } cases[] = {
      {"\tCategory=Enemies\n", "\tCategory=if\n", "<Model Category=\"16\">"},         // a keyword
      {"\tCategory=Enemies\n", "\tCategory=Bangs\n", "<Model Category=\"16\">"},      // Bangs is 1
      {"\tCategory=Enemies\n", "\tShape=Enemies\n", "<Model Category=\"16\">"},       // no such property
      {"\tKeyCode=Fire\n", "\tKeyCode=Space\n", "<KeyPress KeyCode=\"Space\"/>"},    // a value of its own
      {"\tKeyCode=Fire\n", "\tKeyCode=Fire RepeatDelay=Fire\n", "<KeyPress KeyCode=\"Fire\"/>"},  // not given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Instead);
    std::string forged = map;
    ASSERT_NE(forged.find(c.Given), std::string::npos) << forged;
    forged.replace(forged.find(c.Given), std::string(c.Given).size(), c.Instead);
    std::string dumped = Dump(built.Block, forged);
    EXPECT_NE(dumped.find(c.Expected), std::string::npos) << dumped;
    EXPECT_EQ(BuildProject("dumped.kxp", dumped).Block, built.Block);
  }
  // A map of another block names nothing; the dump still builds back.
  KxcProject other = BuildProject("other.kxp", "<Application Caption=\"x\"/>");
  std::string dumped = Dump(built.Block, PlaceMapText(other));
  EXPECT_EQ(dumped.find("<Numbers"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("<Model Category=\"16\">"), std::string::npos) << dumped;
  EXPECT_EQ(BuildProject("dumped.kxp", dumped).Block, built.Block);
}

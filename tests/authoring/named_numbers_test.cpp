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
    Marked source = Unmark(c.Source);
    std::string error = BuildError(source.Source);
    ErrorPlace place = PlaceOf(error);
    EXPECT_NE(place.Text.find(c.Message), std::string::npos) << error;
    EXPECT_EQ(place.Line, source.Places[0].Line) << error;
    EXPECT_EQ(place.Column, source.Places[0].Column) << error;
  }
}

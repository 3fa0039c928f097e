// Warnings about things that would never happen at run time and say
// nothing: collision shapes that never meet, walls AvoidWalls cannot see.
// Each warned source has twins that are fine.
#include "authoring_test.h"

using namespace kx;

namespace {

std::string App(const std::string& body) { return "<KApplication>" + body + "</KApplication>"; }

// Spawned templates of the given shapes and categories, then `rest`.
std::string Models(const std::string& models, const std::string& rest) {
  // Templates go into Content and stay unspawned unless `rest` holds a Spawn for them. The
  // collision, steering or spawn elements of each case all land in OnLoaded.
  return App("<Content>" + models + "</Content><OnLoaded>" + rest + "</OnLoaded>");
}

// The shape goes into the attribute text as given, so the build decides whether it names a
// collision shape. The category is written as a decimal integer.
std::string Model(const char* name, int category, const char* shape) {
  return "<Model Name=\"" + std::string(name) + "\" Category=\"" + std::to_string(category) +
         "\" CollisionShape=\"" + shape + "\"/>";
}

// SpawnModel names the template by the same string that was passed to Model as its Name.
std::string Spawn(const char* name) { return "<SpawnModel Model=\"" + std::string(name) + "\"/>"; }

std::string Steer(const std::string& behaviour) {
  // MaxSpeed is fixed at 1 and the behaviour sits inside Behaviours. A case's "@" mark travels
  // inside `behaviour`, so the expected place is the behaviour element, not the controller.
  return "<SteeringController MaxSpeed=\"1\"><Behaviours>" + behaviour + "</Behaviours></SteeringController>";
}

// A source that must give exactly one warning, with a part of that warning's text.
struct Warned {
  std::string Source;  // "@" marks where the warning points
  const char* Message;
};

// Only the warnings of the build are kept; the built block is dropped.
std::vector<std::string> WarningsOf(const std::string& source) { return BuildProject("w.kxp", source).Warnings; }

}  // namespace

// Each warning must point at the element after "@": the DefineCollision for a pair of categories,
// the SteeringBehaviour for AvoidWalls.
TEST(SilentWarnings, ShapesThatNeverMeetAreNamedWhereTheCollisionIsDefined) {
  const std::string player = Model("Player", 1, "Circle");
  // When a category holds templates of several shapes, the message lists all of them (Rectangle
  // and Box for category 3). An empty category is warned for AvoidWalls (category 9), while its
  // DefineCollision twin below gets nothing.
  const Warned cases[] = {
      {Models(player + Model("Enemy", 2, "Sphere"), Spawn("Player") + Spawn("Enemy") +
                                                        "@<DefineCollision Category1=\"1\" Category2=\"2\"/>"),
       "categories 1 and 2 never collide: category 1 holds Circle models, category 2 holds Sphere models"},
      {Models(player + Model("Hedge", 3, "Rectangle") + Model("Rock", 3, "Box"),
              "@<DefineCollision Category1=\"3\" Category2=\"1\"/>"),
       "category 3 holds Rectangle and Box models, category 1 holds Circle models"},
      {Models(player + Model("Hedge", 3, "Circle"),
              Steer("@<SteeringBehaviour Kind=\"AvoidWalls\" TargetCategory=\"3\"/>")),
       "AvoidWalls sees only Rectangle models as walls, and category 3 holds Circle models: it never steers"},
      {Models(player, Steer("@<SteeringBehaviour Kind=\"AvoidWalls\" TargetCategory=\"9\"/>")),
       "category 9 holds no model"},
  };
  for (const Warned& c : cases) {
    SCOPED_TRACE(c.Source);
    // Unmark takes the "@" out of the text and records its line and column in Places, so the build
    // sees clean source while the expected position is kept.
    Marked source = Unmark(c.Source);
    std::vector<std::string> warnings = WarningsOf(source.Source);
    // ASSERT ends this case on a wrong count, before warnings[0] is read below.
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    ErrorPlace place = PlaceOf(warnings[0]);
    EXPECT_EQ(place.Line, source.Places[0].Line) << warnings[0];
    EXPECT_EQ(place.Column, source.Places[0].Column) << warnings[0];
    // A search rather than equality, since the warning carries more text than Message, such as its
    // place.
    EXPECT_NE(warnings[0].find(c.Message), std::string::npos) << warnings[0];
  }
}

// Twins of the warned cases: at least one pair of shapes can meet, the pair is within one
// category, a category is empty, or code may change a shape or category.
TEST(SilentWarnings, ShapesThatCanMeetGetNone) {
  const std::string player = Model("Player", 1, "Circle");
  const std::string cases[] = {
      Models(player + Model("Enemy", 2, "OrientedRectangle"), "<DefineCollision Category1=\"1\" Category2=\"2\"/>"),
      Models(Model("Ball", 1, "Sphere") + Model("Crate", 2, "Box"), "<DefineCollision Category1=\"2\" Category2=\"1\"/>"),
      // One pair of shapes that meets is enough.
      Models(player + Model("E1", 2, "Sphere") + Model("E2", 2, "Circle"), "<DefineCollision Category1=\"1\" Category2=\"2\"/>"),
      // Within one category, clones of one template meet each other.
      Models(Model("A", 4, "Sphere") + Model("B", 4, "Circle"), "<DefineCollision Category1=\"4\" Category2=\"4\"/>"),
      // A category without models says nothing about shapes.
      Models(player, "<DefineCollision Category1=\"1\" Category2=\"7\"/>"),
      // Code that sets a shape or a category may make any pair meet.
      Models(player + Model("Enemy", 2, "Sphere"),
             "<DefineCollision Category1=\"1\" Category2=\"2\"/><Expression><Expression>Enemy.CollisionShape = 4;"
             "</Expression></Expression>"),
      Models(player + Model("Enemy", 2, "Sphere") + Model("Other", 5, "Circle"),
             "<DefineCollision Category1=\"1\" Category2=\"2\"/><Expression><Expression>Other.Category = 2;"
             "</Expression></Expression>"),
      Models(player + Model("Wall", 3, "Rectangle") + Model("Post", 3, "Circle"),
             Steer("<SteeringBehaviour Kind=\"AvoidWalls\" TargetCategory=\"3\"/>")),
  };
  for (const std::string& source : cases) {
    SCOPED_TRACE(source);
    std::string text = source;
    // Templates reached by code must be spawned, or that is warned instead.
    for (const char* name : {"Enemy", "Other"})
      if (text.find(std::string("Name=\"") + name) != std::string::npos)
        text.replace(text.find("<OnLoaded>") + 10, 0, Spawn(name));
    // The source is built a second time only to print the warnings when the check fails.
    EXPECT_TRUE(WarningsOf(text).empty()) << ::testing::PrintToString(WarningsOf(text));
  }
}

TEST(SilentWarnings, SoundOnChannelsNothingMakesActive) {
  // "ch N" sets the channel for the notes after it. This tune plays on channels 1, 2 and 5: 1 is
  // active from the start, 2 only through a mixer, and 5 is never made active in these cases.
  const std::string music = "<Music><MusicData format=\"notes\">ch 1 C4 ch 2 E4 ch 5 G4 ch 2 C5</MusicData></Music>";
  // The second case's mixer makes channel 4 active, but the sound plays on 5. In the third,
  // channel 2 is made active, so only the notes on 5 are warned, with the mark on the Music
  // element.
  const Warned cases[] = {
      {App("<OnLoaded>@<PlaySound Channel=\"4\"/></OnLoaded>"), "this PlaySound on channel 4 is silent: only channels 0 and 1 start active"},
      {App("<OnLoaded><AudioMixer Channel4Active=\"true\" Channel4Volume=\"1\"/>@<PlaySound Channel=\"5\"/></OnLoaded>"),
       "no AudioMixer makes channel 5 active"},
      {App("<OnLoaded><AudioMixer Channel2Active=\"true\" Channel2Volume=\"1\"/></OnLoaded><Content>@" + music + "</Content>"),
       "the notes of this Music on channel 5 are silent (music channels are mixer channels)"},
  };
  // The check is the same as for collisions: one warning, at the mark, containing Message.
  for (const Warned& c : cases) {
    SCOPED_TRACE(c.Source);
    Marked source = Unmark(c.Source);
    std::vector<std::string> warnings = WarningsOf(source.Source);
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    ErrorPlace place = PlaceOf(warnings[0]);
    EXPECT_EQ(place.Line, source.Places[0].Line) << warnings[0];
    EXPECT_EQ(place.Column, source.Places[0].Column) << warnings[0];
    EXPECT_NE(warnings[0].find(c.Message), std::string::npos) << warnings[0];
  }
  // Without a mixer, both silent channels of the music are named.
  EXPECT_EQ(WarningsOf(App("<Content>" + music + "</Content>")).size(), 2u);
}

TEST(SilentWarnings, SoundOnActiveChannelsGetsNone) {
  // The last twin's music uses channel 0, active from the start, and channel 3, which the mixer
  // makes active.
  const std::string cases[] = {
      App("<OnLoaded><PlaySound Channel=\"0\"/><PlaySound Channel=\"1\"/></OnLoaded>"),
      App("<OnLoaded><AudioMixer Channel7Active=\"true\" Channel7Volume=\"0.5\"/><PlaySound Channel=\"7\"/></OnLoaded>"),
      // Code may make the channel active, or move the sound to another.
      App("<OnLoaded><AudioMixer Name=\"Mix\"/><PlaySound Channel=\"6\"/></OnLoaded>"
          "<OnUpdate><Expression><Expression>Mix.Channel6Active = 1; Mix.Channel6Volume = 1;</Expression></Expression></OnUpdate>"),
      App("<OnLoaded><PlaySound Name=\"Ping\" Channel=\"6\"/></OnLoaded>"
          "<OnUpdate><Expression><Expression>Ping.Channel = 0;</Expression></Expression></OnUpdate>"),
      App("<OnLoaded><AudioMixer Channel3Active=\"true\" Channel3Volume=\"1\"/></OnLoaded>"
          "<Content><Music><MusicData format=\"notes\">ch 0 C4 ch 3 E4</MusicData></Music></Content>"),
  };
  for (const std::string& source : cases) {
    SCOPED_TRACE(source);
    EXPECT_TRUE(WarningsOf(source).empty()) << ::testing::PrintToString(WarningsOf(source));
  }
}

// Warnings: values and references the runtime accepts but that do nothing
// or likely surprise. Each warned source has a twin that is fine.
#include "authoring_test.h"
#include "process.h"

using namespace kx;

namespace {

// Wraps a body in the KApplication root element, so a case can be written as just its inner
// elements.
std::string App(const std::string& body) { return "<KApplication>" + body + "</KApplication>"; }

// Gives an OnUpdate list that holds one script expression. It is not a whole document, so callers
// append it to other content inside App, as in App(model + Code(...)).
std::string Code(const std::string& code) {
  return "<OnUpdate><KExpression><Expression>" + code + "</Expression></KExpression></OnUpdate>";
}

// Unlike Code, this already calls App. It gives a whole document whose expression uses the listing
// form, with one instruction per line separated by \n and labels such as "L:".
std::string Listing(const std::string& lines) {
  return App("<OnUpdate><KExpression><Expression form=\"listing\">" + lines + "</Expression></KExpression></OnUpdate>");
}

// Two spheres of radius 1 side by side, `gap` apart, under a union.
std::string Spheres(float gap, const std::string& meshAttributes = "", const std::string& second = "<ImplicitPrimitive Position=\"%\"/>") {
  // Copies the second child so that the '%' placeholder can be filled in without changing the
  // caller's string.
  std::string other = second;
  // The returned text has an '@' before the ImplicitCombine, so a warning about the union is
  // expected to point there.
  size_t at = other.find('%');
  // Only a '%' is replaced, by the second sphere's position along x. Its centre is 2 + gap from
  // the first sphere's centre, so gap 1 gives "3.000000 0 0" and surfaces 1 apart, while gap -0.5
  // gives 1.5 and overlapping spheres. A child without '%', such as an ImplicitExpression, is used
  // unchanged.
  if (at != std::string::npos) other.replace(at, 1, std::to_string(2 + gap) + " 0 0");
  return App("<Content><Mesh><Producers><MeshImplicit" + meshAttributes + "><Functions>@<ImplicitCombine><Children>"
             "<ImplicitPrimitive/>" + other + "</Children></ImplicitCombine></Functions></MeshImplicit></Producers></Mesh></Content>");
}

// One case: a source with a single '@' marker, and text that the one warning it produces must
// contain.
struct Warned {
  std::string Source;  // "@" marks where the warning points
  // Matched as a substring of the warning, so it may be only the telling part of the message.
  const char* Message;
};

}  // namespace

// Every warned source must build with exactly one warning, placed at its '@' and containing its
// message, and the build must still produce output.
TEST(Warnings, EachPointsAtWhatItIsAbout) {
  // Where the '@' sits inside an attribute value, the warning is expected at the value, not at the
  // attribute name: Fullscreen="@7" points at the 7.
  const Warned cases[] = {
      {App("<OnLoaded><AudioMixer Channel3Active=\"@true\"/></OnLoaded>"), "channel 3 is made active, but nothing sets Channel3Volume"},
      {App("<OnLoaded><AudioMixer Channel0Active=\"@1\" Channel0Volume=\"0\"/></OnLoaded>"), "made active with Channel0Volume 0"},
      {App("<Content><Sound Osc1Waveform=\"@3\"/></Content>"), "Sound.Osc1Waveform: 3 is outside 0..2 (0 Square, 1 Saw, 2 Noise): oscillator 1 plays nothing"},
      {App("<OnLoaded><PlaySound Channel=\"@16\"/></OnLoaded>"), "PlaySound.Channel: 16 is outside 0..15"},
      {App("<Content><Bitmap><Producers><BitmapCells PointCount=\"@-2\"/></Producers></Bitmap></Content>"),
       "BitmapCells.PointCount: -2 is outside 1..30"},
      {App("<Content><Model CollisionShape=\"@7\"/></Content>"),
       "Model.CollisionShape: 7 is outside 0..4 (0 Rectangle, 1 Sphere, 2 Box, 3 OrientedRectangle, 4 Circle)"},
      {App("<Content><Sound PulseWidth=\"@1.5\"/></Content>"), "Sound.PulseWidth: 1.5 is outside -1..1"},
      {App("<Content><Sound FilterCutoff=\"@nan\"/></Content>"), "Sound.FilterCutoff: nan is outside 0..0.99"},
      {App("<Content><Sound Osc2Waveform=\"@2\"/></Content>"), "oscillator 2 adds nothing"},
      {App("<OnLoaded><AudioMixer Lfo1Waveform=\"@4\"/></OnLoaded>"), "the LFO stands still"},
      {"<KApplication Fullscreen=\"@7\"/>", "KApplication.Fullscreen: 7 is outside 0..1 (false or true): it is taken as true"},
      {Spheres(1), "the parts of this union make 2 shapes that do not touch"},
      {App("<Content><Model Name=\"Ship\"/></Content>" + Code("@Ship.Position.x = 1;")),
       "\"Ship\" is a model template that no SpawnModel spawns"},
      {App("<Content><Model Name=\"Ship\"/></Content><OnUpdate><SteeringController><Behaviours>"
           "<SteeringBehaviour TargetModel=\"@Ship\"/></Behaviours></SteeringController></OnUpdate>"),
       "\"Ship\" is a model template that no SpawnModel spawns"},
      // Commands and code where nothing runs them, also through a group.
      {App("<Content><DefineVariable Name=\"X\"/>@<KExpression><Expression>X = 1;</Expression></KExpression></Content>"),
       "KExpression in Content never runs: the runtime does not run the commands and code of Content; put it in "
       "OnLoaded to run it once at the start, or in OnUpdate"},
      {App("<Content><Model Name=\"M\"><Definitions>@<RemoveModel/></Definitions></Model></Content>"
           "<OnLoaded><SpawnModel Model=\"M\"/></OnLoaded>"),
       "RemoveModel in Definitions never runs"},
      {App("<States><AppState><PassiveList><LogicalGroup><Children>@<RemoveAllModels/></Children></LogicalGroup>"
           "</PassiveList></AppState></States>"),
       "RemoveAllModels in PassiveList never runs"},
      {App("<Content><Mesh><Producers>@<MeshNoise/><MeshSphere/></Producers></Mesh></Content>"),
       "MeshNoise needs a mesh on the producer stack and finds none here: it does nothing"},
      {App("<Content><Mesh><Producers><MeshBox/>@<MeshCombine/></Producers></Mesh></Content>"),
       "MeshCombine needs two meshes on the producer stack and finds one"},
      {App("<Content><Bitmap><Producers>@<BitmapBlur/><BitmapCells/></Producers></Bitmap></Content>"),
       "BitmapBlur needs a bitmap on the producer stack and finds none"},
      // The rectangle takes the cells as its input.
      {App("<Content><Bitmap><Producers><BitmapCells/><BitmapRect/>@<BitmapCombine/></Producers></Bitmap></Content>"),
       "BitmapCombine needs two bitmaps on the producer stack and finds one"},
      {Listing("frame 1\n @ldloc 0\n drop\n ret frame"), "local 0 may be read here before anything writes it"},
      // Written on one branch only; the write of local 1 does not count for 0.
      {Listing("frame 2\n push.i 1\n push.i 0\n jeq.i L\n push.f 1\n stloc 0\n L: push.f 2\n stloc 1\n @ldloc 0\n"
               " drop\n ret frame"),
       "local 0 may be read here"},
      // A loop's second turn does not make the first one's read safe.
      {Listing("frame 1\n L: @ldloc 0\n push.f 1\n add.f\n stloc 0\n jmp L"), "local 0 may be read here"},
      // A return with a value gives local 0.
      {Listing("frame 2\n push.f 1\n stloc 1\n @ret frame value"), "local 0 may be read here"},
      {App("<OnUpdate><KExpression><Expression><ExpStackFrame Size=\"3\"/>@<ExpAccessLocal Index=\"2\"/><ExpMisc/>"
           "<ExpReturn HasFrame=\"true\"/></Expression></KExpression></OnUpdate>"),
       "local 2 may be read here"},
  };
  for (const Warned& c : cases) {
    // Prints the source with any failure in the loop, since every case shares the same assertions.
    SCOPED_TRACE(c.Source);
    // Unmark gives the text with the marker removed and the places where markers stood. Only the
    // first place is checked, because each case has one marker.
    Marked source = Unmark(c.Source);
    KxcProject project = BuildProject("warn.kxp", source.Source);
    // ASSERT returns from the whole test, so later cases do not run, but it keeps Warnings[0] from
    // being read when the list is empty.
    ASSERT_EQ(project.Warnings.size(), 1u) << ::testing::PrintToString(project.Warnings);
    // Takes the line and column written in the warning text, to compare them with where the marker
    // stood.
    ErrorPlace place = PlaceOf(project.Warnings[0]);
    EXPECT_EQ(place.Line, source.Places[0].Line) << project.Warnings[0];
    EXPECT_EQ(place.Column, source.Places[0].Column) << project.Warnings[0];
    // The ': warning: ' tag is what tells these messages from errors, as in the strict build
    // below.
    EXPECT_NE(project.Warnings[0].find(": warning: "), std::string::npos) << project.Warnings[0];
    EXPECT_NE(project.Warnings[0].find(c.Message), std::string::npos) << project.Warnings[0];
    // A warning does not stop the build: the project still gets a non-empty block.
    EXPECT_FALSE(project.Block.empty());
  }
}

// The twins of the warned cases must build with no warning at all. They include values at the ends
// of ranges, a float bound that is not exact in binary, and names given in place of numbers.
TEST(Warnings, SourcesThatDoWhatTheySayGetNone) {
  const std::string cases[] = {
      App("<OnLoaded><AudioMixer Channel3Active=\"true\" Channel3Volume=\"0.5\"/></OnLoaded>"),
      App("<OnLoaded><AudioMixer Channel1Active=\"true\"/></OnLoaded>"),  // heard from the start
      App("<OnLoaded><AudioMixer Channel4Active=\"true\"/><AudioMixer Channel4Volume=\"0.8\"/></OnLoaded>"),
      App("<OnLoaded><AudioMixer Name=\"Mixer\" Channel5Active=\"true\"/></OnLoaded>" + Code("Mixer.Channel5Volume = 0.7;")),
      App("<Content><Sound Osc1Waveform=\"2\" Osc2Waveform=\"1\" Lfo0Waveform=\"2\"/></Content>"),
      // The ends of ranges, a float bound that is not exact in binary, names.
      App("<Content><Sound PulseWidth=\"-1\" FilterCutoff=\"0.99\" Osc2Volume=\"1\" Modulation3Destination=\"PulseWidth\"/>"
          "<Model CollisionShape=\"Circle\" Category=\"255\"/></Content>"
          "<OnLoaded><AudioMixer Channel15Active=\"true\" Channel15Volume=\"0.5\"/>"
          "<PlaySound Channel=\"15\"/><PlaySound Channel=\"0\"/></OnLoaded>"),
      "<KApplication Fullscreen=\"true\" MouseVisible=\"255\"/>",
      Spheres(-0.5),
      Spheres(1, " FullScan=\"true\""),
      Spheres(1, "", "<ImplicitExpression><Expression>return 1;</Expression></ImplicitExpression>"),
      App("<Content><Model Name=\"Ship\"/></Content><OnLoaded><SpawnModel Model=\"Ship\"/></OnLoaded>" + Code("Ship.Position.x = 1;")),
      App("<Content><Model Name=\"Ship\"/></Content><OnLoaded><RemoveAllModels Model=\"Ship\"/></OnLoaded>"),
      // Groups of content, producers, and code in the lists that run.
      App("<Content><LogicalGroup><Children><Bitmap><Producers><BitmapRect/><BitmapBlur/></Producers></Bitmap>"
          "</Children></LogicalGroup><Model Name=\"M\"><Definitions><DefineVariable Name=\"X\"/></Definitions>"
          "<OnUpdate><KExpression><Expression>X += 1;</Expression></KExpression></OnUpdate></Model></Content>"
          "<OnLoaded><LogicalGroup><Children><SpawnModel Model=\"M\"/></Children></LogicalGroup></OnLoaded>"),
      App("<Content><Mesh><Producers><MeshSphere/><MeshNoise/><MeshBox/><MeshCombine/><MeshExpression/></Producers></Mesh>"
          "<Bitmap><Producers><BitmapCells/><BitmapRect IgnoreInput=\"true\"/><BitmapCombine/><BitmapBlur/>"
          "<BitmapZoomRotate/></Producers></Bitmap></Content>"),
      Listing("frame 1\n push.f 0\n stloc 0\n L: ldloc 0\n push.f 1\n add.f\n stloc 0\n jmp L"),
      Listing("frame 1\n push.i 1\n push.i 0\n jeq.i L\n push.f 1\n stloc 0\n jmp M\n L: push.f 2\n stloc 0\n"
              " M: ldloc 0\n drop\n ret frame"),
      // Declared locals start at 0 in script code.
      App("<Content><DefineVariable Name=\"Score\"/></Content>" + Code("float x; if (Score > 1) x = 1; Score = x;")),
  };
  for (const std::string& source : cases) {
    SCOPED_TRACE(source);
    std::string text = Unmark(source).Source;
    KxcProject project = BuildProject("fine.kxp", text);
    // Any warning fails the case, and the whole list is printed, so extra warnings show as well.
    EXPECT_TRUE(project.Warnings.empty()) << ::testing::PrintToString(project.Warnings);
  }
}

// With WarningsAreErrors a warning alone makes the build fail. Without it, warnings still come out
// among the errors when the build fails for another reason.
TEST(Warnings, WithWerrorTheyFailTheBuild) {
  // One out-of-range value and one misspelled element name, so the build fails and must report
  // both.
  const std::string source = "<KApplication Fullscreen=\"7\"><Content><Modle/></Content></KApplication>";
  KxcBuildOptions strict;
  strict.WarningsAreErrors = true;
  // Column 27 is the 7 itself: '<KApplication' takes columns 1 to 13, then a space, 'Fullscreen'
  // at 15 to 24, '=' at 25 and the opening quote at 26. The file name bad.kxp comes from
  // BuildErrors, since this call gives none.
  EXPECT_EQ(BuildErrors("<KApplication Fullscreen=\"7\"/>", strict),
            std::vector<std::string>{"bad.kxp:1:27: warning: KApplication.Fullscreen: 7 is outside 0..1 (false or true): it is taken as true"});
  // With errors, the warnings are given among them in reading order.
  std::vector<std::string> both = BuildErrors(source);
  // Guards the indexing below, since a missing entry would otherwise read past the end.
  ASSERT_EQ(both.size(), 2u) << ::testing::PrintToString(both);
  EXPECT_NE(both[0].find("warning: KApplication.Fullscreen"), std::string::npos);
  EXPECT_NE(both[1].find("unknown element <Modle>"), std::string::npos);
}

// The script library that comes with the tool: a project takes it with
// <Include library="korrix"/>, and each function gives what its reference
// entry says when the project is built, read back and its code run.
#include <algorithm>
#include <cmath>
#include <set>

#include "authoring_test.h"
#include "math/kmath.h"
#include "script/kscript.h"

using namespace kx;

namespace {

// A project with the library, a few variables and one piece of code to run.
const char kProject[] = R"(<Application FOV="90" ViewportRatio="1" CustomViewportRatio="2" CameraPosition="1 2 10">
  <Content><Include library="korrix"/></Content>
  <OnLoaded>
    <DefineVariable Name="N" ValueType="1"/>
    <DefineVariable Name="A"/>
    <DefineVariable Name="B"/>
    <DefineVariable Name="Shown"/>
    <KExpression Name="Code"><Expression><![CDATA[%CODE%]]></Expression></KExpression>
  </OnLoaded>
  <OnRender>
    <RenderText Name="Text" Text="." TextFloatRef="Shown.Value">
      <RenderCharExpression>
        this.CharX = decimalCharX(Shown, Decimals, this.CharI, this.CharX, this.Align);
        this.CharScale = decimalCharScale(Shown, this.CharI);
      </RenderCharExpression>
    </RenderText>
  </OnRender>
  <Numbers Decimals="%DECIMALS%"/>
</Application>)";

Loaded Project(const std::string& code, int decimals = 2) {
  std::string source = kProject;
  source.replace(source.find("%CODE%"), 6, code);
  source.replace(source.find("%DECIMALS%"), 10, std::to_string(decimals));
  return BuildAndLoad(source);
}

float& Field(TKComponent* c, const char* name) {
  const TKProperty* p = GetProperties(c)->FindByName(name);
  EXPECT_NE(p, nullptr) << name;
  return PropertyField<float>(c, p);
}

float Var(const Loaded& project, const std::string& name) { return project.As<TDefineVariable>(name)->Value; }

void RunProjectCode(const Loaded& project) { RunCode(project.As<TKExpression>("Code")->Expression); }

}  // namespace

TEST(ScriptLibrary, MouseWorldIsThePointUnderTheMouseForTheCameraInUse) {
  // FOV 90 makes the half height at depth d equal to d; the picture is
  // twice as wide as high. Rotations turn the line of sight as the
  // renderer turns the camera: a quarter turn about y looks along +x, one
  // about x looks down -y.
  struct Case {
    Vector3 Mouse, Rotation;
    float Depth;
    Vector3 Expected;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}, 4, {1, 2, 6}},
      {{0.5f, -0.5f, 0}, {0, 0, 0}, 4, {5, 0, 6}},
      {{0, 0, 0}, {0, 0.25f, 0}, 3, {4, 2, 10}},
      {{0, 0, 0}, {0.25f, 0, 0}, 3, {1, -1, 10}},
      {{1, 0, 0}, {0, 0, 0.25f}, 1, {1, 0, 9}},  // the screen's x turned onto -y
  };
  Loaded project = Project("mouseWorld(A);");
  auto* app = ComponentAs<TKApplication>(project.Root.get());
  for (const Case& c : cases) {
    app->MousePosition = c.Mouse;
    app->CameraRotation = c.Rotation;
    project.As<TDefineVariable>("A")->Value = c.Depth;
    RunProjectCode(project);
    SCOPED_TRACE(testing::Message() << c.Mouse.x << " " << c.Rotation.x << " " << c.Rotation.y << " " << c.Rotation.z);
    EXPECT_NEAR(Var(project, "MouseWorldX"), c.Expected.x, 1e-4);
    EXPECT_NEAR(Var(project, "MouseWorldY"), c.Expected.y, 1e-4);
    EXPECT_NEAR(Var(project, "MouseWorldZ"), c.Expected.z, 1e-4);
  }
}

namespace {

// A steering call and the force it leaves in SteerX, SteerY.
struct SteeringCase {
  const char* Call;
  float X, Y;
};

template <size_t N> void ExpectSteering(const SteeringCase (&cases)[N]) {
  for (const SteeringCase& c : cases) {
    SCOPED_TRACE(c.Call);
    Loaded project = Project(c.Call);
    RunProjectCode(project);
    EXPECT_NEAR(Var(project, "SteerX"), c.X, 1e-4);
    EXPECT_NEAR(Var(project, "SteerY"), c.Y, 1e-4);
  }
}

}  // namespace

TEST(ScriptLibrary, PursueAndEvadeAimWhereTheTargetWillBe) {
  const SteeringCase cases[] = {
      // The target 4 away moves up at 1; at speed 2 the pursuer needs 2 s,
      // so it aims at (4, 2), full speed.
      {"pursue(0, 0, 0, 0, 4, 0, 0, 1, 2);", 1.78885f, 0.89443f},
      {"evade(0, 0, 0, 0, 4, 0, 0, 1, 2);", -1.78885f, -0.89443f},
      // The force is what turns the velocity into the wanted one.
      {"pursue(0, 0, 1, 1, 4, 0, 0, 0, 2);", 1, -1},
      // On top of the target: no direction, no force (and no NaN).
      {"pursue(3, 3, 0, 0, 3, 3, 0, 0, 2);", 0, 0},
      {"evade(3, 3, 0, 0, 3, 3, 0, 0, 0);", 0, 0},
  };
  ExpectSteering(cases);
}

TEST(ScriptLibrary, TurnFromWallTurnsAsideAndNeverBrakes) {
  const SteeringCase cases[] = {
      // Head-on, halfway into the reach: half the speed, to the left.
      {"turnFromWall(0, 0, 2, 0, 2, -1, 3, 1, 4);", 0, 1},
      // The wall's middle lies to the left: turn right.
      {"turnFromWall(0, 0, 2, 0, 1, -0.5, 3, 2, 4);", 0, -1.5f},
      // Moving up into a wall whose middle is to the right: turn left (-x).
      {"turnFromWall(0, 0, 0, 3, -1, 1, 2, 2, 2);", -1.5f, 0},
      // Behind, beside, beyond the reach, or standing still: no force.
      {"turnFromWall(0, 0, 2, 0, -3, -1, -2, 1, 4);", 0, 0},
      {"turnFromWall(0, 0, 2, 0, 1, 2, 3, 3, 4);", 0, 0},
      {"turnFromWall(0, 0, 2, 0, 5, -1, 6, 1, 4);", 0, 0},
      {"turnFromWall(0, 0, 0, 0, 1, -1, 3, 1, 4);", 0, 0},
  };
  ExpectSteering(cases);
}

TEST(ScriptLibrary, MixSeedSpreadsTheFirstNumberOfNearbySeeds) {
  Loaded project = Project("reseedRandom(N); A = randomUnit(); B = mixSeed(N); reseedRandom(B); Shown = randomUnit();");
  std::vector<float> plain, mixed;
  std::set<float> seeds;
  for (int n = 0; n < 64; n++) {
    project.As<TDefineVariable>("N")->IntValue = n;
    RunProjectCode(project);
    plain.push_back(Var(project, "A"));
    mixed.push_back(Var(project, "Shown"));
    float seed = Var(project, "B");
    EXPECT_TRUE(seed >= 0 && seed <= 16777215 && seed == std::floor(seed)) << seed;
    seeds.insert(seed);
  }
  EXPECT_EQ(seeds.size(), 64u);
  // Without mixing, the first numbers of neighbouring seeds lie a few
  // hundredths apart; with it they jump about and fill every quarter.
  auto apart = [](float a, float b) { return std::min(std::abs(a - b), 1 - std::abs(a - b)); };
  float plainSum = 0, mixedSum = 0;
  for (size_t n = 1; n < plain.size(); n++) {
    EXPECT_LT(apart(plain[n], plain[n - 1]), 0.05f) << n;
    plainSum += apart(plain[n], plain[n - 1]);
    mixedSum += apart(mixed[n], mixed[n - 1]);
  }
  EXPECT_GT(mixedSum, 5 * plainSum);
  int quarters[4] = {};
  for (float r : mixed) quarters[std::clamp(static_cast<int>(r * 4), 0, 3)]++;
  for (int q : quarters) EXPECT_GE(q, 8);
}

TEST(ScriptLibrary, DecimalTextShowsTheNumberWithItsPoint) {
  struct Case {
    float Value;
    int Decimals;
    const char* Text;
  } cases[] = {
      {12.35f, 2, "12.35"}, {0.05f, 2, "0.05"},   {-3.5f, 1, "-3.5"},    {7, 3, "7.000"},
      {-0.001f, 2, "0.00"}, {9.996f, 2, "10.00"}, {12345.6f, 1, "12345.6"}, {123456.7f, 1, "99999.9"}, {NAN, 1, "99999.9"},
  };
  for (const Case& c : cases) {
    for (int align : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.Text << " align " << align);
      Loaded project = Project("Shown = decimalText(A, Decimals);", c.Decimals);
      project.As<TDefineVariable>("A")->Value = c.Value;
      RunProjectCode(project);
      float shown = Var(project, "Shown");
      // The characters as RenderText draws them: the text, then the whole
      // part of the number; each gets the expression, then moves on by
      // the advance (0.82 with the application's font).
      std::string text = "." + std::to_string(static_cast<long long>(shown));
      TKComponent* render = project["Text"];
      PropertyField<uint8_t>(render, GetProperties(render)->FindByName("Align")) = static_cast<uint8_t>(align);
      const float d = 0.82f, x0 = align ? d / 2 : d / 2 - text.size() * d / 2;
      std::vector<std::pair<float, char>> drawn;
      float x = x0;
      for (size_t i = 0; i < text.size(); i++) {
        Field(render, "CharX") = x;
        PropertyField<int32_t>(render, GetProperties(render)->FindByName("CharI")) = static_cast<int32_t>(i);
        RunCode(PropertyField<TKComponentList*>(render, GetProperties(render)->FindByName("RenderCharExpression")));
        x = Field(render, "CharX");
        if (Field(render, "CharScale") != 0) drawn.push_back({x, text[i]});
        x += d;
      }
      std::sort(drawn.begin(), drawn.end());
      std::string read;
      for (auto& [at, ch] : drawn) read += ch;
      EXPECT_EQ(read, c.Text);
      // One advance apart, starting where RenderText starts that many.
      float first = align ? d / 2 : d / 2 - drawn.size() * d / 2;
      for (size_t i = 0; i < drawn.size(); i++) EXPECT_NEAR(drawn[i].first, first + i * d, 1e-4) << i;
    }
  }
}

TEST(ScriptLibrary, IsIncludedByNameOnce) {
  struct Case {
    const char* Source;
    const char* Message;
  } cases[] = {
      {"<Application><Content><Include library=\"@physics\"/></Content></Application>", "there is no library \"physics\""},
      {"<Application><Content><Include library=\"korrix\"/>@<Include library=\"korrix\"/></Content></Application>",
       "korrix:korrix.kxp is already included at"},
      {"<Application><Content><Include file=\"a.kxp\" @library=\"korrix\"/></Content></Application>",
       "names a file or a library, not both"},
      {"<Application><Content><Include library=\"korrix\"/><DefineVariable Name=\"@SteerX\"/></Content></Application>",
       "the name \"SteerX\" is already given at korrix:korrix.kxp:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source);
    ExpectErrorAtMark(c.Source, c.Message);
  }
  // It brings no warnings, in Content or in OnLoaded, and names no file a
  // build system should watch.
  for (const char* list : {"Content", "OnLoaded"}) {
    KxcProject built = BuildProject("game.kxp", std::string("<Application><") + list + "><Include library=\"korrix\"/></" +
                                                    list + "></Application>");
    EXPECT_TRUE(built.Warnings.empty()) << built.Warnings[0];
    EXPECT_EQ(built.Sources, std::vector<std::string>{"game.kxp"});
  }
}

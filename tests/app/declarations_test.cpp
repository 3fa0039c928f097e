// Declaration tables of the application classes, as the project format
// expects them (order, kinds, defaults, flags).
#include "app/kapp.h"
#include "ktest.h"

using namespace kx;

namespace {
// Every table below starts with this entry: the integer ObjectId carrying the flag string "C".
const ExpectedProp kId = {"ObjectId", pkInteger, {}, "C"};
}

TEST(AppDeclarations, Application) {
  // Each entry gives a property's name and kind in table order. A third field gives a default
  // through DefByte, DefVec, DefFloat or DefBool ({} for none), and a fourth field gives the flag
  // string.
  ExpectDeclarations(52, "TKApplication",
                     {kId,
                      {"States", pkComponentList},
                      {"OnLoaded", pkComponentList},
                      {"OnUpdate", pkComponentList},
                      {"OnRender", pkComponentList},
                      {"Content", pkComponentList},
                      {"Caption", pkString},
                      {"DeltaTime", pkFloat, {}, "N"},
                      {"Time", pkFloat, {}, "N"},
                      {"FpsCounter", pkFloat, {}, "N"},
                      {"CollidedCategory", pkFloat, {}, "N"},
                      {"MousePosition", pkVector3, {}, "N"},
                      {"ClearScreenMode", pkFloat, {}, "N"},
                      {"ClearColor", pkColor},
                      {"Fullscreen", pkBoolean},
                      {"FrameRateStyle", pkByte},
                      {"FixedFrameRate", pkInteger},
                      {"ScreenMode", pkByte, DefByte(2)},
                      {"ShowOptionsDialog", pkBoolean},
                      {"CustomScreenWidth", pkInteger},
                      {"CustomScreenHeight", pkInteger},
                      {"CameraPosition", pkVector3, DefVec(0, 0, 10)},
                      {"CameraRotation", pkVector3},
                      {"LightPosition", pkVector3, DefVec(0, 0, 1)},
                      {"ViewportRatio", pkByte},
                      {"CustomViewportRatio", pkFloat},
                      {"FOV", pkFloat, DefFloat(45)},
                      {"ClipNear", pkFloat, DefFloat(0.1f)},
                      {"ClipFar", pkFloat, DefFloat(100)},
                      {"MouseVisible", pkBoolean},
                      {"EscapeToQuit", pkBoolean, DefBool(true)},
                      {"WindowFocused", pkBoolean, DefBool(true), "N"}});
}

TEST(AppDeclarations, States) {
  // Id 53 is the state class; both of its booleans default to true.
  ExpectDeclarations(53, "TAppState",
                     {kId,
                      {"OnStart", pkComponentList},
                      {"OnUpdate", pkComponentList},
                      {"OnLeave", pkComponentList},
                      {"OnRender", pkComponentList},
                      {"PassiveList", pkComponentList},
                      {"ModelUpdatesEnabled", pkBoolean, DefBool(true)},
                      {"CollisionsEnabled", pkBoolean, DefBool(true)}});
  ExpectDeclarations(54, "TSetAppState", {kId, {"State", pkComponentRef}});

  // TSetAppState's declaration has TCommand's declaration as its base.
  EXPECT_EQ(TSetAppState::Decl.Base, &TCommand::Decl);
  // A component made from id 54 alone, with no owner, must already have its State reference typed
  // to TAppState through the declaration.
  TKComponent* command = CreateComponent(54, nullptr);
  const TKProperty* state = GetProperties(command)->FindByName("State");
  ASSERT_NE(state->RefClass, nullptr);
  EXPECT_STREQ(state->RefClass->Name, "TAppState");
  delete command;
}

// The light position goes to OpenGL as four floats; the fourth stays 0.
TEST(AppDeclarations, LightPositionHasAZeroFourthWord) {
  TKApplication* app = CreateComponent<TKApplication>();
  // Reads through a pointer to x, so light[3] is the float after z. LightPosition must be stored
  // with that fourth float, starting as 0, while z defaults to 1.
  const float* light = &app->LightPosition.x;
  EXPECT_EQ(light[2], 1.0f);
  EXPECT_EQ(light[3], 0.0f);
  delete app;
}

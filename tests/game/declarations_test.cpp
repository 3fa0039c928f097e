// Declaration tables of the game-logic classes, as the project format
// expects them (order, kinds, defaults, flags), plus the class hierarchy
// and the classes references must designate.
#include <cstring>

#include "ktest.h"

using namespace kx;

namespace {

// Every expected table begins with this entry: ObjectId as an integer with no default and the
// flags "C".
const ExpectedProp kId = {"ObjectId", pkInteger, {}, "C"};
// The five component lists that TModelState declares straight after ObjectId, in this order; they
// are used by index, so the expected order comes from this array.
const ExpectedProp kStateLists[] = {
    {"OnStart", pkComponentList}, {"OnUpdate", pkComponentList}, {"OnLeave", pkComponentList},
    {"OnRender", pkComponentList}, {"PassiveList", pkComponentList},
};
// The three fields that both animator tables (31 and 32) place straight after ObjectId; they are
// reused by index so both classes are checked for the same positions.
const ExpectedProp kAnimatorBase[] = {
    {"Duration", pkFloat}, {"BeginTime", pkFloat}, {"AutoStart", pkBoolean},
};

}  // namespace

// Each call gives a numeric class id, the class name and the expected properties in declaration
// order, with an optional default and flags.
TEST(GameDeclarations, Models) {
  // Scale is the only vector with a default, (1, 1, 1); InstanceRandom is the only entry here with
  // flags beyond kId's, "NC".
  ExpectDeclarations(11, "TModel",
                     {kId,
                      {"Definitions", pkComponentList},
                      {"States", pkComponentList},
                      {"OnRender", pkComponentList},
                      {"OnUpdate", pkComponentList},
                      {"OnSpawned", pkComponentList},
                      {"OnRemoved", pkComponentList},
                      {"OnCollide", pkComponentList},
                      {"Position", pkVector3},
                      {"Rotation", pkVector3},
                      {"Velocity", pkVector3},
                      {"Scale", pkVector3, DefVec(1, 1, 1)},
                      {"AngularVelocity", pkVector3},
                      {"Category", pkByte},
                      {"CollisionSize", pkRect},
                      {"CollisionOffset", pkVector3},
                      {"CollisionShape", pkByte},
                      {"InstanceRandom", pkFloat, {}, "NC"}});
  // The shared state lists come first, and OnCollide is appended last rather than placed beside
  // them.
  ExpectDeclarations(29, "TModelState",
                     {kId, kStateLists[0], kStateLists[1], kStateLists[2], kStateLists[3], kStateLists[4],
                      {"OnCollide", pkComponentList}});
  // Scale defaults to (1, 1, 1) here as in TModel, while Position and Rotation have no default.
  ExpectDeclarations(13, "TSpawnModel",
                     {kId,
                      {"Model", pkComponentRef},
                      {"Position", pkVector3},
                      {"Rotation", pkVector3},
                      {"Scale", pkVector3, DefVec(1, 1, 1)},
                      {"SpawnMode", pkByte},
                      {"RelativeToSpawner", pkBoolean},
                      {"AttachToSpawner", pkBoolean}});
  // TRemoveModel has no properties of its own, only the ObjectId.
  ExpectDeclarations(14, "TRemoveModel", {kId});
  ExpectDeclarations(21, "TRemoveAllModels", {kId, {"Model", pkComponentRef}});
  ExpectDeclarations(30, "TSetModelState", {kId, {"State", pkComponentRef}});
}

TEST(GameDeclarations, Collision) {
  // The categories are declared as integers although TModel's Category is a byte; the collision
  // tests show that values outside a byte's range never match.
  ExpectDeclarations(79, "TDefineCollision",
                     {kId, {"Category1", pkInteger}, {"Category2", pkInteger}, {"Response", pkByte}});
}

TEST(GameDeclarations, FlowControl) {
  // Iteration carries the flag "N", and WhileCode is an expression, not a component list.
  ExpectDeclarations(47, "TRepeat",
                     {kId,
                      {"Count", pkInteger},
                      {"Body", pkComponentList},
                      {"WhileCode", pkExpression},
                      {"Iteration", pkInteger, {}, "N"}});
  ExpectDeclarations(48, "TCondition",
                     {kId, {"Expression", pkExpression}, {"OnTrue", pkComponentList}, {"OnFalse", pkComponentList}});
  ExpectDeclarations(49, "TKeyPress",
                     {kId,
                      {"Keys", pkString},
                      {"KeyCode", pkByte},
                      {"RepeatDelay", pkFloat},
                      {"OnPressed", pkComponentList},
                      {"PressedIndex", pkInteger, {}, "N"}});
  ExpectDeclarations(50, "TRefreshContent", {kId, {"Content", pkComponentRef}});
  // RepeatCount defaults to -1, the value the flow tests use for a timer that keeps firing on
  // every interval.
  ExpectDeclarations(51, "TKTimer",
                     {kId, {"OnTimer", pkComponentList}, {"Interval", pkFloat}, {"RepeatCount", pkInteger, DefInt(-1)}});
}

TEST(GameDeclarations, Animators) {
  // Both animator tables list the shared base fields before their own.
  ExpectDeclarations(31, "TAnimatorGroup",
                     {kId, kAnimatorBase[0], kAnimatorBase[1], kAnimatorBase[2],
                      {"Animators", pkComponentList}, {"OnStop", pkComponentList}});
  ExpectDeclarations(32, "TAnimatorSimple",
                     {kId, kAnimatorBase[0], kAnimatorBase[1], kAnimatorBase[2],
                      {"Target", pkPropertyRef},
                      {"FromValue", pkFloat},
                      {"FromKind", pkByte},
                      {"ToValue", pkFloat},
                      {"Smooth", pkBoolean},
                      {"AutoReverse", pkBoolean},
                      {"RepeatCount", pkInteger}});
  ExpectDeclarations(33, "TMouseModelController", {kId, {"ScaleX", pkFloat}, {"ScaleY", pkFloat}});
  ExpectDeclarations(34, "TStartAnimator", {kId, {"Animator", pkComponentRef}});
}

TEST(GameDeclarations, Steering) {
  // Mass and MaxForce default to 1.0f; MaxSpeed and NeighbourRadius have no default.
  ExpectDeclarations(85, "TSteeringController",
                     {kId,
                      {"Behaviours", pkComponentList},
                      {"Mass", pkFloat, DefFloat(1.0f)},
                      {"MaxSpeed", pkFloat},
                      {"MaxForce", pkFloat, DefFloat(1.0f)},
                      {"FaceDirection", pkBoolean},
                      {"NeighbourRadius", pkFloat}});
  // Weight defaults to 1.0f, and OutputVector is flagged "N".
  ExpectDeclarations(86, "TSteeringBehaviour",
                     {kId,
                      {"Kind", pkByte},
                      {"TargetModel", pkComponentRef},
                      {"TargetCategory", pkInteger},
                      {"Weight", pkFloat, DefFloat(1.0f)},
                      {"Expression", pkExpression},
                      {"OutputVector", pkVector3, {}, "N"}});
}

// Commands are executed by a list run, other components updated, so the
// direct base decides what a list does with each class.
TEST(GameDeclarations, BaseClasses) {
  // A class id and the expected name of its direct base class.
  struct Case {
    int Id;
    const char* Base;
  };
  // Class 32 sits under TAnimatorWithTargetBase rather than TAnimatorBase, and class 86 derives
  // straight from TKComponent while class 85 is a TCommand.
  const Case cases[] = {
      {11, "TKComponent"}, {13, "TCommand"},     {14, "TCommand"},
      {21, "TCommand"},    {29, "TStateBase"},   {30, "TCommand"},
      {31, "TAnimatorBase"}, {32, "TAnimatorWithTargetBase"}, {33, "TCommand"},
      {34, "TCommand"},    {47, "TCommand"},     {48, "TCommand"},
      {49, "TCommand"},    {50, "TCommand"},     {51, "TCommand"},
      {79, "TCommand"},    {85, "TCommand"},     {86, "TKComponent"},
  };
  // The ASSERT stops this case on an unknown id, because the next line dereferences info.
  for (const Case& c : cases) {
    const TKComponentInfo* info = GetClassInfo(c.Id);
    ASSERT_NE(info, nullptr) << c.Id;
    EXPECT_STREQ(info->ClassRef->Base->Name, c.Base) << info->ClassRef->Name;
  }
  // This walks the chain from class 32 up to TKComponent; the intermediate bases report ClassId
  // -1.
  const KClassDecl* withTarget = GetClassInfo(32)->ClassRef->Base;
  EXPECT_EQ(withTarget->ClassId, -1);
  EXPECT_STREQ(withTarget->Base->Name, "TAnimatorBase");
  EXPECT_EQ(withTarget->Base->ClassId, -1);
  EXPECT_STREQ(withTarget->Base->Base->Name, "TKComponent");
}

// The reader rejects a reference to any other class than these (or their
// derived classes).
TEST(GameDeclarations, ReferenceTargets) {
  // The class id, the name of its reference property, and the class that reference must designate.
  struct Case {
    int Id;
    const char* Property;
    const char* Target;
  };
  // Class 34's Animator designates TAnimatorBase, so both animator classes (31 and 32) fall under
  // it.
  const Case cases[] = {
      {13, "Model", "TModel"},         {21, "Model", "TModel"},
      {30, "State", "TModelState"},    {34, "Animator", "TAnimatorBase"},
      {86, "TargetModel", "TModel"},
  };
  // Each case creates a component with a null owner, looks up the property by name, checks its
  // RefClass, then deletes the component.
  for (const Case& c : cases) {
    TKComponent* component = CreateComponent(c.Id, nullptr);
    // FindByName can return null for a missing name, so the next ASSERT guards the dereference.
    const TKProperty* p = GetProperties(component)->FindByName(c.Property);
    ASSERT_NE(p, nullptr) << c.Property;
    ASSERT_NE(p->RefClass, nullptr) << component->ClassName() << "." << c.Property;
    EXPECT_STREQ(p->RefClass->Name, c.Target) << component->ClassName() << "." << c.Property;
    delete component;
  }
  // Refreshing works on any component (it marks it changed and updates it).
  TKComponent* refresh = CreateComponent(50, nullptr);
  // Content's RefClass is null, unlike the references checked above.
  EXPECT_EQ(GetProperties(refresh)->FindByName("Content")->RefClass, nullptr);
  // The component is deleted here, as in the loop above.
  delete refresh;
}

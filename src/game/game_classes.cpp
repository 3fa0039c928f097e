// Declarations of the game-logic classes.
#include "game/game_local.h"

namespace kx {

// --- Models -------------------------------------------------------------------

static constexpr KPropDecl kModelProps[] = {
    KX_PROP(TModel, Definitions, pkComponentList),
    KX_PROP(TModel, States, pkComponentList),
    KX_PROP(TModel, OnRender, pkComponentList),
    KX_PROP(TModel, OnUpdate, pkComponentList),
    KX_PROP(TModel, OnSpawned, pkComponentList),
    KX_PROP(TModel, OnRemoved, pkComponentList),
    KX_PROP(TModel, OnCollide, pkComponentList),
    KX_PROP(TModel, Position, pkVector3),
    KX_PROP(TModel, Rotation, pkVector3),
    KX_PROP(TModel, Velocity, pkVector3),
    KX_PROP(TModel, Scale, pkVector3).Default(DefVec(1, 1, 1)),
    KX_PROP(TModel, AngularVelocity, pkVector3),
    KX_PROP(TModel, Category, pkByte),
    KX_PROP(TModel, CollisionSize, pkRect),
    KX_PROP(TModel, CollisionOffset, pkVector3),
    KX_PROP(TModel, CollisionShape, pkByte),
    KX_PROP(TModel, InstanceRandom, pkFloat).NotStored().NoClone(),
};

// A model state adds only its OnCollide list to what TStateBase declares; CollisionResponse runs
// it after the model's own OnCollide, with the same other model's category.
static constexpr KPropDecl kModelStateProps[] = {
    KX_PROP(TModelState, OnCollide, pkComponentList),
};

// The Scale default of ones, like a zero Position or Rotation, leaves the template's value as it
// is, because PlaceSpawned copies only values that differ from these; RelativeToSpawner instead
// adds Position to the current model's place.
static constexpr KPropDecl kSpawnModelProps[] = {
    KX_PROP(TSpawnModel, Model, pkComponentRef).RefClass("TModel"),
    KX_PROP(TSpawnModel, Position, pkVector3),
    KX_PROP(TSpawnModel, Rotation, pkVector3),
    KX_PROP(TSpawnModel, Scale, pkVector3).Default(DefVec(1, 1, 1)),
    KX_PROP(TSpawnModel, SpawnMode, pkByte),
    KX_PROP(TSpawnModel, RelativeToSpawner, pkBoolean),
    KX_PROP(TSpawnModel, AttachToSpawner, pkBoolean),
};

// Only the referenced template's Category is read, so it removes every live model of that
// category, clones and templates alike.
static constexpr KPropDecl kRemoveAllModelsProps[] = {
    KX_PROP(TRemoveAllModels, Model, pkComponentRef).RefClass("TModel"),
};

// Execute sets the new State before it runs the old state's OnLeave and then the new one's
// OnStart, so those lists already see the new state on the model.
static constexpr KPropDecl kSetModelStateProps[] = {
    KX_PROP(TSetModelState, State, pkComponentRef).RefClass("TModelState"),
};

KX_DEFINE_CLASS(TModel, TKComponent, kModelProps);
KX_DEFINE_CLASS(TModelState, TStateBase, kModelStateProps);
KX_DEFINE_CLASS(TSpawnModel, TCommand, kSpawnModelProps);
// TRemoveModel has no properties: it removes GameState.CurrentModel, and nothing when no model's
// lists are running.
KX_DEFINE_CLASS_NOPROPS(TRemoveModel, TCommand);
KX_DEFINE_CLASS(TRemoveAllModels, TCommand, kRemoveAllModelsProps);
KX_DEFINE_CLASS(TSetModelState, TCommand, kSetModelStateProps);

// --- Collision ----------------------------------------------------------------

static constexpr KPropDecl kDefineCollisionProps[] = {
    KX_PROP(TDefineCollision, Category1, pkInteger),
    KX_PROP(TDefineCollision, Category2, pkInteger),
    KX_PROP(TDefineCollision, Response, pkByte),
};

// Response 0 only runs the OnCollide lists, while 1 first pushes the first model back out of the
// overlap.
KX_DEFINE_CLASS(TDefineCollision, TCommand, kDefineCollisionProps);

// --- Flow control -------------------------------------------------------------

static constexpr KPropDecl kRepeatProps[] = {
    KX_PROP(TRepeat, Count, pkInteger),
    KX_PROP(TRepeat, Body, pkComponentList),
    KX_PROP(TRepeat, WhileCode, pkExpression),
    KX_PROP(TRepeat, Iteration, pkInteger).NotStored(),
};

// Expression is judged by ExpressionResult.F, where NaN and both zeros are false; Update advances
// both branches, whichever one ran.
static constexpr KPropDecl kConditionProps[] = {
    KX_PROP(TCondition, Expression, pkExpression),
    KX_PROP(TCondition, OnTrue, pkComponentList),
    KX_PROP(TCondition, OnFalse, pkComponentList),
};

// A non-empty Keys overrides KeyCode; PressedIndex, not stored, is the position in Keys of the key
// that fired, so with Keys "WS" and only S down it becomes 1.
static constexpr KPropDecl kKeyPressProps[] = {
    KX_PROP(TKeyPress, Keys, pkString),
    KX_PROP(TKeyPress, KeyCode, pkByte),
    KX_PROP(TKeyPress, RepeatDelay, pkFloat),
    KX_PROP(TKeyPress, OnPressed, pkComponentList),
    KX_PROP(TKeyPress, PressedIndex, pkInteger).NotStored(),
};

// Execute does nothing when Content is null; otherwise it marks it changed and updates it at once.
static constexpr KPropDecl kRefreshContentProps[] = {
    KX_PROP(TRefreshContent, Content, pkComponentRef),  // any component can be told it changed
};

// With RepeatCount 2 the timer fires three times, ending when FireCount reaches 3; an Interval of
// 1 with 0.9 elapsed and a 0.3 frame fires once and keeps 0.2.
static constexpr KPropDecl kTimerProps[] = {
    KX_PROP(TKTimer, OnTimer, pkComponentList),
    KX_PROP(TKTimer, Interval, pkFloat),
    KX_PROP(TKTimer, RepeatCount, pkInteger).Default(DefInt(-1)),
};

// With empty WhileCode, TRepeat runs Body as many times as Count says when it starts; Iteration,
// not stored, counts the passes made so far.
KX_DEFINE_CLASS(TRepeat, TCommand, kRepeatProps);
KX_DEFINE_CLASS(TCondition, TCommand, kConditionProps);
KX_DEFINE_CLASS(TKeyPress, TCommand, kKeyPressProps);
KX_DEFINE_CLASS(TRefreshContent, TCommand, kRefreshContentProps);
KX_DEFINE_CLASS(TKTimer, TCommand, kTimerProps);

// --- Animators ----------------------------------------------------------------

static constexpr KPropDecl kAnimatorBaseProps[] = {
    KX_PROP(TAnimatorBase, Duration, pkFloat),
    KX_PROP(TAnimatorBase, BeginTime, pkFloat),
    KX_PROP(TAnimatorBase, AutoStart, pkBoolean),
};

static constexpr KPropDecl kAnimatorGroupProps[] = {
    KX_PROP(TAnimatorGroup, Animators, pkComponentList),
    KX_PROP(TAnimatorGroup, OnStop, pkComponentList),
};

static constexpr KPropDecl kAnimatorWithTargetProps[] = {
    KX_PROP(TAnimatorWithTargetBase, Target, pkPropertyRef),
};

static constexpr KPropDecl kAnimatorSimpleProps[] = {
    KX_PROP(TAnimatorSimple, FromValue, pkFloat),
    KX_PROP(TAnimatorSimple, FromKind, pkByte),
    KX_PROP(TAnimatorSimple, ToValue, pkFloat),
    KX_PROP(TAnimatorSimple, Smooth, pkBoolean),
    KX_PROP(TAnimatorSimple, AutoReverse, pkBoolean),
    KX_PROP(TAnimatorSimple, RepeatCount, pkInteger),
};

static constexpr KPropDecl kMouseModelControllerProps[] = {
    KX_PROP(TMouseModelController, ScaleX, pkFloat),
    KX_PROP(TMouseModelController, ScaleY, pkFloat),
};

// Any animator class can be referenced here, so both groups and single animators can be restarted.
static constexpr KPropDecl kStartAnimatorProps[] = {
    KX_PROP(TStartAnimator, Animator, pkComponentRef).RefClass("TAnimatorBase"),
};

// The two abstract bases get property tables that their subclasses build on, but they are left out
// of the registration list below.
KX_DEFINE_ABSTRACT_CLASS(TAnimatorBase, TKComponent, kAnimatorBaseProps);
KX_DEFINE_CLASS(TAnimatorGroup, TAnimatorBase, kAnimatorGroupProps);
KX_DEFINE_ABSTRACT_CLASS(TAnimatorWithTargetBase, TAnimatorBase, kAnimatorWithTargetProps);
KX_DEFINE_CLASS(TAnimatorSimple, TAnimatorWithTargetBase, kAnimatorSimpleProps);
KX_DEFINE_CLASS(TMouseModelController, TCommand, kMouseModelControllerProps);
KX_DEFINE_CLASS(TStartAnimator, TCommand, kStartAnimatorProps);

// --- Steering -----------------------------------------------------------------

static constexpr KPropDecl kSteeringControllerProps[] = {
    KX_PROP(TSteeringController, Behaviours, pkComponentList),
    KX_PROP(TSteeringController, Mass, pkFloat).Default(DefFloat(1)),
    KX_PROP(TSteeringController, MaxSpeed, pkFloat),
    KX_PROP(TSteeringController, MaxForce, pkFloat).Default(DefFloat(1)),
    KX_PROP(TSteeringController, FaceDirection, pkBoolean),
    KX_PROP(TSteeringController, NeighbourRadius, pkFloat),
};

static constexpr KPropDecl kSteeringBehaviourProps[] = {
    KX_PROP(TSteeringBehaviour, Kind, pkByte),
    KX_PROP(TSteeringBehaviour, TargetModel, pkComponentRef).RefClass("TModel"),
    KX_PROP(TSteeringBehaviour, TargetCategory, pkInteger),
    KX_PROP(TSteeringBehaviour, Weight, pkFloat).Default(DefFloat(1)),
    KX_PROP(TSteeringBehaviour, Expression, pkExpression),
    KX_PROP(TSteeringBehaviour, OutputVector, pkVector3).NotStored(),
};

// The controller is a command run from a model's OnUpdate, while its behaviours are plain
// components that the controller reads rather than executes.
KX_DEFINE_CLASS(TSteeringController, TCommand, kSteeringControllerProps);
KX_DEFINE_CLASS(TSteeringBehaviour, TKComponent, kSteeringBehaviourProps);

// -----------------------------------------------------------------------------

void RegisterGameClasses() {
  // This lists all eighteen concrete classes defined above; a class defined here but missing from
  // this list is never registered.
  static const KClassDecl* const kClasses[] = {
      &TModel::Decl,          &TSpawnModel::Decl,         &TRemoveModel::Decl,
      &TRemoveAllModels::Decl, &TModelState::Decl,        &TSetModelState::Decl,
      &TDefineCollision::Decl, &TRepeat::Decl,            &TCondition::Decl,
      &TKeyPress::Decl,       &TRefreshContent::Decl,     &TKTimer::Decl,
      &TAnimatorGroup::Decl,  &TAnimatorSimple::Decl,     &TMouseModelController::Decl,
      &TStartAnimator::Decl,  &TSteeringController::Decl, &TSteeringBehaviour::Decl,
  };
  for (const KClassDecl* decl : kClasses) RegisterClass(decl);
  // Once the classes are registered, the application's frame hooks are pointed at this module:
  // registry creation and destruction, model updates, collision checks, the model pass of the
  // renderer and key lookup.
  InstallGameHooks();
}

}  // namespace kx

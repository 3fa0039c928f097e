// Game logic: models and their states, collision categories, flow-control
// commands, animators and steering.
//
// Models. A TModel in a project is a template. TSpawnModel makes it live
// (normally as a clone, SpawnMode 1 uses the template itself) and adds it
// to the application's model registry under its Category; TRemoveModel and
// TRemoveAllModels take models out again at the end of the next model
// update. CurrentModel names the model whose lists are running; commands
// that act on "this model" (remove, set state, steer, follow the mouse)
// read it.
//
//   TSpawnModel* spawn = CreateComponent<TSpawnModel>(app->OnLoaded);
//   spawn->Model = shipTemplate;
//   spawn->Position = MakeVector3(0, -3, 0);
//
// A model's current State is a TModelState from its States list, entered
// with TSetModelState; the state's lists run along with the model's own.
//
// Collision: TDefineCollision registers a pair of categories to test each
// frame; overlapping models run their OnCollide lists.
//
// Flow control: TCondition, TRepeat, TKeyPress, TKTimer and TRefreshContent
// are commands for any command list. Their run-time fields (timer counts,
// last key time) are plain members, so clones start fresh.
//
// Animators (TAnimatorGroup, TAnimatorSimple) are components, not
// commands: they advance when their list is updated or run. TStartAnimator
// (re)starts one from a command list.
//
// Steering: a TSteeringController in a model's OnUpdate combines the forces
// of its TSteeringBehaviour list into the current model's Velocity.
#pragma once

#include "core/kcore.h"

class TModelState;

// ---------------------------------------------------------------------------
// Models

class TModel : public TKComponent {
  KX_CLASS(TModel)
  TKComponentList* Definitions;
  TKComponentList* States;
  TKComponentList* OnRender;
  TKComponentList* OnUpdate;
  TKComponentList* OnSpawned;
  TKComponentList* OnRemoved;
  TKComponentList* OnCollide;
  Vector3 Position;
  Vector3 Rotation;
  Vector3 Velocity;
  Vector3 Scale;
  Vector3 AngularVelocity;
  uint8_t Category;
  KRect CollisionSize;
  Vector3 CollisionOffset;
  uint8_t CollisionShape;
  float InstanceRandom;

  TModelState* State = nullptr;
  TKArrayList* ChildModels = nullptr;  // references only
  TModel* ParentModel = nullptr;
  uint8_t Active = 0;
  uint8_t SpawnedByReference = 0;
  Vector3 PreviousPosition = {};
  // The collision shape in world terms and the application Time it was
  // computed for.
  float CollisionCache[8] = {};
  float CollisionCacheTime = 0;
};

class TModelState : public TStateBase {
  KX_CLASS(TModelState)
  TKComponentList* OnCollide;
};

class TSpawnModel : public TCommand {
  KX_CLASS(TSpawnModel)
  TModel* Model;
  Vector3 Position;
  Vector3 Rotation;
  Vector3 Scale;
  uint8_t SpawnMode;  // 0 clone the template, 1 the template itself
  uint8_t RelativeToSpawner;
  uint8_t AttachToSpawner;
  void Execute() override;
};

class TRemoveModel : public TCommand {
  KX_CLASS(TRemoveModel)
  void Execute() override;
};

class TRemoveAllModels : public TCommand {
  KX_CLASS(TRemoveAllModels)
  TModel* Model;  // only its Category is used; null removes every model
  void Execute() override;
};

class TSetModelState : public TCommand {
  KX_CLASS(TSetModelState)
  TModelState* State;
  void Execute() override;
};

// The model whose lists are running; null outside model updates, drawing,
// spawning, removal and collision handling.
extern TModel* CurrentModel;

// ---------------------------------------------------------------------------
// Collision

class TDefineCollision : public TCommand {
  KX_CLASS(TDefineCollision)
  int32_t Category1;
  int32_t Category2;
  uint8_t Response;  // 0 notify, 1 stop the first model, then notify
  void Execute() override;
};

// ---------------------------------------------------------------------------
// Flow control

class TRepeat : public TCommand {
  KX_CLASS(TRepeat)
  int32_t Count;
  TKComponentList* Body;
  TKComponentList* WhileCode;
  int32_t Iteration;
  void Execute() override;
};

class TCondition : public TCommand {
  KX_CLASS(TCondition)
  TKComponentList* Expression;
  TKComponentList* OnTrue;
  TKComponentList* OnFalse;
  void Execute() override;
};

class TKeyPress : public TCommand {
  KX_CLASS(TKeyPress)
  const char* Keys;
  uint8_t KeyCode;
  float RepeatDelay;
  TKComponentList* OnPressed;
  int32_t PressedIndex;

  float LastPressTime = 0;
  void Execute() override;
};

class TRefreshContent : public TCommand {
  KX_CLASS(TRefreshContent)
  TContent* Content;
  void Execute() override;
};

class TKTimer : public TCommand {
  KX_CLASS(TKTimer)
  TKComponentList* OnTimer;
  float Interval;
  int32_t RepeatCount;  // -1: for ever

  float Elapsed = 0;
  int32_t FireCount = 0;
  uint8_t Finished = 0;
  void Execute() override;
};

// ---------------------------------------------------------------------------
// Animators

class TAnimatorBase : public TKComponent {
  KX_ABSTRACT_CLASS(TAnimatorBase)
  float Duration;  // 0: unlimited
  float BeginTime;
  uint8_t AutoStart;

  float LocalTime = 0;
  float AnimTime = 0;
  uint8_t Running = 0;
  uint8_t Completed = 0;
};

class TAnimatorGroup : public TAnimatorBase {
  KX_CLASS(TAnimatorGroup)
  TKComponentList* Animators;
  TKComponentList* OnStop;
};

class TAnimatorWithTargetBase : public TAnimatorBase {
  KX_ABSTRACT_CLASS(TAnimatorWithTargetBase)
  KPropertyRef Target;

  float* TargetAddress = nullptr;
};

class TAnimatorSimple : public TAnimatorWithTargetBase {
  KX_CLASS(TAnimatorSimple)
  float FromValue;
  uint8_t FromKind;  // 0 start at FromValue, 1 at the target's value
  float ToValue;
  uint8_t Smooth;
  uint8_t AutoReverse;
  int32_t RepeatCount;  // further cycles; -1 for ever

  float StartValue = 0;
  float CycleStart = 0;
  uint8_t Forward = 0;
  int32_t CyclesDone = 0;
};

class TMouseModelController : public TCommand {
  KX_CLASS(TMouseModelController)
  float ScaleX;
  float ScaleY;
  void Execute() override;
};

class TStartAnimator : public TCommand {
  KX_CLASS(TStartAnimator)
  TAnimatorBase* Animator;
  void Execute() override;
};

// ---------------------------------------------------------------------------
// Steering

class TSteeringController : public TCommand {
  KX_CLASS(TSteeringController)
  TKComponentList* Behaviours;  // highest priority first
  float Mass;
  float MaxSpeed;
  float MaxForce;
  uint8_t FaceDirection;
  float NeighbourRadius;

  TModel* Model = nullptr;
  Vector3 Heading = {};
  float HeadingAngle = 0;
  void Execute() override;
};

class TSteeringBehaviour : public TKComponent {
  KX_CLASS(TSteeringBehaviour)
  uint8_t Kind;
  TModel* TargetModel;
  int32_t TargetCategory;
  float Weight;
  TKComponentList* Expression;
  Vector3 OutputVector;
};

// Registers the component classes of this subsystem under their class ids.
void RegisterGameClasses();

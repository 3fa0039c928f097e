// Reference of the game-logic classes: models, collision, flow control,
// animators and steering.
#include "game/kgame.h"
#include "korrixc/reference.h"

using namespace kx;

namespace kxc {
namespace {

// CollisionSize is read three ways here. Rectangle and OrientedRectangle take full sizes, Box
// takes half-sizes, and Sphere and Circle take only x as a radius. So a size x of 2 gives a
// Rectangle 2 wide, a Box 4 wide and a Sphere of radius 2. Only the last two shapes use Scale: a
// Circle with size 1 and Scale.x 3 has radius 3.
constexpr KxValueName kCollisionShapes[] = {
    {0, "Rectangle", "a rectangle in the XY plane, CollisionSize x wide and y high (full sizes), not turned or scaled"},
    {1, "Sphere", "a sphere of radius CollisionSize x, not scaled"},
    {2, "Box", "a box with half-sizes CollisionSize x y z, not turned or scaled"},
    {3, "OrientedRectangle", "a rectangle in the XY plane, CollisionSize x wide and y high (full sizes) times Scale, turned by Rotation.z"},
    {4, "Circle", "a circle in the XY plane of radius CollisionSize x times Scale.x"},
};
constexpr KxValueNames kCollisionShapeNames{kCollisionShapes};

// Which shapes meet, from the runtime's own table of tests.
std::string CollisionShapeTable() {
  // The intro ends the text with "| |", which opens the header row with an empty top-left cell
  // above the column of row labels.
  std::string out = "Which collision shapes meet (a dash: models of these shapes never collide, wherever they are; "
                    "`korrixc` warns about a DefineCollision that can only pair such shapes):\n\n| |";
  // The rule row starts with one "---" cell for the label column. Each shape then adds one more,
  // so with five shapes the rule has six cells.
  std::string rule = "|---|";
  // The comma operator extends the header and the rule in the same step. This keeps both rows at
  // the same number of cells, as a Markdown table needs.
  for (const KxValueName& s : kCollisionShapes) out += " " + std::string(s.Name) + " |", rule += "---|";
  // The rule goes on its own line between the header and the first data row.
  out += "\n" + rule + "\n";
  // There is one row per shape, in the order of kCollisionShapes, so rows and columns list the
  // shapes in the same order.
  for (const KxValueName& a : kCollisionShapes) {
    out += "| " + std::string(a.Name) + " |";
    // The cell in row a, column b comes from CollisionShapesMeet with a as the first argument. The
    // table prints whatever that test returns for each of the 25 ordered pairs, so if the test is
    // not symmetric, neither is the table.
    for (const KxValueName& b : kCollisionShapes) out += CollisionShapesMeet(a.Value, b.Value) ? " meets |" : " — |";
    out += "\n";
  }
  // The text ends after the last row's newline, with no closing line.
  return out;
}

// With Template the live model is the template itself. That is why a second spawn while it is live
// does nothing, and why Clone is the mode for many copies.
constexpr KxValueName kSpawnModes[] = {
    {0, "Clone", "spawn a copy of the template, so it may be spawned many times"},
    {1, "Template", "spawn the template itself (once; spawning it again while it is live does nothing)"},
};
constexpr KxValueNames kSpawnModeNames{kSpawnModes};

// With Stop, only the Category1 model is moved out of the overlap; the Category2 model is left
// where it is.
constexpr KxValueName kResponses[] = {
    {0, "Notify", "both models run their OnCollide"},
    {1, "Stop", "the model of Category1 is pushed back out of the overlap, then both run OnCollide"},
};
constexpr KxValueNames kResponseNames{kResponses};

// With FromValue the start value is written to the target when the animator starts. With Current
// the start is read from the target at that moment, so a run can begin wherever an earlier one
// left off.
constexpr KxValueName kFromKinds[] = {
    {0, "FromValue", "start at FromValue, written to the target when the animator starts"},
    {1, "Current", "start at the target's value when the animator starts"},
};
constexpr KxValueNames kFromKindNames{kFromKinds};

// Separation and AvoidWalls read TargetCategory, while Seek and Flee read TargetModel. Scripted
// reads OutputVector after its Expression runs. For Separation with NeighbourRadius 2, neighbours
// count within 6 units and within 8 ahead and to the sides.
constexpr KxValueName kSteeringKinds[] = {
    {0, "Seek", "steer towards TargetModel, slowing down within MaxSpeed units of it; a moving target is circled rather than caught"},
    {1, "Separation", "keep away from the models of TargetCategory within 3 times NeighbourRadius, and within 4 times ahead and to the sides"},
    {2, "Wander", "drift about at random"},
    {3, "Flee", "steer away from TargetModel"},
    {4, "Scripted", "the force that Expression writes to OutputVector"},
    {5, "AvoidWalls", "steer clear of the Rectangle-shaped models of TargetCategory: pushes straight out of the wall it is about to cross, which brakes as much as it turns"},
};
constexpr KxValueNames kSteeringKindNames{kSteeringKinds};

// Category spans 256 values, 0 to 255. Drawing goes category by category from 0 up and, within a
// category, in spawn order, so a model in category 1 is drawn after every model in category 0.
// Rotation is measured in turns: 0.25 is a quarter turn.
constexpr KxPropertyDoc kModel[] = {
    P("Definitions", "private components: variables, arrays, content, templates; never run"),
    P("States", "the model's states (ModelState); SetModelState enters one"),
    P("OnRender", "render commands run when the model is drawn: every frame, by category, then in spawn order"),
    P("OnUpdate", "run every frame while the model is live"),
    P("OnSpawned", "run each time the model is spawned"),
    P("OnRemoved", "run when the model is removed"),
    P("OnCollide", "run when the model collides; App.CollidedCategory tells with what"),
    P("Position", "where the model is").In("world units"),
    P("Rotation", "turn about the x, y and z axes").In("turns"),
    P("Velocity", "added to Position every second").In("world units per second"),
    P("Scale", "size factors along x, y and z"),
    P("AngularVelocity", "added to Rotation every second").In("turns per second"),
    P("Category", "the group of models it belongs to; collisions are defined between categories, and models are drawn category by category from 0 up, each in the order spawned").Between(0, 255),
    P("CollisionSize", "size of the collision shape: its meaning depends on CollisionShape").In("world units"),
    P("CollisionOffset", "centre of the collision shape, from Position").In("world units"),
    P("CollisionShape", "the shape that collides").Named(kCollisionShapeNames),
    P("InstanceRandom", "a random number in 0..1 drawn when the model is made, different for every copy"),
};

// A state's OnCollide runs after the model's own OnCollide, never in its place.
constexpr KxPropertyDoc kModelState[] = {
    P("OnCollide", "run after the model's own OnCollide while this state is current"),
};

// Position 0 0 0 keeps the template's position unless RelativeToSpawner is set. In that case 0 0 0
// puts the new model at the spawner, and 1 0 0 puts it one unit along x from the spawner, with no
// rotation or scale applied.
constexpr KxPropertyDoc kSpawnModel[] = {
    P("Model", "the model template to spawn"),
    P("Position", "where it appears; all zero keeps the template's position, unless RelativeToSpawner").In("world units"),
    P("Rotation", "its rotation; all zero keeps the template's").In("turns"),
    P("Scale", "its scale; 1 1 1 keeps the template's"),
    P("SpawnMode", "spawn a copy or the template itself").Named(kSpawnModeNames),
    P("RelativeToSpawner", "Position is added to the position of the model running this command (0 0 0: at the spawner); the spawner's rotation and scale are not applied"),
    P("AttachToSpawner", "the new model is removed with the model running this command"),
};

// Removal is by category, not by template. Every live model that shares the template's category
// goes, whatever template it came from.
constexpr KxPropertyDoc kRemoveAllModels[] = {
    P("Model", "removes only the live models of this template's category; none: every live model"),
};

constexpr KxPropertyDoc kSetModelState[] = {
    P("State", "the ModelState the running model enters"),
};

// Category1 and Category2 may be equal, which makes the models of one category collide with each
// other.
constexpr KxPropertyDoc kDefineCollision[] = {
    P("Category1", "the category whose models are tested (and stopped)").Between(0, 255),
    P("Category2", "the category they are tested against; may be the same").Between(0, 255),
    P("Response", "what a collision does").Named(kResponseNames),
};

// When WhileCode is given, it decides the number of passes instead of Count. With Count 3 and no
// WhileCode, Iteration takes the values 0, 1 and 2.
constexpr KxPropertyDoc kRepeat[] = {
    P("Count", "how many times Body runs when there is no WhileCode"),
    P("Body", "the commands repeated"),
    P("WhileCode", "code tested before every pass; the loop ends when it gives 0"),
    P("Iteration", "the number of the running pass, from 0"),
};

// A value that is not a number runs OnFalse, the same as 0.
constexpr KxPropertyDoc kCondition[] = {
    P("Expression", "code giving the value tested"),
    P("OnTrue", "run when the value is not 0"),
    P("OnFalse", "run when the value is 0 (or not a number)"),
};

// With Keys "Left Right Space" and only Right held, the key that fires is Right and PressedIndex
// is 1. KeyCode is read only when Keys is empty.
constexpr KxPropertyDoc kKeyPress[] = {
    P("Keys", "the keys watched, by name (\"Left Right Space\"); the first one held down fires").Keys(),
    P("KeyCode", "the one key watched when Keys is empty").Keys(),
    P("RepeatDelay", "the least time between two firings").In("seconds"),
    P("OnPressed", "run when a watched key is down"),
    P("PressedIndex", "the position in Keys of the key that fired, from 0"),
};

constexpr KxPropertyDoc kRefreshContent[] = {
    P("Content", "the bitmap, mesh or other content to produce again"),
};

// RepeatCount counts firings after the first: 2 fires three times in all, and -1 never stops. An
// Interval of 0 never fires at all.
constexpr KxPropertyDoc kTimer[] = {
    P("OnTimer", "run each time the interval has passed"),
    P("Interval", "time between firings; 0 never fires").In("seconds"),
    P("RepeatCount", "how many times it fires again after the first; -1 for ever"),
};

// A Duration of 0 means no limit. For a group, it means the group lasts until its animators
// finish.
constexpr KxPropertyDoc kAnimatorBase[] = {
    P("Duration", "length of one pass; 0 is unlimited (a group: until its animators finish)").In("seconds"),
    P("BeginTime", "wait after the start before animating").In("seconds"),
    P("AutoStart", "start by itself the first time it is updated"),
};

constexpr KxPropertyDoc kAnimatorGroup[] = {
    P("Animators", "the animators run together"),
    P("OnStop", "run when the group stops"),
};

constexpr KxPropertyDoc kAnimatorWithTarget[] = {
    P("Target", "the number animated: a property word, such as Ship.Position.x"),
};

// A cycle is one pass, plus the run back when AutoReverse is set. RepeatCount 1 runs the cycle
// twice, and -1 runs it for ever.
constexpr KxPropertyDoc kAnimatorSimple[] = {
    P("FromValue", "the start value, when FromKind is FromValue"),
    P("FromKind", "where the animation starts").Named(kFromKindNames),
    P("ToValue", "the end value"),
    P("Smooth", "ease in and out instead of a constant speed"),
    P("AutoReverse", "after each pass, run back to the start value"),
    P("RepeatCount", "how many times the cycle runs again after the first; -1 for ever"),
};

constexpr KxPropertyDoc kMouseModelController[] = {
    P("ScaleX", "the running model follows the mouse: x of the mouse (-1..1) times ScaleX is where it heads").In("world units"),
    P("ScaleY", "y of the mouse (-1..1, up) times ScaleY is where it heads").In("world units"),
};

constexpr KxPropertyDoc kStartAnimator[] = {
    P("Animator", "the animator (or group) to start again from the beginning"),
};

// Behaviours are listed most important first, and MaxForce is shared out in that order. Once the
// earlier behaviours use up MaxForce, the later ones get nothing.
constexpr KxPropertyDoc kSteeringController[] = {
    P("Behaviours", "the SteeringBehaviour components, most important first"),
    P("Mass", "the force is divided by it: heavier models turn slower"),
    P("MaxSpeed", "the fastest the model may move").In("world units per second"),
    P("MaxForce", "the most force all behaviours together may use; later ones get what is left"),
    P("FaceDirection", "turn the model (Rotation.z) to face where it goes"),
    P("NeighbourRadius", "the scale of the neighbourhood of Separation: neighbours count within 3 times this, ahead within 4 times").In("world units"),
};

// TargetCategory spans the same 0 to 255 range as a model's Category.
constexpr KxPropertyDoc kSteeringBehaviour[] = {
    P("Kind", "what the behaviour does").Named(kSteeringKindNames),
    P("TargetModel", "the model sought or fled"),
    P("TargetCategory", "the category of neighbours (Separation) or walls (AvoidWalls)").Between(0, 255),
    P("Weight", "factor on the behaviour's force"),
    P("Expression", "code that sets OutputVector, for Scripted"),
    P("OutputVector", "the force a Scripted behaviour's code gives"),
};

// Classes with {} list no properties of their own. TDefineCollision's entry also carries
// CollisionShapeTable, passed as a function rather than called here.
constexpr KxClassDoc kClasses[] = {
    {"TModel", "a game object: a template that SpawnModel brings to life, moved, drawn and collided every frame", kModel},
    {"TModelState", "a state of a model, with lists that run while it is current", kModelState},
    {"TSpawnModel", "brings a copy of a model template (or the template) to life", kSpawnModel},
    {"TRemoveModel", "removes the model whose lists are running", {}},
    {"TRemoveAllModels", "removes every live model, or those of one category", kRemoveAllModels},
    {"TSetModelState", "makes a state the current state of the running model", kSetModelState},
    {"TDefineCollision", "makes the models of two categories collide, from now on", kDefineCollision,
     CollisionShapeTable},
    {"TRepeat", "runs its body a number of times, or while code gives non-zero", kRepeat},
    {"TCondition", "runs one list or the other, by the value of code", kCondition},
    {"TKeyPress", "runs a list when a key is down, at most once per RepeatDelay", kKeyPress},
    {"TRefreshContent", "makes content (a bitmap, a mesh) produce itself again", kRefreshContent},
    {"TKTimer", "runs a list every Interval seconds", kTimer},
    {"TAnimatorBase", "the timing shared by animators", kAnimatorBase},
    {"TAnimatorGroup", "runs several animators together", kAnimatorGroup},
    {"TAnimatorWithTargetBase", "an animator of one property word", kAnimatorWithTarget},
    {"TAnimatorSimple", "moves a property from one value to another over Duration seconds", kAnimatorSimple},
    {"TMouseModelController", "makes the running model follow the mouse in x and y", kMouseModelController},
    {"TStartAnimator", "starts an animator", kStartAnimator},
    {"TSteeringController", "moves the running model by its steering behaviours, in the XY plane", kSteeringController},
    {"TSteeringBehaviour", "one force of a steering controller", kSteeringBehaviour},
};

}  // namespace

// This is the file's only export. Its kClasses has internal linkage, so it does not clash with the
// kClasses of the other reference files.
const KxClassGroup kGameClassDocs{"Models and game logic", kClasses};

}  // namespace kxc

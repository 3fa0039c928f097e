// Steering: behaviour forces combined under a force budget into the
// current model's velocity. Everything works in the XY plane.
#include <cmath>

#include "game/game_local.h"
#include "script/kscript.h"

namespace kx {

namespace {

constexpr float kPi = 3.14159265358979f;

// The desired velocity along `offset`, limited to the top speed, minus the
// current velocity. Arrival slows down by itself: closer than MaxSpeed
// units, the offset is shorter than the limit.
Vector3 SteerAlong(const Vector3& offset, const TSteeringController& c) {
  Vector3 desired, s;
  VecClampLength(offset, c.MaxSpeed, desired);
  VecSub(desired, c.Model->Velocity, s);
  return s;
}

// Neighbours are near (within 3R), or within 4R and no further than about
// 135 degrees off the heading; each pushes away with length 1/distance.
Vector3 Separation(int32_t category, const TSteeringController& c) {
  Vector3 s = {0, 0, 0};
  TModels* models = AppModels();
  if (!models) return s;
  const Vector3& p = c.Model->Position;
  float r = c.NeighbourRadius;
  float near2 = (3 * r) * (3 * r), far2 = (4 * r) * (4 * r);
  TKArrayList* list = models->CategoryList(category);
  int32_t count = 0;
  for (int32_t i = 0; i < list->Count; i++) {
    TModel* o = list->At<TModel>(i);
    if (o == c.Model) continue;
    Vector3 d, dir;
    VecSub(o->Position, p, d);
    float d2 = VecLengthSquared(d);
    VecDivide(d, std::sqrt(d2), dir);
    if (!(near2 > d2 || (d2 <= far2 && VecDot(c.Heading, dir) > -0.707f))) continue;
    Vector3 push;
    VecDivide(d, -MaxFloat(d2, 1e-40f), push);
    VecAdd(s, push, s);
    count++;
  }
  if (count == 0) return s;
  VecDivide(s, static_cast<float>(count), s);
  VecNormalize(s);
  return s;
}

Vector3 Wander(const TSteeringController& c) {
  const Vector3& p = c.Model->Position;
  float n = Noise3(p.x, p.y, AppTime());
  float angle = n * 2 * kPi * 0.25f + c.HeadingAngle;
  return Vector3{std::cos(angle), std::sin(angle), 0};
}

// The four edges of a shape-0 cache rectangle, as directed segments whose
// left-hand normal points outwards.
void RectangleEdges(const float* r, Vector2 (&edges)[4][2]) {
  float x1 = r[0], y1 = r[1], x2 = r[2], y2 = r[3];
  const Vector2 e[4][2] = {{{x2, y1}, {x1, y1}}, {{x1, y2}, {x2, y2}}, {{x1, y1}, {x1, y2}}, {{x2, y2}, {x2, y1}}};
  for (int i = 0; i < 4; i++) edges[i][0] = e[i][0], edges[i][1] = e[i][1];
}

// Three feelers ahead and to both sides; the force comes from the nearest
// edge crossing over all walls, pushing out along the edge's normal by how
// far the feeler reaches past it.
// Walls are read as axis-aligned rectangles; another shape's cache holds
// other numbers (a circle's centre and radius), so such a model is no wall.
bool IsRectangleWall(const TModel* wall, int32_t category) {
  if (wall->CollisionShape == 0) return true;
  WarnOnce("AvoidWalls of category " + std::to_string(category) + " meets a " +
           CollisionShapeName(wall->CollisionShape) + ": only Rectangle models are walls, others are not seen");
  return false;
}

Vector3 WallAvoidance(int32_t category, const TSteeringController& c) {
  Vector3 force = {0, 0, 0};
  TModels* models = AppModels();
  if (!models) return force;
  const Vector3& p = c.Model->Position;
  const Vector3& vel = c.Model->Velocity;
  Vector2 origin = {p.x, p.y};
  float speed = Vec2Length(Vector2{vel.x, vel.y});
  float left = c.HeadingAngle + kPi / 4, right = c.HeadingAngle - kPi / 4;
  const Vector2 feelers[3] = {
      {p.x + 0.75f * speed * c.Heading.x, p.y + 0.75f * speed * c.Heading.y},
      {p.x + 0.75f * std::cos(left), p.y + 0.75f * std::sin(left)},
      {p.x + 0.75f * std::cos(right), p.y + 0.75f * std::sin(right)},
  };
  float nearest = 100000.0f;
  TKArrayList* walls = models->CategoryList(category);
  for (int32_t w = 0; w < walls->Count; w++) {
    TModel* wall = walls->At<TModel>(w);
    if (!IsRectangleWall(wall, category)) continue;
    UpdateCollisionCache(wall);
    Vector2 edges[4][2];
    RectangleEdges(wall->CollisionCache, edges);
    for (const Vector2& tip : feelers) {
      bool found = false;
      Vector2 hit = {0, 0}, edgeDir = {0, 0};
      for (const auto& edge : edges) {
        float distance = 0;
        Vector2 point = {0, 0};
        if (!SegmentIntersect2D(origin, tip, edge[0], edge[1], distance, point) || !(distance < nearest)) continue;
        nearest = distance;
        hit = point;
        Vec2Sub(edge[1], edge[0], edgeDir);
        found = true;
      }
      if (!found) continue;
      Vec2Normalize(edgeDir);
      Vector2 overshoot;
      Vec2Sub(tip, hit, overshoot);
      float depth = Vec2Length(overshoot);
      force = Vector3{-edgeDir.y * depth, edgeDir.x * depth, 0};
    }
  }
  return force;
}

}  // namespace

// Kinds above 5 and seek or flee without a target give no force.
Vector3 TSteeringBehaviour::Force(const TSteeringController& c) {
  const Vector3 none = {0, 0, 0};
  switch (Kind) {
    case 0:
    case 3: {
      if (!TargetModel) return none;
      Vector3 offset;  // seek towards the target, flee away from it
      if (Kind == 0) VecSub(TargetModel->Position, c.Model->Position, offset);
      else VecSub(c.Model->Position, TargetModel->Position, offset);
      return SteerAlong(offset, c);
    }
    case 1: return Separation(TargetCategory, c);
    case 2: return Wander(c);
    case 4: RunCode(Expression); return OutputVector;
    case 5: return WallAvoidance(TargetCategory, c);
    default: return none;
  }
}

// Adds s to the force within what is left of MaxForce; false once the
// budget is spent (s is then dropped).
bool TSteeringController::Accumulate(Vector3& force, const Vector3& s) const {
  float remaining = MaxForce - VecLength(force);
  if (!(remaining > 0)) return false;
  if (VecLength(s) < remaining) {
    VecAdd(force, s, force);
    return true;
  }
  Vector3 cut = s;
  VecNormalize(cut);
  VecScale(cut, remaining, cut);
  VecAdd(force, cut, force);
  return true;
}

void TSteeringController::Execute() {
  Model = GameState.CurrentModel;
  if (!Model) return;
  // Turning it to face its way changes the shape a collision pass sees.
  if (FaceDirection) Model->NoteChange();
  Heading = Model->Velocity;
  VecNormalize(Heading);
  // A zero heading has angle 0, also when its zeros are negative.
  const bool noHeading = Heading.x == 0 && Heading.y == 0 && Heading.z == 0;
  HeadingAngle = noHeading ? 0.0f : ArcTan2(Heading.y, Heading.x);
  Vector3 force = {0, 0, 0};
  for (int32_t i = 0; i < Behaviours->Count; i++) {
    TSteeringBehaviour* b = ComponentAs<TSteeringBehaviour>(Behaviours->GetComponent(i));
    if (!b) continue;
    Vector3 s = b->Force(*this);
    VecScale(s, b->Weight, s);
    if (!Accumulate(force, s)) break;
  }
  float inverseMass = 1.0f / Mass;
  Vector3 a, v;
  VecScale(force, inverseMass, a);
  VecScale(a, AppDeltaTime(), a);
  VecAdd(Model->Velocity, a, v);
  VecClampLength(v, MaxSpeed, v);
  Model->Velocity = v;
  // 1.57 itself, not its nearest float: the subtraction cancels nearly
  // everything for a model travelling along +y.
  if (FaceDirection)
    Model->Rotation.z = static_cast<float>((double(ArcTan2(v.y, v.x)) - 1.57) * 0.1592356687898089172);
}

}  // namespace kx

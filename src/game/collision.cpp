// Collision: world shapes cached per frame, the overlap tests, and the pass
// over the registered category pairs.
#include <cmath>

#include "game/collision_grid.h"
#include "game/collision_local.h"

namespace kx {

// --- World shapes --------------------------------------------------------------
//
// Cache layouts (c is Position + CollisionOffset, s the CollisionSize):
//   0 rectangle   x1, y1, x2, y2
//   1 sphere      cx, cy, cz, r
//   2 box         minx, miny, minz, maxx, maxy, maxz
//   3 oriented    cx, cy, first axis (2), second axis (2), h1, h2
//   4 circle      cx, cy, r

namespace {

using ShapeFn = void (*)(const TModel& m, const Vector3& c, float* out);

void RectangleShape(const TModel& m, const Vector3& c, float* out) {
  const KRect& s = m.CollisionSize;
  out[0] = c.x - s.x1 / 2;
  out[1] = c.y - s.y1 / 2;
  out[2] = c.x + s.x1 / 2;
  out[3] = c.y + s.y1 / 2;
}

void SphereShape(const TModel& m, const Vector3& c, float* out) {
  out[0] = c.x;
  out[1] = c.y;
  out[2] = c.z;
  out[3] = m.CollisionSize.x1;
}

void BoxShape(const TModel& m, const Vector3& c, float* out) {
  const KRect& s = m.CollisionSize;
  out[0] = c.x - s.x1;
  out[1] = c.y - s.y1;
  out[2] = c.z - s.x2;
  out[3] = c.x + s.x1;
  out[4] = c.y + s.y1;
  out[5] = c.z + s.x2;
}

void OrientedShape(const TModel& m, const Vector3& c, float* out) {
  float a = CyclesToRadians(m.Rotation.z);
  float cosA = std::cos(a), sinA = std::sin(a);
  out[0] = c.x;
  out[1] = c.y;
  out[2] = cosA;
  out[3] = sinA;
  out[4] = -sinA;
  out[5] = cosA;
  out[6] = m.CollisionSize.x1 * m.Scale.x / 2;
  out[7] = m.CollisionSize.y1 * m.Scale.y / 2;
}

void CircleShape(const TModel& m, const Vector3& c, float* out) {
  out[0] = c.x;
  out[1] = c.y;
  out[2] = m.CollisionSize.x1 * m.Scale.x;
}

constexpr ShapeFn kShapes[kShapeCount] = {RectangleShape, SphereShape, BoxShape, OrientedShape, CircleShape};

// --- Overlap tests -------------------------------------------------------------

bool RectangleRectangle(const float* a, const float* b) {
  return MaxFloat(a[0], b[0]) < MinFloat(a[2], b[2]) && MaxFloat(a[1], b[1]) < MinFloat(a[3], b[3]);
}

bool SphereSphere(const float* a, const float* b) {
  Vector3 d = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return a[3] + b[3] > VecLength(d);
}

float OutsideSquared(float c, float lo, float hi) {
  if (c < lo) return (c - lo) * (c - lo);
  if (c > hi) return (c - hi) * (c - hi);
  return 0.0f;
}

bool BoxSphere(const float* box, const float* sphere) {
  float d2 = OutsideSquared(sphere[0], box[0], box[3]);
  d2 += OutsideSquared(sphere[1], box[1], box[4]);
  d2 += OutsideSquared(sphere[2], box[2], box[5]);
  return d2 <= sphere[3] * sphere[3];
}

bool BoxBox(const float* a, const float* b) {
  for (int i = 0; i < 3; i++)
    if (!(a[3 + i] >= b[i] && b[3 + i] >= a[i])) return false;
  return true;
}

float Dot2(const float* u, float x, float y) { return u[0] * x + u[1] * y; }

// Projection of oriented rectangle r onto axis u.
float OrientedRadius(const float* r, const float* u) {
  return std::fabs(Dot2(u, r[2], r[3])) * r[6] + std::fabs(Dot2(u, r[4], r[5])) * r[7];
}

bool Separates(const float* a, const float* b, const float* u) {
  float t = Dot2(u, a[0] - b[0], a[1] - b[1]);
  return std::fabs(t) > OrientedRadius(a, u) + OrientedRadius(b, u);
}

bool OrientedOriented(const float* a, const float* b) {
  return !Separates(a, b, a + 2) && !Separates(a, b, a + 4) && !Separates(a, b, b + 2) &&
         !Separates(a, b, b + 4);
}

// Away from the boundary the squared distance decides; within a relative
// band of 1e-5 around it, the distance is taken exactly as Vec2Distance
// rounds it. NaNs and infinities fall through to the exact test.
bool CircleCircle(const float* a, const float* b) {
  float reach = a[2] + b[2];
  float dx = b[0] - a[0], dy = b[1] - a[1];
  double d2 = double(dx) * dx + double(dy) * dy, r2 = double(reach) * reach;
  if (d2 > r2 * 1.00001) return false;
  if (reach > 0 && d2 < r2 * 0.99999) return true;
  return reach > Vec2Distance(Vector2{a[0], a[1]}, Vector2{b[0], b[1]});
}

bool OrientedCircle(const float* rect, const float* circle) {
  float dx = circle[0] - rect[0], dy = circle[1] - rect[1];
  float u = std::fabs(Dot2(rect + 2, dx, dy)), v = std::fabs(Dot2(rect + 4, dx, dy));
  float du = u - rect[6], dv = v - rect[7], r = circle[2];
  bool insideU = u <= rect[6], insideV = v <= rect[7];
  if (insideU && insideV) return true;
  if (insideU) return dv <= r;
  if (insideV) return du <= r;
  return du * du + dv * dv <= r * r;
}

}  // namespace

constexpr KPairTest kNone = {nullptr, false};
const KPairTest kPairTests[kShapeCount][kShapeCount] = {
    {{RectangleRectangle, false}, kNone, kNone, kNone, kNone},
    {kNone, {SphereSphere, false}, {BoxSphere, true}, kNone, kNone},
    {kNone, {BoxSphere, false}, {BoxBox, false}, kNone, kNone},
    {kNone, kNone, kNone, {OrientedOriented, false}, {OrientedCircle, false}},
    {kNone, kNone, kNone, {OrientedCircle, true}, {CircleCircle, false}},
};

void ComputeShape(const TModel& model, float* out) {
  Vector3 c;
  VecAdd(model.Position, model.CollisionOffset, c);
  kShapes[model.CollisionShape](model, c, out);
}

namespace {


// The test for a pair, or null for a pair of shapes that never collide.
inline const KPairTest* PairFor(uint8_t first, uint8_t second) {
  if (first >= kShapeCount || second >= kShapeCount) return nullptr;
  const KPairTest* pair = &kPairTests[first][second];
  return pair->Test ? pair : nullptr;
}

}  // namespace

void UpdateCollisionCache(TModel* model) { RefreshCache(model, AppTime()); }

bool TestPair(TModel* a, TModel* b) {
  const KPairTest* pair = PairFor(a->CollisionShape, b->CollisionShape);
  return pair && RunPair(*pair, a, b, AppTime());
}

// --- TCollisionChecks ------------------------------------------------------------

TCollisionChecks::TCollisionChecks(TModels* models)
    : Checks(new TKArrayList(false)),
      Models(models),
      Hits(TKArrayList::CreateReferenceList()),
      Grid(new KCollisionGrid()) {}

TCollisionChecks::~TCollisionChecks() {
  delete Checks;
  delete Hits;
  delete Grid;
}

void TCollisionChecks::RegisterCheck(int32_t c1, int32_t c2, uint8_t response) {
  TCollisionCheck* check = new TCollisionCheck();
  check->Category1 = c1;
  check->Category2 = c2;
  check->Response = response;
  Checks->Add(check);
  Models->CategoryList(c1);
  Models->CategoryList(c2);
}

bool CollisionShapesMeet(uint8_t first, uint8_t second) { return ShapesMeet(first, second); }

bool WorldCollisionShape(const TModel& model, float (&out)[8]) {
  if (model.CollisionShape >= kShapeCount) return false;
  ComputeShape(model, out);
  return true;
}

std::string CollisionShapeName(uint8_t shape) {
  static const char* const kNames[kShapeCount] = {"Rectangle", "Sphere", "Box", "OrientedRectangle", "Circle"};
  return shape < kShapeCount ? kNames[shape] : "shape " + std::to_string(shape);
}

namespace {

// The shapes among the live models of a list, one bit each.
uint32_t NeverMeeting() {
  uint32_t pairs = 0;
  for (int s1 = 0; s1 < kShapeCount; s1++)
    for (int s2 = 0; s2 < kShapeCount; s2++)
      if (!ShapesMeet(s1, s2)) pairs |= 1u << (s1 * kShapeCount + s2);
  return pairs;
}

uint32_t ShapesIn(const TKArrayList* list) {
  uint32_t shapes = 0;
  for (int32_t i = 0; i < list->Count; i++) {
    const TModel* m = list->At<TModel>(i);
    if (m->Active && m->CollisionShape < kShapeCount) shapes |= 1u << m->CollisionShape;
  }
  return shapes;
}

}  // namespace

// A pair of shapes without a test is skipped in silence by the pass; the
// author hears of it once, the first time a check meets it.
void TCollisionChecks::WarnShapesNeverMeet(const TCollisionCheck& check, TKArrayList* l1, TKArrayList* l2) {
  static const uint32_t kNeverMeeting = NeverMeeting();
  if (WarnedShapePairs == kNeverMeeting) return;
  uint32_t first = ShapesIn(l1), second = ShapesIn(l2);
  for (int s1 = 0; s1 < kShapeCount; s1++)
    for (int s2 = 0; s2 < kShapeCount; s2++) {
      uint32_t bit = 1u << (s1 * kShapeCount + s2);
      if (!(first >> s1 & 1) || !(second >> s2 & 1) || ShapesMeet(s1, s2) || (WarnedShapePairs & bit)) continue;
      WarnedShapePairs |= bit;
      WarnOnce("collision check of categories " + std::to_string(check.Category1) + " and " +
               std::to_string(check.Category2) + ": a " + CollisionShapeName(s1) + " never meets a " +
               CollisionShapeName(s2) + " (there is no test for these shapes), so such pairs never collide");
    }
}

// Checks registered by responses wait for the next frame.
void TCollisionChecks::RunChecks() {
  int32_t n = Checks->Count;
  for (int32_t i = 0; i < n; i++) RunCheck(*Checks->At<TCollisionCheck>(i));
}

// Below this many pairs, testing them all costs less than building a grid.
constexpr int64_t kGridFromPairs = 4096;

bool TCollisionChecks::UseGrid(int32_t n1, int32_t n2) const {
  if (Search == KPairSearch::Auto) return int64_t(n1) * n2 >= kGridFromPairs;
  return Search == KPairSearch::Grid;
}

// Whether responding runs any of the model's code.
static bool RespondsWithCode(const TModel* m) {
  return m->OnCollide->Count > 0 || (m->State && m->State->OnCollide->Count > 0);
}

static bool AnyCodeRuns(const TCollisionCheck& check, const TModel* a, const TKArrayList* hits) {
  if (check.Response == 1 || RespondsWithCode(a)) return true;
  for (int32_t h = 0; h < hits->Count; h++)
    if (RespondsWithCode(hits->At<TModel>(h))) return true;
  return false;
}

// The first list's count is taken once; the second's before each model, so
// models spawned by earlier responses are tested against later ones. The
// grid has to catch up with whatever code the responses run: while it is
// in use the registry watches, and models the code changes note themselves.
void TCollisionChecks::RunCheck(const TCollisionCheck& check) {
  TKArrayList* l1 = Models->CategoryList(check.Category1);
  TKArrayList* l2 = Models->CategoryList(check.Category2);
  CurrentCategory2 = check.Category2;
  WarnShapesNeverMeet(check, l1, l2);
  int32_t n1 = l1->Count;
  bool grid = UseGrid(n1, l2->Count);
  if (grid) {
    GameState.Watching = Models;
    Grid->Start(Models, l2, l1, AppTime());
  }
  for (int32_t j = 0; j < n1 && j < l1->Count; j++) {
    TModel* a = l1->At<TModel>(j);
    Hits->Clear();
    if (!a->Active) continue;
    int32_t first = l1 == l2 ? j + 1 : 0;
    if (!grid || !Grid->CollectHits(a, first, Hits)) CollectHits(a, l2, first);
    if (Hits->Count == 0) continue;
    bool code = grid && AnyCodeRuns(check, a, Hits);
    if (code) Grid->Settle();
    Respond(check, a);
    if (code) Grid->CatchUp();
  }
  if (grid) {
    Grid->Settle();
    GameState.Watching = nullptr;
    Models->ClearNoted();
  }
}

uint64_t TCollisionChecks::GridWork() const { return Grid->Examined; }

void TCollisionChecks::Respond(const TCollisionCheck& check, TModel* a) {
  if (check.Response == 1) StopModel(a);
  for (int32_t h = 0; h < Hits->Count; h++) {
    TModel* b = Hits->At<TModel>(h);
    CollisionResponse(a, b);
    CollisionResponse(b, a);
  }
}

// The hot loop of the pass: no project code runs in it, so the list's items
// and the time stay put.
constexpr int32_t kPrefetchAhead = 8;

void TCollisionChecks::CollectHits(TModel* a, TKArrayList* l2, int32_t first) {
  if (a->CollisionShape >= kShapeCount) return;
  const KPairTest* row = kPairTests[a->CollisionShape];
  float time = AppTime();
  void** items = l2->Items;
  for (int32_t k = first, n = l2->Count; k < n; k++) {
    // The models are scattered in memory; fetching a few ahead hides that.
    if (k + kPrefetchAhead < n) __builtin_prefetch(&static_cast<TModel*>(items[k + kPrefetchAhead])->CollisionShape);
    TModel* b = static_cast<TModel*>(items[k]);
    if (!b->Active || b->CollisionShape >= kShapeCount) continue;
    const KPairTest& pair = row[b->CollisionShape];
    if (pair.Test && RunPair(pair, a, b, time)) Hits->Add(b);
  }
}

void TCollisionChecks::StopModel(TModel* a) {
  a->NoteChange();
  Vector3 delta;
  VecSub(a->Position, a->PreviousPosition, delta);
  float* position = &a->Position.x;
  const float* previous = &a->PreviousPosition.x;
  const float* step = &delta.x;
  for (int i = 0; i < 3; i++) {
    if (step[i] == 0.0f) continue;
    float saved = position[i];
    position[i] = previous[i];
    a->CollisionCacheTime = TModel::NoCacheTime;
    if (!StillColliding(a)) {
      (&a->Velocity.x)[i] = 0.0f;
      return;
    }
    position[i] = saved;
  }
  a->Position = a->PreviousPosition;
  a->Velocity = Vector3{0, 0, 0};
}

// The second scan takes every model of the list, live or pending removal.
bool TCollisionChecks::StillColliding(TModel* a) {
  for (int32_t h = 0; h < Hits->Count; h++)
    if (TestPair(a, Hits->At<TModel>(h))) return true;
  TKArrayList* l2 = Models->CategoryList(CurrentCategory2);
  for (int32_t k = 0; k < l2->Count; k++) {
    TModel* b = l2->At<TModel>(k);
    if (b != a && TestPair(a, b)) return true;
  }
  return false;
}

void TDefineCollision::Execute() {
  if (TCollisionChecks* checks = AppCollisionChecks()) checks->RegisterCheck(Category1, Category2, Response);
}

}  // namespace kx

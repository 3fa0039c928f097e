// The grid that narrows a collision check to the pairs that can touch.
#include "game/collision_grid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace kx {

namespace {

// --- Bounds of world shapes ---------------------------------------------------------
//
// Bounds are widened by a small relative margin so that the rounding of the
// overlap tests (a distance computed one way, an edge another) can never
// make a pair meet whose bounds do not.

constexpr float kMargin = 2e-5f;
constexpr float kTiny = 1e-30f;

void Span(float a, float b, float& lo, float& hi) {
  lo = std::min(a, b);
  hi = std::max(a, b);
}

void RectangleBound(const float* s, KGridBound& b) {
  Span(s[0], s[2], b.X0, b.X1);
  Span(s[1], s[3], b.Y0, b.Y1);
}

void BoxBound(const float* s, KGridBound& b) {
  Span(s[0], s[3], b.X0, b.X1);
  Span(s[1], s[4], b.Y0, b.Y1);
}

void RoundBound(float x, float y, float r, KGridBound& b) {
  r = std::fabs(r);
  b = {x - r, y - r, x + r, y + r};
}

void SphereBound(const float* s, KGridBound& b) { RoundBound(s[0], s[1], s[3], b); }
void CircleBound(const float* s, KGridBound& b) { RoundBound(s[0], s[1], s[2], b); }

// The overlap tests of a turned rectangle hold for the rectangle its axes
// span only when they are (up to rounding) orthonormal; other axes get no
// bounds.
bool Orthonormal(const float* s) {
  constexpr float kSlack = 1e-6f;
  float f2 = s[2] * s[2] + s[3] * s[3], g2 = s[4] * s[4] + s[5] * s[5], fg = s[2] * s[4] + s[3] * s[5];
  return std::fabs(f2 - 1) <= kSlack && std::fabs(g2 - 1) <= kSlack && std::fabs(fg) <= kSlack;
}

void OrientedBound(const float* s, KGridBound& b) {
  if (!Orthonormal(s)) {
    b = {NAN, NAN, NAN, NAN};
    return;
  }
  float h1 = std::fabs(s[6]), h2 = std::fabs(s[7]);
  float ex = std::fabs(s[2]) * h1 + std::fabs(s[4]) * h2, ey = std::fabs(s[3]) * h1 + std::fabs(s[5]) * h2;
  b = {s[0] - ex, s[1] - ey, s[0] + ex, s[1] + ey};
}

struct KShapeBounds {
  void (*Bound)(const float* s, KGridBound& b);
  int Floats;  // how many cache floats the shape uses
};
constexpr KShapeBounds kShapeBounds[kShapeCount] = {
    {RectangleBound, 4}, {SphereBound, 4}, {BoxBound, 6}, {OrientedBound, 8}, {CircleBound, 3}};

// A NaN anywhere can make a test pass wherever the shapes are (the
// rectangle test's min and max skip it), so such shapes meet everyone.
uint8_t BoundOf(uint8_t shape, const float* s, KGridBound& b) {
  if (shape >= kShapeCount) return KCollisionGrid::kNoShape;
  const KShapeBounds& kind = kShapeBounds[shape];
  for (int i = 0; i < kind.Floats; i++)
    if (std::isnan(s[i])) return KCollisionGrid::kWild;
  kind.Bound(s, b);
  float reach = std::max(std::max(std::fabs(b.X0), std::fabs(b.X1)), std::max(std::fabs(b.Y0), std::fabs(b.Y1)));
  float m = reach * kMargin + kTiny;
  b = {b.X0 - m, b.Y0 - m, b.X1 + m, b.Y1 + m};
  if (std::isnan(b.X0) || std::isnan(b.Y0) || std::isnan(b.X1) || std::isnan(b.Y1)) return KCollisionGrid::kWild;
  return KCollisionGrid::kInCells;
}

// The bounds of the shape the next test of the model will use: its cache
// when that is current, else the shape its properties give now.
uint8_t EffectiveBound(const TModel& m, float time, KGridBound& b) {
  if (m.CollisionShape >= kShapeCount) return KCollisionGrid::kNoShape;
  if (m.CollisionCacheTime == time) return BoundOf(m.CollisionShape, m.CollisionCache, b);
  float shape[8];
  ComputeShape(m, shape);
  return BoundOf(m.CollisionShape, shape, b);
}

bool Overlap(const KGridBound& a, const KGridBound& b) {
  return a.X0 <= b.X1 && b.X0 <= a.X1 && a.Y0 <= b.Y1 && b.Y0 <= a.Y1;
}

uint64_t CellKey(int32_t x, int32_t y) { return uint64_t(uint32_t(x)) << 32 | uint32_t(y); }

uint64_t HashKey(uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) ^ (key >> 29); }

constexpr int32_t kCellLimit = 1 << 30;
// An entry spanning more cells is kept out of them and met by its bounds.
constexpr int64_t kMaxEntryCells = 16;
// A query spanning more cells runs the nested loop instead.
constexpr int64_t kMaxQueryCells = 256;
constexpr int32_t kSampleFirst = 64;

int64_t CellCount(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return (int64_t(x1) - x0 + 1) * (int64_t(y1) - y0 + 1);
}

TModel* Entry(TKArrayList* list, int32_t k) { return static_cast<TModel*>(list->Items[k]); }

}  // namespace

// --- Building -----------------------------------------------------------------------

void KCollisionGrid::Start(TKArrayList* second, TKArrayList* first, float time) {
  Second = second;
  First = first;
  Time = time;
  std::fill(std::begin(MinFrom), std::end(MinFrom), INT32_MAX);
  Build();
}

void KCollisionGrid::Build() {
  int32_t n = Second->Count;
  Bounds.resize(n);
  CellX0.resize(n);
  CellY0.resize(n);
  CellX1.resize(n);
  CellY1.resize(n);
  Kinds.resize(n);
  InExtra.assign(n, 0);
  Extra.clear();
  Stale.clear();
  std::fill(std::begin(LastActive), std::end(LastActive), -1);
  for (int32_t k = 0; k < n; k++) {
    Kinds[k] = Classify(k);
    NoteActive(k);
  }
  ChooseCellSize();
  FillCells();
}

// Computes an entry's bounds and notes it stale when its cache is not current.
uint8_t KCollisionGrid::Classify(int32_t k) {
  const TModel& m = *Entry(Second, k);
  if (m.CollisionCacheTime != Time) Stale.push_back(k);
  return EffectiveBound(m, Time, Bounds[k]);
}

void KCollisionGrid::NoteActive(int32_t k) {
  const TModel& m = *Entry(Second, k);
  if (m.Active && m.CollisionShape < kShapeCount) LastActive[m.CollisionShape] = k;
}

// Cells about as large as most shapes on either side: most queries then
// look at four cells or fewer, and most entries sit in four or fewer.
void KCollisionGrid::ChooseCellSize() {
  Extents.clear();
  for (int32_t k = 0; k < int32_t(Bounds.size()); k++) {
    const KGridBound& b = Bounds[k];
    if (Kinds[k] == kInCells) Extents.push_back(std::max(b.X1 - b.X0, b.Y1 - b.Y0));
  }
  int32_t step = std::max(1, First->Count / kSampleFirst);
  for (int32_t j = 0; j < First->Count; j += step) {
    KGridBound b;
    if (EffectiveBound(*Entry(First, j), Time, b) == kInCells) Extents.push_back(std::max(b.X1 - b.X0, b.Y1 - b.Y0));
  }
  float size = 0;
  if (!Extents.empty()) {
    auto at = Extents.begin() + Extents.size() * 3 / 4;
    std::nth_element(Extents.begin(), at, Extents.end());
    size = *at;
  }
  CellSize = std::isfinite(size) && size > kTiny ? 2 * size : 1.0f;
  InverseCell = 1.0f / CellSize;
}

int32_t KCollisionGrid::CellOf(float v) const {
  double q = std::floor(double(v) * InverseCell);
  return q < -kCellLimit ? -kCellLimit : q > kCellLimit ? kCellLimit : int32_t(q);
}

// Lists every bounded entry in the cells its bounds cover, in list order
// within a cell: the cells are counted in an open-addressing table, given
// consecutive ranges of CellEntries, then filled.
void KCollisionGrid::FillCells() {
  int64_t listed = 0;
  for (int32_t k = 0; k < int32_t(Bounds.size()); k++) {
    if (Kinds[k] == kNoShape) continue;
    const KGridBound& b = Bounds[k];
    if (Kinds[k] == kInCells) {
      CellX0[k] = CellOf(b.X0), CellY0[k] = CellOf(b.Y0), CellX1[k] = CellOf(b.X1), CellY1[k] = CellOf(b.Y1);
      int64_t cells = CellCount(CellX0[k], CellY0[k], CellX1[k], CellY1[k]);
      if (cells <= kMaxEntryCells) {
        listed += cells;
        continue;
      }
      Kinds[k] = kMoved;
    }
    Extra.push_back(k);
    InExtra[k] = 1;
  }
  size_t capacity = 16;
  while (capacity < size_t(listed) * 2) capacity *= 2;
  Table.assign(capacity, Cell{0, -1, 0});
  ForEachListedCell([this](uint64_t key, int32_t) { Slot(key).End++; });
  int32_t start = 0;
  for (Cell& cell : Table) {
    if (cell.Start < 0) continue;
    cell.Start = start;
    start += cell.End;
    cell.End = cell.Start;
  }
  CellEntries.resize(size_t(listed));
  ForEachListedCell([this](uint64_t key, int32_t k) { CellEntries[size_t(Slot(key).End++)] = k; });
}

template <class Visit>
void KCollisionGrid::ForEachListedCell(Visit visit) {
  for (int32_t k = 0; k < int32_t(Bounds.size()); k++) {
    if (Kinds[k] != kInCells) continue;
    for (int32_t x = CellX0[k]; x <= CellX1[k]; x++)
      for (int32_t y = CellY0[k]; y <= CellY1[k]; y++) visit(CellKey(x, y), k);
  }
}

// The cell of a key, made (empty, Start 0) when missing.
KCollisionGrid::Cell& KCollisionGrid::Slot(uint64_t key) {
  size_t mask = Table.size() - 1;
  size_t slot = HashKey(key) & mask;
  while (Table[slot].Start >= 0 && Table[slot].Key != key) slot = (slot + 1) & mask;
  Cell& cell = Table[slot];
  if (cell.Start < 0) cell = {key, 0, 0};
  return cell;
}

const KCollisionGrid::Cell* KCollisionGrid::Find(uint64_t key) const {
  size_t mask = Table.size() - 1;
  for (size_t slot = HashKey(key) & mask;; slot = (slot + 1) & mask) {
    const Cell& cell = Table[slot];
    if (cell.Start < 0) return nullptr;
    if (cell.Key == key) return &cell;
  }
}

// --- Queries ------------------------------------------------------------------------

// Whether the nested loop would run any test for an a of this shape (and so
// bring a's shape up to date).
bool KCollisionGrid::HasPartner(uint8_t shape, int32_t from) const {
  for (int s = 0; s < kShapeCount; s++)
    if (kPairTests[shape][s].Test && LastActive[s] >= from) return true;
  return false;
}

bool KCollisionGrid::CollectHits(TModel* a, int32_t from, TKArrayList* hits) {
  uint8_t shape = a->CollisionShape;
  if (shape >= kShapeCount) return true;
  MinFrom[shape] = std::min(MinFrom[shape], from);
  if (!HasPartner(shape, from)) return true;
  RefreshCache(a, Time);
  KGridBound q;
  if (BoundOf(shape, a->CollisionCache, q) != kInCells) return false;
  if (CellCount(CellOf(q.X0), CellOf(q.Y0), CellOf(q.X1), CellOf(q.Y1)) > kMaxQueryCells) return false;
  Gather(q, from);
  const KPairTest* row = kPairTests[shape];
  for (int32_t k : Candidates) {
    TModel* b = Entry(Second, k);
    if (!b->Active || b->CollisionShape >= kShapeCount) continue;
    const KPairTest& pair = row[b->CollisionShape];
    if (pair.Test && RunPair(pair, a, b, Time)) hits->Add(b);
  }
  return true;
}

// The entries from `from` on whose bounds meet q, in list order. An entry
// spanning several cells is taken in one of them only: the first cell of
// the query's and the entry's ranges.
void KCollisionGrid::Gather(const KGridBound& q, int32_t from) {
  Candidates.clear();
  int32_t x0 = CellOf(q.X0), y0 = CellOf(q.Y0), x1 = CellOf(q.X1), y1 = CellOf(q.Y1);
  for (int32_t x = x0; x <= x1; x++) {
    for (int32_t y = y0; y <= y1; y++) {
      const Cell* cell = Find(CellKey(x, y));
      if (!cell) continue;
      for (int32_t i = cell->Start; i < cell->End; i++) {
        int32_t k = CellEntries[i];
        if (k < from || Kinds[k] != kInCells || !Overlap(Bounds[k], q)) continue;
        if (std::max(x0, CellX0[k]) == x && std::max(y0, CellY0[k]) == y) Candidates.push_back(k);
      }
    }
  }
  for (int32_t k : Extra) {
    if (k < from) continue;
    if (Kinds[k] == kWild || (Kinds[k] == kMoved && Overlap(Bounds[k], q))) Candidates.push_back(k);
  }
  std::sort(Candidates.begin(), Candidates.end());
}

// --- Keeping up with the responses ----------------------------------------------------

// Whether the nested loop, over the a's since the last Settle, tested the
// entry k of this shape (had it been active).
bool KCollisionGrid::RefreshedBySegment(uint8_t shape, int32_t k) const {
  if (shape >= kShapeCount) return false;
  for (int s = 0; s < kShapeCount; s++)
    if (kPairTests[s][shape].Test && MinFrom[s] <= k) return true;
  return false;
}

void KCollisionGrid::Settle() {
  size_t kept = 0;
  for (int32_t k : Stale) {
    TModel* m = Entry(Second, k);
    if (m->CollisionCacheTime == Time) continue;
    if (m->Active && RefreshedBySegment(m->CollisionShape, k)) {
      RefreshCache(m, Time);
      continue;
    }
    Stale[kept++] = k;
  }
  Stale.resize(kept);
  std::fill(std::begin(MinFrom), std::end(MinFrom), INT32_MAX);
}

// Recomputes every entry's bounds (entries added by the responses
// included); those that changed leave their cells for Extra. A changed
// clock makes every shape stale: then, and when Extra grows long, the
// cells are built again.
void KCollisionGrid::Revalidate() {
  float now = AppTime();
  size_t old = Bounds.size(), n = size_t(Second->Count);
  if (now != Time || Extra.size() > 64 + n / 8) {
    Time = now;
    Build();
    return;
  }
  Bounds.resize(n);
  CellX0.resize(n);
  CellY0.resize(n);
  CellX1.resize(n);
  CellY1.resize(n);
  Kinds.resize(n, kNoShape);
  InExtra.resize(n, 0);
  Stale.clear();
  std::fill(std::begin(LastActive), std::end(LastActive), -1);
  for (int32_t k = 0; k < int32_t(n); k++) {
    NoteActive(k);
    KGridBound was = Bounds[k];
    uint8_t kind = Classify(k);
    bool same = size_t(k) < old && (Kinds[k] == kNoShape || Kinds[k] == kWild
                                        ? kind == Kinds[k]
                                        : kind == kInCells && std::memcmp(&was, &Bounds[k], sizeof was) == 0);
    if (same) continue;
    Kinds[k] = kind == kInCells ? uint8_t(kMoved) : kind;
    if (kind != kNoShape && !InExtra[k]) {
      Extra.push_back(k);
      InExtra[k] = 1;
    }
  }
}

}  // namespace kx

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
// make a pair meet whose bounds do not, and by an absolute one so that a
// difference that underflows (squares below 2^-126 lose their precision and
// go to 0) can never either: two shapes kTiny apart have squared distances
// of at least 2^-120, far inside the normal range.
//
// Only shapes whose cache floats all lie within kFar get bounds. Then every
// value a test computes (coordinates and sizes up to a few times 2^50,
// squares of their differences up to about 2^106) is far from overflow,
// and the cells of the bounds are finite numbers. The others are tested
// against everything, as the nested loop tests them.

constexpr float kMargin = 2e-5f;
constexpr float kTiny = 0x1p-60f;
constexpr float kFar = 0x1p50f;

void Span(float a, float b, float& lo, float& hi) {
  lo = std::min(a, b);
  hi = std::max(a, b);
}

bool RectangleBound(const float* s, KGridBound& b) {
  Span(s[0], s[2], b.X0, b.X1);
  Span(s[1], s[3], b.Y0, b.Y1);
  return true;
}

bool BoxBound(const float* s, KGridBound& b) {
  Span(s[0], s[3], b.X0, b.X1);
  Span(s[1], s[4], b.Y0, b.Y1);
  return true;
}

bool RoundBound(float x, float y, float r, KGridBound& b) {
  r = std::fabs(r);
  b = {x - r, y - r, x + r, y + r};
  return true;
}

bool SphereBound(const float* s, KGridBound& b) { return RoundBound(s[0], s[1], s[3], b); }
bool CircleBound(const float* s, KGridBound& b) { return RoundBound(s[0], s[1], s[2], b); }

// The overlap tests of a turned rectangle hold for the rectangle its axes
// span only when they are (up to rounding) orthonormal; other axes get no
// bounds.
bool Orthonormal(const float* s) {
  constexpr float kSlack = 1e-6f;
  float f2 = s[2] * s[2] + s[3] * s[3], g2 = s[4] * s[4] + s[5] * s[5], fg = s[2] * s[4] + s[3] * s[5];
  return std::fabs(f2 - 1) <= kSlack && std::fabs(g2 - 1) <= kSlack && std::fabs(fg) <= kSlack;
}

bool OrientedBound(const float* s, KGridBound& b) {
  if (!Orthonormal(s)) return false;
  float h1 = std::fabs(s[6]), h2 = std::fabs(s[7]);
  float ex = std::fabs(s[2]) * h1 + std::fabs(s[4]) * h2, ey = std::fabs(s[3]) * h1 + std::fabs(s[5]) * h2;
  b = {s[0] - ex, s[1] - ey, s[0] + ex, s[1] + ey};
  return true;
}

struct KShapeBounds {
  bool (*Bound)(const float* s, KGridBound& b);
  int Floats;  // how many cache floats the shape uses
};
constexpr KShapeBounds kShapeBounds[kShapeCount] = {
    {RectangleBound, 4}, {SphereBound, 4}, {BoxBound, 6}, {OrientedBound, 8}, {CircleBound, 3}};

// kInCells for a shape with bounds. A NaN anywhere can make a test pass
// wherever the shapes are (the rectangle test's min and max skip it), and
// an infinity or a huge value can make one overflow into a meeting, so
// such shapes meet everyone (kWild).
uint8_t BoundOf(uint8_t shape, const float* s, KGridBound& b) {
  if (shape >= kShapeCount) return KCollisionGrid::kNoShape;
  const KShapeBounds& kind = kShapeBounds[shape];
  for (int i = 0; i < kind.Floats; i++)
    if (!(std::fabs(s[i]) <= kFar)) return KCollisionGrid::kWild;
  if (!kind.Bound(s, b)) return KCollisionGrid::kWild;
  float reach = std::max(std::max(std::fabs(b.X0), std::fabs(b.X1)), std::max(std::fabs(b.Y0), std::fabs(b.Y1)));
  float m = reach * kMargin + kTiny;
  b = {b.X0 - m, b.Y0 - m, b.X1 + m, b.Y1 + m};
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

bool SameBounds(const KGridBound& a, const KGridBound& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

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

// Serials of builds, shared by every grid so that a model's GridSerial
// names one build of one grid.
uint32_t NextSerial() {
  static uint32_t serial = 0;
  if (++serial == 0) serial = 1;
  return serial;
}

}  // namespace

// --- Building -----------------------------------------------------------------------

void KCollisionGrid::Start(TModels* models, TKArrayList* second, TKArrayList* first, float time) {
  Models = models;
  Second = second;
  First = first;
  Time = time;
  std::fill(std::begin(MinFrom), std::end(MinFrom), INT32_MAX);
  Build();
}

// Everything from the list as it is now.
void KCollisionGrid::Build() {
  int32_t n = Second->Count;
  Examined += uint64_t(n);
  Serial = NextSerial();
  Registered = false;
  Unlistings = Models->Unlistings;
  Bounds.clear();
  Kinds.clear();
  InExtra.clear();
  ActiveShape.clear();
  for (int s = 0; s < kShapeCount; s++) {
    ActiveBits[s].clear();
    Stale[s].clear();
    LateStale[s].clear();
    LastActive[s] = -1;
  }
  Resize(size_t(n));
  Extra.clear();
  Repeats.clear();
  Nodes.clear();
  Heads.clear();
  for (int32_t k = 0; k < n; k++) {
    SetActive(k);
    NoteStale(k);
    Kinds[k] = Classify(k);
  }
  ChooseCellSize();
  FillCells();
}

// Room for n entries; new ones are in no cell and inactive.
void KCollisionGrid::Resize(size_t n) {
  Bounds.resize(n);
  CellX0.resize(n);
  CellY0.resize(n);
  CellX1.resize(n);
  CellY1.resize(n);
  Kinds.resize(n, kNoShape);
  InExtra.resize(n, 0);
  ActiveShape.resize(n, kInactive);
  OverlayFirst.resize(n);
  OverlayCount.resize(n);
  for (std::vector<uint64_t>& bits : ActiveBits) bits.resize((n + 63) / 64, 0);
}

// Ties every entry's model to it, so that a note of the model finds it:
// only once responses run code, so a pass without keeps off the models.
void KCollisionGrid::RegisterAll() {
  for (int32_t k = 0; k < int32_t(Bounds.size()); k++) Register(k);
  Registered = true;
}

void KCollisionGrid::Register(int32_t k) {
  TModel* m = Entry(Second, k);
  if (m->GridSerial == Serial) {
    Repeats.push_back(k);
    return;
  }
  m->GridSerial = Serial;
  m->GridEntry = k;
}

// Computes an entry's bounds; kInCells here means only that it has some.
uint8_t KCollisionGrid::Classify(int32_t k) { return EffectiveBound(*Entry(Second, k), Time, Bounds[k]); }

// Keeps ActiveBits and LastActive in step with the entry's model.
void KCollisionGrid::SetActive(int32_t k) {
  const TModel& m = *Entry(Second, k);
  uint8_t shape = m.Active && m.CollisionShape < kShapeCount ? m.CollisionShape : kInactive;
  uint8_t old = ActiveShape[k];
  if (shape == old) return;
  ActiveShape[k] = shape;
  if (old != kInactive) {
    std::vector<uint64_t>& bits = ActiveBits[old];
    bits[size_t(k) / 64] &= ~(uint64_t(1) << (k % 64));
    if (LastActive[old] == k) {
      int32_t last = -1;
      for (int32_t w = k / 64; w >= 0 && last < 0; w--)
        if (bits[size_t(w)]) last = w * 64 + 63 - __builtin_clzll(bits[size_t(w)]);
      LastActive[old] = last;
    }
  }
  if (shape != kInactive) {
    ActiveBits[shape][size_t(k) / 64] |= uint64_t(1) << (k % 64);
    LastActive[shape] = std::max(LastActive[shape], k);
  }
}

// Notes an active entry whose shape cache is out of date, for Settle.
void KCollisionGrid::NoteStale(int32_t k) {
  const TModel& m = *Entry(Second, k);
  if (!m.Active || m.CollisionShape >= kShapeCount || m.CollisionCacheTime == Time) return;
  std::vector<int32_t>& stale = Stale[m.CollisionShape];
  if (stale.empty() || stale.back() < k) {
    stale.push_back(k);
    return;
  }
  std::vector<int32_t>& late = LateStale[m.CollisionShape];
  late.push_back(k);
  std::push_heap(late.begin(), late.end());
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
  // Bounds are at least 2 kTiny wide and within a few kFar, so the size
  // and its inverse are finite.
  CellSize = size > kTiny ? 2 * size : 1.0f;
  InverseCell = 1.0f / CellSize;
}

// Values come from bounds, finite and in range, so q is a number; a value
// that is not still lands in a cell instead of an undefined conversion.
int32_t KCollisionGrid::CellOf(float v) const {
  double q = std::floor(double(v) * InverseCell);
  if (!(q >= -kCellLimit)) return -kCellLimit;
  if (!(q <= kCellLimit)) return kCellLimit;
  return int32_t(q);
}

void KCollisionGrid::PlaceCells(int32_t k) {
  const KGridBound& b = Bounds[k];
  CellX0[k] = CellOf(b.X0), CellY0[k] = CellOf(b.Y0), CellX1[k] = CellOf(b.X1), CellY1[k] = CellOf(b.Y1);
}

// Lists every bounded entry in the cells its bounds cover, in list order
// within a cell: the cells are counted in an open-addressing table, given
// consecutive ranges of CellEntries, then filled. The table keeps room for
// the overlay.
void KCollisionGrid::FillCells() {
  int64_t listed = 0;
  for (int32_t k = 0; k < int32_t(Bounds.size()); k++) {
    if (Kinds[k] == kNoShape) continue;
    if (Kinds[k] == kInCells) {
      PlaceCells(k);
      int64_t cells = CellCount(CellX0[k], CellY0[k], CellX1[k], CellY1[k]);
      if (cells <= kMaxEntryCells) {
        listed += cells;
        continue;
      }
      Kinds[k] = kLarge;
    }
    Extra.push_back(k);
    InExtra[k] = 1;
  }
  size_t capacity = 16;
  while (capacity < std::max(size_t(listed) * 2, Bounds.size() / 2) + 64) capacity *= 2;
  Table.assign(capacity, Cell{0, -1, 0});
  UsedSlots = 0;
  ForEachListedCell([this](uint64_t key, int32_t) { Table[SlotOf(key)].End++; });
  int32_t start = 0;
  for (Cell& cell : Table) {
    if (cell.Start < 0) continue;
    cell.Start = start;
    start += cell.End;
    cell.End = cell.Start;
  }
  CellEntries.resize(size_t(listed));
  ForEachListedCell([this](uint64_t key, int32_t k) { CellEntries[size_t(Table[SlotOf(key)].End++)] = k; });
}

template <class Visit>
void KCollisionGrid::ForEachListedCell(Visit visit) {
  for (int32_t k = 0; k < int32_t(Bounds.size()); k++) {
    if (Kinds[k] != kInCells) continue;
    for (int32_t x = CellX0[k]; x <= CellX1[k]; x++)
      for (int32_t y = CellY0[k]; y <= CellY1[k]; y++) visit(CellKey(x, y), k);
  }
}

// The slot of a key's cell, made (empty) when missing.
uint32_t KCollisionGrid::SlotOf(uint64_t key) {
  size_t mask = Table.size() - 1;
  size_t slot = HashKey(key) & mask;
  while (Table[slot].Start >= 0 && Table[slot].Key != key) slot = (slot + 1) & mask;
  Cell& cell = Table[slot];
  if (cell.Start < 0) {
    cell = {key, 0, 0};
    UsedSlots++;
  }
  return uint32_t(slot);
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
  auto consider = [&](int32_t k, int32_t x, int32_t y) {
    if (k < from || !Overlap(Bounds[k], q)) return;
    if (std::max(x0, CellX0[k]) == x && std::max(y0, CellY0[k]) == y) Candidates.push_back(k);
  };
  for (int32_t x = x0; x <= x1; x++) {
    for (int32_t y = y0; y <= y1; y++) {
      const Cell* cell = Find(CellKey(x, y));
      if (!cell) continue;
      for (int32_t i = cell->Start; i < cell->End; i++) {
        int32_t k = CellEntries[size_t(i)];
        if (Kinds[k] == kInCells) consider(k, x, y);
      }
      if (Heads.empty()) continue;
      for (int32_t node = Heads[size_t(cell - Table.data())]; node >= 0; node = Nodes[size_t(node)].Next)
        consider(Nodes[size_t(node)].Entry, x, y);
    }
  }
  for (int32_t k : Extra) {
    if (k < from) continue;
    if (Kinds[k] == kWild || (Kinds[k] == kLarge && Overlap(Bounds[k], q))) Candidates.push_back(k);
  }
  std::sort(Candidates.begin(), Candidates.end());
}

// --- Keeping up with the responses ----------------------------------------------------

// The nested loop, over the a's since the last Settle, tested (and so
// refreshed) every active entry k of shape s2 with k >= MinFrom[s1] for
// some shape s1 that has a test with s2. Entries below that wait for a
// later Settle; those found inactive drop out (a model switched on again
// notes itself and comes back).
void KCollisionGrid::Settle() {
  for (int s2 = 0; s2 < kShapeCount; s2++) {
    int32_t from = INT32_MAX;
    for (int s1 = 0; s1 < kShapeCount; s1++)
      if (kPairTests[s1][s2].Test) from = std::min(from, MinFrom[s1]);
    auto refresh = [&](int32_t k) {
      TModel* m = Entry(Second, k);
      if (m->Active && m->CollisionShape == s2) RefreshCache(m, Time);
    };
    std::vector<int32_t>& stale = Stale[s2];
    for (; !stale.empty() && stale.back() >= from; stale.pop_back()) refresh(stale.back());
    std::vector<int32_t>& late = LateStale[s2];
    while (!late.empty() && late.front() >= from) {
      std::pop_heap(late.begin(), late.end());
      refresh(late.back());
      late.pop_back();
    }
  }
  std::fill(std::begin(MinFrom), std::end(MinFrom), INT32_MAX);
}

// A clock that changed makes every shape stale, and entries that left the
// list move the others: then the grid is built again. Otherwise only the
// appended entries and the noted models are looked at.
void KCollisionGrid::CatchUp() {
  float now = AppTime();
  int32_t n = Second->Count, known = int32_t(Bounds.size());
  NeedBuild = now != Time || Models->Unlistings != Unlistings || n < known;
  Time = now;
  if (!NeedBuild && !Registered) RegisterAll();
  if (!NeedBuild && n > known) {
    Resize(size_t(n));
    for (int32_t k = known; k < n && !NeedBuild; k++) {
      Register(k);
      Recheck(k);
    }
  }
  for (size_t i = 0; i < Models->Noted.size() && !NeedBuild; i++) RecheckModel(Models->Noted[i]);
  Models->ClearNoted();
  if (NeedBuild) Build();
}

void KCollisionGrid::RecheckModel(TModel* m) {
  if (m->GridSerial != Serial) return;  // not an entry of this list
  int32_t k = m->GridEntry;
  if (k >= int32_t(Bounds.size()) || Entry(Second, k) != m) {
    NeedBuild = true;
    return;
  }
  Recheck(k);
  for (int32_t r : Repeats)
    if (Entry(Second, r) == m) Recheck(r);
}

// Brings one entry up to date. It keeps its cells when they are the same;
// otherwise it is listed in the overlay (or Extra) under its new bounds.
void KCollisionGrid::Recheck(int32_t k) {
  Examined++;
  SetActive(k);
  NoteStale(k);
  KGridBound b{};
  uint8_t kind = EffectiveBound(*Entry(Second, k), Time, b);
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (kind == kInCells) {
    x0 = CellOf(b.X0), y0 = CellOf(b.Y0), x1 = CellOf(b.X1), y1 = CellOf(b.Y1);
    if (CellCount(x0, y0, x1, y1) > kMaxEntryCells) kind = kLarge;
  }
  uint8_t old = Kinds[k];
  if (kind == kInCells && (old == kInCells || old == kInOverlay) && x0 == CellX0[k] && y0 == CellY0[k] &&
      x1 == CellX1[k] && y1 == CellY1[k]) {
    Bounds[k] = b;
    return;
  }
  if (kind == old && (kind == kNoShape || kind == kWild || (kind == kLarge && SameBounds(b, Bounds[k])))) return;
  if (old == kInOverlay) Unlink(k);
  Bounds[k] = b;
  CellX0[k] = x0, CellY0[k] = y0, CellX1[k] = x1, CellY1[k] = y1;
  Kinds[k] = kind == kInCells ? uint8_t(kInOverlay) : kind;
  if (kind == kInCells && !Link(k)) {
    Kinds[k] = kNoShape;
    NeedBuild = true;
    return;
  }
  if ((kind == kLarge || kind == kWild) && !InExtra[k]) {
    Extra.push_back(k);
    InExtra[k] = 1;
  }
}

// Lists an entry in the overlay cells of its range; false when the
// overlay or the table is full (the grid is then built again).
bool KCollisionGrid::Link(int32_t k) {
  int64_t cells = CellCount(CellX0[k], CellY0[k], CellX1[k], CellY1[k]);
  if (Nodes.size() + size_t(cells) > 4 * Bounds.size() + 256) return false;
  if ((UsedSlots + size_t(cells)) * 4 > Table.size() * 3) return false;
  if (Heads.empty()) Heads.assign(Table.size(), -1);
  OverlayFirst[k] = int32_t(Nodes.size());
  OverlayCount[k] = int32_t(cells);
  for (int32_t x = CellX0[k]; x <= CellX1[k]; x++) {
    for (int32_t y = CellY0[k]; y <= CellY1[k]; y++) {
      uint32_t slot = SlotOf(CellKey(x, y));
      int32_t& head = Heads[slot];
      int32_t node = int32_t(Nodes.size());
      Nodes.push_back({k, -1, head, slot});
      if (head >= 0) Nodes[size_t(head)].Prev = node;
      head = node;
    }
  }
  return true;
}

void KCollisionGrid::Unlink(int32_t k) {
  for (int32_t i = OverlayFirst[k], end = i + OverlayCount[k]; i < end; i++) {
    const Node& node = Nodes[size_t(i)];
    if (node.Prev >= 0)
      Nodes[size_t(node.Prev)].Next = node.Next;
    else
      Heads[node.Slot] = node.Next;
    if (node.Next >= 0) Nodes[size_t(node.Next)].Prev = node.Prev;
  }
  OverlayCount[k] = 0;
}

}  // namespace kx

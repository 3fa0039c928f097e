// Narrows one check of the collision pass to the pairs that can touch.
//
// The nested loop tests each model a of the first list against every model
// of the second. The grid keeps the second list's entries in the cells of
// a hashed uniform grid over their bounding rectangles in the XY plane
// (spheres and boxes by their shadow on it) and hands back, for one a, the
// hits the nested loop would find, in the same order.
//
// Nothing moves while the pass only tests, so the grid stays valid from
// one a to the next; a response that runs code may move, spawn, remove or
// reshape any model, so after one Revalidate brings every entry up to date.
//
// The nested loop has a side effect the results depend on: it brings the
// shape cache of both models of every pair with a test up to date, and a
// model moved later in the frame keeps that shape. The grid makes the same
// refreshes (Settle) before any response runs and at the end of the check.
//
//   grid.Start(second, first, time);
//   for each a of the first list, with the entries from `from` on to test:
//     if (!grid.CollectHits(a, from, hits)) run the nested loop for a;
//     if responses run code: grid.Settle(); respond; grid.Revalidate();
//   grid.Settle();
#pragma once

#include <cstdint>
#include <vector>

#include "game/collision_local.h"

namespace kx {

struct KGridBound {
  float X0, Y0, X1, Y1;
};

class KCollisionGrid {
 public:
  // `first` only helps choose the cell size.
  void Start(TKArrayList* second, TKArrayList* first, float time);
  // Appends to `hits` the entries from `from` on that a meets, as the
  // nested loop would; false when a is better served by the nested loop
  // (a shape with no finite bounds, or one covering too many cells).
  bool CollectHits(TModel* a, int32_t from, TKArrayList* hits);
  void Settle();
  void Revalidate();

  // What an entry is in the grid.
  enum EntryKind : uint8_t {
    kNoShape,  // never collides
    kInCells,  // listed in the cells of its bounds
    kMoved,    // bounds changed since the cells were built: in Extra
    kWild,     // bounds unknown (NaN) or too large: in Extra, met by everyone
  };

 private:
  struct Cell {
    uint64_t Key;
    int32_t Start, End;  // range of CellEntries; Start < 0: an empty slot
  };

  TKArrayList* Second = nullptr;
  TKArrayList* First = nullptr;
  float Time = 0;
  float CellSize = 1, InverseCell = 1;

  std::vector<KGridBound> Bounds;  // per entry of Second
  std::vector<int32_t> CellX0, CellY0, CellX1, CellY1;  // cells of the bounds
  std::vector<uint8_t> Kinds;
  std::vector<uint8_t> InExtra;
  std::vector<int32_t> Extra;  // entries tested against every a by their bounds
  std::vector<int32_t> Stale;  // entries whose shape cache may be out of date
  std::vector<Cell> Table;     // open addressing, a power of two long
  std::vector<int32_t> CellEntries;
  std::vector<int32_t> Candidates;
  std::vector<float> Extents;                        // scratch of Build
  // Per shape: the last entry of Second that is active with that shape,
  // and the lowest `from` of the a's with that shape since the last Settle.
  int32_t LastActive[kShapeCount];
  int32_t MinFrom[kShapeCount];

  void Build();
  uint8_t Classify(int32_t k);
  void ChooseCellSize();
  void FillCells();
  template <class Visit>
  void ForEachListedCell(Visit visit);
  Cell& Slot(uint64_t key);
  const Cell* Find(uint64_t key) const;
  void NoteActive(int32_t k);
  bool HasPartner(uint8_t shape, int32_t from) const;
  bool RefreshedBySegment(uint8_t shape, int32_t k) const;
  void Gather(const KGridBound& q, int32_t from);
  int32_t CellOf(float v) const;
};

}  // namespace kx

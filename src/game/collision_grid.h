// Narrows one check of the collision pass to the pairs that can touch.
//
// The nested loop tests each model a of the first list against every model
// of the second. The grid keeps the second list's entries in the cells of
// a hashed uniform grid over their bounding rectangles in the XY plane
// (spheres and boxes by their shadow on it) and hands back, for one a, the
// hits the nested loop would find, in the same order.
//
// Only shapes whose cache floats are finite and comfortably in range
// (|v| <= 2^50) get bounds: the overlap tests of such shapes neither
// overflow nor lose a pair to underflow outside their widened bounds. Any
// other shape is met by every a (as an entry) or runs the nested loop (as
// an a), so the float extremes give the nested loop's answers, and no cell
// is ever computed from a value that is not a finite number in range.
//
// Nothing moves while the pass only tests, so the grid stays valid from
// one a to the next. A response that runs code may move, spawn, remove,
// reshape, switch on or off any model. While the grid is in use the
// registry watches: a model that changes notes itself (TModel::NoteChange,
// through the property write hooks for code, animators and file reads),
// and CatchUp looks only at the noted models and the entries appended
// since the last look. An entry whose cells changed moves to the overlay,
// linked lists of entries hung from the same table's cells; the grid is
// built again when the overlay or the table fills up, when entries leave
// the list, or when the clock changes. A pass whose responses run no code
// never looks at the notes, nor writes to the models.
//
// The nested loop has a side effect the results depend on: it brings the
// shape cache of both models of every pair with a test up to date, and a
// model moved later in the frame keeps that shape. The grid makes the same
// refreshes (Settle) before any response runs and at the end of the check.
//
//   grid.Start(models, second, first, time);    // GameState.Watching is models
//   for each a of the first list, with the entries from `from` on to test:
//     if (!grid.CollectHits(a, from, hits)) run the nested loop for a;
//     if responses run code: grid.Settle(); respond; grid.CatchUp();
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
  void Start(TModels* models, TKArrayList* second, TKArrayList* first, float time);
  // Appends to `hits` the entries from `from` on that a meets, as the
  // nested loop would; false when a is better served by the nested loop
  // (a shape with no bounds, or one covering too many cells).
  bool CollectHits(TModel* a, int32_t from, TKArrayList* hits);
  void Settle();
  // Takes in what responses changed since the last look: the entries
  // appended to the second list and the models noted in the registry.
  void CatchUp();

  // Entries classified so far: all of them at each build, one for each
  // look at an appended or noted entry. The catch-up's share of the work.
  uint64_t Examined = 0;

  // What an entry is in the grid.
  enum EntryKind : uint8_t {
    kNoShape,    // never collides
    kInCells,    // listed in the cells of its bounds when the grid was built
    kInOverlay,  // listed in the overlay cells of its bounds since
    kLarge,      // bounds covering too many cells: in Extra, met by its bounds
    kWild,       // no bounds (not finite, out of range, NaN): in Extra, met by everyone
  };

 private:
  struct Cell {
    uint64_t Key;
    int32_t Start, End;  // range of CellEntries; Start < 0: an empty slot
  };
  // One overlay listing of an entry: an entry's nodes are consecutive.
  struct Node {
    int32_t Entry, Prev, Next;
    uint32_t Slot;  // its cell in Table
  };
  static constexpr uint8_t kInactive = 0xFF;

  TModels* Models = nullptr;
  TKArrayList* Second = nullptr;
  TKArrayList* First = nullptr;
  float Time = 0;
  float CellSize = 1, InverseCell = 1;
  uint32_t Serial = 0;        // marks the models of Second (TModel::GridSerial)
  uint64_t Unlistings = 0;    // the registry's count when the grid was built
  size_t UsedSlots = 0;
  bool Registered = false;    // the models know their entries (first CatchUp)
  bool NeedBuild = false;

  std::vector<KGridBound> Bounds;  // per entry of Second
  std::vector<int32_t> CellX0, CellY0, CellX1, CellY1;  // cells of the bounds
  std::vector<uint8_t> Kinds;
  std::vector<uint8_t> InExtra;
  std::vector<uint8_t> ActiveShape;  // the shape of an active entry, else kInactive
  std::vector<int32_t> OverlayFirst, OverlayCount;
  std::vector<int32_t> Extra;    // entries tested against every a by their bounds
  std::vector<int32_t> Repeats;  // entries whose model is listed earlier too
  std::vector<Cell> Table;       // open addressing, a power of two long
  std::vector<int32_t> CellEntries;
  std::vector<int32_t> Heads;    // per slot of Table: first overlay node (once there is an overlay)
  std::vector<Node> Nodes;
  std::vector<int32_t> Candidates;
  std::vector<float> Extents;  // scratch of Build
  // Per shape: the active entries with that shape, the last of them, the
  // entries whose shape cache may be out of date (in ascending order, and
  // those noted out of order in a max-heap), and the lowest `from` of the
  // a's with that shape since the last Settle.
  std::vector<uint64_t> ActiveBits[kShapeCount];
  int32_t LastActive[kShapeCount];
  std::vector<int32_t> Stale[kShapeCount];
  std::vector<int32_t> LateStale[kShapeCount];
  int32_t MinFrom[kShapeCount];

  void Build();
  void Resize(size_t n);
  void Register(int32_t k);
  uint8_t Classify(int32_t k);
  void ChooseCellSize();
  void FillCells();
  void PlaceCells(int32_t k);
  template <class Visit>
  void ForEachListedCell(Visit visit);
  uint32_t SlotOf(uint64_t key);
  const Cell* Find(uint64_t key) const;
  void SetActive(int32_t k);
  void NoteStale(int32_t k);
  void RegisterAll();
  bool HasPartner(uint8_t shape, int32_t from) const;
  void Gather(const KGridBound& q, int32_t from);
  void Recheck(int32_t k);
  void RecheckModel(TModel* m);
  bool Link(int32_t k);
  void Unlink(int32_t k);
  int32_t CellOf(float v) const;
};

}  // namespace kx

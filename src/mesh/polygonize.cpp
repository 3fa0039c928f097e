// Surface-following polygoniser: starting from a cube the surface passes
// through, cubes are visited across every face the surface crosses, each
// cube is split into six tetrahedra, and every tetrahedron edge whose ends
// differ in sign gets one shared vertex found by bisection.
//
// The walk is written once over a table policy. Three caches keep it linear:
// function values per grid point, visited cube centres, and the vertex of
// each crossed edge. KHashedTables holds them in open-addressing hash
// tables; KBucketTables keeps record lists in fixed buckets indexed by the
// low five bits of each coordinate, searched newest first, which gets slow
// once a surface spans more than 32 cubes per axis. Lookups are exact in
// both, so the walk and its output do not depend on the policy.
#include <algorithm>
#include <cassert>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <new>

#include "mesh/mesh_local.h"

namespace kx {

namespace {

// Grid coordinates fit 18 bits. A walk that would go further would need
// more vertices than a mesh can index (every cube it enters adds a vertex
// on its far face), so this bound never shows in a mesh.
constexpr int32_t kMaxBounds = (1 << 17) - 2;

// A grid point: coordinates plus the last, unused word (an edge's direction).
using GridKey = std::array<int32_t, 4>;

// ---------------------------------------------------------------------------
// Open-addressing table from packed grid points (never 0, which marks an
// empty slot) to entries, linear probing, kept at most 70 % full.
//
// The walk moves between neighbouring grid points, so the slots keep
// neighbours together: the points of one 4 x 4 x 4 block of the grid start
// probing at consecutive slots of a window whose place is the hash of the
// block. One entry holds everything known about a point, so a cube's
// lookups touch few cache lines.

template <class Entry> class KGridHash {
 public:
  KGridHash() { Resize(1 << 12); }
  ~KGridHash() {
    std::free(keys_);
    std::free(entries_);
  }
  KGridHash(const KGridHash&) = delete;
  KGridHash& operator=(const KGridHash&) = delete;

  // Empties the table and keeps its storage.
  void Clear() {
    std::memset(keys_, 0, sizeof(uint64_t) * capacity_);
    count_ = 0;
  }

  // The entry of `key`, a fresh one when it was missing.
  Entry& operator[](uint64_t key) {
    if (10 * (uint64_t{count_} + 1) > 7 * uint64_t{capacity_}) Resize(capacity_ * 2);
    const uint32_t i = Probe(key);
    if (keys_[i] == 0) {
      keys_[i] = key;
      entries_[i] = Entry{};
      count_++;
    }
    return entries_[i];
  }

 private:
  // Fibonacci hashing of the block: the top bits of the product mix every
  // bit of the block's coordinates.
  uint32_t Probe(uint64_t key) const {
    constexpr uint64_t kLowBits = 3ull | 3ull << 18 | 3ull << 36;
    const uint32_t point = static_cast<uint32_t>((key & 3) | (key >> 18 & 3) << 2 | (key >> 36 & 3) << 4);
    uint32_t i = (static_cast<uint32_t>(((key & ~kLowBits) * 0x9E3779B97F4A7C15ull) >> shift_) + point) & mask_;
    while (keys_[i] != 0 && keys_[i] != key) i = (i + 1) & mask_;
    return i;
  }

  void Resize(uint32_t capacity) {
    uint64_t* oldKeys = keys_;
    Entry* oldEntries = entries_;
    const uint32_t oldCapacity = capacity_;
    keys_ = static_cast<uint64_t*>(std::calloc(capacity, sizeof(uint64_t)));
    entries_ = static_cast<Entry*>(std::malloc(sizeof(Entry) * capacity));
    if (!keys_ || !entries_) throw std::bad_alloc();
    capacity_ = capacity;
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
    for (uint32_t n = 0; n < oldCapacity; n++) {
      if (oldKeys[n] == 0) continue;
      const uint32_t i = Probe(oldKeys[n]);
      keys_[i] = oldKeys[n];
      entries_[i] = oldEntries[n];
    }
    std::free(oldKeys);
    std::free(oldEntries);
  }

  uint64_t* keys_ = nullptr;
  Entry* entries_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t mask_ = 0;
  int shift_ = 64;
  uint32_t count_ = 0;
};

// 18 bits per coordinate, offset so that no key is 0.
uint64_t PackKey(int32_t i, int32_t j, int32_t k) {
  constexpr int32_t kOffset = 1 << 17;
  return static_cast<uint64_t>(i + kOffset) | static_cast<uint64_t>(j + kOffset) << 18 |
         static_cast<uint64_t>(k + kOffset) << 36;
}

constexpr int32_t kNoVertex = INT32_MIN;

// Tetrahedron edges run from a grid point to a neighbour in one of seven
// directions (the later point of the pair minus the earlier). Indexed by
// 9 (di + 1) + 3 (dj + 1) + (dk + 1); -1 for offsets no edge has.
constexpr int8_t kEdgeDirection[27] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, -1,
                                       -1, 3,  -1, 4,  5,  -1, 6,  -1, -1};

struct KPointEntry {
  float Value = 0;
  bool HasValue = false;
  bool Visited = false;  // the cube whose corner 0 this point is
  int32_t Edges[7] = {kNoVertex, kNoVertex, kNoVertex, kNoVertex, kNoVertex, kNoVertex, kNoVertex};
};

struct KHashedTables {
  KGridHash<KPointEntry> Points;

  void Clear() { Points.Clear(); }

  float* Corner(int32_t i, int32_t j, int32_t k, bool& found) {
    KPointEntry& e = Points[PackKey(i, j, k)];
    found = e.HasValue;
    e.HasValue = true;
    return &e.Value;
  }
  bool AddCenter(int32_t i, int32_t j, int32_t k) {
    KPointEntry& e = Points[PackKey(i, j, k)];
    const bool added = !e.Visited;
    e.Visited = true;
    return added;
  }
  int32_t* Edge(const GridKey& first, const GridKey& second, bool& found) {
    const int direction = kEdgeDirection[9 * (second[0] - first[0] + 1) + 3 * (second[1] - first[1] + 1) +
                                         (second[2] - first[2] + 1)];
    assert(direction >= 0);
    int32_t* slot = &Points[PackKey(first[0], first[1], first[2])].Edges[direction];
    found = *slot != kNoVertex;
    return slot;
  }
};

// ---------------------------------------------------------------------------
// Fixed buckets of record lists.

int32_t BucketHash(int32_t i, int32_t j, int32_t k) { return ((i & 31) << 10) | ((j & 31) << 5) | (k & 31); }

struct KPointRecord : KObject {
  GridKey First;
  GridKey Second;  // edges only
  float Value = 0;
  int32_t VertexIndex = 0;
};

class KBucketTable {
 public:
  explicit KBucketTable(int32_t size) : buckets_(size) {}

  // Newest record with these points, or a new one appended to the bucket.
  KPointRecord* FindOrAdd(int32_t bucket, const GridKey& first, const GridKey& second, bool& found) {
    std::unique_ptr<TKArrayList>& list = buckets_[bucket];
    if (!list) list = std::make_unique<TKArrayList>();
    for (int32_t n = list->Count - 1; n >= 0; n--) {
      KPointRecord* r = static_cast<KPointRecord*>(list->Items[n]);
      if (r->First == first && r->Second == second) return found = true, r;
    }
    KPointRecord* r = new KPointRecord;
    r->First = first;
    r->Second = second;
    list->Add(r);
    found = false;
    return r;
  }

 private:
  std::vector<std::unique_ptr<TKArrayList>> buckets_;
};

struct KBucketTables {
  KBucketTable Corners{32769};
  KBucketTable Centers{32769};
  KBucketTable Edges{65537};

  float* Corner(int32_t i, int32_t j, int32_t k, bool& found) {
    return &Corners.FindOrAdd(BucketHash(i, j, k), {i, j, k, 0}, {}, found)->Value;
  }
  bool AddCenter(int32_t i, int32_t j, int32_t k) {
    bool found;
    Centers.FindOrAdd(BucketHash(i, j, k), {i, j, k, 0}, {}, found);
    return !found;
  }
  int32_t* Edge(const GridKey& first, const GridKey& second, bool& found) {
    const int32_t bucket = BucketHash(first[0], first[1], first[2]) + BucketHash(second[0], second[1], second[2]);
    return &Edges.FindOrAdd(bucket, first, second, found)->VertexIndex;
  }
};

// ---------------------------------------------------------------------------
// The walk

struct KCorner {
  int32_t I, J, K;
  Vector3 Position;
  float Value;
};

struct KCube {
  int32_t I, J, K;
  KCorner Corners[8];  // corner n sits at (I + bit 2, J + bit 1, K + bit 0)
};

// Corner numbers of the six tetrahedra of a cube.
constexpr int kTetrahedra[6][4] = {{0, 2, 4, 1}, {6, 2, 1, 4}, {6, 2, 3, 1}, {6, 4, 1, 5}, {6, 1, 3, 5}, {6, 3, 7, 5}};

// Tetrahedron edges (corner positions within a, b, c, d): e1 .. e6.
constexpr int kTetraEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Triangles per sign pattern 8[a>0] + 4[b>0] + 2[c>0] + [d>0], as edge
// numbers 1..6 (0 ends the list).
constexpr int kTetraTriangles[16][7] = {
    {0},
    {5, 6, 3, 0},
    {2, 6, 4, 0},
    {3, 5, 4, 3, 4, 2, 0},
    {1, 4, 5, 0},
    {3, 1, 4, 3, 4, 6, 0},
    {1, 2, 6, 1, 6, 5, 0},
    {1, 2, 3, 0},
    {1, 3, 2, 0},
    {1, 5, 6, 1, 6, 2, 0},
    {1, 3, 6, 1, 6, 4, 0},
    {1, 5, 4, 0},
    {3, 2, 4, 3, 4, 5, 0},
    {6, 2, 4, 0},
    {5, 3, 6, 0},
    {0},
};

struct KNeighbour {
  int DI, DJ, DK;
  int FaceBit;
  int Corners[4];
};

constexpr KNeighbour kNeighbours[6] = {
    {-1, 0, 0, 2, {0, 1, 2, 3}}, {1, 0, 0, 2, {4, 5, 6, 7}}, {0, -1, 0, 1, {0, 1, 4, 5}},
    {0, 1, 0, 1, {2, 3, 6, 7}},  {0, 0, -1, 0, {0, 2, 4, 6}}, {0, 0, 1, 0, {1, 3, 5, 7}},
};

template <class Tables> class KPolygonizer {
 public:
  KPolygonizer(const KImplicitRun& run, KImplicitSurface& out, Tables& tables)
      : run_(run), out_(out), bounds_(std::min(run.Bounds, kMaxBounds)), tables_(tables) {}

  // The random generator starts from 0 and serves the whole run, so a
  // function that draws from it gives the same surface every time, and the
  // game's own sequence goes on afterwards as if the run had not happened.
  void Run() {
    const uint32_t savedRandom = RandomState;
    RandomState = 0;
    Walk();
    RandomState = savedRandom;
  }

 private:
  void Walk() {
    if (!FindStart()) return;
    KCube first{0, 0, 0, {}};
    for (int n = 0; n < 8; n++) first.Corners[n] = GetCorner(n >> 2 & 1, n >> 1 & 1, n & 1);
    stack_.push_back(first);
    tables_.AddCenter(0, 0, 0);
    while (!stack_.empty() && !out_.Truncated) {
      const KCube cube = stack_.back();
      for (const auto& t : kTetrahedra)
        Triangulate(cube.Corners[t[0]], cube.Corners[t[1]], cube.Corners[t[2]], cube.Corners[t[3]]);
      stack_.pop_back();
      for (const KNeighbour& n : kNeighbours) TryNeighbour(cube, n);
    }
  }

  float Evaluate(const Vector3& p) {
    out_.Evaluations++;
    return EvaluateAt(run_.Root, p);
  }

  // Start: a point just inside the surface near the origin. Without a
  // full scan it comes from a random search on both sides of the surface.
  bool FindStart() {
    delta_ = run_.CubeSize / 100;
    if (run_.FullScan) return true;
    Vector3 positive, negative;
    float positiveValue, negativeValue;
    if (!FindSign(true, positive, positiveValue) || !FindSign(false, negative, negativeValue)) return false;
    start_ = Bisect(positive, negative, positiveValue, 10);
    return true;
  }

  bool FindSign(bool wanted, Vector3& p, float& value) {
    float range = run_.CubeSize;
    for (int tries = 0; tries <= 10000; tries++) {
      p.x = RandomAround(0, range / 2);
      p.y = RandomAround(0, range / 2);
      p.z = RandomAround(0, range / 2);
      value = Evaluate(p);
      if ((value > 0) == wanted) return true;
      range = range * 1.0005f;
    }
    return false;
  }

  Vector3 Bisect(const Vector3& p1, const Vector3& p2, float w, int steps) {
    Vector3 pos = w >= 0 ? p1 : p2, neg = w >= 0 ? p2 : p1;
    for (int n = 0;; n++) {
      const Vector3 m = {(pos.x + neg.x) * 0.5f, (pos.y + neg.y) * 0.5f, (pos.z + neg.z) * 0.5f};
      if (n == steps) return m;
      (Evaluate(m) > 0 ? pos : neg) = m;
    }
  }

  Vector3 GradientNormal(const Vector3& p) {
    const float f = Evaluate(p);
    Vector3 n = {Evaluate({p.x + delta_, p.y, p.z}) - f, Evaluate({p.x, p.y + delta_, p.z}) - f,
                 Evaluate({p.x, p.y, p.z + delta_}) - f};
    const float length = VecLength(n);
    if (length != 0) VecDivide(n, length, n);
    return n;
  }

  KCorner GetCorner(int32_t i, int32_t j, int32_t k) {
    const float size = run_.CubeSize;
    KCorner c{i, j, k,
             {start_.x + (static_cast<float>(i) - 0.5f) * size, start_.y + (static_cast<float>(j) - 0.5f) * size,
              start_.z + (static_cast<float>(k) - 0.5f) * size},
             0};
    bool found;
    float* value = tables_.Corner(i, j, k, found);
    if (!found) *value = Evaluate(c.Position);
    c.Value = *value;
    return c;
  }

  // Index of the vertex on the edge between two corners of opposite sign;
  // -1 once the vertex limit is reached.
  int32_t EdgeVertex(const KCorner& c1, const KCorner& c2) {
    GridKey a = {c1.I, c1.J, c1.K, 0}, b = {c2.I, c2.J, c2.K, 0};
    if (b < a) std::swap(a, b);
    bool found;
    int32_t* index = tables_.Edge(a, b, found);
    if (found) return *index;
    if (static_cast<int64_t>(out_.Vertices.size()) >= run_.VertexLimit) {
      out_.Truncated = true;
      *index = -1;
      return -1;
    }
    const Vector3 p = Bisect(c1.Position, c2.Position, c1.Value, 4);
    const Vector3 n = GradientNormal(p);
    out_.Vertices.push_back(p);
    out_.Normals.push_back(n);
    return *index = static_cast<int32_t>(out_.Vertices.size() - 1);
  }

  void Triangulate(const KCorner& a, const KCorner& b, const KCorner& c, const KCorner& d) {
    const KCorner* corners[4] = {&a, &b, &c, &d};
    const int index = 8 * (a.Value > 0) + 4 * (b.Value > 0) + 2 * (c.Value > 0) + (d.Value > 0);
    if (index == 0 || index == 15) return;
    int32_t e[7] = {};
    for (int n = 0; n < 6; n++) {
      const KCorner& p = *corners[kTetraEdges[n][0]];
      const KCorner& q = *corners[kTetraEdges[n][1]];
      if ((p.Value > 0) != (q.Value > 0)) e[n + 1] = EdgeVertex(p, q);
    }
    for (const int* t = kTetraTriangles[index]; *t; t += 3) {
      const std::array<int32_t, 3> triangle = {e[t[0]], e[t[1]], e[t[2]]};
      if (triangle[0] >= 0 && triangle[1] >= 0 && triangle[2] >= 0) out_.Triangles.push_back(triangle);
    }
  }

  void TryNeighbour(const KCube& old, const KNeighbour& n) {
    const int32_t i = old.I + n.DI, j = old.J + n.DJ, k = old.K + n.DK;
    if (!run_.FullScan) {
      const bool sign = old.Corners[n.Corners[0]].Value > 0;
      bool crossed = false;
      for (int c = 1; c < 4; c++) crossed |= (old.Corners[n.Corners[c]].Value > 0) != sign;
      if (!crossed) return;
    }
    if (std::abs(i) > bounds_ || std::abs(j) > bounds_ || std::abs(k) > bounds_) return;
    if (cubesEntered_ == run_.CubeLimit) {
      out_.CubesExhausted = true;
      return;
    }
    if (!tables_.AddCenter(i, j, k)) return;
    cubesEntered_++;
    KCube cube{i, j, k, {}};
    const int flip = 1 << n.FaceBit;
    bool shared[8] = {};
    for (int c : n.Corners) {
      cube.Corners[c ^ flip] = old.Corners[c];
      shared[c ^ flip] = true;
    }
    for (int c = 0; c < 8; c++)
      if (!shared[c]) cube.Corners[c] = GetCorner(i + (c >> 2 & 1), j + (c >> 1 & 1), k + (c & 1));
    stack_.push_back(cube);
  }

  const KImplicitRun& run_;
  KImplicitSurface& out_;
  int32_t bounds_;
  int64_t cubesEntered_ = 1;  // the first one
  float delta_ = 0;
  Vector3 start_ = {0, 0, 0};
  Tables& tables_;
  std::vector<KCube> stack_;
};

// The output keeps its capacity, so a caller that reuses it does not grow
// fresh arrays each time.
template <class Tables> void RunPolygonizer(const KImplicitRun& run, KImplicitSurface& out, Tables& tables) {
  out.Vertices.clear();
  out.Normals.clear();
  out.Triangles.clear();
  out.Evaluations = 0;
  out.Truncated = false;
  out.CubesExhausted = false;
  KPolygonizer<Tables>(run, out, tables).Run();
}

}  // namespace

// The tables of the last run are cleared and reused by the next: refilling
// touched pages is much cheaper than faulting in new ones. A run started
// while another is in progress gets tables of its own. The spare tables
// carry no values from one run to the next, only their memory.
void PolygonizeSurface(const KImplicitRun& run, KImplicitSurface& out) {
  static std::unique_ptr<KHashedTables> spare;
  std::unique_ptr<KHashedTables> tables = spare ? std::move(spare) : std::make_unique<KHashedTables>();
  tables->Clear();
  RunPolygonizer(run, out, *tables);
  spare = std::move(tables);
}

void PolygonizeSurfaceBuckets(const KImplicitRun& run, KImplicitSurface& out) {
  auto tables = std::make_unique<KBucketTables>();
  RunPolygonizer(run, out, *tables);
}

}  // namespace kx

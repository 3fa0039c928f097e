// Internals of the collision pass shared by the nested loop (collision.cpp)
// and the grid that narrows it to pairs that can touch (collision_grid.cpp).
#pragma once

#include <utility>

#include "game/game_local.h"

namespace kx {

constexpr int kShapeCount = 5;

// Rows: shape of the first model; columns: shape of the second. Swap puts
// the second model first (the box of box-sphere, the oriented rectangle of
// oriented-circle). A null Test: the shapes never collide.
struct KPairTest {
  bool (*Test)(const float* a, const float* b);
  bool Swap;
};
extern const KPairTest kPairTests[kShapeCount][kShapeCount];

inline bool ShapesMeet(uint8_t first, uint8_t second) {
  return first < kShapeCount && second < kShapeCount && kPairTests[first][second].Test;
}

// The model's shape in world terms, from its current properties, written
// to `out` (the layout of its collision cache). The shape must be valid.
void ComputeShape(const TModel& model, float* out);

inline void RefreshCache(TModel* model, float time) {
  if (model->CollisionCacheTime == time) return;
  model->CollisionCacheTime = time;
  if (model->CollisionShape >= kShapeCount) return;
  ComputeShape(*model, model->CollisionCache);
}

// Both shapes are brought up to date only once the pair is known to have a
// test, so a shape nobody tests is never computed.
inline bool RunPair(const KPairTest& pair, TModel* a, TModel* b, float time) {
  if (pair.Swap) std::swap(a, b);
  RefreshCache(a, time);
  RefreshCache(b, time);
  return pair.Test(a->CollisionCache, b->CollisionCache);
}

}  // namespace kx

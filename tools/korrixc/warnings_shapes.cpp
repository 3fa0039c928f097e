// Warnings about collision shapes that never meet: a DefineCollision whose
// categories hold only shapes without a test between them, and an
// AvoidWalls whose walls hold no Rectangle (the only shape it sees).
#include <cstring>

#include "game/kgame.h"
#include "korrixc/korrixc_local.h"

using namespace kx;

namespace kxc {
namespace {

constexpr int kShapes = 5;
// Bit s stands for shape s, so with five shapes this is 31, the mask used when code may give a
// model any shape.
constexpr uint32_t kAnyShape = (1u << kShapes) - 1;
constexpr int kCategories = 256;

bool Named(const TKProperty* p, const char* name) { return p && std::strcmp(p->Name, name) == 0; }

// The shapes the models of each category may have. Code that sets a
// model's shape makes it any shape; code that sets its category puts its
// shapes in every category.
struct KShapesByCategory {
  uint32_t Of[kCategories] = {};
  uint32_t Everywhere = 0;
  // Categories outside 0 to 255 give 0, so the warnings treat them as empty and skip them.
  uint32_t In(int32_t category) const {
    return category >= 0 && category < kCategories ? Of[category] | Everywhere : 0;
  }
};

KShapesByCategory CollectShapes(const BuildFacts& facts) {
  std::set<const TKComponent*> shapeSet, categorySet;
  for (const Use& use : facts.Uses) {
    if (Named(use.Property, "CollisionShape")) shapeSet.insert(use.Target);
    if (Named(use.Property, "Category")) categorySet.insert(use.Target);
  }
  KShapesByCategory shapes;
  for (auto& [component, at] : facts.ElementAt) {
    auto* m = ComponentAs<TModel>(component);
    if (!m) continue;
    // A shape set by code gives 31; otherwise shape 2 gives bit 4, and a shape number of 5 or more
    // gives 0 and adds nothing.
    uint32_t mask = shapeSet.count(m) ? kAnyShape : m->CollisionShape < kShapes ? 1u << m->CollisionShape : 0;
    (categorySet.count(m) ? shapes.Everywhere : shapes.Of[m->Category]) |= mask;
  }
  return shapes;
}

// Tries every pair of set bits and stops at the first pair that CollisionShapesMeet accepts; an
// empty mask on either side gives false.
bool AnyMeet(uint32_t first, uint32_t second) {
  for (int s1 = 0; s1 < kShapes; s1++)
    for (int s2 = 0; s2 < kShapes; s2++)
      if ((first >> s1 & 1) && (second >> s2 & 1) && CollisionShapesMeet(s1, s2)) return true;
  return false;
}

// "Circle and OrientedRectangle models"
std::string ShapeList(uint32_t mask) {
  // Mask 5 names shapes 0 and 2 in order, joined by " and ".
  std::string out;
  for (int s = 0; s < kShapes; s++)
    if (mask >> s & 1) out += (out.empty() ? "" : " and ") + CollisionShapeName(s);
  return out + " models";
}

void WarnCollisions(const BuildFacts& facts, const KShapesByCategory& shapes, Diagnostics& diagnostics) {
  for (auto& [component, at] : facts.ElementAt) {
    auto* d = ComponentAs<TDefineCollision>(component);
    // A DefineCollision whose properties code sets may change its categories at run time, so it is
    // not checked.
    if (!d || PropertiesReached(facts, d)) continue;
    uint32_t first = shapes.In(d->Category1), second = shapes.In(d->Category2);
    // An empty category is not warned about here, only two filled categories with no meeting pair.
    if (!first || !second || AnyMeet(first, second)) continue;
    std::string c1 = std::to_string(d->Category1), c2 = std::to_string(d->Category2);
    diagnostics.Warning({at}, "categories " + c1 + " and " + c2 + " never collide: category " + c1 + " holds " +
                                  ShapeList(first) + ", category " + c2 + " holds " + ShapeList(second) +
                                  ", and these shapes never meet (the reference's DefineCollision shows which do)");
  }
}

void WarnWalls(const BuildFacts& facts, const KShapesByCategory& shapes, Diagnostics& diagnostics) {
  for (auto& [component, at] : facts.ElementAt) {
    auto* b = ComponentAs<TSteeringBehaviour>(component);
    if (!b || b->Kind != 5 || PropertiesReached(facts, b)) continue;
    uint32_t walls = shapes.In(b->TargetCategory);
    // Bit 0 set means some model in the category may have shape 0, which counts as a wall, so
    // nothing is said; 0 gives the "holds no model" text.
    if (walls & 1) continue;
    std::string category = std::to_string(b->TargetCategory);
    diagnostics.Warning({at}, "AvoidWalls sees only Rectangle models as walls, and category " + category +
                                  (walls ? " holds " + ShapeList(walls) : " holds no model") + ": it never steers");
  }
}

}  // namespace

// Any Use with this target and a non-null property counts; a Use whose property is null does not.
bool PropertiesReached(const BuildFacts& facts, const TKComponent* c) {
  for (const Use& use : facts.Uses)
    if (use.Target == c && use.Property) return true;
  return false;
}

void WarnShapesNeverMeet(const BuildFacts& facts, Diagnostics& diagnostics) {
  // Shapes are gathered once and the same table serves both checks.
  KShapesByCategory shapes = CollectShapes(facts);
  WarnCollisions(facts, shapes, diagnostics);
  WarnWalls(facts, shapes, diagnostics);
}

}  // namespace kxc

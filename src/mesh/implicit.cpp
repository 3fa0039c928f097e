// Implicit functions and the producer that turns their zero set into a mesh.
#include <algorithm>
#include <cmath>

#include "mesh/mesh_local.h"
#include "script/kscript.h"

namespace kx {

// Requires Prepare to have run on f first: Matrix moves p from the parent's frame into the
// function's own frame, and the function is evaluated there.
float EvaluateAt(TImplicitFunction* f, const Vector3& p) {
  Vector3 local;
  MatrixTransformPoint(p, f->Matrix, local);
  return f->Evaluate(local.x, local.y, local.z);
}

// The placement rotates about x, then y, then z, then scales, then moves.
Matrix4 ImplicitPlacement(const TImplicitFunction& f) {
  // MatrixMultiply(m, X, m) applies m first, then X, so each product appends a step. A zero angle
  // is skipped since its rotation would be the identity. Example: Rotation.y = 0.25 turns gives a
  // quarter-turn MatrixRotationY.
  Matrix4 m = MatrixIdentity;
  if (f.Rotation.x != 0) MatrixMultiply(m, MatrixRotationX(CyclesToRadians(f.Rotation.x)), m);
  if (f.Rotation.y != 0) MatrixMultiply(m, MatrixRotationY(CyclesToRadians(f.Rotation.y)), m);
  if (f.Rotation.z != 0) MatrixMultiply(m, MatrixRotationZ(CyclesToRadians(f.Rotation.z)), m);
  MatrixMultiply(m, MatrixScaleTranslate(f.Scale, f.Position), m);
  return m;
}

// Matrix is the inverse of the placement, taking points from the parent
// into the shape.
void TImplicitFunction::Prepare() {
  Matrix = ImplicitPlacement(*this);
  // A placement with a zero Scale component has determinant 0, so MatrixInvert turns Matrix into
  // the identity and the shape is evaluated unplaced.
  MatrixInvert(Matrix);
}

// Unchecked cast; ImplicitTreeUsable has already confirmed that every child which is used is a
// TImplicitFunction.
static TImplicitFunction* Child(TKComponentList* children, int32_t index) {
  return static_cast<TImplicitFunction*>(children->GetComponent(index));
}

void TImplicitCombine::Prepare() {
  TImplicitFunction::Prepare();
  // Prepares every child, not only the two that Evaluate reads, so every Matrix in the subtree is
  // set before the walk starts.
  for (int32_t i = 0; i < Children->Count; i++) Child(Children, i)->Prepare();
}

void TImplicitWarp::Prepare() {
  TImplicitFunction::Prepare();
  Child(Children, 0)->Prepare();
}

// Negative inside, zero on the surface. Torus check with radii R, r at (R + r, 0, 0): s = 2Rr, so
// s*s = 4R²r², and the second term subtracts the same amount, giving 0.
float TImplicitPrimitive::Evaluate(float x, float y, float z) {
  switch (Kind) {
    case 0: return x * x + y * y + z * z - 1;
    case 1: {
      const float major2 = MajorRadius * MajorRadius, minor2 = MinorRadius * MinorRadius;
      const float s = x * x + y * y + z * z - (major2 + minor2);
      return s * s - 4 * major2 * (minor2 - z * z);
    }
    // Power sends whole exponents through IntPower, so negative coordinates give positive eighth
    // powers.
    case 2: return Power(x, 8) + Power(y, 8) + Power(z, 8) - 1;
    default: return 0;
  }
}

// Each box follows from the formula above it: the sphere and the rounded
// cube lie within |x|, |y|, |z| <= 1; the torus rings the z axis.
bool ImplicitPrimitiveBox(const TImplicitPrimitive& p, Vector3& low, Vector3& high) {
  // Kinds without a formula have no box; the caller gets false and low/high stay unwritten.
  if (p.Kind > 2) return false;
  float ring = std::fabs(p.MajorRadius) + std::fabs(p.MinorRadius);
  high = p.Kind == 1 ? Vector3{ring, ring, std::fabs(p.MinorRadius)} : Vector3{1, 1, 1};
  low = {-high.x, -high.y, -high.z};
  return true;
}

float TImplicitExpression::Evaluate(float x, float y, float z) {
  // The expression's code reads the point from X, Y, Z and leaves its answer in ExpressionResult,
  // so these must be set before RunCode.
  X = x;
  Y = y;
  Z = z;
  RunCode(Expression);
  return ExpressionResult.F;
}

// Smooth blending: zero unless the operands are within Blend/4 of each
// other, then up to Blend/16.
static float BlendTerm(float blend, float d) {
  // The negated test also returns 0 for Blend 0 or NaN. Example: Blend 2, d 0 gives t = -0.25 and
  // 2 * 0.0625 = 0.125, the Blend/16 peak.
  if (!(0.25f * blend > d)) return 0;
  const float t = d / blend - 0.25f;
  return blend * t * t;
}

float TImplicitCombine::Evaluate(float x, float y, float z) {
  const Vector3 p = {x, y, z};
  const float a = EvaluateAt(Child(Children, 0), p);
  const float b = EvaluateAt(Child(Children, 1), p);
  switch (Kind) {
    // Kind 0 is union (min), 1 is intersection (max), 2 subtracts b (max with -b); for 2 the gap
    // is measured between a and -b, hence |a + b|.
    case 0: return std::min(a, b) - BlendTerm(Blend, std::fabs(a - b));
    case 1: return std::max(a, b) + BlendTerm(Blend, std::fabs(a - b));
    case 2: return std::max(a, -b) + BlendTerm(Blend, std::fabs(a + b));
    default: return 0;
  }
}

float TImplicitWarp::Evaluate(float x, float y, float z) {
  const float k = Amount;
  Vector3 p = {x, y, z};
  // Kind 0 turns the xz plane by an angle proportional to y; kind 1 wraps x around a circle of
  // radius 1/Amount; kind 2 stretches x linearly in y. Any other kind passes the point through
  // unchanged.
  if (Kind == 0) {
    const float t = y * k;
    p = {x * std::cos(t) - z * std::sin(t), y, x * std::sin(t) + z * std::cos(t)};
  } else if (Kind == 1) {
    const float t = x * k, r = 1 / k;
    p = {-std::sin(t) * (y - r), std::cos(t) * (y - r) + r, z};
  } else if (Kind == 2) {
    p = {x * (y * k + 1), y, z};
  }
  return EvaluateAt(Child(Children, 0), p);
}

bool ImplicitTreeUsable(TKComponent* node, std::string& problem) {
  TImplicitFunction* f = ComponentAs<TImplicitFunction>(node);
  if (!f) {
    problem = std::string("a ") + node->ClassName() + " stands where an implicit function is expected";
    return false;
  }
  TKComponentList* children = nullptr;
  int32_t needed = 0, used = 0;
  // A combine must have at least two children and all of them are checked; a warp needs one and
  // only its first is checked. Leaves have no children and pass.
  if (TImplicitCombine* combine = ComponentAs<TImplicitCombine>(f)) {
    children = combine->Children, needed = 2, used = children->Count;
  } else if (TImplicitWarp* warp = ComponentAs<TImplicitWarp>(f)) {
    children = warp->Children, needed = 1, used = 1;
  }
  if (!children) return true;
  if (children->Count < needed) {
    problem = std::string("a ") + f->ClassName() + " needs " + (needed == 2 ? "two child functions" : "a child function") +
              " and has " + std::to_string(children->Count);
    return false;
  }
  for (int32_t i = 0; i < used; i++)
    if (!ImplicitTreeUsable(children->GetComponent(i), problem)) return false;
  return true;
}

int64_t ImplicitCubeBudget = MaxImplicitCubes;

void TMeshImplicit::Produce(TContent*, TKArrayList* stack) {
  // The default text is kept only when the list is empty, since || skips the tree check then.
  std::string problem = "its Functions list is empty";
  if (Functions->Count == 0 || !ImplicitTreeUsable(Functions->GetComponent(0), problem)) {
    WarnAbout(this, "TMeshImplicit: " + problem + "; no mesh produced");
    return;
  }
  TImplicitFunction* root = static_cast<TImplicitFunction*>(Functions->GetComponent(0));
  root->Prepare();
  KImplicitRun run;
  run.Root = root;
  run.CubeSize = CubeSize;
  run.Bounds = Bounds;
  run.FullScan = FullScan != 0;
  KImplicitSurface surface;
  {
    KSingleStopReport oneReport;
    PolygonizeSurface(run, surface);
  }
  // Index values are 16-bit, which is why the surface stops at 65536 vertices.
  if (surface.Truncated)
    WarnAbout(this, "TMeshImplicit: the surface needs more than 65536 vertices; the mesh stops there");
  if (surface.CubesExhausted)
    WarnAbout(this, "TMeshImplicit: the walk would enter more than " + std::to_string(run.CubeLimit) + " cubes (" +
                        std::to_string(run.CubeLimit * ImplicitBytesPerCube >> 20) +
                        " MB of memory; FullScan with Bounds above 63?); the mesh stops there");

  TMesh* mesh = CreateComponent<TMesh>();
  const int32_t vertexCount = static_cast<int32_t>(surface.Vertices.size());
  mesh->Allocate(vertexCount, static_cast<int32_t>(surface.Triangles.size()), false, false);
  std::copy(surface.Vertices.begin(), surface.Vertices.end(), mesh->Vertices);
  std::copy(surface.Normals.begin(), surface.Normals.end(), mesh->Normals);
  uint16_t* index = mesh->Indices;
  for (const auto& t : surface.Triangles)
    for (int corner = 2; corner >= 0; corner--) *index++ = static_cast<uint16_t>(t[corner]);
  // The mesh is pushed even when truncated or stopped by the cube limit.
  stack->Add(mesh);
}

}  // namespace kx

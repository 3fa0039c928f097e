// Math: value types shared by every subsystem, and the small library of
// free functions on them.
//
// Vector3, Vector2, Color4, KRect and Matrix4 are plain structs of 32-bit
// floats whose memory layout is part of the project format (component
// properties hold them directly and script code addresses their words).
//
// USAGE
//
// Include "math/kmath.h" and call the global functions. Nothing allocates and
// nothing keeps state except the random generator.
//
// Results and rounding
//   Arguments and results are 32-bit floats. Inside a function, sums and
//   products are carried in double and rounded to float at fixed points, so
//   generated content (noise, random placement) comes out bit-identical on
//   every run. Masked floating point is assumed: x/0 gives +-inf, invalid
//   operations give NaN; no function traps or reports errors.
//
// Vectors
//   Vector3 v = MakeVector3(1, 2, 3), w;
//   VecAdd(v, v, w);          // outputs come last, by reference;
//   VecScale(w, 0.5f, w);     // an output may be the same object as an input
//   VecNormalize(w);          // in place; a zero vector stays zero
//   float len = VecLength(w);
//   VecIsZero tests bit patterns: (-0, 0, 0) is NOT zero.
//   Vector2 has the 2-D subset (Vec2Add ... Vec2Distance) used by collision
//   and steering; SegmentIntersect2D tests two segments for a proper crossing.
//
// Angles
//   Project data stores rotations in turns (1.0 = full turn); convert with
//   CyclesToRadians. Matrix builders and Tan/ArcSin/ArcCos/ArcTan2 use
//   radians.
//
// Matrices
//   Matrix4 uses OpenGL's memory layout: element (row i, column j) at
//   m[4i + j], points are row vectors on the left, translation in m[12..14].
//     Matrix4 place = MatrixScaleTranslate(scale, position);
//     Matrix4 turn  = MatrixRotationY(CyclesToRadians(0.25f));
//     Matrix4 both;
//     MatrixMultiply(place, turn, both);   // applies place first, then turn
//     MatrixTransformPoint(p, both, out);
//     MatrixInvert(both);                  // singular matrices become identity
//
// Random numbers
//   One global generator: RandomState := RandomState * 134775813 + 1 (mod
//   2^32), starting at 0. Content generated at start-up depends on the order
//   of the calls, so never reseed it from the clock. A producer that needs its
//   own sequence saves RandomState, sets it, generates, and restores it.
//     float r = RandomFloat();             // [0, 1)
//     int32_t k = RandomInt(10);           // [0, 10)
//     float a = RandomAround(5, 1);        // [4, 6)
//   A thread that must not touch the global state keeps a state of its own
//   and calls RandomFloatFrom(state): the same recurrence and derivation.
//
// Noise
//   Noise3(x, y, z) is simplex noise with values within about +-0.35;
//   Noise2(x, y) == Noise3(x, y, 0). It is smooth for non-negative inputs.
//   A NaN or infinite coordinate gives 0.
//   Cells are found by truncating toward zero, so for negative inputs the
//   value can jump where a skewed coordinate crosses an integer. Stored
//   projects rely on this exact function; do not "fix" it.
#pragma once

#include <cstdint>

namespace kx {

// std::bit_cast, which the web build's standard library lacks.
template <typename To, typename From>
constexpr To BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}

struct Vector3 { float x, y, z; };
struct Vector2 { float x, y; };
struct Color4 { float r, g, b, a; };
struct KRect { float x1, y1, x2, y2; };
struct Matrix4 { float m[16]; };

static_assert(sizeof(Vector3) == 12 && sizeof(Color4) == 16 && sizeof(KRect) == 16);

// --- Vector3 -----------------------------------------------------------------

Vector3 MakeVector3(float x, float y, float z);
void VecAdd(const Vector3& a, const Vector3& b, Vector3& out);
void VecSub(const Vector3& a, const Vector3& b, Vector3& out);
void VecScale(const Vector3& v, float s, Vector3& out);
void VecDivide(const Vector3& v, float s, Vector3& out);
void VecMultiply(Vector3& a, const Vector3& b);  // a := a * b per component
float VecDot(const Vector3& a, const Vector3& b);
float VecLengthSquared(const Vector3& v);
float VecLength(const Vector3& v);
void VecNormalize(Vector3& v);
void VecClampLength(const Vector3& v, float max, Vector3& out);
void VecCopy(const Vector3& src, Vector3& dst);  // bit-exact copy
bool VecIsZero(const Vector3& v);                // all-zero bit patterns
bool VecIsOne(const Vector3& v);

// --- Vector2 -----------------------------------------------------------------

void Vec2Add(const Vector2& a, const Vector2& b, Vector2& out);
void Vec2Sub(const Vector2& a, const Vector2& b, Vector2& out);
void Vec2Scale(const Vector2& v, float s, Vector2& out);
float Vec2Dot(const Vector2& a, const Vector2& b);
float Vec2Length(const Vector2& v);
void Vec2Normalize(Vector2& v);
float Vec2Distance(const Vector2& p, const Vector2& q);

// True when the open segments a0->a1 and b0->b1 cross (touching at an end
// point does not count). Then distance is the length from a0 to the crossing
// and point the crossing itself. When they do not cross, distance is set to 0
// and point is left alone; for parallel segments neither output is written.
bool SegmentIntersect2D(const Vector2& a0, const Vector2& a1, const Vector2& b0,
                        const Vector2& b1, float& distance, Vector2& point);

// --- Colours -----------------------------------------------------------------

bool ColorIsZero(const Color4& c);  // all-zero bit patterns
// Packs to 8-bit RGBA: bytes in memory read r, g, b, a (a in the high byte).
uint32_t ColorToBytes(const Color4& c);

// --- Scalars -----------------------------------------------------------------

// lo is tested first: with lo > hi, any x below lo gives lo. Inline, as
// per-element loops (particles, pixels) call it.
inline float Clamp(float x, float lo, float hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}
float SmoothStep(float edge0, float edge1, float x);
float MinFloat(float a, float b);
float MaxFloat(float a, float b);
float IntPower(float base, int32_t n);
float Power(float base, float exponent);
float FractionalPart(float x);  // sign of x: -1.25 gives -0.25
// Toward zero. NaN and values outside int32 give INT32_MIN, as the x86
// truncating conversion does.
int32_t TruncateToInt(float x);
// The same for a double, so that a sum can be truncated before it is
// rounded to float.
inline int32_t TruncateDoubleToInt(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(x);
}
// Nearest, ties to even. NaN and values outside int64 give INT64_MIN.
int64_t RoundToInt(float x);
float CeilFloat(float x);
float FloorFloat(float x);
float CyclesToRadians(float turns);
float Tan(float a);
float ArcSin(float x);
float ArcCos(float x);
float ArcTan2(float y, float x);

// --- Matrices (angles in radians) ---------------------------------------------

inline constexpr Matrix4 MatrixIdentity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// Same matrices as glRotate about the unit axes: counter-clockwise when
// looking down the axis toward the origin.
Matrix4 MatrixRotationX(float a);
Matrix4 MatrixRotationY(float a);
Matrix4 MatrixRotationZ(float a);
Matrix4 MatrixScaleTranslate(const Vector3& scale, const Vector3& translate);
// product := a then b (row vectors). product may be the same object as a or b.
void MatrixMultiply(const Matrix4& a, const Matrix4& b, Matrix4& product);
void MatrixTransformPoint(const Vector3& p, const Matrix4& m, Vector3& out);
void MatrixScale(Matrix4& m, float s);
// Determinant of the top-left n x n block (n up to 4).
float MatrixDeterminant(const Matrix4& m, int n);
void MatrixAdjugate(const Matrix4& m, Matrix4& out);  // out may be m
// In place; a (nearly) singular matrix, |det| < 1e-40, becomes the identity.
void MatrixInvert(Matrix4& m);

// --- Random numbers ----------------------------------------------------------

extern uint32_t RandomState;

float RandomFloat();                         // [0, 1)
float RandomFloatFrom(uint32_t& state);      // the same, on a generator state of the caller's own
int32_t RandomInt(int32_t n);                // [0, n) for n > 0
float RandomAround(float base, float spread);  // [base - spread, base + spread)
// The state `steps` steps of the recurrence after `state`. AdvanceRandom
// composes the step with itself by squaring, in time logarithmic in steps;
// AdvanceRandomPlain takes the steps one at a time and is kept to check it.
uint32_t AdvanceRandom(uint32_t state, uint64_t steps);
uint32_t AdvanceRandomPlain(uint32_t state, uint64_t steps);

// --- Noise -------------------------------------------------------------------

inline constexpr int NoiseTable[8] = {0x15, 0x38, 0x32, 0x2C, 0x0D, 0x13, 0x07, 0x2A};

float Noise3(float x, float y, float z);
float Noise2(float x, float y);

}  // namespace kx

// 4x4 matrices: layout, rotation sense, product order, determinant, inverse.

#include <gtest/gtest.h>

#include <cmath>

#include "math/kmath.h"

using namespace kx;

namespace {

// A quarter turn in radians; since it is a rounded float, the rotation tests compare within a
// tolerance rather than exactly.
constexpr float kHalfPi = 1.57079632679f;

// Takes the 16 values in storage order, four to a row, so the fourth group of four is the last
// row, where MatrixScaleTranslate puts its translation.
Matrix4 FromRows(const float (&rows)[16]) {
  Matrix4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = rows[i];
  return m;
}

// A tolerance of 0 demands bit-equal elements; the message names the storage index of the first
// element that misses.
void ExpectMatrixNear(const Matrix4& expected, const Matrix4& actual, float tolerance = 1e-6f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected.m[i], actual.m[i], tolerance) << "element " << i;
}

// Compares only x, y and z, with a fixed tolerance of 1e-6.
void ExpectPointNear(const Vector3& expected, const Vector3& actual) {
  EXPECT_NEAR(expected.x, actual.x, 1e-6f);
  EXPECT_NEAR(expected.y, actual.y, 1e-6f);
  EXPECT_NEAR(expected.z, actual.z, 1e-6f);
}

// Wraps the out-parameter call so transforms can nest inside expressions, as in Transform(b,
// Transform(a, p)).
Vector3 Transform(const Matrix4& m, const Vector3& p) {
  Vector3 out;
  MatrixTransformPoint(p, m, out);
  return out;
}

// Generic matrices with no zero elements in awkward places; their
// determinants were worked out by hand (72 and -103).
const Matrix4 kA = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2});
const Matrix4 kB = FromRows({2, -1, 0, 3, 1, 4, -2, 0, 0, 5, 1, -1, 3, 0, 2, 1});

TEST(MatrixTest, IdentityAndScaleTranslateLayout) {
  // Indices 0, 5, 10 and 15 are the only ones divisible by 5 below 16, and they form the diagonal
  // of a row-stored 4x4.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(MatrixIdentity.m[i], i % 5 == 0 ? 1.0f : 0.0f);

  const Matrix4 m = MatrixScaleTranslate({2, 3, 4}, {10, 20, 30});
  const Matrix4 expected = FromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 20, 30, 1});
  ExpectMatrixNear(expected, m, 0);
  // Scales first, then translates.
  ExpectPointNear({12, 23, 34}, Transform(m, {1, 1, 1}));
}

TEST(MatrixTest, RotationsTurnCounterClockwiseAboutTheirAxis) {
  // The last case uses an arbitrary angle: a point on the axis of rotation stays put whatever the
  // angle.
  struct Case { const char* name; Matrix4 m; Vector3 from, to; };
  const Case cases[] = {
      {"X: y to z", MatrixRotationX(kHalfPi), {0, 1, 0}, {0, 0, 1}},
      {"X: z to -y", MatrixRotationX(kHalfPi), {0, 0, 1}, {0, -1, 0}},
      {"Y: z to x", MatrixRotationY(kHalfPi), {0, 0, 1}, {1, 0, 0}},
      {"Y: x to -z", MatrixRotationY(kHalfPi), {1, 0, 0}, {0, 0, -1}},
      {"Z: x to y", MatrixRotationZ(kHalfPi), {1, 0, 0}, {0, 1, 0}},
      {"Z: y to -x", MatrixRotationZ(kHalfPi), {0, 1, 0}, {-1, 0, 0}},
      {"Z: axis fixed", MatrixRotationZ(0.7f), {0, 0, 5}, {0, 0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPointNear(c.to, Transform(c.m, c.from));
  }
}

TEST(MatrixTest, MultiplyAppliesFirstArgumentFirst) {
  const Matrix4 place = MatrixScaleTranslate({2, 2, 2}, {1, 0, 0});
  const Matrix4 turn = MatrixRotationY(kHalfPi);
  Matrix4 placeThenTurn, turnThenPlace;
  // Points multiply as rows on the left and the product is first times second, so the first
  // argument acts on the point first.
  MatrixMultiply(place, turn, placeThenTurn);
  MatrixMultiply(turn, place, turnThenPlace);
  // (1,0,0) -> scaled and moved to (3,0,0) -> turned about Y to (0,0,-3).
  ExpectPointNear({0, 0, -3}, Transform(placeThenTurn, {1, 0, 0}));
  // (1,0,0) -> turned to (0,0,-1) -> scaled and moved to (1,0,-2).
  ExpectPointNear({1, 0, -2}, Transform(turnThenPlace, {1, 0, 0}));
}

TEST(MatrixTest, MultiplyMatchesSuccessiveTransformsAndMayAlias) {
  // Transforming a point ignores the last column, so compare on affine ones.
  const Matrix4 affineA = FromRows({1, 2, 3, 0, 5, 6, 7, 0, 2, 6, 4, 0, 3, 1, 1, 1});
  const Matrix4 affineB = FromRows({2, -1, 0, 0, 1, 4, -2, 0, 0, 5, 1, 0, 3, 0, 2, 1});
  Matrix4 affineProduct;
  MatrixMultiply(affineA, affineB, affineProduct);
  const Vector3 p{0.5f, -2, 3};
  // Applying A and then B to p must match applying their product once.
  ExpectPointNear(Transform(affineB, Transform(affineA, p)), Transform(affineProduct, p));

  Matrix4 product;
  MatrixMultiply(kA, kB, product);
  // Row-by-column sums: P[4i+j] = sum A[4i+k] B[4k+j].
  EXPECT_EQ(product.m[0], 1 * 2 + 2 * 1 + 3 * 0 + 4 * 3);
  EXPECT_EQ(product.m[7], 5 * 3 + 6 * 0 + 7 * -1 + 8 * 1);

  // The output is the same object as an input on each side; the exact match shows that writing the
  // result does not disturb the operands the computation still reads.
  Matrix4 aliasLeft = kA;
  MatrixMultiply(aliasLeft, kB, aliasLeft);
  ExpectMatrixNear(product, aliasLeft, 0);
  Matrix4 aliasRight = kB;
  MatrixMultiply(kA, aliasRight, aliasRight);
  ExpectMatrixNear(product, aliasRight, 0);
}

TEST(MatrixTest, TransformPointMayAlias) {
  Vector3 p{1, 2, 3};
  // A quarter turn about z maps (x, y) to (-y, x), so (1, 2, 3) becomes (-2, 1, 3), written back
  // over the input.
  MatrixTransformPoint(p, MatrixRotationZ(kHalfPi), p);
  ExpectPointNear({-2, 1, 3}, p);
}

TEST(MatrixTest, Scale) {
  Matrix4 m = kA;
  MatrixScale(m, -0.5f);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], kA.m[i] * -0.5f);
}

TEST(MatrixTest, Determinant) {
  // n picks the leading n-by-n block. The scale case gives 2·3·4 = 24 because the matrix is lower
  // triangular: its translation sits in the last row, beside a last column of 0, 0, 0, 1.
  struct Case { const char* name; Matrix4 m; int n; float expected; };
  const Case cases[] = {
      {"identity", MatrixIdentity, 4, 1},
      {"scale", MatrixScaleTranslate({2, 3, 4}, {7, 8, 9}), 4, 24},
      {"A", kA, 4, 72},
      {"B", kB, 4, -103},
      {"B top-left 3x3", kB, 3, 29},  // 2(4 + 10) + 1(1 - 0) + 0
      {"A top-left 2x2", kA, 2, 1 * 6 - 2 * 5},
      {"rows swapped", FromRows({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 4, -1},
      {"zero row", FromRows({1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3}), 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatrixDeterminant(c.m, c.n), c.expected);
  }
}

TEST(MatrixTest, AdjugateTimesMatrixIsDeterminantTimesIdentity) {
  Matrix4 adj, product;
  MatrixAdjugate(kA, adj);
  // A times its adjugate is det(A)·I, here 72 on the diagonal; the looser 1e-4 tolerance allows
  // for the larger sums.
  MatrixMultiply(kA, adj, product);
  Matrix4 expected = MatrixIdentity;
  MatrixScale(expected, 72);
  ExpectMatrixNear(expected, product, 1e-4f);

  Matrix4 inPlace = kA;
  MatrixAdjugate(inPlace, inPlace);
  ExpectMatrixNear(adj, inPlace, 0);
}

TEST(MatrixTest, InvertGeneralMatrix) {
  // The third matrix mixes a fractional and a negative scale with a translation.
  for (const Matrix4& original : {kA, kB, MatrixScaleTranslate({2, 0.5f, -4}, {1, 2, 3})}) {
    Matrix4 inverse = original, product;
    MatrixInvert(inverse);
    MatrixMultiply(original, inverse, product);
    ExpectMatrixNear(MatrixIdentity, product, 1e-5f);
  }
}

TEST(MatrixTest, InvertRotationGivesOppositeRotation) {
  // 2.9 lies close to a half turn, and -1.2 checks a clockwise angle.
  for (float a : {0.3f, -1.2f, 2.9f}) {
    SCOPED_TRACE(a);
    Matrix4 m = MatrixRotationZ(a);
    MatrixInvert(m);
    ExpectMatrixNear(MatrixRotationZ(-a), m);
  }
}

TEST(MatrixTest, InvertSingularGivesIdentity) {
  struct Case { const char* name; Matrix4 m; };
  const Case cases[] = {
      {"zero row", FromRows({1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3})},
      {"equal rows", FromRows({1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3})},
      {"all zero", FromRows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"det 1e-41", MatrixScaleTranslate({1e-20f, 1e-21f, 1}, {0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix4 m = c.m;
    MatrixInvert(m);
    // Singular inputs yield the identity exactly, not merely something near it.
    ExpectMatrixNear(MatrixIdentity, m, 0);
  }
}

TEST(MatrixTest, InvertTinyButRegularDeterminant) {
  // det = 1e-38 is above the 1e-40 cut-off, so the matrix is really inverted.
  Matrix4 m = MatrixScaleTranslate({1e-19f, 1e-19f, 1}, {0, 0, 0});
  MatrixInvert(m);
  // The inverse scale is 1/1e-19 = 1e19; a tolerance of 1e13 allows a relative error of 1e-6.
  EXPECT_NEAR(m.m[0], 1e19f, 1e13f);
  EXPECT_NEAR(m.m[5], 1e19f, 1e13f);
  EXPECT_NEAR(m.m[10], 1, 1e-6f);
}

}  // namespace

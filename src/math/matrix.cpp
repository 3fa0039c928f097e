// 4x4 matrices in OpenGL memory layout: element (row i, column j) at
// m[4i + j], points are row vectors multiplied on the left.

#include <cmath>

#include "math/kmath.h"

namespace kx {

Matrix4 MatrixRotationX(float a) {
  const float c = static_cast<float>(std::cos(double(a)));
  const float s = static_cast<float>(std::sin(double(a)));
  Matrix4 m = MatrixIdentity;
  m.m[5] = c;
  m.m[6] = s;
  m.m[9] = -s;
  m.m[10] = c;
  return m;
}

Matrix4 MatrixRotationY(float a) {
  const float c = static_cast<float>(std::cos(double(a)));
  const float s = static_cast<float>(std::sin(double(a)));
  Matrix4 m = MatrixIdentity;
  m.m[0] = c;
  m.m[2] = -s;
  m.m[8] = s;
  m.m[10] = c;
  return m;
}

Matrix4 MatrixRotationZ(float a) {
  const float c = static_cast<float>(std::cos(double(a)));
  const float s = static_cast<float>(std::sin(double(a)));
  Matrix4 m = MatrixIdentity;
  m.m[0] = c;
  m.m[1] = s;
  m.m[4] = -s;
  m.m[5] = c;
  return m;
}

Matrix4 MatrixScaleTranslate(const Vector3& scale, const Vector3& translate) {
  Matrix4 m = MatrixIdentity;
  m.m[0] = scale.x;
  m.m[5] = scale.y;
  m.m[10] = scale.z;
  m.m[12] = translate.x;
  m.m[13] = translate.y;
  m.m[14] = translate.z;
  return m;
}

void MatrixMultiply(const Matrix4& a, const Matrix4& b, Matrix4& product) {
  // Built in a local so that product may alias a or b.
  Matrix4 p;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += double(a.m[4 * i + k]) * b.m[4 * k + j];
      p.m[4 * i + j] = static_cast<float>(sum);
    }
  product = p;
}

void MatrixTransformPoint(const Vector3& p, const Matrix4& m, Vector3& out) {
  const double x = p.x, y = p.y, z = p.z;
  const float ox = static_cast<float>(x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12]);
  const float oy = static_cast<float>(x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13]);
  const float oz = static_cast<float>(x * m.m[2] + y * m.m[6] + z * m.m[10] + m.m[14]);
  out = Vector3{ox, oy, oz};
}

void MatrixScale(Matrix4& m, float s) {
  for (float& e : m.m) e *= s;
}

// Copies the block without row r and column c into the top-left of a fresh
// 4-wide layout, keeping the order of the remaining rows and columns.
static Matrix4 Minor(const Matrix4& m, int n, int r, int c) {
  Matrix4 out{};
  int di = 0;
  for (int i = 0; i < n; ++i) {
    if (i == r) continue;
    int dj = 0;
    for (int j = 0; j < n; ++j) {
      if (j == c) continue;
      out.m[4 * di + dj] = m.m[4 * i + j];
      ++dj;
    }
    ++di;
  }
  return out;
}

float MatrixDeterminant(const Matrix4& m, int n) {
  if (n <= 0) return 1.0f;  // empty product
  if (n == 1) return m.m[0];
  if (n == 2) return static_cast<float>(double(m.m[0]) * m.m[5] - double(m.m[1]) * m.m[4]);
  // Cofactor expansion along the first column; each minor's determinant is
  // rounded to float as it is returned, as the stored content expects.
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += double(Power(-1.0f, float(i))) * m.m[4 * i] *
           MatrixDeterminant(Minor(m, n, i, 0), n - 1);
  return static_cast<float>(sum);
}

void MatrixAdjugate(const Matrix4& m, Matrix4& out) {
  Matrix4 adj;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const float minor = MatrixDeterminant(Minor(m, 4, i, j), 3);
      adj.m[i + 4 * j] = (i + j) % 2 == 0 ? minor : -minor;
    }
  out = adj;
}

void MatrixInvert(Matrix4& m) {
  const float d = MatrixDeterminant(m, 4);
  // 1e-40f is subnormal; anything smaller in magnitude counts as singular.
  if (std::fabs(d) < 1e-40f) {
    m = MatrixIdentity;
    return;
  }
  MatrixAdjugate(m, m);
  MatrixScale(m, 1.0f / d);
}

}  // namespace kx

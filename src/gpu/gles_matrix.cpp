// Matrices and matrix stacks of the ES 2 path, computed as OpenGL 1.1
// defines them.
#include <cmath>

#include "gpu/gpu_local.h"

namespace kx {

// Column-major product a * b: element (row, column) sums row of a times column of b, so a vertex
// transformed by the result meets b first, then a. The result is built in a local, so a caller may
// assign it back to a or b.
KGlesMatrix GlesMultiply(const KGlesMatrix& a, const KGlesMatrix& b) {
  KGlesMatrix r;
  for (int column = 0; column < 4; column++) {
    for (int row = 0; row < 4; row++) {
      float sum = 0;
      for (int k = 0; k < 4; k++) sum += a.M[k * 4 + row] * b.M[column * 4 + k];
      r.M[column * 4 + row] = sum;
    }
  }
  return r;
}

// The axis is normalised; a zero axis leaves the identity.
KGlesMatrix GlesRotation(float degrees, float x, float y, float z) {
  KGlesMatrix r;
  const float length = std::sqrt(x * x + y * y + z * z);
  if (length == 0) return r;
  x /= length;
  y /= length;
  z /= length;
  const double radians = degrees * 3.14159265358979323846 / 180.0;
  const float c = static_cast<float>(std::cos(radians)), s = static_cast<float>(std::sin(radians));
  const float t = 1 - c;
  // Laid out column by column, as M is. For 90 degrees about z (c = 0, s = 1, t = 1) the first
  // column is (0, 1, 0, 0), which takes x to y.
  const float m[16] = {x * x * t + c,     y * x * t + z * s, x * z * t - y * s, 0,
                       x * y * t - z * s, y * y * t + c,     y * z * t + x * s, 0,
                       x * z * t + y * s, y * z * t - x * s, z * z * t + c,     0,
                       0,                 0,                 0,                 1};
  for (int i = 0; i < 16; i++) r.M[i] = m[i];
  return r;
}

// Example: l = -1, r = 1, b = -1, t = 1, n = 1, f = 3 gives M[0] = M[5] = 1, M[8] = M[9] = 0,
// M[10] = -2 and M[14] = -3.
KGlesMatrix GlesFrustum(double l, double r, double b, double t, double n, double f) {
  KGlesMatrix m;
  m.M[0] = static_cast<float>(2 * n / (r - l));
  m.M[5] = static_cast<float>(2 * n / (t - b));
  m.M[8] = static_cast<float>((r + l) / (r - l));
  m.M[9] = static_cast<float>((t + b) / (t - b));
  m.M[10] = static_cast<float>(-(f + n) / (f - n));
  // Row 3 of column 2 is -1, so clip w becomes minus the eye-space z; M[15] is then cleared from
  // the identity's 1.
  m.M[11] = -1;
  m.M[14] = static_cast<float>(-2 * f * n / (f - n));
  m.M[15] = 0;
  return m;
}

// Example: l = 0, r = 2 gives M[0] = 1 and M[12] = -1, which maps x = 0 to -1 and x = 2 to 1.
KGlesMatrix GlesOrtho(double l, double r, double b, double t, double n, double f) {
  KGlesMatrix m;
  m.M[0] = static_cast<float>(2 / (r - l));
  m.M[5] = static_cast<float>(2 / (t - b));
  m.M[10] = static_cast<float>(-2 / (f - n));
  m.M[12] = static_cast<float>(-(r + l) / (r - l));
  m.M[13] = static_cast<float>(-(t + b) / (t - b));
  m.M[14] = static_cast<float>(-(f + n) / (f - n));
  return m;
}

// Computes out = m * in. out is written row by row while in is still being read, so the two must
// not share storage.
void GlesTransform(const KGlesMatrix& m, const float in[4], float out[4]) {
  for (int row = 0; row < 4; row++)
    out[row] = m.M[row] * in[0] + m.M[4 + row] * in[1] + m.M[8 + row] * in[2] + m.M[12 + row] * in[3];
}

void GlesNormalMatrix(const KGlesMatrix& m, float out[9]) {
  const float a = m.M[0], b = m.M[4], c = m.M[8];
  const float d = m.M[1], e = m.M[5], f = m.M[9];
  const float g = m.M[2], h = m.M[6], i = m.M[10];
  const float cofactors[9] = {e * i - f * h, -(d * i - f * g), d * h - e * g,
                              -(b * i - c * h), a * i - c * g, -(a * h - b * g),
                              b * f - c * e, -(a * f - c * d), a * e - b * d};
  const float det = a * cofactors[0] + b * cofactors[1] + c * cofactors[2];
  // The inverse transpose is the cofactor matrix over the determinant;
  // column j of the result holds the cofactors of column j of m.
  for (int j = 0; j < 3; j++)
    for (int k = 0; k < 3; k++) out[j * 3 + k] = det != 0 ? cofactors[k * 3 + j] / det : 0;
}

void KGlesMatrixStack::Push() {
  // Copies the top onto a new level. At Depth levels the push is dropped without an error.
  if (Levels.size() < Depth) Levels.push_back(Levels.back());
}

void KGlesMatrixStack::Pop() {
  // The last level is never popped, so Top always has a matrix to return.
  if (Levels.size() > 1) Levels.pop_back();
}

KGlesMatrixStack& GlesCurrentStack() {
  // Texture mode selects the active unit's stack. Any other mode value, valid or not, falls to the
  // modelview stack.
  switch (Gles.State.Transform.MatrixMode) {
    case GL_PROJECTION: return Gles.Projection;
    case GL_TEXTURE: return Gles.Texture[Gles.State.Textures.Active];
    default: return Gles.ModelView;
  }
}

}  // namespace kx

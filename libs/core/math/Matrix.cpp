// Matrix products, inverse, projection and view builders, and quaternion conversion.
#include "core/math/Matrix.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace mrv {

// Builds, combines, applies and inverts transforms for row vectors, and converts rotations to and
// from quaternions. The builders put translation in row 3, and the transform functions read it
// from there, so the two sides must change together. Multiply and Invert gather their whole result
// in locals before writing, because their output may be the storage they read from. FromQuaternion
// and QuaternionFromMatrix share one sign convention and undo each other for rotations, up to the
// quaternion's overall sign.
Matrix3x3 Matrix3x3::FromQuaternion(const Quaternion& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  // q must have unit length. A quarter turn about z, (0, 0, 0.7071, 0.7071), gives row 0 = (0, 1,
  // 0), so x turns to y.
  return FromRows({1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                  {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                  {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)});
}

bool Matrix4x4::operator==(const Matrix4x4& o) const {
  for (int i = 0; i < 16; ++i)
    if (m[i] != o.m[i]) return false;
  return true;
}

Matrix4x4 Matrix4x4::Zero() {
  Matrix4x4 out;
  std::memset(out.m, 0, sizeof(out.m));
  return out;
}

Matrix4x4 Matrix4x4::FromRows(const Vector4& r0, const Vector4& r1, const Vector4& r2, const Vector4& r3) {
  Matrix4x4 out;
  out.SetRow(0, r0);
  out.SetRow(1, r1);
  out.SetRow(2, r2);
  out.SetRow(3, r3);
  return out;
}

Matrix4x4 Matrix4x4::Translation(const Vector3& t) {
  Matrix4x4 out;
  out(3, 0) = t.x;
  out(3, 1) = t.y;
  out(3, 2) = t.z;
  return out;
}

Matrix4x4 Matrix4x4::Scaling(const Vector3& s) {
  Matrix4x4 out;
  out(0, 0) = s.x;
  out(1, 1) = s.y;
  out(2, 2) = s.z;
  return out;
}

Matrix4x4 Matrix4x4::FromRotation(const Matrix3x3& r, const Vector3& t) {
  Matrix4x4 out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out(i, j) = r(i, j);
  out(3, 0) = t.x;
  out(3, 1) = t.y;
  out(3, 2) = t.z;
  return out;
}

void Multiply(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b) {
#if defined(__SSE__)
  // These aligned loads need addresses that are multiples of 16, which the alignas on Matrix4x4
  // provides.
  const __m128 b0 = _mm_load_ps(b.m), b1 = _mm_load_ps(b.m + 4), b2 = _mm_load_ps(b.m + 8),
               b3 = _mm_load_ps(b.m + 12);
  __m128 rows[4];
  // Row i of the product is the sum of b's rows weighted by row i of a. Storing waits until all
  // four rows are done, which is what lets out alias a or b.
  for (int i = 0; i < 4; ++i) {
    const float* ar = a.m + 4 * i;
    __m128 r = _mm_mul_ps(_mm_set1_ps(ar[0]), b0);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(ar[1]), b1));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(ar[2]), b2));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(ar[3]), b3));
    rows[i] = r;
  }
  for (int i = 0; i < 4; ++i) _mm_store_ps(out.m + 4 * i, rows[i]);
#else
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[4 * i + k] * b.m[4 * k + j];
      r[4 * i + j] = s;
    }
  std::memcpy(out.m, r, sizeof(r));
#endif
}

Vector4 TransformPoint(const Vector3& p, const Matrix4x4& m) {
  Vector4 out;
  for (int j = 0; j < 4; ++j) out[j] = p.x * m(0, j) + p.y * m(1, j) + p.z * m(2, j) + m(3, j);
  return out;
}

Vector3 TransformPointAffine(const Vector3& p, const Matrix4x4& m) { return TransformPoint(p, m).XYZ(); }

Vector3 TransformDirection(const Vector3& v, const Matrix4x4& m) {
  Vector3 out;
  for (int j = 0; j < 3; ++j) out[j] = v.x * m(0, j) + v.y * m(1, j) + v.z * m(2, j);
  return out;
}

Vector4 Transform(const Vector4& v, const Matrix4x4& m) {
  Vector4 out;
  for (int j = 0; j < 4; ++j) out[j] = v.x * m(0, j) + v.y * m(1, j) + v.z * m(2, j) + v.w * m(3, j);
  return out;
}

Vector3 Transform(const Vector3& v, const Matrix3x3& m) {
  Vector3 out;
  for (int j = 0; j < 3; ++j) out[j] = v.x * m(0, j) + v.y * m(1, j) + v.z * m(2, j);
  return out;
}

void BuildPerspectiveMatrixCot(Matrix4x4& out, float cotHalfFov, float aspect, float n, float f) {
  out = Matrix4x4::Zero();
  out(0, 0) = cotHalfFov / aspect;
  out(1, 1) = cotHalfFov;
  // The two depth terms map n to -w and f to +w: with n = 1 and f = 3, z becomes 2z - 3, so z = 1
  // gives -1 and z = 3 gives 3. n and f must differ.
  out(2, 2) = (f + n) / (f - n);
  out(2, 3) = 1.0f;
  out(3, 2) = -2.0f * n * f / (f - n);
}

void BuildPerspectiveMatrix(Matrix4x4& out, float fovY, float aspect, float n, float f) {
  BuildPerspectiveMatrixCot(out, 1.0f / std::tan(fovY * 0.5f), aspect, n, f);
}

void BuildOrthographicMatrix(Matrix4x4& out, float l, float r, float b, float t, float n, float f) {
  out = Matrix4x4::Zero();
  out(0, 0) = 2.0f / (r - l);
  out(1, 1) = 2.0f / (t - b);
  out(2, 2) = 2.0f / (f - n);
  // The offset recentres the range: for l = 0 and r = 800 the scale is 0.0025 and the offset -1,
  // so 0 maps to -1 and 800 to 1. Each pair of limits must differ.
  out(3, 0) = -(r + l) / (r - l);
  out(3, 1) = -(t + b) / (t - b);
  out(3, 2) = -(f + n) / (f - n);
  out(3, 3) = 1.0f;
}

void Matrix4x4::Invert(Matrix4x4& matrix, float* determinant) {
  const float* a = matrix.m;
  // a points into the matrix itself, so the cofactors are gathered here; writing them in place
  // would spoil the inputs of later ones.
  float inv[16];
  // Cofactors, laid out already transposed (the adjugate).
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

  const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  if (determinant) *determinant = det;
  // No tolerance is applied: a uniform scale of 0.01 has a determinant of about 1e-6 and is still
  // inverted. On this return the matrix keeps its old contents.
  if (det == 0.0f || std::isnan(det)) return;
  const float r = 1.0f / det;
  for (int i = 0; i < 16; ++i) matrix.m[i] = inv[i] * r;
}

void BuildLookAtMatrix(Matrix4x4& out, const Vector3& eye, const Vector3& target, const Vector3& up,
                       float distance) {
  Vector3 point = target;
  // With eye (10, 0, 0), target (0, 0, 1) and distance 5, the point is (10, 0, 5). A point that
  // happens to lie one unit from the origin is also read as a direction.
  if (std::fabs(LengthSq(target) - 1.0f) < 1e-6f) point = eye + target * distance;
  const Vector3 f = Normalize(point - eye);
  const Vector3 s = Normalize(Cross(up, f));
  const Vector3 u = Normalize(Cross(f, s));
  // The axes fill the columns, so p x M takes the dot product of p with each of them; row 3 then
  // moves the eye to the origin.
  out = Matrix4x4::FromRows({s.x, u.x, f.x, 0.0f}, {s.y, u.y, f.y, 0.0f}, {s.z, u.z, f.z, 0.0f},
                            {-Dot(s, eye), -Dot(u, eye), -Dot(f, eye), 1.0f});
}

void ComputeLookAtRotation(Matrix4x4& out, const Vector3d& eye, const Vector3d& target, const Vector3d& up) {
  const Vector3d f = Normalize(target - eye);
  // Normalize leaves a zero vector as it is, so an up parallel to f gives zero columns for s and u
  // rather than NaN.
  const Vector3d s = Normalize(Cross(up, f));
  const Vector3d u = Normalize(Cross(f, s));
  const auto n = [](double v) { return float(v); };
  out = Matrix4x4::FromRows({n(s.x), n(u.x), n(f.x), 0.0f}, {n(s.y), n(u.y), n(f.y), 0.0f},
                            {n(s.z), n(u.z), n(f.z), 0.0f},
                            {n(-Dot(s, eye)), n(-Dot(u, eye)), n(-Dot(f, eye)), 1.0f});
}

Quaternion& QuaternionFromMatrix(Quaternion& out, const Matrix3x3& m) {
  const float trace = m(0, 0) + m(1, 1) + m(2, 2);
  // For a rotation the trace is 4w^2 - 1, so a positive one means |w| > 0.5 and a divisor well
  // away from zero. The identity has trace 3, root 2 and w = 1.
  if (trace > 0.0f) {
    const float root = std::sqrt(trace + 1.0f);
    const float s = 0.5f / root;
    out.w = 0.5f * root;
    out.x = (m(1, 2) - m(2, 1)) * s;
    out.y = (m(2, 0) - m(0, 2)) * s;
    out.z = (m(0, 1) - m(1, 0)) * s;
    return out;
  }
  static const int next[3] = {1, 2, 0};
  // The largest diagonal entry marks the largest vector component, which keeps the divisor large.
  // A half turn about x has diagonal (1, -1, -1), giving i = 0, arg = 4 and q[0] = 1.
  int i = m(1, 1) > m(0, 0) ? 1 : 0;
  if (m(2, 2) > m(i, i)) i = 2;
  // j and k follow i cyclically, which keeps the sign of the difference used for w correct.
  const int j = next[i], k = next[j];
  const float arg = m(i, i) - m(j, j) - m(k, k) + 1.0f;
  // Rounding can push arg below zero; the clamp here and the zero test for s avoid a NaN root and
  // a division by zero.
  const float r = arg > 0.0f ? std::sqrt(arg) : 0.0f;
  const float s = r == 0.0f ? 0.0f : 0.5f / r;
  float q[3];
  q[i] = 0.5f * r;
  out.w = (m(j, k) - m(k, j)) * s;
  q[j] = (m(i, j) + m(j, i)) * s;
  q[k] = (m(k, i) + m(i, k)) * s;
  out.x = q[0];
  out.y = q[1];
  out.z = q[2];
  return out;
}

}  // namespace mrv

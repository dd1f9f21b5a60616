// 3x3 and 4x4 matrices of the maths library.
//
// One convention everywhere: row vectors multiplied on the left, p' = p x M. Rows 0-2 of a
// transform are the images of the x, y and z axes, row 3 the translation, and A x B applies A
// first (a point reaches clip space as p x View x Projection). View space is left-handed
// (+z into the screen); clip z runs from -w (near) to +w (far).
#pragma once

#include "core/math/DoubleVector.h"
#include "core/math/Vector.h"

namespace mrv {

struct Matrix3x3 {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  float& operator()(int r, int c) { return m[3 * r + c]; }
  float operator()(int r, int c) const { return m[3 * r + c]; }
  Vector3 Row(int r) const { return {m[3 * r], m[3 * r + 1], m[3 * r + 2]}; }
  void SetRow(int r, const Vector3& v) { m[3 * r] = v.x; m[3 * r + 1] = v.y; m[3 * r + 2] = v.z; }

  static Matrix3x3 Identity() { return {}; }
  static Matrix3x3 FromRows(const Vector3& r0, const Vector3& r1, const Vector3& r2) {
    Matrix3x3 out;
    out.SetRow(0, r0);
    out.SetRow(1, r1);
    out.SetRow(2, r2);
    return out;
  }
  // Rotation rows of a unit quaternion (the transpose of the column-vector form).
  static Matrix3x3 FromQuaternion(const Quaternion& q);
};

struct alignas(16) Matrix4x4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float& operator()(int r, int c) { return m[4 * r + c]; }
  float operator()(int r, int c) const { return m[4 * r + c]; }
  Vector4 Row(int r) const { return {m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]}; }
  Vector4 Column(int c) const { return {m[c], m[4 + c], m[8 + c], m[12 + c]}; }
  void SetRow(int r, const Vector4& v) {
    m[4 * r] = v.x; m[4 * r + 1] = v.y; m[4 * r + 2] = v.z; m[4 * r + 3] = v.w;
  }
  bool operator==(const Matrix4x4& o) const;

  static Matrix4x4 Identity() { return {}; }
  static Matrix4x4 Zero();
  static Matrix4x4 FromRows(const Vector4& r0, const Vector4& r1, const Vector4& r2, const Vector4& r3);
  static Matrix4x4 Translation(const Vector3& t);
  static Matrix4x4 Scaling(const Vector3& s);
  static Matrix4x4 FromRotation(const Matrix3x3& r, const Vector3& translation = {});

  // Replaces the matrix by its inverse unless the determinant is 0 or NaN. The determinant is
  // stored through `determinant` (when not null) before that test.
  static void Invert(Matrix4x4& matrix, float* determinant);
};

// out = a x b (a applied first). out may alias a or b.
void Multiply(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b);
inline Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
  Matrix4x4 out;
  Multiply(out, a, b);
  return out;
}

// p x M for a point (w = 1); the full four-component result.
Vector4 TransformPoint(const Vector3& p, const Matrix4x4& m);
// p x M for a point, dropping w (affine transforms).
Vector3 TransformPointAffine(const Vector3& p, const Matrix4x4& m);
// v x M for a direction: rows 0-2 only.
Vector3 TransformDirection(const Vector3& v, const Matrix4x4& m);
// v x M with all four components.
Vector4 Transform(const Vector4& v, const Matrix4x4& m);
Vector3 Transform(const Vector3& v, const Matrix3x3& m);

// Perspective projection: vertical field of view in radians; clip w equals view z.
void BuildPerspectiveMatrix(Matrix4x4& out, float fovY, float aspect, float nearZ, float farZ);
// Perspective projection from cot(fov/2) directly.
void BuildPerspectiveMatrixCot(Matrix4x4& out, float cotHalfFov, float aspect, float nearZ, float farZ);
void BuildOrthographicMatrix(Matrix4x4& out, float left, float right, float bottom, float top, float nearZ,
                             float farZ);

// View matrix from eye towards target. A target of unit length is a direction (the point
// eye + target x distance is looked at); any other target is a point and distance is unused.
void BuildLookAtMatrix(Matrix4x4& out, const Vector3& eye, const Vector3& target, const Vector3& up,
                       float distance);

// The same left-handed look-at from a target point, worked out in double precision and narrowed
// to floats at the end.
void ComputeLookAtRotation(Matrix4x4& out, const Vector3d& eye, const Vector3d& target, const Vector3d& up);

// Quaternion of a rotation matrix in the row-vector convention; not renormalised.
Quaternion& QuaternionFromMatrix(Quaternion& out, const Matrix3x3& m);

}  // namespace mrv

// Double-precision points and rotations: the camera keeps its points (world units, y up) and its
// rotations in these, and narrows them to Vector3 and Quaternion for rendering.
#pragma once

#include <cmath>

#include "core/math/Vector.h"

namespace mrv {

struct Vector3d {
  double x = 0.0, y = 0.0, z = 0.0;

  constexpr Vector3d() = default;
  constexpr Vector3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  constexpr explicit Vector3d(const Vector3& v) : x(v.x), y(v.y), z(v.z) {}

  constexpr Vector3d operator+(const Vector3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3d operator-(const Vector3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3d operator-() const { return {-x, -y, -z}; }
  constexpr Vector3d operator*(double s) const { return {x * s, y * s, z * s}; }
  Vector3d& operator+=(const Vector3d& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3d& operator-=(const Vector3d& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  constexpr bool operator==(const Vector3d& o) const = default;

  constexpr Vector3 ToFloat() const { return {float(x), float(y), float(z)}; }
};

constexpr Vector3d operator*(double s, const Vector3d& v) { return v * s; }
constexpr double Dot(const Vector3d& a, const Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vector3d Cross(const Vector3d& a, const Vector3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(const Vector3d& v) { return std::sqrt(Dot(v, v)); }
// A zero vector stays zero.
inline Vector3d Normalize(const Vector3d& v) {
  const double l = Length(v);
  return l == 0.0 ? v : v * (1.0 / l);
}

// (x, y, z) the vector part, w the scalar part; identity (0, 0, 0, 1).
struct Quaterniond {
  double x = 0.0, y = 0.0, z = 0.0, w = 1.0;

  constexpr Quaterniond() = default;
  constexpr Quaterniond(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr explicit Quaterniond(const Quaternion& q) : x(q.x), y(q.y), z(q.z), w(q.w) {}
  constexpr bool operator==(const Quaterniond& o) const = default;

  constexpr Quaternion ToFloat() const { return {float(x), float(y), float(z), float(w)}; }
};

constexpr double Dot(const Quaterniond& a, const Quaterniond& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
// Hamilton product a b.
constexpr Quaterniond Multiply(const Quaterniond& a, const Quaterniond& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// A zero quaternion stays zero.
inline Quaterniond Normalize(const Quaterniond& q) {
  const double l = std::sqrt(Dot(q, q));
  return l == 0.0 ? q : Quaterniond{q.x / l, q.y / l, q.z / l, q.w / l};
}
// v turned by q: v + 2w(u x v) + 2u x (u x v), u the vector part.
constexpr Vector3d Rotate(const Vector3d& v, const Quaterniond& q) {
  const Vector3d u{q.x, q.y, q.z};
  const Vector3d uv = Cross(u, v);
  return v + uv * (2.0 * q.w) + Cross(u, uv) * 2.0;
}

}  // namespace mrv

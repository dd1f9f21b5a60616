// Bounding volumes: planes, spheres, axis-aligned and oriented boxes, capsules, and the
// two-pass bounding-sphere builder used to fit shadow cascades.
//
// Box and frustum corners share one numbering: bit 0 set = right (+x), bit 1 set = bottom (-y),
// bit 2 set = far (+z); corner 0 is left-top-near.
#pragma once

#include <cfloat>

#include "core/math/Matrix.h"

namespace mrv {

// Result of every classifying test.
enum class FrustumClass : int { Outside = 0, Inside = 1, Intersecting = 2 };

// (a, b, c, d): the inner side is where a x + b y + c z + d >= 0.
struct alignas(16) Plane {
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;

  constexpr Vector3 Normal() const { return {a, b, c}; }
  float Distance(const Vector3& p) const { return a * p.x + b * p.y + c * p.z + d; }
  // Divides all four components by the length of (a, b, c).
  void Normalize();
};

// Transforms a plane by M: the normal by rows 0-2 (not renormalised), a point of the plane as
// a point.
void TransformPlane(Plane& plane, const Matrix4x4& m);
// Meeting point of three planes.
Vector3 IntersectThreePlanes(const Plane& p1, const Plane& p2, const Plane& p3);

struct alignas(16) Sphere {
  Vector3 centre;
  float radius = 0.0f;

  // Squared on-screen radius in normalised device units: the centre and the point one radius
  // to its side in view space, each projected and divided by its w.
  float ProjectedRadiusSquared(const Matrix4x4& view, const Matrix4x4& projection) const;
};

struct OrientedBox;
struct Frustum;

struct alignas(16) AABB {
  Vector3 min{FLT_MAX, FLT_MAX, FLT_MAX};
  // Cached bounding-sphere radius (half the diagonal); -1 = not computed. Every change of min
  // or max resets it.
  float radius = -1.0f;
  Vector3 max{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  float reserved = 0.0f;

  AABB() = default;
  AABB(const Vector3& mn, const Vector3& mx) : min(mn), max(mx) {}

  bool IsEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }

  void Reset();
  void AddPoint(const Vector3& p);
  void Translate(const Vector3& v);
  // Component-wise; negative factors do not swap min and max.
  void Scale(const Vector3& v);
  // An empty other leaves the box unchanged.
  void Union(const AABB& other);
  // Adds other.min and other.max as points (an empty other spreads the box to the largest floats).
  void Merge(const AABB& other);
  // The box enclosing the transformed volume.
  void Transform(const Matrix4x4& m);
  void GetBoundingSphere(Sphere& out);
  // The zero vector for an index above 7.
  Vector3 GetCorner(int index) const;
  Vector3 Centre() const { return (min + max) * 0.5f; }
  // Overlapping or touching on all three axes.
  static bool Overlaps(const AABB& a, const AABB& b);
  static void FromOrientedBox(AABB& out, const OrientedBox& box);
  // The box of the frustum's eight corners.
  static void FromFrustum(AABB& out, const Frustum& frustum);

  // Per axis the bound farther from p (max on a tie).
  Vector3 FarthestCorner(const Vector3& p) const;
  // Distance over x and z only; 0 when p is inside the box on all three axes.
  float HorizontalDistance(const Vector3& p) const;
  float HorizontalDistanceSq(const Vector3& p) const;
  // Squared gap between facing box faces on x and z.
  static float FaceGapSq(const AABB& a, const AABB& b);
};

struct OrientedBox {
  Vector3 centre;
  float centrePad = 0.0f;  // stays 0: the frustum box test multiplies it in
  Vector3 halfExtents;
  float extentsPad = 0.0f;
  Matrix3x3 axes;  // row i = axis i in world space

  static void FromAABB(OrientedBox& out, const AABB& box);
  // Centre as a point, axes by rows 0-2; half-extents unchanged, axes not renormalised.
  void Transform(const Matrix4x4& m);
  void GetBoundingSphere(Sphere& out) const;
  bool Contains(const Vector3& p) const;
  // Squared projected size of the half-diagonal under m, divided by the squared clip w.
  float ProjectedSizeSq(const Matrix4x4& m) const;
};

// Same computation as AABB::FromOrientedBox.
void TransformBoxExtents(const OrientedBox& box, AABB& out);

// The segment p0-p1 swept by the radius.
struct Capsule {
  Vector3 p0;
  float p0Pad = 0.0f;
  Vector3 p1;
  float radius = 0.0f;
};

struct Segment {
  Vector3 a, b;
};

// The twelve corner pairs: near quad, connecting edges, far quad.
extern const int kBoxEdgeTable[12][2];
void BuildBoxEdges(Segment out[12], const Vector3 corners[8]);

// Fits a sphere around a point set in two passes and keeps the smallest of three candidates
// (box centre, centroid, grown extreme pair).
struct BoundingSphereBuilder {
  int state = 0;  // 1 collecting, 2 first pass ended, 0 finished
  Sphere result;
  Sphere boxSphere;
  AABB box;
  Sphere centroidSphere;
  int count = 0;
  Sphere ritterSphere;
  Vector3 extremes[6];  // smallest x, largest x, smallest y, largest y, smallest z, largest z

  void Reset();
  void AddPoint(const Vector3& p);
  void EndFirstPass();
  void GrowSecondPass(const Vector3& p);
  void Finish();
};

}  // namespace mrv

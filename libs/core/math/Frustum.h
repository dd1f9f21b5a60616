// The view frustum: six inward planes derived from a clip matrix (clip z from -w to +w), and
// the culling tests that answer outside, inside or intersecting.
#pragma once

#include "core/math/Bounds.h"

namespace mrv {

struct Frustum {
  enum PlaneIndex { kRight = 0, kLeft = 1, kBottom = 2, kTop = 3, kFar = 4, kNear = 5 };

  Plane planes[6];  // unit normals, pointing inward
  Matrix4x4 matrix;  // the product the planes came from (SetFromMatrix only)

  // Planes of a x b (usually view x projection); the product is stored in `matrix`.
  static void SetFromMatrix(Frustum& out, const Matrix4x4& a, const Matrix4x4& b);
  // Pyramid from the apex through a quad (corners left-bottom, right-bottom, left-top,
  // right-top as seen from the apex); plane 5 lies `depth` beyond the apex, facing the quad.
  // `matrix` is not written.
  static void SetFromQuad(Frustum& out, const Vector3 corners[4], const Vector3& apex, float depth);

  Vector3 GetCorner(int index) const;
  void GetCorners(Vector3 out[8]) const;

  // On a plane counts as inside.
  bool ContainsPoint(const Vector3& p) const;
  FrustumClass ClassifySphere(const Sphere& s) const;
  // False only when the box lies wholly behind one plane.
  bool IntersectsAABB(const AABB& box) const;
  FrustumClass ClassifyBox(const OrientedBox& box) const;
  FrustumClass ClassifyCapsule(const Capsule& capsule) const;
  // 0: no crossing found, 1: segment inside, 2: crossing (hit written; it lies on the line
  // through a and b, within one world unit of the frustum).
  int ClassifySegment(Vector3& hit, const Vector3& a, const Vector3& b) const;
  // Intersecting or Outside, never Inside.
  FrustumClass ClassifyFrustum(const Frustum& other) const;
};

}  // namespace mrv

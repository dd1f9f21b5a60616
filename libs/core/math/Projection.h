// Screen projection of bounding volumes and the ray, segment and 2-D containment tests.
// Screen coordinates have their origin at the bottom-left corner, y growing upwards.
#pragma once

#include <cstdint>

#include "core/math/Bounds.h"

namespace mrv {

struct ScreenRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Screen figure of a box: centres of its bottom and top faces and a horizontal radius.
struct BoxProjection {
  int32_t bottomX = 0, bottomY = 0;
  int32_t topX = 0, topY = 0;
  int32_t radius = 0;
  uint8_t visible = 0;

  void Clear() { *this = BoxProjection{}; }
  // All zero when not visible.
  void GetRect(ScreenRect& out) const;
};

struct ScreenCircle {
  int32_t x = 0, y = 0, radius = 0, visible = 0;
};

// p: projection, vp: view x projection. False (visible 0) when either face centre is behind
// the camera or in front of the near plane.
bool ProjectBoxToScreenRect(BoxProjection& out, const Matrix4x4& p, const Matrix4x4& vp, int width, int height,
                            const AABB& box);
// Screen circle of the box's bounding sphere; fills the radius cache of the box. A camera
// inside the sphere gets a circle covering the whole screen.
bool ProjectBoxToScreenCircle(ScreenCircle& out, const Matrix4x4& v, const Matrix4x4& p, const Matrix4x4& vp,
                              int width, int height, AABB& box);
float ProjectedDepthExtentSq(const Sphere& s, const Matrix4x4& toView, const Matrix4x4& projection);

// Separating-axis test of the segment a-b against the box.
bool IntersectSegmentAABB(const AABB& box, const Vector3& a, const Vector3& b);
// Ray against a box given in its own space (localBox) placed by boxMatrix (rows 0-2 the axes,
// row 3 the position). Entry distance 0 for a ray starting inside; hits beyond 100000 miss.
bool IntersectRayOrientedBox(float& entry, const Vector3& origin, const Vector3& direction, const AABB& localBox,
                             const Matrix4x4& boxMatrix);
// Fraction of d at which the segment p..p+d enters the sphere (negative when p is inside);
// 0 or 1e-6 mean no hit.
float SegmentSphereHitFraction(const Sphere& s, const Vector3& p, const Vector3& d);
// Signed distance along the unit ray from origin to where it enters the sphere: negative when
// the origin is inside (the entry lies behind it). A ray that misses, or a direction whose
// squared length is below 1e-6, gives 1e-6.
float RaySphereDistance(const Sphere& s, const Vector3& origin, const Vector3& direction);

struct Capsule2D {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, r = 0;
};
struct Circle2D {
  int32_t x = 0, y = 0, r = 0;
};
// Strictly inside the capsule grown by extra.
bool CapsuleContainsPoint2D(const Capsule2D& rec, int32_t px, int32_t py, int32_t extra);
// Inside or on the circle grown by extra.
bool CircleContainsPoint2D(const Circle2D& rec, int32_t px, int32_t py, int32_t extra);

struct Point2D {
  float x = 0.0f, y = 0.0f;
};
// Segments p1-p2 and q1-q2 share a point: end points touching and collinear overlaps count,
// collinear disjoint segments do not.
bool SegmentsIntersect2D(const Point2D& p1, const Point2D& p2, const Point2D& q1, const Point2D& q2);

}  // namespace mrv

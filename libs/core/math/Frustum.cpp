// Frustum construction and culling tests.
#include "core/math/Frustum.h"

#include <cmath>

namespace mrv {
namespace {

// Turns a clip matrix, or an apex and a quad, into six inward-facing planes and answers culling
// queries from signed distances to them. Both setters fill the planes in the same order, which
// GetCorner relies on when it picks three to intersect. The sphere, box and capsule tests reject a
// shape only when a single plane has all of it behind, so one just outside an edge can still be
// reported as intersecting. ClassifyFrustum combines the corner, point and segment tests.
Plane MakePlane(const Vector4& v) {
  Plane p{v.x, v.y, v.z, v.w};
  p.Normalize();
  return p;
}

Plane PlaneThrough(const Vector3& n, const Vector3& point) { return {n.x, n.y, n.z, -Dot(n, point)}; }

int SignOf(float v) { return v < 0.0f ? -1 : (v > 0.0f ? 1 : 0); }

}  // namespace

void Frustum::SetFromMatrix(Frustum& out, const Matrix4x4& a, const Matrix4x4& b) {
  Multiply(out.matrix, a, b);
  const Vector4 c0 = out.matrix.Column(0), c1 = out.matrix.Column(1), c2 = out.matrix.Column(2),
                c3 = out.matrix.Column(3);
  // With p' = p x M, clip x is p . c0 and clip w is p . c3, so x <= w becomes p . (c3 - c0) >= 0,
  // a plane facing inward.
  out.planes[kRight] = MakePlane(c3 - c0);
  out.planes[kLeft] = MakePlane(c3 + c0);
  out.planes[kBottom] = MakePlane(c3 + c1);
  out.planes[kTop] = MakePlane(c3 - c1);
  out.planes[kFar] = MakePlane(c3 - c2);
  out.planes[kNear] = MakePlane(c3 + c2);
}

void Frustum::SetFromQuad(Frustum& out, const Vector3 p[4], const Vector3& e, float depth) {
  out.planes[0] = PlaneThrough(Normalize(Cross(p[1] - e, p[3] - e)), e);
  out.planes[1] = PlaneThrough(Normalize(Cross(p[2] - e, p[0] - e)), e);
  out.planes[2] = PlaneThrough(Normalize(Cross(p[0] - e, p[1] - e)), e);
  out.planes[3] = PlaneThrough(Normalize(Cross(p[3] - e, p[2] - e)), e);
  const Vector3 n4 = Normalize(Cross(p[2] - p[0], p[3] - p[0]));
  out.planes[4] = PlaneThrough(n4, p[0]);
  // The apex is at distance depth from this plane, so it lies in front of it, on the same side as
  // the quad.
  out.planes[5] = {-n4.x, -n4.y, -n4.z, Dot(n4, e) + depth};
}

Vector3 Frustum::GetCorner(int k) const {
  // Bit 0 picks right, bit 1 bottom and bit 2 far, so corner 5 is right, top, far.
  return IntersectThreePlanes(planes[(k & 1) ? kRight : kLeft], planes[(k & 2) ? kBottom : kTop],
                              planes[(k & 4) ? kFar : kNear]);
}

void Frustum::GetCorners(Vector3 out[8]) const {
  for (int k = 0; k < 8; ++k) out[k] = GetCorner(k);
}

void AABB::FromFrustum(AABB& out, const Frustum& frustum) {
  out.Reset();
  for (int k = 0; k < 8; ++k) out.AddPoint(frustum.GetCorner(k));
}

bool Frustum::ContainsPoint(const Vector3& p) const {
  for (const Plane& pl : planes)
    if (!(pl.Distance(p) >= 0.0f)) return false;
  return true;
}

FrustumClass Frustum::ClassifySphere(const Sphere& s) const {
  bool inside = true;
  for (const Plane& pl : planes) {
    const float d = pl.Distance(s.centre);
    if (!(d >= -s.radius)) return FrustumClass::Outside;  // NaN counts as outside
    if (!(d > s.radius)) inside = false;
  }
  return inside ? FrustumClass::Inside : FrustumClass::Intersecting;
}

bool Frustum::IntersectsAABB(const AABB& box) const {
  // Per plane, the box corner farthest along the normal; planes 0-2 first, then 3-5.
  bool outside = false;
  for (int half = 0; half < 6; half += 3) {
    for (int k = half; k < half + 3; ++k) {
      const Plane& pl = planes[k];
      // The larger product belongs to the farthest corner: with a = -1 and x from 2 to 5, -2 beats
      // -5, so min.x is used.
      const float sx = pl.a * box.min.x > pl.a * box.max.x ? pl.a * box.min.x : pl.a * box.max.x;
      const float sy = pl.b * box.min.y > pl.b * box.max.y ? pl.b * box.min.y : pl.b * box.max.y;
      const float sz = pl.c * box.min.z > pl.c * box.max.z ? pl.c * box.min.z : pl.c * box.max.z;
      outside |= sx + sy + sz + pl.d < 0.0f;
    }
    if (outside) return false;
  }
  return true;
}

FrustumClass Frustum::ClassifyBox(const OrientedBox& box) const {
  bool inside = true;
  for (const Plane& pl : planes) {
    const Vector3 n = pl.Normal();
    const float dist = Dot(n, box.centre) + pl.d;
    float r = 0.0f;
    for (int i = 0; i < 3; ++i) r += std::fabs(Dot(n, box.axes.Row(i))) * box.halfExtents[i];
    if (dist + r < 0.0f) return FrustumClass::Outside;
    if (!(dist - r > 0.0f)) inside = false;
  }
  return inside ? FrustumClass::Inside : FrustumClass::Intersecting;
}

FrustumClass Frustum::ClassifyCapsule(const Capsule& cap) const {
  bool flagged = false;
  const float r = cap.radius;
  for (const Plane& pl : planes) {
    const float d0 = pl.Distance(cap.p0), d1 = pl.Distance(cap.p1);
    // Two ends more than r behind the plane give a product above r * r, so skipping here loses no
    // rejection. With r = 2, distances -3 and -4 give 12 and are rejected below.
    if (d0 * d1 <= r * r) {
      flagged = true;
      continue;
    }
    const float d = std::fabs(d0) < std::fabs(d1) ? d0 : d1;
    if (d < -r) return FrustumClass::Outside;
    if (d < r) flagged = true;
  }
  return flagged ? FrustumClass::Intersecting : FrustumClass::Inside;
}

int Frustum::ClassifySegment(Vector3& hit, const Vector3& a, const Vector3& b) const {
  bool sameSides = true;
  for (const Plane& pl : planes) {
    const float da = pl.Distance(a), db = pl.Distance(b);
    if (da < 0.0f && db < 0.0f) return 0;
    if (SignOf(da) != SignOf(db)) sameSides = false;
  }
  // Pairs behind one plane have already returned, so matching signs mean neither end is behind any
  // plane. Equal endpoints stop here too, before a zero direction is normalised.
  if (sameSides) return 1;
  const Vector3 dir = Normalize(b - a);
  for (const Plane& pl : planes) {
    const float num = pl.Distance(a);
    const float den = Dot(pl.Normal(), dir);
    if (den == 0.0f) {
      // Parallel to the plane: a point on it is its own hit, any other keeps the last hit.
      if (std::fabs(num) > 1e-6f) continue;
      hit = a;
    } else {
      // den is the change in distance per unit travelled: num = 6 and den = -0.5 put the hit 12
      // units along dir.
      hit = a + dir * (-num / den);
    }
    if (ClassifySphere({hit, 1.0f}) != FrustumClass::Outside) return 2;
  }
  return 0;
}

FrustumClass Frustum::ClassifyFrustum(const Frustum& other) const {
  Vector3 mine[8], theirs[8];
  GetCorners(mine);
  other.GetCorners(theirs);
  for (int k = 0; k < 8; ++k)
    if (ContainsPoint(theirs[k]) || other.ContainsPoint(mine[k])) return FrustumClass::Intersecting;
  Vector3 hit;
  // Edges catch overlaps in which neither frustum holds a corner of the other, such as two
  // crossing bars.
  for (const auto& e : kBoxEdgeTable)
    if (ClassifySegment(hit, theirs[e[0]], theirs[e[1]]) != 0) return FrustumClass::Intersecting;
  for (const auto& e : kBoxEdgeTable)
    if (other.ClassifySegment(hit, mine[e[0]], mine[e[1]]) != 0) return FrustumClass::Intersecting;
  return FrustumClass::Outside;
}

}  // namespace mrv

// Screen projection and intersection tests.
#include "core/math/Projection.h"

#include <algorithm>
#include <cmath>

namespace mrv {

void BoxProjection::GetRect(ScreenRect& out) const {
  if (!visible) {
    out = ScreenRect{};
    return;
  }
  // x and y must be set first, since the sizes are measured from them: bottomX 100, topX 120 and
  // radius 10 give x 90 and width 130 - 90 = 40.
  out.x = std::min(bottomX, topX) - radius;
  out.y = std::min(bottomY, topY) - radius;
  out.width = std::max(bottomX, topX) + radius - out.x;
  out.height = std::max(bottomY, topY) + radius - out.y;
}

// Projects the box's vertical centre line and derives the radius from its farther end. On failure
// only visible is written, so the other fields keep their old values.
bool ProjectBoxToScreenRect(BoxProjection& out, const Matrix4x4& p, const Matrix4x4& vp, int width, int height,
                            const AABB& box) {
  out.visible = 0;
  const float cx = (box.min.x + box.max.x) * 0.5f, cz = (box.min.z + box.max.z) * 0.5f;
  const Vector4 bottom = TransformPoint({cx, box.min.y, cz}, vp);
  const Vector4 top = TransformPoint({cx, box.max.y, cz}, vp);
  if (bottom.w < 0.0f || top.w < 0.0f) return false;
  const float bottomDepth = bottom.z / bottom.w, topDepth = top.z / top.w;
  if (bottomDepth < -1.0f || topDepth < -1.0f) return false;

  const auto screenX = [&](const Vector4& c) { return ((c.x / c.w) * 0.5f + 0.5f) * static_cast<float>(width); };
  const auto screenY = [&](const Vector4& c) { return ((c.y / c.w) * 0.5f + 0.5f) * static_cast<float>(height); };
  out.bottomX = static_cast<int32_t>(screenX(bottom));
  out.bottomY = static_cast<int32_t>(screenY(bottom));
  out.topX = static_cast<int32_t>(screenX(top));
  out.topY = static_cast<int32_t>(screenY(top));

  const float c = std::max((box.max.z - box.min.z) * 0.5f, (box.max.x - box.min.x) * 0.5f);
  const Vector4& farEnd = bottomDepth > topDepth ? bottom : top;
  // Shifts the far end sideways by c in view space, working on its clip position through p. With
  // p(0,0) = 1, the other three terms 0, farEnd.x = 0, farEnd.w = 10, c = 2 and width 1000, xr is
  // 0.2 and the radius about 600 - 500 = 100.
  const float xr = (p(0, 0) * c + farEnd.x + p(3, 0)) / (p(0, 3) * c + farEnd.w + p(3, 3));
  out.radius = static_cast<int32_t>((xr * 0.5f + 0.5f) * static_cast<float>(width) - screenX(farEnd));
  out.visible = 1;
  return true;
}

bool ProjectBoxToScreenCircle(ScreenCircle& out, const Matrix4x4& v, const Matrix4x4& p, const Matrix4x4& vp,
                              int width, int height, AABB& box) {
  out.visible = 0;
  // Written as a negated test so that a NaN corner is rejected along with an inverted box.
  if (!(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z)) return false;
  // A radius of -1 marks the cache as empty. Any other value is used as it stands, even if the
  // corners have changed since it was computed.
  if (box.radius == -1.0f) box.radius = Length(box.max - box.min) * 0.5f;
  const float r = box.radius;
  const Vector3 centre = box.Centre();
  const Vector4 c = TransformPoint(centre, vp);
  if (c.w < 0.0f) {
    // With the centre behind the camera, the sphere matters only if the camera, at the view-space
    // origin, is inside it.
    if (LengthSq(TransformPointAffine(centre, v)) >= r * r) return false;
    out.x = width / 2;
    out.y = height / 2;
    out.radius = width + height;
    out.visible = 1;
    return true;
  }
  const float k = r * 0.5f / c.w;
  // r * p(1,1) / w is the radius in normalised units, and half the height turns it into pixels: r
  // = 1, w = 10, p(1,1) = 1.5 and height 1000 give 75. The larger axis wins.
  const float radius = std::max(static_cast<float>(height) * k * p(1, 1), static_cast<float>(width) * k * p(0, 0));
  out.radius = static_cast<int32_t>(std::lround(radius));
  const double x = width * ((static_cast<double>(c.x) / c.w) * 0.5 + 0.5);
  const double y = height * ((static_cast<double>(c.y) / c.w) * 0.5 + 0.5);
  out.x = static_cast<int32_t>(std::lround(x));
  out.y = static_cast<int32_t>(std::lround(y));
  out.visible = 1;
  return true;
}

float ProjectedDepthExtentSq(const Sphere& s, const Matrix4x4& t, const Matrix4x4& proj) {
  const Vector3 c = TransformPointAffine(s.centre, t);
  // Measuring the radius after the transform carries any scale in t into rho.
  const float rho = Length(TransformPointAffine(s.centre + Vector3{0.0f, 0.0f, s.radius}, t) - c);
  const Vector4 e = TransformPoint(c, proj);
  const Vector4 f = TransformPoint(c + Vector3{0.0f, 0.0f, rho}, proj);
  const Vector3 diff = f.XYZ() - e.XYZ();
  // Both clip positions are divided by f's w, whereas Sphere::ProjectedRadiusSquared divides each
  // point by its own.
  return LengthSq(diff) / (f.w * f.w);
}

// The radius is added in view space, so a scale in view moves the centre but does not enlarge the
// sphere. The result is a squared distance in normalised device units, not pixels.
float Sphere::ProjectedRadiusSquared(const Matrix4x4& view, const Matrix4x4& projection) const {
  const Vector3 c = TransformPointAffine(centre, view);
  const Vector4 a = TransformPoint(c, projection);
  const Vector4 b = TransformPoint(c + Vector3{radius, 0.0f, 0.0f}, projection);
  const float dx = b.x / b.w - a.x / a.w, dy = b.y / b.w - a.y / a.w, dz = b.z / b.w - a.z / a.w;
  return dx * dx + dy * dy + dz * dz;
}

bool IntersectSegmentAABB(const AABB& box, const Vector3& a, const Vector3& b) {
  const Vector3 centre = box.Centre();
  const Vector3 h = (box.max - box.min) * 0.5f;
  const Vector3 m = (a + b) * 0.5f - centre;
  const Vector3 d = (b - a) * 0.5f;
  const Vector3 ad{std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
  // The box's face axes come first, on midpoints and half extents; touching counts as a hit.
  for (int i = 0; i < 3; ++i)
    if (std::fabs(m[i]) > h[i] + ad[i]) return false;
  // The remaining axes are the segment's direction crossed with each box axis. For a box of half
  // size 1 at the origin and the segment (3,0,0)-(0,3,0), the face tests pass, but the z test
  // finds 4.5 > 3 and reports a miss. A zero-length segment makes these 0 > 0, leaving a
  // point-in-box test.
  if (std::fabs(m.y * d.z - m.z * d.y) > h.y * ad.z + h.z * ad.y) return false;
  if (std::fabs(m.z * d.x - m.x * d.z) > h.x * ad.z + h.z * ad.x) return false;
  if (std::fabs(m.x * d.y - m.y * d.x) > h.x * ad.y + h.y * ad.x) return false;
  return true;
}

// Narrows [tmin, tmax] by one pair of box planes per axis. Rows 0-2 of m must be unit length,
// because the local bounds are compared directly with projections onto them. Distances are in
// multiples of dir's length, and entry is written only on a hit.
bool IntersectRayOrientedBox(float& entry, const Vector3& o, const Vector3& dir, const AABB& local,
                             const Matrix4x4& m) {
  float tmin = 0.0f, tmax = 100000.0f;
  const Vector3 delta = m.Row(3).XYZ() - o;
  for (int i = 0; i < 3; ++i) {
    const Vector3 axis = m.Row(i).XYZ();
    const float e = Dot(axis, delta);
    const float f = Dot(axis, dir);
    if (std::fabs(f) > 0.001f) {
      float t1 = (e + local.min[i]) / f, t2 = (e + local.max[i]) / f;
      // A direction against the axis meets the max plane first: e = -5, bounds -1 and 1, and f =
      // -1 give 6 and 4.
      if (t1 > t2) std::swap(t1, t2);
      tmax = std::min(tmax, t2);
      tmin = std::max(tmin, t1);
      if (tmin > tmax) return false;
    } else if (local.min[i] - e > 0.0f || local.max[i] - e < 0.0f) {
      return false;
    }
  }
  entry = tmin;
  return true;
}

float SegmentSphereHitFraction(const Sphere& s, const Vector3& p, const Vector3& d) {
  constexpr float kNoHit = 1e-6f;
  const float dd = LengthSq(d);
  if (dd < 1e-6f) return kNoHit;
  const float r2 = s.radius * s.radius;
  const Vector3 rel = p - s.centre;
  // Parameter of the point on the infinite line nearest the centre; 0 is p and 1 is p + d.
  const float t0 = -Dot(rel, d) / dd;
  const Vector3 closest = p + d * t0;
  const float closestSq = LengthSq(closest - s.centre);
  if (closestSq > r2) return 0.0f;
  const float startSq = LengthSq(rel);
  if (t0 < 0.0f && startSq > r2) return kNoHit;
  // Even with the nearest point past the end, a segment ending inside the sphere has still entered
  // it.
  if (t0 > 1.0f && LengthSq(p + d - s.centre) >= r2) return kNoHit;
  // Steps back half a chord from the nearest point. For a unit sphere at the origin, p = (-3,0,0)
  // and d = (4,0,0), entry is (-1,0,0) and the fraction 2 / 4 = 0.5; starting at the centre gives
  // -0.25.
  const Vector3 entry = closest - Normalize(d) * std::sqrt(r2 - closestSq);
  const float fraction = Length(entry - p) / std::sqrt(dd);
  return startSq < r2 ? -fraction : fraction;
}

float RaySphereDistance(const Sphere& s, const Vector3& origin, const Vector3& direction) {
  constexpr float kNoHit = 1e-6f;
  const float dd = LengthSq(direction);
  if (dd < 1e-6f) return kNoHit;
  const Vector3 u = direction * (1.0f / std::sqrt(dd));
  const Vector3 rel = origin - s.centre;
  const float b = Dot(rel, u);
  const float disc = b * b - (LengthSq(rel) - s.radius * s.radius);
  if (disc < 0.0f) return kNoHit;
  // This is the smaller root of the quadratic, so a sphere wholly behind the origin also gives a
  // negative value: b = 3 and radius 1 on a central line give -4.
  return -b - std::sqrt(disc);
}

bool CapsuleContainsPoint2D(const Capsule2D& rec, int32_t px, int32_t py, int32_t extra) {
  const int64_t dx = int64_t{rec.x1} - rec.x0, dy = int64_t{rec.y1} - rec.y0;
  const int64_t rr = int64_t{rec.r} + extra;
  const int64_t r2 = rr * rr;
  const int64_t len2 = dx * dx + dy * dy;
  const float l = static_cast<float>((dx * px + dy * py) - (dx * rec.x0 + dy * rec.y0));
  const auto distSq = [](int64_t ox, int64_t oy) { return ox * ox + oy * oy; };
  // A zero-length capsule has l = 0 and is settled here as a circle, which also keeps the division
  // by len2 away from zero.
  if (l <= 0.0f) return distSq(int64_t{rec.x0} - px, int64_t{rec.y0} - py) < r2;
  if (l > static_cast<float>(len2)) return distSq(int64_t{rec.x1} - px, int64_t{rec.y1} - py) < r2;
  const float k = l / static_cast<float>(len2);
  // The cast truncates towards zero, so the distance can come out short: an offset of (3.6, 3.6),
  // about 5.1 long, becomes (3, 3) and is inside radius 5.
  const int64_t ox = static_cast<int64_t>(static_cast<float>(rec.x0 - px) + static_cast<float>(dx) * k);
  const int64_t oy = static_cast<int64_t>(static_cast<float>(rec.y0 - py) + static_cast<float>(dy) * k);
  return distSq(ox, oy) < r2;
}

bool CircleContainsPoint2D(const Circle2D& rec, int32_t px, int32_t py, int32_t extra) {
  const int64_t dx = int64_t{rec.x} - px, dy = int64_t{rec.y} - py, rr = int64_t{rec.r} + extra;
  return dx * dx + dy * dy <= rr * rr;
}

namespace {

// The sign of the cross product of (b - a) and (c - b), in double (exact for float inputs of
// similar size).
int Orientation(const Point2D& a, const Point2D& b, const Point2D& c) {
  const double v = (double(b.x) - a.x) * (double(c.y) - b.y) - (double(b.y) - a.y) * (double(c.x) - b.x);
  return v > 0.0 ? 1 : v < 0.0 ? -1 : 0;
}

// Tells whether p lies on segment a-b only when the three points are already known to be
// collinear.
bool InBox(const Point2D& p, const Point2D& a, const Point2D& b) {
  return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
         p.y <= std::max(a.y, b.y);
}

}  // namespace

bool SegmentsIntersect2D(const Point2D& p1, const Point2D& p2, const Point2D& q1, const Point2D& q2) {
  const int o1 = Orientation(q1, q2, p2);
  const int o2 = Orientation(q1, q2, p1);
  const int o3 = Orientation(p1, p2, q2);
  const int o4 = Orientation(p1, p2, q1);
  // Each segment's end points fall on different sides of the other's line, with 0 for a point on
  // the line.
  if (o1 != o2 && o3 != o4) return true;
  // Collinear segments have four zeros and are decided here: (0,0)-(2,0) meets (1,0)-(3,0) but not
  // (3,0)-(4,0).
  return (o4 == 0 && InBox(q1, p1, p2)) || (o3 == 0 && InBox(q2, p1, p2)) || (o2 == 0 && InBox(p1, q1, q2)) ||
         (o1 == 0 && InBox(p2, q1, q2));
}

}  // namespace mrv

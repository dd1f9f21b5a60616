// Bounding volume operations and the two-pass bounding-sphere builder.
#include "core/math/Bounds.h"

#include <algorithm>
#include <cmath>

namespace mrv {

// d is scaled along with the normal so the plane stays where it is: (0, 0, 2, -4) becomes (0, 0,
// 1, -2), still z = 2.
void Plane::Normalize() {
  const float r = SafeReciprocal(Length(Normal()));
  a *= r;
  b *= r;
  c *= r;
  d *= r;
}

// Needs a unit normal on entry, since -d times the normal lies on the plane only then: (0, 1, 0,
// -3) yields the point (0, 3, 0). The new d is taken from the moved point and the moved normal.
void TransformPlane(Plane& plane, const Matrix4x4& m) {
  const Vector3 n = TransformDirection(plane.Normal(), m);
  const Vector4 q = TransformPoint({-plane.d * plane.a, -plane.d * plane.b, -plane.d * plane.c}, m);
  const Vector3 p = q.XYZ() * SafeReciprocal(q.w);
  plane = {n.x, n.y, n.z, -Dot(n, p)};
}

// Solves the three plane equations by cross products. The divisor is the triple product of the
// normals, which is zero for parallel planes or planes sharing a direction, so the three must meet
// in a single point.
Vector3 IntersectThreePlanes(const Plane& p1, const Plane& p2, const Plane& p3) {
  const Vector3 n1 = p1.Normal(), n2 = p2.Normal(), n3 = p3.Normal();
  const Vector3 c23 = Cross(n2, n3);
  const Vector3 sum = c23 * p1.d + Cross(n3, n1) * p2.d + Cross(n1, n2) * p3.d;
  return sum * (-1.0f / Dot(n1, c23));
}

// The inverted bounds make the first added point become both min and max without a special case.
void AABB::Reset() {
  min = {FLT_MAX, FLT_MAX, FLT_MAX};
  max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  radius = -1.0f;
}

void AABB::AddPoint(const Vector3& p) {
  min = Min(min, p);
  max = Max(max, p);
  radius = -1.0f;
}

void AABB::Translate(const Vector3& v) {
  min += v;
  max += v;
  radius = -1.0f;
}

void AABB::Scale(const Vector3& v) {
  min = Mul(min, v);
  max = Mul(max, v);
  radius = -1.0f;
}

void AABB::Union(const AABB& other) {
  min = Min(min, other.min);
  max = Max(max, other.max);
  radius = -1.0f;
}

void AABB::Merge(const AABB& other) {
  // Sorting the corners first lets a box whose bounds were swapped, for instance by a negative
  // Scale, still count with its real size; Union takes them as they are.
  const Vector3 lo = Min(other.min, other.max), hi = Max(other.min, other.max);
  min = Min(min, lo);
  max = Max(max, hi);
  radius = -1.0f;
}

// Starts at the translation row and adds, per matrix term, the smaller product to lo and the
// larger to hi, which gives the box of all eight corners without visiting them. With a term of -3
// and bounds -1 to 2 the products are 3 and -6, so lo gains -6 and hi gains 3. The fourth column
// is not read, so m must be affine.
void AABB::Transform(const Matrix4x4& m) {
  Vector3 lo, hi;
  for (int j = 0; j < 3; ++j) {
    lo[j] = hi[j] = m(3, j);
    for (int i = 0; i < 3; ++i) {
      const float e = m(i, j) * min[i], f = m(i, j) * max[i];
      lo[j] += std::min(e, f);
      hi[j] += std::max(e, f);
    }
  }
  min = lo;
  max = hi;
  radius = -1.0f;
}

void AABB::GetBoundingSphere(Sphere& out) {
  out.centre = Centre();
  // Computed on first request and kept until a bound changes, which is why this method is not
  // const. Code that writes min or max directly must set radius back to -1.
  if (radius == -1.0f) radius = Length(max - min) * 0.5f;
  out.radius = radius;
}

Vector3 AABB::GetCorner(int index) const {
  if (index < 0 || index > 7) return {};
  // The y choice is reversed against x and z because bit 1 means bottom: corner 3 is (max.x,
  // min.y, min.z).
  return {(index & 1) ? max.x : min.x, (index & 2) ? min.y : max.y, (index & 4) ? max.z : min.z};
}

bool AABB::Overlaps(const AABB& a, const AABB& b) {
  for (int i = 0; i < 3; ++i)
    if (a.min[i] > b.max[i] || b.min[i] > a.max[i]) return false;
  return true;
}

void AABB::FromOrientedBox(AABB& out, const OrientedBox& box) {
  Vector3 extent;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) extent[j] += std::fabs(box.axes(i, j)) * box.halfExtents[i];
  out.min = box.centre - extent;
  out.max = box.centre + extent;
  out.radius = -1.0f;
}

void TransformBoxExtents(const OrientedBox& box, AABB& out) { AABB::FromOrientedBox(out, box); }

Vector3 AABB::FarthestCorner(const Vector3& p) const {
  Vector3 out;
  for (int i = 0; i < 3; ++i) out[i] = std::fabs(p[i] - max[i]) < std::fabs(p[i] - min[i]) ? min[i] : max[i];
  return out;
}

float AABB::HorizontalDistanceSq(const Vector3& p) const {
  bool inside = true;
  for (int i = 0; i < 3; ++i)
    if (p[i] < min[i] || p[i] > max[i]) inside = false;
  if (inside) return 0.0f;
  // Clamping returns p's own coordinate when it is in range, so a point straight above or below
  // the box also gets 0.
  const float dx = std::clamp(p.x, min.x, max.x) - p.x;
  const float dz = std::clamp(p.z, min.z, max.z) - p.z;
  return dx * dx + dz * dz;
}

float AABB::HorizontalDistance(const Vector3& p) const { return std::sqrt(HorizontalDistanceSq(p)); }

float AABB::FaceGapSq(const AABB& a, const AABB& b) {
  float sum = 0.0f;
  for (int i : {0, 2}) {
    const float g = std::min({std::fabs(a.min[i] - b.max[i]), std::fabs(a.min[i] - b.min[i]),
                              std::fabs(a.max[i] - b.max[i])});
    if (g > 0.0f) sum += g * g;
  }
  return sum;
}

void OrientedBox::FromAABB(OrientedBox& out, const AABB& box) {
  out = OrientedBox{};
  out.centre = (box.min + box.max) * 0.5f;
  out.halfExtents = (box.max - box.min) * 0.5f;
  out.axes = Matrix3x3::Identity();
}

// Any scale in m ends up in the length of the axes. Contains and GetBoundingSphere take
// halfExtents as world lengths, so they need m to be a rigid motion.
void OrientedBox::Transform(const Matrix4x4& m) {
  centre = TransformPointAffine(centre, m);
  for (int i = 0; i < 3; ++i) axes.SetRow(i, TransformDirection(axes.Row(i), m));
}

void OrientedBox::GetBoundingSphere(Sphere& out) const {
  out.centre = centre;
  out.radius = Length(halfExtents);
}

// Measures the offset from the centre along each axis, which must have unit length; a point
// exactly on a face counts as inside.
bool OrientedBox::Contains(const Vector3& p) const {
  const Vector3 d = p - centre;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(Dot(d, axes.Row(i))) > halfExtents[i]) return false;
  return true;
}

float OrientedBox::ProjectedSizeSq(const Matrix4x4& m) const {
  // Written out: the scene walk asks this of every leaf it accepts.
  const float* a = axes.m;
  const float ex = halfExtents.x, ey = halfExtents.y, ez = halfExtents.z;
  // (dx, dy, dz) is the world-space vector from the centre to the corner at the positive end of
  // all three axes. It goes through m as a direction, without translation, while w comes from the
  // centre.
  const float dx = a[0] * ex + a[3] * ey + a[6] * ez;
  const float dy = a[1] * ex + a[4] * ey + a[7] * ez;
  const float dz = a[2] * ex + a[5] * ey + a[8] * ez;
  const float vx = dx * m(0, 0) + dy * m(1, 0) + dz * m(2, 0);
  const float vy = dx * m(0, 1) + dy * m(1, 1) + dz * m(2, 1);
  const float vz = dx * m(0, 2) + dy * m(1, 2) + dz * m(2, 2);
  const float w = centre.x * m(0, 3) + centre.y * m(1, 3) + centre.z * m(2, 3) + m(3, 3);
  return (vx * vx + vy * vy + vz * vz) / (w * w);
}

// The two corners of each pair differ in exactly one index bit, so the table depends on the shared
// corner numbering.
const int kBoxEdgeTable[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {1, 5}, {0, 4},
                                  {3, 7}, {2, 6}, {4, 5}, {5, 7}, {7, 6}, {6, 4}};

void BuildBoxEdges(Segment out[12], const Vector3 corners[8]) {
  for (int i = 0; i < 12; ++i) out[i] = {corners[kBoxEdgeTable[i][0]], corners[kBoxEdgeTable[i][1]]};
}

// Call before the first point. The centroid centre must start at zero because AddPoint uses it as
// a running sum.
void BoundingSphereBuilder::Reset() {
  state = 1;
  box.Reset();
  result = boxSphere = centroidSphere = ritterSphere = Sphere{};
  count = 0;
  for (Vector3& e : extremes) e = {};
  for (int axis = 0; axis < 3; ++axis) {
    extremes[2 * axis][axis] = FLT_MAX;
    extremes[2 * axis + 1][axis] = -FLT_MAX;
  }
}

void BoundingSphereBuilder::AddPoint(const Vector3& p) {
  box.AddPoint(p);
  centroidSphere.centre += p;
  ++count;
  for (int axis = 0; axis < 3; ++axis) {
    if (p[axis] < extremes[2 * axis][axis]) extremes[2 * axis] = p;
    if (p[axis] > extremes[2 * axis + 1][axis]) extremes[2 * axis + 1] = p;
  }
  box.radius = -1.0f;
}

// Turns the running sum into a mean, so it must run once, between the two passes. The box and
// centroid spheres start with radius 0 and get their size from GrowSecondPass. The third starts
// from the extreme pair with the widest spread; x wins ties, and z must beat both others strictly.
void BoundingSphereBuilder::EndFirstPass() {
  boxSphere = {(box.min + box.max) * 0.5f, 0.0f};
  centroidSphere = {centroidSphere.centre * (1.0f / static_cast<float>(count <= 0 ? 1 : count)), 0.0f};
  float spread[3];
  for (int axis = 0; axis < 3; ++axis)
    spread[axis] = std::fabs(extremes[2 * axis + 1][axis] - extremes[2 * axis][axis]);
  int pick = 0;
  if (spread[2] > spread[0] && spread[2] > spread[1])
    pick = 2;
  else if (spread[1] > spread[0])
    pick = 1;
  const Vector3& lo = extremes[2 * pick];
  const Vector3& hi = extremes[2 * pick + 1];
  ritterSphere = {(lo + hi) * 0.5f, Length(hi - lo) * 0.5f};
  state = 2;
}

// Needs the same points again, after EndFirstPass. The third sphere grows just enough to hold its
// old volume and p: with radius 2 and p at distance 6, h is 2, so the centre moves 2 towards p and
// the radius becomes 4.
void BoundingSphereBuilder::GrowSecondPass(const Vector3& p) {
  boxSphere.radius = std::max(boxSphere.radius, Length(p - boxSphere.centre));
  centroidSphere.radius = std::max(centroidSphere.radius, Length(p - centroidSphere.centre));
  const float dist = Length(p - ritterSphere.centre);
  if (dist > ritterSphere.radius) {
    const float h = (dist - ritterSphere.radius) * 0.5f;
    ritterSphere.centre += (p - ritterSphere.centre) * (h / dist);
    ritterSphere.radius += h;
  }
}

// On equal radii the box sphere is preferred, then the centroid sphere.
void BoundingSphereBuilder::Finish() {
  result = boxSphere;
  if (centroidSphere.radius < result.radius) result = centroidSphere;
  if (ritterSphere.radius < result.radius) result = ritterSphere;
  state = 0;
}

}  // namespace mrv

// Bounding volumes, frusta and culling answers (0 outside, 1 inside, 2 intersecting).
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/Frustum.h"
#include "core/tests/MathTestSupport.h"

namespace mrv {
namespace {

using test::ExpectNear;

// Identity view, perspective with cot(fov/2) = 1, aspect 1, near 1, far 100.
class ExampleFrustum : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildPerspectiveMatrixCot(projection, 1.0f, 1.0f, 1.0f, 100.0f);
    Frustum::SetFromMatrix(frustum, Matrix4x4::Identity(), projection);
  }
  static OrientedBox Box(const Vector3& mn, const Vector3& mx) {
    OrientedBox b;
    OrientedBox::FromAABB(b, AABB(mn, mx));
    return b;
  }
  Matrix4x4 projection;
  Frustum frustum;
};

TEST_F(ExampleFrustum, PlanesCornersAndStoredProduct) {
  const float h = 0.70710678f;
  const Plane want[6] = {{-h, 0, h, 0}, {h, 0, h, 0}, {0, h, h, 0}, {0, -h, h, 0}, {0, 0, -1, 100}, {0, 0, 1, -1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(frustum.planes[i].a, want[i].a, 1e-5f) << i;
    EXPECT_NEAR(frustum.planes[i].b, want[i].b, 1e-5f) << i;
    EXPECT_NEAR(frustum.planes[i].c, want[i].c, 1e-5f) << i;
    EXPECT_NEAR(frustum.planes[i].d, want[i].d, 1e-3f) << i;
  }
  ExpectNear(frustum.GetCorner(0), {-1, 1, 1});
  ExpectNear(frustum.GetCorner(7), {100, -100, 100}, 1e-2f);
  Vector3 corners[8];
  frustum.GetCorners(corners);
  ExpectNear(corners[1], {1, 1, 1});   // right-top-near
  ExpectNear(corners[2], {-1, -1, 1}); // left-bottom-near
  EXPECT_EQ(frustum.matrix, projection);
  AABB box;
  AABB::FromFrustum(box, frustum);
  ExpectNear(box.min, {-100, -100, 1}, 1e-2f);
  ExpectNear(box.max, {100, 100, 100}, 1e-2f);
  EXPECT_EQ(box.radius, -1.0f);
}

TEST_F(ExampleFrustum, SetFromMatrixUsesViewTimesProjection) {
  // Camera moved to z = -10: the origin is now 10 units ahead.
  Frustum moved;
  Frustum::SetFromMatrix(moved, Matrix4x4::Translation({0, 0, 10}), projection);
  EXPECT_TRUE(moved.ContainsPoint({0, 0, 0}));
  EXPECT_FALSE(frustum.ContainsPoint({0, 0, 0}));
}

TEST_F(ExampleFrustum, ContainsPointCountsPlaneAsInside) {
  EXPECT_TRUE(frustum.ContainsPoint({0, 0, 1}));       // on the near plane
  EXPECT_TRUE(frustum.ContainsPoint({5, 5, 5}));       // on the right and top planes
  EXPECT_FALSE(frustum.ContainsPoint({0, 0, 0.99f}));
  EXPECT_FALSE(frustum.ContainsPoint({0, 0, 100.5f}));
}

TEST_F(ExampleFrustum, ClassifySphereTable) {
  struct Case {
    const char* name;
    Sphere s;
    FrustumClass want;
  } cases[] = {
      {"well inside", {{0, 0, 50}, 1}, FrustumClass::Inside},
      {"beyond far", {{0, 0, 200}, 1}, FrustumClass::Outside},
      {"behind camera", {{0, 0, -5}, 1}, FrustumClass::Outside},
      {"straddling near", {{0, 0, 1}, 0.5f}, FrustumClass::Intersecting},
      {"touching near from inside, d = r", {{0, 0, 3}, 2}, FrustumClass::Intersecting},
      {"NaN centre", {{NAN, 0, 50}, 1}, FrustumClass::Outside},
  };
  for (const Case& c : cases) EXPECT_EQ(frustum.ClassifySphere(c.s), c.want) << c.name;
}

TEST_F(ExampleFrustum, BoxTestsTable) {
  struct Case {
    const char* name;
    Vector3 mn, mx;
    FrustumClass classify;
    bool intersects;
  } cases[] = {
      {"inside", {-1, -1, 9}, {1, 1, 11}, FrustumClass::Inside, true},
      {"straddling near", {-0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 1.5f}, FrustumClass::Intersecting, true},
      {"beyond far", {-1, -1, 101}, {1, 1, 103}, FrustumClass::Outside, false},
      {"left of view", {-50, -1, 9}, {-40, 1, 11}, FrustumClass::Outside, false},
      {"through right plane", {5, -1, 9}, {15, 1, 11}, FrustumClass::Intersecting, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(frustum.ClassifyBox(Box(c.mn, c.mx))), static_cast<int>(c.classify)) << c.name;
    EXPECT_EQ(frustum.IntersectsAABB(AABB(c.mn, c.mx)), c.intersects) << c.name;
  }
}

TEST_F(ExampleFrustum, ClassifyCapsuleTable) {
  struct Case {
    const char* name;
    Capsule c;
    FrustumClass want;
  } cases[] = {
      {"inside", {{0, 0, 20}, 0, {0, 0, 30}, 1}, FrustumClass::Inside},
      {"beyond far", {{0, 0, 120}, 0, {0, 0, 130}, 1}, FrustumClass::Outside},
      {"crossing far", {{0, 0, 90}, 0, {0, 0, 130}, 1}, FrustumClass::Intersecting},
      {"near end touching right plane", {{0, 0, 20}, 0, {19, 0, 20}, 1}, FrustumClass::Intersecting},
  };
  for (const Case& c : cases) EXPECT_EQ(frustum.ClassifyCapsule(c.c), c.want) << c.name;
}

TEST_F(ExampleFrustum, ClassifySegmentTable) {
  Vector3 hit{7, 7, 7};
  EXPECT_EQ(frustum.ClassifySegment(hit, {0, 0, -5}, {0, 0, -1}), 0);  // wholly behind the near plane
  EXPECT_EQ(hit, Vector3(7, 7, 7));
  EXPECT_EQ(frustum.ClassifySegment(hit, {0, 0, 10}, {1, 1, 20}), 1);  // inside
  EXPECT_EQ(hit, Vector3(7, 7, 7));
  // Along the view axis from behind the camera to beyond the near plane.
  EXPECT_EQ(frustum.ClassifySegment(hit, {0, 0, -5}, {0, 0, 5}), 2);
  EXPECT_NEAR(hit.x, 0.0f, 1e-5f);
  EXPECT_NEAR(hit.y, 0.0f, 1e-5f);
  EXPECT_TRUE(frustum.ClassifySphere({hit, 1.0f}) != FrustumClass::Outside);
}

TEST_F(ExampleFrustum, ClassifyFrustumNeverInside) {
  EXPECT_EQ(frustum.ClassifyFrustum(frustum), FrustumClass::Intersecting);
  Frustum aside;
  Frustum::SetFromMatrix(aside, Matrix4x4::Translation({1000, 0, 0}), projection);
  EXPECT_EQ(frustum.ClassifyFrustum(aside), FrustumClass::Outside);
  EXPECT_EQ(aside.ClassifyFrustum(frustum), FrustumClass::Outside);
  // A small frustum wholly inside a big one still answers Intersecting, never Inside.
  Matrix4x4 narrow;
  BuildPerspectiveMatrixCot(narrow, 10.0f, 1.0f, 20.0f, 30.0f);
  Frustum small;
  Frustum::SetFromMatrix(small, Matrix4x4::Identity(), narrow);
  EXPECT_EQ(frustum.ClassifyFrustum(small), FrustumClass::Intersecting);
  // Crossing without any corner inside the other: two long thin frusta in a cross.
  Matrix4x4 thin;
  BuildOrthographicMatrix(thin, -1, 1, -1, 1, -50, 50);
  Frustum alongZ, alongX;
  Frustum::SetFromMatrix(alongZ, Matrix4x4::Identity(), thin);
  Matrix4x4 turn = Matrix4x4::FromRows({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1});
  Frustum::SetFromMatrix(alongX, turn, thin);
  EXPECT_EQ(alongZ.ClassifyFrustum(alongX), FrustumClass::Intersecting);
}

TEST(FrustumFromQuad, PyramidFromApexThroughQuad) {
  const Vector3 quad[4] = {{-1, -1, 10}, {1, -1, 10}, {-1, 1, 10}, {1, 1, 10}};
  Frustum f;
  f.matrix = Matrix4x4::Scaling({3, 3, 3});
  Frustum::SetFromQuad(f, quad, {0, 0, 0}, 0.0f);
  EXPECT_TRUE(f.ContainsPoint({0, 0, 5}));
  EXPECT_TRUE(f.ContainsPoint({0.4f, -0.4f, 5}));
  EXPECT_FALSE(f.ContainsPoint({0, 0, 11}));   // beyond the quad
  EXPECT_FALSE(f.ContainsPoint({3, 0, 5}));    // outside a side
  EXPECT_FALSE(f.ContainsPoint({0, 0, -1}));   // behind the apex
  ExpectNear(f.planes[4].Normal(), {0, 0, -1});
  EXPECT_NEAR(f.planes[4].d, 10.0f, 1e-5f);
  EXPECT_NEAR(f.planes[5].d, 0.0f, 1e-5f);
  EXPECT_EQ(f.matrix, Matrix4x4::Scaling({3, 3, 3}));  // untouched
  Frustum::SetFromQuad(f, quad, {0, 0, 0}, 2.0f);
  EXPECT_NEAR(f.planes[5].d, 2.0f, 1e-5f);  // z >= -2; the side planes still meet at the apex
}

TEST(AABBOps, CornersResetUnionMerge) {
  AABB box({-1, -2, -3}, {1, 2, 3});
  EXPECT_EQ(box.GetCorner(0), Vector3(-1, 2, -3));  // left-top-near
  EXPECT_EQ(box.GetCorner(3), Vector3(1, -2, -3));  // right-bottom-near
  EXPECT_EQ(box.GetCorner(6), Vector3(-1, -2, 3));  // left-bottom-far
  EXPECT_EQ(box.GetCorner(8), Vector3(0, 0, 0));

  AABB empty;
  empty.Reset();
  EXPECT_EQ(empty.min.x, FLT_MAX);
  EXPECT_EQ(empty.max.y, -FLT_MAX);
  AABB u = box;
  u.Union(empty);
  EXPECT_EQ(u.min, box.min);
  EXPECT_EQ(u.max, box.max);
  AABB m = box;
  m.Merge(empty);
  EXPECT_EQ(m.min, Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
  EXPECT_EQ(m.max, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));

  AABB grown;
  grown.AddPoint({1, 1, 1});
  grown.AddPoint({-1, 4, 0});
  EXPECT_EQ(grown.min, Vector3(-1, 1, 0));
  EXPECT_EQ(grown.max, Vector3(1, 4, 1));
  EXPECT_TRUE(AABB::Overlaps(box, AABB({1, 2, 3}, {5, 5, 5})));   // touching counts
  EXPECT_FALSE(AABB::Overlaps(box, AABB({1.01f, 0, 0}, {5, 5, 5})));
}

TEST(AABBOps, RadiusCacheIsResetByChanges) {
  AABB box({0, 0, 0}, {2, 2, 1});
  Sphere s;
  box.GetBoundingSphere(s);
  EXPECT_FLOAT_EQ(s.radius, 1.5f);
  EXPECT_FLOAT_EQ(box.radius, 1.5f);
  ExpectNear(s.centre, {1, 1, 0.5f});
  box.Translate({1, 1, 1});
  EXPECT_EQ(box.radius, -1.0f);
  EXPECT_EQ(box.min, Vector3(1, 1, 1));
  box.GetBoundingSphere(s);
  box.Scale({-1, 2, 1});  // no swap for negative factors
  EXPECT_EQ(box.radius, -1.0f);
  EXPECT_EQ(box.min, Vector3(-1, 2, 1));
  EXPECT_EQ(box.max, Vector3(-3, 6, 2));
}

TEST(AABBOps, TransformEnclosesTransformedVolume) {
  AABB box({1, 0, 0}, {2, 1, 3});
  // 90 degrees about y in row-vector form (x -> -z, z -> x), then translated.
  const Matrix4x4 m = Matrix4x4::FromRows({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {10, 20, 30, 1});
  box.Transform(m);
  ExpectNear(box.min, {10, 20, 28});
  ExpectNear(box.max, {13, 21, 29});
  EXPECT_EQ(box.radius, -1.0f);
}

TEST(OrientedBoxOps, FromAABBTransformContainsAndExtents) {
  OrientedBox b;
  b.centrePad = 5;
  OrientedBox::FromAABB(b, AABB({0, 0, 0}, {2, 4, 6}));
  EXPECT_EQ(b.centrePad, 0.0f);
  EXPECT_EQ(b.centre, Vector3(1, 2, 3));
  EXPECT_EQ(b.halfExtents, Vector3(1, 2, 3));
  Sphere s;
  b.GetBoundingSphere(s);
  EXPECT_FLOAT_EQ(s.radius, std::sqrt(14.0f));

  // 45 degrees about y: the enclosing box grows to (hx + hz) / sqrt(2) on x and z.
  const float c = std::sqrt(0.5f);
  OrientedBox r;
  OrientedBox::FromAABB(r, AABB({-1, -1, -1}, {1, 1, 1}));
  r.Transform(Matrix4x4::FromRows({c, 0, -c, 0}, {0, 1, 0, 0}, {c, 0, c, 0}, {5, 0, 0, 1}));
  EXPECT_EQ(r.centre, Vector3(5, 0, 0));
  AABB out;
  AABB::FromOrientedBox(out, r);
  ExpectNear(out.min, {5 - 2 * c, -1, -2 * c});
  ExpectNear(out.max, {5 + 2 * c, 1, 2 * c});
  AABB same;
  TransformBoxExtents(r, same);
  EXPECT_EQ(same.min, out.min);
  EXPECT_TRUE(r.Contains({5, 0, 0}));
  EXPECT_TRUE(r.Contains({5 + 1.3f, 0, 0}));   // along the rotated diagonal
  EXPECT_FALSE(r.Contains({5 + 1.3f, 0, 1.3f}));

  OrientedBox flat;
  OrientedBox::FromAABB(flat, AABB({0, 0, 0}, {2, 0, 2}));
  EXPECT_TRUE(flat.Contains({1, 0, 1}));
  EXPECT_FALSE(flat.Contains({1, 1e-6f, 1}));
}

TEST(BoxEdges, TableOrder) {
  AABB box({0, 0, 0}, {1, 1, 1});
  Vector3 corners[8];
  for (int i = 0; i < 8; ++i) corners[i] = box.GetCorner(i);
  Segment edges[12];
  BuildBoxEdges(edges, corners);
  const int pairs[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {1, 5}, {0, 4},
                            {3, 7}, {2, 6}, {4, 5}, {5, 7}, {7, 6}, {6, 4}};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(edges[i].a, corners[pairs[i][0]]) << i;
    EXPECT_EQ(edges[i].b, corners[pairs[i][1]]) << i;
    // Every edge joins corners that differ in exactly one bit.
    const int diff = pairs[i][0] ^ pairs[i][1];
    EXPECT_TRUE(diff == 1 || diff == 2 || diff == 4);
  }
}

TEST(BoundingSphere, KeepsSmallestCandidate) {
  BoundingSphereBuilder b;
  b.Reset();
  EXPECT_EQ(b.state, 1);
  const Vector3 line[] = {{0, 0, 0}, {10, 0, 0}, {1, 0, 0}};
  for (const Vector3& p : line) b.AddPoint(p);
  b.EndFirstPass();
  EXPECT_EQ(b.state, 2);
  EXPECT_EQ(b.count, 3);
  ExpectNear(b.centroidSphere.centre, {11.0f / 3, 0, 0});
  ExpectNear(b.ritterSphere.centre, {5, 0, 0});
  for (const Vector3& p : line) b.GrowSecondPass(p);
  b.Finish();
  EXPECT_EQ(b.state, 0);
  EXPECT_FLOAT_EQ(b.centroidSphere.radius, 10 - 11.0f / 3);
  ExpectNear(b.result.centre, {5, 0, 0});
  EXPECT_FLOAT_EQ(b.result.radius, 5.0f);

  // A cluster with one far point: the grown sphere beats the box and centroid spheres and
  // still holds every point.
  b.Reset();
  const Vector3 pts[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {8, 8, 8}, {1, 1, 1}};
  for (const Vector3& p : pts) b.AddPoint(p);
  b.EndFirstPass();
  for (const Vector3& p : pts) b.GrowSecondPass(p);
  b.Finish();
  EXPECT_LE(b.result.radius, b.boxSphere.radius);
  EXPECT_LE(b.result.radius, b.centroidSphere.radius);
  for (const Vector3& p : pts) EXPECT_LE(Length(p - b.result.centre), b.result.radius + 1e-4f);
}

}  // namespace
}  // namespace mrv

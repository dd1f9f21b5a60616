// Screen projection of boxes and spheres, and the ray, segment, plane and 2-D tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/math/Projection.h"
#include "core/tests/MathTestSupport.h"

namespace mrv {
namespace {

using test::ExpectNear;

// Identity view, perspective with cot(fov/2) = 1, aspect 1, near 1, far 100, 800 x 600.
class ExampleCamera : public ::testing::Test {
 protected:
  void SetUp() override { BuildPerspectiveMatrixCot(proj, 1.0f, 1.0f, 1.0f, 100.0f); }
  Matrix4x4 view = Matrix4x4::Identity();
  Matrix4x4 proj;
};

TEST_F(ExampleCamera, BoxToScreenRect) {
  BoxProjection out;
  ASSERT_TRUE(ProjectBoxToScreenRect(out, proj, view * proj, 800, 600, AABB({-1, -1, 9}, {1, 1, 11})));
  EXPECT_EQ(out.visible, 1);
  EXPECT_EQ(out.bottomX, 400);
  EXPECT_EQ(out.bottomY, 270);  // screen y grows upwards from the bottom-left corner
  EXPECT_EQ(out.topX, 400);
  EXPECT_EQ(out.topY, 330);
  EXPECT_EQ(out.radius, 40);
  ScreenRect rect;
  out.GetRect(rect);
  EXPECT_EQ(rect.x, 360);
  EXPECT_EQ(rect.y, 230);
  EXPECT_EQ(rect.width, 80);
  EXPECT_EQ(rect.height, 140);

  // Behind the camera: false, visible stays 0, rectangle all zero.
  BoxProjection behind;
  behind.visible = 1;
  EXPECT_FALSE(ProjectBoxToScreenRect(behind, proj, proj, 800, 600, AABB({-1, -1, -11}, {1, 1, -9})));
  EXPECT_EQ(behind.visible, 0);
  behind.GetRect(rect);
  EXPECT_EQ(rect.x + rect.y + rect.width + rect.height, 0);
  // In front of the near plane (0 < w < near): false.
  EXPECT_FALSE(ProjectBoxToScreenRect(behind, proj, proj, 800, 600, AABB({-0.1f, -0.1f, 0.4f}, {0.1f, 0.1f, 0.6f})));
  behind.bottomX = 5;
  behind.Clear();
  EXPECT_EQ(behind.bottomX, 0);
}

TEST_F(ExampleCamera, BoxToScreenCircle) {
  struct Case {
    const char* name;
    AABB box;
    bool visible;
    int x, y, radius;
    float cachedRadius;
  } cases[] = {
      {"ahead", AABB({-1, -1, 9}, {1, 1, 11}), true, 400, 300, 69, 1.7320508f},
      {"around the camera", AABB({-1, -1, -1}, {1, 1, 0.5f}), true, 400, 300, 1400, 1.6007811f},
      {"behind, camera outside", AABB({-1, -1, -11}, {1, 1, -9}), false, 0, 0, 0, 1.7320508f},
      {"inverted", AABB({2, -1, 9}, {1, 1, 11}), false, 0, 0, 0, -1.0f},
  };
  for (Case& c : cases) {
    ScreenCircle out;
    out.visible = 1;
    EXPECT_EQ(ProjectBoxToScreenCircle(out, view, proj, view * proj, 800, 600, c.box), c.visible) << c.name;
    EXPECT_EQ(out.visible, c.visible ? 1 : 0) << c.name;
    if (c.visible) {
      EXPECT_EQ(out.x, c.x) << c.name;
      EXPECT_EQ(out.y, c.y) << c.name;
      EXPECT_EQ(out.radius, c.radius) << c.name;
    }
    EXPECT_NEAR(c.box.radius, c.cachedRadius, 1e-5f) << c.name;
  }
}

TEST_F(ExampleCamera, ProjectedSizes) {
  OrientedBox b;
  OrientedBox::FromAABB(b, AABB({-2, 0, 10}, {2, 0, 10}));
  EXPECT_NEAR(b.ProjectedSizeSq(proj), 0.04f, 1e-6f);
  // A sphere at depth 10: its depth extent maps to the clip z difference over w^2.
  const Sphere s{{0, 0, 10}, 1};
  const float got = ProjectedDepthExtentSq(s, view, proj);
  const Vector4 e = TransformPoint({0, 0, 10}, proj), f = TransformPoint({0, 0, 11}, proj);
  EXPECT_NEAR(got, (f.z - e.z) * (f.z - e.z) / (f.w * f.w), 1e-6f);
}

TEST_F(ExampleCamera, ProjectedSphereRadius) {
  // cot(fov/2) = 1: a view-space offset r at depth z moves r / z in device units. By hand.
  struct Case {
    Vector3 centre;
    float radius;
    Vector3 eye;  // the view is a translation by -eye
    float expected;
  };
  const Case cases[] = {
      {{0, 0, 10}, 1, {0, 0, 0}, 0.01f},      // (1 / 10)^2
      {{2, 3, 10}, 1, {0, 0, 0}, 0.01f},      // off-centre: the same offset at the same depth
      {{0, 0, 25}, 5, {0, 0, 5}, 0.0625f},    // depth 20: (5 / 20)^2
      {{7, 0, 4}, 2, {3, 0, 0}, 0.25f},       // (2 / 4)^2
  };
  for (const Case& c : cases) {
    Matrix4x4 v = Matrix4x4::Identity();
    v(3, 0) = -c.eye.x;
    v(3, 1) = -c.eye.y;
    v(3, 2) = -c.eye.z;
    const Sphere s{c.centre, c.radius};
    EXPECT_NEAR(s.ProjectedRadiusSquared(v, proj), c.expected, 1e-6f) << c.centre.x << "," << c.centre.z;
  }
}

TEST(Intersections, SegmentAgainstBox) {
  const AABB box({-1, -1, -1}, {1, 1, 1});
  struct Case {
    const char* name;
    Vector3 a, b;
    bool hit;
  } cases[] = {
      {"through", {-5, 0, 0}, {5, 0, 0}, true},
      {"inside", {0.1f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f}, true},
      {"stops short", {-5, 0, 0}, {-2, 0, 0}, false},
      {"passes beside", {-5, 2, 0}, {5, 2, 0}, false},
      {"diagonal miss (cross axis)", {-3, 0, 2.5f}, {0, 3, 2.5f}, false},
      {"diagonal past a corner", {0, 2.5f, 0}, {2.5f, 0, 0}, false},
      {"diagonal through a corner region", {0, 1.9f, 0}, {1.9f, 0, 0}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IntersectSegmentAABB(box, c.a, c.b), c.hit) << c.name;
}

TEST(Intersections, RayAgainstOrientedBox) {
  const AABB local({-1, -1, -1}, {1, 1, 1});
  const Matrix4x4 at10 = Matrix4x4::Translation({0, 0, 10});
  float t = -1;
  ASSERT_TRUE(IntersectRayOrientedBox(t, {0, 0, 0}, {0, 0, 1}, local, at10));
  EXPECT_NEAR(t, 9.0f, 1e-5f);
  t = -1;
  ASSERT_TRUE(IntersectRayOrientedBox(t, {0, 0, 10}, {0, 0, 1}, local, at10));
  EXPECT_EQ(t, 0.0f);  // starting inside
  EXPECT_FALSE(IntersectRayOrientedBox(t, {0, 0, 0}, {0, 0, -1}, local, at10));  // pointing away
  // Parallel to the x faces with the origin outside that slab: a miss.
  EXPECT_FALSE(IntersectRayOrientedBox(t, {3, 0, 0}, {0, 0, 1}, local, at10));
  // Beyond 100000 units: a miss.
  EXPECT_FALSE(IntersectRayOrientedBox(t, {0, 0, 0}, {0, 0, 1}, local, Matrix4x4::Translation({0, 0, 200000})));
  // A rotated box (45 degrees about y) is hit along its diagonal at sqrt(2) from its centre.
  const float c = std::sqrt(0.5f);
  const Matrix4x4 turned = Matrix4x4::FromRows({c, 0, -c, 0}, {0, 1, 0, 0}, {c, 0, c, 0}, {0, 0, 10, 1});
  ASSERT_TRUE(IntersectRayOrientedBox(t, {0, 0, 0}, {0, 0, 1}, local, turned));
  EXPECT_NEAR(t, 10.0f - std::sqrt(2.0f), 1e-4f);
}

TEST(Intersections, SegmentSphereHitFraction) {
  const Sphere s{{0, 0, 10}, 1};
  EXPECT_NEAR(SegmentSphereHitFraction(s, {0, 0, 0}, {0, 0, 20}), 0.45f, 1e-6f);
  EXPECT_EQ(SegmentSphereHitFraction(s, {0, 0, 0}, {0, 0, 5}), 1e-6f);     // stops short
  EXPECT_EQ(SegmentSphereHitFraction(s, {0, 0, 0}, {0, 0, -5}), 1e-6f);    // points away
  EXPECT_EQ(SegmentSphereHitFraction(s, {0, 5, 0}, {0, 0, 20}), 0.0f);     // line misses
  EXPECT_EQ(SegmentSphereHitFraction(s, {0, 0, 0}, {0, 0, 0}), 1e-6f);     // no length
  EXPECT_LT(SegmentSphereHitFraction(s, {0, 0, 10}, {0, 0, 20}), 0.0f);    // starts at the centre
}

TEST(Intersections, RaySphereDistance) {
  const Sphere s{{0, 0, 10}, 1};
  EXPECT_NEAR(RaySphereDistance(s, {0, 0, 0}, {0, 0, 4}), 9.0f, 1e-6f);     // any length: world units
  EXPECT_NEAR(RaySphereDistance(s, {0, 0, 10}, {0, 1, 0}), -1.0f, 1e-6f);   // from the centre
  EXPECT_NEAR(RaySphereDistance(s, {0, 0, 20}, {0, 0, 1}), -11.0f, 1e-5f);  // sphere behind
  EXPECT_EQ(RaySphereDistance(s, {0, 5, 0}, {0, 0, 1}), 1e-6f);             // misses
  EXPECT_EQ(RaySphereDistance(s, {0, 0, 0}, {0, 0, 0.0009f}), 1e-6f);      // no direction
}

TEST(Intersections, BoxDistanceQueries) {
  const AABB box({0, 0, 0}, {2, 2, 2});
  EXPECT_EQ(box.FarthestCorner(box.Centre()), box.max);
  EXPECT_EQ(box.FarthestCorner({0.1f, 1.9f, 0.1f}), Vector3(2, 0, 2));
  EXPECT_EQ(box.HorizontalDistance({1, 1, 1}), 0.0f);
  EXPECT_FLOAT_EQ(box.HorizontalDistance({5, 1, 6}), 5.0f);  // 3 on x, 4 on z
  EXPECT_FLOAT_EQ(box.HorizontalDistanceSq({5, 50, 6}), 25.0f);  // y ignored outside
  EXPECT_EQ(box.HorizontalDistance({1, 5, 1}), 0.0f);  // above the box: x and z clamp inside
  // x: min(|0-7|, |0-5|, |2-7|) = 5 (the pair a.max, b.min is not looked at); z: 0.
  EXPECT_FLOAT_EQ(AABB::FaceGapSq(box, AABB({5, 0, 0}, {7, 2, 2})), 25.0f);
}

TEST(Intersections, TwoDimensionalContainment) {
  const Circle2D circle{10, 10, 5};
  EXPECT_TRUE(CircleContainsPoint2D(circle, 15, 10, 0));   // on the circle
  EXPECT_FALSE(CircleContainsPoint2D(circle, 16, 10, 0));
  EXPECT_TRUE(CircleContainsPoint2D(circle, 16, 10, 1));
  const Capsule2D cap{0, 0, 100, 0, 5};
  EXPECT_TRUE(CapsuleContainsPoint2D(cap, 50, 4, 0));
  EXPECT_FALSE(CapsuleContainsPoint2D(cap, 50, 5, 0));     // exactly r from the segment: outside
  EXPECT_TRUE(CapsuleContainsPoint2D(cap, 50, 5, 1));
  EXPECT_TRUE(CapsuleContainsPoint2D(cap, -4, 0, 0));      // round end before the start
  EXPECT_FALSE(CapsuleContainsPoint2D(cap, -5, 0, 0));
  EXPECT_TRUE(CapsuleContainsPoint2D(cap, 103, 3, 0));     // round end after the end
}

TEST(Intersections, SegmentsIntersect2D) {
  const Point2D o{0, 0}, a{2, 0}, b{4, 0}, c{1, 1}, d{1, -1};
  struct Case {
    const char* what;
    Point2D p1, p2, q1, q2;
    bool hit;
  };
  const Case cases[] = {
      {"crossing", o, a, c, d, true},
      {"touching at an end point", o, a, a, Point2D{3, 2}, true},
      {"collinear and disjoint", o, Point2D{1, 0}, a, b, false},
      {"collinear and overlapping", o, a, Point2D{1, 0}, b, true},
      {"collinear, sharing an end", o, a, a, b, true},
      {"parallel", o, a, Point2D{0, 1}, Point2D{2, 1}, false},
      {"a point on the other", c, c, Point2D{0, 0}, Point2D{2, 2}, true},
      {"apart", o, Point2D{1, 0}, Point2D{2, 1}, Point2D{2, -1}, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(SegmentsIntersect2D(k.p1, k.p2, k.q1, k.q2), k.hit) << k.what;
    EXPECT_EQ(SegmentsIntersect2D(k.q2, k.q1, k.p2, k.p1), k.hit) << k.what << " (ends swapped)";
  }
}

// 10,000 pairs against an exact rational reference (half on a small integer grid).
TEST(Intersections, SegmentsIntersect2DAgainstTheReference) {
  const std::string command =
      std::string("python3 ") + MRV_TEST_SOURCE_ROOT + "/libs/core/tests/segments_reference.py 10000";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  int count = 0, hits = 0, mismatches = 0;
  double v[8];
  int answer = 0;
  while (std::fscanf(pipe, "%lf %lf %lf %lf %lf %lf %lf %lf %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                     &v[7], &answer) == 9) {
    const Point2D p[4] = {{float(v[0]), float(v[1])}, {float(v[2]), float(v[3])}, {float(v[4]), float(v[5])},
                          {float(v[6]), float(v[7])}};
    const bool got = SegmentsIntersect2D(p[0], p[1], p[2], p[3]);
    if (got != (answer != 0) && ++mismatches <= 5) {
      ADD_FAILURE() << "pair " << count << ": (" << v[0] << ", " << v[1] << ")-(" << v[2] << ", " << v[3] << ") and ("
                    << v[4] << ", " << v[5] << ")-(" << v[6] << ", " << v[7] << ") want " << answer;
    }
    hits += answer;
    ++count;
  }
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(count, 10000);
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(hits, 1000) << "both answers are exercised";
}

TEST(Planes, NormalizeTransformAndMeet) {
  Plane p{0, 0, 2, -10};
  p.Normalize();
  EXPECT_FLOAT_EQ(p.c, 1.0f);
  EXPECT_FLOAT_EQ(p.d, -5.0f);
  Plane z5{0, 0, 1, -5};
  TransformPlane(z5, Matrix4x4::Scaling({1, 1, 2}));
  EXPECT_FLOAT_EQ(z5.a, 0.0f);
  EXPECT_FLOAT_EQ(z5.c, 2.0f);
  EXPECT_FLOAT_EQ(z5.d, -20.0f);
  const Vector3 meet = IntersectThreePlanes({1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3});
  ExpectNear(meet, {1, 2, 3});
}

}  // namespace
}  // namespace mrv

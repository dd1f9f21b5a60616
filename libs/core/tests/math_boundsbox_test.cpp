// The point-set bounds record (box, mean, extreme points and the three starting spheres with
// their tie rules) and the double-precision look-at against hand-worked matrices.
#include <gtest/gtest.h>

#include <vector>

#include "core/math/BoundsBox.h"
#include "core/math/Matrix.h"

namespace mrv {
namespace {

struct BoundsCase {
  const char* what;
  std::vector<Vector3> points;
  Vector3 boxCentre, mean, pairMidpoint;
  float pairRadius;
};

TEST(BoundsBoxTest, SpheresStartFromBoxMeanAndTheFarthestExtremePair) {
  const BoundsCase cases[] = {
      {"x widest", {{-4, 0, 0}, {4, 1, 0}, {0, -1, 2}, {0, 2, 0}}, {0, 0.5f, 1}, {0, 0.5f, 0.5f}, {0, 0.5f, 0}, 4.0311289f},
      {"y widest", {{0, -5, 0}, {1, 5, 0}, {2, 0, 1}}, {1, 0, 0.5f}, {1, 0, 1.0f / 3}, {0.5f, 0, 0}, 5.0249379f},
      {"z widest", {{0, 0, -3}, {1, 0, 3}, {0, 1, 0}}, {0.5f, 0.5f, 0}, {1.0f / 3, 1.0f / 3, 0}, {0.5f, 0, 0}, 3.0413813f},
      // Equal x and y spans: x is kept; z equal to x is not strictly larger either.
      {"x ties y", {{-2, 0, 0}, {2, 0, 0}, {0, -2, 0}, {0, 2, 0}}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 2.0f},
      {"z ties x", {{-2, 0, 0}, {2, 0, 1}, {0, 0, -2}, {0, 0, 2}}, {0, 0, 0}, {0, 0, 0.25f}, {0, 0, 0.5f}, 2.0615528f},
      // The first point of equal smallest x is the extreme one.
      {"first extreme", {{-1, 0.5f, 0}, {-1, -0.5f, 0}, {3, 0, 0}}, {1, 0, 0}, {1.0f / 3, 0, 0}, {1, 0.25f, 0}, 2.0155644f},
  };
  for (const BoundsCase& c : cases) {
    BoundsBox b;
    for (const Vector3& p : c.points) b.AddPoint(p);
    b.UpdateCentreExtent();
    EXPECT_EQ(b.count, int(c.points.size())) << c.what;
    const Vector3 got[3] = {b.spheres[0].centre, b.spheres[1].centre, b.spheres[2].centre};
    const Vector3 want[3] = {c.boxCentre, c.mean, c.pairMidpoint};
    for (int s = 0; s < 3; ++s) {
      EXPECT_NEAR(got[s].x, want[s].x, 1e-6f) << c.what << " sphere " << s;
      EXPECT_NEAR(got[s].y, want[s].y, 1e-6f) << c.what << " sphere " << s;
      EXPECT_NEAR(got[s].z, want[s].z, 1e-6f) << c.what << " sphere " << s;
    }
    EXPECT_EQ(b.spheres[0].radius, 0.0f);
    EXPECT_EQ(b.spheres[1].radius, 0.0f);
    EXPECT_NEAR(b.spheres[2].radius, c.pairRadius, 1e-5f) << c.what;
  }
}

TEST(BoundsBoxTest, LookAtInDoublePrecisionMatchesHandWorkedViews) {
  Matrix4x4 m;
  ComputeLookAtRotation(m, {1, 2, 3}, {1, 2, 4}, {0, 1, 0});
  const float ahead[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m.m[i], ahead[i]) << i;
  // Looking along +x: side (0, 0, -1), up (0, 1, 0), forward (1, 0, 0) as columns.
  ComputeLookAtRotation(m, {0, 0, 0}, {5, 0, 0}, {0, 1, 0});
  const float east[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m.m[i] + 0.0f, east[i]) << i;
  // Looking down with up (1, 0, 0): side (0, 0, -1), up (1, 0, 0), forward (0, -1, 0).
  const Vector3d eye{100000.25, 0.0, 100000.75};
  ComputeLookAtRotation(m, eye, eye + Vector3d{0.0, -1.0, 0.0}, {1, 0, 0});
  EXPECT_FLOAT_EQ(m(3, 0), 100000.75f);
  EXPECT_FLOAT_EQ(m(3, 1), -100000.25f);
  EXPECT_FLOAT_EQ(m(0, 1), 1.0f);
  EXPECT_FLOAT_EQ(m(2, 0), -1.0f);
  EXPECT_FLOAT_EQ(m(1, 2), -1.0f);
  EXPECT_FLOAT_EQ(m(3, 2), 0.0f);
}

}  // namespace
}  // namespace mrv

// Bounds of a point set: its axis-aligned box, the sum and count of its points, the six extreme
// points and three starting spheres that a bounding-sphere fit chooses between.
#pragma once

#include <cfloat>

#include "core/math/Bounds.h"
#include "core/math/Vector.h"

namespace mrv {

struct BoundsBox {
  Vector3 min{FLT_MAX, FLT_MAX, FLT_MAX};
  Vector3 max{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  Vector3 sum{};
  int count = 0;
  // Smallest x, largest x, smallest y, largest y, smallest z, largest z (first point on a tie).
  Vector3 extremes[6];
  // 0: box centre (radius 0); 1: mean point (radius 0); 2: midpoint and half distance of the
  // extreme pair farthest apart along its own axis.
  Sphere spheres[3];

  void AddPoint(const Vector3& p);
  // Sets the three spheres from the points added so far (z wins only when strictly farthest,
  // y over x only when strictly farther).
  void UpdateCentreExtent();
};

}  // namespace mrv

// Helpers shared by the geometry tests: vector comparison within a tolerance.
#pragma once

#include <gtest/gtest.h>

#include "core/math/Vector.h"

namespace mrv::test {

inline void ExpectNear(const Vector3& got, const Vector3& want, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

}  // namespace mrv::test

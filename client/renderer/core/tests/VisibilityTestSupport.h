// Shared by the culling and occlusion tests: boxes from a centre and half extents.
#pragma once

#include "core/math/Bounds.h"

namespace mrv::test {

// Axes along x, y and z.
inline OrientedBox Box(const Vector3& centre, const Vector3& half) {
    OrientedBox b;
    b.centre = centre;
    b.halfExtents = half;
    return b;
}

}  // namespace mrv::test

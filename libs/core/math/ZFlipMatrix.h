// The identity with the z axis flipped: turns a right-handed view space into a left-handed one.
#pragma once

#include "core/math/Matrix.h"

namespace mrv {

inline constexpr Matrix4x4 ZFlipMatrix{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}};

}  // namespace mrv

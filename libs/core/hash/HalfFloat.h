// 32-bit float to 16-bit half precision by truncation, clamped to the largest finite half.
#pragma once

#include <cstdint>

namespace mrv {

// Values of 65536 or more in magnitude, infinities and NaN give 0x7BFF; values below 2^-14 in
// magnitude give 0 (no subnormals); the sign is kept in every case.
uint16_t FloatToHalf(float value);

}  // namespace mrv

// Float to half conversion.
#include "core/hash/HalfFloat.h"

#include <cstring>

namespace mrv {

uint16_t FloatToHalf(float value)
{
    uint32_t x;
    std::memcpy(&x, &value, sizeof(x));
    const uint32_t sign = (x >> 16) & 0x8000u;
    const uint32_t exponent = x & 0x7F800000u;
    uint32_t magnitude;
    if (exponent > 0x47000000u) {
        magnitude = 0x7BFFu;
    } else if (exponent < 0x38800000u) {
        magnitude = 0;
    } else {
        magnitude = ((x >> 13) + 0x4000u) & 0x7FFFu;
    }
    return static_cast<uint16_t>(sign | magnitude);
}

}  // namespace mrv

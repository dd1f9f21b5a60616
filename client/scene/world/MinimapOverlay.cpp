/*
 * Each function is a pure rule on its arguments and keeps no state between calls.
 */
#include "client/scene/world/MinimapOverlay.h"

#include <cmath>
#include <cstdlib>

namespace mrv {

MinimapDotStyle MinimapPlayerDotStyle(const MinimapPlayerFacts& f)
{
    if (f.local) return {2, kMinimapLocalOrder};
    if (f.npcDot) return {1, 1};
    if (f.relationCode == 1) return {8, 4};
    // A group mate whose relation code is 2 takes that code's style {6, 3}, not the group's {4,
    // 2}.
    if (f.sameGroup || f.relationCode == 2) return f.relationCode == 2 ? MinimapDotStyle{6, 3} : MinimapDotStyle{4, 2};
    if (f.byteFlag) return {3, 7};
    if (f.relationFlag) return {7, 5};
    return f.nameListed ? MinimapDotStyle{5, 6} : MinimapDotStyle{2, 0};
}

bool MinimapFlagReached(int32_t flagX, int32_t flagZ, float x, float z)
{
    return std::abs(int64_t(int32_t(x)) - flagX) < 512 && std::abs(int64_t(int32_t(z)) - flagZ) < 512;
}

bool MinimapInView(float dx, float dz, float angle, int32_t width, int32_t height, float zoom)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float u = dx * c - dz * s;
    const float v = dz * c + dx * s;
    // Half the width at 64 world units per pixel: 200 pixels at zoom 1 reach 6400 units each way.
    const float hu = float(width) * 32.0f / zoom;
    const float hv = float(height) * 32.0f / zoom;
    return u >= -hu && u <= hu && v >= -hv && v <= hv;
}

}  // namespace mrv

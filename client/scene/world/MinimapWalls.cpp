/*
 * Maps a wall's shape and rotation to one line segment along a tile edge or diagonal, leaving the
 * output untouched when there is no line to draw.
 */
#include "client/scene/world/MinimapWalls.h"

namespace mrv {

bool MinimapWallLine(uint8_t shape, uint8_t rotation, float x, float z, MinimapWallSegment& out)
{
    constexpr float t = 512.0f;
    if (rotation > 3) return false;
    if (shape == 0 || shape == 2 || shape == 23) {
        switch (rotation) {
            case 0: out = {x, z, x, z + t}; return true;
            case 1: out = {x, z + t, x + t, z + t}; return true;
            case 2: out = {x + t, z, x + t, z + t}; return true;
            default: out = {x, z, x + t, z}; return true;
        }
    }
    if (shape == 9) {
        // Even rotations run from (x, z) to the opposite corner; odd ones take the other diagonal.
        out = (rotation & 1) == 0 ? MinimapWallSegment{x, z, x + t, z + t} : MinimapWallSegment{x, z + t, x + t, z};
        return true;
    }
    return false;
}

}  // namespace mrv

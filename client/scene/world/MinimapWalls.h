// The wall outlines the minimap draws over its squares: the segment of a wall placement by its
// shape and rotation, and its colour.
#pragma once

#include <cstdint>

namespace mrv {

struct MinimapWallSegment {
    float x0 = 0.0f, z0 = 0.0f, x1 = 0.0f, z1 = 0.0f;
};

// The segment of a wall of `shape` turned `rotation` quarter turns on the tile whose corner is
// (x, z) in world units; false for shapes without a line (3 and the non-walls) and rotations
// above 3.
bool MinimapWallLine(uint8_t shape, uint8_t rotation, float x, float z, MinimapWallSegment& out);

// Red for an interactive wall (interaction value 1), white otherwise; RGBA, red on top.
inline uint32_t MinimapWallColour(int32_t interaction) { return interaction == 1 ? 0xFF0000FFu : 0xFFFFFFFFu; }

}  // namespace mrv

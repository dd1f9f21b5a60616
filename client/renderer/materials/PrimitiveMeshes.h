// Vertices of simple solids written into caller-owned arrays through a byte stride, so
// positions, normals and texture coordinates can share one interleaved array or use separate
// ones; any output pointer may be null.
#pragma once

#include <cstdint>

namespace mrv {

// segments x (rings - 1) + 2 vertices of a unit sphere at the origin: the north pole (vertex 0),
// rings 1 .. rings - 1 from north to south with their segments by increasing azimuth, then the
// south pole. Positions and normals take three floats, texture coordinates two.
void GenerateSphereMesh(float* positions, float* normals, float* texCoords, uint32_t stride, uint32_t segments,
                        uint32_t rings);

// The sphere's vertex count, segments x (rings - 1) + 2.
inline uint32_t SphereVertexCount(uint32_t segments, uint32_t rings) { return segments * (rings - 1) + 2; }

}  // namespace mrv

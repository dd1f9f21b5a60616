// Vertices of simple solids written into caller-owned arrays. Every output pointer advances by
// the same stride (bytes) per vertex and may be null; nothing allocates. Positions and normals
// are three floats, texture coordinates two.
#pragma once

#include <array>
#include <cstdint>

#include "core/math/Vector.h"

namespace mrv {

// Counts of the sphere GenerateSphereMesh writes.
struct SphereMeshCounts {
    uint32_t segments = 3;
    uint32_t rings = 2;

    // segments 3 below detail 4, else the detail; rings 2 for details 1 to 4, else (d + 1) / 2.
    static SphereMeshCounts FromDetail(uint32_t detail);
    static uint32_t VertexCount(uint32_t segments, uint32_t rings) { return segments * (rings - 1) + 2; }
    static uint32_t TriangleIndexCount(uint32_t segments, uint32_t rings) { return 6 * segments * (rings - 1); }
    static uint32_t LineIndexCount(uint32_t segments, uint32_t rings) { return 2 * segments * (2 * rings - 1); }
};

// A unit sphere about the origin: the north pole, rings north to south of segments vertices
// each (increasing azimuth), the south pole.
void GenerateSphereMesh(float* positions, float* normals, float* uvs, uint32_t stride, uint32_t segments,
                        uint32_t rings);

// The eight corners of an origin-centred box: corner n is +x with bit 1, +y with bit 0, +z with
// bit 2. Normals (-0, -0, 1) for the first four, (-0, -0, -1) for the last four.
void GenerateBoxCorners(float* positions, float* normals, uint32_t stride, const Vector3& halfExtents);

// (rings + 1) x (segments + 1) vertices: a sphere of the radius split at the equator and moved
// apart by the height.
uint32_t CapsuleVertexCount(uint32_t segments, uint32_t rings);
void GenerateCapsuleMesh(float* positions, float* normals, uint32_t stride, uint32_t segments, uint32_t rings,
                         float radius, float height);

// The apex, the base centre, then the base ring: segments + 2 vertices, 6 x segments indices.
uint32_t ConeVertexCount(uint32_t segments);
uint32_t ConeTriangleIndexCount(uint32_t segments);
void GenerateConeMesh(float* positions, float* normals, uint32_t stride, uint32_t segments);

// The top centre and ring, then from vertex count / 2 the bottom centre and ring. Segments are
// capped at kMaxCylinderSegments (the bottom half starts at a fixed index).
constexpr uint32_t kMaxCylinderSegments = 63;
uint32_t CylinderVertexCount(uint32_t segments);
uint32_t CylinderTriangleIndexCount(uint32_t segments);
void GenerateCylinderMesh(float* positions, float* normals, uint32_t stride, uint32_t segments, float radius,
                          float height);

// The cube-map face rotations (+X, -X, +Y, -Y, +Z, -Z from a view along -Z) composed after a
// base rotation: base x face.
std::array<Quaternion, 6> CubeFaceOrientations(const Quaternion& base);

}  // namespace mrv

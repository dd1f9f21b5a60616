/*
 * Writes a unit sphere as bare vertices, from pole to pole in one pass, without producing indices.
 * The three output pointers advance together by the same byte stride; a null one stays null in
 * Advance and is skipped by the write helpers, so the loop needs no separate cases.
 */
#include "client/renderer/materials/PrimitiveMeshes.h"

#include <cmath>

namespace mrv {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

float* Advance(float* p, uint32_t stride)
{
    // The stride counts bytes, hence the step through char*: 32 moves the pointer by eight floats.
    return p != nullptr ? reinterpret_cast<float*>(reinterpret_cast<char*>(p) + stride) : nullptr;
}

void Write3(float* p, float x, float y, float z)
{
    if (p == nullptr) return;
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

void Write2(float* p, float x, float y)
{
    if (p == nullptr) return;
    p[0] = x;
    p[1] = y;
}

// The reciprocal square root refined by one Newton step; 0 for a zero length.
float InverseLength(float x, float y, float z)
{
    const float lengthSquared = x * x + y * y + z * z;
    if (lengthSquared <= 0.0f) return 0.0f;
    float r = 1.0f / std::sqrt(lengthSquared);
    r = r * (1.5f - 0.5f * lengthSquared * r * r);
    return r;
}

}  // namespace

void GenerateSphereMesh(float* positions, float* normals, float* texCoords, uint32_t stride, uint32_t segments,
                        uint32_t rings)
{
    // A vertex count that would wrap to 0.
    if (uint32_t(segments * (rings - 1)) == 4294967294u) return;
    Write3(positions, 0.0f, 1.0f, 0.0f);
    Write3(normals, 0.0f, 1.0f, 0.0f);
    Write2(texCoords, 0.5f, 1.0f);
    positions = Advance(positions, stride);
    normals = Advance(normals, stride);
    texCoords = Advance(texCoords, stride);
    // The poles are written outside the loop, so 4 rings give circles at 45, 90 and 135 degrees,
    // and 1 ring gives none.
    for (uint32_t i = 1; i < rings; ++i) {
        const float t = kPi / float(rings) * float(i);
        const float sinT = std::sin(t), cosT = std::cos(t);
        for (uint32_t j = 0; j < segments; ++j) {
            // The angle stops short of a full turn, so no seam vertex is repeated and faces must
            // wrap to the ring's first vertex.
            const float a = kTwoPi / float(segments) * float(j);
            const float x = std::cos(a) * sinT, y = cosT, z = std::sin(a) * sinT;
            const float r = InverseLength(x, y, z);
            const float nx = x * r, ny = y * r, nz = z * r;
            Write3(positions, x, y, z);
            Write3(normals, nx, ny, nz);
            // Maps the normal's x and y from -1..1 to 0..1. Since z plays no part, points mirrored
            // in z share coordinates.
            Write2(texCoords, nx * 0.5f + 0.5f, ny * 0.5f + 0.5f);
            positions = Advance(positions, stride);
            normals = Advance(normals, stride);
            texCoords = Advance(texCoords, stride);
        }
    }
    Write3(positions, 0.0f, -1.0f, 0.0f);
    Write3(normals, 0.0f, -1.0f, 0.0f);
    Write2(texCoords, 0.5f, 0.0f);
}

}  // namespace mrv

#include "client/renderer/materials/PrimitiveMeshes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/ReciprocalSqrt.h"

namespace mrv {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Advances through one output array at the stride; writes nothing without an array.
class Out {
public:
    Out(float* base, uint32_t stride) : m_base(reinterpret_cast<unsigned char*>(base)), m_stride(stride) {}
    void Put(uint32_t index, float a, float b) const {
        if (m_base == nullptr) return;
        const float v[2] = {a, b};
        std::memcpy(m_base + size_t(index) * m_stride, v, sizeof v);
    }
    void Put(uint32_t index, float a, float b, float c) const {
        if (m_base == nullptr) return;
        const float v[3] = {a, b, c};
        std::memcpy(m_base + size_t(index) * m_stride, v, sizeof v);
    }
    // The normalised (a, b, c); a zero vector stays zero.
    void PutNormalised(uint32_t index, float a, float b, float c) const {
        const float r = FastReciprocalSqrt(a * a + b * b + c * c);
        Put(index, a * r, b * r, c * r);
    }

private:
    unsigned char* m_base;
    uint32_t m_stride;
};

}  // namespace

SphereMeshCounts SphereMeshCounts::FromDetail(uint32_t detail) {
    SphereMeshCounts counts;
    counts.segments = detail < 4 ? 3 : detail;
    counts.rings = detail >= 1 && detail <= 4 ? 2 : (detail + 1) / 2;
    return counts;
}

void GenerateSphereMesh(float* positions, float* normals, float* uvs, uint32_t stride, uint32_t segments,
                        uint32_t rings) {
    // The vertex count would wrap to 0.
    if (segments * (rings - 1) == 4294967294u) return;
    const Out pos(positions, stride), nrm(normals, stride), uv(uvs, stride);
    uint32_t v = 0;
    pos.Put(v, 0.0f, 1.0f, 0.0f);
    nrm.Put(v, 0.0f, 1.0f, 0.0f);
    uv.Put(v, 0.5f, 1.0f);
    ++v;
    const float ringStep = kPi / float(rings);
    const float segmentStep = segments != 0 ? kTwoPi / float(segments) : 0.0f;
    for (uint32_t i = 1; i < rings; ++i) {
        const float t = ringStep * float(i);
        const float st = std::sin(t), ct = std::cos(t);
        for (uint32_t j = 0; j < segments; ++j, ++v) {
            const float a = segmentStep * float(j);
            const float x = std::cos(a) * st, y = ct, z = std::sin(a) * st;
            pos.Put(v, x, y, z);
            const float r = FastReciprocalSqrt(x * x + y * y + z * z);
            nrm.Put(v, x * r, y * r, z * r);
            uv.Put(v, x * r * 0.5f + 0.5f, y * r * 0.5f + 0.5f);
        }
    }
    pos.Put(v, 0.0f, -1.0f, 0.0f);
    nrm.Put(v, 0.0f, -1.0f, 0.0f);
    uv.Put(v, 0.5f, 0.0f);
}

void GenerateBoxCorners(float* positions, float* normals, uint32_t stride, const Vector3& h) {
    const Out pos(positions, stride), nrm(normals, stride);
    for (uint32_t n = 0; n < 8; ++n) {
        pos.Put(n, (n & 2u) != 0 ? h.x : -h.x, (n & 1u) != 0 ? h.y : -h.y, (n & 4u) != 0 ? h.z : -h.z);
        nrm.Put(n, -0.0f, -0.0f, n < 4 ? 1.0f : -1.0f);
    }
}

uint32_t CapsuleVertexCount(uint32_t segments, uint32_t rings) { return (rings + 1) * (segments + 1); }

void GenerateCapsuleMesh(float* positions, float* normals, uint32_t stride, uint32_t segments, uint32_t rings,
                         float radius, float height) {
    const Out pos(positions, stride), nrm(normals, stride);
    const float ringStep = rings != 0 ? kPi / float(rings) : 0.0f;
    const float segmentStep = segments != 0 ? kTwoPi / float(segments) : 0.0f;
    uint32_t v = 0;
    for (uint32_t i = 0; i <= rings; ++i) {
        const float t = ringStep * float(i);
        const float shift = i <= rings / 2 ? height * 0.5f : -height * 0.5f;
        for (uint32_t j = 0; j <= segments; ++j, ++v) {
            const float a = segmentStep * float(j);
            const float x = radius * std::sin(t) * std::cos(a), y = radius * std::cos(t),
                        z = radius * std::sin(t) * std::sin(a);
            pos.Put(v, x, y + shift, z);
            nrm.PutNormalised(v, x, y, z);
        }
    }
}

uint32_t ConeVertexCount(uint32_t segments) { return segments + 2; }
uint32_t ConeTriangleIndexCount(uint32_t segments) { return 6 * segments; }

void GenerateConeMesh(float* positions, float* normals, uint32_t stride, uint32_t segments) {
    const Out pos(positions, stride), nrm(normals, stride);
    pos.Put(0, 0.0f, 0.5f, 0.0f);
    nrm.Put(0, 0.0f, 1.0f, 0.0f);
    pos.Put(1, 0.0f, -0.5f, 0.0f);
    nrm.Put(1, 0.0f, -1.0f, 0.0f);
    const float step = segments != 0 ? kTwoPi / float(segments) : 0.0f;
    for (uint32_t j = 0; j < segments; ++j) {
        const float a = step * float(j);
        const float x = std::cos(a), z = std::sin(a);
        pos.Put(2 + j, x, -0.5f, z);
        nrm.PutNormalised(2 + j, x, 0.0f, z);
    }
}

uint32_t CylinderVertexCount(uint32_t segments) {
    segments = std::min(segments, kMaxCylinderSegments);
    return std::min(std::max(2 * segments + 2, 3u), 128u);
}

uint32_t CylinderTriangleIndexCount(uint32_t segments) {
    return 12 * std::max(std::min(segments, kMaxCylinderSegments), 3u);
}

void GenerateCylinderMesh(float* positions, float* normals, uint32_t stride, uint32_t segments, float radius,
                          float height) {
    segments = std::min(segments, kMaxCylinderSegments);
    const Out pos(positions, stride), nrm(normals, stride);
    const float half = height * 0.5f;
    const float step = segments != 0 ? kTwoPi / float(segments) : 0.0f;
    const uint32_t bottom = CylinderVertexCount(segments) / 2;
    pos.Put(0, 0.0f, half, 0.0f);
    nrm.Put(0, 0.0f, 1.0f, 0.0f);
    pos.Put(bottom, 0.0f, -half, 0.0f);
    nrm.Put(bottom, 0.0f, -1.0f, 0.0f);
    for (uint32_t j = 0; j < segments; ++j) {
        const float a = step * float(j);
        const float x = radius * std::cos(a), z = radius * std::sin(a);
        pos.Put(1 + j, x, half, z);
        nrm.PutNormalised(1 + j, x, 0.0f, z);
        pos.Put(bottom + 1 + j, x, -half, z);
        nrm.PutNormalised(bottom + 1 + j, x, 0.0f, z);
    }
}

std::array<Quaternion, 6> CubeFaceOrientations(const Quaternion& b) {
    constexpr float h = 0.70710677f;
    // A quarter turn about y to the right and left, about x up and down, a half turn about y.
    constexpr Quaternion kFaces[6] = {{0.0f, -h, 0.0f, h}, {0.0f, h, 0.0f, h}, {h, 0.0f, 0.0f, h},
                                      {-h, 0.0f, 0.0f, h}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    std::array<Quaternion, 6> out;
    for (size_t i = 0; i < 6; ++i) {
        const Quaternion& f = kFaces[i];
        out[i] = {b.w * f.x + b.x * f.w + b.y * f.z - b.z * f.y, b.w * f.y - b.x * f.z + b.y * f.w + b.z * f.x,
                  b.w * f.z + b.x * f.y - b.y * f.x + b.z * f.w, b.w * f.w - b.x * f.x - b.y * f.y - b.z * f.z};
    }
    return out;
}

}  // namespace mrv

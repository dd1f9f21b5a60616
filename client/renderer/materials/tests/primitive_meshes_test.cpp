/*
 * Checks the primitive mesh generators against tables of expected vertices and against counts
 * worked out by hand. A test fills an interleaved buffer with a guard value, hands the generator
 * pointers to fields of its first vertex plus the stride, and compares what was written. Buffers
 * are usually made longer than the vertex count, so a write past the end replaces a guard. The
 * same guard shows which outputs a generator left alone when given a null pointer or a count of
 * zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "client/renderer/materials/PrimitiveMeshes.h"

namespace mrv {
namespace {

// Row type of the expected tables. It has to be declared before the include below, and
// ExpectVertices takes a table's length from its array type.
struct MeshVertexCase {
    float position[3];
    float normal[3];
};

#include "primitive_mesh_cases.inc"

// One interleaved vertex: position, normal, texture coordinate, a guard word.
struct Interleaved {
    float position[3];
    float normal[3];
    float uv[2];
    float guard;
};
// Nine floats, so 36 bytes. Each output pointer advances by this much per vertex, which lets
// separate position, normal and uv pointers walk one array.
constexpr uint32_t kStride = sizeof(Interleaved);
// A whole number that a float holds exactly, so it can be compared with EXPECT_EQ, and far larger
// than any coordinate these meshes produce.
constexpr float kGuard = 12345.0f;

// Every float starts as the guard, not just the last one, so a field that a generator skipped can
// be told from one it wrote.
std::vector<Interleaved> Guarded(size_t count) {
    Interleaved v{};
    std::fill(std::begin(v.position), std::end(v.position), kGuard);
    std::fill(std::begin(v.normal), std::end(v.normal), kGuard);
    std::fill(std::begin(v.uv), std::end(v.uv), kGuard);
    v.guard = kGuard;
    return std::vector<Interleaved>(count, v);
}

template <size_t N>
void ExpectVertices(const std::vector<Interleaved>& got, const MeshVertexCase (&expected)[N]) {
    // Keeps the loop below inside the buffer. A fatal failure here leaves this helper only; the
    // calling test carries on.
    ASSERT_GE(got.size(), N);
    for (size_t i = 0; i < N; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[i].position[c], expected[i].position[c], 1e-6) << "vertex " << i << " axis " << c;
            EXPECT_NEAR(got[i].normal[c], expected[i].normal[c], 1e-6) << "vertex " << i << " axis " << c;
        }
        // The guard word sits right after uv, so a wrong stride or one float too many per vertex
        // lands on it.
        EXPECT_EQ(got[i].guard, kGuard) << "vertex " << i;
    }
    for (size_t i = N; i < got.size(); ++i) EXPECT_EQ(got[i].position[0], kGuard) << "written past the end: " << i;
}

TEST(PrimitiveMeshes, SphereCountsAndDetails) {
    // 30 x 14 + 2 = 422: fourteen rings of 30 vertices between two single poles. The triangles
    // come to 30 x 14 x 2 = 840, or 2520 indices.
    EXPECT_EQ(SphereMeshCounts::VertexCount(30, 15), 422u);
    EXPECT_EQ(SphereMeshCounts::TriangleIndexCount(30, 15), 2520u);
    EXPECT_EQ(SphereMeshCounts::LineIndexCount(30, 15), 2u * 30u * 29u);
    struct DetailCase {
        uint32_t detail, segments, rings;
    };
    // Segments equal the detail but at least 3; rings are half the detail rounded up, at least 2.
    // Detail 5 gives 5 and 3, detail 1 gives 3 and 2.
    for (const DetailCase& c : {DetailCase{1, 3, 2}, DetailCase{3, 3, 2}, DetailCase{4, 4, 2}, DetailCase{5, 5, 3},
                                DetailCase{30, 30, 15}}) {
        const SphereMeshCounts counts = SphereMeshCounts::FromDetail(c.detail);
        EXPECT_EQ(counts.segments, c.segments) << c.detail;
        EXPECT_EQ(counts.rings, c.rings) << c.detail;
    }
    auto sphere = Guarded(SphereMeshCounts::VertexCount(30, 15) + 1);
    GenerateSphereMesh(sphere[0].position, sphere[0].normal, sphere[0].uv, kStride, 30, 15);
    // The last vertex, 421, is the bottom pole and must be exactly -1, without rounding error.
    // Vertex 422 is the spare one.
    EXPECT_EQ(sphere[421].position[1], -1.0f);
    EXPECT_EQ(sphere[422].position[0], kGuard);
}

TEST(PrimitiveMeshes, SpheresEqualTheirFormulas) {
    auto octahedron = Guarded(std::size(kOctahedron) + 1);
    GenerateSphereMesh(octahedron[0].position, octahedron[0].normal, octahedron[0].uv, kStride, 4, 2);
    ExpectVertices(octahedron, kOctahedron);
    // v falls from 1 at the first vertex to 0 at the last, which is index 5 because 4 x 1 + 2 = 6
    // vertices.
    EXPECT_EQ(octahedron[0].uv[0], 0.5f);
    EXPECT_EQ(octahedron[0].uv[1], 1.0f);
    EXPECT_EQ(octahedron[5].uv[1], 0.0f);
    EXPECT_NEAR(octahedron[1].uv[0], 1.0f, 1e-6);  // normal x 1 on the equator
    EXPECT_NEAR(octahedron[1].uv[1], 0.5f, 1e-6);

    auto sphere = Guarded(std::size(kSphere5x3) + 1);
    GenerateSphereMesh(sphere[0].position, sphere[0].normal, nullptr, kStride, 5, 3);
    ExpectVertices(sphere, kSphere5x3);
    EXPECT_EQ(sphere[3].uv[0], kGuard);  // no texture coordinates asked for
}

TEST(PrimitiveMeshes, NullOutputsAreSkipped) {
    // With no output to write, these calls pass simply by returning.
    GenerateSphereMesh(nullptr, nullptr, nullptr, kStride, 8, 4);
    GenerateBoxCorners(nullptr, nullptr, kStride, Vector3{1.0f, 1.0f, 1.0f});
    GenerateCapsuleMesh(nullptr, nullptr, kStride, 4, 4, 1.0f, 1.0f);
    GenerateConeMesh(nullptr, nullptr, kStride, 4);
    GenerateCylinderMesh(nullptr, nullptr, kStride, 4, 1.0f, 1.0f);
    auto only = Guarded(SphereMeshCounts::VertexCount(4, 2));
    GenerateSphereMesh(nullptr, only[0].normal, nullptr, kStride, 4, 2);
    EXPECT_EQ(only[1].position[0], kGuard);
    EXPECT_NEAR(only[1].normal[0], 1.0f, 1e-6);
    // A count that would wrap to 0 writes nothing.
    GenerateSphereMesh(only[0].position, nullptr, nullptr, kStride, 2, 0);
    // The count is 2 x (0 - 1) + 2 = 0 for 2 segments and 0 rings. The guard is still there
    // because the earlier call wrote normals only.
    EXPECT_EQ(only[0].position[0], kGuard);
}

TEST(PrimitiveMeshes, BoxCornersInBitOrderWithNegativeZeroNormals) {
    auto box = Guarded(9);
    GenerateBoxCorners(box[0].position, box[0].normal, kStride, Vector3{1.0f, 2.0f, 3.0f});
    // The size is used as half extents. Bit 0 of the index picks the sign of y, bit 1 of x and bit
    // 2 of z: corner 6 (binary 110) is 1, -2, 3.
    const float expected[8][3] = {{-1, -2, -3}, {-1, 2, -3}, {1, -2, -3}, {1, 2, -3},
                                  {-1, -2, 3},  {-1, 2, 3},  {1, -2, 3},  {1, 2, 3}};
    for (int n = 0; n < 8; ++n) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(box[n].position[c], expected[n][c]) << n;
        EXPECT_EQ(box[n].normal[0], 0.0f);
        // -0.0 == 0.0 holds, so the comparison above cannot see the sign; signbit can.
        EXPECT_TRUE(std::signbit(box[n].normal[0])) << n;
        EXPECT_TRUE(std::signbit(box[n].normal[1])) << n;
        EXPECT_EQ(box[n].normal[2], n < 4 ? 1.0f : -1.0f) << n;
    }
    EXPECT_EQ(box[8].position[0], kGuard);
}

TEST(PrimitiveMeshes, CapsuleConeAndCylinderEqualTheirFormulas) {
    // The count is checked before the buffer is sized from the table, so a generator that writes
    // more vertices than the table has stops the test first.
    ASSERT_EQ(CapsuleVertexCount(4, 4), std::size(kCapsule4x4));
    auto capsule = Guarded(std::size(kCapsule4x4) + 1);
    GenerateCapsuleMesh(capsule[0].position, capsule[0].normal, kStride, 4, 4, 0.5f, 2.0f);
    ExpectVertices(capsule, kCapsule4x4);

    ASSERT_EQ(ConeVertexCount(5), std::size(kCone5));
    EXPECT_EQ(ConeTriangleIndexCount(5), 30u);
    auto cone = Guarded(std::size(kCone5) + 1);
    GenerateConeMesh(cone[0].position, cone[0].normal, kStride, 5);
    ExpectVertices(cone, kCone5);

    ASSERT_EQ(CylinderVertexCount(5), std::size(kCylinder5));
    EXPECT_EQ(CylinderTriangleIndexCount(5), 60u);
    // 12 indices a segment, with segments raised to at least 3: 1 segment counts as 3 and gives
    // 36.
    EXPECT_EQ(CylinderTriangleIndexCount(1), 36u);
    auto cylinder = Guarded(std::size(kCylinder5) + 1);
    GenerateCylinderMesh(cylinder[0].position, cylinder[0].normal, kStride, 5, 0.5f, 2.0f);
    ExpectVertices(cylinder, kCylinder5);
}

TEST(PrimitiveMeshes, CylinderSegmentsAreCappedInsideItsVertexCount) {
    // 63 is the cap itself and the others lie above it, so all must give the same mesh: two
    // centres and two rings of 63, 2 x 64 = 128 vertices.
    for (uint32_t segments : {63u, 64u, 100u, 1000u}) {
        const uint32_t count = CylinderVertexCount(segments);
        EXPECT_EQ(count, 128u) << segments;
        EXPECT_EQ(CylinderTriangleIndexCount(segments), 12u * 63u) << segments;
        auto cylinder = Guarded(count + 4);
        GenerateCylinderMesh(cylinder[0].position, cylinder[0].normal, kStride, segments, 1.0f, 2.0f);
        // The top ring ends before the bottom centre, the bottom ring inside the count.
        EXPECT_EQ(cylinder[64].position[0], 0.0f) << segments;
        EXPECT_EQ(cylinder[64].position[1], -1.0f) << segments;
        EXPECT_EQ(cylinder[63].position[1], 1.0f) << segments;
        EXPECT_EQ(cylinder[127].position[1], -1.0f) << segments;
        for (uint32_t i = count; i < count + 4; ++i) EXPECT_EQ(cylinder[i].position[0], kGuard) << segments;
    }
}

TEST(PrimitiveMeshes, CubeFaceOrientationsFollowTheBase) {
    const auto faces = CubeFaceOrientations(Quaternion{kFaceBase[0], kFaceBase[1], kFaceBase[2], kFaceBase[3]});
    for (int i = 0; i < 6; ++i) {
        const float got[4] = {faces[i].x, faces[i].y, faces[i].z, faces[i].w};
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], kFaceOrientations[i][c], 1e-6) << "face " << i << " " << c;
    }
}

}  // namespace
}  // namespace mrv

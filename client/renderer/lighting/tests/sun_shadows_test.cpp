// The sun-shadow cascades without a device, against sun_shadow_cases.py: the splits, 200 fits of
// random cameras and suns (sphere, light-space box, projection, planes, culling box and the
// snapped projection), the fit-mode 2 cube under camera turns, staggered fitting, fit mode 1's
// narrowing, texel snapping under small moves, and the receiver tiles inline and on a pool.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/renderer/lighting/SunShadowCascadePass.h"
#include "client/renderer/lighting/SunShadowCascades.h"
#include "client/renderer/lighting/tests/SunShadowTestSupport.h"
#include "core/thread/ThreadPool.h"

namespace mrv {
namespace {

#include "sun_shadow_cases.inc"

// Fills only the eye, view and projection; the other constants keep their defaults. The eye takes
// 3 floats and each matrix 16, so a table row holding eye, sun direction, view and projection is
// passed as c, c + 6 and c + 22, with the sun at c + 3.
ViewConstants CameraAt(const float* eye, const float* view, const float* proj) {
    ViewConstants c;
    for (int i = 0; i < 3; ++i) c.uCameraPosition[i] = eye[i];
    c.uViewMatrix = test::MatrixAt(view);
    c.uProjectionMatrix = test::MatrixAt(proj);
    return c;
}

// |a - b| within tolerance relative to max(1, |b|).
void ExpectNear(const float* actual, const float* expected, int count, float tolerance, const std::string& what) {
    for (int i = 0; i < count; ++i) {
        // The tolerance is absolute below 1 and relative above it: with 1e-4, an expected 0.01 may
        // be off by 0.0001 and an expected 200 by 0.02. A NaN on either side fails, because the
        // comparison is then false.
        EXPECT_LE(std::fabs(actual[i] - expected[i]), tolerance * std::max(1.0f, std::fabs(expected[i])))
            << what << " [" << i << "]: " << actual[i] << " vs " << expected[i];
    }
}

TEST(SunShadowCascadesTest, SplitsFollowThePowfBlendForEveryCountAndBlend) {
    // Each row is eight floats: cascade count, near, far, blend, then the four expected splits.
    // All four outputs are compared whatever the count, so the entries past the last cascade are
    // part of the contract too.
    const int rows = int(std::size(kSplitCases)) / 8;
    for (int r = 0; r < rows; ++r) {
        const float* c = kSplitCases + 8 * r;
        float out[4];
        SunShadowCascades::ComputeSplits(uint32_t(c[0]), c[1], c[2], c[3], out);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(out[k], c[4 + k], 1e-5f * c[4 + k]) << "row " << r << " split " << k;
        }
        if (c[0] == 1.0f) {
            for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], c[2]) << "one cascade covers the whole range";
        }
    }
    // A near distance of 0: the logarithmic part's limit, 0 and then F (0.5 x 50 + 0, 0.5 x 100 + 0.5 x 100).
    float zeroNear[4];
    // The textbook logarithmic split, near * pow(far / near, i / n), would be 0 times infinity
    // here, a NaN that the blend would carry into the split.
    SunShadowCascades::ComputeSplits(2, 0.0f, 100.0f, 0.5f, zeroNear);
    EXPECT_EQ(zeroNear[0], 25.0f);
    EXPECT_EQ(zeroNear[1], 100.0f);
    // The presets' figures.
    float preset[4];
    // The blend weights the logarithmic part. For split 0 that part is 5 * 2500^(1/3) = 67.86 and
    // the uniform part is 5 + 12495 / 3 = 4170, so 0.55 * 67.86 + 0.45 * 4170 = 1913.82.
    SunShadowCascades::ComputeSplits(3, 5.0f, 12500.0f, 0.55f, preset);
    EXPECT_NEAR(preset[0], 1913.82f, 0.01f);
    EXPECT_NEAR(preset[1], 4257.30f, 0.01f);
    // The last split is compared exactly: it has to be the far distance itself, not a blend that
    // rounds close to it.
    EXPECT_EQ(preset[2], 12500.0f);
    SunShadowCascades::ComputeSplits(4, 5.0f, 17500.0f, 0.55f, preset);
    EXPECT_NEAR(preset[0], 1991.59f, 0.01f);
    EXPECT_NEAR(preset[1], 4101.32f, 0.01f);
    EXPECT_NEAR(preset[2], 7158.18f, 0.01f);
    EXPECT_EQ(preset[3], 17500.0f);
}

TEST(SunShadowCascadesTest, FitsOfRandomCamerasAndSunsMatchTheReference) {
    SunShadowCascades cascades(nullptr, nullptr);
    SunShadowSettings& s = cascades.Settings();
    // One cascade keeps Update to pass 0, which the loop then fits again by hand with the depth
    // range of the case.
    s.cascadeCount = 1;
    s.nearDistance = 5.0f;
    s.farDistance = 150.0f;
    for (int k = 0; k < kFitCaseCount; ++k) {
        const float* c = kFitCases + k * kFitCaseFloats;
        // The inputs of a row are eye 0, sun 3, view 6, projection 22, depth range 38 and 39, fit
        // mode 40, caster extension 41 and clip depth flag 42. The expected values start at 43.
        const ViewConstants camera = CameraAt(c, c + 6, c + 22);
        const Vector3 direction{c[3], c[4], c[5]};
        const float a = c[38], b = c[39];
        s.fitModes[0] = int32_t(c[40]);
        s.casterExtension = c[41];
        s.clipDepthFlag = int32_t(c[42]);
        uint32_t counters[4] = {};
        // Has to come before FitCascade: it derives the light view from the sun direction, and
        // that matrix is handed to the fit below. The settings are written first, so both calls
        // see the fit mode and extension of this case.
        cascades.Update(camera, direction, counters, false);
        const std::string at = "case " + std::to_string(k);
        const float* e = c + 43;
        ExpectNear(cascades.LightView().m, e, 16, 1e-4f, at + " light view");
        // An assertion, so a NaN light view ends the test here instead of failing every later
        // comparison of every case.
        for (float v : cascades.LightView().m) ASSERT_FALSE(std::isnan(v)) << at;

        SunShadowCascadePass& pass = cascades.Pass(0);
        cascades.FitCascade(pass, camera, cascades.LightView(), a, b);
        EXPECT_EQ(pass.nearDepth, a);
        EXPECT_EQ(pass.farDepth, b);
        const float sphere[4] = {pass.sphere.centre.x, pass.sphere.centre.y, pass.sphere.centre.z, pass.sphere.radius};
        // For cases flagged in kFitSphereTies only the radius is compared, not the centre. The
        // view, volume and matrices below are still checked for them.
        if (kFitSphereTies[k] == 0) ExpectNear(sphere, e + 16, 4, 1e-4f, at + " sphere");
        else EXPECT_NEAR(sphere[3], e[19], 1e-4f * e[19]) << at;
        ExpectNear(pass.view.m, e + 26, 16, 1e-4f, at + " cascade view");
        const float volume[6] = {pass.volumeMin.x, pass.volumeMin.y, pass.volumeMin.z,
                                 pass.volumeMax.x, pass.volumeMax.y, pass.volumeMax.z};
        ExpectNear(volume, e + 42, 6, 1e-4f, at + " volume");
        // fitProjection is the projection as fitted, before texel snapping; pass.projection,
        // compared further down, is the snapped one. A change to the snapping should move only the
        // later comparisons.
        ExpectNear(pass.fitProjection.m, e + 48, 16, 1e-4f, at + " projection");
        float planes[24];
        // The planes are compared by index, so reordering them in the frustum fails here even when
        // they bound the same volume.
        for (int p = 0; p < 6; ++p) {
            const Plane& pl = pass.frustum.planes[p];
            planes[4 * p] = pl.a;
            planes[4 * p + 1] = pl.b;
            planes[4 * p + 2] = pl.c;
            planes[4 * p + 3] = pl.d;
        }
        ExpectNear(planes, e + 64, 24, 1e-4f, at + " planes");
        const OrientedBox& box = pass.cullingBox;
        // The initialiser fills the first six entries, centre and half extents. The loop puts the
        // axes in the other nine row by row, so row 2, column 1 goes to entry 6 + 6 + 1 = 13.
        float cull[15] = {box.centre.x, box.centre.y, box.centre.z, box.halfExtents.x, box.halfExtents.y,
                          box.halfExtents.z};
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) cull[6 + 3 * r + col] = box.axes(r, col);
        }
        ExpectNear(cull, e + 88, 15, 1e-4f, at + " culling box");
        ExpectNear(pass.projection.m, e + 103, 16, 1e-4f, at + " snapped projection");
        ExpectNear(pass.viewProjection.m, e + 119, 16, 1e-4f, at + " snapped view-projection");
        EXPECT_EQ(pass.constants.uViewMatrix, pass.view) << at;
    }
}

// Turning about the eye moves the frustum slice rigidly, so its bounding sphere keeps its radius
// and only the centre moves. The half size taken from that sphere must stay constant, or the size
// of a shadow texel would change with every turn.
TEST(SunShadowCascadesTest, SphereFitKeepsItsCubeWhileTheCameraTurnsAboutItsEye) {
    SunShadowCascades cascades(nullptr, nullptr);
    cascades.Settings().cascadeCount = 1;
    cascades.Settings().fitModes[0] = kCascadeFitSphere;
    Matrix4x4 projection;
    BuildPerspectiveMatrix(projection, 1.0f, 1.5f, 1.0f, 5000.0f);
    const Vector3 eye{100.0f, 30.0f, -40.0f};
    // Negative means not yet measured; the first turn stores its half size and later turns are
    // compared with it.
    float first = -1.0f;
    for (int turn = 0; turn < 8; ++turn) {
        const float yaw = float(turn) * 0.7f;
        ViewConstants camera;
        BuildLookAtMatrix(camera.uViewMatrix, eye, eye + Vector3{std::sin(yaw), -0.3f, std::cos(yaw)}, Vector3::Up, 1.0f);
        camera.uProjectionMatrix = projection;
        camera.uCameraPosition[0] = eye.x;
        camera.uCameraPosition[1] = eye.y;
        camera.uCameraPosition[2] = eye.z;
        SunShadowCascadePass& pass = cascades.Pass(0);
        // Update is never called in this test, so the light view is the one the object was
        // constructed with; the size of the cube does not depend on it.
        cascades.FitCascade(pass, camera, cascades.LightView(), 10.0f, 800.0f);
        const float r = pass.fixedHalfSize;
        if (first < 0.0f) first = r;
        EXPECT_NEAR(r, first, 1e-4f * first) << "turn " << turn;
        EXPECT_EQ(pass.volumeMin.x, -r);
        EXPECT_EQ(pass.volumeMax.y, r);
        // The box runs from -r to r about its centre, so scaling it to the -1 to 1 clip range
        // takes 2 / (2r) = 1 / r.
        EXPECT_NEAR(pass.fitProjection(0, 0), 1.0f / r, 1e-6f);
        EXPECT_EQ(pass.fitProjection(0, 0), pass.fitProjection(1, 1)) << "a square projection";
    }
}

TEST(SunShadowCascadesTest, StaggeredFramesFitOuterCascadesAtTheirIntervals) {
    SunShadowCascades cascades(nullptr, nullptr);
    SunShadowSettings& s = cascades.Settings();
    s.cascadeCount = 4;
    s.nearDistance = 5.0f;
    s.farDistance = 1000.0f;
    const uint32_t intervals[4] = {1, 1, 2, 3};
    std::copy(intervals, intervals + 4, s.updateIntervals);
    ViewConstants camera;
    BuildPerspectiveMatrix(camera.uProjectionMatrix, 1.0f, 1.5f, 1.0f, 5000.0f);
    // The caller owns the counters and they must persist from frame to frame; clearing them on
    // each call would keep cascades 2 and 3 from reaching their intervals.
    uint32_t counters[4] = {};
    // Frames 1..6 staggered: cascade 2 on frames 2, 4, 6 and cascade 3 on frames 3, 6.
    const bool expected[6][4] = {{1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 1, 1, 0}, {1, 1, 0, 0}, {1, 1, 1, 1}};
    for (int frame = 0; frame < 6; ++frame) {
        cascades.Update(camera, Vector3{0.0f, -1.0f, 0.0f}, counters, true);
        for (int i = 0; i < 4; ++i) {
            // The flag has to drop again on skipped frames: cascade 2 is fitted on frame 2 and
            // must read false on frame 3.
            EXPECT_EQ(cascades.Pass(i).fittedThisFrame, expected[frame][i]) << "frame " << frame + 1 << " cascade " << i;
        }
    }
    // Cascade 2 was fitted on frame 6, so a partial count is planted to make the reset visible. An
    // update that is not staggered ignores the intervals, fits every cascade in use and zeroes the
    // counters.
    counters[2] = 1;
    cascades.Update(camera, Vector3{0.0f, -1.0f, 0.0f}, counters, false);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(cascades.Pass(i).fittedThisFrame) << i;
        EXPECT_EQ(counters[i], 0u) << i;
    }
    // One cascade: only cascade 0 is fitted, every split is the far distance.
    s.cascadeCount = 1;
    // The previous update left all four flags set. Clearing them means a true flag afterwards can
    // only come from the next call.
    for (int i = 0; i < 4; ++i) cascades.Pass(i).fittedThisFrame = false;
    cascades.Update(camera, Vector3{0.0f, -1.0f, 0.0f}, counters, false);
    EXPECT_TRUE(cascades.Pass(0).fittedThisFrame);
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(cascades.Pass(i).fittedThisFrame) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cascades.Splits()[i], 1000.0f);
}

TEST(SunShadowCascadesTest, ConfigureClampsCountAndStrengthAndKeepsTheAtlas) {
    SunShadowCascades cascades(nullptr, nullptr);
    SunShadowSettings s;
    // Count is clamped to 1..4 and strength to 0..1; the last row lies inside both ranges and must
    // pass through unchanged.
    const struct {
        uint32_t count;
        float strength;
        uint32_t usedCount;
        float usedStrength;
    } cases[] = {{0, 1.7f, 1, 1.0f}, {9, -0.2f, 4, 0.0f}, {3, 0.4f, 3, 0.4f}};
    for (const auto& c : cases) {
        s.cascadeCount = c.count;
        s.strength = c.strength;
        s.mapSize = 300;
        s.depthBiases[2] = -0.01f;
        cascades.Configure(s);
        EXPECT_EQ(cascades.CascadeCount(), c.usedCount);
        EXPECT_EQ(cascades.Settings().strength, c.usedStrength);
        EXPECT_EQ(cascades.AtlasSize(), 2048) << "configure never resizes the atlas";
        EXPECT_EQ(cascades.TextureMatrix(2)(3, 2), -0.01f) << "the bias is the texture matrix's depth offset";
    }
    const Matrix4x4& t = cascades.TextureMatrix(3);
    // The viewport covers 1022 of 2048 texels, and clip space is 2 wide, so one clip unit is 511 /
    // 2048 = 0.25 - 1 / 2048. The offset is the centre of cell 3, (1024 + 512) / 2048 = 0.75 on
    // both axes.
    EXPECT_EQ(t(0, 0), 0.25f - 1.0f / 2048.0f);
    EXPECT_EQ(t(3, 0), 0.75f);
    EXPECT_EQ(t(3, 1), 0.75f);
    // The cells less a one-texel border.
    for (int k = 0; k < 4; ++k) {
        // Cells run left to right, then down: k % 2 is the column and k / 2 the row. Cell 3 starts
        // at 1025 and its 1022 texels stop one short of the atlas edge.
        const Viewport& v = cascades.Pass(k).viewport;
        EXPECT_EQ(v.x, 1 + (k % 2) * 1024);
        EXPECT_EQ(v.y, 1 + (k / 2) * 1024);
        EXPECT_EQ(v.width, 1022);
        EXPECT_EQ(v.height, 1022);
    }
}

TEST(SunShadowCascadePassTest, FitModeOneNarrowsToTheQueuedCastersAndReceivers) {
    const float* c = kNarrowCase;
    SunShadowCascades cascades(nullptr, nullptr);
    SunShadowSettings& s = cascades.Settings();
    s.cascadeCount = 1;
    s.fitModes[0] = kCascadeFitNarrowed;
    s.casterExtension = -150.0f;
    const ViewConstants camera = CameraAt(c, c + 6, c + 22);
    uint32_t counters[4] = {};
    cascades.Update(camera, Vector3{c[3], c[4], c[5]}, counters, false);
    SunShadowCascadePass& pass = cascades.Pass(0);
    // FitCascade sets up the light-space box for the slice from 0 to 400, and FitProjection then
    // narrows it to the two boxes, so the order matters.
    cascades.FitCascade(pass, camera, cascades.LightView(), 0.0f, 400.0f);
    const AABB casters(Vector3{c[38], c[39], c[40]}, Vector3{c[41], c[42], c[43]});
    const AABB receivers(Vector3{c[44], c[45], c[46]}, Vector3{c[47], c[48], c[49]});
    pass.FitProjection(&casters, &receivers);
    ExpectNear(pass.projection.m, c + 50, 16, 1e-4f, "narrowed projection");
    EXPECT_NEAR(pass.finalNear, c[66], 1e-4f * std::fabs(c[66]));
    EXPECT_NEAR(pass.finalFar, c[67], 1e-4f * std::fabs(c[67]));
    // Fit mode 2 ignores the queued items.
    s.fitModes[0] = kCascadeFitSphere;
    cascades.FitCascade(pass, camera, cascades.LightView(), 0.0f, 400.0f);
    // A copy, because FitProjection works on the same pass; a reference would compare the matrix
    // with itself.
    const Matrix4x4 square = pass.projection;
    pass.FitProjection(&casters, &receivers);
    EXPECT_EQ(pass.projection, square);
    EXPECT_EQ(square(0, 0), square(1, 1));
}

TEST(SunShadowCascadePassTest, ASubTexelCameraMoveKeepsTheSnappedTexelGrid) {
    SunShadowCascades cascades(nullptr, nullptr);
    SunShadowSettings& s = cascades.Settings();
    s.cascadeCount = 1;
    s.fitModes[0] = kCascadeFitSphere;
    ViewConstants camera;
    BuildPerspectiveMatrix(camera.uProjectionMatrix, 1.0f, 1.5f, 1.0f, 5000.0f);
    const Vector3 sun = Normalize(Vector3{0.3f, -0.8f, 0.4f});
    // Returns a reference to pass 0, not a copy, so each call overwrites what an earlier result
    // refers to. The view direction is the same for every eye, which makes the move a pure
    // translation.
    const auto fitAt = [&](const Vector3& eye) -> const SunShadowCascadePass& {
        BuildLookAtMatrix(camera.uViewMatrix, eye, eye + Vector3{0.0f, -0.2f, 1.0f}, Vector3::Up, 1.0f);
        camera.uCameraPosition[0] = eye.x;
        camera.uCameraPosition[1] = eye.y;
        camera.uCameraPosition[2] = eye.z;
        uint32_t counters[4] = {};
        cascades.Update(camera, sun, counters, false);
        cascades.FitCascade(cascades.Pass(0), camera, cascades.LightView(), 0.0f, 300.0f);
        return cascades.Pass(0);
    };
    const Vector3 eye{50.0f, 20.0f, 10.0f};
    const SunShadowCascadePass& first = fitAt(eye);
    // The matrix is copied and the texel size computed before the second fit, since first and
    // moved are the same object from then on.
    const Matrix4x4 vp = first.viewProjection;
    // World size of one shadow texel: the cube is 2 * fixedHalfSize wide and spread over the
    // viewport width. The camera then moves 0.2 and 0.1 of that along x and z.
    const float texel = 2.0f * first.fixedHalfSize / float(first.viewport.width);
    const SunShadowCascadePass& moved = fitAt(eye + Vector3{0.2f, 0.0f, 0.1f} * texel);
    // The scale terms are the same bits; a world point keeps its texel position.
    for (int i : {0, 1, 4, 5, 8, 9}) EXPECT_EQ(moved.viewProjection.m[i], vp.m[i]) << i;
    // Clip space is 2 wide, so half the viewport width turns clip coordinates into texels. The
    // tolerances below are therefore fractions of a texel.
    const float half = float(moved.viewport.width) * 0.5f;
    for (const Vector3& p : {Vector3{0.0f, 0.0f, 0.0f}, Vector3{12.5f, 3.0f, -7.0f}}) {
        const Vector4 a = TransformPoint(p, vp), b = TransformPoint(p, moved.viewProjection);
        EXPECT_NEAR(a.x * half, b.x * half, 1e-2f);
        EXPECT_NEAR(a.y * half, b.y * half, 1e-2f);
    }
    const Vector4 origin = TransformPoint(Vector3{}, moved.viewProjection);
    // With an even viewport width the clip-space centre is a texel corner, so a whole number of
    // texels from it is a corner as well.
    EXPECT_NEAR(origin.x * half, std::round(origin.x * half), 1e-3f) << "the origin sits on a texel corner";
    EXPECT_NEAR(origin.y * half, std::round(origin.y * half), 1e-3f);
}

ReceiverTileInput TileInput(const float* depths, int w, int h, const float* cascadeViewProjection, int width) {
    ReceiverTileInput in;
    in.depths.assign(depths, depths + w * h);
    in.width = w;
    in.height = h;
    // With the identity as inverse, clip positions pass through unchanged and the cascade matrix
    // alone decides which tile a depth sample falls in.
    in.inverseViewProjection = Matrix4x4::Identity();
    in.cascadeViewProjection = test::MatrixAt(cascadeViewProjection);
    in.filterWidth = width;
    return in;
}

TEST(SunShadowCascadePassTest, ReceiverTilesErodeWithTheFilterWidthAndSkipTheFarEdge) {
    const int widths[] = {1, 3, 5, 7};
    for (int k = 0; k < 4; ++k) {
        ReceiverTiles working, result;
        const float minimum = ComputeReceiverTiles(TileInput(kTileDepths, 48, 27, kTileCascadeViewProj, widths[k]),
                                                   working, result);
        // 1 is the value of a tile no sample has written, so the minimum starts there, and an
        // untouched set of tiles gives 1.
        float expectedMinimum = 1.0f;
        for (int i = 0; i < kReceiverTileCount; ++i) {
            EXPECT_FLOAT_EQ(result[size_t(i)], kTileResults[k * kReceiverTileCount + i]) << "width " << widths[k] << " tile " << i;
            expectedMinimum = std::min(expectedMinimum, kTileResults[k * kReceiverTileCount + i]);
        }
        EXPECT_FLOAT_EQ(minimum, expectedMinimum);
        // working holds the tiles before erosion and result after it. A one-texel filter reaches
        // no neighbours, so the two must match exactly.
        if (widths[k] == 1) {
            for (int i = 0; i < kReceiverTileCount; ++i) EXPECT_EQ(result[size_t(i)], working[size_t(i)]);
        }
    }
    ReceiverTiles working, result;
    std::vector<float> all(32 * 4, 0.25f);
    ComputeReceiverTiles(TileInput(all.data(), 32, 4, kEdgeCascadeViewProj, 1), working, result);
    for (int i = 0; i < kReceiverTileCount; ++i) EXPECT_EQ(result[size_t(i)], kEdgeTiles[i]) << i;
    // Column 16 of 32 lands on u = 1.0 and is skipped: no tile of the last column is written.
    for (int row = 0; row < kReceiverTileRows; ++row) EXPECT_EQ(result[size_t(row * 32 + 31)], 1.0f) << row;
    // Below width 1 every tile is 1.
    EXPECT_EQ(ComputeReceiverTiles(TileInput(kTileDepths, 48, 27, kTileCascadeViewProj, 0), working, result), 1.0f);
    for (float v : result) EXPECT_EQ(v, 1.0f);
}

TEST(SunShadowCascadePassTest, AsynchronousTileJobsGiveTheInlineResultFromTheNextFrameOn) {
    // Declared before the owners so that it is destroyed after them: asyncOwner keeps a pointer to
    // it.
    ThreadPool pool(2, "TileTest");
    SunShadowCascades inlineOwner(nullptr, nullptr), asyncOwner(nullptr, nullptr, &pool);
    SunShadowCascadePass& inlinePass = inlineOwner.Pass(0);
    SunShadowCascadePass& asyncPass = asyncOwner.Pass(0);
    ReceiverDepthSource source;
    source.depths = kTileDepths;
    source.width = 48;
    source.height = 27;
    source.capturedFrame = 10;
    // Update is not run here, so the fields that the tile step needs are set by hand. Filter width
    // 3 is the second entry of the widths table, hence the expected tiles start at
    // kReceiverTileCount.
    for (SunShadowCascadePass* pass : {&inlinePass, &asyncPass}) {
        pass->enabled = true;
        pass->fittedThisFrame = true;
        pass->tileFilterWidth = 3;
        pass->camera.viewProjection = test::MatrixAt(kTileCascadeViewProj);
    }
    // A stale read-back computes nothing.
    inlinePass.UpdateReceiverTiles(&source, 15, false);
    EXPECT_FALSE(inlinePass.hasTiles);
    inlinePass.UpdateReceiverTiles(&source, 12, false);
    ASSERT_TRUE(inlinePass.hasTiles);
    for (int i = 0; i < kReceiverTileCount; ++i) EXPECT_EQ(inlinePass.tiles[size_t(i)], kTileResults[kReceiverTileCount + i]);

    // This call can only start a job, so the tiles keep their initial zeros and hasTiles stays
    // false.
    asyncPass.UpdateReceiverTiles(&source, 11, true);
    EXPECT_FALSE(asyncPass.hasTiles) << "the first frame has no finished buffer";
    for (float v : asyncPass.tiles) EXPECT_EQ(v, 0.0f);
    for (uint32_t frame : {12u, 13u, 14u}) {
        // The loop does no waiting of its own; it relies on this call to have the previous job
        // finished before reading it. The source never changes, so results one frame late still
        // equal the inline ones bit for bit.
        asyncPass.UpdateReceiverTiles(&source, frame, true);
        ASSERT_TRUE(asyncPass.hasTiles) << "frame " << frame << " reads the previous frame's job";
        EXPECT_EQ(asyncPass.tiles, inlinePass.tiles);
        EXPECT_EQ(asyncPass.tilesMinimum, inlinePass.tilesMinimum);
    }
}

}  // namespace
}  // namespace mrv

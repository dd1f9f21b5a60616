// The occlusion grid and the occlusion test: read-backs decoded and published, freshness, the
// exempt box; the test against python3's answers and counters (occlusion_reference.py) over
// random boxes, grids and views, and its early answers from hand values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/core/OcclusionGrid.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/Visibility.h"
#include "VisibilityTestSupport.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Snapshot of a grid's three running totals, each loaded separately. The tests compare snapshots
// or their differences, and the defaulted comparison lets EXPECT_EQ take two of them directly.
struct Counters {
    uint32_t tests, projected, visible;
    static Counters Of(const OcclusionGrid& g) { return {g.testsRun.load(), g.boxesProjected.load(), g.boxesVisible.load()}; }
    bool operator==(const Counters&) const = default;
};

// Fills the published depths (grid allocated first) with one value.
void Publish(OcclusionGrid& grid, float depth, float minimum) {
    // Allocation comes first because the fill needs the storage and the width and height it sets.
    // The exempt box is then shrunk to a far point at 1e6, so that it cannot touch a test box and
    // answer in place of the depths. The minimum is a separate argument and need not match the
    // texels.
    grid.Allocate(OcclusionGrid::kWidth, OcclusionGrid::kHeight);
    float* depths = reinterpret_cast<float*>(grid.publishedDepths.Data());
    for (uint32_t i = 0; i < grid.width * grid.height; ++i) depths[i] = depth;
    grid.minPublishedDepth = minimum;
    grid.exemptBox = AABB({1e6f, 1e6f, 1e6f}, {1e6f, 1e6f, 1e6f});
}

using test::Box;

// Replays a case file written by the reference script. A "grid" line replaces the grid and view
// state, and the "box" lines after it are tested against that state until the next "grid" line.
TEST(OcclusionTest, RandomBoxesGiveTheReferenceAnswersAndCounters) {
    const std::string dir = test::MakeTempDirRemovedAtExit("mrv_occlusion");
    const std::string path = dir + "/cases.txt";
    int status = 0;
    test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                         "/tests/occlusion_reference.py cases 20261227 24 1000 " + path,
                     &status);
    ASSERT_EQ(status, 0);
    std::ifstream in(path);
    OcclusionGrid grid;
    RenderViewDesc view;
    size_t boxes = 0, visible = 0, projected = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "grid") {
            uint32_t w, h;
            f >> w >> h;
            // The size must be applied before the depths are read, and the depth pointer is
            // fetched again after each allocation.
            grid.Allocate(w, h);
            f >> grid.minPublishedDepth >> grid.exemptBox.min.x >> grid.exemptBox.min.y >> grid.exemptBox.min.z >>
                grid.exemptBox.max.x >> grid.exemptBox.max.y >> grid.exemptBox.max.z;
            for (float& v : view.camera.viewProjection.m) f >> v;
            f >> view.visibilityDistances[0] >> view.visibilityDistances[1];
            float* depths = reinterpret_cast<float*>(grid.publishedDepths.Data());
            for (uint32_t i = 0; i < w * h; ++i) f >> depths[i];
            // A failed extraction leaves the stream failed, so this one check covers every value
            // read from the line.
            ASSERT_TRUE(f) << "grid line";
            continue;
        }
        ASSERT_EQ(kind, "box");
        float scale;
        OrientedBox box;
        int answer;
        Counters expected;
        f >> scale >> box.centre.x >> box.centre.y >> box.centre.z >> box.halfExtents.x >> box.halfExtents.y >>
            box.halfExtents.z;
        for (float& v : box.axes.m) f >> v;
        f >> answer >> expected.tests >> expected.projected >> expected.visible;
        ASSERT_TRUE(f) << "box line";
        // The counters belong to the grid and keep adding up from box to box, while the reference
        // gives the counts for one box, so the difference is what gets compared.
        const Counters before = Counters::Of(grid);
        EXPECT_EQ(BoundsVisibilityTest(grid, box, view, scale), answer != 0) << "box " << boxes;
        const Counters after = Counters::Of(grid);
        // The extra parentheses keep the commas inside the braces from being taken as macro
        // argument separators.
        EXPECT_EQ((Counters{after.tests - before.tests, after.projected - before.projected,
                            after.visible - before.visible}),
                  expected)
            << "box " << boxes;
        ++boxes;
        visible += answer;
        projected += expected.projected;
        // EXPECT does not leave the test, so this stops at the first box that disagrees instead of
        // reporting thousands that follow from the same cause.
        if (HasFailure()) return;
    }
    // Guards against a one-sided case set, which a constant answer could nearly pass. With 24000
    // boxes, more than 4800 must be visible, more than 4800 hidden and more than 12000 projected.
    EXPECT_GE(boxes, 20000u);
    EXPECT_GT(visible, boxes / 5);
    EXPECT_GT(boxes - visible, boxes / 5);
    EXPECT_GT(projected, boxes / 2);
}

TEST(OcclusionTest, CheapCasesAnswerBeforeProjecting) {
    RenderViewDesc view;  // identity view-projection: clip = world
    OcclusionGrid empty;
    EXPECT_TRUE(BoundsVisibilityTest(empty, Box({0, 0, 0.5f}, {0.1f, 0.1f, 0.1f}), view, 1.0f));
    EXPECT_EQ(Counters::Of(empty), (Counters{0, 0, 0})) << "no published depths: counters untouched";

    OcclusionGrid grid;
    Publish(grid, 0.9f, 0.9f);  // everything at depth 0.9 or farther is hidden
    const OrientedBox hidden = Box({0, 0, 0.5f}, {0.1f, 0.1f, 0.1f});  // depth 0.2 to 0.3
    // Larger depths are nearer here. The box's nearest depth is 0.3, behind the 0.9 of the texels,
    // so it is tested, projected and found hidden.
    EXPECT_FALSE(BoundsVisibilityTest(grid, hidden, view, 1.0f));
    EXPECT_EQ(Counters::Of(grid), (Counters{1, 1, 0}));
    // The box ends exactly where the exempt box starts, so mere contact has to count as overlap.
    grid.exemptBox = AABB({0.1f, -5, -5}, {5, 5, 5});  // touches x = 0.1
    EXPECT_TRUE(BoundsVisibilityTest(grid, hidden, view, 1.0f));
    EXPECT_EQ(Counters::Of(grid), (Counters{2, 1, 0})) << "visible without projection";
    grid.exemptBox = AABB({1e6f, 1e6f, 1e6f}, {1e6f, 1e6f, 1e6f});
    // A corner before the near plane (z < -w).
    EXPECT_TRUE(BoundsVisibilityTest(grid, Box({0, 0, -0.95f}, {0.1f, 0.1f, 0.1f}), view, 1.0f));
    // The box's z runs from -1.05 to -0.85 with w = 1, so it crosses z = -w. It adds to the tests
    // but not to boxesVisible, which counts boxes found visible after projection.
    EXPECT_EQ(Counters::Of(grid), (Counters{3, 1, 0}));
    // A NaN extent.
    EXPECT_TRUE(BoundsVisibilityTest(grid, Box({0, 0, 0.5f}, {NAN, 0.1f, 0.1f}), view, 1.0f));
    // The extent scale: 1.35 × 0.1 reaches x = 0.13, the exempt box starts at 0.12.
    grid.exemptBox = AABB({0.12f, -5, -5}, {5, 5, 5});
    EXPECT_FALSE(BoundsVisibilityTest(grid, hidden, view, 1.0f));
    EXPECT_TRUE(BoundsVisibilityTest(grid, hidden, view, 1.35f));
}

TEST(OcclusionTest, ARectangleOffTheGridIsVisibleOnlyWhenNearerThanTheMinimumDepth) {
    RenderViewDesc view;
    OcclusionGrid grid;
    // Every box here is nearer than a texel of 0.0, so reading the texels would make them all
    // visible. A hidden answer therefore shows that the minimum was used.
    Publish(grid, 0.0f, 0.5f);  // texels far away, the minimum 0.5
    // Screen x of -3 ± 0.1 lies left of the grid; depth (1 - z) / 2.
    EXPECT_TRUE(BoundsVisibilityTest(grid, Box({-3, 0, -0.2f}, {0.1f, 0.1f, 0.1f}), view, 1.0f));   // 0.65
    // The nearest face is at z = 0.1, giving (1 - 0.1) / 2 = 0.45, which is behind the minimum of
    // 0.5.
    EXPECT_FALSE(BoundsVisibilityTest(grid, Box({-3, 0, 0.2f}, {0.1f, 0.1f, 0.1f}), view, 1.0f));   // 0.45
    EXPECT_EQ(Counters::Of(grid), (Counters{2, 2, 1}));
    // Covering the whole grid follows the same rule.
    EXPECT_TRUE(BoundsVisibilityTest(grid, Box({0, 0, -0.2f}, {2, 2, 0.1f}), view, 1.0f));
    EXPECT_FALSE(BoundsVisibilityTest(grid, Box({0, 0, 0.2f}, {2, 2, 0.1f}), view, 1.0f));
    // On the grid the texels decide: one near texel under the box is enough.
    float* depths = reinterpret_cast<float*>(grid.publishedDepths.Data());
    // The minimum stays at 0.5, nearer than the 0.45 of the next box, so a visible answer below
    // must come from a texel.
    for (uint32_t i = 0; i < grid.width * grid.height; ++i) depths[i] = 0.9f;
    const OrientedBox onGrid = Box({0, 0, 0.2f}, {0.1f, 0.1f, 0.1f});  // columns 86-105, rows 48-59
    EXPECT_FALSE(BoundsVisibilityTest(grid, onGrid, view, 1.0f));
    // Indexed as row times width plus column. At 0.3 this texel is farther than the box's 0.45, so
    // the box shows there.
    depths[55 * grid.width + 100] = 0.3f;
    EXPECT_TRUE(BoundsVisibilityTest(grid, onGrid, view, 1.0f));
    depths[55 * grid.width + 100] = 0.9f;
    depths[55 * grid.width + 120] = 0.3f;  // outside the rectangle
    EXPECT_FALSE(BoundsVisibilityTest(grid, onGrid, view, 1.0f));
}

// The grown size is observed indirectly: an exempt box is placed as a probe, and if the grown box
// touches it the test answers before projecting, leaving boxesProjected unchanged.
TEST(OcclusionTest, ThinBoxesInflateWithTheViewsVisibilityDistances) {
    RenderViewDesc view;
    view.visibilityDistances[0] = 100.0f;
    view.visibilityDistances[1] = 200.0f;
    // With an identity matrix the grown z extent of 100 would cross the near plane and also skip
    // projection, making the probe meaningless. Scaled, it reaches just 0.01.
    view.camera.viewProjection = Matrix4x4::Scaling({1e-4f, 1e-4f, 1e-4f});  // the grown box stays beyond the near plane
    OcclusionGrid grid;
    Publish(grid, 1.0f, 1.0f);
    // Extents (20, 250, 0.5): smallest 0.5 < 100, k = 200; 20 -> 4000 and 0.5 -> 100, 250 stays.
    const OrientedBox thin = Box({0, 0, 0}, {20, 250, 0.5f});
    struct Case {
        AABB exempt;
        bool touched;
    };
    const Case cases[] = {
        {AABB({3900, -1, -1}, {3950, 1, 1}), true},   // x reaches 4000
        {AABB({4001, -1, -1}, {4100, 1, 1}), false},  // beyond it
        {AABB({-1, 260, -1}, {1, 300, 1}), false},    // y stays at 250
        {AABB({-1, -1, 99}, {1, 1, 120}), true},      // z reaches 100
    };
    for (const Case& c : cases) {
        grid.exemptBox = c.exempt;
        const uint32_t projected = grid.boxesProjected.load();
        BoundsVisibilityTest(grid, thin, view, 1.0f);
        EXPECT_EQ(grid.boxesProjected.load() == projected, c.touched) << c.exempt.min.x << " " << c.exempt.min.y;
    }
    // Without the distances nothing grows.
    view.visibilityDistances[0] = 0.0f;
    // This probe was touched while the box grew. With a first distance of 0 the smallest extent of
    // 0.5 is no longer below it, so x ends at 20 and the box is projected.
    grid.exemptBox = cases[0].exempt;
    const uint32_t projected = grid.boxesProjected.load();
    BoundsVisibilityTest(grid, thin, view, 1.0f);
    EXPECT_EQ(grid.boxesProjected.load(), projected + 1);
}

// Bytes of one texel holding two grid values a and b (1 - v each, v = high / 254 + low / 64770).
void PutTexel(uint8_t* texel, uint8_t highA, uint8_t lowA, uint8_t highB, uint8_t lowB, bool swapped) {
    // Swapping trades the two high bytes and leaves the low bytes at 1 and 3. As 64770 is 254 ×
    // 255, the low byte subdivides one step of the high byte.
    texel[swapped ? 2 : 0] = highA;
    texel[1] = lowA;
    texel[swapped ? 0 : 2] = highB;
    texel[3] = lowB;
}

TEST(OcclusionGridTest, ReadBacksDecodeToTheGridAndPublishOnlyWithRange) {
    for (bool swapped : {false, true}) {
        OcclusionGrid grid;
        grid.Allocate(16, 2);
        // Each grid value takes two bytes, so 16 × 2 values need 64 bytes. Texels left at zero
        // decode to 1.0, which the second row relies on.
        std::vector<uint8_t> pixels(16 * 2 * 2, 0);  // 8 texels a row
        PutTexel(&pixels[0], 254, 0, 0, 0, swapped);     // values 0.0 and 1.0
        PutTexel(&pixels[4], 127, 100, 10, 254, swapped);  // 1 - (127/254 + 100/64770), 1 - (10/254 + 254/64770)
        grid.DecodeReadback(pixels.data(), swapped, 50);
        const float* d = reinterpret_cast<const float*>(grid.decodeBuffer.Data());
        EXPECT_FLOAT_EQ(d[0], 0.0f);
        EXPECT_FLOAT_EQ(d[1], 1.0f);
        EXPECT_NEAR(d[2], 1.0 - (127.0 / 254 + 100.0 / 64770), 1e-6);
        EXPECT_NEAR(d[3], 1.0 - (10.0 / 254 + 254.0 / 64770), 1e-6);
        EXPECT_FLOAT_EQ(d[16], 1.0f) << "second row";
        EXPECT_EQ(grid.minPublishedDepth, 0.0f);
        EXPECT_EQ(grid.lastAcceptedFrame, 50u);
        EXPECT_EQ(std::memcmp(grid.publishedDepths.Data(), grid.decodeBuffer.Data(), 16 * 2 * 4), 0);

        // A flat read-back: decoded and its minimum kept, not published.
        std::vector<uint8_t> flat(pixels.size());
        // Every value decodes to 1 - 100 / 254, about 0.606, so minimum and maximum coincide and
        // there is no range.
        for (size_t i = 0; i < flat.size(); i += 4) PutTexel(&flat[i], 100, 0, 100, 0, swapped);
        grid.DecodeReadback(flat.data(), swapped, 60);
        EXPECT_NEAR(grid.minPublishedDepth, 1.0 - 100.0 / 254, 1e-6);
        // The accepted frame stays at 50 although the minimum has moved on, so a run of flat
        // read-backs lets the published grid go stale.
        EXPECT_EQ(grid.lastAcceptedFrame, 50u);
        EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(grid.publishedDepths.Data())[1], 1.0f) << "kept";
    }
}

TEST(OcclusionGridTest, FreshnessLastsFiveFramesAndTheExemptBoxSurroundsTheCentre) {
    OcclusionGrid grid;
    grid.lastAcceptedFrame = 2;
    EXPECT_FALSE(grid.IsFresh(3)) << "never fresh below frame 5";
    grid.lastAcceptedFrame = 96;
    // An age of 4 frames is fresh and an age of 5, tested next, is not.
    EXPECT_TRUE(grid.IsFresh(100));
    grid.lastAcceptedFrame = 95;
    EXPECT_FALSE(grid.IsFresh(100));
    // The half extents start at 5000 on each axis, so x runs from 10 - 5000 to 10 + 5000.
    grid.SetExemptBoxCentre({10, 20, 30}, Matrix3x3::Identity());
    EXPECT_EQ(grid.exemptBox.min, (Vector3{-4990, -4980, -4970}));
    EXPECT_EQ(grid.exemptBox.max, (Vector3{5010, 5020, 5030}));
    grid.exemptHalfExtents = {1, 2, 3};
    // The matrix exchanges x and y and negates z. Half extents (1, 2, 3) become (2, 1, 3): the -1
    // must count by its absolute value, or the box would turn inside out in z.
    grid.SetExemptBoxCentre({0, 0, 0}, Matrix3x3::FromRows({0, 1, 0}, {1, 0, 0}, {0, 0, -1}));
    EXPECT_EQ(grid.exemptBox.max, (Vector3{2, 1, 3}));
    OcclusionGrid unallocated;
    EXPECT_FALSE(unallocated.HasPublishedDepths());
    unallocated.Allocate(8, 1);
    // Allocation alone makes this true, before any read-back is decoded, so it says nothing about
    // freshness.
    EXPECT_TRUE(unallocated.HasPublishedDepths());
    unallocated.Release();
    EXPECT_FALSE(unallocated.HasPublishedDepths());
    EXPECT_EQ(unallocated.width, 0u);
}

}  // namespace
}  // namespace mrv

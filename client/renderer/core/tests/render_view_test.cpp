// Render views: the pass list and its mask, camera assignment and the disc frustum builder
// against python3's computation of the builder's steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "client/camera/SceneCamera.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderView.h"

namespace mrv {
namespace {

// The smallest concrete pass: it carries an index for the pass list and the mask, and draws
// nothing.
class IndexPass : public RenderPass {
public:
    explicit IndexPass(int32_t index) : RenderPass(index) {}
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) override {}
};

TEST(RenderViewDesc, DefaultsOfTheTable) {
    RenderViewDesc view;
    EXPECT_EQ(view.clearFlags, 1u);
    EXPECT_EQ(view.clearColour[3], 1.0f);
    EXPECT_EQ(view.clearDepth, 1.0f);
    EXPECT_EQ(view.passMask, 0u);
    EXPECT_EQ(view.stippleClipNearParams[1], 0.01f);
    EXPECT_EQ(view.stippleClipFarParams[1], 0.01f);
    EXPECT_EQ(view.viewports.Capacity(), 1u);
    // Both lists start with room inside the view itself, one viewport and eight passes; the next
    // test goes past the eight.
    EXPECT_EQ(view.passes.Capacity(), 8u);
    // The identity frustum: the faces of the cube from -1 to 1 (right: column 3 - column 0).
    EXPECT_EQ(view.camera.frustum.planes[Frustum::kRight].a, -1.0f);
    // The plane reads -x + 1, which is zero at x = 1 and positive inside the cube, so positive
    // values mean the inner side.
    EXPECT_EQ(view.camera.frustum.planes[Frustum::kRight].d, 1.0f);
}

TEST(RenderViewDesc, NinthPassMovesToHeapOfSixteenAndRemovalsKeepIt) {
    // The view stores plain pointers, so the passes are owned here and declared first in order to
    // outlive it.
    std::vector<std::unique_ptr<IndexPass>> passes;
    RenderViewDesc view;
    for (int i = 0; i < 9; ++i) {
        passes.push_back(std::make_unique<IndexPass>(i));
        view.AddPass(passes.back().get());
        // The first eight passes fit inline, and adding the one with index 8 moves the list to the
        // heap.
        EXPECT_EQ(view.passes.IsInline(), i < 8) << i;
    }
    EXPECT_EQ(view.passes.Capacity(), 16u);
    // Indexes 0 to 8 set the nine lowest bits, which is 0x1FF.
    EXPECT_EQ(view.passMask, 0x1FFu);
    for (int i = 0; i < 9; ++i) view.RemoveLastPass();
    EXPECT_EQ(view.passes.Size(), 0u);
    // Emptying the list keeps the heap block, so filling it again needs no new allocation up to 16
    // passes.
    EXPECT_EQ(view.passes.Capacity(), 16u);
    EXPECT_EQ(view.passMask, 0u);
    view.RemoveLastPass();  // empty: nothing changes
    EXPECT_EQ(view.passes.Size(), 0u);
    EXPECT_EQ(view.passMask, 0u);
}

TEST(RenderViewDesc, IndexesSharingABitAndFind) {
    // The mask has 32 bits and the index wraps within it: 36 - 32 = 4, so both passes use bit 4.
    IndexPass four(4), thirtySix(36);
    RenderViewDesc view;
    view.AddPass(&four);
    view.AddPass(&thirtySix);
    EXPECT_EQ(view.passMask, 1u << 4);
    // Lookup has to compare the full index, since the shared bit can't tell 36 from 4.
    EXPECT_EQ(view.FindPass(36), &thirtySix);
    EXPECT_EQ(view.FindPass(4), &four);
    EXPECT_EQ(view.FindPass(5), nullptr);
    view.RemoveLastPass();
    // A clear bit therefore doesn't prove that no listed pass has that index.
    EXPECT_EQ(view.passMask, 0u);  // cleared although pass 4 stays listed
    EXPECT_EQ(view.passes.Size(), 1u);
    EXPECT_EQ(view.FindPass(36), nullptr);
}

TEST(ViewCamera, AssignDerivesAStaleFrustumAgain) {
    ViewCamera source;
    BuildPerspectiveMatrixCot(source.projection, 1.0f, 1.0f, 1.0f, 100.0f);
    source.position = {1, 2, 3};
    // source.frustum still holds the identity planes: stale.
    ViewCamera copy;
    // Assign must compute the planes from the matrices rather than copy them. The identity planes
    // would give right.a = -1 and right.d = 1 and fail the checks below.
    copy.Assign(source);
    EXPECT_EQ(copy.position, source.position);
    // Identity view, cot 1, aspect 1, near 1, far 100: right (-0.7071, 0, 0.7071, 0), far (0, 0, -1, 100).
    const Plane& right = copy.frustum.planes[Frustum::kRight];
    // The unnormalised right plane is (-1, 0, 1, 0), that is x <= z. Dividing by its length, the
    // square root of 2, gives 0.7071. The position plays no part because the view matrix is still
    // the identity.
    EXPECT_NEAR(right.a, -0.70710677f, 1e-6f);
    EXPECT_NEAR(right.c, 0.70710677f, 1e-6f);
    EXPECT_NEAR(right.d, 0.0f, 1e-6f);
    const Plane& far = copy.frustum.planes[Frustum::kFar];
    EXPECT_NEAR(far.c, -1.0f, 1e-5f);
    EXPECT_NEAR(far.d, 100.0f, 1e-3f);
}

TEST(ViewCamera, SetFromCameraTakesTheCameraMatrices) {
    SceneCamera camera(kProjectionPerspective);
    camera.m_position = {5, 6, 7};
    ViewMatrices expected;
    // The expected matrices come from the same camera call, so the comparisons can be exact
    // instead of using a tolerance.
    camera.BuildViewMatrices(expected);
    ViewCamera view;
    view.SetFromCamera(camera);
    EXPECT_EQ(view.position, Vector3(5, 6, 7));
    EXPECT_TRUE(view.projection == expected.projection);
    EXPECT_TRUE(view.viewProjection == expected.viewProjection);
    Frustum derived;
    Frustum::SetFromMatrix(derived, expected.view, expected.projection);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(view.frustum.planes[i].d, derived.planes[i].d) << i;
}

// Runs the script and turns each output line into one list of floats, stopping at the first token
// that isn't a number. If the pipe can't be opened or the script prints nothing, the list comes
// back empty and the caller's check for three cases fails.
std::vector<std::vector<float>> PythonCases() {
    const std::string command = std::string("python3 ") + MRV_TEST_SOURCE_DIR + "/tests/disc_frustum_expect.py";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::vector<float>> cases;
    if (pipe == nullptr) return cases;
    // fgets would split a longer line into two cases. A line of 57 numbers leaves about 70
    // characters for each.
    char line[4096];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream in(line);
        std::vector<float> values;
        float v;
        while (in >> v) values.push_back(v);
        cases.push_back(values);
    }
    pclose(pipe);
    return cases;
}

TEST(BuildDiscFrustum, MatchesTheStepsComputedByPython) {
    const auto cases = PythonCases();
    ASSERT_EQ(cases.size(), 3u);
    for (const std::vector<float>& c : cases) {
        // The layout of a line: 0 to 3 disc, 4 to 12 axes, 13 to 15 eye, 16 to 19 sphere, then the
        // results, with 20 to 31 for the four points, 32 for the far value and 33 to 56 for the
        // six planes. The script and the indexes below must change together.
        ASSERT_EQ(c.size(), 20u + 12u + 1u + 24u);
        const Disc disc{{c[0], c[1], c[2]}, c[3]};
        const DiscAxes axes{{c[4], c[5], c[6]}, {c[7], c[8], c[9]}, {c[10], c[11], c[12]}};
        const Vector3 eye{c[13], c[14], c[15]};
        const Sphere sphere{{c[16], c[17], c[18]}, c[19]};
        Frustum out;
        Vector3 points[4];
        const float far = BuildDiscFrustum(out, disc, axes, eye, sphere, points);
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(points[i][k], c[20 + 3 * i + k], 1e-5f) << i << "," << k;
        }
        EXPECT_NEAR(far, c[32], 1e-5f);
        for (int p = 0; p < 6; ++p) {
            const Plane& plane = out.planes[p];
            // Four values per plane: plane 5 starts at 33 + 20 = 53 and ends at 56, the last
            // number of the line.
            const float want[4] = {c[33 + 4 * p], c[34 + 4 * p], c[35 + 4 * p], c[36 + 4 * p]};
            EXPECT_NEAR(plane.a, want[0], 1e-5f) << p;
            EXPECT_NEAR(plane.b, want[1], 1e-5f) << p;
            EXPECT_NEAR(plane.c, want[2], 1e-5f) << p;
            EXPECT_NEAR(plane.d, want[3], 1e-5f) << p;
        }
    }
}

}  // namespace
}  // namespace mrv

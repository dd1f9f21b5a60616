// The caustics view record: filled from a camera's matrices, and its targets given back to the
// render-target manager in field order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/renderer/lighting/CausticsView.h"
#include "client/renderer/lighting/tests/TargetReleaseLog.h"

namespace mrv {
namespace {

bool SameBytes(const Matrix4x4& a, const Matrix4x4& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(CausticsView, SetFromAViewCameraCopiesItsMatricesAndBuildsItsFrustum)
{
    ViewMatrices camera;
    camera.position[0] = 1000.0f, camera.position[1] = 11300.0f, camera.position[2] = 8500.0f;
    // A view looking straight down from the position (x right, z up the screen), and a
    // perspective projection of near 50 and far 20000; row vectors.
    camera.view = Matrix4x4::Identity();
    const float view[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, -1000, 8500, 11300, 1};
    std::memcpy(&camera.view, view, sizeof(view));
    const float n = 50.0f, f = 20000.0f;
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, f / (f - n), 1, 0, 0, -n * f / (f - n), 0};
    std::memcpy(&camera.projection, projection, sizeof(projection));
    camera.viewProjection = camera.view * camera.projection;

    CausticsView record;
    SetFrustumFromViewCamera(record, camera, 1300.0f);
    EXPECT_EQ(record.position.x, 1000.0f);
    EXPECT_EQ(record.position.y, 11300.0f);
    EXPECT_EQ(record.position.z, 8500.0f);
    EXPECT_TRUE(SameBytes(record.view, camera.view));
    EXPECT_TRUE(SameBytes(record.projection, camera.projection));
    EXPECT_TRUE(SameBytes(record.viewProjection, camera.viewProjection));
    EXPECT_EQ(record.waterHeight, 1300.0f);
    Frustum expected;
    Frustum::SetFromMatrix(expected, camera.view, camera.projection);
    EXPECT_EQ(std::memcmp(&record.frustum, &expected, sizeof(Frustum)), 0);
}

TEST(CausticsView, ReleaseTargetsHandsThemBackInFieldOrderAndSkipsEmptyOnes)
{
    test::TargetReleaseLog pool("caustics test");
    CausticsView record;
    record.targets = &pool;
    record.integerTarget = MakeSharedRenderTarget();
    record.computeTarget = MakeSharedRenderTarget();
    const RenderTarget_OGL* integer = record.integerTarget.get();
    const RenderTarget_OGL* compute = record.computeTarget.get();
    record.ReleaseTargets();
    EXPECT_EQ(pool.released, (std::vector<const RenderTarget_OGL*>{integer, compute}));
    EXPECT_FALSE(record.integerTarget);
    EXPECT_FALSE(record.floatTarget);
    EXPECT_FALSE(record.computeTarget);

    // Again with nothing held: nothing handed back.
    record.ReleaseTargets();
    EXPECT_EQ(pool.released.size(), 2u);
    // Without a manager the handles are only dropped.
    CausticsView loose;
    loose.floatTarget = MakeSharedRenderTarget();
    loose.ReleaseTargets();
    EXPECT_FALSE(loose.floatTarget);
}

}  // namespace
}  // namespace mrv

// The renderer's effect-block connections on a Mesa device: PrepareView fills the VIEW_TRANSFORMS
// block from the view's camera (expected bytes from the lighting tests' python3 script), the near
// and far planes read back from both projection kinds, and the viewport map's texture unit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <GL/glew.h>

#include "client/renderer/core/EffectBlockConnections.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "hal/render/OGL/device/GLApi.h"

namespace mrv {
namespace {

#include "client/renderer/lighting/tests/view_atmosphere_cases.inc"

TEST(ProjectionClipPlanesTest, BothProjectionKindsGiveBackTheirPlanes) {
    Matrix4x4 perspective, orthographic;
    BuildPerspectiveMatrix(perspective, 1.0f, 1.5f, 0.1f, 1000.0f);
    BuildOrthographicMatrix(orthographic, -10, 10, -5, 5, 2.0f, 300.0f);
    const auto [pn, pf] = ProjectionClipPlanes(perspective);
    const auto [on, of] = ProjectionClipPlanes(orthographic);
    EXPECT_NEAR(pn, 0.1f, 1e-6f);
    EXPECT_NEAR(pf, 1000.0f, 1.0f) << "far is ill-conditioned: (f + n) / (f - n) is 1.0002";
    EXPECT_NEAR(on, 2.0f, 1e-5f);
    EXPECT_NEAR(of, 300.0f, 1e-3f);
}

class EffectConnectionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (test::InitHalTestProcess()) s_device = test::MakeDevice(false);
    }
    static void TearDownTestSuite() { s_device.reset(); }
    static inline std::unique_ptr<RenderDevice_OGL> s_device;
};

TEST_F(EffectConnectionsTest, PrepareViewUploadsTheViewThroughTheBlock) {
    ASSERT_NE(s_device, nullptr) << "no GL device";
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
    EffectBlockSet& effects = renderer->EffectBlocks();
    effects.SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
    RenderQueueSet queues(renderer.get(), {}, 0, 0);
    std::vector<std::string> log;
    test::CountingPass pass(2, "main", log);
    RenderViewDesc view;
    std::memcpy(view.camera.view.m, kLookAtView, sizeof kLookAtView);
    std::memcpy(view.camera.projection.m, kPerspective, sizeof kPerspective);
    view.camera.nearClip = 0.1f;
    view.camera.farClip = 1000.0f;
    view.AddPass(&pass);
    queues.PrepareView(view, effects, 0);
    const auto& block = static_cast<ViewTransforms&>(effects.GetBlock(EFFECT_VIEW_TRANSFORMS));
    std::vector<float> bytes(56);
    gl.BindBuffer(GL_UNIFORM_BUFFER, block.Buffer().GetName());
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, 224, bytes.data());
    gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
    for (size_t i = 0; i < 56; ++i) {
        EXPECT_NEAR(bytes[i], kViewTransformsImage[i], 1e-6f * std::max(1.0f, std::fabs(kViewTransformsImage[i]))) << i;
    }
}

TEST_F(EffectConnectionsTest, TheViewportMapTakesTheRenderersUnitOfIdFour) {
    ASSERT_NE(s_device, nullptr) << "no GL device";
    std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
    const int32_t expected = renderer->TextureUnits().Acquire(ViewportMap::kTextureSlotId);
    ASSERT_GE(expected, 0);
    renderer->EffectBlocks().SetEnabled(EFFECT_VIEWPORTMAP, true);
    EXPECT_TRUE(renderer->EffectBlocks().IsEnabled(EFFECT_VIEWPORTMAP));
    EXPECT_EQ(static_cast<ViewportMap&>(renderer->EffectBlocks().GetBlock(EFFECT_VIEWPORTMAP)).TextureSlot(), expected);
}

}  // namespace
}  // namespace mrv

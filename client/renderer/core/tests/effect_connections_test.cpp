// The renderer's effect-block connections on a Mesa device: PrepareView fills the VIEW_TRANSFORMS
// block from the view's camera (expected bytes from the lighting tests' python3 script), the depth
// parameters of views that carry only matrices, and the viewport map's texture unit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <GL/glew.h>

#include "client/camera/SceneCamera.h"
#include "client/renderer/core/EffectBlockConnections.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "hal/render/OGL/device/GLApi.h"

namespace mrv {
namespace {

#include "client/renderer/lighting/tests/view_atmosphere_cases.inc"

// Checks what the renderer's effect blocks receive when a view is prepared or a block is enabled.
// The view tests enable the transforms block, let RenderQueueSet::PrepareView run on a view with
// one pass, and read the uniform buffer back through GL; the last test compares texture units
// instead. The suite shares one render device, while renderers are made afresh inside the tests.
// Without a device the tests fail, and the two that read uniform buffers are skipped when the
// driver has none.
class EffectConnectionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // When the process setup fails the device stays null, and each test then stops at its own
        // check before using it.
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
    // A stand-alone pass that draws nothing; its log is not checked.
    test::CountingPass pass(2, "main", log);
    RenderViewDesc view;
    std::memcpy(view.camera.view.m, kLookAtView, sizeof kLookAtView);
    std::memcpy(view.camera.projection.m, kPerspective, sizeof kPerspective);
    view.camera.nearClip = 0.1f;
    view.camera.farClip = 1000.0f;
    view.AddPass(&pass);
    queues.PrepareView(view, effects, 0);
    const auto& block = static_cast<ViewTransforms&>(effects.GetBlock(EFFECT_VIEW_TRANSFORMS));
    // 56 floats of 4 bytes are the 224 bytes read below, so the comparison covers the block from
    // its first float to its last.
    std::vector<float> bytes(56);
    gl.BindBuffer(GL_UNIFORM_BUFFER, block.Buffer().GetName());
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, 224, bytes.data());
    gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
    for (size_t i = 0; i < 56; ++i) {
        // The tolerance is absolute up to a magnitude of 1 and relative above it: an expected 1000
        // may be off by 0.001.
        EXPECT_NEAR(bytes[i], kViewTransformsImage[i], 1e-6f * std::max(1.0f, std::fabs(kViewTransformsImage[i]))) << i;
    }
}

TEST_F(EffectConnectionsTest, AViewWithoutPlanesTakesThemFromItsProjection) {
    ASSERT_NE(s_device, nullptr) << "no GL device";
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    // Expected planes are the cameras' own (an orthographic near keeps its sign). In single
    // precision a perspective far far beyond near is ill-conditioned (element 10 is 1.00002, whose
    // rounding alone moves far by a few parts in a thousand), and the orthographic planes are
    // differences of inverse elements near 16000 (ulp 0.002).
    struct Case {
        const char* name;
        ProjectionKind kind;
        // The field of view is in radians. The box value is half the width and height, so 4096
        // spans -4096 to 4096. Fields the projection kind has no use for are 0.
        float fov, aspect, box, nearZ, farZ;
        double nearTolerance, farTolerance;
    };
    const Case cases[] = {
        {"perspective 60 degrees, 0.1 to 10000", kProjectionPerspective, 1.0471976f, 1.3333334f, 0, 0.1f, 10000.0f,
         1e-6, 50.0},
        {"perspective 90 degrees, 0.5 to 2", kProjectionPerspective, 1.5707964f, 1.0f, 0, 0.5f, 2.0f, 1e-6, 1e-5},
        {"orthographic box 4096, -512 to -32768", kProjectionOrthographic, 0, 0, 4096.0f, -512.0f, -32768.0f, 4e-3,
         4e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneCamera camera(c.kind);
        camera.m_fieldOfView = c.fov;
        camera.m_aspect = c.aspect;
        camera.m_left = camera.m_bottom = -c.box;
        camera.m_right = camera.m_top = c.box;
        camera.m_near = c.nearZ;
        camera.m_far = c.farZ;
        // A new renderer for each case, so the values read back cannot be left over from the case
        // before.
        std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
        EffectBlockSet& effects = renderer->EffectBlocks();
        effects.SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
        RenderQueueSet queues(renderer.get(), {}, 0, 0);
        std::vector<std::string> log;
        test::CountingPass pass(2, "main", log);
        RenderViewDesc view;
        view.camera.SetFromCamera(camera);
        // Must follow SetFromCamera, so that both planes are 0 whatever that call stored.
        // PrepareView then has only the projection matrix to recover them from.
        view.camera.nearClip = view.camera.farClip = 0.0f;  // only the matrices, as the minimap's view
        view.AddPass(&pass);
        queues.PrepareView(view, effects, 0);
        const auto& block = static_cast<ViewTransforms&>(effects.GetBlock(EFFECT_VIEW_TRANSFORMS));
        float z[4] = {};
        gl.BindBuffer(GL_UNIFORM_BUFFER, block.Buffer().GetName());
        // The last four floats of the 224-byte block, at index 52 to 55: near × far, near - far,
        // far and near.
        glGetBufferSubData(GL_UNIFORM_BUFFER, 208, 16, z);
        gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
        const double n = c.nearZ, f = c.farZ;
        // A product's error is each factor times the other's tolerance. For 0.1 and 10000 that
        // allows 0.1 × 50 + 10000 × 1e-6 = 5.01 around 1000. The absolute values keep the bound
        // positive for the negative orthographic planes.
        EXPECT_NEAR(z[0], n * f, std::fabs(n) * c.farTolerance + std::fabs(f) * c.nearTolerance) << "near x far";
        EXPECT_NEAR(z[1], n - f, c.nearTolerance + c.farTolerance) << "near - far";
        EXPECT_NEAR(z[2], f, c.farTolerance) << "far";
        EXPECT_NEAR(z[3], n, c.nearTolerance) << "near";
    }
}

TEST_F(EffectConnectionsTest, TheViewportMapTakesTheRenderersUnitOfIdFour) {
    ASSERT_NE(s_device, nullptr) << "no GL device";
    std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
    // Acquired before the block is enabled: asking twice for the same slot id must give the same
    // unit, so the block has to end up with this one.
    const int32_t expected = renderer->TextureUnits().Acquire(ViewportMap::kTextureSlotId);
    // Without this check, two failed requests could compare equal below and pass.
    ASSERT_GE(expected, 0);
    renderer->EffectBlocks().SetEnabled(EFFECT_VIEWPORTMAP, true);
    EXPECT_TRUE(renderer->EffectBlocks().IsEnabled(EFFECT_VIEWPORTMAP));
    EXPECT_EQ(static_cast<ViewportMap&>(renderer->EffectBlocks().GetBlock(EFFECT_VIEWPORTMAP)).TextureSlot(), expected);
}

}  // namespace
}  // namespace mrv

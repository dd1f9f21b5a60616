// The cube capture target on a Mesa device: the faces made at half the back buffer's larger
// side with a complete framebuffer, rebuilt on device events and resets, nothing while capture
// is off, and the mode switch's effect requests, occlusion flag, sun-shadow range and
// environment byte, including a target that cannot be made.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <memory>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/OcclusionGrid.h"
#include "client/renderer/lighting/SunShadowRange.h"
#include "client/scene/world/CubeCaptureTarget.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

// Has only the base class's behaviour, which is enough for switching it on and off through the
// set.
class SwitchableBlock final : public EffectBlock {};

// Keeps the distance it is given, so a test can read what the mode switch sent through the
// SunShadowRange interface.
class RangeBlock final : public EffectBlock, public SunShadowRange {
public:
    void SetCascadeFarDistance(float d) override { far = d; }
    float CascadeFarDistance() const override { return far; }
    float far = kStandardFarDistance;
};

class CubeCaptureGL : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Sampled before any test runs, because leaving the capture mode sets the flag to true and
        // a later reading would no longer show the starting value.
        s_flagAtStart = OcclusionCullingEnabled;
        if (test::InitHalTestProcess()) s_device = test::MakeDevice(false, 1920, 1080);
    }
    static void TearDownTestSuite() { s_device.reset(); }
    void SetUp() override {
        ASSERT_NE(s_device, nullptr) << "no GL device";
        // The suite shares one device and the tests change its surface description, so each test
        // starts again from 1920 x 1080.
        SetBackBuffer(1920, 1080);
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        EffectBlockSet& effects = renderer->EffectBlocks();
        effects.ReplaceBlockForTest(EFFECT_REFRACTION, std::make_unique<SwitchableBlock>(), false);
        effects.ReplaceBlockForTest(EFFECT_SSAO, std::make_unique<SwitchableBlock>(), false);
        auto range = std::make_unique<RangeBlock>();
        // The pointer is taken before the move, since the effect set owns the block afterwards. It
        // is valid only while the renderer keeps that block.
        sunRange = range.get();
        effects.ReplaceBlockForTest(EFFECT_SUNLIGHT_SHADOWS, std::move(range), false);
        renderer->EnvironmentStack().Reset(&renderer->PostChain());
    }
    static void SetBackBuffer(int32_t w, int32_t h) {
        // Only the description is edited; no window is resized. The target sizes its faces from
        // these numbers when it builds, so a test sets them before the event or reset that
        // triggers the rebuild.
        RenderDeviceDesc& surface = s_device->GetMainContext()->Immediate().m_surface;
        surface.width = w;
        surface.height = h;
    }
    // The framebuffer's status as GL answers it, 0 without one.
    static GLenum FramebufferStatus(const CubeCaptureTarget& target) {
        // Name 0 is GL's default framebuffer, so binding it would give an answer about something
        // other than the target.
        if (target.Target()->GetFramebuffer() == 0) return 0;
        gl.BindFramebuffer(GL_FRAMEBUFFER, target.Target()->GetFramebuffer());
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        return status;
    }
    // A fatal assertion in here ends only this helper, and the calling test goes on.
    static void ExpectFaces(const CubeCaptureTarget& target, int32_t size) {
        EXPECT_EQ(target.FaceSize(), size);
        ASSERT_TRUE(target.Cube()->IsCreated());
        EXPECT_EQ(target.Cube()->GetDesc().width, size);
        EXPECT_EQ(target.Cube()->GetDesc().height, size);
        EXPECT_EQ(target.Cube()->GetTarget(), uint32_t(GL_TEXTURE_CUBE_MAP));
        EXPECT_EQ(target.Depth().GetDesc().width, size);
        EXPECT_EQ(target.Depth().GetDesc().format, CubeCaptureTarget::kDepthFormat);
        GLint width = 0;
        // Asks GL for the width of a real face, since the descriptors above only tell what the
        // wrapper recorded.
        gl.BindTexture(GL_TEXTURE_CUBE_MAP, target.Cube()->GetGLName());
        glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_TEXTURE_WIDTH, &width);
        gl.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
        EXPECT_EQ(width, size);
        EXPECT_EQ(FramebufferStatus(target), GLenum(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_EQ(target.ColourAttachments().size(), 1u);
    }
    // FaceSize is not checked, as a target with nothing made still reports a size: 1024 before the
    // first build.
    static void ExpectNothingMade(const CubeCaptureTarget& target) {
        EXPECT_FALSE(target.Cube()->IsCreated());
        EXPECT_FALSE(target.Depth().IsCreated());
        EXPECT_EQ(target.Target()->GetFramebuffer(), 0u);
        EXPECT_TRUE(target.ColourAttachments().empty());
    }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
    static inline bool s_flagAtStart = true;
    std::unique_ptr<SceneRenderer> renderer;
    RangeBlock* sunRange = nullptr;
};

TEST_F(CubeCaptureGL, FacesAtHalfTheBackBufferRebuiltByEventsAndResets) {
    EXPECT_FALSE(s_flagAtStart) << "occlusion read-backs are off before the first switch";
    CubeCaptureTarget target(renderer.get());
    EXPECT_TRUE(target.IsRegistered());
    EXPECT_EQ(target.GetGroup(), kDeviceGroupDefault);
    EXPECT_EQ(target.FaceSize(), 1024);
    EXPECT_EQ(target.FaceEnables(), (std::array<uint8_t, 6>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(target.Cube(), renderer->CaptureCube());
    ExpectNothingMade(target);

    // The larger side counts: 1920 / 2 = 960 here, 2560 / 2 = 1280 after the resize and, with the
    // height larger, 1000 / 2 = 500 further down.
    ASSERT_TRUE(SetFarDistanceMode(target, true, renderer->EffectBlocks()));
    EXPECT_TRUE(target.Enabled());
    ExpectFaces(target, 960);
    SetBackBuffer(2560, 1440);
    const DeviceEvent resize{0, 2560, 1440};
    s_device->BroadcastDeviceEvent(&resize);
    ExpectFaces(target, 1280);
    // Phase 2 is no phase of ours; a loss releases, phase 1 makes the faces again.
    target.OnDeviceReset(2);
    ExpectFaces(target, 1280);
    target.OnDeviceLost();
    ExpectNothingMade(target);
    // Changed while nothing is built, so the reset has to read the size afresh instead of using
    // the earlier 1280.
    SetBackBuffer(800, 1000);
    target.OnDeviceReset(1);
    ExpectFaces(target, 500);
    // Phase 0 releases the faces just as a loss does, and phase 1 makes them again.
    target.OnDeviceReset(0);
    ExpectNothingMade(target);
    target.OnDeviceReset(1);
    ExpectFaces(target, 500);

    // The return value tells whether the mode is on afterwards, so false is the expected answer to
    // switching off, and also the answer when the faces cannot be made.
    EXPECT_FALSE(SetFarDistanceMode(target, false, renderer->EffectBlocks()));
    ExpectNothingMade(target);
    // While off, events and resets build nothing.
    s_device->BroadcastDeviceEvent(&resize);
    target.OnDeviceReset(1);
    EXPECT_FALSE(target.CreateResources());
    ExpectNothingMade(target);
}

TEST_F(CubeCaptureGL, TheModeSwitchSuspendsAndRestoresWhatItTouches) {
    EffectBlockSet& effects = renderer->EffectBlocks();
    CubeCaptureTarget target(renderer.get());
    struct Case {
        bool refraction, ssao;
    };
    // Both effects must be off during capture whatever was requested, and must come back as they
    // were, not simply switched on. One target serves all four rounds, so each later round starts
    // from what the one before restored.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        effects.SetEnabled(EFFECT_REFRACTION, c.refraction);
        effects.SetEnabled(EFFECT_SSAO, c.ssao);
        ASSERT_TRUE(SetFarDistanceMode(target, true, effects));
        EXPECT_FALSE(effects.IsEnabled(EFFECT_REFRACTION));
        EXPECT_FALSE(effects.IsEnabled(EFFECT_SSAO));
        EXPECT_FALSE(OcclusionCullingEnabled);
        EXPECT_EQ(sunRange->far, 25000.0f);
        EXPECT_EQ(renderer->EnvironmentStack().Top().equirectangular.enabled, 1);
        SetFarDistanceMode(target, false, effects);
        EXPECT_EQ(effects.IsEnabled(EFFECT_REFRACTION), c.refraction);
        EXPECT_EQ(effects.IsEnabled(EFFECT_SSAO), c.ssao);
        // Leaving the mode sets the flag to true; it does not go back to the false it had at
        // process start.
        EXPECT_TRUE(OcclusionCullingEnabled);
        EXPECT_EQ(sunRange->far, 17500.0f);
        EXPECT_EQ(renderer->EnvironmentStack().Top().equirectangular.enabled, 0);
    }
}

TEST_F(CubeCaptureGL, ATargetThatCannotBeMadeSwitchesTheModeBackOff) {
    EffectBlockSet& effects = renderer->EffectBlocks();
    effects.SetEnabled(EFFECT_REFRACTION, true);
    CubeCaptureTarget target(renderer.get());
    GLint largest = 0;
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &largest);
    // Half of this width is 2 * largest + 4, beyond what GL accepts. With a limit of 16384 the
    // faces would be 65544 / 2 = 32772.
    SetBackBuffer(4 * largest + 8, 64);
    // A failed switch must end in the same state as switching off: the refraction request made
    // above is back, the culling flag is true and the range is 17500 again.
    EXPECT_FALSE(SetFarDistanceMode(target, true, effects));
    EXPECT_FALSE(target.Enabled());
    EXPECT_TRUE(effects.IsEnabled(EFFECT_REFRACTION));
    EXPECT_TRUE(OcclusionCullingEnabled);
    EXPECT_EQ(sunRange->far, 17500.0f);
    EXPECT_EQ(renderer->EnvironmentStack().Top().equirectangular.enabled, 0);
    ExpectNothingMade(target);
    // Off, a resize builds nothing either.
    const DeviceEvent resize{0, 64, 64};
    s_device->BroadcastDeviceEvent(&resize);
    ExpectNothingMade(target);
}

}  // namespace
}  // namespace mrv

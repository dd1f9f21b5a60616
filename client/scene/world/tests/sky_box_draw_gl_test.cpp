// The sky's cube maps drawn into a target on a Mesa device inside a real renderer through the
// sky's own path (its captured submission, then the queued callback's draw into the target the
// pass hands it), read back and compared with sky_box_draw_reference.py (worked from the sky
// program's formulas): the fade's mix, the second map alone once the fade is over, a single
// first map in both samplers, the exposure, and nothing drawn without a cube map. Also the
// fade progress and the quad's corners and view directions, by hand.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/SkyBox.h"
#include "client/renderer/core/GeometryPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

using Rgb = std::array<int, 3>;

std::map<std::string, Rgb> LoadReference(bool srgb)
{
    std::map<std::string, Rgb> out;
    int status = -1;
    std::istringstream text(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/sky_box_draw_reference.py", &status));
    EXPECT_EQ(status, 0);
    std::string kind, name;
    Rgb rgb{};
    while (text >> kind >> name >> rgb[0] >> rgb[1] >> rgb[2]) {
        if (kind == (srgb ? "srgb" : "plain")) out[name] = rgb;
    }
    return out;
}

EffectMask MaskOf(std::initializer_list<uint32_t> bits)
{
    EffectMask m;
    for (uint32_t b : bits) m.Set(b);
    return m;
}

constexpr uint8_t kSunDirect = 28, kAlbedoGlobal = 26, kScattering = 46, kFog = 53, kSkyTransition = 75,
                  kTransitions = 83;
constexpr int32_t kSize = 16;

void SetNow(uint64_t ms) { FrameClock::UpdateAt(ms * 1000000u); }

class SkyBoxDrawGL : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (test::InitHalTestProcess()) s_device = test::MakeDevice(false);
    }
    static void TearDownTestSuite() { s_device.reset(); }
    void SetUp() override
    {
        ASSERT_NE(s_device, nullptr) << "no GL device";
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        srgb = GetRenderDevice()->m_hasSRGB;
        target = MakeSharedRenderTarget();
        ASSERT_TRUE(target->CreateSimple(kSize, kSize, 7, false, false, 24, 0, 0).value);
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        EffectBlockSet& fx = renderer->EffectBlocks();
        for (uint8_t on : {kAlbedoGlobal, kSkyTransition, kTransitions}) fx.SetEnabled(on, true);
        // Scattering and fog have their own tests; the sky here is its maps' colour alone.
        for (uint8_t off : {kScattering, kFog, kSunDirect}) fx.SetEnabled(off, false);
        SetNow(1000);
    }
    void TearDown() override
    {
        quad.ReleaseDeviceResources();
        queues.reset();
        target.reset();
        renderer.reset();
        FrameClock::Reset();
    }
    std::shared_ptr<TextureCube_OGL> Solid(const std::array<uint8_t, 3>& c)
    {
        std::vector<uint32_t> texels(16, 0xFF000000u | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0]);
        const void* faces[6];
        for (auto& f : faces) f = texels.data();
        auto cube = std::make_shared<TextureCube_OGL>("TextureCube");
        TextureDesc desc;
        desc.width = desc.height = 4;
        desc.format = srgb ? 8 : 7;
        EXPECT_TRUE(cube->CreateGL(desc, faces));
        return cube;
    }
    // One frame of the sky in the renderer's main pass: the view's target cleared to colour 0
    // and the depth (the far value, or nearer as geometry drawn before the sky), the sky's
    // captured submission, and the queued callback's draw with the target and viewport the pass
    // gives it. False when nothing was queued or program 15 is not linked yet (nothing drawn).
    bool Draw(SkyBox& box, float depth = 1.0f)
    {
        RenderViewDesc view;
        view.AddPass(&renderer->MainPass());
        view.camera.viewProjection = Matrix4x4::Identity();
        view.viewports.PushBack(Viewport{0, 0, kSize, kSize, 0.0f, 1.0f});
        view.renderTarget = target.get();
        view.clearFlags = kClearColour | kClearDepth;
        std::fill(std::begin(view.clearColour), std::end(view.clearColour), 0.0f);
        view.clearDepth = depth;
        DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
        RenderItem item;
        PrepareViewTargetWork(item, context, view);
        queues->Clear();
        box.Submit(queues->Slots(), *renderer, view, renderer->EffectBlocks(), true);
        std::vector<RenderQueueEntry>& entries = queues->Queue(SkyBox::kCapturePassSlot, SkyBox::kQueue).entries;
        const bool queued = entries.size() == 1;
        if (queued) entries[0].drawItem->Draw(*renderer, item, view, SkyBox::kCapturePassSlot, renderer->EffectBlocks());
        queues->Clear();
        item.Reset();
        return queued && box.drawState.programs[size_t(SkyBox::kCapturePassSlot)].IsReady();
    }
    // Drawn once program 15 is linked, which may take more than one frame.
    bool DrawLinked(SkyBox& box, float depth = 1.0f)
    {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (Draw(box, depth)) return true;
        }
        return false;
    }
    std::array<int, 4> Pixel(int x, int y)
    {
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
        uint8_t px[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return {px[0], px[1], px[2], px[3]};
    }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> queues;
    RenderTargetHandle target;
    SkyBoxQuad quad;
    bool srgb = false;
};

// The fades as the world scene sets them: the first map at once, then the second (or none)
// over 4000 ms from 1000; the frame time gives the progress.
TEST_F(SkyBoxDrawGL, TheCubeMapsAreMixedByTheFadeAndTheSecondAloneOnceItIsOver)
{
    const std::map<std::string, Rgb> want = LoadReference(srgb);
    ASSERT_EQ(want.size(), 4u);
    auto a = Solid({200, 40, 10});
    auto b = Solid({60, 120, 250});
    const struct {
        const char* name;
        bool second;
        uint64_t now;
        float progress;
        float exposure;
    } cases[] = {
        {"fading", true, 2000, 0.25f, 0.0f},
        {"over", true, 6000, 1.0f, 0.0f},
        {"firstonly", false, 3000, 0.5f, 0.0f},
        {"exposure", true, 6000, 1.0f, 0.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SkyBox box;
        box.SetCubeTexture(a, 0, 0);
        box.SetCubeTexture(c.second ? b : nullptr, 4000, 1000);
        box.brightnessOffset = c.exposure;
        SetNow(c.now);
        EXPECT_FLOAT_EQ(SkyFadeProgress(box, c.now, renderer->EffectBlocks().EnabledMask()), c.progress);
        ASSERT_TRUE(DrawLinked(box));
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{15, 0}, std::pair{8, 8}, std::pair{15, 15}}) {
            const std::array<int, 4> got = Pixel(x, y);
            for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want.at(c.name)[i], 2) << x << ", " << y << " channel " << i;
            EXPECT_EQ(got[3], 255);
        }
    }
}

TEST_F(SkyBoxDrawGL, WithoutTheTransitionFeatureOnlyTheSecondMapIsSampled)
{
    const std::map<std::string, Rgb> want = LoadReference(srgb);
    renderer->EffectBlocks().SetEnabled(kSkyTransition, false);
    SkyBox box;
    box.SetCubeTexture(Solid({200, 40, 10}), 0, 0);
    box.SetCubeTexture(Solid({60, 120, 250}), 4000, 1000);
    SetNow(2000);
    ASSERT_TRUE(DrawLinked(box));
    EXPECT_FALSE(box.drawState.programs[size_t(SkyBox::kCapturePassSlot)].key.Test(kSkyTransition));
    const std::array<int, 4> got = Pixel(8, 8);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want.at("over")[i], 2) << i;
}

TEST_F(SkyBoxDrawGL, TheSkyLiesOnTheFarPlaneBehindAnythingNearer)
{
    SkyBox box;
    box.SetCubeTexture(Solid({60, 120, 250}), 0, 0);
    ASSERT_TRUE(DrawLinked(box, 0.5f));
    EXPECT_EQ(Pixel(8, 8), (std::array<int, 4>{0, 0, 0, 0})) << "depth 1 fails against 0.5";
}

TEST_F(SkyBoxDrawGL, WithoutACubeMapNothingIsDrawn)
{
    SkyBox box;
    EXPECT_FALSE(Draw(box));
    EXPECT_EQ(Pixel(8, 8), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(SkyBoxDrawGL, TheQuadsCornersAndDirectionsComeFromTheTargetAndTheInverseViewProjection)
{
    // Inverse view-projection: the far plane's corners at (±2, ±1, 5) from a camera at (0, 0, 1):
    // x * 2, y, z * 4 + 1.
    const float inverse[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 4, 0, 0, 0, 1, 1};
    quad.WriteQuad(64, 32, inverse, {0.0f, 0.0f, 1.0f});
    const float* v = quad.Vertices();
    const float expected[4][8] = {
        {0, 32, -2, 1, 4, -2, 1, 4},
        {64, 32, 2, 1, 4, 2, 1, 4},
        {0, 0, -2, -1, 4, -2, -1, 4},
        {64, 0, 2, -1, 4, 2, -1, 4},
    };
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 8; ++j) EXPECT_FLOAT_EQ(v[i * 8 + j], expected[i][j]) << i << ", " << j;
    }
}

// The stored program list saves and pre-loads a program only when the layout registry holds its
// layout: the renderer's sky quad keeps its layout there while its device resources live.
TEST_F(SkyBoxDrawGL, TheRenderersQuadLayoutIsRegisteredWhileItsDeviceResourcesLive)
{
    // The registry the render HAL's start-up makes (this suite's device comes without it).
    VertexLayoutRegistry* registry = VertexLayoutRegistry::Instance(64);
    ASSERT_NE(registry, nullptr);
    quad.ReleaseDeviceResources();  // the fixture's own quad of the same layout leaves the registry
    SkyBoxQuad& sky = renderer->SkyBoxes().Quad();
    const uint32_t hash = sky.Layout().m_hash;
    ASSERT_NE(hash, 0u);
    s_device->OnDeviceReset(1);
    EXPECT_EQ(registry->Find(hash), &sky.Layout()) << "registered by the reset";
    s_device->OnDeviceReset(0);
    EXPECT_EQ(registry->Find(hash), nullptr) << "released with the device";
    s_device->OnDeviceReset(1);
    ASSERT_EQ(registry->Find(hash), &sky.Layout()) << "registered again";

    // The quad the reset made draws.
    const std::map<std::string, Rgb> want = LoadReference(srgb);
    SkyBox box;
    box.SetCubeTexture(Solid({60, 120, 250}), 0, 0);
    ASSERT_TRUE(DrawLinked(box));
    const std::array<int, 4> got = Pixel(8, 8);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want.at("over")[i], 2) << i;
}

TEST(SkyFadeProgress, IdleRunningAndOver)
{
    SkyBox box;
    const EffectMask on = MaskOf({83});
    EXPECT_EQ(SkyFadeProgress(box, 500, on), 0.0f) << "no fade";
    box.fadeStart = 1000;
    box.fadeEnd = 5000;
    EXPECT_EQ(SkyFadeProgress(box, 2000, on), 0.25f);
    EXPECT_EQ(SkyFadeProgress(box, 2000, EffectMask{}), 1.0f) << "transitions off";
    EXPECT_EQ(SkyFadeProgress(box, 5000, on), 1.0f);
}

}  // namespace
}  // namespace mrv

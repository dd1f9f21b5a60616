// The scene renderer's post effects on Mesa: start-up makes the five in the chain's order with
// only bloom on and the identity table made, the standard environment reaches the bloom
// settings, the panorama reads the renderer's capture cube, and the renderer's own device loss
// and reset take everything away and bring it back with the same frame; a post program that does
// not build fails start-up, an eye adaptation that cannot be made does not.
#include "PostImageSupport.h"

#include <stdlib.h>

#include <algorithm>
#include <tuple>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/post/BloomEffect.h"
#include "client/renderer/post/DepthOfFieldEffect.h"
#include "client/renderer/post/EquirectangularEffect.h"
#include "client/renderer/post/EyeAdaptation.h"
#include "client/renderer/post/FxaaEffect.h"
#include "client/renderer/post/OutlineAndShadowEffect.h"
#include "client/renderer/post/PostFilters.h"
#include "core/config/ProductTables.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

using test::Pixel;
using test::RecordFrame;

class PostRendererTest : public test::PostChainTest {
protected:
    void SetUp() override {
        PostChainTest::SetUp();
        // The shader manager's program store goes under a HOME of this program's own.
        const std::string home = test::MakeTempDirRemovedAtExit("post_renderer_home");
        ASSERT_FALSE(home.empty());
        ::setenv("HOME", home.c_str(), 1);
        m_renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                     0, 1, 1);
        m_environment = std::make_unique<ClientEnvironment>("client", nullptr, GameTable::Get(0), nullptr, "", "", "");
        ASSERT_TRUE(m_renderer->Initialise(m_environment.get()));
    }
    void TearDown() override {
        PostProgramCheckForTest() = nullptr;
        LuminanceTargetCheckForTest() = nullptr;
        m_renderer.reset();
        PostChainTest::TearDown();
    }

    std::vector<Pixel> Frame(Texture_OGL* scene) {
        RenderTargetHandle output = test::MakeTarget(16, 16);
        PostProcessChain& chain = m_renderer->PostChain();
        RecordFrame(*c, [&] { chain.Apply(*c, output.get(), scene, nullptr, Whole(16, 16), 0.0f, PostViewRecord(), 2); });
        return test::ReadTarget(*c, output.get(), 16, 16);
    }

    std::unique_ptr<ClientEnvironment> m_environment;
    std::unique_ptr<SceneRenderer> m_renderer;
};

TEST_F(PostRendererTest, StartUpMakesTheFiveAndTheRenderersResetBringsThemBack) {
    const StandardPostEffects& effects = m_renderer->PostEffects();
    ASSERT_NE(effects.bloom, nullptr);
    ASSERT_NE(effects.fxaa, nullptr);
    ASSERT_NE(effects.outline, nullptr);
    ASSERT_NE(effects.equirectangular, nullptr);
    ASSERT_NE(effects.depthOfField, nullptr);
    PostProcessChain& chain = m_renderer->PostChain();
    ASSERT_NE(chain.GetEyeAdaptation(), nullptr);
    std::vector<std::tuple<int32_t, int32_t, bool>> listed;
    for (const PostEffectHandle& e : chain.Effects()) listed.emplace_back(e->m_typeId, e->m_priority, e->IsEnabled());
    EXPECT_EQ(listed, (std::vector<std::tuple<int32_t, int32_t, bool>>{
                          {4, 10, false}, {6, 5, false}, {1, 1, true}, {2, 0, false}, {3, 0, false}}));
    // The identity table of the device's layout, and the standard record handed to bloom.
    const bool volume = GetRenderDevice()->m_hasTexture3D;
    ASSERT_NE(effects.bloom->IdentityTable(), nullptr);
    EXPECT_EQ(effects.bloom->IdentityTable()->GetName(), volume ? "IdentityLUT3D" : "IdentityLUT2D");
    EXPECT_EQ(effects.bloom->settings.toneMappingOperator, 3);
    EXPECT_EQ(effects.bloom->settings.toneMapping, 1);
    EXPECT_NE(effects.bloom->CurrentProgram(), nullptr);
    EXPECT_EQ(&effects.equirectangular->ReadCube(), m_renderer->CaptureCube().get());

    // A bright flat scene through bloom and the standard tone mapping, measured luminance.
    chain.m_adaptationFlag = 0;
    auto scene = test::MakeFlatFloatTexture(*c, 16, 16, 2.0f, 1.5f, 1.0f, 1.0f);
    const std::vector<Pixel> before = Frame(scene.get());
    EXPECT_NE(test::At(before, 16, 8, 8), (Pixel{0, 0, 0, 0}));

    m_renderer->OnDeviceLost();
    EXPECT_EQ(effects.bloom->IdentityTable(), nullptr);
    EXPECT_EQ(effects.bloom->VariantCount(), 0u);
    EXPECT_EQ(effects.fxaa->m_program, nullptr);
    EXPECT_EQ(effects.equirectangular->m_program, nullptr);
    EXPECT_EQ(chain.GetEyeAdaptation()->GetAdaptedLuminanceTexture(), nullptr);

    m_renderer->OnDeviceReset(1);
    ASSERT_NE(effects.bloom->IdentityTable(), nullptr);
    EXPECT_EQ(effects.bloom->IdentityTable()->GetName(), volume ? "IdentityLUT3D" : "IdentityLUT2D");
    EXPECT_NE(effects.bloom->CurrentProgram(), nullptr);
    EXPECT_NE(effects.outline->m_program, nullptr);
    EXPECT_NE(effects.equirectangular->m_program, nullptr);
    EXPECT_NE(effects.depthOfField->m_composite, nullptr);
    EXPECT_NE(chain.GetEyeAdaptation()->GetAdaptedLuminanceTexture(), nullptr);
    EXPECT_EQ(Frame(scene.get()), before);
}

// A chain filter program that does not build fails start-up; an anti-aliasing or depth-of-field
// program that does not build leaves its effect off and start-up goes on.
TEST_F(PostRendererTest, OnlyAChainFilterProgramThatDoesNotBuildFailsInitialise) {
    const struct {
        const char* marker;
        bool starts;
    } cases[] = {{"FXAA_QUALITY_PRESET", true}, {"SCENE_BLUR_NEAR", true}, {"DEPTH_DOWNSAMPLE_OP", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        m_renderer.reset();
        int32_t refused = 0;
        PostProgramCheckForTest() = [&c, &refused](const std::string& text) {
            const bool refuse = text.find(c.marker) != std::string::npos;
            refused += refuse ? 1 : 0;
            return !refuse;
        };
        m_renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                     0, 1, 1);
        EXPECT_EQ(m_renderer->Initialise(m_environment.get()), c.starts);
        EXPECT_GT(refused, 0);
        const StandardPostEffects& effects = m_renderer->PostEffects();
        ASSERT_NE(effects.bloom, nullptr) << "the other effects are still made";
        ASSERT_NE(effects.fxaa, nullptr);
        ASSERT_NE(effects.depthOfField, nullptr);
        effects.fxaa->m_enabled = 1;
        EXPECT_EQ(effects.fxaa->IsEnabled(), std::string(c.marker) != "FXAA_QUALITY_PRESET");
        EXPECT_NE(effects.depthOfField->m_composite, nullptr) << "a blur refused keeps the composite";
        if (std::string(c.marker) == "SCENE_BLUR_NEAR") {
            EXPECT_EQ(effects.depthOfField->m_nearBlur, nullptr);
        }
    }
}

// A device where no luminance target can be made still starts: the chain goes without eye
// adaptation and the frame takes the composite without bloom and tone mapping.
TEST_F(PostRendererTest, AnEyeAdaptationThatCannotBeMadeLeavesStartUpAndTheFrameWithoutIt) {
    m_renderer.reset();
    int32_t refused = 0;
    LuminanceTargetCheckForTest() = [&refused](const char*) {
        ++refused;
        return false;
    };
    m_renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                 0, 1, 1);
    EXPECT_TRUE(m_renderer->Initialise(m_environment.get()));
    LuminanceTargetCheckForTest() = nullptr;
    EXPECT_GT(refused, 0);
    PostProcessChain& chain = m_renderer->PostChain();
    EXPECT_EQ(chain.GetEyeAdaptation(), nullptr);
    const StandardPostEffects& effects = m_renderer->PostEffects();
    ASSERT_NE(effects.bloom, nullptr);
    EXPECT_TRUE(effects.bloom->IsEnabled());
    EXPECT_EQ(chain.Effects().size(), 5u);

    // A flat 0.25 grey: clamped, then the sRGB output's square root.
    std::istringstream in(test::PostExpected("bloom 0.25 0.25 0.25 1 -1 0 1 -1 -1 -1 identity 1.35"));
    std::string hex;
    ASSERT_TRUE(in >> hex);
    const uint32_t v = uint32_t(std::stoul(hex, nullptr, 16));
    const Pixel want{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    auto scene = test::MakeFlatFloatTexture(*c, 16, 16, 0.25f, 0.25f, 0.25f, 1.0f);
    const Pixel got = test::At(Frame(scene.get()), 16, 8, 8);
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(got[ch], want[ch], 1) << "channel " << ch;
}

TEST_F(PostRendererTest, PanoramaShowsTheCaptureCube) {
    const StandardPostEffects& effects = m_renderer->PostEffects();
    ASSERT_NE(effects.equirectangular, nullptr);
    // What capture mode turns on; bloom off so the panorama's colours reach the output as drawn.
    EnvironmentSettings record = m_renderer->EnvironmentStack().Top();
    record.equirectangular.enabled = 1;
    m_renderer->EnvironmentStack().Push(record);
    effects.bloom->m_enabled = 0;
    ASSERT_TRUE(effects.equirectangular->IsEnabled());

    // Capture mode off: the cube holds nothing and the panorama draws nothing.
    RenderTargetHandle output = test::MakeTarget(64, 32);
    auto scene = test::MakeFlatFloatTexture(*c, 64, 32, 0.0f, 0.0f, 0.0f, 1.0f);
    auto draw = [&] {
        RecordFrame(*c, [&] {
            c->ClearRenderTargetColour(output.get(), 0.0f, 0.0f, 1.0f, 1.0f);
            m_renderer->PostChain().Apply(*c, output.get(), scene.get(), nullptr, Whole(64, 32), 0.0f,
                                          PostViewRecord(), 2);
        });
        return test::ReadTarget(*c, output.get(), 64, 32);
    };
    EXPECT_EQ(test::At(draw(), 64, 32, 16), (Pixel{0, 0, 255, 255}));

    // The capture cube's six faces +x, -x, +y, -y, +z, -z in six colours.
    const char* names[6] = {"+x", "-x", "+y", "-y", "+z", "-z"};
    const Pixel faceColours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                  {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}};
    std::vector<std::vector<Pixel>> faces;
    const void* data[6];
    for (int i = 0; i < 6; ++i) {
        faces.emplace_back(16, faceColours[i]);
        data[i] = faces.back().data();
    }
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = 7;
    TextureCube_OGL& cube = *m_renderer->CaptureCube();
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { EXPECT_TRUE(cube.CreateGL(desc, data)); }).value);
    const std::vector<Pixel> got = draw();
    // The centre and (u, v) = (0.25, 0.5) look where the script says (+z and +x).
    std::istringstream in(test::PostExpected("panorama 64 32 32 16 16 16"));
    int32_t x = 0, y = 0, points = 0;
    std::string face;
    while (in >> x >> y >> face) {
        const size_t i = size_t(std::find(names, names + 6, face) - names);
        ASSERT_LT(i, 6u) << face;
        EXPECT_EQ(test::At(got, 64, x, y), faceColours[i]) << x << "," << y << " " << face;
        ++points;
    }
    EXPECT_EQ(points, 2);
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { cube.Release(); });
}

}  // namespace
}  // namespace mrv

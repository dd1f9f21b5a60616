// The graphics options that reach GL, on Mesa: the anti-aliasing options' frame targets with
// their sample counts read back with GL, the post-filter flag and quality of the top environment
// record and the fall-back to one sample; the anisotropic filtering level in the shared samplers
// and in every atlas texture, read back with GL after the atlases are rebuilt; the shadow options
// on the renderer's own sun-shadow block, its atlas read back with GL; the interface scale; the
// game's render scale in the frame targets and the world's post step over the back buffer.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/prefs/tests/PrefsTestSupport.h"
#include "client/renderer/post/BloomEffect.h"
#include "client/renderer/post/PostProcessChain.h"
#include "client/renderer/lighting/SunShadowCascadePass.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureAtlasSet.h"
#include "client/text/UiRenderParts.h"
#include "core/config/ProductTables.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// GL_TEXTURE_SAMPLES of a target's first colour texture: 0 for a plain 2-D texture.
GLint Samples(const RenderTarget_OGL* target) {
    const Texture_OGL* texture = target != nullptr ? target->GetColourTexture(0) : nullptr;
    if (texture == nullptr) return -1;
    const bool multisampled = texture->GetDesc().samples >= 2;
    const GLenum kind = multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    GLint previous = 0, samples = -1;
    glGetIntegerv(multisampled ? GL_TEXTURE_BINDING_2D_MULTISAMPLE : GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(kind, texture->GetGLName());
    glGetTexLevelParameteriv(kind, 0, GL_TEXTURE_SAMPLES, &samples);
    glBindTexture(kind, GLuint(previous));
    return samples;
}

class AntialiasingGL : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        renderer = prefs_test::MakeRenderer();
        renderer->SetRenderSizeSource([] {
            RenderSizeSource source;
            source.drawableWidth = 64;
            source.drawableHeight = 48;
            return source;
        });
        renderer->UpdateRenderSize();
        renderer->EnvironmentStack().Push(EnvironmentSettings{});
        limits = DeviceLimits::Of(*s_device);
        preferences = std::make_unique<Preferences>(prefs_test::TestFolder().c_str(), *renderer,
                                                    renderer->EffectBlocks(), false, limits);
        preferences->ApplyLoad({}, false);
    }
    void TearDown() override {
        preferences.reset();
        FileSystemSQL::ProcessAllStores();
        renderer.reset();
    }
    template <typename Option>
    void Set(Option& option, int32_t value) {
        option.SetValue(value, *renderer, renderer->EffectBlocks());
    }
    GLint GBufferSamples() { return Samples(renderer->FrameTarget(SceneRenderer::kGBufferSlot)); }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<Preferences> preferences;
    DeviceLimits limits;
};

TEST_F(AntialiasingGL, MultisamplingTakesTheQualitysSampleCount) {
    const int32_t limit = std::min(limits.maxColourTextureSamples, limits.maxDepthTextureSamples);
    if (!limits.multisampleTextures || limit < 2) GTEST_SKIP() << "no multisampled textures";
    Preferences& p = *preferences;
    ASSERT_EQ(p.AntialiasingMode.m_max, 3);
    ASSERT_EQ(GBufferSamples(), 0);
    struct Row {
        int32_t quality, samples;
    };
    for (const Row& row : {Row{0, 2}, Row{1, 2}, Row{3, std::min(8, limit)}}) {
        SCOPED_TRACE(row.quality);
        Set(p.AntialiasingMode, 0);
        Set(p.AntialiasingQuality, row.quality);
        Set(p.AntialiasingMode, 2);
        // The driver may round a count up to one it supports (llvmpipe makes 4 of 2).
        EXPECT_EQ(renderer->SampleCount(), row.samples);
        EXPECT_EQ(renderer->FrameTarget(SceneRenderer::kGBufferSlot)->GetColourTexture(0)->GetDesc().samples,
                  row.samples);
        EXPECT_GE(GBufferSamples(), row.samples);
        EXPECT_GE(Samples(renderer->FrameTarget(SceneRenderer::kForwardLightingSlot)), row.samples);
        EXPECT_EQ(renderer->EnvironmentStack().Top().fxaa.enabled, 0);
    }
    // Mode 1: single-sample targets again and the post-filter at the quality.
    Set(p.AntialiasingMode, 1);
    EXPECT_EQ(GBufferSamples(), 0);
    EXPECT_EQ(renderer->SampleCount(), 1);
    EXPECT_EQ(renderer->EnvironmentStack().Top().fxaa.enabled, 1);
    EXPECT_EQ(renderer->EnvironmentStack().Top().fxaa.setting, 3);
}

TEST_F(AntialiasingGL, RefusedMultisampledTargetsFallBackToOneSample) {
    if (!limits.multisampleTextures) GTEST_SKIP() << "no multisampled textures";
    Preferences& p = *preferences;
    renderer->targetCreationCheckForTest = [](int32_t samples) { return samples <= 1; };
    Set(p.AntialiasingQuality, 2);
    Set(p.AntialiasingMode, 2);
    ASSERT_NE(renderer->FrameTarget(SceneRenderer::kGBufferSlot), nullptr);
    EXPECT_EQ(GBufferSamples(), 0);
    EXPECT_EQ(renderer->SampleCount(), 1);
}

// GL_TEXTURE_MAX_ANISOTROPY of a texture, read with GL.
GLfloat MaxAnisotropy(const Texture_OGL& texture) {
    GLint previous = 0;
    GLfloat value = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &value);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return value;
}

// Two atlases of each kind in the renderer's atlas set, built on the device, before the
// preferences load.
class AnisotropyGL : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        s_device->m_videoMemoryLevel = 0;
        renderer = prefs_test::MakeRenderer();
        TextureAtlasSet& set = renderer->Atlases();
        const TextureAtlasLayout& layout = set.GetLayoutPresets()[TextureAtlasLayout::kActive];
        for (int32_t index = 0; index < 2; ++index) {
            set.GetEntry(index).atlas = std::make_shared<TextureAtlas>(&renderer->Textures(), index, layout,
                                                                        &AtlasKind::kValues[index], uint8_t(0));
        }
        preferences = std::make_unique<Preferences>(prefs_test::TestFolder().c_str(), *renderer,
                                                    renderer->EffectBlocks(), false, DeviceLimits::Of(*s_device));
    }
    void TearDown() override {
        preferences.reset();
        FileSystemSQL::ProcessAllStores();
        renderer.reset();
        GetDefaultRenderStatesOrCreate().SetMaxAnisotropy(1.0f);
    }
    std::vector<uint32_t> Builds() const {
        std::vector<uint32_t> builds;
        for (const TextureAtlasSet::Entry& entry : renderer->Atlases().Entries()) builds.push_back(entry.atlas->BuildCount());
        return builds;
    }
    // Every atlas built once more since `before`, its textures made with the maximum.
    void ExpectRebuiltWith(const std::vector<uint32_t>& before, float maximum) {
        const DefaultRenderStates* states = GetDefaultRenderStates();
        ASSERT_NE(states, nullptr);
        for (const SamplerState* sampler : {&states->m_anisoTrilinearClampSampler, &states->m_anisoBilinearClampSampler,
                                            &states->m_anisoTrilinearWrapSampler, &states->m_anisoBilinearWrapSampler}) {
            EXPECT_EQ(sampler->m_anisotropy, maximum);
        }
        const std::vector<TextureAtlasSet::Entry>& entries = renderer->Atlases().Entries();
        ASSERT_EQ(entries.size(), before.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(i);
            TextureAtlas& atlas = *entries[i].atlas;
            EXPECT_EQ(atlas.BuildCount(), before[i] + 1);
            ASSERT_TRUE(atlas.TexturesExist());
            if (s_device->m_hasAnisotropicFiltering) {
                EXPECT_EQ(MaxAnisotropy(atlas.ColourTexture()), std::min(maximum, s_device->m_maxAnisotropy));
            }
        }
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<Preferences> preferences;
};

TEST_F(AnisotropyGL, TheLevelReachesTheSharedSamplersAndEveryRebuiltAtlas) {
    Preferences& p = *preferences;
    ASSERT_EQ(p.AnisotropicFiltering.m_value, 0);
    // The load applies the stored level even when it equals the current one.
    std::vector<uint32_t> before = Builds();
    ASSERT_EQ(before.size(), 2u);
    p.ApplyLoad({}, false);
    ASSERT_NO_FATAL_FAILURE(ExpectRebuiltWith(before, 1.0f));
    struct Row {
        int32_t level;
        float maximum;
    };
    for (const Row& row : {Row{4, 16.0f}, Row{0, 1.0f}, Row{3, 8.0f}}) {
        SCOPED_TRACE(row.level);
        before = Builds();
        p.AnisotropicFiltering.SetValue(row.level, *renderer, renderer->EffectBlocks());
        ASSERT_NO_FATAL_FAILURE(ExpectRebuiltWith(before, row.maximum));
    }
}

// GL_TEXTURE_DEPTH_SIZE of a 2-D texture, read with GL.
GLint DepthBits(const Texture_OGL& texture) {
    GLint previous = 0, bits = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &bits);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return bits;
}

// The Shadows and ShadowQuality options over the renderer's own sun-shadow block: the quality
// makes the block's atlas at its size and depth, shadows off switch the block off, and back on
// the chosen quality holds again.
class ShadowOptionsGL : public AntialiasingGL {};

TEST_F(ShadowOptionsGL, TheOptionsDriveTheRenderersSunShadowBlock) {
    Preferences& p = *preferences;
    EffectBlockSet& effects = renderer->EffectBlocks();
    auto* block = dynamic_cast<SunlightShadows*>(&effects.GetBlock(EFFECT_SUNLIGHT_SHADOWS));
    ASSERT_NE(block, nullptr) << "row 29 is the sun-shadow block";
    if (!block->IsAvailable()) GTEST_SKIP() << "the device cannot hold sun shadows";
    ASSERT_EQ(p.Shadows.m_max, 1);
    Set(p.Shadows, 1);
    const struct {
        int32_t level, size;
        GLint bits;
    } rows[] = {{1, 2048, 16}, {3, 4096, 24}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.level);
        Set(p.ShadowQuality, row.level);
        EXPECT_TRUE(effects.IsEnabled(EFFECT_SUNLIGHT_SHADOWS));
        EXPECT_TRUE(effects.IsEnabled(uint8_t(EFFECT_SHADOWS_QUALITY_LOW + row.level)));
        const Texture_OGL* map = block->Cascades().GetShadowMapTexture();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->GetDesc().width, row.size);
        EXPECT_EQ(DepthBits(*map), row.bits);
        ASSERT_NE(block->Cascades().GetTranslucencyTexture(), nullptr) << "the atlas's translucency map";
        EXPECT_EQ(effects.IsEnabled(EFFECT_TRANSLUCENT_SHADOWS), row.level > 1);
    }
    // A device that cannot hold a colour texture beside the depth one: no map, no translucent shadows.
    RenderDevice_OGL* device = GetRenderDevice();
    ASSERT_NE(device, nullptr);
    const auto major = device->m_glMajorVersion;
    device->m_glMajorVersion = 2;
    Set(p.ShadowQuality, 2);
    device->m_glMajorVersion = major;
    ASSERT_NE(block->Cascades().GetShadowMapTexture(), nullptr);
    EXPECT_EQ(block->Cascades().GetTranslucencyTexture(), nullptr);
    EXPECT_FALSE(effects.IsEnabled(EFFECT_TRANSLUCENT_SHADOWS));
    Set(p.ShadowQuality, 3);
    EXPECT_TRUE(effects.IsEnabled(EFFECT_TRANSLUCENT_SHADOWS));
    Set(p.Shadows, 0);
    EXPECT_FALSE(effects.IsEnabled(EFFECT_SUNLIGHT_SHADOWS));
    EXPECT_FALSE(effects.IsEnabled(EFFECT_POINT_LIGHT_SHADOWS));
    Set(p.Shadows, 1);
    EXPECT_TRUE(effects.IsEnabled(EFFECT_SUNLIGHT_SHADOWS));
    EXPECT_TRUE(effects.IsEnabled(EFFECT_SHADOWS_QUALITY_ULTRA));
    ASSERT_NE(block->Cascades().GetShadowMapTexture(), nullptr);
    EXPECT_EQ(block->Cascades().GetShadowMapTexture()->GetDesc().width, 4096) << "the chosen quality holds";
    EXPECT_EQ(DepthBits(*block->Cascades().GetShadowMapTexture()), 24);
}

// The cascade passes of the renderer's sun-shadow block, made by the shadow options, name
// their read-back targets "Cascade" and the cascade index (the read-back's slot index after)
// once their occlusion is on.
TEST_F(ShadowOptionsGL, TheCascadeTargetsAreNamedCascadeAndTheirIndex) {
    Preferences& p = *preferences;
    EffectBlockSet& effects = renderer->EffectBlocks();
    auto* block = dynamic_cast<SunlightShadows*>(&effects.GetBlock(EFFECT_SUNLIGHT_SHADOWS));
    ASSERT_NE(block, nullptr);
    if (!block->IsAvailable()) GTEST_SKIP() << "the device cannot hold sun shadows";
    Set(p.Shadows, 1);
    Set(p.ShadowQuality, 3);
    SunShadowCascades& cascades = block->Cascades();
    ASSERT_EQ(cascades.CascadeCount(), 4u);
    const char* const names[4] = {"Cascade0", "Cascade1", "Cascade2", "Cascade3"};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string(cascades.Pass(i).GetOcclusionTargetName()), names[i]);
        cascades.Pass(i).SetOcclusionEnabled(true);
    }
    std::set<std::string> held;
    for (const RenderTargetManager::Entry& entry : renderer->RenderTargets().GetEntries()) {
        if (entry.target && entry.target.use_count() > 1) held.insert(entry.target->GetName());
    }
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_NE(cascades.Pass(i).readback, nullptr) << names[i];
        EXPECT_EQ(held.count(std::string(names[i]) + "0"), 1u) << names[i] << ": its first read-back slot";
    }
    for (int32_t i = 0; i < 4; ++i) cascades.Pass(i).SetOcclusionEnabled(false);
}


// The InterfaceScale option through the renderer's pending-changes step to the interface scaler
// and the 2-D batch on a 1280 x 720 back buffer. Ratios and screen targets worked by hand from
// the scaling rule (logical size 100/p of the back buffer, raised to at least 800 x 600 at the
// back buffer's aspect, ratio the larger of the two quotients, the batch screen the back buffer
// times the ratio, rounded).
class InterfaceScaleGL : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        Context().SetSurfaceSize(1280, 720);
        renderer = prefs_test::MakeRenderer();
        InstallUiRenderParts(*renderer);
        preferences = std::make_unique<Preferences>(prefs_test::TestFolder().c_str(), *renderer,
                                                    renderer->EffectBlocks(), false, DeviceLimits::Of(*s_device));
        preferences->ApplyLoad({}, false);
    }
    void TearDown() override {
        preferences.reset();
        FileSystemSQL::ProcessAllStores();
        renderer.reset();
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<Preferences> preferences;
};

TEST_F(InterfaceScaleGL, TheOptionReachesTheScalerAtTheNextPendingChangesStep) {
    UiScaler* scaler = GetUiScaler(*renderer);
    ASSERT_NE(scaler, nullptr);
    Batch2D* batch = renderer->GetRenderer2D()->GetBatch2D();
    ASSERT_NE(batch, nullptr);
    renderer->ApplyPendingChanges();
    ASSERT_FLOAT_EQ(scaler->Ratio(), 1.0f) << "the default 100 % is native";
    struct Row {
        uint32_t percent;
        float ratio;
        int32_t width, height;
    };
    for (const Row& row : {Row{200, 0.83359375f, 1067, 600}, Row{110, 0.9097222f, 1164, 655},
                           Row{100, 1.0f, 1280, 720}, Row{400, 0.83359375f, 1067, 600}}) {
        SCOPED_TRACE(row.percent);
        const float before = scaler->Ratio();
        preferences->InterfaceScale.SetValue(row.percent, *renderer, renderer->EffectBlocks());
        EXPECT_EQ(renderer->interfaceScale, row.percent);
        EXPECT_FLOAT_EQ(scaler->Ratio(), before) << "the request waits for the tick's step";
        renderer->ApplyPendingChanges();
        EXPECT_FLOAT_EQ(scaler->Ratio(), row.ratio);
        renderer->BeginInterfaceFrame();
        EXPECT_EQ(batch->TargetWidth(), row.width);
        EXPECT_EQ(batch->TargetHeight(), row.height);
    }
}

// The GameRenderScale option on a 640 x 480 back buffer, through the option's SetValue and the
// interface frame's first step (its forced drawable resize): the render size and the frame
// targets are ceil(640 L / 100) x ceil(480 L / 100), worked by hand, and the world's post step
// over the smaller scene still fills a target of the back buffer's size.
class GameRenderScaleGL : public test::HalDeviceSuite {
protected:
    static constexpr int32_t kWidth = 640, kHeight = 480;
    void SetUp() override {
        Context().SetSurfaceSize(kWidth, kHeight);
        renderer = prefs_test::MakeRenderer();
        environment = std::make_unique<ClientEnvironment>("client", nullptr, GameTable::Get(0), nullptr, "", "", "");
        ASSERT_TRUE(renderer->Initialise(environment.get()));
        InstallUiRenderParts(*renderer);
        preferences = std::make_unique<Preferences>(prefs_test::TestFolder().c_str(), *renderer,
                                                    renderer->EffectBlocks(), false, DeviceLimits::Of(*s_device));
        preferences->ApplyLoad({}, false);
        renderer->BeginInterfaceFrame();
    }
    void TearDown() override {
        preferences.reset();
        FileSystemSQL::ProcessAllStores();
        renderer.reset();
    }
    void SetScale(uint32_t level) {
        preferences->GameRenderScale.SetValue(level, *renderer, renderer->EffectBlocks());
        renderer->BeginInterfaceFrame();
    }

    std::unique_ptr<ClientEnvironment> environment;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<Preferences> preferences;
};

// GL_TEXTURE_WIDTH and GL_TEXTURE_HEIGHT of a single-sampled 2-D texture, read with GL.
std::pair<GLint, GLint> GLSize(const Texture_OGL* texture) {
    if (texture == nullptr) return {-1, -1};
    GLint previous = 0, w = 0, h = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture->GetGLName());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return {w, h};
}

TEST_F(GameRenderScaleGL, TheRenderSizeAndTheFrameTargetsFollowTheOption) {
    Preferences& p = *preferences;
    ASSERT_EQ(p.GameRenderScale.m_min, 30u);
    ASSERT_EQ(p.GameRenderScale.m_max, 200u);
    ASSERT_EQ(renderer->RenderWidth(), kWidth);
    ASSERT_EQ(renderer->RenderHeight(), kHeight);
    struct Row {
        uint32_t level, stored;
        int32_t width, height;
    };
    // 10 is below the range and is held at 30.
    for (const Row& row : {Row{100, 100, 640, 480}, Row{50, 50, 320, 240}, Row{75, 75, 480, 360},
                           Row{30, 30, 192, 144}, Row{150, 150, 960, 720}, Row{200, 200, 1280, 960},
                           Row{10, 30, 192, 144}, Row{100, 100, 640, 480}}) {
        SCOPED_TRACE(row.level);
        SetScale(row.level);
        EXPECT_EQ(p.GameRenderScale.m_value, row.stored);
        EXPECT_EQ(renderer->RenderWidth(), row.width);
        EXPECT_EQ(renderer->RenderHeight(), row.height);
        EXPECT_FALSE(renderer->renderSizeChanged);
        const RenderTarget_OGL* forward = renderer->FrameTarget(SceneRenderer::kForwardLightingSlot);
        const RenderTarget_OGL* gbuffer = renderer->FrameTarget(SceneRenderer::kGBufferSlot);
        ASSERT_NE(forward, nullptr);
        ASSERT_NE(gbuffer, nullptr);
        EXPECT_EQ(GLSize(forward->GetColourTexture(0)), std::make_pair(row.width, row.height));
        EXPECT_EQ(GLSize(gbuffer->GetColourTexture(0)), std::make_pair(row.width, row.height));
    }
}

TEST_F(GameRenderScaleGL, AWorldDrawnAtHalfScaleStillCoversTheWholeBackBuffer) {
    SetScale(50);
    RenderTarget_OGL* scene = renderer->FrameTarget(SceneRenderer::kForwardLightingSlot);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(GLSize(scene->GetColourTexture(0)), std::make_pair(320, 240));
    // The window's drawable is not mapped here: a target of its size stands for it.
    RenderTargetHandle back = test::MakeTarget(kWidth, kHeight);
    DeferredRenderContext_OGL& c = Context();
    PostProcessChain& chain = renderer->PostChain();
    BloomEffect& bloom = *renderer->PostEffects().bloom;
    // The world view's post step: the scene's colour and depth into the whole back buffer.
    auto frame = [&] {
        test::RecordFrame(c, [&] {
            c.ClearRenderTargetColour(back.get(), 1.0f, 0.0f, 1.0f, 1.0f);
            c.ClearRenderTargetColour(scene, 0.25f, 0.75f, 0.125f, 1.0f);
            const Viewport whole{0, 0, kWidth, kHeight, 0.0f, 1.0f};
            chain.Apply(c, back.get(), scene->GetColourTexture(0), scene->GetDepthTexture(), whole, 0.0f,
                        PostViewRecord(), 2);
        });
        return test::ReadTarget(c, back.get(), kWidth, kHeight);
    };
    const std::pair<int32_t, int32_t> points[] = {{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1},
                                                  {kWidth - 1, kHeight - 1}, {kWidth / 2, kHeight / 2}};
    // Without an effect the scene is copied: 0.25, 0.75 and 0.125 of 255, rounded.
    bloom.m_enabled = 0;
    std::vector<test::Pixel> pixels = frame();
    for (const auto& [x, y] : points) {
        EXPECT_EQ(test::At(pixels, kWidth, x, y), (test::Pixel{64, 191, 32, 255})) << x << "," << y;
    }
    // Through bloom's composite: one colour everywhere, the clear colour nowhere.
    bloom.m_enabled = 1;
    pixels = frame();
    const test::Pixel centre = test::At(pixels, kWidth, kWidth / 2, kHeight / 2);
    EXPECT_NE(centre, (test::Pixel{255, 0, 255, 255}));
    for (const auto& [x, y] : points) EXPECT_EQ(test::At(pixels, kWidth, x, y), centre) << x << "," << y;
}

}  // namespace
}  // namespace mrv

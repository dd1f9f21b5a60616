// The anti-aliasing options on Mesa: the frame targets' sample counts read back with GL, the
// post-filter flag and quality of the top environment record, and the fall-back to one sample.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <memory>

#include "client/prefs/tests/PrefsTestSupport.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// GL_TEXTURE_SAMPLES of a target's first colour texture: 0 for a plain 2-D texture.
GLint Samples(const RenderTarget_OGL* target) {
    const Texture_OGL* texture = target != nullptr ? target->GetColourTexture(0) : nullptr;
    // The -1 for a missing target or texture keeps it apart from the 0 of a single-sample texture,
    // so a check for 0 cannot pass on a target that was never made.
    if (texture == nullptr) return -1;
    // A texture name can only be bound to the kind of target it was created with, so the
    // descriptor's count picks the target for both the query and the restore.
    const bool multisampled = texture->GetDesc().samples >= 2;
    const GLenum kind = multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    GLint previous = 0, samples = -1;
    glGetIntegerv(multisampled ? GL_TEXTURE_BINDING_2D_MULTISAMPLE : GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(kind, texture->GetGLName());
    glGetTexLevelParameteriv(kind, 0, GL_TEXTURE_SAMPLES, &samples);
    glBindTexture(kind, GLuint(previous));
    return samples;
}

// Real frame targets of 64 x 48 on the suite's device, with preferences loaded from an empty table
// under that device's own limits.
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
        // The tests read the post-filter's fields from the top record, so one is pushed before the
        // preferences apply their load.
        renderer->EnvironmentStack().Push(EnvironmentSettings{});
        limits = DeviceLimits::Of(*s_device);
        preferences = std::make_unique<Preferences>(prefs_test::TestFolder().c_str(), *renderer,
                                                    renderer->EffectBlocks(), false, limits);
        preferences->ApplyLoad({}, false);
    }
    // The preferences go first, while the renderer they were built over still exists; the stores
    // then write what the destructor saved.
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
    // Attachments of one framebuffer need equal sample counts, so the smaller limit rules: colour
    // 8 with depth 4 allows 4.
    const int32_t limit = std::min(limits.maxColourTextureSamples, limits.maxDepthTextureSamples);
    if (!limits.multisampleTextures || limit < 2) GTEST_SKIP() << "no multisampled textures";
    Preferences& p = *preferences;
    ASSERT_EQ(p.AntialiasingMode.m_max, 3);
    ASSERT_EQ(GBufferSamples(), 0);
    struct Row {
        int32_t quality, samples;
    };
    // Qualities 0 and 1 both ask for 2 samples; quality 3 asks for 8, cut to the device's limit,
    // so a limit of 4 expects 4.
    for (const Row& row : {Row{0, 2}, Row{1, 2}, Row{3, std::min(8, limit)}}) {
        SCOPED_TRACE(row.quality);
        // Leaving multisampling first makes the later switch to mode 2 a real change in every row.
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
    // The 3 is the quality left by the last row, which the change of mode keeps.
    EXPECT_EQ(renderer->EnvironmentStack().Top().fxaa.setting, 3);
}

TEST_F(AntialiasingGL, RefusedMultisampledTargetsFallBackToOneSample) {
    if (!limits.multisampleTextures) GTEST_SKIP() << "no multisampled textures";
    Preferences& p = *preferences;
    // Refuses every count above one, so the fall-back runs even on a driver that supports
    // multisampling.
    renderer->targetCreationCheckForTest = [](int32_t samples) { return samples <= 1; };
    Set(p.AntialiasingQuality, 2);
    Set(p.AntialiasingMode, 2);
    ASSERT_NE(renderer->FrameTarget(SceneRenderer::kGBufferSlot), nullptr);
    // Zero rather than -1 also shows that the fall-back target has a colour texture.
    EXPECT_EQ(GBufferSamples(), 0);
    EXPECT_EQ(renderer->SampleCount(), 1);
}

}  // namespace
}  // namespace mrv

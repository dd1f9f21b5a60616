// The renderer root's frame targets on Mesa: formats read back from GL, the shared depth
// attachment, the pool's targets, the capability fallbacks, the sample count, size changes,
// FlushFrame's re-attachment, a device loss and restore, and the SSAO image following the
// ambient-occlusion level.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>

#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// The drawable size the fixture reports, and so the size of the frame targets. Width and height
// differ, so that a swap of the two shows wherever a size is compared.
constexpr int32_t kWidth = 64, kHeight = 48;

// Asks GL itself instead of the texture's own description, so the tests compare with what the
// driver holds. A null texture answers 0, which is none of the formats expected here, so a missing
// texture fails its comparison without a crash.
GLint InternalFormat(const Texture_OGL* texture) {
    if (texture == nullptr) return 0;
    // A GL texture name belongs to the target it was first bound to, and binding it to another is
    // an error; a description with two or more samples therefore picks the multisample target.
    const GLenum target = texture->GetGLName() != 0 && texture->GetDesc().samples >= 2 ? GL_TEXTURE_2D_MULTISAMPLE
                                                                                         : GL_TEXTURE_2D;
    // The binding query has to match the target: with the other one, the wrong texture would be
    // put back at the end.
    const GLenum binding = target == GL_TEXTURE_2D ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_2D_MULTISAMPLE;
    GLint previous = 0, format = 0;
    glGetIntegerv(binding, &previous);
    glBindTexture(target, texture->GetGLName());
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(target, GLuint(previous));
    return format;
}

// Compares attachments by GL object name, which tells a shared depth texture from a second one of
// the same format and size. The context's tracked framebuffer is bound again afterwards, so GL and
// the tracked state still agree.
GLint DepthAttachmentName(DeferredRenderContext_OGL& context, const RenderTarget_OGL* target) {
    GLint name = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &name);
    glBindFramebuffer(GL_FRAMEBUFFER, context.Immediate().m_state.m_framebuffer);
    return name;
}

// The first depth format of the list (32, 24, 24/8, 16) that makes a complete framebuffer with
// an RGB8 colour texture, tried with GL directly.
GLenum FirstAcceptedDepthFormat(DeferredRenderContext_OGL& context) {
    // Stays 0 when no format passes; the caller asserts on that before it compares anything.
    GLenum accepted = 0;
    for (GLenum format : {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT24, GL_DEPTH24_STENCIL8, GL_DEPTH_COMPONENT16}) {
        // Each format gets fresh textures and a fresh framebuffer, so a failed try leaves nothing
        // attached for the next.
        GLuint textures[2] = {}, fbo = 0;
        glGenTextures(2, textures);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        // The combined format needs its own upload format, component type and attachment point. GL
        // checks the pair even though no pixels are passed, and a plain depth pair would be
        // refused for it.
        const bool stencil = format == GL_DEPTH24_STENCIL8;
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), 8, 8, 0, stencil ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT,
                     stencil ? GL_UNSIGNED_INT_24_8 : GL_UNSIGNED_INT, nullptr);
        // glGetError reports errors raised earlier as well, so the error state has to be clear on
        // entry; otherwise the first format would be blamed for an older error.
        const bool made = glGetError() == GL_NO_ERROR;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[0], 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                               GL_TEXTURE_2D, textures[1], 0);
        // A driver can accept the image and still refuse the combination, so both the error check
        // and the completeness check must pass.
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Bound before the delete: deleting a framebuffer that is still bound makes GL fall back
        // to framebuffer 0, which need not be the one the context tracks.
        glBindFramebuffer(GL_FRAMEBUFFER, context.Immediate().m_state.m_framebuffer);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(2, textures);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (made && complete) {
            accepted = format;
            break;
        }
    }
    return accepted;
}

// Gives each test a bare renderer that takes its size from this fixture. A test changes width or
// height and calls UpdateRenderSize, which asks the source again; until the first such call the
// renderer has no size and no frame targets.
class FrameTargetsGL : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        renderer = test::MakeBareRenderer();
        // Captures the fixture and reads its fields at the time of the call, so a later change of
        // width is seen without setting the source again.
        renderer->SetRenderSizeSource([this] {
            RenderSizeSource source;
            source.drawableWidth = width;
            source.drawableHeight = height;
            return source;
        });
    }
    void TearDown() override { renderer.reset(); }

    std::unique_ptr<SceneRenderer> renderer;
    int32_t width = kWidth, height = kHeight;
};

TEST_F(FrameTargetsGL, GBufferForwardLightingAndSsaoHaveTheirFormatsAndShareOneDepth) {
    DeferredRenderContext_OGL& context = Context();
    // Probed before the renderer makes its targets, so the expected depth format is the one this
    // driver accepts and not a fixed one.
    const GLenum depthFormat = FirstAcceptedDepthFormat(context);
    ASSERT_NE(depthFormat, 0u);
    renderer->UpdateRenderSize();
    EXPECT_EQ(renderer->RenderWidth(), kWidth);
    RenderTarget_OGL* gbuffer = renderer->FrameTarget(SceneRenderer::kGBufferSlot);
    RenderTarget_OGL* forward = renderer->FrameTarget(SceneRenderer::kForwardLightingSlot);
    // No level was set beforehand: a bare renderer starts with ambient occlusion above level 0, so
    // the slot is filled at once.
    RenderTarget_OGL* ssao = renderer->FrameTarget(SceneRenderer::kSsaoSlot);
    ASSERT_NE(gbuffer, nullptr);
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(ssao, nullptr);
    EXPECT_EQ(gbuffer->GetName(), "GBufferNormalDepth");
    EXPECT_EQ(forward->GetName(), "ForwardLighting");
    EXPECT_EQ(ssao->GetName(), "SSAO");
    EXPECT_EQ(InternalFormat(gbuffer->GetColourTexture(0)), GL_RGB8);
    EXPECT_EQ(InternalFormat(gbuffer->GetDepthTexture()), GLint(depthFormat));
    EXPECT_EQ(InternalFormat(forward->GetColourTexture(0)), GL_R11F_G11F_B10F);
    ASSERT_NE(gbuffer->GetDepthTexture(), nullptr);
    // Equal names mean one texture object on both framebuffers, so depth written with the G-buffer
    // is there for the forward-lighting draws.
    EXPECT_EQ(DepthAttachmentName(context, forward), GLint(gbuffer->GetDepthTexture()->GetGLName()));
    EXPECT_EQ(InternalFormat(ssao->GetColourTexture(0)), GL_R8);
    EXPECT_NE(ssao->GetFlags() & RT_FLAG_MANAGED, 0u) << "from the pool";
    EXPECT_EQ(gbuffer->GetFlags() & RT_FLAG_MANAGED, 0u);
    EXPECT_NE(renderer->FrameTarget(SceneRenderer::kInterfaceModelSlot), nullptr);
    EXPECT_EQ(renderer->SampleCount(), 1);
    EXPECT_TRUE(SceneRenderer::TargetsMatchSize(gbuffer, forward));
    // A missing target counts as a mismatch and is not dereferenced.
    EXPECT_FALSE(SceneRenderer::TargetsMatchSize(gbuffer, nullptr));
    // The SSAO block samples the "SSAO" image and lets go of it with the targets.
    auto* block = dynamic_cast<SSAOBlock*>(&renderer->EffectBlocks().GetBlock(EFFECT_SSAO));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Target().get(), ssao);
    // The raw pointers fetched above must not be used after this release.
    renderer->ReleaseRenderTargets();
    EXPECT_EQ(block->Target(), nullptr);
}

// The "SSAO" image follows the ambient-occlusion level: none at level 0 (no GL texture, nothing
// in the pool, the pass and the block hold none), made at the render size above 0 and handed out,
// back to the pool at 0 again; frame targets made at level 0 come without it.
TEST_F(FrameTargetsGL, TheSsaoImageIsMadeOnlyWhileTheLevelDrawsIt) {
    // Counts pool entries that still have a GL framebuffer under this exact name. Empty entries
    // are skipped, and a target without a framebuffer does not count as an image kept.
    const auto pooled = [&] {
        size_t n = 0;
        for (const RenderTargetManager::Entry& entry : renderer->RenderTargets().GetEntries()) {
            if (entry.target && entry.target->GetName() == "SSAO" && entry.target->GetFramebuffer() != 0) ++n;
        }
        return n;
    };
    auto* block = dynamic_cast<SSAOBlock*>(&renderer->EffectBlocks().GetBlock(EFFECT_SSAO));
    ASSERT_NE(block, nullptr);
    renderer->UpdateRenderSize();
    ASSERT_NE(renderer->FrameTarget(SceneRenderer::kGBufferSlot), nullptr);
    // The repeats matter as much as the changes: 0 after 0 must release nothing twice, and 2 after
    // 2 must not make a second image. The pool count after each step shows both.
    const struct {
        int32_t level;
        bool made;
    } steps[] = {{1, true}, {0, false}, {0, false}, {2, true}, {2, true}, {0, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE("level " + std::to_string(step.level));
        renderer->SetAmbientOcclusionLevel(step.level);
        // Fetched anew in each step, because the change of level may have released the previous
        // target.
        RenderTarget_OGL* ssao = renderer->FrameTarget(SceneRenderer::kSsaoSlot);
        EXPECT_EQ(ssao != nullptr, step.made);
        EXPECT_EQ(renderer->AmbientOcclusionPass().ssaoTarget.get(), ssao);
        EXPECT_EQ(block->Target().get(), ssao);
        if (step.made) {
            ASSERT_NE(ssao, nullptr);
            ASSERT_NE(ssao->GetColourTexture(0), nullptr);
            EXPECT_NE(ssao->GetColourTexture(0)->GetGLName(), 0u);
            EXPECT_EQ(ssao->GetColourTexture(0)->GetDesc().width, kWidth);
            EXPECT_EQ(InternalFormat(ssao->GetColourTexture(0)), GL_R8);
        }
        // At level 0 the count has to drop to 0: the image is freed, not held back in the pool for
        // the next request.
        EXPECT_EQ(pooled(), step.made ? 1u : 0u) << "the pool keeps no free one";
    }
    // Targets made again (a resize, a device reset) at level 0 leave the slot empty.
    renderer->ReleaseRenderTargets();
    // Called without UpdateRenderSize, since releasing the targets does not forget the render
    // size; with a size of zero it would answer false.
    ASSERT_TRUE(renderer->CreateRenderTargets(1));
    EXPECT_NE(renderer->FrameTarget(SceneRenderer::kGBufferSlot), nullptr);
    EXPECT_EQ(renderer->FrameTarget(SceneRenderer::kSsaoSlot), nullptr);
    renderer->SetAmbientOcclusionLevel(1);
    EXPECT_NE(renderer->FrameTarget(SceneRenderer::kSsaoSlot), nullptr);
}

// The overrides are set before the targets are made, because formats and target kinds are chosen
// at that moment.
TEST_F(FrameTargetsGL, CapabilityFallbacks) {
    {
        // Without depth textures there is nothing to share or sample: the G-buffer and SSAO slots
        // stay empty, and forward lighting takes a pool target that brings its own depth.
        test::CapabilityOverride depth(&RenderDevice_OGL::m_hasDepthTextures, false);
        renderer->UpdateRenderSize();
        RenderTarget_OGL* forward = renderer->FrameTarget(SceneRenderer::kForwardLightingSlot);
        ASSERT_NE(forward, nullptr);
        EXPECT_NE(forward->GetFlags() & RT_FLAG_MANAGED, 0u) << "the pool's";
        EXPECT_TRUE(forward->HasDepth());
        EXPECT_EQ(renderer->FrameTarget(SceneRenderer::kGBufferSlot), nullptr);
        EXPECT_EQ(renderer->FrameTarget(SceneRenderer::kSsaoSlot), nullptr);
        // Empties the slots before the next group of overrides, so the targets below are made
        // again from nothing, with depth textures available.
        renderer->ReleaseRenderTargets();
    }
    test::CapabilityOverride f6(&RenderDevice_OGL::m_renderableFormat6, false);
    test::CapabilityOverride f3(&RenderDevice_OGL::m_renderableFormat3, false);
    test::CapabilityOverride f1(&RenderDevice_OGL::m_renderableFormat1, false);
    test::CapabilityOverride r8(&RenderDevice_OGL::m_renderableFormat24, false);
    // Uses the size that UpdateRenderSize set in the block above. Being an assertion, it also
    // guards the unchecked dereferences below.
    ASSERT_TRUE(renderer->CreateRenderTargets(1));
    EXPECT_EQ(InternalFormat(renderer->FrameTarget(SceneRenderer::kForwardLightingSlot)->GetColourTexture(0)), GL_RGB8);
    EXPECT_EQ(InternalFormat(renderer->FrameTarget(SceneRenderer::kSsaoSlot)->GetColourTexture(0)), GL_RGB565);
}

// The count is the least of the request and the two device limits: min(4, 8, 2) = 2. Without
// multisample textures the same request gives 1.
TEST_F(FrameTargetsGL, SampleCountIsTheSmallestLimit) {
    RenderDevice_OGL& device = *s_device;
    // The device is shared by the suite, so its limits are saved here and put back at the end. The
    // checks in between are EXPECTs, because a failed ASSERT would return before the limits are
    // restored.
    const int32_t colour = device.m_maxColourTextureSamples, depth = device.m_maxDepthTextureSamples;
    device.m_maxColourTextureSamples = 8;
    device.m_maxDepthTextureSamples = 2;
    renderer->UpdateRenderSize();
    {
        test::CapabilityOverride multisample(&RenderDevice_OGL::m_hasMultisampleTextures, true);
        renderer->ReleaseRenderTargets();
        EXPECT_TRUE(renderer->CreateRenderTargets(4));
        EXPECT_EQ(renderer->SampleCount(), 2);
    }
    {
        test::CapabilityOverride multisample(&RenderDevice_OGL::m_hasMultisampleTextures, false);
        renderer->ReleaseRenderTargets();
        EXPECT_TRUE(renderer->CreateRenderTargets(4));
        EXPECT_EQ(renderer->SampleCount(), 1);
    }
    device.m_maxColourTextureSamples = colour;
    device.m_maxDepthTextureSamples = depth;
}

TEST_F(FrameTargetsGL, SizeZeroAnswersFalseAndTheSameSizeTouchesNothing) {
    // No size has been read yet, so creation fails and leaves every slot empty.
    EXPECT_FALSE(renderer->CreateRenderTargets(1));
    for (size_t slot = 0; slot < SceneRenderer::kFrameTargetSlots; ++slot) {
        EXPECT_EQ(renderer->FrameTarget(slot), nullptr) << slot;
    }
    renderer->UpdateRenderSize();
    const RenderTargetHandle gbuffer = renderer->FrameTargetHandle(SceneRenderer::kGBufferSlot);
    ASSERT_NE(gbuffer, nullptr);
    renderer->UpdateRenderSize();
    EXPECT_EQ(renderer->FrameTargetHandle(SceneRenderer::kGBufferSlot), gbuffer) << "same size: kept";
    // A change of width alone is enough for new targets; the height stays at 48.
    width = 32;
    renderer->UpdateRenderSize();
    EXPECT_NE(renderer->FrameTargetHandle(SceneRenderer::kGBufferSlot), gbuffer);
    EXPECT_EQ(renderer->FrameTarget(SceneRenderer::kGBufferSlot)->GetColourTexture(0)->GetDesc().width, 32);
}

TEST_F(FrameTargetsGL, FlushFrameAttachesAChangedGBufferDepthAgain) {
    DeferredRenderContext_OGL& context = Context();
    renderer->UpdateRenderSize();
    RenderTarget_OGL* gbuffer = renderer->FrameTarget(SceneRenderer::kGBufferSlot);
    RenderTarget_OGL* forward = renderer->FrameTarget(SceneRenderer::kForwardLightingSlot);
    ASSERT_NE(gbuffer, nullptr);
    RenderTargetHandle other = test::MakeTarget(kWidth, kHeight, 7, 15);
    ASSERT_NE(other->GetDepthTexture(), nullptr);
    // Puts a foreign depth texture on forward lighting, so its attachment no longer matches the
    // G-buffer's. The assertion after it confirms that GL took the change; without that, the final
    // check could pass although FlushFrame did nothing.
    forward->SetDepthTexture(other->GetDepthTexture());
    ASSERT_EQ(DepthAttachmentName(context, forward), GLint(other->GetDepthTexture()->GetGLName()));
    renderer->FlushFrame();
    EXPECT_EQ(DepthAttachmentName(context, forward), GLint(gbuffer->GetDepthTexture()->GetGLName()));
}

// Listeners on both sides of the renderer's group note whether it has its targets then.
class TargetWatcher : public IDeviceListener {
public:
    // Registers as the last step, when both references are set, since the device may call the
    // listener from then on.
    TargetWatcher(SceneRenderer& renderer, int32_t group, std::vector<std::string>& log)
        : m_renderer(renderer), m_log(log) {
        Register(group);
    }
    // Leaves the device's list before the object goes, so that no later event reaches a destroyed
    // watcher.
    ~TargetWatcher() override { Unregister(); }
    void OnDeviceLost() override { Note("lost"); }
    void OnDeviceReset(int32_t phase) override { Note(phase == 0 ? "reset0" : "reset1"); }

private:
    // Writes one line for each event, such as "3 reset0 none": the group, the event, and whether
    // the G-buffer slot was filled at that moment.
    void Note(const char* what) {
        const bool has = m_renderer.FrameTarget(SceneRenderer::kGBufferSlot) != nullptr;
        m_log.push_back(std::to_string(GetGroup()) + " " + what + (has ? " targets" : " none"));
    }
    SceneRenderer& m_renderer;
    std::vector<std::string>& m_log;
};

// Phase 0 visits the groups upwards and phase 1 downwards. Group 0 therefore still sees targets in
// phase 0, group 3 sees none in either phase, and group 0 sees the new ones at the end: the
// renderer drops them in phase 0 and makes them again in phase 1.
TEST_F(FrameTargetsGL, DeviceLossAndRestoreReachTheRootBetweenGroupsZeroAndThree) {
    renderer->UpdateRenderSize();
    EXPECT_EQ(renderer->Shaders().GetGroup(), int32_t(kDeviceGroupCompileTasks));
    EXPECT_EQ(renderer->GetGroup(), int32_t(kDeviceGroupSceneRenderer));
    std::vector<std::string> log;
    {
        // The inner scope unregisters both watchers before the log is compared; the log is
        // declared outside because they write to it by reference.
        TargetWatcher before(*renderer, kDeviceGroupCompileTasks, log), after(*renderer, kDeviceGroupPools, log);
        s_device->OnDeviceReset(0);
        s_device->OnDeviceReset(1);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"0 reset0 targets", "3 reset0 none", "3 reset1 none", "0 reset1 targets"}));
    // A frame draws into the re-created forward-lighting target.
    RenderTarget_OGL* forward = renderer->FrameTarget(SceneRenderer::kForwardLightingSlot);
    ASSERT_NE(forward, nullptr);
    // Clearing and reading back shows that the new framebuffer can be drawn to, which a non-null
    // pointer alone would not.
    test::RecordFrame(Context(), [&] { Context().ClearRenderTargetColour(forward, 0.0f, 1.0f, 0.0f, 1.0f); });
    const std::vector<test::Pixel> pixels = test::ReadTarget(Context(), forward, kWidth, kHeight);
    EXPECT_EQ(test::At(pixels, kWidth, 10, 10), (test::Pixel{0, 255, 0, 255}));
}

}  // namespace
}  // namespace mrv

// Render targets on real GL: depth-only, two-colour and multisampled targets are complete, and
// what is cleared into them reads back.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "ResTestSupport.h"
#include "platform/GLContext.h"

namespace mrv {
namespace {

class RenderTargetTest : public test::ResourceTest {
protected:
    static GLint Attachment(uint32_t framebuffer, GLenum attachment, GLenum what) {
        GLint value = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, what, &value);
        return value;
    }
    void Rebind() { glBindFramebuffer(GL_FRAMEBUFFER, m_immediate->m_state.m_framebuffer); }
};

TEST_F(RenderTargetTest, DepthOnlyTargetIsCompleteAndKeepsDepth) {
    RenderTargetHandle target = MakeSharedRenderTarget();
    TextureDesc depth;
    depth.width = depth.height = 8;
    depth.format = 15;
    ASSERT_TRUE(target->Create("DepthOnly", GL_TEXTURE_2D, nullptr, 0, &depth, 0).value);
    glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(Attachment(target->GetFramebuffer(), GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE),
              GL_NONE);
    glViewport(0, 0, 8, 8);
    glDepthMask(GL_TRUE);
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    float value = 0.0f;
    glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &value);
    EXPECT_NEAR(value, 0.25f, 1e-6f);
    glDepthMask(m_immediate->m_state.m_depthStencil.m_depthWriteEnable ? GL_TRUE : GL_FALSE);
    Rebind();
}

TEST_F(RenderTargetTest, TwoColourTargetIsCompleteAndAttachesTheLast) {
    RenderTargetHandle target = MakeSharedRenderTarget();
    TextureDesc colours[2];
    for (TextureDesc& c : colours) {
        c.width = c.height = 8;
        c.format = 7;
    }
    TextureDesc depth;
    depth.width = depth.height = 8;
    depth.format = 14;
    ASSERT_TRUE(target->Create("TwoColour", GL_TEXTURE_2D, colours, 2, &depth, 0).value);
    ASSERT_NE(target->GetColourTexture(1), nullptr);
    EXPECT_EQ(Attachment(target->GetFramebuffer(), GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(target->GetColourTexture(1)->GetGLName()));
    EXPECT_EQ(Attachment(target->GetFramebuffer(), GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(target->GetDepthTexture()->GetGLName()));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 8, 8);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(ReadPixel(5, 2), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    Rebind();
}

TEST_F(RenderTargetTest, MultisampledTargetIsCompleteAndResolves) {
    if (!s_device->m_hasMultisampleTextures) {
        GTEST_SKIP() << "the driver has no multisample textures";
    }
    RenderTargetHandle target = MakeSharedRenderTarget();
    TextureDesc colour;
    colour.width = colour.height = 8;
    colour.format = 7;
    colour.samples = 4;
    ASSERT_TRUE(target->Create("Multisampled", GL_TEXTURE_2D_MULTISAMPLE, &colour, 1, nullptr, 0).value);
    glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_GE(samples, 2);
    glViewport(0, 0, 8, 8);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    RenderTargetHandle resolved = MakeColourTarget(8, 8);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target->GetFramebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved->GetFramebuffer());
    glBlitFramebuffer(0, 0, 8, 8, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, resolved->GetFramebuffer());
    EXPECT_EQ(ReadPixel(4, 4), (std::array<uint8_t, 4>{255, 0, 255, 255}));
    m_immediate->BindRenderTarget(nullptr);
    Rebind();
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// The last reference dropped on "Main" while the "Deferred Render" thread owns GL.
class DeferredRenderTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::InitHalTestProcess());
        m_device = test::MakeDevice(true);
        ASSERT_NE(m_device, nullptr);
        m_main = m_device->GetMainContext();
        ASSERT_TRUE(m_main->Defers());
    }
    void TearDown() override { m_device.reset(); }
    bool IsFramebuffer(uint32_t name) {
        bool is = false;
        EXPECT_TRUE(m_main->ExecuteAndWait([&](DeferredRenderContext_OGL&) { is = glIsFramebuffer(name); }).value);
        return is;
    }

    std::unique_ptr<RenderDevice_OGL> m_device;
    DeferredRenderContext_OGL* m_main = nullptr;
};

TEST_F(DeferredRenderTargetTest, LastReferenceOffTheRenderThreadReleasesAfterTheFramesThatUseIt) {
    ASSERT_TRUE(m_main->BeginFrame());
    RenderTargetHandle target = MakeSharedRenderTarget();
    TextureDesc colour;
    colour.width = colour.height = 4;
    colour.format = 7;
    ASSERT_TRUE(target->Create("Dropped", GL_TEXTURE_2D, &colour, 1, nullptr, 0).value);
    const uint32_t framebuffer = target->GetFramebuffer();
    ASSERT_NE(framebuffer, 0u);
    // Two frames later no frame keeps it alive: the handle here is the last reference.
    m_main->EndFrame();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(m_main->BeginFrame());
        m_main->EndFrame();
    }
    ASSERT_TRUE(m_main->BeginFrame());
    auto seen = std::make_shared<std::atomic<int>>(-1);
    // A recorded use of the framebuffer, replayed after the reference is gone.
    m_main->Run([framebuffer, seen](DeferredRenderContext_OGL&) { seen->store(glIsFramebuffer(framebuffer) ? 1 : 0); });
    target.reset();
    // The recording thread's own context finishes its GL work: nothing of the target may have
    // gone from here.
    if (platform::GLContext::Current()) {
        glFinish();
    }
    m_main->EndFrame();
    ASSERT_TRUE(m_main->BeginFrame());
    m_main->EndFrame();
    EXPECT_EQ(seen->load(), 1) << "the framebuffer went before the frame that used it";
    EXPECT_FALSE(IsFramebuffer(framebuffer)) << "the framebuffer was never released";
}

}  // namespace
}  // namespace mrv

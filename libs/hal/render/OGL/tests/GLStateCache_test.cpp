// The GL state shadow on a real context: repeated binds and states issue one GL call (counted
// by a shim in front of the driver), the per-frame reset keeps the depth range in step with GL,
// and each stencil face gets its own operations, reference and mask.
#include <gtest/gtest.h>

#include "HalTestSupport.h"
#include "hal/render/OGL/device/PixelFormat.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {
namespace {

using test::GLCount;

// Checks cached GL state in two ways: by how many calls of a kind passed the counting shim, and by
// what the driver reports when queried. One device serves the whole suite, so GL state and shadow
// contents carry over from test to test. Around each test the context is locked and a frame is
// open. The counts are zeroed only after the frame has begun, so calls made by its start do not
// show in them. A test that changes GL directly therefore has to bring the shadow back in step
// before it ends.
class GLStateCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test::InitHalTestProcess());
        // The suite owns this raw pointer from here on; TearDownTestSuite deletes it.
        s_device = test::MakeDevice(false).release();
        ASSERT_NE(s_device, nullptr);
        // The shim wraps only entry points that are already non-null in the table, so it goes in
        // after the device and its contexts exist.
        test::InstallGLCallCounter();
    }
    static void TearDownTestSuite() {
        delete s_device;
        s_device = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(s_device, nullptr);
        m_context = &s_device->GetMainContext()->Immediate();
        m_context->LockContext();
        ASSERT_TRUE(m_context->BeginFrameStats());
        // Must stay last: any call made while locking or beginning the frame would otherwise add
        // to the exact counts the tests expect.
        test::ResetGLCounts();
    }
    void TearDown() override {
        m_context->EndFrame();
        m_context->UnlockContext();
    }

    static RenderDevice_OGL* s_device;
    ImmediateRenderContext_OGL_CGL* m_context = nullptr;
};
RenderDevice_OGL* GLStateCacheTest::s_device = nullptr;

TEST_F(GLStateCacheTest, RepeatedViewportIssuesOneCall) {
    const Viewport v[2] = {{1, 2, 30, 40, 0.0f, 1.0f}, {1, 2, 30, 40, 0.0f, 1.0f}};
    m_context->SetViewport(v, 2);
    // The first viewport is the same as before, and passing one instead of two must not count as a
    // change.
    m_context->SetViewport(v, 1);
    EXPECT_EQ(GLCount(GLFunction::Viewport), 1u);
    // Depth 0 to 1 is expected to be in force since the frame began, so even the first SetViewport
    // leaves the range alone.
    EXPECT_EQ(GLCount(GLFunction::DepthRange), 0u);
    GLint real[4] = {};
    // The count shows only that a call was made; this query shows that the driver took the values.
    gl.GetIntegerv(GL_VIEWPORT, real);
    EXPECT_EQ(real[2], 30);
    EXPECT_EQ(real[3], 40);
}

TEST_F(GLStateCacheTest, RepeatedScissorIssuesOneCall) {
    m_context->SetScissor(true, 1, 1, 8, 8);
    m_context->SetScissor(true, 1, 1, 8, 8);
    m_context->SetScissor(true, 1, 1, 8, 8);
    EXPECT_EQ(GLCount(GLFunction::Scissor), 1u);
    EXPECT_EQ(GLCount(GLFunction::Enable), 1u);
    m_context->SetScissor(false, 0, 0, 0, 0);
    // Scissoring is already off, so neither the repeated disable nor the different rectangle may
    // reach GL: one Disable in all, and Scissor stays at 1.
    m_context->SetScissor(false, 5, 5, 5, 5);
    EXPECT_EQ(GLCount(GLFunction::Disable), 1u);
    EXPECT_EQ(GLCount(GLFunction::Scissor), 1u) << "a disabled rectangle is not applied";
}

TEST_F(GLStateCacheTest, RepeatedStateBlocksIssueOneApplication) {
    DepthStencilState depth;
    depth.m_desc.m_depthFunc = GL_LEQUAL;
    BlendState blend(GetDefaultRenderStates()->m_alphaBlend.m_desc);
    RasterizerState raster(GetDefaultRenderStates()->m_cullBackRasterizer.m_desc);
    // Three rounds must give a count of exactly 1. A count of 3 would mean no caching, and 0 would
    // mean the state was already in force before the first round.
    for (int i = 0; i < 3; ++i) {
        m_context->SetDepthStencilStateIfChanged(depth);
        m_context->SetBlendStateIfChanged(blend);
        m_context->SetRasterizerStateIfChanged(raster);
    }
    EXPECT_EQ(GLCount(GLFunction::DepthFunc), 1u);
    EXPECT_EQ(GLCount(GLFunction::BlendFuncSeparate), 1u);
    EXPECT_EQ(GLCount(GLFunction::CullFace), 1u);
    // Equal values in another block are not a change either.
    m_context->SetBlendStateIfChanged(GetDefaultRenderStates()->m_alphaBlendAlt);
    EXPECT_EQ(GLCount(GLFunction::BlendFuncSeparate), 1u);
}

TEST_F(GLStateCacheTest, RepeatedTextureBindIssuesOneCall) {
    Texture2D_OGL texture("Bound");
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = 7;
    ASSERT_TRUE(texture.CreateGL(desc, nullptr));
    // If the shadow still held this name on the unit used below, the first bind would look
    // redundant and the count would be 0 instead of 1.
    m_context->m_state.m_textures[m_context->m_state.m_activeTextureUnit] = 0;  // CreateGL bound it
    test::ResetGLCounts();
    // The texture's own sampler: nothing to apply, so only the first bind reaches GL.
    const SamplerState& own = GetDefaultRenderStates()->m_defaultSampler;
    m_context->BindTexture(0, &texture, -1, &own);
    m_context->BindTexture(0, &texture, -1, &own);
    // A null sampler means no override, so it must compare equal to the texture's own sampler and
    // issue nothing.
    m_context->BindTexture(0, &texture, -1, nullptr);
    EXPECT_EQ(GLCount(GLFunction::BindTexture), 1u);
    EXPECT_EQ(GLCount(GLFunction::ActiveTexture), 1u);
    // An override and its end bind the texture for its parameters and put the unit back.
    const SamplerState& point = GetDefaultRenderStates()->m_pointClampSampler;
    m_context->BindTexture(0, &texture, -1, &point);
    m_context->BindTexture(0, &texture, -1, nullptr);
    // Still 1 from the first bind: applying and ending the override happens on the unit that is
    // already active.
    EXPECT_EQ(GLCount(GLFunction::ActiveTexture), 1u);
    GLint active = 0, bound = 0;
    gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(active, GL_TEXTURE0 + 1) << "binding unit 0 is GL unit 1";
    EXPECT_EQ(static_cast<GLuint>(bound), texture.GetGLName());
    // GL may hand out a deleted name again, and a slot still holding it would make a later bind of
    // the new texture look redundant. Hence the shadow forgets the name before the texture is
    // deleted.
    m_context->UnbindTexture(texture.GetGLName());
    texture.DeleteGL();
}

// GL bindings changed behind the shadow's back are put back from it: the active unit alone,
// or every unit with the active one restored.
TEST_F(GLStateCacheTest, RebindingPutsGLBackAsTheShadowSays) {
    GLuint names[3] = {};
    glGenTextures(3, names);
    // A generated name becomes a 2D texture object only when it is first bound. These direct gl
    // calls go past the shadow on purpose.
    for (GLuint name : names) {
        glBindTexture(GL_TEXTURE_2D, name);
    }
    GLStateCache& s = m_context->m_state;
    // A full copy, because the test overwrites slots, targets and the active unit that later tests
    // rely on.
    const GLStateCache saved = s;
    // The shadow now claims names[0] on unit 1 and names[1] on unit 2, while GL holds something
    // else.
    for (uint32_t unit = 1; unit <= 2; ++unit) {
        s.m_textures[unit] = names[unit - 1];
        s.m_textureTargets[unit] = GL_TEXTURE_2D;
    }
    s.m_activeTextureUnit = 2;
    // Something else bound the third texture on units 1 and 2, and left unit 1 active.
    for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1}) {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, names[2]);
    }
    // Querying a unit makes it the active one, so each use of this helper moves GL's active unit.
    auto bound = [](GLenum unit) {
        GLint name = -1;
        glActiveTexture(unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return static_cast<GLuint>(name);
    };
    // GL is put on the unit the shadow calls active, so the next step tests the binding and not
    // the unit selection.
    glActiveTexture(GL_TEXTURE2);
    s.RebindActiveTexture();
    EXPECT_EQ(bound(GL_TEXTURE2), names[1]);
    EXPECT_EQ(bound(GL_TEXTURE1), names[2]) << "only the active unit is rebound";
    // The last query left GL on unit 1, so this call has to rebind both units and also return to
    // unit 2.
    s.RebindAllTextures();
    GLint active = 0;
    // Has to be read before bound() is used again, since that would change the answer.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE2);
    EXPECT_EQ(bound(GL_TEXTURE1), names[0]);
    EXPECT_EQ(bound(GL_TEXTURE2), names[1]);
    // The old shadow comes back first and is then pushed to GL, so the two agree again before the
    // temporary textures are deleted.
    s = saved;
    s.RebindAllTextures();
    glDeleteTextures(3, names);
}

TEST_F(GLStateCacheTest, FrameResetKeepsTheDepthRangeShadowInStepWithGL) {
    const Viewport v = {0, 0, 16, 16, 0.25f, 0.75f};
    m_context->SetViewport(&v, 1);
    // Closes the frame opened by SetUp and opens another, which TearDown will end.
    m_context->EndFrame();
    ASSERT_TRUE(m_context->BeginFrameStats());
    GLfloat range[2] = {};
    gl.GetFloatv(GL_DEPTH_RANGE, range);
    // Either range would do after the reset; what counts is that the shadow and GL hold the same
    // one.
    EXPECT_FLOAT_EQ(range[0], m_context->m_state.m_viewportNear);
    EXPECT_FLOAT_EQ(range[1], m_context->m_state.m_viewportFar);
    // Asking for the full range again must reach GL when GL does not have it.
    const Viewport full = {0, 0, 16, 16, 0.0f, 1.0f};
    // If the shadow said 0 to 1 while GL still had 0.25 to 0.75, this call would be dropped as
    // redundant and the checks below would fail.
    m_context->SetViewport(&full, 1);
    gl.GetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_FLOAT_EQ(range[0], 0.0f);
    EXPECT_FLOAT_EQ(range[1], 1.0f);
}

TEST_F(GLStateCacheTest, EachStencilFaceUsesItsOwnOperationsReferenceAndMask) {
    // The operations differ between faces and from each other, so a swapped face or argument shows
    // up. The descriptor has one reference and one pair of masks, which must reach both faces.
    DepthStencilDesc d;
    d.m_stencilEnable = true;
    d.m_stencilReadMask = 0x3C;
    d.m_stencilWriteMask = 0x0F;
    d.m_stencilRef = 5;
    d.m_frontStencilFunc = GL_EQUAL;
    d.m_frontStencilFailOp = GL_INCR;
    d.m_frontDepthFailOp = GL_DECR;
    d.m_frontPassOp = GL_REPLACE;
    d.m_backStencilFunc = GL_NOTEQUAL;
    d.m_backStencilFailOp = GL_INVERT;
    d.m_backDepthFailOp = GL_ZERO;
    d.m_backPassOp = GL_INCR_WRAP;
    m_context->SetDepthStencilState(d);
    struct Case {
        GLenum query;
        GLint expected;
    } cases[] = {
        {GL_STENCIL_FUNC, GL_EQUAL},          {GL_STENCIL_BACK_FUNC, GL_NOTEQUAL},
        {GL_STENCIL_FAIL, GL_INCR},           {GL_STENCIL_BACK_FAIL, GL_INVERT},
        {GL_STENCIL_PASS_DEPTH_FAIL, GL_DECR}, {GL_STENCIL_BACK_PASS_DEPTH_FAIL, GL_ZERO},
        {GL_STENCIL_PASS_DEPTH_PASS, GL_REPLACE}, {GL_STENCIL_BACK_PASS_DEPTH_PASS, GL_INCR_WRAP},
        {GL_STENCIL_REF, 5},                  {GL_STENCIL_BACK_REF, 5},
        {GL_STENCIL_VALUE_MASK, 0x3C},        {GL_STENCIL_BACK_VALUE_MASK, 0x3C},
        {GL_STENCIL_WRITEMASK, 0x0F},         {GL_STENCIL_BACK_WRITEMASK, 0x0F},
    };
    for (const Case& c : cases) {
        // No expected value is negative, so a query that writes nothing cannot pass.
        GLint value = -1;
        gl.GetIntegerv(c.query, &value);
        EXPECT_EQ(value, c.expected) << "query 0x" << std::hex << c.query;
    }
    // Puts the default state back so that stencil testing does not leak into later tests.
    m_context->SetDepthStencilState(DepthStencilDesc());
}

TEST_F(GLStateCacheTest, CompressedSizesAreWholeBlocksTheDriverAccepts) {
    // 5 x 5 DXT1: 2 x 2 blocks of 8 bytes; Mesa rejects any other size.
    const uint32_t size = GetImageDataSize(5, 5, 25);
    EXPECT_EQ(size, 32u);
    std::vector<unsigned char> zeros(size);
    // GetError hands back one recorded error at a time, so it is read until none is left; an older
    // error would spoil the check below.
    while (gl.GetError() != GL_NO_ERROR) {
    }
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.CompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 5, 5, 0, static_cast<GLsizei>(size),
                            zeros.data());
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The same upload with a wrong size must fail, which shows that the driver does check the size
    // and that the pass above means something.
    gl.CompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 5, 5, 0, 18, zeros.data());
    EXPECT_NE(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the old 18-byte size";
    gl.DeleteTextures(1, &texture);
    // Deleting a bound texture resets that binding to 0 in GL, and the shadow was not told of the
    // direct bind, so its slot is set to match.
    m_context->m_state.m_textures[m_context->m_state.m_activeTextureUnit] = 0;
}

TEST_F(GLStateCacheTest, DrawsAreCounted) {
    m_context->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_context->DrawArrays(GL_TRIANGLE_FAN, 0, 6);
    // Exactly 2 only if the counters start from zero for this test's frame.
    EXPECT_EQ(m_context->m_stats.m_drawCalls, 2u);
    EXPECT_EQ(m_context->m_stats.m_triangles, 1u);
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

TEST_F(GLStateCacheTest, RecreatedContextRendersAgainWithNewObjects) {
    // Undoes SetUp's frame and lock before the context is lost; both are taken again further down,
    // so TearDown finds what it expects.
    m_context->EndFrame();
    m_context->UnlockContext();
    const uint64_t generation = m_context->m_generation;
    m_context->MarkLost();
    // A lost context must refuse to begin a frame until it has been recreated.
    EXPECT_FALSE(m_context->BeginFrameStats());
    EXPECT_EQ(m_context->RecreateContext(), 1);
    m_context->LockContext();
    m_context->OnDeviceReset(1);
    EXPECT_GT(m_context->m_generation.load(), generation);
    EXPECT_NE(m_context->m_defaultTextureName, 0u);
    ASSERT_TRUE(m_context->BeginFrameStats());
    while (gl.GetError() != GL_NO_ERROR) {
    }
    m_context->ClearColour(0, 0, 1, 1);
    // Starts at zero, so the blue value of 255 can only come from the clear being read back
    // through the new context.
    uint8_t pixel[4] = {};
    gl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(pixel[2], 255);
}

}  // namespace
}  // namespace mrv

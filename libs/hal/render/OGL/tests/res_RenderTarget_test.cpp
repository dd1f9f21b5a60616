// Render targets on real GL: depth-only, two-colour and multisampled targets are complete, and
// what is cleared into them reads back.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "ResTestSupport.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "heap/tests/AllocationCounter.h"
#include "platform/GLContext.h"

namespace mrv {
namespace {

// Creates render targets of several shapes, clears or draws plain colours into them and reads the
// pixels back, so attachments are checked by their effect as well as by GL queries. TargetDrawTest
// adds two programs, a triangle and read-back helpers to this fixture, while
// DeferredRenderTargetTest makes a device of its own whose GL work runs on a render thread. Raw GL
// binds bypass the state recorded in m_immediate, so tests bring the two together again with
// Rebind or by binding through the context. Device capability flags are shared, so a test that
// changes them restores them straight after the creation call.
class RenderTargetTest : public test::ResourceTest {
protected:
    // Leaves the given framebuffer bound. Callers either go on working with that binding or call
    // Rebind.
    static GLint Attachment(uint32_t framebuffer, GLenum attachment, GLenum what) {
        GLint value = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, what, &value);
        return value;
    }
    // Brings GL back to the framebuffer the context has on record, after raw binds that the record
    // knows nothing about.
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
    // An object type of GL_NONE means that nothing is attached at this point.
    EXPECT_EQ(Attachment(target->GetFramebuffer(), GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE),
              GL_NONE);
    glViewport(0, 0, 8, 8);
    // glClear obeys the depth mask, so with writes off the clear would change nothing. The
    // context's recorded mask is put back at the end.
    glDepthMask(GL_TRUE);
    // 0.25 is not GL's initial clear depth of 1, so reading it back shows that this clear reached
    // the attached texture.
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
    // The target owns both colours, but the last one, texture 1, is what sits at attachment 0, so
    // drawing lands there.
    EXPECT_EQ(Attachment(target->GetFramebuffer(), GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(target->GetColourTexture(1)->GetGLName()));
    // The format holds depth and stencil together, so one texture serves both attachment points.
    EXPECT_EQ(Attachment(target->GetFramebuffer(), GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(target->GetDepthTexture()->GetGLName()));
    // No bind is needed here: the Attachment calls above left this framebuffer bound, and the
    // clear and ReadPixel use it as well.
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
    // Four samples were asked for, but the test requires no more than that the target is truly
    // multisampled.
    EXPECT_GE(samples, 2);
    glViewport(0, 0, 8, 8);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    RenderTargetHandle resolved = MakeColourTarget(8, 8);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target->GetFramebuffer());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved->GetFramebuffer());
    // glReadPixels cannot read a multisampled framebuffer, so the samples are first resolved into
    // a plain target. A resolving blit needs source and destination rectangles of the same size.
    glBlitFramebuffer(0, 0, 8, 8, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // After the blit the multisampled framebuffer is still the read source; this bind makes the
    // resolved one the source for ReadPixel.
    glBindFramebuffer(GL_FRAMEBUFFER, resolved->GetFramebuffer());
    EXPECT_EQ(ReadPixel(4, 4), (std::array<uint8_t, 4>{255, 0, 255, 255}));
    m_immediate->BindRenderTarget(nullptr);
    Rebind();
}

// Colour of a constant-colour program drawn over the bound target (depth test as given).
class TargetDrawTest : public RenderTargetTest {
protected:
    // The base class goes first because creating programs needs its device and GL context. A
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        RenderTargetTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            // Program 0 draws red and program 1 blue; the tests choose between them by these
            // indices.
            const float c[2][3] = {{1, 0, 0}, {0, 0, 1}};
            m_programs[i] = std::make_unique<ShaderProgram_OGL>("Constant");
            ASSERT_TRUE(m_programs[i]->CreateFromSource(test::PositionVertexText(),
                                                        test::ConstantFragmentText(c[i][0], c[i][1], c[i][2]),
                                                        test::PositionAttribute(), 1, 0));
        }
        m_triangle = std::make_unique<test::FullScreenTriangle>();
    }
    // The GL objects are released before the base class tears down, in the reverse order of SetUp.
    void TearDown() override {
        m_triangle.reset();
        m_programs[0].reset();
        m_programs[1].reset();
        RenderTargetTest::TearDown();
    }
    // Draws program 0 (red) or 1 (blue) into the target, cleared black with depth 1.
    void DrawInto(RenderTarget_OGL* target, int program, int32_t w, int32_t h, bool depthTest = false,
                  float clearDepth = 1.0f) {
        // Bound through the context, not by raw GL, so its record stays right and the bind counts
        // for the end-of-frame invalidation.
        m_immediate->BindRenderTarget(target);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glClearDepth(clearDepth);
        // Needed for the clear as well as for the draw: with depth writes off, clearDepth would
        // never reach the buffer.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        BindGeometryVertexArray(*m_immediate, m_triangle->geometry);
        // Culling and depth testing are switched directly in GL, so their earlier settings are
        // remembered here and restored after the draw.
        const GLboolean cull = glIsEnabled(GL_CULL_FACE), depth = glIsEnabled(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        if (depthTest) {
            glEnable(GL_DEPTH_TEST);
            // The triangle lies at depth 0.5. Over a clear depth of 1, 0.5 < 1 lets it through;
            // over 0.25 it fails and the cleared black stays.
            glDepthFunc(GL_LESS);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glUseProgram(m_programs[program]->GetProgramName());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // Puts back the program the context has on record, since the test's own program was set
        // behind its back.
        glUseProgram(m_immediate->m_state.m_program);
        if (cull) glEnable(GL_CULL_FACE);
        if (depth) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
        m_immediate->BindRenderTarget(nullptr);
    }
    // One RGBA8 image (a layer, slice or face) of a texture, by its read-back.
    static std::vector<uint8_t> Image(const Texture_OGL& t, uint32_t imageTarget, int32_t layer) {
        const TextureDesc& d = t.GetDesc();
        const size_t image = static_cast<size_t>(d.width) * d.height * 4;
        // glGetTexImage returns all slices or layers of these two kinds at once. For the others
        // the layer is ignored, and a cube face is chosen by imageTarget.
        const bool layered = t.GetTarget() == GL_TEXTURE_3D || t.GetTarget() == GL_TEXTURE_2D_ARRAY;
        // An 8x8 image takes 8 * 8 * 4 = 256 bytes. With three layers the buffer has 768 bytes,
        // and layer 2 is cut from bytes 512 to 767.
        std::vector<uint8_t> all(image * (layered ? d.depth : 1));
        // The bind takes the texture's own target while the read takes imageTarget. For a cube
        // these differ: the cube map is bound, but a single face is read.
        glBindTexture(t.GetTarget(), t.GetGLName());
        glGetTexImage(imageTarget, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
        glBindTexture(t.GetTarget(), 0);
        return std::vector<uint8_t>(all.begin() + (layered ? layer : 0) * image,
                                    all.begin() + (layered ? layer + 1 : 1) * image);
    }
    // Compares each RGBA group exactly. Empty input gives false, so a read-back that produced no
    // pixels cannot pass.
    static bool AllOf(const std::vector<uint8_t>& pixels, std::array<uint8_t, 4> want) {
        for (size_t i = 0; i < pixels.size(); i += 4) {
            if (pixels[i] != want[0] || pixels[i + 1] != want[1] || pixels[i + 2] != want[2] ||
                pixels[i + 3] != want[3]) {
                return false;
            }
        }
        return !pixels.empty();
    }
    // Reads the colour of a multisample target by resolving it into a plain one.
    std::array<uint8_t, 4> ResolvedPixel(RenderTarget_OGL& source, int32_t w, int32_t h) {
        RenderTargetHandle plain = MakeSharedRenderTarget();
        // The resolving target has one colour and no depth or stencil, because the blit copies
        // colour alone.
        EXPECT_TRUE(plain->CreateSimple(w, h, 7, false, false, 0, 0, 0).value);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source.GetFramebuffer());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, plain->GetFramebuffer());
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The blit leaves source as the read framebuffer, which ReadPixel could not read.
        glBindFramebuffer(GL_FRAMEBUFFER, plain->GetFramebuffer());
        // One pixel, (4, 4) for an 8x8 target, is enough here: the triangle covers the whole
        // target in one colour, so resolving mixes nothing.
        const std::array<uint8_t, 4> p = ReadPixel(w / 2, h / 2);
        // plain is released on return, so its framebuffer is unbound before that.
        Rebind();
        return p;
    }
    static constexpr std::array<uint8_t, 4> kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kBlack{0, 0, 0, 255};
    std::unique_ptr<ShaderProgram_OGL> m_programs[2];
    std::unique_ptr<test::FullScreenTriangle> m_triangle;
};

// Owned textures of every kind, one layer, slice or face chosen after creation, drawn into
// and read back; the other images keep what was drawn before.
TEST_F(TargetDrawTest, OwnedTargetsOfEveryKindDrawIntoTheChosenImage) {
    struct Case {
        const char* what;
        uint32_t kind;
        int32_t depth;  // slices or layers
        int32_t samples;
    };
    const Case cases[] = {{"2-D", GL_TEXTURE_2D, 1, 1},          {"multisample", GL_TEXTURE_2D_MULTISAMPLE, 1, 4},
                          {"3-D", GL_TEXTURE_3D, 3, 1},          {"cube", GL_TEXTURE_CUBE_MAP, 1, 1},
                          {"2-D array", GL_TEXTURE_2D_ARRAY, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureDesc colour;
        colour.width = colour.height = 8;
        colour.depth = c.depth;
        colour.format = 7;
        colour.samples = c.samples;
        // Copied from the colour so that size and sample count agree; attachments with different
        // sample counts would make the framebuffer incomplete.
        TextureDesc depth = colour;
        depth.depth = 1;
        depth.format = 15;
        RenderTargetHandle target = MakeSharedRenderTarget();
        // GL has no 3-D textures with a depth format, so the 3-D case goes without depth, and
        // HasDepth is checked to match.
        ASSERT_TRUE(target->Create("Kinds", c.kind, &colour, 1, c.kind == GL_TEXTURE_3D ? nullptr : &depth, 0).value);
        ASSERT_EQ(target->GetColourCount(), 1u);
        const Texture_OGL* texture = target->GetColourTexture(0);
        EXPECT_EQ(texture->GetTarget(), c.kind == GL_TEXTURE_2D_MULTISAMPLE ? GL_TEXTURE_2D_MULTISAMPLE : c.kind);
        EXPECT_EQ(target->HasDepth(), c.kind != GL_TEXTURE_3D);
        DrawInto(target.get(), 0, 8, 8);  // red into the first image
        // A multisampled 2-D texture has no second image to choose, and glGetTexImage cannot read
        // it, so this case ends with the resolve.
        if (c.samples > 1) {
            EXPECT_EQ(ResolvedPixel(*target, 8, 8), kRed);
            continue;
        }
        // Each kind has its own way to choose an image: a cube by face, 3-D and array textures by
        // layer, here the last of three. A plain 2-D texture has nothing to choose.
        if (c.kind == GL_TEXTURE_CUBE_MAP) {
            target->SetCubeFace(0, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z);
        } else if (c.kind != GL_TEXTURE_2D) {
            target->SetColourLevelAndLayer(0, 0, 2);
        }
        DrawInto(target.get(), 1, 8, 8);  // blue into the chosen one
        switch (c.kind) {
            // With a single image, the second draw replaces the red.
            case GL_TEXTURE_2D: EXPECT_TRUE(AllOf(Image(*texture, GL_TEXTURE_2D, 0), kBlue)); break;
            case GL_TEXTURE_CUBE_MAP:
                EXPECT_TRUE(AllOf(Image(*texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0), kRed));
                EXPECT_TRUE(AllOf(Image(*texture, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0), kBlue));
                break;
            default:
                // Red in image 0 shows that the second draw left it alone; blue in image 2 shows
                // that it went where it was sent.
                EXPECT_TRUE(AllOf(Image(*texture, c.kind, 0), kRed));
                EXPECT_TRUE(AllOf(Image(*texture, c.kind, 2), kBlue));
        }
    }
}

// Existing textures (not owned: they outlive the target), a chosen layer or face, with depth
// as a texture and as renderbuffers; the depth test sees the cleared depth.
TEST_F(TargetDrawTest, TargetsAroundExistingTexturesWithTextureAndRenderbufferDepth) {
    Texture2D_OGL plain("Plain");
    Texture3D_OGL volume("Volume");
    TextureCube_OGL cube("Cube");
    Texture2DArray_OGL array("Array");
    TextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = 7;
    ASSERT_TRUE(plain.CreateGL(desc, nullptr));
    ASSERT_TRUE(cube.CreateGL(desc, nullptr));
    // Set after the 2-D and cube textures are made, so just the volume and the array get two
    // images.
    desc.depth = 2;
    ASSERT_TRUE(volume.CreateGL(desc, nullptr));
    ASSERT_TRUE(array.CreateGL(desc));
    struct Case {
        const char* what;
        Texture_OGL* texture;
        // This is the target handed to glGetTexImage. It differs from the texture's own target for
        // the cube, where it names the face.
        uint32_t image;  // what is read back
        int32_t layer;
        uint32_t face;
    };
    const Case cases[] = {{"2-D", &plain, GL_TEXTURE_2D, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X},
                          {"3-D slice 1", &volume, GL_TEXTURE_3D, 1, GL_TEXTURE_CUBE_MAP_POSITIVE_X},
                          {"cube face +Y", &cube, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_Y},
                          {"array layer 1", &array, GL_TEXTURE_2D_ARRAY, 1, GL_TEXTURE_CUBE_MAP_POSITIVE_X}};
    // The real flags are kept because the loop overwrites them to steer creation towards textures,
    // a packed renderbuffer or a plain depth renderbuffer.
    const bool depthTextures = s_device->m_hasDepthTextures;
    const bool packed = s_device->m_hasPackedDepthStencil;
    struct DepthCase {
        const char* what;
        bool depthTextures, packed;
        GLint depthType;
        // In the unpacked case 24 depth bits are requested, yet a 16-bit renderbuffer is what the
        // check expects.
        uint32_t depthFormat;  // renderbuffer internal format; 0 for a texture
        bool sharedStencil;
        int32_t stencilBits;
    };
    // (Mesa does not take separate depth and stencil renderbuffers together: depth alone here.)
    const DepthCase depths[] = {{"depth texture", true, true, GL_TEXTURE, 0, true, 8},
                                {"packed renderbuffer", false, true, GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, true, 8},
                                {"unpacked depth renderbuffer", false, false, GL_RENDERBUFFER, GL_DEPTH_COMPONENT16,
                                 false, 0}};
    for (const DepthCase& d : depths) {
        SCOPED_TRACE(d.what);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            s_device->m_hasDepthTextures = d.depthTextures;
            // Packed storage is never claimed when the driver lacks it, whatever the case asks
            // for.
            s_device->m_hasPackedDepthStencil = d.packed && packed;
            RenderTargetHandle target = MakeSharedRenderTarget();
            // The result is stored and not asserted at once: a failing ASSERT leaves the function,
            // and the shared device would keep the changed flags.
            const bool made =
                target->CreateFromTexturesWithDepthBits({c.texture}, 24, d.stencilBits, 0, c.layer, 0, c.face).value;
            s_device->m_hasDepthTextures = depthTextures;
            s_device->m_hasPackedDepthStencil = packed;
            ASSERT_TRUE(made);
            EXPECT_TRUE(target->HasDepth());
            const uint32_t fb = target->GetFramebuffer();
            EXPECT_EQ(Attachment(fb, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), d.depthType);
            const GLint depthName = Attachment(fb, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
            const GLint stencilName = Attachment(fb, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
            Rebind();
            // One object at both points gives equal names. In the unpacked case no stencil was
            // requested, so a real depth name is compared with none and they differ.
            EXPECT_EQ(depthName == stencilName, d.sharedStencil);
            if (d.depthFormat) {
                GLint format = 0;
                glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(depthName));
                glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
                glBindRenderbuffer(GL_RENDERBUFFER, 0);
                EXPECT_EQ(static_cast<uint32_t>(format), d.depthFormat);
            }
            // Depth cleared to 1 lets the triangle (depth 0.5) through; cleared to 0.25 stops it.
            DrawInto(target.get(), 0, 8, 8, true, 1.0f);
            EXPECT_TRUE(AllOf(Image(*c.texture, c.image, c.layer), kRed));
            DrawInto(target.get(), 1, 8, 8, true, 0.25f);
            // Black and not red: DrawInto clears the colour first and the depth test then rejects
            // the whole triangle, so the depth attachment is really in use.
            EXPECT_TRUE(AllOf(Image(*c.texture, c.image, c.layer), kBlack));
            // The target must be gone before the next check, which is about what its destruction
            // does to a borrowed texture.
            target.reset();
            EXPECT_TRUE(glIsTexture(c.texture->GetGLName())) << "the target deleted a texture it does not own";
        }
    }
    // Around an existing depth texture alone: no colour, draw and read buffers none.
    Texture2D_OGL depthTexture("Depth");
    TextureDesc ddesc;
    ddesc.width = ddesc.height = 8;
    ddesc.format = 15;
    ASSERT_TRUE(depthTexture.CreateGL(ddesc, nullptr));
    RenderTargetHandle depthOnly = MakeSharedRenderTarget();
    ASSERT_TRUE(depthOnly->CreateFromTextures({}, &depthTexture, 0, 0, 0).value);
    EXPECT_EQ(depthOnly->GetDepthTexture(), &depthTexture);
    glBindFramebuffer(GL_FRAMEBUFFER, depthOnly->GetFramebuffer());
    // Starts at -1 because GL_NONE is 0; a query that wrote nothing would then not pass for it.
    // The draw buffer belongs to the framebuffer, hence the bind before the query.
    GLint drawBuffer = -1;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    Rebind();
    EXPECT_EQ(drawBuffer, GL_NONE);
}

// Multisample colour: around an existing multisample texture and an existing multisample 2-D
// array (chosen layers), and owned multisample 2-D arrays; each drawn and resolved. (Mesa
// reports no layer number for multisample arrays, so the layers are told apart by colour.)
TEST_F(TargetDrawTest, MultisampleTexturesAndArraysExistingOrOwnedDrawAndResolve) {
    if (!s_device->m_hasMultisampleTextures) {
        GTEST_SKIP() << "the driver has no multisample textures";
    }
    TextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = 7;
    desc.samples = 4;
    Texture2D_OGL plain("Multisample");
    ASSERT_TRUE(plain.CreateGL(desc, nullptr));
    // The sample count in the descriptor, not the class, turns this into a multisample texture.
    ASSERT_EQ(plain.GetTarget(), static_cast<uint32_t>(GL_TEXTURE_2D_MULTISAMPLE));
    {
        // The block ends the target's life before the texture is checked again below.
        RenderTargetHandle target = MakeSharedRenderTarget();
        ASSERT_TRUE(target->CreateFromTextures({&plain}, nullptr, 0, 0, 0).value);
        EXPECT_EQ(Attachment(target->GetFramebuffer(), GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
                  static_cast<GLint>(plain.GetGLName()));
        Rebind();
        DrawInto(target.get(), 0, 8, 8);
        EXPECT_EQ(ResolvedPixel(*target, 8, 8), kRed);
    }
    EXPECT_TRUE(glIsTexture(plain.GetGLName())) << "the target deleted a texture it does not own";

    desc.depth = 3;
    Texture2DArray_OGL array("MultisampleArray");
    ASSERT_TRUE(array.CreateGL(desc));
    ASSERT_EQ(array.GetTarget(), static_cast<uint32_t>(GL_TEXTURE_2D_MULTISAMPLE_ARRAY));
    {
        // Two targets share one array, each with its own layer. Both are drawn before either is
        // read, so if they hit the same layer, the blue would cover the red and the first check
        // would fail.
        RenderTargetHandle second = MakeSharedRenderTarget(), first = MakeSharedRenderTarget();
        ASSERT_TRUE(second->CreateFromTextures({&array}, nullptr, 0, 2, 0).value);
        ASSERT_TRUE(first->CreateFromTextures({&array}, nullptr, 0, 1, 0).value);
        DrawInto(second.get(), 0, 8, 8);  // red into layer 2
        DrawInto(first.get(), 1, 8, 8);   // blue into layer 1
        EXPECT_EQ(ResolvedPixel(*second, 8, 8), kRed);
        EXPECT_EQ(ResolvedPixel(*first, 8, 8), kBlue);
    }
    EXPECT_TRUE(glIsTexture(array.GetGLName())) << "the target deleted a texture it does not own";

    // Owned: a multisample array of three layers; asked with one sample it still gets two or more.
    for (int32_t samples : {4, 1}) {
        SCOPED_TRACE(samples);
        TextureDesc colour = desc;
        colour.samples = samples;
        RenderTargetHandle target = MakeSharedRenderTarget();
        ASSERT_TRUE(target->Create("MultisampleArray", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, &colour, 1, nullptr, 0).value);
        const Texture_OGL* texture = target->GetColourTexture(0);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetTarget(), static_cast<uint32_t>(GL_TEXTURE_2D_MULTISAMPLE_ARRAY));
        // Asks GL for the sample count in use. Starting at 0 means a query that wrote nothing
        // fails the check.
        GLint got = 0;
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, texture->GetGLName());
        glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 0, GL_TEXTURE_SAMPLES, &got);
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 0);
        EXPECT_GE(got, 2);
        // Red into layer 0, then blue into layer 2: layer 0 keeps its red.
        DrawInto(target.get(), 0, 8, 8);
        target->SetColourLevelAndLayer(0, 0, 2);
        DrawInto(target.get(), 1, 8, 8);
        EXPECT_EQ(ResolvedPixel(*target, 8, 8), kBlue);
        target->SetColourLevelAndLayer(0, 0, 0);
        EXPECT_EQ(ResolvedPixel(*target, 8, 8), kRed);
    }
}

// Without depth textures and without packed depth-stencil, depth and stencil are two
// renderbuffers of their own (16-bit depth, 8-bit stencil). Whether the driver takes that pair
// is asked of GL directly with the same two renderbuffers; Mesa does not, and then creation
// fails, leaves no framebuffer and gives both renderbuffers back.
TEST_F(TargetDrawTest, SeparateDepthAndStencilRenderbuffers) {
    // Finds out with plain GL whether this driver accepts the pair; the outcome decides which
    // result is expected of CreateSimple.
    bool driverTakesThePair = false;
    {
        GLuint fb = 0, rb[3] = {};
        glGenFramebuffers(1, &fb);
        glGenRenderbuffers(3, rb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        const GLenum formats[3] = {GL_RGBA8, GL_DEPTH_COMPONENT16, GL_STENCIL_INDEX8};
        const GLenum points[3] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        for (int i = 0; i < 3; ++i) {
            glBindRenderbuffer(GL_RENDERBUFFER, rb[i]);
            glRenderbufferStorage(GL_RENDERBUFFER, formats[i], 8, 8);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, points[i], GL_RENDERBUFFER, rb[i]);
        }
        driverTakesThePair = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        // The framebuffer is unbound before it is deleted. Deleting a bound one would make GL fall
        // back to framebuffer 0 without the context's record knowing.
        Rebind();
        glDeleteRenderbuffers(3, rb);
        glDeleteFramebuffers(1, &fb);
    }
    // Counting starts after the probe, whose own renderbuffers would otherwise be included in the
    // totals.
    test::InstallGLCallCounter();
    test::ResetGLCounts();
    const bool depthTextures = s_device->m_hasDepthTextures;
    const bool packed = s_device->m_hasPackedDepthStencil;
    s_device->m_hasDepthTextures = false;
    s_device->m_hasPackedDepthStencil = false;
    RenderTargetHandle target = MakeSharedRenderTarget();
    // Stored first so that both flags are restored before any check. With both off, the 24 depth
    // and 8 stencil bits requested cannot go into a texture or a packed renderbuffer.
    const bool made = target->CreateSimple(8, 8, 7, false, false, 24, 8, 0).value;
    s_device->m_hasDepthTextures = depthTextures;
    s_device->m_hasPackedDepthStencil = packed;
    EXPECT_EQ(made, driverTakesThePair);
    // One for depth and one for stencil, expected whether creation succeeds or not.
    EXPECT_EQ(test::GLCount(GLFunction::GenRenderbuffers), 2u);
    if (made) {
        const uint32_t fb = target->GetFramebuffer();
        const GLint depth = Attachment(fb, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
        const GLint stencil = Attachment(fb, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
        Rebind();
        EXPECT_NE(depth, stencil);
        // The depth test sees the cleared depth.
        DrawInto(target.get(), 0, 8, 8, true, 1.0f);
        EXPECT_TRUE(AllOf(Image(*target->GetColourTexture(0), GL_TEXTURE_2D, 0), kRed));
        DrawInto(target.get(), 0, 8, 8, true, 0.25f);
        EXPECT_TRUE(AllOf(Image(*target->GetColourTexture(0), GL_TEXTURE_2D, 0), kBlack));
        target.reset();
    } else {
        EXPECT_EQ(target->GetFramebuffer(), 0u);
    }
    // Holds on both paths: after a success the reset above gives them back, after a failure
    // creation has already done so while the handle still exists.
    EXPECT_EQ(test::GLCount(GLFunction::DeleteRenderbuffers), 2u);
}

// Attachment changes take effect: another colour texture, another depth, detaching.
TEST_F(TargetDrawTest, AttachmentChangesTakeEffect) {
    TextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = 7;
    Texture2D_OGL first("First"), second("Second");
    ASSERT_TRUE(first.CreateGL(desc, nullptr));
    ASSERT_TRUE(second.CreateGL(desc, nullptr));
    RenderTargetHandle target = MakeSharedRenderTarget();
    ASSERT_TRUE(target->CreateFromTextures({&first}, nullptr, 0, 0, 0).value);
    EXPECT_FALSE(target->HasDepth());
    DrawInto(target.get(), 0, 8, 8);
    // Swaps the colour texture in the existing target. The first texture keeps its red, which
    // shows that the blue went to the second alone.
    ASSERT_TRUE(target->SetColourTextures({&second}, 0, 0));
    DrawInto(target.get(), 1, 8, 8);
    EXPECT_TRUE(AllOf(Image(first, GL_TEXTURE_2D, 0), kRed));
    EXPECT_TRUE(AllOf(Image(second, GL_TEXTURE_2D, 0), kBlue));
    EXPECT_EQ(target->GetColourTexture(0), &second);

    // Another target's depth texture becomes this one's.
    TextureDesc depth = desc;
    depth.format = 14;
    RenderTargetHandle other = MakeSharedRenderTarget();
    ASSERT_TRUE(other->Create("Other", GL_TEXTURE_2D, &desc, 1, &depth, 0).value);
    // The depth texture stays in the other target's ownership; this one just attaches it, at the
    // stencil point too since the format holds both.
    ASSERT_TRUE(target->SetDepthTarget(other.get()));
    EXPECT_EQ(target->GetDepthTexture(), other->GetDepthTexture());
    const uint32_t fb = target->GetFramebuffer();
    EXPECT_EQ(static_cast<uint32_t>(Attachment(fb, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)),
              other->GetDepthTexture()->GetGLName());
    EXPECT_EQ(static_cast<uint32_t>(Attachment(fb, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME)),
              other->GetDepthTexture()->GetGLName());
    Rebind();
    // The second texture was blue. DrawInto clears it to black, and red would follow if no depth
    // buffer were attached, because the depth test then passes everywhere.
    DrawInto(target.get(), 0, 8, 8, true, 0.25f);
    EXPECT_TRUE(AllOf(Image(second, GL_TEXTURE_2D, 0), kBlack)) << "the borrowed depth stopped nothing";

    target->DetachDepth();
    EXPECT_FALSE(target->HasDepth());
    // fb was read before the detach and is still used, so the target has to keep its framebuffer
    // while its attachments change.
    EXPECT_EQ(Attachment(fb, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
    Rebind();
    EXPECT_TRUE(glIsTexture(other->GetDepthTexture()->GetGLName()));
    target->DetachAll();
    EXPECT_EQ(target->GetColourCount(), 0u);
    EXPECT_EQ(Attachment(fb, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
    Rebind();
    EXPECT_TRUE(glIsTexture(second.GetGLName())) << "detaching deleted a texture the target does not own";
}

// Detaching binds the target's framebuffer and the one bound before it again, only while there
// is something to detach: a target with nothing attached costs no framebuffer binds, and what
// is drawn next still goes into the target bound before.
TEST_F(TargetDrawTest, DetachingBindsTheFramebufferOnlyWhileSomethingIsAttached) {
    test::InstallGLCallCounter();
    TextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = 7;
    TextureDesc depth = desc;
    depth.format = 14;
    Texture2D_OGL first("First");
    ASSERT_TRUE(first.CreateGL(desc, nullptr));
    RenderTargetHandle target = MakeSharedRenderTarget(), depthOnly = MakeSharedRenderTarget(),
                       drawn = MakeSharedRenderTarget();
    ASSERT_TRUE(target->CreateFromTextures({&first}, nullptr, 0, 0, 0).value);
    ASSERT_TRUE(depthOnly->Create("DepthOnly", GL_TEXTURE_2D, nullptr, 0, &depth, 0).value);
    ASSERT_TRUE(drawn->CreateSimple(8, 8, 7, false, false, 0, 0, 0).value);
    DrawInto(target.get(), 0, 8, 8);
    struct Case {
        const char* what;
        RenderTarget_OGL* target;
        uint64_t binds;
    };
    // The order matters: the second and fourth cases rely on the case before them having detached
    // everything. Two binds are the target's framebuffer and then the earlier one again.
    const Case cases[] = {
        {"a colour texture attached", target.get(), 2},
        {"nothing attached any more", target.get(), 0},
        {"a depth texture attached", depthOnly.get(), 2},
        {"its depth gone", depthOnly.get(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drawn into next: blue over red.
        DrawInto(drawn.get(), 0, 8, 8);
        // DrawInto ends by binding no target, so the drawn one is bound again here, and the
        // counter is reset afterwards to leave these binds out.
        m_immediate->BindRenderTarget(drawn.get());
        test::ResetGLCounts();
        c.target->DetachAll();
        EXPECT_EQ(test::GLCount(GLFunction::BindFramebuffer), c.binds);
        EXPECT_EQ(c.target->GetColourCount(), 0u);
        EXPECT_FALSE(c.target->HasDepth());
        GLint bound = 0;
        // Asks GL itself, since the context's record could differ from what the detach left bound.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<uint32_t>(bound), drawn->GetFramebuffer());
        // Drawn by hand because DrawInto binds its target first and would hide a wrong binding
        // left by DetachAll. No clear is made either, so the blue must come from this draw.
        BindGeometryVertexArray(*m_immediate, m_triangle->geometry);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(m_programs[1]->GetProgramName());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glUseProgram(m_immediate->m_state.m_program);
        m_immediate->BindRenderTarget(nullptr);
        EXPECT_TRUE(AllOf(Image(*drawn->GetColourTexture(0), GL_TEXTURE_2D, 0), kBlue));
    }
    EXPECT_TRUE(AllOf(Image(first, GL_TEXTURE_2D, 0), kRed)) << "detaching leaves the texture as drawn";
    Rebind();
}

// CreateSimple with the CPU-mappable flag: a colour texture, depth and stencil, drawn into and
// read back through the asynchronous read-back's own targets too.
TEST_F(TargetDrawTest, SimpleTargetWithCpuMappableColourReadsBack) {
    RenderTargetHandle target = MakeSharedRenderTarget();
    // Width and height differ so that a mix-up of the two would show in the size checks.
    ASSERT_TRUE(target->CreateSimple(8, 4, 7, false, true, 24, 8, 0).value);
    EXPECT_EQ(target->m_width, 8);
    EXPECT_EQ(target->m_height, 4);
    ASSERT_EQ(target->GetColourCount(), 1u);
    EXPECT_TRUE(target->HasDepth());
    EXPECT_TRUE(target->GetColourTexture(0)->GetDesc().cpuMappable);
    DrawInto(target.get(), 1, 8, 4, true, 1.0f);
    m_immediate->BindRenderTarget(target.get());
    // (7, 3) is the corner pixel farthest from the origin of an 8x4 target.
    EXPECT_EQ(ReadPixel(7, 3), kBlue);
    m_immediate->BindRenderTarget(nullptr);
    EXPECT_TRUE(AllOf(Image(*target->GetColourTexture(0), GL_TEXTURE_2D, 0), kBlue));
    // Depth only: no colour, read and draw buffers none.
    RenderTargetHandle depthOnly = MakeSharedRenderTarget();
    // A colour format of 0 asks for no colour texture at all.
    ASSERT_TRUE(depthOnly->CreateSimple(8, 4, 0, false, false, 16, 0, 0).value);
    EXPECT_EQ(depthOnly->GetColourCount(), 0u);
    EXPECT_TRUE(depthOnly->HasDepth());
}

// The set invalidated at the end of the frame: targets actually bound, not those that keep
// their contents; each invalidated for what it owns; the set empty afterwards.
TEST_F(TargetDrawTest, EndOfFrameInvalidatesTheTargetsBoundThisFrame) {
    test::InstallGLCallCounter();
    TextureDesc colour;
    colour.width = colour.height = 8;
    colour.format = 7;
    // 8x8 has the levels 8, 4, 2 and 1. The depth copy turns mipmaps off again and has one.
    colour.generateMipmaps = true;  // four levels, each invalidated
    TextureDesc depth = colour;
    depth.generateMipmaps = false;
    depth.format = 15;
    RenderTargetHandle transient = MakeSharedRenderTarget(), kept = MakeSharedRenderTarget();
    ASSERT_TRUE(transient->Create("Transient", GL_TEXTURE_2D, &colour, 1, &depth, 0).value);
    ASSERT_TRUE(kept->Create("Kept", GL_TEXTURE_2D, &colour, 1, &depth, RT_FLAG_PRESERVE_CONTENTS).value);
    // Empties the set first, so the membership checks depend just on the binds that follow.
    RenderTarget_OGL::InvalidateAllFramebuffers();  // what creation left behind
    m_immediate->BindRenderTarget(transient.get());
    m_immediate->BindRenderTarget(kept.get());
    m_immediate->BindRenderTarget(nullptr);
    EXPECT_TRUE(RenderTarget_OGL::IsInInvalidationSet(transient.get()));
    // It was bound like the other one, but RT_FLAG_PRESERVE_CONTENTS keeps it out of the set.
    EXPECT_FALSE(RenderTarget_OGL::IsInInvalidationSet(kept.get()));
    test::ResetGLCounts();
    RenderTarget_OGL::InvalidateAllFramebuffers();
    EXPECT_FALSE(RenderTarget_OGL::IsInInvalidationSet(transient.get()));
    if (s_device->m_invalidateOtherFramebuffers) {
        // Four colour levels and the one depth level of the transient target only.
        EXPECT_EQ(test::GLCount(GLFunction::InvalidateTexImage), 5u);
    }
    // The bound target's own attachments, by the framebuffer: colour, then depth.
    m_immediate->BindRenderTarget(transient.get());
    test::ResetGLCounts();
    transient->InvalidateContents();
    if (s_device->m_invalidateBoundFramebuffer) {
        EXPECT_EQ(test::GLCount(GLFunction::InvalidateFramebuffer), 2u);
    }
    m_immediate->BindRenderTarget(nullptr);
    test::ResetGLCounts();
    RenderTarget_OGL::InvalidateAllFramebuffers();
    EXPECT_EQ(test::GLCount(GLFunction::InvalidateTexImage), 5u) << "bound again, so invalidated again";
    test::ResetGLCounts();
    RenderTarget_OGL::InvalidateAllFramebuffers();
    EXPECT_EQ(test::GLCount(GLFunction::InvalidateTexImage), 0u) << "the set was emptied";
}

// Binding is per frame: the first 64 targets bound enter the set without a heap allocation;
// a 65th still enters it, and the pass invalidates every one of them.
TEST_F(TargetDrawTest, SixtyFourBoundTargetsAllocateNothingAndASixtyFifthStillCounts) {
    std::vector<RenderTargetHandle> targets(65);
    for (RenderTargetHandle& target : targets) {
        target = MakeSharedRenderTarget();
        ASSERT_TRUE(target->CreateSimple(4, 4, 7, false, false, 0, 0, 0).value);
    }
    // Creation may leave targets in the set; emptying it makes the 64 binds below start from
    // nothing.
    RenderTarget_OGL::InvalidateAllFramebuffers();
    // Bound in an order unlike their addresses, some twice.
    const auto bindAll = [&] {
        for (size_t i = 0; i < 64; ++i) {
            // 37 is odd and so shares no factor with 64: the sequence 0, 37, 10, 47 and so on
            // meets each index once before it repeats.
            m_immediate->BindRenderTarget(targets[(i * 37) % 64].get());
        }
        // A repeated bind of a target already in the set must not take another place or allocate.
        m_immediate->BindRenderTarget(targets[5].get());
        m_immediate->BindRenderTarget(nullptr);
    };
    const int allocations = test::CountAllocations(bindAll);
    if (allocations == -1) {
        bindAll();  // no allocation counter in this build: the binding is checked all the same
    }
    if (allocations != -1) {
        EXPECT_EQ(allocations, 0);
    }
    for (size_t i = 0; i < 64; ++i) EXPECT_TRUE(RenderTarget_OGL::IsInInvalidationSet(targets[i].get())) << i;
    EXPECT_FALSE(RenderTarget_OGL::IsInInvalidationSet(targets[64].get()));
    // Done outside the counted lambda, because no promise about allocation is made for the 65th.
    m_immediate->BindRenderTarget(targets[64].get());
    m_immediate->BindRenderTarget(nullptr);
    for (const RenderTargetHandle& target : targets) EXPECT_TRUE(RenderTarget_OGL::IsInInvalidationSet(target.get()));
    // A target that goes leaves the set; the others stay.
    const RenderTarget_OGL* gone = targets[20].get();
    targets[20].reset();
    EXPECT_FALSE(RenderTarget_OGL::IsInInvalidationSet(gone));
    EXPECT_TRUE(RenderTarget_OGL::IsInInvalidationSet(targets[19].get()));
    EXPECT_TRUE(RenderTarget_OGL::IsInInvalidationSet(targets[21].get()));
    test::InstallGLCallCounter();
    test::ResetGLCounts();
    RenderTarget_OGL::InvalidateAllFramebuffers();
    if (s_device->m_invalidateOtherFramebuffers) {
        // 65 were bound and one has been destroyed, which leaves 64.
        EXPECT_EQ(test::GLCount(GLFunction::InvalidateTexImage), 64u);  // one colour level each
    }
    for (const RenderTargetHandle& target : targets) {
        // The handle at index 20 is empty since the reset above.
        if (target) {
            EXPECT_FALSE(RenderTarget_OGL::IsInInvalidationSet(target.get()));
        }
    }
    // GTEST_SKIP leaves the test, so it comes last, after the checks that need no counter.
    if (allocations == -1) {
        GTEST_SKIP() << "no allocation counter without the runtime floor: the set was checked, not its allocations";
    }
}

// An item applied once clears its target; applied again it no longer clears what was drawn.
TEST_F(TargetDrawTest, AnItemAppliedOnceForgetsItsClears) {
    RenderTargetHandle target = MakeSharedRenderTarget();
    ASSERT_TRUE(target->CreateSimple(4, 4, 7, false, false, 0, 0, 0).value);
    RenderTargetSetup setup;
    // Item, setup and target are linked by plain pointers, so all three must stay alive while the
    // item is applied.
    setup.m_renderTarget = target.get();
    setup.m_viewports.PushBack(Viewport{0, 0, 4, 4, 0.0f, 1.0f});
    setup.m_clearColours.PushBack(ClearColour{0, 1, 0, 1});
    setup.m_clearFlags = 1;
    RenderItem item;
    item.m_targetSetup = &setup;
    m_immediate->ApplyRenderItemOnce(&item);
    EXPECT_EQ(ReadPixel(1, 1), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    // Applying once consumes the clear request in the setup itself: flags and colour list are
    // emptied, while the target stays set for the next use.
    EXPECT_EQ(setup.m_clearFlags, 0u);
    EXPECT_TRUE(setup.m_clearColours.Empty());
    // The target is still bound after the first use, so this red goes into it. A repeated clear
    // would turn it green again.
    glClearColor(1, 0, 0, 1);  // something drawn after the first use
    glClear(GL_COLOR_BUFFER_BIT);
    m_immediate->ApplyRenderItemOnce(&item);
    EXPECT_EQ(ReadPixel(1, 1), kRed);
    // The setup lives on this function's stack, so the item lets go of it before both are
    // destroyed.
    item.m_targetSetup = nullptr;
    m_immediate->BindRenderTarget(nullptr);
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
    // Destroying the device ends its contexts as well; m_main is a borrowed pointer and is not
    // used after this.
    void TearDown() override { m_device.reset(); }
    // The query runs through the deferred context because that is where GL is owned. Capturing by
    // reference works since ExecuteAndWait returns only after the lambda has run.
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
    // Lets the frames that may still hold the newly created target pass, so the reset further down
    // really drops the last reference.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(m_main->BeginFrame());
        m_main->EndFrame();
    }
    ASSERT_TRUE(m_main->BeginFrame());
    // -1 means the recorded call has not run, 0 that the framebuffer was gone and 1 that it was
    // there. The shared pointer keeps the value alive for a lambda that runs later.
    auto seen = std::make_shared<std::atomic<int>>(-1);
    // A recorded use of the framebuffer, replayed after the reference is gone.
    m_main->Run([framebuffer, seen](DeferredRenderContext_OGL&) { seen->store(glIsFramebuffer(framebuffer) ? 1 : 0); });
    // The last reference goes here on the recording thread, while the frame that uses the
    // framebuffer is still open. The release must wait until that frame has been replayed.
    target.reset();
    // The recording thread's own context finishes its GL work: nothing of the target may have
    // gone from here.
    if (platform::GLContext::Current()) {
        glFinish();
    }
    m_main->EndFrame();
    // One more frame gives the pending release its turn after the frame with the recorded use.
    ASSERT_TRUE(m_main->BeginFrame());
    m_main->EndFrame();
    EXPECT_EQ(seen->load(), 1) << "the framebuffer went before the frame that used it";
    // The two checks bound the release from both sides: not before the recorded use, and not put
    // off beyond this point.
    EXPECT_FALSE(IsFramebuffer(framebuffer)) << "the framebuffer was never released";
}

}  // namespace
}  // namespace mrv

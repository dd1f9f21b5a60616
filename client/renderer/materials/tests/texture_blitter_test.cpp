// The texture blitter on Mesa through a deferring device: blits recorded on "Main", replayed on
// the render thread, then read back. Expected pixels come from the 2 x 2 source pattern (point
// sampled, bottom row first) and GL's depth-range transform worked out by hand.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/materials/TextureBlitter.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/tests/DeferredDrawFixture.h"

namespace mrv {
namespace {

using test::Pixel;

// kClear has alpha 0, like the clears to 0, 0, 0, 0 in these tests, so an untouched pixel differs
// from any opaque colour, black included.
constexpr Pixel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kClear{0, 0, 0, 0};

// Allows a difference of 2 in each channel, alpha included, for rounding on the way through the
// shader and the target.
bool Near(const Pixel& a, const Pixel& b)
{
    for (int i = 0; i < 4; ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > 2) return false;
    }
    return true;
}

// Each test records blits with test::RecordFrame and reads the target back afterwards. The fixture
// owns what the blits share: the blitter, a template item whose state they draw with, and the
// source pattern. GL objects are made and deleted through ExecuteAndWait, so the calls run on the
// render thread.
class TextureBlitterTest : public test::DeferredDrawTest {
protected:
    void SetUp() override
    {
        // The base comes first: the texture upload and the default render states below need the
        // device and context to exist.
        DeferredDrawTest::SetUp();
        // 2 x 2: red, green / blue, white (bottom row first).
        const uint32_t quadrants[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
        // The lowest byte is red, so 0xFF0000FF is opaque red and 0xFFFF0000 opaque blue. GL takes
        // the first row of texels as the bottom one.
        MakeTexture(m_pattern, 2, 7, quadrants);
        m_blitter = std::make_unique<TextureBlitter>();
        // With culling off, the quad is drawn whichever way its vertices wind.
        m_template.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
    }
    void TearDown() override
    {
        // The blitter is destroyed inside a recorded frame, so whatever its destructor records is
        // still replayed. This, and the pattern's deletion, must come before the base tears the
        // context down.
        test::RecordFrame(*c, [&] { m_blitter.reset(); });
        m_template.Reset();
        c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { m_pattern.DeleteGL(); });
        DeferredDrawTest::TearDown();
    }

    // A side x side texture of the format made on the render thread.
    void MakeTexture(Texture2D_OGL& texture, int32_t side, int32_t format, const void* texels)
    {
        // The wait keeps `texture` and `texels` valid until the upload is done. The assertion
        // inside the lambda leaves just the lambda, and the outer one just this helper, so a
        // failure here does not stop a test that calls it.
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         TextureDesc desc;
                         desc.width = desc.height = side;
                         desc.format = format;
                         ASSERT_TRUE(texture.CreateGL(desc, texels));
                     }).value);
    }

    // Point sampling gives hard edges between the four texels, so the colour of every target pixel
    // can be predicted.
    const SamplerState* Point() const { return &GetDefaultRenderStates()->m_pointClampSampler; }

    // Pixels of a w x h target whose quadrants should show the pattern inside `v`, and clear
    // outside it; answers the number of pixels that differ.
    int CountPatternMisses(const std::vector<Pixel>& pixels, int32_t w, int32_t h, const Viewport& v)
    {
        int misses = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                Pixel expected = kClear;
                // The far edges are exclusive: a viewport at x 128 with width 256 covers pixels
                // 128 to 383.
                if (x >= v.x && x < v.x + v.width && y >= v.y && y < v.y + v.height) {
                    // Doubling the offset avoids halving the width. For x 128 and width 256, pixel
                    // 255 gives 254 and is left, pixel 256 gives 256 and is right.
                    const bool right = (x - v.x) * 2 >= v.width;
                    const bool top = (y - v.y) * 2 >= v.height;
                    expected = top ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
                }
                if (!Near(test::At(pixels, w, x, y), expected)) ++misses;
            }
        }
        return misses;
    }

    // Render thread: depth and stencil of one pixel of the target.
    static void ReadDepthStencil(DeferredRenderContext_OGL& ctx, const RenderTarget_OGL* target, int32_t x, int32_t y,
                                 float& depth, uint8_t& stencil)
    {
        // glReadPixels reads the bound framebuffer, so the target is bound directly, behind the
        // back of the context's state record.
        glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
        // Binds again what the context's state record says is bound. Otherwise the record and GL
        // would disagree, and a later draw could skip a bind it needs.
        glBindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
    }

    // Held by pointer so that TearDown can choose the moment of its destruction.
    std::unique_ptr<TextureBlitter> m_blitter;
    // Passed to every blit as the source of its render state. A test that needs another state,
    // such as a different depth test, changes it here.
    RenderItem m_template;
    Texture2D_OGL m_pattern{"Pattern"};
};

// The strip runs top left, top right, bottom left, bottom right. Texture v is 1 at the top, so the
// source's first row ends up at the bottom of the target.
TEST_F(TextureBlitterTest, QuadBuffersHoldTheStripOverTheWholeViewport)
{
    // x, y, z, u, v per vertex; the coloured quad adds white.
    const float plain[20] = {-1, 1, 0, 0, 1, 1, 1, 0, 1, 1, -1, -1, 0, 0, 0, 1, -1, 0, 1, 0};
    std::vector<float> coloured;
    // Builds the coloured quad from the plain one: 5 floats copied and 4 ones added per vertex, 36
    // floats in all.
    for (int v = 0; v < 4; ++v) {
        coloured.insert(coloured.end(), plain + v * 5, plain + v * 5 + 5);
        coloured.insert(coloured.end(), {1, 1, 1, 1});
    }
    std::vector<float> plainBack(20), colouredBack(36);
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     glBindBuffer(GL_ARRAY_BUFFER, m_blitter->GetPlainBuffer().GetName());
                     // 4 vertices x 5 floats x 4 bytes = 80; with colour, 4 x 9 x 4 = 144.
                     glGetBufferSubData(GL_ARRAY_BUFFER, 0, 80, plainBack.data());
                     glBindBuffer(GL_ARRAY_BUFFER, m_blitter->GetColouredBuffer().GetName());
                     glGetBufferSubData(GL_ARRAY_BUFFER, 0, 144, colouredBack.data());
                     glBindBuffer(GL_ARRAY_BUFFER, 0);
                 }).value);
    EXPECT_EQ(m_blitter->GetPlainBuffer().m_size, 80u);
    EXPECT_EQ(m_blitter->GetColouredBuffer().m_size, 144u);
    EXPECT_EQ(plainBack, std::vector<float>(plain, plain + 20));
    EXPECT_EQ(colouredBack, coloured);
}

TEST_F(TextureBlitterTest, WithoutAViewportTheBlitCoversTheTargetExactly)
{
    // Width and height differ, so mixing them up would show in the recorded viewport.
    RenderTargetHandle target = test::MakeTarget(512, 256);
    Viewport recorded;
    test::RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(target.get(), 0, 0, 0, 0);
        EXPECT_TRUE(m_blitter->Blit(*c, m_template, target.get(), &m_pattern, Point(), nullptr));
        // Copied during recording, straight after the blit, before anything later can change it.
        recorded = c->m_recordedViewport;
    });
    EXPECT_EQ(recorded.x, 0);
    EXPECT_EQ(recorded.y, 0);
    EXPECT_EQ(recorded.width, 512);
    EXPECT_EQ(recorded.height, 256);
    EXPECT_EQ(recorded.nearDepth, 0.0f);
    EXPECT_EQ(recorded.farDepth, 1.0f);
    const Viewport whole{0, 0, 512, 256, 0.0f, 1.0f};
    EXPECT_EQ(CountPatternMisses(test::ReadTarget(*c, target.get(), 512, 256), 512, 256, whole), 0);

    // A given viewport bounds the quad.
    const Viewport part{128, 64, 256, 128, 0.0f, 1.0f};
    // The target is cleared again, because the full-size blit above would otherwise still show
    // outside the smaller viewport and count as misses.
    test::RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(target.get(), 0, 0, 0, 0);
        EXPECT_TRUE(m_blitter->Blit(*c, m_template, target.get(), &m_pattern, Point(), &part));
    });
    EXPECT_EQ(CountPatternMisses(test::ReadTarget(*c, target.get(), 512, 256), 512, 256, part), 0);
}

TEST_F(TextureBlitterTest, WithoutATargetTheBlitDrawsTheDefaultFramebuffer)
{
    Texture2D_OGL solid("Solid");
    const uint8_t rgba[4] = {200, 100, 50, 255};
    MakeTexture(solid, 1, 7, rgba);
    Viewport recorded;
    // A marker that is never dereferenced. The expected answer is null, so starting from null
    // would prove nothing.
    const RenderTarget_OGL* recordedTarget = reinterpret_cast<const RenderTarget_OGL*>(1);
    test::RecordFrame(*c, [&] {
        EXPECT_TRUE(m_blitter->Blit(*c, m_template, nullptr, &solid, Point(), nullptr));
        recorded = c->m_recordedViewport;
        recordedTarget = c->m_recordedRenderTarget;
    });
    EXPECT_EQ(recordedTarget, nullptr);
    // Without target or viewport, the size comes from the surface.
    EXPECT_EQ(recorded.width, c->Immediate().m_surface.width);
    EXPECT_EQ(recorded.height, c->Immediate().m_surface.height);
    EXPECT_EQ(recorded.width, kSize);
    // The same blit once more, read back before anything else binds.
    Pixel corner{};
    test::RecordFrame(*c, [&] {
        EXPECT_TRUE(m_blitter->Blit(*c, m_template, nullptr, &solid, Point(), nullptr));
        // Run places the read in the recorded stream behind the blit, so it is replayed after the
        // draw and in the same frame. `corner` is captured by reference and examined once
        // RecordFrame has returned.
        c->Run([&corner](DeferredRenderContext_OGL& ctx) {
            // The default framebuffer's name is taken from the context, not assumed to be 0.
            glBindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_defaultFramebuffer);
            glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner.data());
            glBindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
        });
    });
    EXPECT_TRUE(Near(corner, Pixel{200, 100, 50, 255}))
        << int(corner[0]) << " " << int(corner[1]) << " " << int(corner[2]) << " " << int(corner[3]);
    // The texture is a local, so its GL object is deleted on the render thread before it goes out
    // of scope.
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { solid.DeleteGL(); });
}

TEST_F(TextureBlitterTest, ADepthSourceClearsDepthAndStencilThenWritesItsDepths)
{
    if (!GetRenderDevice()->m_hasFragmentDepth) GTEST_SKIP() << "the driver cannot write fragment depth";
    RenderTargetHandle target = test::MakeTarget(kSize, kSize, 7, 14);
    ASSERT_TRUE(target->HasDepth());
    Texture2D_OGL depthSource("DepthSource");
    // Bottom row 0.25, 0.5; top row 0.75, 1.0.
    const float depths[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The source holds one float per texel, which the blit writes as fragment depth instead of
    // colour.
    MakeTexture(depthSource, 2, 10, depths);
    test::RecordFrame(*c, [&] {
        // Depth 0.1 everywhere would let no source depth pass GL_LESS, stencil 7 would stay:
        // the blit's own clear must come first.
        c->ClearRenderTargetDepthStencil(target.get(), 7, 2 | 4, 0.1f);
        EXPECT_TRUE(m_blitter->Blit(*c, m_template, target.get(), &depthSource, Point(), nullptr));
    });
    // One point well inside each quadrant, in the order of `depths`: bottom left, bottom right,
    // top left, top right.
    const int32_t points[4][2] = {{10, 10}, {50, 10}, {10, 50}, {50, 50}};
    for (int i = 0; i < 4; ++i) {
        // Neither start value is an expected result, so a read that did nothing fails.
        float depth = -1.0f;
        uint8_t stencil = 99;
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                         ReadDepthStencil(ctx, target.get(), points[i][0], points[i][1], depth, stencil);
                     }).value);
        EXPECT_NEAR(depth, depths[i], 1e-5f) << "point " << i;
        EXPECT_EQ(stencil, 0) << "point " << i;
    }
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { depthSource.DeleteGL(); });
}

TEST_F(TextureBlitterTest, BlitWithDepthClampsTheDepthIntoZeroToOne)
{
    RenderTargetHandle target = test::MakeTarget(kSize, kSize, 7, 14);
    // The depths written here are 0.5, 0.75 and 1.0, all behind the 0.3 the target is cleared to.
    // A GL_LESS test would reject them; this state lets them through.
    m_template.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthAlwaysDepthStencil;
    ShaderProgram_OGL* program = Program(PRIM_SHADER_UV_EXPLICITDEPTH);
    const int32_t location = program->GetUniformLocation(UniformName("uExplicitDepth"));
    // A location of -1 would mean that the program has no such uniform, and the value could not be
    // queried below.
    ASSERT_GE(location, 0);
    struct Case {
        float asked;
        float uniform;  // the clamped value the program gets
        float window;   // clip z = uniform * w, window depth (z + 1) / 2 over the range 0 .. 1
    };
    // 1.5 is clamped to 1 and lands at (1 + 1) / 2 = 1; -0.2 is clamped to 0 and lands at 0.5; 0.5
    // is in range and lands at 0.75.
    const Case cases[] = {{1.5f, 1.0f, 1.0f}, {-0.2f, 0.0f, 0.5f}, {0.5f, 0.5f, 0.75f}};
    for (const Case& k : cases) {
        test::RecordFrame(*c, [&] {
            c->ClearRenderTargetColour(target.get(), 0, 0, 0, 0);
            // 0.3 is none of the expected window depths, so a blit that writes no depth is
            // noticed.
            c->ClearRenderTargetDepthStencil(target.get(), 0, 2, 0.3f);
            EXPECT_TRUE(m_blitter->BlitWithDepth(*c, m_template, target.get(), &m_pattern, nullptr, k.asked));
        });
        float uniform = -1.0f;
        float depth = -1.0f;
        uint8_t stencil = 0;
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                         // A uniform's value stays with its program after the draw, so it can be
                         // queried once the frame has been replayed.
                         glGetUniformfv(program->GetProgramName(), location, &uniform);
                         ReadDepthStencil(ctx, target.get(), 40, 20, depth, stencil);
                     }).value);
        // Compared exactly: clamping gives 0 or 1 itself, and 0.5 passes unchanged.
        EXPECT_EQ(uniform, k.uniform) << "asked " << k.asked;
        EXPECT_NEAR(depth, k.window, 1e-5f) << "asked " << k.asked;
        // The texture's own (filtering) sampler: texels are pure only near the corners.
        const std::vector<Pixel> pixels = test::ReadTarget(*c, target.get(), kSize, kSize);
        EXPECT_TRUE(Near(test::At(pixels, kSize, 4, 4), kRed)) << "asked " << k.asked;
        EXPECT_TRUE(Near(test::At(pixels, kSize, 59, 4), kGreen)) << "asked " << k.asked;
        EXPECT_TRUE(Near(test::At(pixels, kSize, 4, 59), kBlue)) << "asked " << k.asked;
        EXPECT_TRUE(Near(test::At(pixels, kSize, 59, 59), kWhite)) << "asked " << k.asked;
    }
}

TEST_F(TextureBlitterTest, BlitsOfOneLayoutKeepTheVertexArrayAndAColourLayoutReadsTheColouredQuad)
{
    if (!GetRenderDevice()->m_useGeometryVertexArrays) GTEST_SKIP() << "the device binds no geometry vertex arrays";
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    // The first replay makes the vertex array; later blits find it.
    test::RecordFrame(*c, [&] { m_blitter->Blit(*c, m_template, target.get(), &m_pattern, Point(), nullptr); });
    // These pointers serve as identities: the test compares which vertex array and buffer each
    // blit used and never looks inside them.
    const VertexArrayObject_OGL* first = nullptr;
    const VertexArrayObject_OGL* second = nullptr;
    const VertexArrayObject_OGL* coloured = nullptr;
    const Buffer_OGL* colouredBuffer = nullptr;
    test::RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(target.get(), 0, 0, 0, 0);
        EXPECT_TRUE(m_blitter->Blit(*c, m_template, target.get(), &m_pattern, Point(), nullptr));
        // Read right after each blit, because the next one may put another vertex array into the
        // same binding.
        first = m_blitter->GetGeometryBinding().m_vertexArray.get();
        EXPECT_TRUE(m_blitter->Blit(*c, m_template, target.get(), &m_pattern, Point(), nullptr));
        second = m_blitter->GetGeometryBinding().m_vertexArray.get();
        // Another layout (position, texture, colour) through the caller's program.
        EXPECT_TRUE(m_blitter->BlitRegion(*c, m_template, target.get(), &m_pattern, "sTexture",
                                          Program(PRIM_SHADER_UV_COLOUR), Point(), nullptr));
        coloured = m_blitter->GetGeometryBinding().m_vertexArray.get();
        colouredBuffer = m_blitter->GetGeometryBinding().m_vertexBuffers[0];
    });
    // Without this, two null pointers would pass the equality check below.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    // A vertex array records the attribute layout, so a program that also reads a colour needs one
    // of its own.
    EXPECT_NE(coloured, first);
    // The blitter must switch quads too: the plain one has no colour for the third attribute.
    EXPECT_EQ(colouredBuffer, &m_blitter->GetColouredBuffer());
    // Texture times the white vertex colour: the pattern unchanged.
    const Viewport whole{0, 0, kSize, kSize, 0.0f, 1.0f};
    // All three blits cover the whole target, so the pixels read are those of the last one, drawn
    // from the coloured quad.
    EXPECT_EQ(CountPatternMisses(test::ReadTarget(*c, target.get(), kSize, kSize), kSize, kSize, whole), 0);
}

TEST_F(TextureBlitterTest, ACubeTargetShowsTheSourceFaceNamedByTheArgument)
{
    // One colour a face, each face 4 x 4.
    const uint32_t colours[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u};
    // These vectors own the texels that `data` points to, so they must live until CreateGL has
    // run.
    std::vector<uint32_t> faces[6];
    const void* data[6];
    for (int f = 0; f < 6; ++f) {
        faces[f].assign(16, colours[f]);
        data[f] = faces[f].data();
    }
    TextureCube_OGL source("CubeSource");
    // All six faces are uploaded by one CreateGL call, which takes an array of six pointers for a
    // cube.
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     TextureDesc desc;
                     desc.width = desc.height = 4;
                     desc.format = 7;
                     ASSERT_TRUE(source.CreateGL(desc, data));
                 }).value);
    TextureDesc colour;
    colour.width = colour.height = 8;
    colour.format = 7;
    RenderTargetHandle cube = MakeSharedRenderTarget();
    ASSERT_TRUE(cube->Create("CubeTarget", GL_TEXTURE_CUBE_MAP, &colour, 1, nullptr, 0).value);
    // The target is cleared on each pass, so the colour of the previous face cannot pass for the
    // new one.
    for (int32_t face = 0; face < 6; ++face) {
        test::RecordFrame(*c, [&] {
            c->ClearRenderTargetColour(cube.get(), 0, 0, 0, 0);
            EXPECT_TRUE(m_blitter->Blit(*c, m_template, cube.get(), &source, Point(), nullptr, face));
        });
        const std::vector<Pixel> pixels = test::ReadTarget(*c, cube.get(), 8, 8);
        const uint32_t v = colours[face];
        // Takes the colour apart from the lowest byte up: 0xFF00FFFF, face 3, gives 255, 255, 0.
        const Pixel expected{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 255};
        for (const auto& [x, y] : {std::pair{1, 1}, std::pair{6, 1}, std::pair{1, 6}, std::pair{6, 6}}) {
            EXPECT_TRUE(Near(test::At(pixels, 8, x, y), expected)) << "face " << face << " at " << x << ", " << y;
        }
    }
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { source.DeleteGL(); });
}

TEST_F(TextureBlitterTest, AMultisampleSourceIsCopiedThroughTheMultisampleProgram)
{
    if (!GetRenderDevice()->m_hasMultisampleTextures) GTEST_SKIP() << "the driver has no multisample textures";
    RenderTargetHandle ms = test::MakeTarget(8, 8, 7, 0, 4);
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                     // Fills the samples with magenta by a clear on the immediate context, so no
                     // draw is needed to prepare the source.
                     ctx.Immediate().BindAndClearColour(ms.get(), 1, 0, 1, 1);
                 }).value);
    const Texture_OGL* source = ms->GetColourTexture(0);
    // Makes sure the source really is multisampled; with an ordinary texture the blit would not
    // exercise the multisample program.
    ASSERT_EQ(source->GetTarget(), GLenum(GL_TEXTURE_2D_MULTISAMPLE));
    const Buffer_OGL* buffer = nullptr;
    test::RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(target.get(), 0, 0, 0, 0);
        // No sampler is passed: GL reads multisample textures by texel fetch, which uses no
        // filtering or wrapping.
        EXPECT_TRUE(m_blitter->Blit(*c, m_template, target.get(), source, nullptr, nullptr));
        buffer = m_blitter->GetGeometryBinding().m_vertexBuffers[0];
    });
    // The texel fetch times the coloured quad's white.
    EXPECT_EQ(buffer, &m_blitter->GetColouredBuffer());
    const std::vector<Pixel> pixels = test::ReadTarget(*c, target.get(), kSize, kSize);
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{61, 2}, std::pair{2, 61}, std::pair{61, 61}, std::pair{32, 32}}) {
        EXPECT_TRUE(Near(test::At(pixels, kSize, x, y), Pixel{255, 0, 255, 255})) << x << ", " << y;
    }
    // Without multisample textures on the device the plain program and quad are taken.
    test::CapabilityOverride none(&RenderDevice_OGL::m_hasMultisampleTextures, false);
    // The blit's result is not checked here, because the point is which quad was chosen. The
    // source is still a multisample texture; the device's flag alone makes the difference.
    test::RecordFrame(*c, [&] {
        m_blitter->Blit(*c, m_template, target.get(), source, nullptr, nullptr);
        buffer = m_blitter->GetGeometryBinding().m_vertexBuffers[0];
    });
    EXPECT_EQ(buffer, &m_blitter->GetPlainBuffer());
}

TEST_F(TextureBlitterTest, TargetsOfOtherKindsDrawNothing)
{
    TextureDesc colour;
    colour.width = colour.height = 8;
    // Two layers, for a target that is neither 2-D, cube nor multisample.
    colour.depth = 2;
    colour.format = 7;
    RenderTargetHandle array = MakeSharedRenderTarget();
    ASSERT_TRUE(array->Create("ArrayTarget", GL_TEXTURE_2D_ARRAY, &colour, 1, nullptr, 0).value);
    ShaderProgram_OGL* uv = Program(PRIM_SHADER_UV);
    // All three entry points must refuse the target by returning false.
    test::RecordFrame(*c, [&] {
        EXPECT_FALSE(m_blitter->Blit(*c, m_template, array.get(), &m_pattern, Point(), nullptr));
        EXPECT_FALSE(m_blitter->BlitWithDepth(*c, m_template, array.get(), &m_pattern, nullptr, 0.5f));
        EXPECT_FALSE(m_blitter->BlitRegion(*c, m_template, array.get(), &m_pattern, "sTexture", uv, Point(), nullptr));
    });
    if (GetRenderDevice()->m_hasMultisampleTextures) {
        // The caller's program takes only plain 2-D targets.
        RenderTargetHandle ms = test::MakeTarget(8, 8, 7, 0, 4);
        test::RecordFrame(*c, [&] {
            // The same multisample target is refused by BlitRegion and accepted by BlitWithDepth,
            // so the check on the target's kind differs between the entry points.
            EXPECT_FALSE(m_blitter->BlitRegion(*c, m_template, ms.get(), &m_pattern, "sTexture", uv, Point(), nullptr));
            EXPECT_TRUE(m_blitter->BlitWithDepth(*c, m_template, ms.get(), &m_pattern, nullptr, 0.5f));
        });
    }
}

TEST_F(TextureBlitterTest, DeviceLossReleasesTheQuadsAndTheResetMakesThemAgain)
{
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::RecordFrame(*c, [&] {
        // A blit goes first, so the geometry binding is in use and the reset has something to
        // drop.
        m_blitter->Blit(*c, m_template, target.get(), &m_pattern, Point(), nullptr);
        m_blitter->OnDeviceReset(0);
    });
    // Name 0 means that no GL buffer is held.
    EXPECT_EQ(m_blitter->GetPlainBuffer().GetName(), 0u);
    EXPECT_EQ(m_blitter->GetColouredBuffer().GetName(), 0u);
    EXPECT_EQ(m_blitter->GetGeometryBinding().m_vertexArray, nullptr);
    // The remembered buffer names must go as well. GL may hand out an old name again, and a match
    // with a stale entry would make the binding look current.
    EXPECT_EQ(m_blitter->GetGeometryBinding().m_vertexBufferNames[0], uint32_t(-1));
    // The second half of the pair: 0 released the quads, 1 makes them again, and their names are
    // valid as soon as the call returns.
    m_blitter->OnDeviceReset(1);
    EXPECT_NE(m_blitter->GetPlainBuffer().GetName(), 0u);
    EXPECT_NE(m_blitter->GetColouredBuffer().GetName(), 0u);
    // Non-zero names do not prove the contents; drawing the pattern again shows that the vertices
    // were uploaded and the geometry rebuilt.
    test::RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(target.get(), 0, 0, 0, 0);
        EXPECT_TRUE(m_blitter->Blit(*c, m_template, target.get(), &m_pattern, Point(), nullptr));
    });
    const Viewport whole{0, 0, kSize, kSize, 0.0f, 1.0f};
    EXPECT_EQ(CountPatternMisses(test::ReadTarget(*c, target.get(), kSize, kSize), kSize, kSize, whole), 0);
}

TEST_F(TextureBlitterTest, ABlitAfterTheLastProgramWasDestroyedDrawsThroughTheNewOne)
{
    // A caller's program of the plain layout that shows the source's red channel only.
    const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() +
                           "attribute vec3 aPos;\nattribute vec2 aTexCoord;\nout vec2 vTexCoord;\n"
                           "void main() {\n    gl_Position = vec4(aPos, 1.0);\n    vTexCoord = aTexCoord;\n}\n";
    // Green and blue are written as 0 and alpha as 1, so the output cannot be mistaken for that of
    // the blitter's own program.
    const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
                           "uniform sampler2D sSource;\nin vec2 vTexCoord;\n"
                           "void main() {\n    gl_FragColor = vec4(texture2D(sSource, vTexCoord).r, 0.0, 0.0, 1.0);\n}\n";
    auto doomed = std::make_unique<ShaderProgram_OGL>("BlitRedOnly");
    // Uses the vertex layout of the plain uv program, so the plain quad fits and the blit after it
    // needs the same layout.
    ASSERT_TRUE(doomed->CreateFromSource(vs, fs, Program(PRIM_SHADER_UV)->GetVertexLayout(), 0));
    // The program has to be finished before the blit below draws with it.
    doomed->WaitUntilReady();
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    test::RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(target.get(), 0, 0, 0, 0);
        EXPECT_TRUE(m_blitter->BlitRegion(*c, m_template, target.get(), &m_pattern, "sSource", doomed.get(), Point(),
                                          nullptr));
    });
    const std::vector<Pixel> redOnly = test::ReadTarget(*c, target.get(), kSize, kSize);
    // Red and white both have full red and come out red; blue has none and comes out as opaque
    // black.
    EXPECT_TRUE(Near(test::At(redOnly, kSize, 4, 4), kRed));
    EXPECT_TRUE(Near(test::At(redOnly, kSize, 59, 59), kRed));
    EXPECT_TRUE(Near(test::At(redOnly, kSize, 4, 59), Pixel{0, 0, 0, 255}));
    // The blitter must not read the destroyed program's layout for the next blit.
    doomed.reset();
    // The blitter last drew with a program that is now gone, so this blit has to take its layout
    // from the program it uses itself.
    test::RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(target.get(), 0, 0, 0, 0);
        EXPECT_TRUE(m_blitter->Blit(*c, m_template, target.get(), &m_pattern, Point(), nullptr));
    });
    const Viewport whole{0, 0, kSize, kSize, 0.0f, 1.0f};
    // Green, blue and white are back, which the destroyed program could not have drawn.
    EXPECT_EQ(CountPatternMisses(test::ReadTarget(*c, target.get(), kSize, kSize), kSize, kSize, whole), 0);
}

}  // namespace
}  // namespace mrv

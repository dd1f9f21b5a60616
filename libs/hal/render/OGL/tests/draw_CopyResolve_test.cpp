// Texture copies, render-target resolves and depth down-sampling on real Mesa, with the
// probed capabilities forced on and off: each of glCopyImageSubData, glBlitFramebuffer and the
// context's copy programs must give the same pixels, and the path the choice rules name.
#include <GL/glew.h>

#include <thread>
#include <vector>

#include "DeferredDrawFixture.h"
#include "hal/render/OGL/commands/CopyPrograms.h"

namespace mrv {
namespace {

using test::CapabilityOverride;
using test::Pixel;

constexpr Pixel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};

// The helpers issue GL calls directly, so they run inside a callable on the render thread. The
// readers return their results by value, which lets the assertions run on the test thread once
// ExecuteAndWait has come back.
class CopyResolveTest : public test::DeferredDrawTest {
protected:
    // Render thread: blue, with a red square at (8, 8) of 16 x 16.
    static void PaintSource(DeferredRenderContext_OGL& ctx, RenderTarget_OGL* target) {
        // The blue clear comes before the scissor is set, because a scissor box limits clears too.
        // Red then reaches x and y from 8 to 23 and the rest stays blue.
        ctx.Immediate().BindAndClearColour(target, 0, 0, 1, 1);
        ctx.Immediate().SetScissor(true, 8, 8, 16, 16);
        ctx.Immediate().ClearColour(1, 0, 0, 1);
        // Left enabled, the box would also clip whatever clears, blits and draws come next.
        ctx.Immediate().SetScissor(false, 0, 0, 0, 0);
    }
    // Reads level 0 as four bytes per pixel, rows running from y = 0 upwards. The texture stays
    // bound to GL_TEXTURE_2D afterwards, so a caller that deletes it or cares about the binding
    // has to unbind it.
    static std::vector<Pixel> ReadTexture(const Texture_OGL& t) {
        std::vector<Pixel> pixels(static_cast<size_t>(t.GetDesc().width * t.GetDesc().height));
        glBindTexture(GL_TEXTURE_2D, t.GetGLName());
        // With an alignment of one the rows follow each other without padding, which is the layout
        // the width times height vector has room for. The setting stays in force after the return.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // Reads one depth value through the target's own framebuffer. The start value of -1 lies
    // outside the 0 to 1 depth range, so a read that writes nothing cannot pass for a real depth.
    static float ReadDepth(DeferredRenderContext_OGL& ctx, const RenderTarget_OGL* target, int32_t x, int32_t y) {
        float d = -1.0f;
        glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        // The immediate context keeps a record of the framebuffer it has bound. The raw bind above
        // went past that record, so the recorded one is bound again to keep GL and the record in
        // agreement.
        glBindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
        return d;
    }
};

// The source rectangle is exactly the red square, so a wrong source offset would bring in blue. It
// lands at (4, 4) with 16 pixels a side and covers 4 to 19: (19, 19) is the last red pixel, while
// (20, 20) and (2, 2) must keep the black they started with.
TEST_F(CopyResolveTest, CopyTextureRegionByCopyImageAndByCopyTexSubImage) {
    RenderTargetHandle source = test::MakeTarget(kSize, kSize);
    for (bool copyImage : {true, false}) {
        CapabilityOverride force(&RenderDevice_OGL::m_useCopyImageForTextureCopy, copyImage);
        Texture2D_OGL dest("CopyDest");
        std::vector<test::Pixel> pixels;
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                         TextureDesc desc;
                         desc.width = desc.height = 32;
                         desc.format = 7;
                         // In little-endian memory 0xFF000000 is the bytes 0, 0, 0, 255, opaque
                         // black in RGBA8. Giving the texture known contents is what lets the test
                         // see that pixels outside the region are left alone.
                         const std::vector<uint32_t> black(32 * 32, 0xFF000000u);
                         ASSERT_TRUE(dest.CreateGL(desc, black.data()));
                         // This also leaves the source as the bound target. CopyTextureRegion
                         // takes no source argument and reads from that target.
                         PaintSource(ctx, source.get());
                         test::ResetGLCounts();
                         ctx.Immediate().CopyTextureRegion(&dest, 0, 4, 4, 8, 8, 16, 16, -1);
                         pixels = ReadTexture(dest);
                         // The texture is unbound and deleted here because GL calls need the
                         // thread on which the context is current; the object itself goes out of
                         // scope on the test thread.
                         glBindTexture(GL_TEXTURE_2D, 0);
                         dest.DeleteGL();
                     }).value);
        EXPECT_EQ(test::At(pixels, 32, 4, 4), kRed) << "copy image " << copyImage;
        EXPECT_EQ(test::At(pixels, 32, 19, 19), kRed);
        EXPECT_EQ(test::At(pixels, 32, 20, 20), (Pixel{0, 0, 0, 255}));
        EXPECT_EQ(test::At(pixels, 32, 2, 2), (Pixel{0, 0, 0, 255}));
    }
}

// The copy names only its destination, so the recording has to carry the source along with it.
// Green arrives in the destination only if the replay runs the clear first and then copies from
// the target that was bound when the copy was recorded.
TEST_F(CopyResolveTest, RecordedCopyReplaysFromTheTargetBoundAtRecording) {
    RenderTargetHandle source = test::MakeTarget(kSize, kSize);
    Texture2D_OGL dest("CopyDest");
    TextureDesc desc;
    desc.width = desc.height = 16;
    desc.format = 7;
    // No pixels are passed, so the contents are undefined until the copy writes them.
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { dest.CreateGL(desc, nullptr); }).value);
    test::RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(source.get(), 0, 1, 0, 1);
        c->SetRenderTarget(source.get());
        c->CopyTextureRegion(&dest, 0, 0, 0, 0, 0, 0, 16, 16, -1);
    });
    std::vector<Pixel> pixels;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     pixels = ReadTexture(dest);
                     dest.DeleteGL();
                 }).value);
    EXPECT_EQ(test::At(pixels, 16, 8, 8), kGreen);
}

// The calls of the calling thread that drop a texture's contents or write into one, in order,
// while it lives: each with its GL entry point and its first argument (a texture name for
// glInvalidateTexImage).
class WriteCallLog {
public:
    struct Call {
        GLFunction function;
        // The first argument differs in kind from one entry point to the next: for
        // glCopyImageSubData it is the source name, for glBlitFramebuffer the left source edge and
        // for glDrawArrays the primitive mode.
        uint64_t first;
    };
    // Construct the log on the thread whose calls are wanted. The thread id and the empty list are
    // set before the shims go in, since a shim uses both from its first call. One log may live at
    // a time: a second would save the shim itself as the original, and the call would then recurse
    // without end.
    WriteCallLog() {
        s_thread = std::this_thread::get_id();
        s_calls.clear();
        Install<GLFunction::InvalidateTexImage>(gl.InvalidateTexImage);
        Install<GLFunction::CopyImageSubData>(gl.CopyImageSubData);
        Install<GLFunction::BlitFramebuffer>(gl.BlitFramebuffer);
        Install<GLFunction::DrawArrays>(gl.DrawArrays);
    }
    ~WriteCallLog() {
        Restore<GLFunction::InvalidateTexImage>(gl.InvalidateTexImage);
        Restore<GLFunction::CopyImageSubData>(gl.CopyImageSubData);
        Restore<GLFunction::BlitFramebuffer>(gl.BlitFramebuffer);
        Restore<GLFunction::DrawArrays>(gl.DrawArrays);
    }
    // The list is static and the next log clears it, so a caller that wants to keep the calls
    // copies them.
    const std::vector<Call>& Calls() const { return s_calls; }

private:
    // Declared without a body, so that only the specialisation below can be used: a type that is
    // not a pointer to a function with at least one argument does not compile.
    template <GLFunction F, typename P>
    struct Shim;
    // The function id is part of the type, so two entry points with the same signature still get
    // separate shims and separate saved pointers. The first argument must be convertible to an
    // integer.
    template <GLFunction F, typename R, typename First, typename... A>
    struct Shim<F, R (*)(First, A...)> {
        static inline R (*original)(First, A...) = nullptr;
        static R Call(First first, A... args) {
            // The table of entry points is shared by the threads, and the list has no lock. Calls
            // from other threads are therefore passed on without being recorded.
            if (std::this_thread::get_id() == s_thread) {
                s_calls.push_back({F, static_cast<uint64_t>(first)});
            }
            // Returning the result of the original works for void functions as well, so one shim
            // serves every signature.
            return original(first, args...);
        }
    };
    template <GLFunction F, typename P>
    static void Install(P& entry) {
        // The original is saved before the entry is replaced; the other way round, a call could
        // reach the shim while it had nothing to forward to.
        Shim<F, P>::original = entry;
        entry = &Shim<F, P>::Call;
    }
    template <GLFunction F, typename P>
    static void Restore(P& entry) {
        entry = Shim<F, P>::original;
    }
    static inline std::thread::id s_thread;
    static inline std::vector<Call> s_calls;
};

// Which capability set, which flags, which path, from the copy rules.
struct ResolveCase {
    // Becomes the last part of the generated test name, so it must be unique in the list and made
    // of letters, digits or underscores.
    const char* name;
    bool multisample;
    bool copyImageResolve;
    bool copyImageTexture;
    uint32_t flags;
    int32_t path;  // 1 image copy, 2 blit, 3 copy draw
};

class ResolveTest : public CopyResolveTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveTest, ResolvesTheColourByTheExpectedPathIntoTheInvalidatedDestination) {
    const ResolveCase& k = GetParam();
    if (k.multisample && !GetRenderDevice()->m_hasMultisampleTextures) {
        GTEST_SKIP() << "the driver has no multisample textures";
    }
    CapabilityOverride resolve(&RenderDevice_OGL::m_useCopyImageForResolve, k.copyImageResolve);
    CapabilityOverride texture(&RenderDevice_OGL::m_useCopyImageForTextureCopy, k.copyImageTexture);
    // Forced on so that the expected pair of calls, invalidate and then write, does not depend on
    // what the probe found.
    CapabilityOverride invalidate(&RenderDevice_OGL::m_invalidateOtherFramebuffers, true);
    RenderTargetHandle source = test::MakeTarget(kSize, kSize, 7, 0, k.multisample ? 4 : 1);
    RenderTargetHandle dest = test::MakeTarget(kSize, kSize);
    // The quad spans -1 to 0 in x, the left half of the target. After the draw the source is red
    // on the left and green on the right, so the two pixels checked tell a true copy from a plain
    // fill.
    test::ColourQuad quad(-1, -1, 0, 1, 1, 0, 0);
    // No path has this number, so a value that was never filled in fails the check.
    int32_t path = -1;
    std::vector<Pixel> pixels;
    std::vector<WriteCallLog::Call> calls;
    bool canInvalidate = false;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                     // The destination is cleared to black, which is neither expected colour, so a
                     // resolve that writes nothing is noticed. The source is cleared second
                     // because it has to stay bound: ResolveRenderTarget is told only the
                     // destination.
                     ctx.Immediate().BindAndClearColour(dest.get(), 0, 0, 0, 1);
                     ctx.Immediate().BindAndClearColour(source.get(), 0, 1, 0, 1);
                     RenderItem item;
                     quad.Fill(item, Program(PRIM_SHADER_COLOUR), source.get());
                     ctx.Submit(item);
                     ctx.DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);
                     // Taken before the log exists. While the log is installed the entry points to
                     // a shim and is not null, whatever the driver offers.
                     canInvalidate = gl.InvalidateTexImage != nullptr;
                     {
                         // The log covers the resolve alone. The clears, the quad and the
                         // read-back stay outside it, as their GL calls would upset the count of
                         // two.
                         WriteCallLog log;
                         ctx.Immediate().ResolveRenderTarget(dest.get(), k.flags);
                         calls = log.Calls();
                     }
                     path = ctx.Immediate().m_lastResolvePath;
                     pixels = test::ReadTargetNow(ctx, dest.get(), kSize, kSize);
                 }).value);
    EXPECT_EQ(path, k.path);
    EXPECT_EQ(test::At(pixels, kSize, 10, 32), kRed);
    EXPECT_EQ(test::At(pixels, kSize, 50, 32), kGreen);
    // The destination's colour texture (one level) is invalidated first, then written by the
    // path's one call.
    if (!canInvalidate) {
        // The skip comes after the path and pixel checks, so those still count on a driver without
        // this entry point.
        GTEST_SKIP() << "the driver has no glInvalidateTexImage";
    }
    const GLFunction write = k.path == 1 ? GLFunction::CopyImageSubData
                             : k.path == 2 ? GLFunction::BlitFramebuffer
                                           : GLFunction::DrawArrays;
    // An assertion that stops the test, because the lines after it index both entries.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, GLFunction::InvalidateTexImage);
    EXPECT_EQ(calls[0].first, dest->GetColourTexture(0)->GetGLName());
    EXPECT_EQ(calls[1].function, write);
}

// With several samples an image copy does not merge them, so the third case still expects the blit
// although both image copy capabilities are on. Adding COPY_FLAG_NO_BLIT to the first case moves
// it from path 2 to path 3. With one sample either image copy capability is enough by itself, and
// with neither the copy is drawn.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveTest,
    ::testing::Values(ResolveCase{"MultisampleByBlit", true, false, false, GL_COLOR_BUFFER_BIT, 2},
                      ResolveCase{"MultisampleByCopyProgram", true, false, false,
                                  GL_COLOR_BUFFER_BIT | COPY_FLAG_NO_BLIT, 3},
                      ResolveCase{"MultisampleCopyImageDoesNotResolve", true, true, true, GL_COLOR_BUFFER_BIT, 2},
                      ResolveCase{"SingleSampleByCopyImage", false, true, false, GL_COLOR_BUFFER_BIT, 1},
                      ResolveCase{"SingleSampleByTextureCopyImage", false, false, true, GL_COLOR_BUFFER_BIT, 1},
                      ResolveCase{"SingleSampleByCopyProgram", false, false, false, GL_COLOR_BUFFER_BIT, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The destination is cleared to black and the source to blue within the same frame. Blue at (5, 5)
// therefore means that the resolve was replayed after both clears and from the target bound when
// it was recorded.
TEST_F(CopyResolveTest, RecordedResolveReplays) {
    RenderTargetHandle source = test::MakeTarget(kSize, kSize), dest = test::MakeTarget(kSize, kSize);
    test::RecordFrame(*c, [&] {
        c->ClearRenderTargetColour(dest.get(), 0, 0, 0, 1);
        c->ClearRenderTargetColour(source.get(), 0, 0, 1, 1);
        c->SetRenderTarget(source.get());
        c->ResolveRenderTarget(dest.get(), GL_COLOR_BUFFER_BIT);
    });
    EXPECT_EQ(test::At(test::ReadTarget(*c, dest.get(), kSize, kSize), kSize, 5, 5), kBlue);
}

TEST_F(CopyResolveTest, DepthDownsamplingTakesTheLargestOfEachTwoByTwoBlock) {
    if (!GetRenderDevice()->m_hasFragmentDepth) {
        GTEST_SKIP() << "the device cannot write fragment depth";
    }
    RenderTargetHandle source = test::MakeTarget(kSize, kSize, 7, 10);
    RenderTargetHandle dest = test::MakeTarget(kSize / 2, kSize / 2, 7, 10);
    float d00 = -1, d11 = -1, d55 = -1;
    int32_t path = -1;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                     ImmediateRenderContext_OGL_CGL& im = ctx.Immediate();
                     // Depth clears obey the depth write mask, so a known state is set before the
                     // first of them.
                     im.SetDepthStencilState(GetDefaultRenderStates()->m_defaultDepthStencil.m_desc);
                     // Zero is below every depth put into the source, so an untouched destination
                     // fails all three checks. The source is cleared after it and so remains the
                     // bound target that the resolve reads.
                     im.BindAndClearDepthStencil(dest.get(), 0, 2, 0.0f);
                     im.BindAndClearDepthStencil(source.get(), 0, 2, 0.25f);
                     // One pixel only: the odd one out in its block, and in the corner furthest
                     // from the block's origin, so sampling just the first pixel would miss it.
                     im.SetScissor(true, 1, 1, 1, 1);
                     im.ClearDepthStencil(0, 2, 0.75f);
                     im.SetScissor(true, 10, 10, 2, 2);
                     im.ClearDepthStencil(0, 2, 0.5f);
                     im.SetScissor(false, 0, 0, 0, 0);
                     im.ResolveRenderTarget(dest.get(), GL_DEPTH_BUFFER_BIT);
                     path = im.m_lastResolvePath;
                     d00 = ReadDepth(ctx, dest.get(), 0, 0);
                     d11 = ReadDepth(ctx, dest.get(), 1, 1);
                     d55 = ReadDepth(ctx, dest.get(), 5, 5);
                 }).value);
    EXPECT_EQ(path, 3) << "depth into a smaller target draws with the down-sampling program";
    // The tolerance leaves room for the rounding of stored depth values.
    EXPECT_NEAR(d00, 0.75f, 1e-4f);
    EXPECT_NEAR(d11, 0.25f, 1e-4f);
    EXPECT_NEAR(d55, 0.5f, 1e-4f);
}

TEST_F(CopyResolveTest, EqualSizeDepthCopiesByCopyImageOrByTheDepthProgram) {
    for (bool copyImage : {true, false}) {
        CapabilityOverride resolve(&RenderDevice_OGL::m_useCopyImageForResolve, copyImage);
        // Both capabilities are switched together, since either one alone lets a single-sample
        // target be copied as an image. Leaving one on would keep the second pass from reaching
        // the depth program.
        CapabilityOverride texture(&RenderDevice_OGL::m_useCopyImageForTextureCopy, copyImage);
        RenderTargetHandle source = test::MakeTarget(kSize, kSize, 7, 10), dest = test::MakeTarget(kSize, kSize, 7, 10);
        float inside = -1, outside = -1;
        int32_t path = -1;
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                         ImmediateRenderContext_OGL_CGL& im = ctx.Immediate();
                         im.SetDepthStencilState(GetDefaultRenderStates()->m_defaultDepthStencil.m_desc);
                         im.BindAndClearDepthStencil(dest.get(), 0, 2, 0.0f);
                         im.BindAndClearDepthStencil(source.get(), 0, 2, 0.25f);
                         // The box covers 4 to 7 in both directions, so (5, 5) reads the 0.625
                         // written inside it and (20, 20) the 0.25 around it. Both differ from the
                         // destination's own 0.
                         im.SetScissor(true, 4, 4, 4, 4);
                         im.ClearDepthStencil(0, 2, 0.625f);
                         im.SetScissor(false, 0, 0, 0, 0);
                         im.ResolveRenderTarget(dest.get(), GL_DEPTH_BUFFER_BIT);
                         path = im.m_lastResolvePath;
                         inside = ReadDepth(ctx, dest.get(), 5, 5);
                         outside = ReadDepth(ctx, dest.get(), 20, 20);
                     }).value);
        EXPECT_EQ(path, copyImage ? 1 : 3);
        EXPECT_NEAR(inside, 0.625f, 1e-4f) << "copy image " << copyImage;
        EXPECT_NEAR(outside, 0.25f, 1e-4f);
    }
}

}  // namespace
}  // namespace mrv

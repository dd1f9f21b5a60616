// A frame whose draws are dropped on a deferring context over real Mesa: its clears and draws
// leave the pixels of the frame before, its other commands (a texture upload, a read-back) still
// run in order, no buffer swap follows it (the before-swap hook does not run), and the picture
// commands it recorded are counted all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "HalTestSupport.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/device/GLApi.h"

namespace mrv {
namespace {

// Every test gets a device of its own, so counters and hooks set on its context do not carry over
// to the next test. The context pointer comes from that device and is of use only until TearDown
// resets it.
class FrameDropTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::InitHalTestProcess()); }
    void SetUp() override {
        m_device = test::MakeDevice(true);
        ASSERT_NE(m_device, nullptr);
        m_context = m_device->GetMainContext();
        ASSERT_NE(m_context, nullptr);
        // Dropping acts on commands that are recorded first and replayed later, so a context that
        // runs them at once would give these tests nothing to check.
        ASSERT_TRUE(m_context->Defers()) << "the probe turned deferral off";
    }
    void TearDown() override { m_device.reset(); }

    std::unique_ptr<RenderDevice_OGL> m_device;
    DeferredRenderContext_OGL* m_context = nullptr;
};

TEST_F(FrameDropTest, ADroppedFrameKeepsThePixelsAndRunsEverythingElse) {
    RenderTargetHandle target = MakeSharedRenderTarget();
    TextureDesc colour;
    colour.width = colour.height = 8;
    colour.format = 7;  // RGBA8
    ASSERT_TRUE(target->Create("Dropped", GL_TEXTURE_2D, &colour, 1, nullptr, 0).value);
    // Fetched once here and captured by value below, so the read-back binds the framebuffer
    // directly whether or not the frame's own commands are dropped.
    const uint32_t framebuffer = target->GetFramebuffer();
    ASSERT_NE(framebuffer, 0u);

    // The recorded frame numbers the render thread swapped after.
    std::mutex swappedMutex;
    // Filled by the hook on the render thread and read by the test thread at the end, hence the
    // mutex on both sides.
    std::vector<uint64_t> swapped;
    m_context->SetBeforeSwapHook([&](DeferredRenderContext_OGL& ctx) {
        std::lock_guard<std::mutex> lock(swappedMutex);
        swapped.push_back(ctx.GetReplayingBuffer()->m_frameNumber);
    });

    // The target keeps its contents from frame to frame, so each row depends on those before it.
    // Frame 1 clears to green but is dropped and still reads the red of frame 0; frames 3 and 4
    // are dropped one after the other and both read the blue of frame 2.
    struct Case {
        float clear[3];
        bool drop;
        uint8_t want[3];  // the target's pixel at the frame's end
    };
    // By hand: a dropped frame's clear does not land, the next kept one's does.
    const Case cases[] = {
        {{1, 0, 0}, false, {255, 0, 0}},
        {{0, 1, 0}, true, {255, 0, 0}},
        {{0, 0, 1}, false, {0, 0, 255}},
        {{0, 1, 0}, true, {0, 0, 255}},
        {{1, 1, 0}, true, {0, 0, 255}},
        {{0, 1, 1}, false, {0, 255, 255}},
    };
    // Sized in full before the loop, because the recorded callables keep pointers to the elements.
    // Growing these vectors later could move the elements and leave the pointers dangling.
    std::vector<std::array<uint8_t, 4>> seen(std::size(cases));
    std::vector<int> ran(std::size(cases), 0);
    std::vector<uint64_t> frameNumbers(std::size(cases), 0);
    for (size_t f = 0; f < std::size(cases); ++f) {
        const Case& c = cases[f];
        ASSERT_TRUE(m_context->BeginFrame());
        // Read once the frame is open, so that it can be matched with the number the hook takes
        // from the buffer being replayed.
        frameNumbers[f] = m_context->GetRecordedFrames();
        const uint64_t before = m_context->PictureCommands();
        const uint64_t allBefore = DeferredRenderContext_OGL::AllPictureCommands();
        m_context->SetRenderTarget(target.get());
        m_context->ClearColour(c.clear[0], c.clear[1], c.clear[2], 1);
        // The callable may run after this pass of the loop is over, so it captures the pointers by
        // value and not the loop's own variables by reference.
        std::array<uint8_t, 4>* out = &seen[f];
        int* counter = &ran[f];
        m_context->Run([out, counter, framebuffer](DeferredRenderContext_OGL& ctx) {
            ++*counter;
            gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            gl.ReadPixels(2, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out->data());
            // Puts back the framebuffer the immediate context believes is bound, which the raw
            // bind replaced.
            gl.BindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
        });
        // The context's own count must rise by exactly one: the clear counts, while setting the
        // target and Run do not. The total over all contexts gets only a lower limit, as others
        // may add to it.
        EXPECT_EQ(m_context->PictureCommands(), before + 1) << "frame " << f << ": one clear";
        EXPECT_GE(DeferredRenderContext_OGL::AllPictureCommands(), allBefore + 1) << "frame " << f;
        // The decision comes after the clear and the read-back were recorded, so the drop has to
        // reach commands already in the frame. Present is called for kept frames only.
        if (c.drop) {
            EXPECT_TRUE(m_context->DropFrameDraws());
        } else {
            m_context->Present();
        }
        m_context->EndFrame();
    }
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();  // every case's frame has been replayed
    // The hook refers to local variables of this test, so it is taken off the context before they
    // go out of scope.
    m_context->SetBeforeSwapHook(RenderCallable());

    std::lock_guard<std::mutex> lock(swappedMutex);
    for (size_t f = 0; f < std::size(cases); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(ran[f], 1) << "the frame's other commands run once";
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(seen[f][ch], cases[f].want[ch]) << "channel " << ch;
        // A swap after each kept frame, none after a dropped one.
        const long swaps = std::count(swapped.begin(), swapped.end(), frameNumbers[f]);
        EXPECT_EQ(swaps, cases[f].drop ? 0 : 1);
    }
    target->ReleaseGLObjects();
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
}

// Checks both sides of a frame: before the first BeginFrame, and after EndFrame, when the
// recording no longer belongs to the caller.
TEST_F(FrameDropTest, NothingIsDroppedOutsideAFrame) {
    EXPECT_FALSE(m_context->DropFrameDraws()) << "no frame open";
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    EXPECT_FALSE(m_context->DropFrameDraws()) << "the frame was handed over";
}

// The counter is static and shared by all textures, so each step compares it with the value just
// before and asks only for a rise, not for an exact number.
TEST_F(FrameDropTest, TextureChangesAreCountedWhenAskedAndWhenDone) {
    Texture2D_OGL texture("Counted");
    const uint64_t start = Texture_OGL::ContentChanges();
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = 7;
    bool made = false;
    ASSERT_TRUE(m_context->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                             made = texture.CreateGL(desc, static_cast<const void*>(nullptr));
                         }).value);
    ASSERT_TRUE(made);
    const uint64_t created = Texture_OGL::ContentChanges();
    ASSERT_TRUE(m_context->BeginFrame());
    EXPECT_GT(created, start) << "storage made";
    // Four by four pixels of four bytes each, 64 bytes in all.
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    texture.UpdateRegion(0, 0, 0, 4, 4, PixelFormat(7), pixels.data());
    // Read while the frame is still open, so this rise comes from the request. The later rise past
    // this value is the upload itself, which the drop must not remove.
    const uint64_t asked = Texture_OGL::ContentChanges();
    EXPECT_GT(asked, created) << "upload asked for";
    m_context->DropFrameDraws();
    m_context->EndFrame();
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
    EXPECT_GT(Texture_OGL::ContentChanges(), asked) << "upload done on the render thread, in a dropped frame too";
    const uint64_t beforeRelease = Texture_OGL::ContentChanges();
    ASSERT_TRUE(m_context->BeginFrame());
    texture.Release();
    m_context->EndFrame();
    EXPECT_GT(Texture_OGL::ContentChanges(), beforeRelease) << "storage released";
    ASSERT_TRUE(m_context->BeginFrame());
    m_context->EndFrame();
}

}  // namespace
}  // namespace mrv

// The reflection pass on Mesa: the marked entries of slot 6 drawn first with an always-passing
// depth test (read back), unmarked ones skipped, its queues 0, 1, 3 and 2 in that order with
// queue 0 leaving alpha, and the read-back: none below 100 entries, and a stale grid leaving the
// queues unfiltered while a new read-back goes out.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <vector>

#include "client/renderer/core/CausticsPass.h"
#include "client/renderer/core/ReflectionPass.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/core/tests/OrderedQuad.h"
#include "client/renderer/core/tests/PassFrame.h"
#include "client/renderer/core/tests/FramebufferReadBack.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int kSize = 32;

using QuadItem = test::OrderedQuad;

class ReflectionPassGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override {
        renderer = test::MakeBareRenderer();
        // The renderer reads the frame number through this pointer, so the member has to outlive
        // it; TearDown destroys the renderer while the fixture is still whole.
        renderer->SetFrameNumberSource(&frame);
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        target = test::MakeTarget(kSize, kSize, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kSize, kSize});
        // An opaque background, so a test that reads alpha can tell a pass that wrote it from one
        // that left it alone.
        view.clearColour[3] = 1.0f;
        view.clearFlags = kClearColour | kClearDepth;
    }
    // The queues go first: they were built on the renderer, and their items refer to the order
    // list and the owner, which are still alive here.
    void TearDown() override {
        queues.reset();
        renderer.reset();
    }
    // Window depth d is clip z = 2d - 1 under the identity matrices.
    QuadItem* Add(int32_t slot, int32_t queue, uint64_t key, float depth, float r, float g, float b, float a, int id) {
        // A depth of 0.2 becomes clip z -0.6 and a depth of 0.8 becomes 0.6.
        auto* item = new QuadItem(2 * depth - 1, r, g, b, a, s_shaders->GetProgram(PRIM_SHADER_COLOUR), id, order);
        queues->Queue(slot, queue).PushBackGrow(RenderQueueEntry(key, item, &owner));
        return item;
    }
    // Does not clear the queues, so a test can render the same entries again or add to them
    // between two frames.
    void Render(GeometryPass& pass) {
        DeferredRenderContext_OGL& context = Context();
        test::RecordPassFrame(pass, *renderer, context, view, *queues);
    }
    test::Pixel Centre() { return test::At(test::ReadTarget(Context(), target.get(), kSize, kSize), kSize, kSize / 2, kSize / 2); }
    float CentreDepth() {
        // Starts outside the depth range 0 to 1, so a read that never happened cannot pass for a
        // real depth.
        float depth = -1.0f;
        // The wait is needed because the lambda writes to a local variable by reference.
        EXPECT_TRUE(Context().ExecuteAndWait([&](DeferredRenderContext_OGL&) {
            test::WithFramebufferBound(target->GetFramebuffer(), [&] {
                glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
            });
        }));
        return depth;
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> queues;
    int32_t frame = 100;
    RenderTargetHandle target;
    RenderViewDesc view;
    std::vector<int> order;
    // Shared by all quads, so its drawn flag tells that some entry was drawn, not which one.
    test::CountingRenderable owner;
};

TEST_F(ReflectionPassGL, MarkedSlotSixEntriesDrawFirstOverANearerDepth) {
    ReflectionPass& pass = renderer->ReflectionScenePass();
    EXPECT_EQ(pass.Index(), 2);
    EXPECT_EQ(std::string(pass.GetOcclusionTargetName()), "ReflectionOcclusion");
    EXPECT_EQ(pass.itemThreshold, 100);
    EXPECT_TRUE(pass.occlusionEnabled);
    // The top byte of the key is the category: 0x02 marks an entry for the early draw, 0x01 does
    // not. The nearer quad is filed first, so an ordinary depth test would reject the second one.
    QuadItem* nearMarked = Add(kPassReflectionAuxiliary, 3, 0x02ull << 56, 0.2f, 0, 1, 0, 1, 1);
    QuadItem* farMarked = Add(kPassReflectionAuxiliary, 3, 0x02ull << 56, 0.8f, 0, 0, 1, 1, 2);
    // Nearest of the three and red, so drawing it by mistake would show in the order list.
    QuadItem* unmarked = Add(kPassReflectionAuxiliary, 3, 0x01ull << 56, 0.1f, 1, 0, 0, 1, 3);
    Render(pass);
    EXPECT_EQ(order, (std::vector<int>{1, 2})) << "stored order, the 0x01 entry skipped";
    EXPECT_EQ(Centre(), (test::Pixel{0, 0, 255, 255})) << "the farther quad drew over the nearer one";
    EXPECT_NEAR(CentreDepth(), 0.8f, 1e-3f) << "and wrote its depth";
    // Compared by address: the item must have been drawn with the pass's own state object, not
    // with an equal copy.
    EXPECT_EQ(nearMarked->depthState, &pass.alwaysDepthState);
    EXPECT_EQ(pass.alwaysDepthState.m_desc.m_depthFunc, GLenum(GL_ALWAYS));
    EXPECT_TRUE(pass.alwaysDepthState.m_desc.m_depthWriteEnable);
    // The entries are drawn under the index of their slot, 6, although the pass itself has index
    // 2.
    EXPECT_EQ(farMarked->passIndex, 6);
    // Still null because the item was never drawn.
    EXPECT_EQ(unmarked->depthState, nullptr);
    EXPECT_TRUE((owner.flags & kRenderableDrawn) != 0);
    queues->Clear();
}

TEST_F(ReflectionPassGL, OwnQueuesDrawZeroOneThreeTwoAndQueueZeroLeavesAlpha) {
    ReflectionPass& pass = renderer->ReflectionScenePass();
    view.clearColour[3] = 0.25f;
    // Filed in the reverse of the wanted order, so the order seen can only come from the pass. The
    // ids number the expected sequence.
    Add(kPassReflection, 2, 4, 0.1f, 0, 0, 0, 0, 4);
    Add(kPassReflection, 3, 3, 0.1f, 0, 0, 0, 0, 3);
    Add(kPassReflection, 1, 2, 0.9f, 0, 1, 0, 1, 2);
    // The quad has alpha 0: if queue 0 wrote alpha, the background's 0.25 would drop to 0.
    Add(kPassReflection, 0, 1, 0.5f, 1, 0, 0, 0, 1);
    Render(pass);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    const test::Pixel p = Centre();
    // Queue 0's red at 0.5 hides queue 1's green at 0.9; the blended queues add nothing at alpha 0.
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    // The expected value is 63.75, which no 8-bit channel can hold, hence the tolerance of one
    // step.
    EXPECT_NEAR(p[3], 0.25 * 255, 1.0) << "queue 0 writes no alpha";
    queues->Clear();
}

TEST_F(ReflectionPassGL, TheCausticsPassDrawsInFilingOrderWithoutADepthTest) {
    CausticsPass& pass = renderer->CausticsScenePass();
    EXPECT_EQ(pass.Index(), 7);
    EXPECT_FALSE(pass.occlusionEnabled);
    EXPECT_EQ(pass.itemThreshold, 0);
    // A red background makes the clear visible in a frame that draws nothing.
    view.clearColour[0] = 1.0f;
    Render(pass);
    EXPECT_EQ(Centre(), (test::Pixel{255, 0, 0, 255})) << "an empty queue still clears";
    // Filed far to near with keys in reverse: all drawn, in filing order, the last one on top.
    QuadItem* first = Add(kPassCaustics, 3, 9, 0.2f, 0, 1, 0, 1, 1);
    Add(kPassCaustics, 3, 5, 0.9f, 0, 0, 1, 1, 2);
    Add(kPassCaustics, 3, 1, 0.5f, 1, 1, 1, 1, 3);
    Add(kPassCaustics, 3, 7, 0.95f, 0, 1, 1, 1, 4);
    Render(pass);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Centre(), (test::Pixel{0, 255, 255, 255})) << "no depth test rejects the farthest, last quad";
    // The shared default state with depth disabled is expected, again compared by address.
    EXPECT_EQ(first->depthState, &GetDefaultRenderStatesOrCreate().m_depthDisabledDepthStencil);
    EXPECT_EQ(first->passIndex, 7);
    queues->Clear();
}

TEST_F(ReflectionPassGL, TheReadBackNeedsAHundredEntriesAndAFreshGridToFilter) {
    ReflectionPass& pass = renderer->ReflectionScenePass();
    // The cast gives null if the block is of another type, which the check below turns into a
    // failure before it is used.
    auto* reflection = dynamic_cast<ReflectionBlock*>(&renderer->EffectBlocks().GetBlock(94));
    ASSERT_NE(reflection, nullptr);
    ASSERT_TRUE(reflection->SetQualityLevel(0));
    // The switch is global, so its value is kept and put back on both ways out of the test.
    const bool culling = OcclusionCullingEnabled;
    OcclusionCullingEnabled = true;
    view.occlusionRequested = true;
    test::DrawLog log;
    // One entry short of the pass's threshold of 100.
    for (int i = 0; i < 99; ++i) {
        queues->Queue(kPassReflection, 1).PushBackGrow(RenderQueueEntry(uint64_t(i), new test::CountingDrawItem(log, i), &owner));
    }
    Render(pass);
    EXPECT_FALSE(pass.hasEnoughItems);
    EXPECT_FALSE(pass.lastUsedOcclusion);
    // With too few entries nothing is filtered, so every item is drawn.
    EXPECT_EQ(log.drawn.size(), 99u);
    // The skip returns at once, so the global switch is restored and the queues are cleared before
    // it.
    if (pass.readback == nullptr) {
        OcclusionCullingEnabled = culling;
        queues->Clear();
        GTEST_SKIP() << "no GPU occlusion read-back on this device";
    }
    // The write slot moves on when a read-back is issued, so comparing it shows whether a frame
    // issued one.
    const int32_t slotBefore = pass.readback->GetWriteSlot();
    Render(pass);
    EXPECT_EQ(pass.readback->GetWriteSlot(), slotBefore) << "no read-back below 100 entries";

    // The hundredth entry reaches the threshold, which is inclusive.
    queues->Queue(kPassReflection, 1).PushBackGrow(RenderQueueEntry(99, new test::CountingDrawItem(log, 99), &owner));
    // The frame number is 100, so the grid counts as accepted in frame 95.
    pass.grid.lastAcceptedFrame = uint32_t(frame - 5);
    Render(pass);
    EXPECT_TRUE(pass.hasEnoughItems);
    EXPECT_NE(pass.readback->GetWriteSlot(), slotBefore) << "a new read-back is issued";
    EXPECT_FALSE(pass.lastUsedOcclusion) << "a read-back five frames old filters nothing";
    // Frame 96 is four frames old, which is still fresh enough to filter; the limit lies between
    // four and five.
    pass.grid.lastAcceptedFrame = uint32_t(frame - 4);
    Render(pass);
    EXPECT_TRUE(pass.lastUsedOcclusion);
    OcclusionCullingEnabled = culling;
    // The items count into a log that is local to this test, so they have to be released before it
    // goes out of scope and not in TearDown.
    queues->Clear();
}

}  // namespace
}  // namespace mrv

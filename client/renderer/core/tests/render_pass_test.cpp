// The pass base and the per-view sequence: the live pass list, and the order of the pass
// operations under PrepareView and ExecutePasses with counting passes on a Mesa device context.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/renderer/core/tests/CoreTestSupport.h"

namespace mrv {
namespace {

using Log = std::vector<std::string>;

TEST(RenderPassList, KeepsConstructionOrderAndLosesTheMiddleInPlace) {
    // The list is shared by the whole process and may already hold other passes, so the test looks
    // only at its tail and at the change in size.
    const size_t before = RenderPassList::Passes().size();
    Log log;
    auto a = std::make_unique<test::CountingPass>(0, "a", log);
    auto b = std::make_unique<test::CountingPass>(1, "b", log);
    // Shares index 1 with b, so removing b must go by the object and not by its index.
    auto c = std::make_unique<test::CountingPass>(1, "c", log);
    // A copy, since the live list changes as passes are destroyed.
    const std::vector<RenderPass*> three(RenderPassList::Passes().end() - 3, RenderPassList::Passes().end());
    EXPECT_EQ(three, (std::vector<RenderPass*>{a.get(), b.get(), c.get()}));
    b.reset();
    // The passes behind the gap move up and keep their order.
    const std::vector<RenderPass*> two(RenderPassList::Passes().end() - 2, RenderPassList::Passes().end());
    EXPECT_EQ(two, (std::vector<RenderPass*>{a.get(), c.get()}));
    a.reset();
    c.reset();
    EXPECT_EQ(RenderPassList::Passes().size(), before);
}

class CountingUpload : public IViewTransformsUpload {
public:
    void UpdateViewTransforms(const RenderViewDesc&) override { ++uploads; }
    int uploads = 0;
};

class PassSequenceTest : public test::CoreDeviceTest {
protected:
    void SetUp() override {
        CoreDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        renderer = test::MakeBareRenderer();
        set = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        // The connection is static and points at a member of this fixture, so TearDown has to undo
        // it before the fixture is destroyed.
        RenderQueueSet::ConnectViewTransforms(&upload);
    }
    void TearDown() override { RenderQueueSet::ConnectViewTransforms(nullptr); }
    // Prepares and then executes, with the same filter for both steps, on the device's main
    // context.
    void Run(RenderViewDesc& view, uint32_t filter) {
        set->PrepareView(view, renderer->EffectBlocks(), filter);
        set->ExecutePasses(view, *s_device->GetMainContext(), renderer->EffectBlocks(), filter);
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> set;
    CountingUpload upload;
    Log log;
};

TEST_F(PassSequenceTest, APassWithoutWorkGetsNoRenderOrSubmit) {
    // idle has the higher index but is added first; the passes run in the order they were added,
    // not by index.
    test::CountingPass idle(4, "idle", log, false), busy(2, "busy", log, true);
    RenderViewDesc view;
    view.AddPass(&idle);
    view.AddPass(&busy);
    Run(view, 0);
    EXPECT_EQ(log, (Log{"idle:frame", "busy:frame", "idle:work", "busy:work", "busy:render", "busy:submit"}));
    // One upload for the view, not one for each pass.
    EXPECT_EQ(upload.uploads, 1);
}

TEST_F(PassSequenceTest, AnEmptyPassListCallsNothingAndUploadsNothing) {
    RenderViewDesc view;
    Run(view, 0);
    EXPECT_EQ(upload.uploads, 0);
}

TEST_F(PassSequenceTest, AFilterRunsOnlyThePassesOfItsBits) {
    // main1 and main2 share an index, and a filter bit must select both.
    test::CountingPass main1(4, "main1", log), other(3, "other", log), main2(4, "main2", log), wide(36, "wide", log);
    RenderViewDesc view;
    for (RenderPass* p : {static_cast<RenderPass*>(&main1), static_cast<RenderPass*>(&other),
                          static_cast<RenderPass*>(&main2), static_cast<RenderPass*>(&wide)}) {
        view.AddPass(p);
    }
    Run(view, 1u << 4);  // 36 mod 32 is 4 too
    // The pass other has index 3, so bit 4 leaves it out of the preparation as well as the
    // execution.
    EXPECT_EQ(log, (Log{"main1:frame", "main2:frame", "wide:frame", "main1:work", "main1:render", "main1:submit",
                        "main2:work", "main2:render", "main2:submit", "wide:work", "wide:render", "wide:submit"}));
    log.clear();
    Run(view, 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "other:render"), 1);
    // Without a filter, four passes log four calls each: frame, work, render and submit.
    EXPECT_EQ(log.size(), 16u);
}

}  // namespace
}  // namespace mrv

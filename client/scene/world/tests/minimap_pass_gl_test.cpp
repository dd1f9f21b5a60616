// The minimap pass on Mesa: its queues 0, 1, 3 and 2 in that order, each sorted by its keys
// before it is drawn, 0 and 1 opaque and 3 and 2 alpha blended, over the mosaic's depth test.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <map>
#include <memory>
#include <vector>

#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/core/tests/OrderedQuad.h"
#include "client/renderer/core/tests/PassFrame.h"
#include "client/scene/world/MinimapPass.h"
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int kSize = 16;

using QuadItem = test::OrderedQuad;

class MinimapPassGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override
    {
        renderer = test::MakeBareRenderer();
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        target = test::MakeTarget(kSize, kSize, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kSize, kSize});
        view.clearColour[3] = 1.0f;
        view.clearFlags = kClearColour | kClearDepth;
    }
    void TearDown() override
    {
        queues.reset();
        renderer.reset();
    }
    // Window depth d is clip z = 2d - 1 under the identity matrices.
    void Add(int32_t queue, uint64_t key, float depth, float r, float g, float b, float a, int id)
    {
        auto* item = new QuadItem(2 * depth - 1, r, g, b, a, s_shaders->GetProgram(PRIM_SHADER_COLOUR), id, order);
        queues->Queue(kPassMinimap, queue).PushBackGrow(RenderQueueEntry(key, item, &owner));
    }
    test::Pixel Centre()
    {
        return test::At(test::ReadTarget(Context(), target.get(), kSize, kSize), kSize, kSize / 2, kSize / 2);
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> queues;
    RenderTargetHandle target;
    RenderViewDesc view;
    std::vector<int> order;
    test::CountingRenderable owner;
};

// Queue 0 holds red (key 2) filed before green (key 1) at the same depth: sorted, green draws
// first and the equal-depth red fails the depth test. Queue 1's quad lies behind. Queue 3's blue
// at alpha 0.5 in front mixes half and half with the green, (0, 127.5, 127.5); queue 2's red at
// alpha 0 in front adds nothing. Filed order or opaque blended queues give red, blue or black.
TEST_F(MinimapPassGL, QueuesDrawSortedByKeyZeroOneThreeTwoWithTheLastTwoBlended)
{
    MinimapPass pass;
    Add(0, 2, 0.5f, 1, 0, 0, 1, 2);
    Add(0, 1, 0.5f, 0, 1, 0, 1, 1);
    Add(2, 5, 0.1f, 1, 0, 0, 0, 5);
    Add(3, 4, 0.2f, 0, 0, 1, 0.5f, 4);
    Add(1, 3, 0.9f, 1, 1, 1, 1, 3);
    test::RecordPassFrame(pass, *renderer, Context(), view, *queues);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    const test::Pixel p = Centre();
    EXPECT_EQ(p[0], 0);
    EXPECT_NEAR(p[1], 127.5, 1.0);
    EXPECT_NEAR(p[2], 127.5, 1.0);
    EXPECT_TRUE((owner.flags & kRenderableDrawn) != 0);
    queues->Clear();
}

// A queue set whose subtree hook files what the test queued into the minimap slot, as the
// scene's hook files a tile's renderables.
class FilingSet : public RenderQueueSet {
public:
    explicit FilingSet(SceneRenderer* renderer) : RenderQueueSet(renderer, {}, 0, 0) {}
    void SubmitSubtree(int32_t, RenderViewDesc&, SceneNode*, int32_t, EffectBlockSet&) override
    {
        for (RenderQueueEntry& entry : pending) {
            const int32_t queue = queueOf[entry.drawItem];
            Queue(kPassMinimap, queue).PushBackGrow(std::move(entry));
        }
        pending.clear();
    }
    std::vector<RenderQueueEntry> pending;
    std::map<DrawItem*, int32_t> queueOf;
};

// The mosaic's render of a subtree ends the pass's frame: every entry of the ten queues of slot
// 5, in queue order (queue 0 as its render sorted it), tells its renderable pass 5 is done with
// its draw item, also the entries of queues the pass does not draw.
TEST_F(MinimapPassGL, ASubtreeRenderTellsEveryEntryOfTheTenQueuesThePassIsDone)
{
    MinimapPass pass;
    view.AddPass(&pass);
    FilingSet set(renderer.get());
    ShaderProgram_OGL* program = s_shaders->GetProgram(PRIM_SHADER_COLOUR);
    std::map<int, DrawItem*> items;
    const struct {
        int32_t queue;
        uint64_t key;
        int id;
    } filed[] = {{9, 1, 6}, {0, 2, 2}, {4, 7, 5}, {0, 1, 1}, {3, 3, 3}, {7, 4, 4}};
    for (const auto& f : filed) {
        auto* item = new QuadItem(0.0f, 1, 1, 1, 1, program, f.id, order);
        items[f.id] = item;
        set.queueOf[item] = f.queue;
        set.pending.emplace_back(f.key, item, &owner);
    }
    test::RecordFrame(Context(), [&] { set.RenderSubtree(3, 1, view, nullptr, renderer->EffectBlocks()); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3})) << "queues 0 and 3 drawn";
    EXPECT_EQ(owner.drawnPasses, std::vector<int32_t>(6, kPassMinimap));
    EXPECT_EQ(owner.drawnItems, (std::vector<DrawItem*>{items[1], items[2], items[3], items[5], items[4], items[6]}));
}

}  // namespace
}  // namespace mrv

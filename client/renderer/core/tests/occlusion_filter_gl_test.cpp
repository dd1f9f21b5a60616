// The occlusion filters in queue recording: on Mesa the main pass draws two test renderables
// under a hand-published grid nearer than both; the first is filtered out, the second, always
// visible, draws. The stamped filter's answers on the geometry-occlusion pass.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>

#include "CoreTestSupport.h"
#include "client/renderer/core/GeometryPass.h"
#include "client/renderer/core/OcclusionGrid.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/Visibility.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// Checks that a queue of draws is thinned by an occlusion grid whose contents the tests write by
// hand. A test queues entries, publishes a grid nearer than their bounds and runs a pass that
// records its queue with or without that grid; the outcome is read from the grid's counters, the
// drawn flags and the pixels. The grid belongs to the pass and is tied to kFrame through its last
// accepted frame, so it has to be published before the pass renders. The last test calls the
// stamped filter directly and draws nothing.
constexpr int kSize = 32;
constexpr uint32_t kFrame = 40;

class OcclusionFilterGL : public test::PrimitiveShaderSuite {
protected:
};

// A quad of one colour over half the view; its bounds cover the whole view at depth 0.3.
class QuadItem : public DrawItem {
public:
    QuadItem(float x0, float x1, float r, float g, float b, RenderTarget_OGL* target, ShaderProgram_OGL* program,
             int32_t itemFlags)
        : m_quad(x0, -1, x1, 1, r, g, b), m_target(target), m_program(program) {
        flags = itemFlags;
        // The box runs from z 0.4 to 0.6. Under the identity projection its near side lands at
        // window depth (0.4 + 1) / 2 = 0.7, and 1 - 0.7 is the 0.3 that is held against the grid,
        // where a larger value is nearer.
        bounds.centre = {0, 0, 0.5f};
        bounds.halfExtents = {1, 1, 0.1f};
    }
    // The item has to come from new, because Release deletes it.
    void Release() override { delete this; }
    void Draw(SceneRenderer&, RenderItem&, RenderViewDesc&, int32_t, EffectBlockSet&) override {
        // Fills an item of its own with its own target and ignores the one handed in, so the pass
        // can record this draw without setting up a target first.
        RenderItem item;
        m_quad.Fill(item, m_program, m_target);
        GetRenderDevice()->GetMainContext()->DrawIndexed(item, GL_TRIANGLES, 6, 0);
    }
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }

private:
    test::ColourQuad m_quad;
    RenderTarget_OGL* m_target;
    ShaderProgram_OGL* m_program;
};

struct TestRenderable : Renderable {
    explicit TestRenderable(int32_t f) : Renderable(f) {}
    // The tests push queue entries by hand, so submitting has nothing to do.
    void Submit(RenderPassSlot*, SceneRenderer&, RenderViewDesc&, EffectBlockSet&) override {}
};

// The main geometry pass as far as recording goes: its queue 0 through the grid while fresh.
class MainPass : public GeometryPass {
public:
    explicit MainPass(RenderQueueSet& queues) : GeometryPass(kPassMainGeometry), m_queues(queues) {}
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot*) override {
        // The last argument decides whether the grid is consulted at all: with frame 40, a last
        // accepted frame of 39 counts as fresh, while 35 does not and the entries are recorded
        // untested.
        RecordQueue(renderer, item, effects, view, m_queues, 1.0f, 0, grid.IsFresh(kFrame));
    }
    const char* GetOcclusionTargetName() const override { return "ForwardOcclusion"; }

private:
    // Borrowed, so the queue set has to outlive the pass.
    RenderQueueSet& m_queues;
};

void PublishNearGrid(OcclusionGrid& grid) {
    grid.Allocate(OcclusionGrid::kWidth, OcclusionGrid::kHeight);
    float* depths = reinterpret_cast<float*>(grid.publishedDepths.Data());
    for (uint32_t i = 0; i < grid.width * grid.height; ++i) depths[i] = 0.95f;  // nearer than 0.3
    grid.minPublishedDepth = 0.95f;
    // A single point a million units out on each axis, so that no test box touches the exempt box
    // and gets past the grid that way.
    grid.exemptBox = AABB({1e6f, 1e6f, 1e6f}, {1e6f, 1e6f, 1e6f});
    grid.lastAcceptedFrame = kFrame - 1;
}

TEST_F(OcclusionFilterGL, TheMainPassDrawsOnlyWhatTheGridDoesNotHide) {
    ShaderProgram_OGL* program = s_shaders->GetProgram(PRIM_SHADER_COLOUR);
    auto renderer = test::MakeBareRenderer();
    RenderTargetHandle target = test::MakeTarget(kSize, kSize, 7);
    DeferredRenderContext_OGL& context = *s_device->GetMainContext();
    ASSERT_TRUE(context.BeginFrame());
    context.ClearRenderTargetColour(target.get(), 0.2f, 0.2f, 0.2f, 1.0f);
    context.EndFrame();

    RenderQueueSet queues(renderer.get(), {}, 0, 0);
    // Both entries carry the same bounds, which the grid hides. The flag is what separates them,
    // and it is set on the item as well as on its renderable.
    TestRenderable hidden(0), always(kRenderableAlwaysDraw);
    queues.Queue(kPassMainGeometry, 0).PushBackGrow(
        RenderQueueEntry(1, new QuadItem(-1, 0, 1, 0, 0, target.get(), program, 0), &hidden));
    queues.Queue(kPassMainGeometry, 0).PushBackGrow(
        RenderQueueEntry(2, new QuadItem(0, 1, 0, 1, 0, target.get(), program, kRenderableAlwaysDraw), &always));
    MainPass pass(queues);
    PublishNearGrid(pass.grid);
    RenderViewDesc view;  // identity view-projection: the boxes' nearest depth is 0.3
    RenderItem item;
    ASSERT_TRUE(context.BeginFrame());
    pass.Render(*renderer, item, renderer->EffectBlocks(), view, queues.Slots());
    context.EndFrame();
    EXPECT_EQ(pass.grid.testsRun.load(), 1u) << "the always-visible entry is not tested";
    EXPECT_EQ(pass.grid.boxesVisible.load(), 0u);
    EXPECT_FALSE(hidden.flags & kRenderableDrawn);
    EXPECT_TRUE(always.flags & kRenderableDrawn);

    const std::vector<test::Pixel> pixels = test::ReadTarget(context, target.get(), kSize, kSize);
    // Of the 32 columns, 8 lies in the filtered quad's half and 24 in the other. The clear colour
    // 0.2 reads back as 0.2 * 255 = 51; had the first quad been drawn, its red channel would read
    // 255.
    for (int y : {4, 16, 28}) {
        const test::Pixel left = test::At(pixels, kSize, 8, y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(left[c], 51, 1) << "filtered: the clear colour stays";
        const test::Pixel right = test::At(pixels, kSize, 24, y);
        EXPECT_EQ(right, (test::Pixel{0, 255, 0, 255}));
    }
    queues.Clear();
}

// Publishes the same near grid that hides such an entry in the test before, then ages it. The red
// pixel in the middle and the zero test count show that a stale grid is not even asked.
TEST_F(OcclusionFilterGL, WithoutAFreshGridEveryEntryDraws) {
    ShaderProgram_OGL* program = s_shaders->GetProgram(PRIM_SHADER_COLOUR);
    auto renderer = test::MakeBareRenderer();
    RenderTargetHandle target = test::MakeTarget(kSize, kSize, 7);
    DeferredRenderContext_OGL& context = *s_device->GetMainContext();
    RenderQueueSet queues(renderer.get(), {}, 0, 0);
    TestRenderable first(0);
    queues.Queue(kPassMainGeometry, 0).PushBackGrow(
        RenderQueueEntry(1, new QuadItem(-1, 1, 1, 0, 0, target.get(), program, 0), &first));
    MainPass pass(queues);
    PublishNearGrid(pass.grid);
    pass.grid.lastAcceptedFrame = kFrame - 5;  // stale
    RenderViewDesc view;
    RenderItem item;
    ASSERT_TRUE(context.BeginFrame());
    pass.Render(*renderer, item, renderer->EffectBlocks(), view, queues.Slots());
    context.EndFrame();
    EXPECT_EQ(pass.grid.testsRun.load(), 0u);
    EXPECT_EQ(test::At(test::ReadTarget(context, target.get(), kSize, kSize), kSize, 16, 16),
              (test::Pixel{255, 0, 0, 255}));
    queues.Clear();
}

class OcclusionSourcePass : public GeometryPass {
public:
    OcclusionSourcePass() : GeometryPass(kPassGeometryOcclusion) {}
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) override {}
    const char* GetOcclusionTargetName() const override { return "GeometryOcclusion"; }
};

TEST(StampedFilter, StampsAheadOfTheFrameAndAlwaysVisibleObjectsPass) {
    OcclusionSourcePass pass;
    PublishNearGrid(pass.grid);
    RenderViewDesc view;
    const int32_t frame = static_cast<int32_t>(kFrame);
    // The filter keeps pointers to the pass, the view and the frame number, so these locals have
    // to outlive it. A true result means the entry stays.
    const StampedOcclusionFilter filter{&pass, &view, &frame};
    test::DrawLog log;
    auto* holder = new test::CountingDrawItem(log, 1);
    holder->bounds.centre = {0, 0, 0.5f};
    holder->bounds.halfExtents = {1, 1, 0.1f};
    TestRenderable object(0);
    // A stamp equal to the frame does not exempt the object: 40 against frame 40 still runs the
    // grid test, which is the one test counted below. A stamp of 41 skips it.
    object.stamps[kPassGeometryOcclusion] = kFrame;
    EXPECT_FALSE(filter(&object, holder)) << "hidden by the grid";
    object.stamps[kPassGeometryOcclusion] = kFrame + 1;
    EXPECT_TRUE(filter(&object, holder)) << "stamped ahead of the frame";
    EXPECT_EQ(pass.grid.testsRun.load(), 1u);
    // Takes the stamp back to a value that is due for a test, so that the flag alone can let the
    // object through. The count staying at 1 shows the grid was not asked again.
    object.stamps[kPassGeometryOcclusion] = 0;
    object.flags = kRenderableAlwaysDraw;
    EXPECT_TRUE(filter(&object, holder));
    EXPECT_EQ(pass.grid.testsRun.load(), 1u);
    // This item never enters a queue, so the test has to free it.
    holder->Release();
}

}  // namespace
}  // namespace mrv

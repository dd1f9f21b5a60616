// The geometry pass base and the main geometry pass: statistics averages, the item threshold,
// the read-back targets, program groups ordered by depth, the view's clears (pixels), and the
// main pass's queue order, states, stamps and end-of-frame notices, and the refraction target
// it fills (its layers read back), drawn on Mesa.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cfloat>
#include <memory>
#include <vector>

#include "client/renderer/core/GeometryPass.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/MaterialRenderState.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/core/tests/PassFrame.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "client/renderer/post/PostProcessChain.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// The side of the view's target. The refraction target is half of it, 16, and tests read the
// centre at index 16 here and 8 there.
constexpr int kSize = 32;

// Supplies a renderer, its queues and a frame number the test controls. The passes are called
// directly on these, so a test decides what is queued and when each step of the frame runs.
class GeometryPassGL : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override {
        renderer = test::MakeBareRenderer();
        // The renderer gets a pointer to the field, so a test and the passes read the same frame
        // number.
        renderer->SetFrameNumberSource(&frame);
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
    }
    // The queue set was built with a pointer to the renderer, so it has to go first.
    void TearDown() override {
        queues.reset();
        renderer.reset();
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> queues;
    // Any known number other than 0 would do; the stamps are checked against it, 100 + 30 = 130.
    int32_t frame = 100;
};

// The smallest concrete pass: Render does nothing, so what the tests see comes from the base
// class. Its own occlusion target name lets CountTargets tell its targets from the main pass's in
// the shared pool.
class TestPass : public GeometryPass {
public:
    TestPass(int32_t index, RenderTargetManager* targets) : GeometryPass(index, targets) {}
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) override {}
    const char* GetOcclusionTargetName() const override { return "TestOcclusion"; }
};

TEST_F(GeometryPassGL, AveragesMoveOnTheSeventeenthPrepareFrame) {
    TestPass pass(kPassCaustics, &renderer->RenderTargets());
    // Totals chosen to divide by 16 without remainder: 32 / 16 = 2, 48 / 16 = 3 and 16 / 16 = 1.
    pass.grid.testsRun = 32;
    pass.grid.boxesProjected = 48;
    pass.grid.boxesVisible = 16;
    RenderViewDesc view;
    // Sixteen calls only count frames: the averages are still 0 and the totals untouched. The next
    // call divides, then clears the totals and the frame counter for a new round.
    for (int i = 0; i < 16; ++i) pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues->Slots());
    EXPECT_EQ(pass.grid.averageTestsRun, 0u);
    EXPECT_EQ(pass.grid.testsRun.load(), 32u);
    pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues->Slots());
    EXPECT_EQ(pass.grid.averageTestsRun, 2u);
    EXPECT_EQ(pass.grid.averageBoxesProjected, 3u);
    EXPECT_EQ(pass.grid.averageBoxesVisible, 1u);
    EXPECT_EQ(pass.grid.testsRun.load(), 0u);
    EXPECT_EQ(pass.grid.boxesProjected.load(), 0u);
    EXPECT_EQ(pass.grid.frameCounter, 0u);
}

TEST_F(GeometryPassGL, TheItemThresholdCountsTheSlotsQueuesWhenOcclusionIsAsked) {
    TestPass pass(kPassCaustics, &renderer->RenderTargets());
    // The threshold is inclusive and compares the sum over the slot's queues: 199 items are too
    // few, 200 are enough.
    pass.itemThreshold = 200;
    pass.occlusionEnabled = true;
    test::DrawLog log;
    test::CountingRenderable owner;
    for (int i = 0; i < 199; ++i) {
        // Spreads the items as 67, 66 and 66, so no single queue comes near the threshold and the
        // count has to add them up.
        queues->Queue(kPassCaustics, i % 3).PushBackGrow(RenderQueueEntry(0, new test::CountingDrawItem(log, i), &owner));
    }
    RenderViewDesc view;
    pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues->Slots());
    EXPECT_TRUE(pass.hasEnoughItems) << "no occlusion asked: unchanged";
    // The same 199 items now turn the flag off; before, without the request, the count was not
    // looked at and the flag kept its initial true.
    view.occlusionRequested = true;
    pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues->Slots());
    EXPECT_FALSE(pass.hasEnoughItems);
    EXPECT_FALSE(pass.IsOcclusionActive());
    EXPECT_EQ(pass.grid.minPublishedDepth, FLT_MAX) << "nothing decoded";
    // The 200th item goes into a queue the loop did not touch, so the sum has to cover more than
    // the first three.
    queues->Queue(kPassCaustics, 9).PushBackGrow(RenderQueueEntry(0, new test::CountingDrawItem(log, 199), &owner));
    pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues->Slots());
    EXPECT_TRUE(pass.hasEnoughItems);
    view.occlusionRequested = false;
    // Empties the slot to show that even a count of 0 leaves the flag alone when occlusion is not
    // requested. It also drops the entries before the local log and owner they refer to go out of
    // scope.
    queues->Clear();
    pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues->Slots());
    EXPECT_TRUE(pass.hasEnoughItems) << "a view without occlusion changes nothing";
}

// Matches by prefix, because the targets carry their slot number after the base name, as in
// "ForwardOcclusion0". Empty pool entries are skipped.
size_t CountTargets(const RenderTargetManager& manager, const std::string& base) {
    size_t n = 0;
    for (const RenderTargetManager::Entry& entry : manager.GetEntries()) {
        if (entry.target && entry.target->GetName().rfind(base, 0) == 0) ++n;
    }
    return n;
}

// The read-back texture as GL samples it: nearest filtering both ways, clamped to the edge.
void ExpectPointClamped(DeferredRenderContext_OGL& context, const Texture_OGL& texture) {
    // No GL enum is -1, so a query that did not run fails the comparisons below.
    GLint values[4] = {-1, -1, -1, -1};
    ASSERT_TRUE(context.BeginFrame());
    // The commands write to values by reference, so the results are read only after EndFrame.
    context.Run([&](DeferredRenderContext_OGL&) {
        // The binding found here is put back after the queries, which leaves the context's texture
        // state as it was.
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
        const GLenum names[4] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T};
        for (int i = 0; i < 4; ++i) glGetTexParameteriv(GL_TEXTURE_2D, names[i], &values[i]);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    });
    context.EndFrame();
    EXPECT_EQ(values[0], GL_NEAREST);
    EXPECT_EQ(values[1], GL_NEAREST);
    EXPECT_EQ(values[2], GL_CLAMP_TO_EDGE);
    EXPECT_EQ(values[3], GL_CLAMP_TO_EDGE);
}

TEST_F(GeometryPassGL, OcclusionTargetsAreMadeOnceAndFollowTheSwitch) {
    if (!DeviceSupportsOcclusionReadback()) GTEST_SKIP() << "this driver has no occlusion read-back";
    MainGeometryPass& main = renderer->MainPass();
    ASSERT_TRUE(main.occlusionEnabled) << "on from construction";
    ASSERT_NE(main.readback, nullptr);
    // The pass is on already, so both calls are repeats and must not add targets to the pool.
    main.SetOcclusionEnabled(true);
    main.SetOcclusionEnabled(true);
    RenderTargetManager& pool = renderer->RenderTargets();
    // Three slots; mapped textures keep a target a slot, pixel-pack buffers (Mesa) read one.
    const size_t targets = main.readback->GetMode() == ReadbackMode::PixelPack ? 1 : 3;
    ASSERT_EQ(main.readback->GetTargets().size(), targets);
    EXPECT_EQ(CountTargets(pool, "ForwardOcclusion"), targets) << "made once";
    for (size_t i = 0; i < targets; ++i) {
        const RenderTargetHandle& target = main.readback->GetTargets()[i];
        ASSERT_NE(target, nullptr);
        // The slot number ends the name, which is how the pool can find the same target again
        // after a switch off and on.
        EXPECT_EQ(target->GetName(), "ForwardOcclusion" + std::to_string(i));
        const TextureDesc& desc = target->GetColourTexture(0)->GetDesc();
        EXPECT_EQ(desc.width, 96);
        EXPECT_EQ(desc.height, 108);
        EXPECT_EQ(desc.format, 30);
        ExpectPointClamped(Context(), *target->GetColourTexture(0));
    }
    // The grid is twice as wide as the target, 192 against 96; its width drops to 0 when occlusion
    // is switched off.
    EXPECT_EQ(main.grid.width, 192u);
    main.SetOcclusionEnabled(false);
    EXPECT_EQ(main.readback, nullptr);
    EXPECT_EQ(main.grid.width, 0u);
    main.SetOcclusionEnabled(true);
    // An unchanged count after switching on again means the earlier targets were taken back, not
    // joined by a second set.
    EXPECT_EQ(CountTargets(pool, "ForwardOcclusion"), targets) << "the pool's targets again";

    // A TestPass starts with occlusion off, unlike the main pass. Neither a device restore nor
    // switching it off again may make a read-back or put a target in the pool.
    TestPass off(kPassCaustics, &pool);
    off.OnDeviceReset(1);
    EXPECT_EQ(off.readback, nullptr) << "a pass that is off makes nothing on restore";
    off.SetOcclusionEnabled(false);
    EXPECT_EQ(CountTargets(pool, "TestOcclusion"), 0u);
}

// A device that maps textures keeps one read-back target per slot: three, named by slot.
TEST_F(GeometryPassGL, WithMappedTexturesTheRingHasThreeNamedTargets) {
    if (!DeviceSupportsOcclusionReadback()) GTEST_SKIP() << "this driver has no occlusion read-back";
    MainGeometryPass& main = renderer->MainPass();
    RenderTargetManager& pool = renderer->RenderTargets();
    // The read-back picks its mode when it is made, so the one from construction has to go before
    // the capability is overridden.
    main.SetOcclusionEnabled(false);
    {
        test::CapabilityOverride mapped(&RenderDevice_OGL::m_hasIntelMapTexture, true);
        main.SetOcclusionEnabled(true);
        main.SetOcclusionEnabled(true);
        ASSERT_NE(main.readback, nullptr);
        // Checked before the target count, since the count of three holds for this mode;
        // pixel-pack buffers share one target.
        ASSERT_EQ(main.readback->GetMode(), ReadbackMode::MapTexture);
        ASSERT_EQ(main.readback->GetTargets().size(), 3u);
        EXPECT_EQ(CountTargets(pool, "ForwardOcclusion"), 3u) << "one set, however often it is switched on";
        for (size_t i = 0; i < 3; ++i) {
            const RenderTargetHandle& target = main.readback->GetTargets()[i];
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->GetName(), "ForwardOcclusion" + std::to_string(i));
            const TextureDesc& desc = target->GetColourTexture(0)->GetDesc();
            EXPECT_EQ(desc.width, 96);
            EXPECT_EQ(desc.height, 108);
            EXPECT_EQ(desc.format, 30);
            ExpectPointClamped(Context(), *target->GetColourTexture(0));
        }
        // Switched off while the override still holds, so the mapped read-back is gone before the
        // device's real capability returns.
        main.SetOcclusionEnabled(false);
    }
    EXPECT_EQ(main.readback, nullptr);
}

// Builds an entry whose key and item agree on the depth. The key holds it cut to a whole number,
// while grouping averages the item's viewDepth. The mode must equal the sortMode of the queue the
// entry goes into.
RenderQueueEntry Entry(int32_t mode, uint16_t program, float depth, int id, test::DrawLog& log,
                       test::CountingRenderable& owner) {
    auto* item = new test::CountingDrawItem(log, id);
    item->viewDepth = depth;
    return RenderQueueEntry(PackQueueKey(mode, 0, program, uint32_t(depth), 0), item, &owner);
}

// Takes bits 40 to 55 of the key. They hold the program id when the entry is queued and the
// group's depth value once the queue has been regrouped.
uint16_t ProgramField(uint64_t key) { return uint16_t(key >> 40); }

TEST_F(GeometryPassGL, ProgramGroupsAreOrderedByTheirAverageDepth) {
    TestPass pass(kPassMainGeometry, &renderer->RenderTargets());
    test::DrawLog log;
    test::CountingRenderable owner;
    // Program A (depths 10 and 30, average 20) and program B (12), whose id is past anything the
    // shader manager handed out: the arrays follow the queue's own ids.
    constexpr uint16_t kA = 3, kB = 60000;
    RenderQueue& near = queues->Queue(kPassMainGeometry, 0);
    // Mode 2 writes the average itself into the key: A gets (10 + 30) / 2 = 20 and B gets 12, so B
    // is drawn first and then A's items at 10 and 30.
    near.sortMode = 2;
    near.PushBackGrow(Entry(2, kA, 10, 1, log, owner));
    near.PushBackGrow(Entry(2, kB, 12, 2, log, owner));
    near.PushBackGrow(Entry(2, kA, 30, 3, log, owner));
    RenderQueue& far = queues->Queue(kPassMainGeometry, 1);
    // Mode 3 stores 0xFFFF minus the average: 65515 for A and 65523 for B. The ascending sort then
    // puts the farther group A first, and inside it the item at 30 before the one at 10.
    far.sortMode = 3;
    far.PushBackGrow(Entry(3, kA, 10, 4, log, owner));
    far.PushBackGrow(Entry(3, kB, 12, 5, log, owner));
    far.PushBackGrow(Entry(3, kA, 30, 6, log, owner));
    RenderViewDesc view;
    RenderItem item;
    // RecordQueue regroups, sorts and draws in one call, so the log shows the order that results
    // from the keys.
    pass.RecordQueue(*renderer, item, renderer->EffectBlocks(), view, *queues, 1.0f, 0, false);
    pass.RecordQueue(*renderer, item, renderer->EffectBlocks(), view, *queues, 1.0f, 1, false);
    EXPECT_EQ(log.drawn, (std::vector<int>{2, 1, 3, 6, 4, 5})) << "nearest group first in mode 2, farthest in 3";
    EXPECT_EQ(ProgramField(near.entries[0].key), 12);
    EXPECT_EQ(ProgramField(near.entries[1].key), 20);
    EXPECT_EQ(ProgramField(far.entries[0].key), 0xFFFF - 20);

    // Once per fill: new depths change nothing until the queue is cleared.
    const uint64_t before = near.entries[0].key;
    // A depth of 500 would raise A's average and change its key if the queue were grouped a second
    // time. This entry belongs to B after the sort, and a rise in B's average would show in its
    // key in the same way.
    near.entries[0].drawItem->viewDepth = 500;
    pass.SortQueueGroupsByDepth(queues->Slots(), 0);
    EXPECT_EQ(near.entries[0].key, before);
    // Clearing also resets the mark that the queue has been grouped. The queue object and its
    // sortMode stay, so near can be filled again without setting the mode.
    queues->Clear();
    // Program id 3 becomes 0 in the key, so a result of 0 shows that the grouping ran and did not
    // leave the id there.
    near.PushBackGrow(Entry(2, kA, 0, 7, log, owner));
    pass.SortQueueGroupsByDepth(queues->Slots(), 0);
    EXPECT_EQ(ProgramField(near.entries[0].key), 0) << "regrouped after the clear; depth 0 gives 0";

    // Each round clears the queue at its end, so the second mode starts with a fresh fill and
    // cannot pass just because the first round marked the queue as done.
    for (int32_t mode : {1, 5}) {
        RenderQueue& other = queues->Queue(kPassMainGeometry, 2);
        other.sortMode = mode;
        other.PushBackGrow(Entry(mode, kA, 10, 8, log, owner));
        const uint64_t key = other.entries[0].key;
        pass.SortQueueGroupsByDepth(queues->Slots(), 2);
        EXPECT_EQ(other.entries[0].key, key) << "mode " << mode << " is not regrouped";
        queues->Clear();
    }
}

TEST_F(GeometryPassGL, AFullViewportClearsEverythingASmallerOneOnlyItsRectangle) {
    DeferredRenderContext_OGL& context = Context();
    RenderTargetHandle target = test::MakeTarget(16, 16, 7, 15);
    for (const Viewport& viewport : {Viewport{0, 0, 16, 16}, Viewport{4, 4, 8, 8}}) {
        // Painted green in each round, because red left over from the full clear would hide what
        // the smaller viewport does not touch.
        test::RecordFrame(context, [&] { context.ClearRenderTargetColour(target.get(), 0.0f, 1.0f, 0.0f, 1.0f); });
        RenderViewDesc view;
        view.renderTarget = target.get();
        view.viewports.PushBack(viewport);
        view.clearColour[0] = 1.0f;
        view.clearColour[1] = 0.0f;
        view.clearFlags = kClearColour | kClearDepth;
        test::RecordFrame(context, [&] { ApplyViewTargetAndClears(context, view); });
        const std::vector<test::Pixel> p = test::ReadTarget(context, target.get(), 16, 16);
        // The small viewport covers pixels 4 to 11 on both axes. (6, 6) and (11, 11), its last
        // pixel, are red in both rounds; (1, 1) and (14, 13) lie outside and stay green in the
        // second.
        const bool full = viewport.width == 16;
        const test::Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255};
        EXPECT_EQ(test::At(p, 16, 6, 6), red);
        EXPECT_EQ(test::At(p, 16, 1, 1), full ? red : green);
        EXPECT_EQ(test::At(p, 16, 14, 13), full ? red : green);
        EXPECT_EQ(test::At(p, 16, 11, 11), red);
    }
}

// A full-view quad at one depth and colour, drawn with the pass's states; records the depth
// state it was drawn with.
class DepthQuadItem : public DrawItem {
public:
    // Builds a quad over the whole view, corners at -1 and 1, with one z and one colour, so any
    // pixel of the view can stand for the draw.
    DepthQuadItem(float z, float r, float g, float b, float a, ShaderProgram_OGL* program, int id,
                  std::vector<int>& order)
        : m_program(program), m_id(id), m_order(order) {
        // Seven floats to a vertex, three for position and four for colour, in the order of the
        // two attributes the layout copies.
        const float v[4][7] = {{-1, -1, z, r, g, b, a}, {1, -1, z, r, g, b, a}, {1, 1, z, r, g, b, a},
                               {-1, 1, z, r, g, b, a}};
        const uint16_t i[6] = {0, 2, 1, 0, 3, 2};  // clockwise: front faces are culled
        m_layout.CopyFrom(StandardAttributes::PosColour, 2);
        EXPECT_TRUE(m_vertices.Create(sizeof(v), 0, v));
        EXPECT_TRUE(m_indices.Create(sizeof(i), 0, i, GL_UNSIGNED_SHORT));
    }
    // The item deletes itself, so it has to be made with new, and the pointers Add returns are
    // good only until the queues are cleared.
    void Release() override { delete this; }
    // Takes the pass's states from the item and adds its own buffers and program, so depth test
    // and blending in the result are the ones the pass chose.
    void Draw(SceneRenderer&, RenderItem& item, RenderViewDesc&, int32_t, EffectBlockSet&) override {
        RenderItem copy(item);
        copy.GetGeometry()->SetVertexBuffer(&m_layout, &m_vertices);
        copy.GetGeometry()->SetIndexBuffer(&m_indices);
        copy.GetStateSet()->m_program = m_program;
        // Keeps the address of the state, not its values, so a test can tell which state object
        // the pass used. A later draw overwrites it.
        depthState = copy.GetStateSet()->m_depthStencil;
        m_order.push_back(m_id);
        GetRenderDevice()->GetMainContext()->DrawIndexed(copy, GL_TRIANGLES, 6, 0);
    }
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }

    // Null until the item has been drawn once.
    const DepthStencilState* depthState = nullptr;

private:
    VertexLayout m_layout;
    VertexBuffer_OGL m_vertices;
    IndexBuffer_OGL m_indices;
    ShaderProgram_OGL* m_program;
    int m_id;
    std::vector<int>& m_order;
};

class MainGeometryPassGL : public GeometryPassGL {
protected:
    // Sets up one view that the tests reuse for several frames: a full-size viewport with colour
    // and depth cleared. The tests change its flags between frames.
    void SetUp() override {
        GeometryPassGL::SetUp();
        target = test::MakeTarget(kSize, kSize, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kSize, kSize});
        view.clearColour[3] = 1.0f;
        view.clearFlags = kClearColour | kClearDepth;
    }
    // Window depth d is clip z = 2d - 1 under the identity matrices.
    DepthQuadItem* Add(int32_t queue, float depth, float r, float g, float b, float a, int id) {
        // For example, depth 0.5 becomes z 0, 0.7 becomes 0.4 and 0.3 becomes -0.4. The id is the
        // entry's key, and each queue has its own owner, so stamps and notices can be traced to a
        // queue.
        auto* item = new DepthQuadItem(2 * depth - 1, r, g, b, a, s_shaders->GetProgram(PRIM_SHADER_COLOUR), id, order);
        queues->Queue(kPassMainGeometry, queue).PushBackGrow(RenderQueueEntry(uint64_t(id), item, &owners[queue]));
        return item;
    }
    // Runs a whole frame and returns the centre pixel. The queues are not cleared, so another call
    // draws the earlier items again and appends their ids to order once more.
    test::Pixel RenderAndRead() {
        MainGeometryPass& pass = renderer->MainPass();
        DeferredRenderContext_OGL& context = Context();
        test::RecordPassFrame(pass, *renderer, context, view, *queues);
        return test::At(test::ReadTarget(context, target.get(), kSize, kSize), kSize, kSize / 2, kSize / 2);
    }

    RenderTargetHandle target;
    RenderViewDesc view;
    std::vector<int> order;
    // One owner for each queue index, held by the entries as pointers.
    test::CountingRenderable owners[kQueuesPerSlot];
};

TEST_F(MainGeometryPassGL, OpaqueHidesWhatIsBehindAndBlendedQueuesMix) {
    Add(0, 0.5f, 1, 0, 0, 1, 1);
    Add(1, 0.7f, 0, 1, 0, 1, 2);
    EXPECT_EQ(RenderAndRead(), (test::Pixel{255, 0, 0, 255})) << "queue 1's green at 0.7 is hidden";

    // Blue at 0.3 and alpha 0.5 mixes with the red: half of 255 in each channel, 127.5. White at
    // 0.7 fails the depth test against the red at 0.5, so green stays at 0.
    Add(3, 0.3f, 0, 0, 1, 0.5f, 3);
    Add(2, 0.7f, 1, 1, 1, 0.5f, 4);
    const test::Pixel mixed = RenderAndRead();
    EXPECT_NEAR(mixed[0], 127.5, 1.0);
    EXPECT_NEAR(mixed[1], 0, 1.0) << "queue 2's white behind changes nothing";
    EXPECT_NEAR(mixed[2], 127.5, 1.0);
    // The first two ids come from the first frame; the second frame draws them again before the
    // blended queues.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2, 3, 4})) << "queues 0, 1, 3, then 2";
    for (float flag : WaterFeatureFlags) EXPECT_EQ(flag, 1.0f) << "without REFRACTION the flags stay";
    queues->Clear();
}

TEST_F(MainGeometryPassGL, APrefilledDepthDrawsTheOpaqueQueuesWithLessEqualAndNoWrites) {
    // Both opaque quads lie at 0.5, the blended one in front at 0.2. The colours do not matter
    // here, as the test looks at the depth states the items recorded.
    DepthQuadItem* first = Add(0, 0.5f, 1, 0, 0, 1, 1);
    DepthQuadItem* second = Add(1, 0.5f, 0, 1, 0, 1, 2);
    DepthQuadItem* blended = Add(2, 0.2f, 0, 0, 1, 0.5f, 3);
    const DefaultRenderStates& states = *GetDefaultRenderStates();
    RenderAndRead();
    EXPECT_EQ(first->depthState, &states.m_defaultDepthStencil);
    EXPECT_EQ(second->depthState, &states.m_defaultDepthStencil);
    // The same items are drawn again, so each depthState now shows what this second frame used.
    view.depthPrefilled = true;
    RenderAndRead();
    const DepthStencilState& prefilled = renderer->MainPass().prefilledDepthState;
    EXPECT_EQ(first->depthState, &prefilled);
    EXPECT_EQ(second->depthState, &prefilled);
    // With the depths already in place, LESS would reject geometry at exactly its own depth;
    // LEQUAL lets it through, and there is nothing left to write.
    EXPECT_FALSE(prefilled.m_desc.m_depthWriteEnable);
    EXPECT_EQ(prefilled.m_desc.m_depthFunc, uint32_t(GL_LEQUAL));
    EXPECT_EQ(blended->depthState, &states.m_defaultDepthStencil) << "blended geometry keeps LESS";
    queues->Clear();
}

TEST_F(MainGeometryPassGL, AsTheOcclusionSourceItStampsAndAtTheEndItNotifiesQueuesZeroToTwo) {
    // One item in each of five queues, each with its own owner. Only PrepareFrame and EndFrame are
    // called, so the marks come from those two steps and not from drawing.
    for (int32_t queue : {0, 1, 2, 3, 4}) Add(queue, 0.5f, 1, 1, 1, 1, queue);
    MainGeometryPass& pass = renderer->MainPass();
    pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues->Slots());
    EXPECT_EQ(owners[0].stamps[kPassGeometryOcclusion], 0u) << "no occlusion asked: no stamps";
    view.occlusionRequested = true;
    pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues->Slots());
    for (int32_t queue : {0, 1, 2, 3, 4}) {
        // The stamp lies 30 frames ahead: 100 + 30 = 130. All five queues get it, in the occlusion
        // slot and in the main slot.
        EXPECT_EQ(owners[queue].stamps[kPassGeometryOcclusion], uint32_t(frame + 30)) << queue;
        EXPECT_EQ(owners[queue].stamps[kPassMainGeometry], uint32_t(frame + 30)) << queue;
    }
    pass.EndFrame(nullptr, queues->Slots());
    // The notice goes to fewer queues than the stamps did: owners in queues 0 to 2 hear of it once
    // each, those in 3 and 4 not at all.
    for (int32_t queue : {0, 1, 2}) EXPECT_EQ(owners[queue].drawnPasses, (std::vector<int32_t>{4})) << queue;
    for (int32_t queue : {3, 4}) EXPECT_TRUE(owners[queue].drawnPasses.empty()) << queue;
    queues->Clear();
}

// A volumetric block with its targets and something to draw; counts what the pass asks of it.
class CountingVolumetrics final : public VolumetricScattering {
public:
    using VolumetricScattering::VolumetricScattering;
    // Ready here and not inactive below, so the view flag and the enabled bit are what decides
    // whether the pass uses the block.
    bool IsReady() const override { return true; }
    bool IsInactive(const EffectBlockSet&) const override { return false; }
    // Draws nothing into any target, so colour found later in the resolve target comes from the
    // pass itself.
    bool PrepareFrame(const EffectBlockSet&, const ViewConstants&, const RenderTarget_OGL&) override {
        ++rendered;
        return true;
    }
    RenderTarget_OGL* ResolveTarget() const override { return resolve.get(); }
    // Records where the result would be composited without drawing, so the view keeps the opaque
    // colour and the test can check its pixel.
    void Render(DeferredRenderContext_OGL&, RenderTarget_OGL& target, const Viewport& viewport) override {
        ++composited;
        compositeTarget = &target;
        compositeViewport = viewport;
    }

    // As large as the view's target, so the resolved scene can be read at the same coordinates.
    RenderTargetHandle resolve = test::MakeTarget(kSize, kSize, 7, 15);
    int rendered = 0, composited = 0;
    RenderTarget_OGL* compositeTarget = nullptr;
    Viewport compositeViewport;
};

TEST_F(MainGeometryPassGL, VolumetricsDrawAfterTheOpaqueQueuesUnlessTheViewFlagKeepsThemOut) {
    auto block = std::make_unique<CountingVolumetrics>(renderer.get(), &renderer->EffectBlocks());
    // The set takes over the block below, so the test keeps a reference to read the counters; it
    // is good while the block stays in the set.
    CountingVolumetrics& volumetrics = *block;
    EffectBlockSet& effects = renderer->EffectBlocks();
    effects.ReplaceBlockForTest(EFFECT_VOLUMETRIC_SCATTERING, std::move(block), true);
    effects.SetEnabled(EFFECT_VOLUMETRIC_SCATTERING, true);
    ASSERT_TRUE(effects.ActiveMask().Test(EFFECT_VOLUMETRIC_SCATTERING));
    Add(0, 0.5f, 1, 0, 0, 1, 1);

    // The block is enabled, yet the view flag alone has to stop both the volumetric work and the
    // composite.
    view.renderFlags = kRenderViewNoVolumetrics;
    RenderAndRead();
    EXPECT_EQ(volumetrics.rendered, 0);
    EXPECT_EQ(volumetrics.composited, 0);

    view.renderFlags = 0;
    EXPECT_EQ(RenderAndRead(), (test::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(volumetrics.rendered, 1);
    EXPECT_EQ(volumetrics.composited, 1);
    EXPECT_EQ(volumetrics.compositeTarget, target.get());
    EXPECT_EQ(volumetrics.compositeViewport.width, kSize);
    EXPECT_EQ(volumetrics.compositeViewport.height, kSize);
    const std::vector<test::Pixel> resolved = test::ReadTarget(Context(), volumetrics.resolve.get(), kSize, kSize);
    EXPECT_EQ(test::At(resolved, kSize, kSize / 2, kSize / 2), (test::Pixel{255, 0, 0, 255}))
        << "the opaque scene is resolved into the block's target";

    // The reverse case: the view flag allows it and the set does not. The counter stays at 1 from
    // the frame before.
    effects.SetEnabled(EFFECT_VOLUMETRIC_SCATTERING, false);
    RenderAndRead();
    EXPECT_EQ(volumetrics.rendered, 1) << "off in the set: no volumetric work";
    queues->Clear();
}

// A water quad that notes, at every draw, the water features, the target it is drawn into and
// the viewport lookup scale's size.
class WaterQuadItem final : public DepthQuadItem {
public:
    using DepthQuadItem::DepthQuadItem;
    // Notes the values before drawing, because the pass changes the flags, target and scale
    // between two draws of the same item in one frame. Entry 0 in each list is the first draw,
    // entry 1 the second.
    void Draw(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t pass,
              EffectBlockSet& effects) override {
        features.push_back({WaterFeatureFlags[0], WaterFeatureFlags[1], WaterFeatureFlags[2], WaterFeatureFlags[3]});
        targets.push_back(item.GetTargetSetup()->m_renderTarget);
        const auto* scale = dynamic_cast<const ViewportLookupScale*>(&effects.GetBlock(EFFECT_VIEWPORTLOOKUPSCALE));
        // A size of -1 cannot be real, so a missing block shows in the comparison.
        scales.push_back(scale != nullptr ? scale->Size() : std::array<float, 2>{-1.0f, -1.0f});
        DepthQuadItem::Draw(renderer, item, view, pass, effects);
    }
    std::vector<std::array<float, 4>> features;
    std::vector<const RenderTarget_OGL*> targets;
    std::vector<std::array<float, 2>> scales;
};

// Layer `layer` of a 2-D array colour texture, read with GL through a framebuffer of its own.
std::vector<test::Pixel> ReadLayer(DeferredRenderContext_OGL& context, const Texture_OGL& texture, int32_t layer) {
    const int32_t w = texture.GetDesc().width, h = texture.GetDesc().height;
    // Filled with a pattern none of the tests expects, so a read that wrote nothing is noticed.
    std::vector<test::Pixel> pixels(size_t(w * h), test::Pixel{1, 2, 3, 4});
    EXPECT_TRUE(context
                    .ExecuteAndWait([&](DeferredRenderContext_OGL& c) {
                        // The commands write into pixels by reference, so the helper waits for
                        // them to finish before it returns.
                        GLuint fbo = 0;
                        glGenFramebuffers(1, &fbo);
                        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
                        glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture.GetGLName(), 0,
                                                  layer);
                        glPixelStorei(GL_PACK_ALIGNMENT, 1);
                        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                        // Binds the framebuffer the context tracks again before the temporary one
                        // is deleted, so the read binding does not fall back to 0.
                        glBindFramebuffer(GL_READ_FRAMEBUFFER, c.Immediate().m_state.m_framebuffer);
                        glDeleteFramebuffers(1, &fbo);
                    })
                    .value);
    return pixels;
}

// The renderer's own refraction block, switched on, with a target made for the view's target
// (half its size, as the world frame makes it).
class RefractionPassGL : public MainGeometryPassGL {
protected:
    void SetUp() override {
        MainGeometryPassGL::SetUp();
        // A failed assertion in the base SetUp returns from that function alone, so it has to be
        // checked before its results are used.
        if (HasFatalFailure()) return;
        EffectBlockSet& effects = renderer->EffectBlocks();
        block = dynamic_cast<RefractionBlock*>(&effects.GetBlock(EFFECT_REFRACTION));
        ASSERT_NE(block, nullptr);
        // Skips before anything is enabled; TearDown still runs, with block set.
        if (!block->IsAvailable()) GTEST_SKIP() << "the device cannot refract";
        effects.SetEnabled(EFFECT_REFRACTION, true);
        ASSERT_TRUE(effects.IsEnabled(EFFECT_REFRACTION));
        // The view's size, 32 by 32. The pass replaces it while it draws into the refraction
        // target and has to bring it back.
        ViewportLookupScale::SetViewportSize(effects, float(kSize), float(kSize));
    }
    // TearDown also runs after a SetUp that stopped early, so block can be null. The target is
    // released first, because the base TearDown destroys the renderer and its effect blocks with
    // it.
    void TearDown() override {
        if (block != nullptr) block->ReleaseFrameTarget();
        MainGeometryPassGL::TearDown();
    }
    // Describes the target from the view's own, with the layer count in the depth field. Update
    // halves the size, so 32 becomes 16. The block keeps the target; the reference is good until
    // it is released or made anew.
    RenderTarget_OGL& MakeRefraction(int32_t layers) {
        TextureDesc colour = target->GetColourTexture(0)->GetDesc();
        colour.depth = layers;
        TextureDesc depth = target->GetDepthTexture()->GetDesc();
        depth.format = 22;
        EXPECT_TRUE(block->Update(colour, depth));
        return *block->Target();
    }
    // Queue 4 holds the water: the pass draws it into the view and, when there is refracting
    // geometry, into the refraction target too.
    WaterQuadItem* AddWater(float depth, float r, float g, float b, int id) {
        auto* item = new WaterQuadItem(2 * depth - 1, r, g, b, 1, s_shaders->GetProgram(PRIM_SHADER_COLOUR), id, order);
        queues->Queue(kPassMainGeometry, 4).PushBackGrow(RenderQueueEntry(uint64_t(id), item, &owners[4]));
        return item;
    }
    // The tolerance of 1.5 leaves room for 127.5 being stored as 127 or 128, and for one more
    // rounding step in a copy or blur.
    static void ExpectNear(const test::Pixel& got, std::array<double, 4> want, const char* what) {
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 1.5) << what << " channel " << i;
    }

    // Owned by the renderer's effect set; null until SetUp has found it.
    RefractionBlock* block = nullptr;
};

// Red scene at 0.5; water at 0.7 behind it; half-white blended geometry at 0.2; refracting green
// at 0.1. The target holds the scene, the depth test against the copied depth keeps the water
// out of it, and the blended geometry mixes over the red; the refracting geometry only reaches
// the view.
TEST_F(RefractionPassGL, TheTargetHoldsTheSceneBehindTheWaterAndTheBlendedGeometryOverIt) {
    RenderTarget_OGL& refraction = MakeRefraction(1);
    ASSERT_EQ(refraction.GetColourTexture(0)->GetDesc().width, kSize / 2);
    // In the view the green at 0.1 is drawn before the half white at 0.2, which then fails the
    // depth test, so the centre is plain green. In the target there is no green: red with half
    // white over it gives (255, 127.5, 127.5).
    Add(0, 0.5f, 1, 0, 0, 1, 1);
    WaterQuadItem* water = AddWater(0.7f, 0, 0, 1, 10);
    Add(2, 0.2f, 1, 1, 1, 0.5f, 4);
    Add(5, 0.1f, 0, 1, 0, 1, 5);
    // The view: the green in front of the half white; the target: half white over red.
    ExpectNear(RenderAndRead(), {0, 255, 0, 255}, "view");
    const int32_t half = kSize / 2;
    const std::vector<test::Pixel> layer = ReadLayer(Context(), *refraction.GetColourTexture(0), 0);
    // Both corners and the centre are read, so a draw that kept the view's viewport or filled part
    // of the target would show.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{half / 2, half / 2}, std::pair{half - 1, half - 1}}) {
        ExpectNear(test::At(layer, half, x, y), {255, 127.5, 127.5, 255}, "refraction");
    }
    EXPECT_EQ(order, (std::vector<int>{1, 10, 10, 4, 5, 4})) << "queues 0, 4, then 4 and 2 into the target, 5, 2";
    ASSERT_EQ(water->features.size(), 2u);
    EXPECT_EQ(water->features[0], (std::array<float, 4>{1, 1, 1, 1}));
    // The first two water features are off for the draw into the target and the last two stay on;
    // the pass switches them back before the frame ends.
    EXPECT_EQ(water->features[1], (std::array<float, 4>{0, 0, 1, 1})) << "into the refraction target";
    EXPECT_EQ(water->targets[0], target.get());
    EXPECT_EQ(water->targets[1], &refraction);
    EXPECT_EQ(water->scales[0], (std::array<float, 2>{float(kSize), float(kSize)}));
    EXPECT_EQ(water->scales[1], (std::array<float, 2>{float(half), float(half)})) << "the target's own size";
    for (float flag : WaterFeatureFlags) EXPECT_EQ(flag, 1.0f) << "all on again";
    const auto* scale =
        dynamic_cast<const ViewportLookupScale*>(&renderer->EffectBlocks().GetBlock(EFFECT_VIEWPORTLOOKUPSCALE));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->Size(), (std::array<float, 2>{float(kSize), float(kSize)})) << "the view's size again";
    queues->Clear();
}

// Without refracting geometry the target holds the copy alone: neither the water nor the
// blended geometry is drawn into it, and the water features stay as they were.
TEST_F(RefractionPassGL, AnEmptyRefractingQueueLeavesTheTargetWithTheCopyAlone) {
    RenderTarget_OGL& refraction = MakeRefraction(1);
    Add(0, 0.5f, 1, 0, 0, 1, 1);
    // This water lies in front of the scene, so it would pass the depth test and turn the target
    // blue if it were drawn there.
    WaterQuadItem* water = AddWater(0.3f, 0, 0, 1, 10);
    Add(2, 0.2f, 1, 1, 1, 0.5f, 4);
    // The water at 0.3 over the red, half white over it: (127.5, 127.5, 255).
    ExpectNear(RenderAndRead(), {127.5, 127.5, 255, 255}, "view");
    const int32_t half = kSize / 2;
    ExpectNear(test::At(ReadLayer(Context(), *refraction.GetColourTexture(0), 0), half, half / 2, half / 2),
               {255, 0, 0, 255}, "refraction: the scene before the water");
    EXPECT_EQ(order, (std::vector<int>{1, 10, 4}));
    // One note means one draw, the one into the view.
    ASSERT_EQ(water->features.size(), 1u);
    queues->Clear();
}

// With TRANSBLURENCY every later layer is the one before blurred: a flat scene stays flat in
// all four, so each layer reads back as the copied colour.
TEST_F(RefractionPassGL, TransblurencyWritesEveryLayerAfterTheFirstFromTheOneBefore) {
    EffectBlockSet& effects = renderer->EffectBlocks();
    // A plain block stands in, so the effect can be enabled without its own resources; the pass
    // then looks at the enabled bit.
    effects.ReplaceBlockForTest(EFFECT_TRANSBLURENCY, std::make_unique<EffectBlock>(), false);
    effects.SetEnabled(EFFECT_TRANSBLURENCY, true);
    ASSERT_TRUE(effects.IsEnabled(EFFECT_TRANSBLURENCY));
    // The blur writes the later layers, so its programs have to exist before the frame; without
    // the array program those layers would keep their grey.
    ASSERT_TRUE(renderer->PostChain().m_gaussianBlur.CreatePrograms());
    ASSERT_NE(renderer->PostChain().m_gaussianBlur.m_arrayProgram, nullptr) << "the array blur program";
    RenderTarget_OGL& refraction = MakeRefraction(4);
    ASSERT_EQ(refraction.GetColourTexture(0)->GetDesc().depth, 4);
    Texture_OGL& colour = *refraction.GetColourTexture(0);
    const int32_t half = kSize / 2;
    // Layers 1 to 3 start grey, so that a layer nothing wrote shows.
    for (int32_t i = 1; i < 4; ++i) {
        // A clear reaches just the layer that is attached, so each is selected in turn.
        refraction.SetColourLevelAndLayer(0, 0, i);
        test::RecordFrame(Context(),
                          [&] { test::SubmitClear(Context(), &refraction, ClearColour{0.5f, 0.5f, 0.5f, 1.0f}); });
    }
    // Selects layer 0 again, as it was before the loop, so the pass starts from the first layer.
    refraction.SetColourLevelAndLayer(0, 0, 0);
    for (int32_t i = 1; i < 4; ++i) {
        ExpectNear(test::At(ReadLayer(Context(), colour, i), half, half / 2, half / 2), {127.5, 127.5, 127.5, 255},
                   "grey before");
    }
    Add(0, 0.5f, 0, 0, 1, 1, 1);
    AddWater(0.3f, 0, 1, 0, 10);
    // Refracting geometry makes the pass draw the water into the target. Red is used nowhere else,
    // so red in a layer would mean this quad had been drawn there.
    Add(5, 0.1f, 1, 0, 0, 1, 5);
    RenderAndRead();
    // The water at 0.3 over the blue, drawn into the target as well: green in every layer.
    for (int32_t i = 0; i < 4; ++i) {
        const std::vector<test::Pixel> layer = ReadLayer(Context(), colour, i);
        // Two corners' ends and the centre are read: a flat colour stays the same under a blur,
        // even at the edges, so each point must be green.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{half / 2, half / 2}, std::pair{half - 1, 3}}) {
            ExpectNear(test::At(layer, half, x, y), {0, 255, 0, 255}, ("layer " + std::to_string(i)).c_str());
        }
    }
    queues->Clear();
}

}  // namespace
}  // namespace mrv

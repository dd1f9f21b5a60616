// Rendering a view through a queue set on a Mesa device: the queue modes and reserves, the two
// renderable lists, the pass filter, re-rendering filled queues, subtree renders, drawing one
// queue (whole or by category), releases on destruction, and the view transform block read
// back from its buffer against python3's build (uploads counted by the HAL's statistics).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"

namespace mrv {
namespace {

using Log = std::vector<std::string>;
using test::CountingDrawItem;
using test::DrawLog;

// Files one counting item with the key's top byte as category into a queue of a slot per
// submission.
class FilingRenderable : public Renderable {
public:
    // The default category 1 gives an entry the key 0x01 shifted to the top byte, so renderables
    // built without a category share one key and a sort by key has nothing to tell them apart.
    FilingRenderable(DrawLog& log, int id, int32_t slot, int32_t queue, uint8_t category = 1)
        : Renderable(0), m_log(log), m_id(id), m_slot(slot), m_queue(queue), m_category(category) {}
    // Allocates a new draw item on each call and hands it to the queue, which releases it when it
    // is cleared or destroyed. The entry also carries this renderable, so that drawing the entry
    // can set kRenderableDrawn in its flags.
    void Submit(RenderPassSlot* slots, SceneRenderer&, RenderViewDesc&, EffectBlockSet&) override {
        ++submits;
        // The category is widened to 64 bits before the shift; a uint8_t would be promoted only to
        // int, where a shift by 56 is undefined.
        slots[m_slot].queues[m_queue].PushBackGrow(
            RenderQueueEntry(uint64_t(m_category) << 56, new CountingDrawItem(m_log, m_id), this));
    }
    int submits = 0;

private:
    DrawLog& m_log;
    int m_id;
    int32_t m_slot, m_queue;
    uint8_t m_category;
};

// Records its calls and draws queue 2 of its own slot through the set that owns the slots.
class DrawingPass : public test::CountingPass {
public:
    DrawingPass(int32_t index, std::string name, Log& log) : CountingPass(index, std::move(name), log) {}
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override {
        // The base logs the render call first, so the log shows it even when the queue drawn next
        // is empty.
        CountingPass::Render(renderer, item, effects, view, slots);
        // A pass index can lie beyond the queue slots, and such a pass must not index the slot
        // array. The set is reached through the slot's owner pointer, so the pass needs no
        // reference to it.
        if (Index() < kQueueSlotCount) slots[Index()].owner->DrawQueue(renderer, item, view, 2, Index(), effects);
    }
};

// A drawing pass that logs its end of frame with what its slot's queue 2 still holds then and
// how many draw items the test has seen released by that time.
class EndingPass : public DrawingPass {
public:
    // The base gets a copy of the name because bases are initialised before members; moving it
    // there would leave m_name empty.
    EndingPass(int32_t index, std::string name, Log& log, const DrawLog& draws, bool work = true)
        : DrawingPass(index, name, log), m_name(std::move(name)), m_log(log), m_draws(draws), m_work(work) {}
    // Returning false stands for a pass with nothing to do: the call is still logged by the base,
    // but render, submit and end of frame must then be left out.
    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override {
        DrawingPass::PrepareWork(item, context, effects, view, slots);
        return m_work;
    }
    // Logs for example "main:end:2,0": two entries still in queue 2 and no draw item released so
    // far. A clear before this call would show as a 0 entry count and a higher release count.
    void EndFrame(void*, RenderPassSlot* slots) override {
        m_log.push_back(m_name + ":end:" + std::to_string(slots[Index()].queues[2].entries.size()) + "," +
                        std::to_string(m_draws.released));
    }

private:
    std::string m_name;
    Log& m_log;
    const DrawLog& m_draws;
    bool m_work;
};

// A set that logs its subtree hook with its arguments.
class HookedSet : public RenderQueueSet {
public:
    // No queue configuration and no reserve for either renderable list, so the queues keep their
    // default modes.
    HookedSet(SceneRenderer* renderer, Log& log) : RenderQueueSet(renderer, {}, 0, 0), m_log(log) {}
    // Only logs and submits no node, so what the queues hold comes from the renderable lists
    // alone. A call with view 6, layer 2 and no node reads "subtree:6,2,null".
    void SubmitSubtree(int32_t viewId, RenderViewDesc&, SceneNode* node, int32_t layer, EffectBlockSet&) override {
        m_log.push_back("subtree:" + std::to_string(viewId) + "," + std::to_string(layer) + "," +
                        (node != nullptr ? "node" : "null"));
    }
    // The list is never dereferenced, only tested for null, so a test may pass the address of any
    // object.
    void SubmitVisible(void* list, RenderViewDesc&, SceneNode*, EffectBlockSet&) override {
        m_log.push_back(list != nullptr ? "visible:list" : "visible:null");
    }

private:
    Log& m_log;
};

class QueueSetView : public test::CoreDeviceTest {
protected:
    void SetUp() override {
        CoreDeviceTest::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // checked here before anything is built on the device.
        if (HasFatalFailure()) return;
        renderer = test::MakeBareRenderer();
    }
    EffectBlockSet& Effects() { return renderer->EffectBlocks(); }

    std::unique_ptr<SceneRenderer> renderer;
    // Draw items count their release here. The sets are locals of the test bodies and so are
    // destroyed before this member, which keeps the count reachable for their last releases.
    DrawLog draws;
    Log log;
};

TEST_F(QueueSetView, ConfiguredModesAndReservesWithTheMainSlotKeptAtModeTwo) {
    const std::initializer_list<RenderQueueConfig> second = {
        {3, 1024, 0}, {9, 256, 0}, {4, 1024, 2}, {5, 384, 2}, {8, 256, 5}};
    // Each triple is slot, entry count and sort mode. The last two arguments reserve the
    // renderable lists, the secondary one first: 2 for submittersB and 7 for submittersA.
    RenderQueueSet set(renderer.get(), {{4, 40, 0}, {8, 256, 5}, {6, 3, 1}}, 2, 7);
    // Before any render the main slot still has its configured mode 0 in queues 0 and 1 too; the
    // render below is what moves those two to mode 2.
    for (int q : {0, 1, 4, 5}) EXPECT_EQ(set.Queue(4, q).sortMode, 0) << q;
    // Sort modes by queue index for a slot without a configuration.
    const int32_t defaults[kQueuesPerSlot] = {2, 2, 1, 1, 2, 2, 2, 5, 2, 2};
    DrawingPass pass(4, "main", log);
    RenderViewDesc view;
    view.AddPass(&pass);
    // The second round shows that rendering again leaves modes and reserves as the first render
    // set them.
    for (int round = 0; round < 2; ++round) {
        set.RenderView(nullptr, view, nullptr, Effects(), false, 0);
        for (int slot = 0; slot < kQueueSlotCount; ++slot) {
            for (int q = 0; q < kQueuesPerSlot; ++q) {
                // A configured mode reaches only these four queues; the others keep their default.
                // Slot 8 with mode 5 therefore reads 5, 5, 1, 1, 5, 5, 2, 5, 2, 2.
                const bool configured = q == 0 || q == 1 || q == 4 || q == 5;
                int32_t want = defaults[q];
                // Queues 0 and 1 of slot 4 are left out here, since the render has put them at 2,
                // which is also their default.
                if (slot == 4 && (q == 4 || q == 5)) want = 0;
                if (slot == 8 && configured) want = 5;
                if (slot == 6 && configured) want = 1;
                EXPECT_EQ(set.Queue(slot, q).sortMode, want) << slot << "/" << q;
                EXPECT_EQ(set.Queue(slot, q).queueIndex, q);
                // The reserve, unlike the mode, applies to every queue of the slot. For slots
                // without a configuration the wanted value is 0 and the check below holds
                // trivially.
                const size_t reserve = slot == 4 ? 40 : slot == 8 ? 256 : slot == 6 ? 3 : 0;
                EXPECT_GE(set.Queue(slot, q).entries.capacity(), reserve) << slot << "/" << q;
            }
        }
    }
    EXPECT_EQ(set.submittersA.capacity(), 7u);
    EXPECT_EQ(set.submittersB.capacity(), 2u);
    // The draw context's second table: every configured queue reaches its count.
    RenderQueueSet big(renderer.get(), second, 0, 0);
    for (const RenderQueueConfig& c : second) {
        for (int q = 0; q < kQueuesPerSlot; ++q) EXPECT_EQ(big.Queue(int32_t(c.slot), q).entries.capacity(), c.entryCount);
    }
    // A reserve never drops what a queue holds, and grows to the count asked.
    RenderQueue& queue = big.Queue(0, 0);
    for (int i = 0; i < 5; ++i) queue.PushBackGrow(RenderQueueEntry(uint64_t(i), new CountingDrawItem(draws, i), nullptr));
    // A count of 2 is below the five entries held, so the call must leave them all in place.
    RenderQueueSet::ReserveQueue(queue, 2);
    EXPECT_EQ(queue.entries.size(), 5u);
    RenderQueueSet::ReserveQueue(queue, 300);
    EXPECT_EQ(queue.entries.capacity(), 300u);
    // Growing to 300 moves the entries to new storage, and a move must not count as a release.
    EXPECT_EQ(draws.released, 0);
    EXPECT_EQ(queue.entries[4].key, 4u);
}

TEST_F(QueueSetView, RenderableListsHoldEachOnceAndRemoveByTheLast) {
    RenderQueueSet set(renderer.get(), {}, 0, 0);
    FilingRenderable a(draws, 1, 4, 2), b(draws, 2, 4, 2), c(draws, 3, 4, 2), d(draws, 4, 4, 2);
    using List = std::vector<Renderable*>;
    set.AddRenderable(&a);
    // Adding a renderable twice must keep a single entry, or it would submit twice per render.
    set.AddRenderable(&a);
    EXPECT_EQ(set.submittersA, (List{&a}));
    set.AddRenderable(&b);
    set.AddRenderable(&c);
    // Removing a renderable that is not in the list changes nothing.
    set.RemoveRenderable(&d);
    EXPECT_EQ(set.submittersA, (List{&a, &b, &c}));
    // Removal fills the gap with the last element instead of shifting: {a, b, c} without a becomes
    // {c, b}. The order of submission can therefore change when a renderable is removed.
    set.RemoveRenderable(&a);
    EXPECT_EQ(set.submittersA, (List{&c, &b}));
    set.AddSecondaryRenderable(&d);
    set.AddSecondaryRenderable(&a);
    set.AddSecondaryRenderable(&d);
    EXPECT_EQ(set.submittersB, (List{&d, &a}));
    // b is in the primary list only, so this removal finds nothing; the two lists are independent.
    set.RemoveSecondaryRenderable(&b);
    set.RemoveSecondaryRenderable(&d);
    EXPECT_EQ(set.submittersB, (List{&a}));
    // Primary renderables submit before the secondary ones, each once per render.
    DrawingPass pass(4, "main", log);
    RenderViewDesc view;
    view.AddPass(&pass);
    set.RenderView(nullptr, view, nullptr, Effects(), false, 0);
    // The primary list {c, b} files ids 3 and 2, then the secondary list {a} files id 1. All keys
    // are equal, so the draw order shows the submit order. d is in neither list by now.
    EXPECT_EQ(draws.drawn, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(a.submits + b.submits + c.submits + d.submits, 3);
}

TEST_F(QueueSetView, TheFilterPicksPassesByIndexBitAndZeroRunsThemAll) {
    HookedSet set(renderer.get(), log);
    DrawingPass p0(0, "p0", log), p3(3, "p3", log), p4(4, "p4", log);
    RenderViewDesc view;
    for (RenderPass* p : {static_cast<RenderPass*>(&p0), static_cast<RenderPass*>(&p3), static_cast<RenderPass*>(&p4)}) {
        view.AddPass(p);
    }
    int list = 0;
    // The filter 8 is bit 3, so only the pass with index 3 runs; p0 and p4 do not even get their
    // frame call.
    set.RenderView(&list, view, nullptr, Effects(), false, 8);
    EXPECT_EQ(log, (Log{"visible:list", "p3:frame", "p3:work", "p3:render", "p3:submit"}));
    log.clear();
    set.RenderView(nullptr, view, nullptr, Effects(), false, 0);
    // All passes are prepared before the first one works; after that each pass finishes its work,
    // render and submit before the next begins.
    EXPECT_EQ(log, (Log{"visible:null", "p0:frame", "p3:frame", "p4:frame", "p0:work", "p0:render", "p0:submit",
                        "p3:work", "p3:render", "p3:submit", "p4:work", "p4:render", "p4:submit"}));
}

// Every pass that rendered ends its frame right after its submit, while its entries are still
// queued (nothing released yet); a pass without work or outside the filter is not ended. Each
// render that clears first released the entries of the render before it.
TEST_F(QueueSetView, APassThatRenderedEndsItsFrameWhileItsEntriesAreStillQueued) {
    RenderQueueSet set(renderer.get(), {}, 0, 0);
    FilingRenderable a(draws, 1, 4, 2), b(draws, 2, 4, 2), c(draws, 3, 5, 2);
    for (Renderable* r : {static_cast<Renderable*>(&a), static_cast<Renderable*>(&b), static_cast<Renderable*>(&c)}) {
        set.AddRenderable(r);
    }
    // idle answers that it has no work, so it should log its frame and work calls and nothing
    // after them.
    EndingPass main(4, "main", log, draws), idle(3, "idle", log, draws, false), mini(5, "mini", log, draws);
    RenderViewDesc view;
    for (RenderPass* p : {static_cast<RenderPass*>(&main), static_cast<RenderPass*>(&idle),
                          static_cast<RenderPass*>(&mini)}) {
        view.AddPass(p);
    }
    // a and b file into slot 4 and c into slot 5, so main ends with two entries and mini with one.
    set.RenderView(nullptr, view, nullptr, Effects(), false, 0);
    EXPECT_EQ(log, (Log{"main:frame", "idle:frame", "mini:frame", "main:work", "main:render", "main:submit",
                        "main:end:2,0", "idle:work", "mini:work", "mini:render", "mini:submit", "mini:end:1,0"}));
    log.clear();
    // This render first clears the three entries of the one before, hence the release count 3 at
    // mini's end. All three renderables submit again although only mini runs.
    set.RenderView(nullptr, view, nullptr, Effects(), false, 1u << 5);
    EXPECT_EQ(log, (Log{"mini:frame", "mini:work", "mini:render", "mini:submit", "mini:end:1,3"}));
    log.clear();
    // Re-rendering neither clears nor submits: main finds the two entries left by the filtered
    // render and the release count stays at 3. Every pass gets its frame call here, whatever the
    // filter.
    set.RerenderView(view, Effects(), false, 1u << 4);
    EXPECT_EQ(log, (Log{"main:frame", "idle:frame", "mini:frame", "main:work", "main:render", "main:submit",
                        "main:end:2,3"}));
    // Ids 1, 2 and 3 come from the full render, 3 from the one filtered to mini, and 1 and 2 from
    // the re-render of main.
    EXPECT_EQ(draws.drawn, (std::vector<int>{1, 2, 3, 3, 1, 2}));
}

TEST_F(QueueSetView, RerenderDrawsWhatTheRenderFilledAndSubtreesPrepareFirst) {
    HookedSet set(renderer.get(), log);
    FilingRenderable a(draws, 7, 4, 2), b(draws, 8, 4, 2), other(draws, 9, 5, 2);
    set.AddRenderable(&a);
    set.AddSecondaryRenderable(&b);
    set.AddRenderable(&other);
    DrawingPass main(4, "main", log), minimap(5, "mini", log);
    RenderViewDesc view;
    view.AddPass(&main);
    view.AddPass(&minimap);
    // The filter limits the passes, not the submission: the entry for slot 5 is queued as well and
    // waits undrawn for the re-render below.
    set.RenderView(nullptr, view, nullptr, Effects(), false, 1u << 4);
    EXPECT_EQ(draws.drawn, (std::vector<int>{7, 8}));
    log.clear();
    draws.drawn.clear();
    // Every pass prepares, the filtered ones run, and nothing is submitted again.
    set.RerenderView(view, Effects(), false, 1u << 5);
    EXPECT_EQ(log, (Log{"main:frame", "mini:frame", "mini:work", "mini:render", "mini:submit"}));
    EXPECT_EQ(draws.drawn, (std::vector<int>{9}));
    // One submit for each of the three renderables, all from the first render.
    EXPECT_EQ(a.submits + b.submits + other.submits, 3);
    // A zero filter runs both passes on the same entries again, adding 7, 8 and 9 to the 9 already
    // drawn. Drawing does not use an entry up, so nothing has been released.
    set.RerenderView(view, Effects(), false, 0);
    EXPECT_EQ(draws.drawn, (std::vector<int>{9, 7, 8, 9}));
    EXPECT_EQ(draws.released, 0);
    log.clear();
    draws.drawn.clear();
    // A subtree render prepares the passes first and then calls the subtree hook, before any pass
    // starts its work. The arguments 6 and 2 arrive as view id and layer.
    set.RenderSubtree(6, 2, view, nullptr, Effects());
    EXPECT_EQ(log, (Log{"main:frame", "mini:frame", "subtree:6,2,null", "main:work", "main:render", "main:submit",
                        "mini:work", "mini:render", "mini:submit"}));
    EXPECT_EQ(draws.released, 3) << "the subtree render cleared the earlier entries";
    // The renderables of both lists were submitted anew after the clear, although the hook itself
    // filed nothing.
    EXPECT_EQ(draws.drawn, (std::vector<int>{7, 8, 9}));
    EXPECT_TRUE(a.flags & kRenderableDrawn);
}

TEST_F(QueueSetView, MaskedDrawsTakeSharedCategoryBitsAndClearZeroesCounters) {
    RenderQueueSet set(renderer.get(), {}, 0, 0);
    // Against the mask 0x82 used below, 0x06 shares bit 0x02, 0x80 shares bit 0x80 and 0x02
    // matches, while 0x01 and 0x00 share nothing. That leaves the ids 1, 2 and 4.
    const uint8_t categories[] = {0x01, 0x06, 0x80, 0x00, 0x02};
    // Held by pointer because queue entries keep the address of their renderable, which must not
    // change when the vector grows.
    std::vector<std::unique_ptr<FilingRenderable>> owners;
    RenderViewDesc view;
    for (int i = 0; i < 5; ++i) {
        owners.push_back(std::make_unique<FilingRenderable>(draws, i, 7, 3, categories[i]));
        // Submitted straight into the set's slots, without a render that would clear, sort or run
        // passes.
        owners.back()->Submit(set.Slots(), *renderer, view, Effects());
    }
    RenderItem item;
    set.DrawQueueMasked(*renderer, item, view, 3, 7, Effects(), 0x82);
    EXPECT_EQ(draws.drawn, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(draws.drawnPasses, (std::vector<int>{7, 7, 7}));
    // Only renderables whose entries were really drawn are flagged; a masked-out one stays
    // unmarked.
    EXPECT_FALSE(owners[0]->flags & kRenderableDrawn);
    EXPECT_TRUE(owners[4]->flags & kRenderableDrawn);
    draws.drawn.clear();
    // The unmasked draw takes category 0 as well, and in filing order although the keys are not
    // sorted.
    set.DrawQueue(*renderer, item, view, 3, 7, Effects());
    EXPECT_EQ(draws.drawn, (std::vector<int>{0, 1, 2, 3, 4}));
    set.Queue(7, 3).counter = 12;
    set.Clear();
    EXPECT_EQ(set.Queue(7, 3).counter, 0);
    // Five releases for eight draws: an item is released once by the clear, however often it was
    // drawn.
    EXPECT_EQ(draws.released, 5);
}

TEST_F(QueueSetView, ASetDestroyedWithQueuedEntriesReleasesEachOnce) {
    {
        // The inner scope ends the set's life before the last check. a and b are declared after
        // the set and are destroyed before it, so releasing the entries must not need their
        // renderables.
        RenderQueueSet set(renderer.get(), {{2, 4, 0}}, 0, 0);
        // The pass below draws queue 2 of slot 2, so neither entry is ever drawn; release must not
        // depend on drawing.
        FilingRenderable a(draws, 1, 2, 0), b(draws, 2, 9, 9);
        set.AddRenderable(&a);
        set.AddRenderable(&b);
        DrawingPass pass(2, "reflect", log);
        RenderViewDesc view;
        view.AddPass(&pass);
        set.RenderView(nullptr, view, nullptr, Effects(), false, 0);
        // Grown past its reserve: the moved entries must not be released twice.
        for (int i = 0; i < 9; ++i) a.Submit(set.Slots(), *renderer, view, Effects());
        EXPECT_EQ(draws.released, 0);
    }
    // Two entries come from the render and nine from the loop. Queue 0 of slot 2 held ten of them
    // against a reserve of 4.
    EXPECT_EQ(draws.released, 11);
}

// The image is the expected content of the uniform buffer as 56 floats; the last four, from index
// 52, are near x far, near - far, far and near.
struct ViewCase {
    float view[16], projection[16], image[56];
};

// Each output line holds one case as 16 view, 16 projection and 56 image values. If the script
// fails the result is empty, which the caller catches by its check on the number of cases.
std::vector<ViewCase> PythonViewCases() {
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/view_constants_reference.py", &status));
    std::vector<ViewCase> cases;
    for (std::string line; status == 0 && std::getline(out, line);) {
        std::istringstream in(line);
        ViewCase c{};
        for (float& v : c.view) in >> v;
        for (float& v : c.projection) in >> v;
        for (float& v : c.image) in >> v;
        // A line that is too short or not numeric puts the stream in a failed state and is dropped
        // instead of giving a half-filled case.
        if (in) cases.push_back(c);
    }
    return cases;
}

// The count accumulates on the immediate context, so callers compare it with a value taken just
// before.
uint32_t BufferUploads() { return GetRenderDevice()->GetMainContext()->Immediate().m_stats.m_bufferUploads; }

TEST_F(QueueSetView, ViewTransformsMatchPythonAndTheSameViewUploadsOnce) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    const std::vector<ViewCase> cases = PythonViewCases();
    ASSERT_EQ(cases.size(), 2u);
    Effects().SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
    const auto& block = static_cast<ViewTransforms&>(Effects().GetBlock(EFFECT_VIEW_TRANSFORMS));
    // A fatal check, since the read-back below needs a real buffer object to bind.
    ASSERT_NE(block.Buffer().GetName(), 0u);
    RenderQueueSet set(renderer.get(), {}, 0, 0);
    DrawingPass pass(4, "main", log);
    RenderViewDesc view;
    view.AddPass(&pass);
    for (const ViewCase& c : cases) {
        std::memcpy(view.camera.view.m, c.view, sizeof c.view);
        std::memcpy(view.camera.projection.m, c.projection, sizeof c.projection);
        // Taken anew for each case: the changed matrices must cost exactly one upload, and the
        // repeated render none.
        const uint32_t before = BufferUploads();
        set.RenderView(nullptr, view, nullptr, Effects(), false, 0);
        EXPECT_EQ(BufferUploads(), before + 1);
        set.RenderView(nullptr, view, nullptr, Effects(), false, 0);
        EXPECT_EQ(BufferUploads(), before + 1) << "the same view and projection again";
        float bytes[56] = {};
        gl.BindBuffer(GL_UNIFORM_BUFFER, block.Buffer().GetName());
        glGetBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof bytes, bytes);
        gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
        for (size_t i = 0; i < 52; ++i) {
            // The tolerance is absolute below 1 and relative above it: 2e-6 for a value of 0.5,
            // but 2e-3 for a value of 1000.
            EXPECT_NEAR(bytes[i], c.image[i], 2e-6f * std::max(1.0f, std::fabs(c.image[i]))) << i;
        }
        // Near and far come back through a single-precision inverse: far to a few parts in 10^4.
        EXPECT_NEAR(bytes[55], c.image[55], 1e-5f * c.image[55]) << "near";
        EXPECT_NEAR(bytes[54], c.image[54], 5e-4f * c.image[54]) << "far";
        // Compared with the buffer's own near and far instead of the reference, because the error
        // allowed for far would carry over into the difference and the product.
        EXPECT_NEAR(bytes[53], bytes[55] - bytes[54], 1e-3f) << "near - far";
        EXPECT_NEAR(bytes[52], bytes[55] * bytes[54], 1e-3f * bytes[52]) << "near x far";
    }
    // A view without passes uploads nothing.
    RenderViewDesc empty;
    const uint32_t before = BufferUploads();
    set.RenderView(nullptr, empty, nullptr, Effects(), false, 0);
    EXPECT_EQ(BufferUploads(), before);
}

}  // namespace
}  // namespace mrv

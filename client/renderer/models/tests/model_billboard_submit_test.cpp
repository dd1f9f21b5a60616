// Billboard pieces submitted into a real render-queue set on Mesa: which pass slot and queue
// each alpha mode goes to, the sort keys by mode (worked out by hand from the key table), the
// draw job pool, and the index ranges a run visibility list leaves to draw.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "ModelQueueTestSupport.h"

#include "ModelTestSupport.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/renderer/models/ModelVertexLayout.h"

namespace mrv {
namespace {

// Each test fills the same one-piece model, calls Submit and reads the shared queue set. Entries
// stay there until set->Clear(), so a test clears between submissions or its totals would include
// the earlier ones.
class BillboardSubmit : public test::ModelQueueTest {
protected:
    void SetUp() override
    {
        ModelQueueTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        test::AddPiece(model, {test::Billboard(0, 0, 0, 2, 2), test::Billboard(1, 0, 0, 2, 2),
                               test::Billboard(1, 1, 0, 2, 2), test::Billboard(0, 1, 0, 2, 2)});
        // The sort depth is taken from the bounds' centre, so the bounds must exist before
        // anything is submitted.
        model.ComputeBounds();
        // Only bit 4 is set, yet an opaque piece is still expected in slots 3 and 9, so the mask
        // is not a plain filter by slot number.
        piece().drawState.passMask = 0x10;
        piece().faceGroups[0].priority = 7;
        // Slot 2 is a control: no test expects an entry there, and a stray one would raise the
        // AllEntries total.
        for (test::CountingPass* pass : {&occlusion, &main, &depth, &other}) view.AddPass(pass);
        view.passMask = 0xFFFFFFFFu;
    }
    ModelPiece& piece() { return *model.pieces[0]; }
    // Sums the 10 by 10 grid of slots and queues. Paired with a check on one queue, it proves that
    // nothing landed anywhere else.
    size_t AllEntries()
    {
        size_t n = 0;
        for (int s = 0; s < 10; ++s)
            for (int q = 0; q < 10; ++q) n += Entries(s, q);
        return n;
    }
    void Submit()
    {
        piece().Submit(set->Slots(), *renderer, view, renderer->EffectBlocks(), nullptr);
    }
    void SetAlpha(int mode) { piece().drawState.alphaMode = &MaterialAlphaMode::kValues[mode]; }

    // The passes are declared before the view that is given their addresses, so they are destroyed
    // after it.
    test::CountingPass occlusion{3, "occlusion", log}, main{4, "main", log}, depth{9, "depth", log},
        other{2, "reflection", log};
    RenderViewDesc view;
    Model model;
};

TEST_F(BillboardSubmit, EachAlphaModeGoesToItsQueuesAndPassMaskZeroToNone)
{
    piece().drawState.passMask = 0;
    Submit();
    EXPECT_EQ(AllEntries(), 0u);
    piece().drawState.passMask = 0x10;

    SetAlpha(2);
    Submit();
    EXPECT_EQ(Entries(4, 2), 1u);
    EXPECT_EQ(AllEntries(), 1u);
    // This refers into the queue's own storage, so every check on the entry and its job comes
    // before set->Clear().
    const RenderQueueEntry& entry = set->Queue(4, 2).entries[0];
    EXPECT_EQ(entry.renderable, &piece());
    auto* job = static_cast<BillboardDrawJob*>(entry.drawItem);
    EXPECT_EQ(job->piece, &piece());
    EXPECT_EQ(job->renderableKind, 4);
    EXPECT_EQ(job->GetSharedResources(*renderer), &renderer->ModelGlobals());
    set->Clear();

    SetAlpha(1);
    Submit();
    // Queue 0 of slot 4 is also where opaque goes; the total of 1 shows that this mode skips slots
    // 3 and 9.
    EXPECT_EQ(Entries(4, 0), 1u);
    EXPECT_EQ(AllEntries(), 1u);
    set->Clear();

    // Opaque (which materials never leave a billboard) would join passes 3, 4 and 9.
    SetAlpha(0);
    Submit();
    EXPECT_EQ(Entries(3, 0), 1u);
    EXPECT_EQ(Entries(4, 0), 1u);
    EXPECT_EQ(Entries(9, 0), 1u);
    EXPECT_EQ(AllEntries(), 3u);
    set->Clear();
}

TEST_F(BillboardSubmit, KeysByModePriorityAndDepth)
{
    SetAlpha(2);
    RenderQueue& queue = set->Queue(4, 2);
    // The key is computed during submission, so the sort mode and camera are set first, and the
    // key is copied out before Clear empties the queue. With an otherwise identity view, the depth
    // is the translation plus 0.5.
    auto keyAt = [&](float depth, int32_t mode) {
        queue.sortMode = mode;
        view.camera.view = Matrix4x4();
        view.camera.view(3, 2) = depth;  // the bounds' centre z is 0.5
        Submit();
        const uint64_t key = queue.entries.back().key;
        set->Clear();
        return key;
    };
    // Mode 0: k 2 (56-63), d (24-55), 255 - p (16-23), P; depth 10.6 + 0.5 rounds down to 11.
    keyAt(10.6f, 0);
    // The program is resolved while submitting, so the id is read only after the discarded call
    // above.
    const uint64_t p = piece().drawState.programs[4].ProgramId();
    ASSERT_TRUE(piece().drawState.programs[4].program) << "the billboard program was resolved";
    EXPECT_EQ(piece().drawState.programs[4].program->programNumber, 5u);
    // With depth 11 and priority 7 this is 0x020000000BF80000 | p: 11 becomes 0x0B at bit 24 and
    // 255 - 7 = 248 becomes 0xF8 at bit 16.
    EXPECT_EQ(keyAt(10.6f, 0), (2ull << 56) | (11ull << 24) | (uint64_t(255 - 7) << 16) | p);
    // Mode 1: 2, ~d, p, P.
    EXPECT_EQ(keyAt(10.6f, 1), (2ull << 56) | (uint64_t(0xFFFFFFFFu - 11) << 24) | (7ull << 16) | p);
    // Modes 2 to 5.
    EXPECT_EQ(keyAt(10.6f, 2), (2ull << 56) | (p << 40) | (11ull << 8) | uint64_t(255 - 7));
    // Here the program sits above the depth, so entries sharing a program stay together and depth
    // orders them only within that group. The inverted depth is 0xFFFFFFF4.
    EXPECT_EQ(keyAt(10.6f, 3), (2ull << 56) | (p << 40) | (uint64_t(0xFFFFFFFFu - 11) << 8) | 7ull);
    // Depth now fills the top 32 bits and outranks everything else, giving 0x0000000B02F80000 | p.
    EXPECT_EQ(keyAt(10.6f, 4), (11ull << 32) | (2ull << 24) | (uint64_t(255 - 7) << 16) | p);
    EXPECT_EQ(keyAt(10.6f, 5), (uint64_t(0xFFFFFFFFu - 11) << 32) | (2ull << 24) | (7ull << 16) | p);
    // A sort mode past the last known one gives a zero key, not a leftover of another layout.
    EXPECT_EQ(keyAt(10.6f, 6), 0u);
    // Nearer is smaller in mode 0, farther in mode 1; behind the camera the depth is 0.
    EXPECT_LT(keyAt(5.0f, 0), keyAt(50.0f, 0));
    EXPECT_LT(keyAt(50.0f, 1), keyAt(5.0f, 1));
    // The depth is -20 + 0.5 = -19.5. Wrapped into the unsigned 32-bit field, it would look like a
    // very distant piece, hence the clamp to 0.
    EXPECT_EQ((keyAt(-20.0f, 0) >> 24) & 0xFFFFFFFFu, 0u);
    // Without face groups the priority is 255.
    piece().faceGroups.clear();
    // Mode 1 stores the priority as it is; mode 0 would show 255 - 255 = 0 here.
    EXPECT_EQ((keyAt(10.6f, 1) >> 16) & 0xFF, 255u);
    // The key's allow mask follows the compact flag and LIGHT_SCATTERING.
    piece().geometry->compact = 1;
    keyAt(10.0f, 0);
    EXPECT_TRUE(piece().drawState.programs[4].allow.Test(19));
    // Compared with the renderer's own mask, so the check holds whether the effect is enabled or
    // not.
    EXPECT_EQ(piece().drawState.programs[4].allow.Test(28), renderer->EffectBlocks().EnabledMask().Test(46));
    piece().geometry->compact = 0;
    // The second submission proves that the bit is cleared again, not just added to what an
    // earlier one left.
    keyAt(10.0f, 0);
    EXPECT_FALSE(piece().drawState.programs[4].allow.Test(19));
}

TEST_F(BillboardSubmit, The513thJobComesFromTheHeap)
{
    // The pool is shared by the whole process, so the test fills whatever is left and compares
    // with this starting count instead of assuming zero.
    const uint32_t before = BillboardDrawJob::PooledInUse();
    std::vector<BillboardDrawJob*> jobs;
    for (uint32_t i = before; i < BillboardDrawJob::kPoolSize; ++i) {
        jobs.push_back(BillboardDrawJob::Create(1.0f, nullptr, &piece()));
        EXPECT_TRUE(jobs.back()->InPool());
    }
    BillboardDrawJob* heap = BillboardDrawJob::Create(2.0f, nullptr, &piece());
    EXPECT_FALSE(heap->InPool());
    EXPECT_EQ(heap->depth, 2.0f);
    EXPECT_EQ(BillboardDrawJob::PooledInUse(), BillboardDrawJob::kPoolSize);
    heap->Release();
    EXPECT_EQ(BillboardDrawJob::PooledInUse(), BillboardDrawJob::kPoolSize);
    // A released slot is taken again next.
    BillboardDrawJob* middle = jobs[jobs.size() / 2];
    // All other slots are still taken, so the next Create has just this one to return, whatever
    // order it searches in.
    middle->Release();
    BillboardDrawJob* again = BillboardDrawJob::Create(3.0f, nullptr, &piece());
    EXPECT_EQ(again, middle);
    jobs[jobs.size() / 2] = again;
    for (BillboardDrawJob* job : jobs) job->Release();
    EXPECT_EQ(BillboardDrawJob::PooledInUse(), before);
}

// Groups A [0, 6), B [6, 12), C [12, 18) with tile positions 1, 2, 3.
TEST(BillboardRanges, VisibleGroupsMakeTheRanges)
{
    Model model;
    test::AddPiece(model, {test::Billboard(0, 0, 0, 1, 1)});
    ModelPiece& piece = *model.pieces[0];
    piece.geometry->indices.assign(18, 0);
    // Two bytes per index, so B starts at byte 12 and C at byte 24.
    piece.geometry->indexBuffer.m_indexType = GL_UNSIGNED_SHORT;
    piece.faceGroups.clear();
    for (uint32_t g = 0; g < 3; ++g) {
        FaceGroup group;
        // A list entry is matched to a group by this number, not by the group's place in the
        // vector.
        group.tilePosition = int32_t(g + 1);
        group.lodRange[0] = {g * 6, g * 6 + 6};
        piece.faceGroups.push_back(group);
    }
    struct Case {
        const char* what;
        size_t groups;
        RunVisibilityList list;
        // Keeps "no list" (a null pointer) apart from a list that has no matching entry.
        bool withList;
        std::vector<std::pair<int32_t, uint64_t>> ranges;  // count, byte offset
    };
    // Neighbouring visible groups merge: three drawn groups give one range of 18, while hiding B
    // splits them into 6 at byte 0 and 6 at byte 24.
    const Case cases[] = {
        {"no list: everything", 3, {}, false, {{18, 0}}},
        {"A B C, B hidden", 3, {{2, 1, 0}}, true, {{6, 0}, {6, 24}}},
        {"A B, A hidden", 2, {{1, 1, 0}}, true, {{6, 12}}},
        {"A B, B hidden", 2, {{2, 1, 0}}, true, {{6, 0}}},
        {"no entry for a tile: drawn", 3, {{7, 1, 0}}, true, {{18, 0}}},
        {"hidden byte 0: drawn", 3, {{1, 0, 0}, {2, 0, 5}}, true, {{18, 0}}},
        {"all hidden: no range", 2, {{1, 1, 0}, {2, 1, 0}}, true, {}},
    };
    // A copy, because each case cuts the piece's own groups down to its first few.
    const std::vector<FaceGroup> all = piece.faceGroups;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        piece.faceGroups.assign(all.begin(), all.begin() + ptrdiff_t(k.groups));
        piece.geometry->indices.assign(k.groups * 6, 0);
        if (!k.withList) piece.geometry->indices.assign(18, 0);
        BillboardDrawJob::Counts counts;
        BillboardDrawJob::Offsets offsets;
        BillboardDrawJob::CollectRanges(piece, k.withList ? &k.list : nullptr, counts, offsets);
        std::vector<std::pair<int32_t, uint64_t>> got;
        for (size_t i = 0; i < counts.Size(); ++i) got.emplace_back(counts[i], offsets[i]);
        EXPECT_EQ(got, k.ranges);
    }
    // Byte offsets by index type.
    BillboardDrawJob::Counts counts;
    BillboardDrawJob::Offsets offsets;
    // Index 10 lies at byte 10, 20 or 40 for 1, 2 or 4 byte indices. An unknown type gives offset
    // 0, but its count is still added, keeping both arrays the same length.
    for (int32_t type : {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT, -1}) {
        BillboardDrawJob::AddDrawRange(counts, offsets, 3, 10, type);
    }
    EXPECT_EQ(offsets[0], 10u);
    EXPECT_EQ(offsets[1], 20u);
    EXPECT_EQ(offsets[2], 40u);
    EXPECT_EQ(offsets[3], 0u);
    EXPECT_EQ(counts[3], 3);
}

TEST_F(BillboardSubmit, RenderGlobalsTakeTheAtlasUnitsAndResetTheLayouts)
{
    ModelRenderGlobals globals;
    EXPECT_EQ(globals.atlasSlot, -1);
    EXPECT_EQ(globals.settingsSlot, -1);
    EXPECT_TRUE(globals.Initialise(*renderer));
    // Acquiring the same binding again must return the unit it already has, which is what makes
    // this comparison meaningful.
    EXPECT_EQ(globals.atlasSlot, renderer->TextureUnits().Acquire(kBindingAtlas));
    EXPECT_EQ(globals.settingsSlot, renderer->TextureUnits().Acquire(kBindingAtlasSettings));
    EXPECT_NE(globals.atlasSlot, globals.settingsSlot);
    EXPECT_EQ(BillboardVertexLayout::Full().m_strides[0], 36u);
    // The layouts live outside this object, so resetting a local instance clears the shared
    // strides, and Initialise has to fill them again.
    globals.Reset();
    EXPECT_EQ(BillboardVertexLayout::Full().m_strides[0], 0u);
    EXPECT_EQ(BillboardVertexLayout::Compact().m_strides[0], 0u);
    globals.Initialise(*renderer);
    EXPECT_EQ(BillboardVertexLayout::Compact().m_strides[0], 28u);
}

}  // namespace
}  // namespace mrv

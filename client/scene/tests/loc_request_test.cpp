// The scenery request records: the request pool's 128 units and the heap beyond, shape classes
// and placement keys, the queue's AddCustom rule, and item piles' additions and removals.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"

namespace mrv {
namespace {

// Level 1 and z 20 are the same for each request made here, so only x and the shape's class can
// tell two placement keys apart. Shapes 10, 11 and 12 at one x therefore collide, while shape 4
// does not.
std::shared_ptr<LocRequest> Make(LocRequestKind kind, int32_t x, uint8_t shape)
{
    return CreateLocRequest(kind, 9, -1, {1, x, 20}, {shape, 1, {}}, true);
}

TEST(LocRequestPool, OneHundredTwentyEightFromThePoolThenTheHeap)
{
    if (LocRequestPools::kPlain) GTEST_SKIP() << "pools hand out heap blocks in this build";
    SharedObjectPool<LocRequest>& pool = LocRequestPools::Instance().Requests();
    const int64_t heapBefore = pool.HeapLive();
    std::vector<std::shared_ptr<LocRequest>> held;
    // The pool is a shared instance that other tests may have drawn from, so the loop fills
    // whatever is left and the heap count is compared with its starting value. The size check ends
    // the loop if the pooled count ever stops rising.
    while (pool.PooledLive() < LocRequestPools::kRequestCapacity) {
        held.push_back(Make(LocRequestKind::Add, 1, 0));
        ASSERT_TRUE(pool.InPool(held.back().get()));
        ASSERT_LE(held.size(), size_t(LocRequestPools::kRequestCapacity));
    }
    EXPECT_EQ(pool.HeapLive(), heapBefore);
    std::shared_ptr<LocRequest> extra = Make(LocRequestKind::Add, 1, 0);
    EXPECT_FALSE(pool.InPool(extra.get())) << "the 129th comes from the heap";
    EXPECT_EQ(pool.HeapLive(), heapBefore + 1);
    EXPECT_TRUE(extra->pending);
    EXPECT_TRUE(extra->hasTransform);
    extra.reset();
    EXPECT_EQ(pool.HeapLive(), heapBefore) << "and goes back to it";
    held.pop_back();
    EXPECT_EQ(pool.PooledLive(), LocRequestPools::kRequestCapacity - 1);
    // The temporary request lives until the end of the full expression, so its pointer still names
    // a held unit while InPool looks at it.
    EXPECT_TRUE(pool.InPool(Make(LocRequestKind::Add, 1, 0).get())) << "a freed unit is taken again";
}

TEST(LocRequest, ShapeClassesAndPlacementKeys)
{
    // Shapes 0-3 are class 0, 4-8 class 1, 9-21 class 2 and 22 class 3; 23 and 24 go back to
    // classes 0 and 1, and 25-31 are class 3.
    const int expected[32] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2,
                              2, 2, 2, 2, 2, 2, 3, 0, 1, 3, 3, 3, 3, 3, 3, 3};
    for (int shape = 0; shape < 32; ++shape) EXPECT_EQ(LocRequest::ShapeClass(uint8_t(shape)), expected[shape]) << shape;
    EXPECT_EQ(LocRequest::PlacementKey(1, 5, 6, 10), (uint64_t(1) << 32) | (uint64_t(2) << 30) | (1u << 28) | (5u << 14) | 6u);
    // Level 5 is 101 in binary and keeps its low two bits, 01, so it packs as level 1 and cannot
    // spill into the class bits at 30.
    EXPECT_EQ(LocRequest::PlacementKey(5, 5, 6, 24), (uint64_t(1) << 30) | (1u << 28) | (5u << 14) | 6u)
        << "second part: no bit 32; level masked to 2 bits";
    auto r = Make(LocRequestKind::Add, 7, 23);
    EXPECT_EQ(PositionKey::Of(*r).Packed(), r->PlacementKey());
    EXPECT_EQ(PositionKey::Of(*Make(LocRequestKind::Add, 7, 3)).Packed(), Make(LocRequestKind::Add, 7, 1)->PlacementKey());
}

TEST(LocRequestQueue, AddCustomDropsOnlyTheQueuedAddsAtItsPlacement)
{
    WorldViewModule view;
    LocRequestQueue queue(&view);
    auto add = Make(LocRequestKind::Add, 3, 10);
    auto change = Make(LocRequestKind::Change, 3, 11);
    auto otherTile = Make(LocRequestKind::Add, 4, 10);
    auto otherClass = Make(LocRequestKind::Add, 3, 4);
    for (const auto& r : {add, change, otherTile, otherClass}) queue.Push(r);
    auto custom = Make(LocRequestKind::AddCustom, 3, 12);
    // The custom request has shape 12, class 2, so its key equals that of add and change. Only add
    // goes: change has the key but another kind, otherTile differs in x and otherClass is class 1.
    queue.Push(custom);
    EXPECT_EQ(queue.Queue(), (std::vector<std::shared_ptr<LocRequest>>{change, otherTile, otherClass, custom}));
    // Dropping by key ignores the kind, so both change and custom go.
    queue.DropQueuedAt(change->PlacementKey());
    EXPECT_EQ(queue.Queue(), (std::vector<std::shared_ptr<LocRequest>>{otherTile, otherClass}));
}

TEST(ItemStackList, AddsNeverMergeRemovalTakesTheFirstAndKeysCompareUnsigned)
{
    WorldViewModule view;
    ItemStackList list(&view);
    list.SetAreaMode(6);
    EXPECT_TRUE(list.AddItem({0, 10, 10}, 5, 1));
    EXPECT_TRUE(list.AddItem({0, 10, 10}, 5, 2));
    auto pile = list.FindPile(0, 10, 10);
    ASSERT_NE(pile, nullptr);
    ASSERT_EQ(pile->entries.size(), 2u);
    // Set by hand so that the next add can be seen clearing it.
    pile->sorted = true;
    EXPECT_TRUE(list.AddItem({0, 10, 10}, 6, 1));
    EXPECT_FALSE(pile->sorted);
    EXPECT_TRUE(pile->RemoveItem(5));
    EXPECT_FALSE(pile->RemoveItem(7));
    ASSERT_EQ(pile->entries.size(), 2u);
    EXPECT_EQ(pile->entries[0].quantity, 2);
    EXPECT_EQ(pile->entries[1].itemId, 6);

    EXPECT_TRUE(list.AddItem({0, -1, 0}, 1, 1));
    EXPECT_TRUE(list.AddItem({0, 5, 0}, 1, 1));
    std::vector<int32_t> xs;
    for (auto& [key, p] : list.Entries()) xs.push_back(key.x);
    // Compared as unsigned, -1 is 4294967295 and comes after 10.
    EXPECT_EQ(xs, (std::vector<int32_t>{5, 10, -1})) << "-1 sorts as the largest unsigned x";
    // The last tile is on level 1, where no pile exists; the pile at the same x and z on level 0
    // must stay.
    list.EraseTiles({{0, 5, 0}, {0, -1, 0}, {1, 10, 10}});
    EXPECT_EQ(list.Entries().Size(), 1u);

    list.SetAreaMode(3);
    EXPECT_FALSE(list.AddItem({0, 1, 1}, 1, 1)) << "outside the zero bounds";
    // A refused add must not leave an empty pile behind.
    EXPECT_EQ(list.FindPile(0, 1, 1), nullptr);
}

}  // namespace
}  // namespace mrv

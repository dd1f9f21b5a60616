// Item piles come from their pool and give their slot back when the last reference goes.
#include <gtest/gtest.h>

#include "client/scene/ItemStackList.h"
#include "client/scene/WorldViewModule.h"

namespace mrv {
namespace {

TEST(ItemStackPool, PilesComeFromThePoolAndReturnToIt)
{
    EXPECT_STREQ(ItemStackPool().Name(), "ItemStackPool");
    EXPECT_EQ(ItemStackPool().Capacity(), 256);
    WorldViewModule view;
    ItemStackList list(&view);
    list.SetAreaMode(6);
    ASSERT_TRUE(list.AddItem({0, 3, 4}, 5, 1));
    std::shared_ptr<ItemStackEntity> pile = list.FindPile(0, 3, 4);
    ASSERT_NE(pile, nullptr);
    EXPECT_EQ(pile->kind, kEntityItemStack);
    const int32_t live = ItemStackPool().PooledLive();
    if (!SharedObjectPool<ItemStackEntity>::kPlain) {
        EXPECT_TRUE(ItemStackPool().InPool(pile.get()));
        EXPECT_EQ(live, 1);
    }
    list.EraseTiles({{0, 3, 4}});
    EXPECT_EQ(ItemStackPool().PooledLive(), live) << "still held here";
    pile.reset();
    EXPECT_EQ(ItemStackPool().PooledLive(), 0);
}

}  // namespace
}  // namespace mrv

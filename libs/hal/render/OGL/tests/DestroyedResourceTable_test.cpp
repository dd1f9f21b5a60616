// The sorted table of destroyed addresses.
#include <gtest/gtest.h>

#include "hal/render/OGL/caches/DestroyedResourceTable.h"

namespace mrv {
namespace {

// Checks that marks stay sorted by address without duplicates, and that Age drops a mark on the
// third call after it was last set.
TEST(DestroyedResourceTableTest, MarkClearAndAge) {
    DestroyedResourceTable table;
    table.Mark(0x3000);
    table.Mark(0x1000);
    table.Mark(0x2000);
    table.Mark(0x1000);
    ASSERT_EQ(table.Size(), 3u);
    EXPECT_EQ(table.Entries()[0].address, 0x1000u);
    EXPECT_EQ(table.Entries()[2].address, 0x3000u);
    table.Clear(0x4000);
    EXPECT_EQ(table.Size(), 3u);
    table.Clear(0x2000);
    EXPECT_FALSE(table.Contains(0x2000));

    // 0x1000 counts 3, 2, 1 and is then gone, while 0x3000, marked again after the first call,
    // lasts until the fourth.
    table.Age();
    table.Mark(0x3000);  // refreshed to three
    table.Age();
    EXPECT_TRUE(table.Contains(0x1000));
    table.Age();
    EXPECT_FALSE(table.Contains(0x1000)) << "gone at the third frame start";
    EXPECT_TRUE(table.Contains(0x3000));
    table.Age();
    EXPECT_EQ(table.Size(), 0u);
}

}  // namespace
}  // namespace mrv

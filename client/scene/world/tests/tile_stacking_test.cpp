// The stacking tables and tile arithmetic: sorted insertion with 0 for a new key, emptying that
// keeps the reserved storage, footprint corners truncated toward zero and the grid test of odd
// and even sizes.
#include <gtest/gtest.h>

#include <vector>

#include "client/scene/world/TileStacking.h"

namespace mrv {
namespace {

TEST(TileStackTable, KeysStaySortedAndANewKeyReadsZero)
{
    TileStackTable table;
    EXPECT_EQ(table.Capacity(), TileStackTable::kReserved);
    table.At(500) = 3;
    table.At(-7) = 9;
    EXPECT_EQ(table.At(20), 0);
    table.At(410880) = -2;  // the window's last key, 640 x 641 + 640
    table.At(20) += 1;
    table.At(500) += 1;
    const std::vector<TileStackTable::Entry> expected = {{-7, 9}, {20, 1}, {500, 4}, {410880, -2}};
    EXPECT_EQ(table.Entries(), expected);

    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.At(500), 0) << "emptied, not kept";

    // 1024 keys in descending order (each inserted at the front) fit the reserve without moving.
    table.Clear();
    const TileStackTable::Entry* storage = table.Entries().data();
    for (int32_t key = 1023; key >= 0; --key) table.At(key * 3) = int16_t(key);
    EXPECT_EQ(table.Entries().data(), storage);
    ASSERT_EQ(table.Size(), 1024u);
    for (size_t i = 0; i < table.Size(); ++i) {
        ASSERT_EQ(table.Entries()[i], (TileStackTable::Entry{int32_t(i) * 3, int16_t(i)})) << i;
    }
    table.At(1);  // one more grows the table and keeps the order
    EXPECT_EQ(table.Size(), 1025u);
    EXPECT_EQ(table.Entries()[1], (TileStackTable::Entry{1, 0}));
    EXPECT_EQ(table.Entries()[2], (TileStackTable::Entry{3, 1}));
}

TEST(TileStacking, FootprintCornersAndGridPositions)
{
    struct Case {
        float x, z;
        int32_t size;
        StackTile corner;
        bool onGrid;
    };
    // By hand: (5376 - 256) / 512 = 10; (5376 - 512) / 512 = 9.5 -> 9; (5120 - 512) / 512 = 9;
    // (100 - 256) / 512 = -0.30 -> 0; (-1000 - 256) / 512 = -2.45 -> -2; 5376.9 truncates to
    // 5376, on the grid; 5377 is off it.
    const Case cases[] = {
        {5376.0f, 6400.0f, 1, {10, 12}, true},  {5376.9f, 6400.0f, 1, {10, 12}, true},
        {5377.0f, 6400.0f, 1, {10, 12}, false}, {5376.0f, 6401.0f, 1, {10, 12}, false},
        {5120.0f, 6144.0f, 2, {9, 11}, true},   {5376.0f, 6400.0f, 2, {9, 11}, false},
        {5120.0f, 6144.0f, 1, {9, 11}, false},  {5376.0f, 6400.0f, 3, {9, 11}, true},
        {100.0f, 256.0f, 1, {0, 0}, false},     {-1280.0f, -768.0f, 1, {-3, -2}, true},
        {-1000.0f, 256.0f, 1, {-2, 0}, false},  {0.0f, 0.0f, 4, {-2, -2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.z << " size " << c.size);
        EXPECT_EQ(stacking::FootprintCorner(c.x, c.z, c.size), c.corner);
        EXPECT_EQ(stacking::IsOnStackGrid(c.x, c.z, c.size), c.onGrid);
    }
    EXPECT_EQ(stacking::WindowKey(0, 0), 0);
    EXPECT_EQ(stacking::WindowKey(640, 0), 640);
    EXPECT_EQ(stacking::WindowKey(0, 1), 641);
    EXPECT_EQ(stacking::WindowKey(320, 320), 205440);
}

}  // namespace
}  // namespace mrv

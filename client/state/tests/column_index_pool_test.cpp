// The index pool under the table index cache's decode: 64 pooled indexes alive at once, the
// 65th on the heap, freed units handed out again (the most recent first), every unit used once
// after releases in any order, and a refused file handed out as nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "client/state/GroupedRecordCache.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

// An index file of one integer sub-index holding the key serial with row serial (the
// LEB128 counts and the key written by hand: 01, kind 00, 01 key, the key, 01 row, the row).
class ColumnIndexPoolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CreateValueKinds(); }
    void SetUp() override
    {
        if (SharedObjectPool<DbColumnIndex>::kPlain) GTEST_SKIP() << "plain pools put every index on the heap";
        ASSERT_EQ(Pool().PooledLive(), 0);
    }
    static SharedObjectPool<DbColumnIndex>& Pool() { return GroupedRecordCache::IndexPool(); }
    GroupedRecordCache::IndexRef Decode()
    {
        const uint8_t serial = uint8_t(next++ & 0x7F);
        const uint8_t bytes[] = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, serial, 0x01, serial};
        PacketT file(sizeof(bytes));
        std::memcpy(file.Data(), bytes, sizeof(bytes));
        return GroupedRecordCache::DecodeGroup(file);
    }
    int32_t Unit(const GroupedRecordCache::IndexRef& g) { return Pool().UnitIndex(g.get()); }
    static int32_t RowOf(const GroupedRecordCache::IndexRef& g)
    {
        const auto& entries = g->SubIndexes().at(0).entries;
        return entries.size() == 1 && entries[0].rows.size() == 1 ? entries[0].rows[0] : -1;
    }

    int32_t next = 0;
};

TEST_F(ColumnIndexPoolTest, TheSixtyFifthLiveIndexIsOnTheHeapUntilAUnitIsFree)
{
    std::vector<GroupedRecordCache::IndexRef> live;
    for (int i = 0; i < 64; ++i) {
        live.push_back(Decode());
        ASSERT_TRUE(live.back());
        EXPECT_TRUE(Pool().InPool(live.back().get())) << i;
        EXPECT_EQ(RowOf(live.back()), i);
    }
    GroupedRecordCache::IndexRef heap = Decode();
    ASSERT_TRUE(heap);
    EXPECT_FALSE(Pool().InPool(heap.get()));
    EXPECT_EQ(Pool().HeapLive(), 1);

    const int32_t freed = Unit(live[17]);
    live[17].reset();  // no weak reference is left: the unit goes back at once
    EXPECT_EQ(Pool().PooledLive(), 63);
    GroupedRecordCache::IndexRef again = Decode();
    EXPECT_EQ(Unit(again), freed) << "the freed unit is handed out next";
    heap.reset();
    EXPECT_EQ(Pool().HeapLive(), 0);
}

TEST_F(ColumnIndexPoolTest, ReleasesInAnyOrderThenSixtyFourDecodesUseEveryUnitOnce)
{
    std::mt19937 random(36);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<GroupedRecordCache::IndexRef> live;
        for (int i = 0; i < 64; ++i) live.push_back(Decode());
        std::shuffle(live.begin(), live.end(), random);
        // Half released, a few taken again, then the rest released: the order arrays churn.
        for (int i = 0; i < 32; ++i) live[size_t(i)].reset();
        for (int i = 0; i < 8; ++i) live[size_t(i)] = Decode();
        std::shuffle(live.begin(), live.end(), random);
        live.clear();
        ASSERT_EQ(Pool().PooledLive(), 0);

        std::set<int32_t> units;
        for (int i = 0; i < 64; ++i) {
            live.push_back(Decode());
            units.insert(Unit(live.back()));
        }
        EXPECT_EQ(units.size(), 64u);
        EXPECT_EQ(*units.begin(), 0);
        EXPECT_EQ(*units.rbegin(), 63);
    }
}

TEST_F(ColumnIndexPoolTest, AFileThatIsRefusedIsNotHandedOutAndFreesItsUnit)
{
    const uint8_t bytes[] = {0x01, 0x04, 0x00};  // key kind 4
    PacketT bad(sizeof(bytes));
    std::memcpy(bad.Data(), bytes, sizeof(bytes));
    EXPECT_EQ(GroupedRecordCache::DecodeGroup(bad), nullptr);
    EXPECT_EQ(Pool().PooledLive(), 0);
}

}  // namespace
}  // namespace mrv

// The record group pool under the grouped-record cache's decode: 64 pooled groups alive at
// once, the 65th on the heap, freed units handed out again (the most recent first), every unit
// used once after releases in any order, and the decoder's verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "client/app/GroupedRecordCache.h"

namespace mrv {
namespace {

// Fills one record with the first byte of the source and the group's serial number.
struct CountingDecoder {
    int32_t serial = 0;
    bool operator()(PacketT& source, RecordGroup& group)
    {
        Variant field;
        field.SetInt(serial++);
        group.records.push_back({field});
        return source.Size() == 0 || source.Data()[0] != 0xFF;
    }
};

class RecordGroupPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PooledShared<RecordGroup>::kPlain) GTEST_SKIP() << "plain pools put every group on the heap";
        ASSERT_EQ(RecordGroupPool().PooledLive(), 0);
    }
    std::shared_ptr<RecordGroup> Decode()
    {
        PacketT source(1);
        return GroupedRecordCache::DecodeGroup(source, std::ref(decoder));
    }
    int32_t Unit(const std::shared_ptr<RecordGroup>& g) { return RecordGroupPool().UnitIndex(g.get()); }

    CountingDecoder decoder;
};

TEST_F(RecordGroupPoolTest, TheSixtyFifthLiveGroupIsOnTheHeapUntilAUnitIsFree)
{
    std::vector<std::shared_ptr<RecordGroup>> live;
    for (int i = 0; i < 64; ++i) {
        live.push_back(Decode());
        ASSERT_TRUE(live.back());
        EXPECT_TRUE(RecordGroupPool().InPool(live.back().get())) << i;
        ASSERT_EQ(live.back()->records.size(), 1u);
        EXPECT_EQ(live.back()->records[0][0].AsInt(), i);
    }
    std::shared_ptr<RecordGroup> heap = Decode();
    ASSERT_TRUE(heap);
    EXPECT_FALSE(RecordGroupPool().InPool(heap.get()));
    EXPECT_EQ(RecordGroupPool().HeapLive(), 1);

    const int32_t freed = Unit(live[17]);
    live[17].reset();  // no weak reference is left: the unit goes back at once
    EXPECT_EQ(RecordGroupPool().PooledLive(), 63);
    std::shared_ptr<RecordGroup> again = Decode();
    EXPECT_EQ(Unit(again), freed) << "the freed unit is handed out next";
    heap.reset();
    EXPECT_EQ(RecordGroupPool().HeapLive(), 0);
}

TEST_F(RecordGroupPoolTest, ReleasesInAnyOrderThenSixtyFourDecodesUseEveryUnitOnce)
{
    std::mt19937 random(36);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::shared_ptr<RecordGroup>> live;
        for (int i = 0; i < 64; ++i) live.push_back(Decode());
        std::shuffle(live.begin(), live.end(), random);
        // Half released, a few taken again, then the rest released: the order arrays churn.
        for (int i = 0; i < 32; ++i) live[size_t(i)].reset();
        for (int i = 0; i < 8; ++i) live[size_t(i)] = Decode();
        std::shuffle(live.begin(), live.end(), random);
        live.clear();
        ASSERT_EQ(RecordGroupPool().PooledLive(), 0);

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

TEST_F(RecordGroupPoolTest, AGroupThatDoesNotDecodeIsNotHandedOutAndFreesItsUnit)
{
    PacketT bad(1);
    bad.Data()[0] = 0xFF;
    EXPECT_EQ(GroupedRecordCache::DecodeGroup(bad, std::ref(decoder)), nullptr);
    EXPECT_EQ(RecordGroupPool().PooledLive(), 0);
}

}  // namespace
}  // namespace mrv

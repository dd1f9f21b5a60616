// The in-map id tables of a domain store: no heap use up to their in-map size, heap entries
// beyond it, free-list reuse, the growth point and the collected-change erasure.
#include <gtest/gtest.h>

#include <memory>

#include "client/config/VarValueMaps.h"
#include "client/values/ValueKind.h"
#include "client/values/tests/AllocationRecorder.h"

namespace mrv {
namespace {

class VarValueMapTest : public ::testing::Test {
protected:
    // The value kinds must exist before a test stores a value. The maps are locals of the test
    // bodies, so they are gone before TearDown destroys the kinds.
    void SetUp() override { CreateValueKinds(); }
    void TearDown() override { DestroyValueKinds(); }
};

TEST_F(VarValueMapTest, InMapEntriesThenTheHeap)
{
    auto map = std::make_unique<VarValueMap>();
    EXPECT_EQ(map->BucketCount(), size_t(LargestBucketPrimeAtMost(2049)));
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    for (int32_t i = 0; i < 2048; ++i) {
        // Ids run from -1000 to 1047 while the values run from 0 to 2047; later checks rely on
        // this offset, such as id -999 holding 1.
        auto found = map->FindOrInsert(i - 1000);
        ASSERT_TRUE(found.inserted);
        found.entry->value.SetInt(i);
        // Growth comes when entries would outnumber buckets: 2029 entries still fit 2029 buckets,
        // and the 2030th moves the table to 4349. The recorder shows that this growth takes
        // nothing from the heap either.
        if (i + 1 == 2029) {
            ASSERT_EQ(map->BucketCount(), 2029u);
        }
        if (i + 1 == 2030) {
            ASSERT_EQ(map->BucketCount(), 4349u);
        }
    }
    recorder.Stop();
    EXPECT_TRUE(recorder.blocks.empty()) << recorder.blocks.size() << " allocations";
    EXPECT_EQ(map->Count(), 2048u);

    recorder.Reset();
    ASSERT_TRUE(recorder.Start());
    // Entry 2049 is the first beyond the in-map store. Its single allocation is the entry itself,
    // and Erase gives that same pointer back at once.
    auto extra = map->FindOrInsert(5000);
    ASSERT_TRUE(extra.inserted);
    EXPECT_FALSE(map->InMap(extra.entry));
    void* heapEntry = extra.entry;
    EXPECT_TRUE(map->Erase(5000));
    recorder.Stop();
    ASSERT_EQ(recorder.blocks.size(), 1u);
    EXPECT_EQ(recorder.blocks[0].pointer, heapEntry);
    EXPECT_EQ(recorder.freed, std::vector<void*>{heapEntry});

    // An erased in-map entry is reused before the heap.
    VarValueMap::Entry* inMap = map->Find(-1000);
    ASSERT_NE(inMap, nullptr);
    EXPECT_TRUE(map->Erase(-1000));
    recorder.Reset();
    ASSERT_TRUE(recorder.Start());
    auto reused = map->FindOrInsert(7000);
    recorder.Stop();
    EXPECT_EQ(reused.entry, inMap);
    EXPECT_TRUE(recorder.blocks.empty());
    // The entry last held the integer 0 of id -1000, so an empty value shows that reuse does not
    // carry the old content over.
    EXPECT_FALSE(reused.entry->value.HasValue());

    // Found again: same entry, same value, same count.
    auto again = map->FindOrInsert(-999);
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.entry->value.AsInt(), 1);
    EXPECT_EQ(map->Count(), 2048u);
    map->Clear();
    EXPECT_EQ(map->Count(), 0u);
    EXPECT_EQ(map->Find(-999), nullptr);
}

TEST_F(VarValueMapTest, NegativeIdsAreFoundAgain)
{
    auto map = std::make_unique<VarValueMap>();
    // The extremes check that hashing and comparing ids survive the sign and the full 32-bit
    // range; halving keeps each stored value in range.
    for (int32_t id : {-1, -2, INT32_MIN, 0, INT32_MAX}) {
        map->FindOrInsert(id).entry->value.SetInt(id / 2);
    }
    for (int32_t id : {-1, -2, INT32_MIN, 0, INT32_MAX}) {
        ASSERT_NE(map->Find(id), nullptr) << id;
        EXPECT_EQ(map->Find(id)->value.AsInt(), id / 2);
    }
}

TEST(VarChangeMap, EraseCollectedChanges)
{
    VarChangeMap changes;
    EXPECT_EQ(changes.BucketCount(), size_t(LargestBucketPrimeAtMost(129)));
    for (int32_t id = 0; id < 128; ++id) changes.FindOrInsert(id).entry->value.changeTime = id;
    EXPECT_EQ(changes.BucketCount(), 257u);

    VarChangeMap::CollectedIds ids;
    // A repeated id and an absent one are harmless: of 5, 5, 999 and 7 two entries exist, so 128
    // falls to 126.
    for (int32_t id : {5, 5, 999, 7}) ids.PushBack(id);
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    changes.EraseCollectedChanges(ids);
    recorder.Stop();
    EXPECT_TRUE(recorder.freed.empty());  // a short list lives in place
    EXPECT_EQ(changes.Count(), 126u);
    EXPECT_EQ(changes.Find(5), nullptr);
    EXPECT_EQ(changes.Find(7), nullptr);
    EXPECT_TRUE(ids.Empty());

    VarChangeMap::CollectedIds many;
    for (int32_t id = 0; id < 100; ++id) many.PushBack(id);
    const void* heapList = many.Data();
    recorder.Reset();
    ASSERT_TRUE(recorder.Start());
    changes.EraseCollectedChanges(many);
    recorder.Stop();
    EXPECT_EQ(recorder.freed, std::vector<void*>{const_cast<void*>(heapList)});
    // Ids 5 and 7 went earlier, so the hundred listed ids remove 98 entries: 126 - 98 = 28, which
    // are ids 100 to 127.
    EXPECT_EQ(changes.Count(), 28u);
    EXPECT_NE(changes.Find(100), nullptr);
    EXPECT_EQ(changes.Find(99), nullptr);
}

}  // namespace
}  // namespace mrv

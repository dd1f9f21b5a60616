// The table index cache over the index files the definition manager preloaded from archive 49,
// packed by the content packer from the record packer's files and served by the loopback
// content server: one entry per column, the 64 and 32 entry limits, empty index files, the
// ageing of unused entries.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/config/records/tests/PlainRecordsServed.h"
#include "client/state/GroupedRecordCache.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using test::Int;
using test::PlainRecordsServed;

// Checks what the cache keeps and when it lets go, with a new GroupedRecordCache per test over one
// shared manager. Get() fills the column store seen through First(), GetTable() the table store
// seen through Second(), and Age() advances the count of steps since an entry was last used. Weak
// pointers show through expired() when the cache has dropped an index, while a strong pointer
// stands for a user who still holds one.
class TableIndexCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(PlainRecordsServed::Get(), nullptr);
        // Starts empty, which the exact entry counts in the tests depend on; only the manager is
        // shared.
        cache = std::make_unique<GroupedRecordCache>(PlainRecordsServed::Get()->manager.get());
    }
    // Table 3: every column file is the integer index (key 3 gives rows 0 and 2).
    static DbColumnRef Column(uint32_t column, uint32_t element = 0) { return MakeDbColumnRef(3, column, element); }
    static bool IsIntegerIndex(const GroupedRecordCache::IndexRef& index)
    {
        // A null index gives false before Find is reached.
        return index && index->Find(Int(3), 0) == std::vector<int32_t>{0, 2};
    }

    std::unique_ptr<GroupedRecordCache> cache;
};

TEST_F(TableIndexCacheTest, RefsThatDifferOnlyInTheTupleElementShareOneEntry)
{
    // Held for the whole test, so its address cannot be reused and comparing raw pointers is
    // reliable.
    const GroupedRecordCache::IndexRef first = cache->Get(MakeDbColumnRef(2, 0, 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Find(Int(-5), 0), (std::vector<int32_t>{4, 5})) << "column 0 is file 1";
    for (uint32_t element = 1; element < 16; ++element) {
        EXPECT_EQ(cache->Get(MakeDbColumnRef(2, 0, element)).get(), first.get()) << element;
    }
    EXPECT_EQ(cache->First().Count(), 1u);
    EXPECT_NE(cache->Get(MakeDbColumnRef(2, 1, 0)).get(), first.get()) << "another column";
    EXPECT_EQ(cache->First().Count(), 2u);
}

TEST_F(TableIndexCacheTest, TheSixtyFifthColumnEvictsTheLeastRecentlyUsedAndAUseProtects)
{
    // Weak, so the cache is the only owner once index goes out of scope at the end of each pass,
    // and an evicted index expires at once.
    std::vector<std::weak_ptr<const DbColumnIndex>> held;
    for (uint32_t c = 0; c < 64; ++c) {
        const GroupedRecordCache::IndexRef index = cache->Get(Column(c));
        ASSERT_TRUE(IsIntegerIndex(index)) << c;
        held.push_back(index);
    }
    EXPECT_EQ(cache->First().Count(), 64u);
    // Each index costs one unit, so 64 of them use up the whole budget.
    EXPECT_EQ(cache->First().BudgetRemaining(), 0);
    // Column 0 is used again: column 1 is now the least recently used.
    EXPECT_EQ(cache->Get(Column(0, 9)), held[0].lock());
    ASSERT_TRUE(IsIntegerIndex(cache->Get(Column(64))));
    EXPECT_EQ(cache->First().Count(), 64u);
    EXPECT_TRUE(held[1].expired()) << "evicted and held by nobody";
    EXPECT_FALSE(held[0].expired());
    EXPECT_FALSE(held[2].expired());
    // Column 2 is the oldest now, as the use above moved column 0 behind it.
    ASSERT_TRUE(IsIntegerIndex(cache->Get(Column(65))));
    EXPECT_TRUE(held[2].expired());
    EXPECT_FALSE(held[0].expired());
    EXPECT_FALSE(held[3].expired());
    EXPECT_EQ(cache->Get(Column(0)), held[0].lock()) << "still cached, not decoded again";
}

TEST_F(TableIndexCacheTest, AColumnWithoutAnIndexIsLookedUpOnEveryCallAndNothingIsStored)
{
    // A failed lookup leaves nothing behind, so the three rounds must agree and both counts stay
    // at 0.
    for (int call = 0; call < 3; ++call) {
        EXPECT_FALSE(cache->Get(MakeDbColumnRef(2, 3, 0))) << "file 4 has size 0";
        EXPECT_FALSE(cache->Get(MakeDbColumnRef(2, 200, 0))) << "no such file";
        EXPECT_FALSE(cache->Get(MakeDbColumnRef(1000, 0, 0))) << "no such group";
        EXPECT_FALSE(cache->GetTable(1000));
        EXPECT_FALSE(cache->GetTable(-1));
    }
    EXPECT_EQ(cache->First().Count(), 0u);
    EXPECT_EQ(cache->Second().Count(), 0u);
    EXPECT_FALSE(cache->Get(MakeDbColumnRef(2, 6, 0))) << "file 7 is refused (key kind 4)";

    GroupedRecordCache early(nullptr);
    EXPECT_FALSE(early.Get(MakeDbColumnRef(2, 0, 0))) << "no manager";
    EXPECT_FALSE(early.GetTable(2));
}

TEST_F(TableIndexCacheTest, AfterFiveHundredAgeingStepsAnIndexOnlyTheCacheHoldsIsGone)
{
    // The pointer returned by Get is gone after this statement, which leaves the cache as the only
    // owner.
    std::weak_ptr<const DbColumnIndex> unused = cache->Get(Column(0));
    const GroupedRecordCache::IndexRef kept = cache->Get(Column(1));
    std::weak_ptr<const DbColumnIndex> used = cache->Get(Column(2));
    ASSERT_FALSE(unused.expired());
    for (int tick = 1; tick < 500; ++tick) {
        cache->Age();
        // Column 2 is used after 300 steps, through another tuple element, and its count starts
        // over.
        if (tick == 300) {
            EXPECT_TRUE(cache->Get(Column(2, 1))) << "a use at tick 300";
        }
    }
    EXPECT_FALSE(unused.expired()) << "499 steps";
    EXPECT_EQ(cache->First().Count(), 3u);
    cache->Age();
    EXPECT_TRUE(unused.expired()) << "500 steps";
    EXPECT_FALSE(used.expired()) << "used 200 steps ago";
    // Columns 1 and 2 remain. Column 1 has gone unused for 500 steps too, but kept still holds it.
    EXPECT_EQ(cache->First().Count(), 2u) << "the entry held elsewhere stays";
    EXPECT_EQ(cache->Get(Column(1)), kept);

    const GroupedRecordCache::IndexRef again = cache->Get(Column(0));
    EXPECT_TRUE(IsIntegerIndex(again)) << "decoded again";
    EXPECT_EQ(cache->First().Count(), 3u);
    // Column 2 stands at 200 steps since its last use, and 200 + 300 = 500 reaches the limit.
    for (int tick = 0; tick < 300; ++tick) cache->Age();
    EXPECT_TRUE(used.expired()) << "500 steps after its last use";
}

TEST_F(TableIndexCacheTest, GetTableReadsFileZeroAndHoldsThirtyTwo)
{
    const GroupedRecordCache::IndexRef table = cache->GetTable(2);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Find(Int(0), 0), (std::vector<int32_t>{0, 1, 6})) << "file 0: the rows of the table";
    EXPECT_EQ(cache->First().Count(), 0u) << "the table cache is its own";

    std::vector<std::weak_ptr<const DbColumnIndex>> held;
    for (uint32_t t = 0; t < test::kIndexTables; ++t) {
        const GroupedRecordCache::IndexRef index = cache->GetTable(int32_t(4 + t));
        ASSERT_TRUE(index) << t;
        EXPECT_EQ(index->Find(Int(0), 0), (std::vector<int32_t>{0, 1, 6}));
        held.push_back(index);
    }
    // 35 tables: table 2 and then tables 4 and 5 left first.
    EXPECT_EQ(cache->Second().Count(), 32u);
    // 35 tables are three over the limit of 32. held starts at table 4, so its first two entries
    // are gone and held[2], table 6, is the oldest left.
    EXPECT_TRUE(held[0].expired());
    EXPECT_TRUE(held[1].expired());
    EXPECT_FALSE(held[2].expired());
    // table still holds the first decoding, so a new one must have another address. Being held
    // protects an entry from ageing, but not from the entry limit.
    EXPECT_NE(cache->GetTable(2), table) << "evicted, decoded again";
}

}  // namespace
}  // namespace mrv

// The caches fed by finished jobs: the key-ordered cache (the record provider's and the sky-box
// list's built models, budget 4) and the hashed cache of a sequence's frame sets (budget 16):
// replacement, eviction of the oldest, no budget, and values that outlive their eviction.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/config/DefinitionCache.h"
#include "client/config/DefinitionLists.h"
#include "client/config/OrderedDefinitionCache.h"

namespace mrv {
namespace {

using IntCache = OrderedDefinitionCache<int>;

// The keys come out from oldest to newest, so comparing this list checks the eviction order and
// not only which keys are present.
std::vector<uint64_t> Keys(const IntCache& cache)
{
    std::vector<uint64_t> keys;
    cache.ForEachOldestFirst([&](uint64_t key, const std::shared_ptr<int>&) { keys.push_back(key); });
    return keys;
}

TEST(OrderedDefinitionCache, ReinsertingAKeyReplacesAndReleasesTheOldValue)
{
    IntCache cache(4);
    for (int k = 0; k < 3; ++k) cache.Insert(uint64_t(k), std::make_shared<int>(k));
    // A weak reference doesn't keep the value alive. It expires only if the cache drops the last
    // strong reference when the key is inserted again.
    std::weak_ptr<int> old = *cache.Find(0);
    const int32_t remaining = cache.Remaining();
    std::shared_ptr<int>* stored = cache.Insert(0, std::make_shared<int>(10));
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(**stored, 10);
    EXPECT_EQ(cache.Remaining(), remaining) << "the budget is unchanged";
    EXPECT_EQ(Keys(cache), (std::vector<uint64_t>{1, 2, 0})) << "the key became the newest";
    EXPECT_EQ(cache.Count(), 3u);
}

TEST(OrderedDefinitionCache, SkyBoxModelsEvictTheOldestAtTheFifthId)
{
    IntCache cache(SkyBoxTypeList::kModelBudget);
    // This value is held outside the cache as well, so the eviction of key 1 can be told apart
    // from the destruction of its value.
    std::shared_ptr<int> held = std::make_shared<int>(1);
    cache.Insert(IntCache::KeyOf(1), held);
    for (int32_t id : {-2, 3, 4}) cache.Insert(IntCache::KeyOf(id), std::make_shared<int>(id));
    EXPECT_EQ(cache.Remaining(), 0);
    // Find counts as a use and moves the entry. The order goes from 1, -2, 3, 4 to 1, 3, 4, -2, so
    // inserting 5 evicts 1 and leaves 3, 4, -2, 5.
    ASSERT_NE(cache.Find(IntCache::KeyOf(-2)), nullptr);  // -2 becomes the newest; 1 is the oldest
    cache.Insert(IntCache::KeyOf(5), std::make_shared<int>(5));
    EXPECT_FALSE(cache.Holds(IntCache::KeyOf(1)));
    EXPECT_EQ(Keys(cache), (std::vector<uint64_t>{3, 4, IntCache::KeyOf(-2), 5}));
    EXPECT_EQ(cache.Remaining(), 0);
    EXPECT_EQ(held.use_count(), 1) << "an evicted value lives on with its other holders";
    EXPECT_EQ(*held, 1);
    EXPECT_EQ(cache.Find(IntCache::KeyOf(1)), nullptr);
    // A negative id must get a key of its own and not fall together with its positive counterpart.
    EXPECT_NE(IntCache::KeyOf(-2), IntCache::KeyOf(2));
}

TEST(OrderedDefinitionCache, BudgetZeroEvictsNothingAndTakesEntriesBeyond32FromTheHeap)
{
    IntCache cache(0);
    // Keys go in descending, 39 down to 0, against the key order of the cache. Key 39 - k gets
    // value k, hence the lookup below expects 39 - k under key k.
    for (int k = 0; k < 40; ++k) cache.Insert(uint64_t(39 - k), std::make_shared<int>(k));
    EXPECT_EQ(cache.Count(), 40u);
    // The cache's own storage holds 32 entries, so 40 insertions take 40 - 32 = 8 from the heap.
    EXPECT_EQ(cache.HeapEntries(), 8u);
    for (int k = 0; k < 40; ++k) {
        ASSERT_NE(cache.Find(uint64_t(k)), nullptr) << k;
        EXPECT_EQ(**cache.Find(uint64_t(k)), 39 - k);
    }
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
    // Freed entries of its own storage are used again before the heap.
    for (int k = 0; k < 32; ++k) cache.Insert(uint64_t(k), std::make_shared<int>(k));
    EXPECT_EQ(cache.HeapEntries(), 0u);
}

TEST(OrderedDefinitionCache, AgeingDropsOnlyUnheldEntries)
{
    IntCache cache(4);
    std::shared_ptr<int> held = std::make_shared<int>(1);
    cache.Insert(1, held);
    cache.Insert(2, std::make_shared<int>(2));
    // The first call drops nothing; the second removes key 2, which only the cache holds. Key 1
    // has aged as much but survives because held still refers to it. One entry against a budget of
    // 4 then leaves 3 remaining.
    cache.Age(2);
    EXPECT_EQ(cache.Count(), 2u);
    cache.Age(2);
    EXPECT_EQ(Keys(cache), (std::vector<uint64_t>{1}));
    EXPECT_EQ(cache.Remaining(), 3);
}

TEST(OrderedDefinitionCache, SequenceFrameSetsEvictExactlyTheOldestOfSixteen)
{
    DefinitionCache<16, int> cache;
    std::vector<std::weak_ptr<int>> values;
    for (int k = 0; k < 16; ++k) {
        // The local reference ends with each pass, which leaves the cache as the only strong
        // holder. An expired weak reference therefore means an evicted entry.
        auto value = std::make_shared<int>(k);
        values.push_back(value);
        cache.Insert(uint64_t(100 + k), value);
    }
    // The seventeenth key finds the budget used up. Exactly one entry, key 100, has to make room,
    // so the count stays at 16 and nothing remains of the budget.
    cache.Insert(200, std::make_shared<int>(16));
    EXPECT_EQ(cache.Count(), 16u);
    EXPECT_TRUE(values[0].expired());
    for (int k = 1; k < 16; ++k) EXPECT_FALSE(values[size_t(k)].expired()) << k;
    EXPECT_EQ(cache.Remaining(), 0);
}

}  // namespace
}  // namespace mrv

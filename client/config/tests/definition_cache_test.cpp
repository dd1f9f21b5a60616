// The fixed-size definition cache: eviction over the budget, replacement, ageing, clearing,
// bucket counts, and no allocation within its capacity (counted through the allocator stack).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/config/DefinitionCache.h"
#include "client/values/tests/AllocationRecorder.h"
#include "heap/NewCustom.h"

namespace mrv {
namespace {

// make_shared<int> remembers how to destroy the int, so the value is freed correctly although the
// cache sees only shared_ptr<void>.
std::shared_ptr<void> Value(int v) { return std::make_shared<int>(v); }
// An empty stored pointer reads as -1, a number no test stores. The cast from void is unchecked,
// so use this only on entries made by Value.
int ValueOf(const std::shared_ptr<void>* p) { return *p && *p ? *static_cast<int*>(p->get()) : -1; }

template <size_t N>
std::vector<uint64_t> Keys(const DefinitionCache<N>& cache)
{
    // The visiting order is the eviction order, so comparing this vector with a literal checks
    // both which keys are left and which one would go next.
    std::vector<uint64_t> keys;
    cache.ForEachOldestFirst([&](uint64_t key, const std::shared_ptr<void>&) { keys.push_back(key); });
    return keys;
}

TEST(DefinitionCache, BucketCountsFollowThePrimeTable)
{
    // The count may lie on either side of the capacity: 10 and 16 go up to 11 and 17, while 100
    // and 128 go down to 97 and 127.
    EXPECT_EQ(DefinitionCache<10>().BucketCount(), 11u);
    EXPECT_EQ(DefinitionCache<16>().BucketCount(), 17u);
    EXPECT_EQ(DefinitionCache<100>().BucketCount(), 97u);
    EXPECT_EQ(DefinitionCache<128>().BucketCount(), 127u);
    EXPECT_EQ(DefinitionCache<256>().BucketCount(), 257u);
    auto big = std::make_unique<DefinitionCache<1024>>("LocTypeList");
    EXPECT_EQ(big->BucketCount(), 953u);
    EXPECT_EQ(big->Budget(), 1024);
    EXPECT_EQ(big->Remaining(), 1024);
}

TEST(DefinitionCache, OneKeyOverCapacityEvictsTheOldestEvenWhenHeld)
{
    DefinitionCache<4> cache;
    std::shared_ptr<void> held = Value(0);
    cache.Insert(0, held);
    for (int k = 1; k < 4; ++k) cache.Insert(uint64_t(k), Value(k));
    EXPECT_EQ(ValueOf(cache.Find(0)), 0);  // 0 becomes the newest
    cache.Insert(4, Value(4));             // evicts 1, the oldest
    EXPECT_EQ(Keys(cache), (std::vector<uint64_t>{2, 3, 0, 4}));
    // Starting from 2, 3, 0, 4, the next three inserts evict 2, 3 and 0 in that order.
    cache.Insert(5, Value(5));
    cache.Insert(6, Value(6));
    cache.Insert(7, Value(7));  // 0 goes although held
    EXPECT_EQ(Keys(cache), (std::vector<uint64_t>{4, 5, 6, 7}));
    // The count of 1 shows that the cache gave up its own reference; the value lives on through
    // held alone.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(*static_cast<int*>(held.get()), 0);
    EXPECT_EQ(cache.Count(), 4u);
    EXPECT_EQ(cache.Remaining(), 0);
    // A miss gives the address of one shared empty value and not null, so a caller may dereference
    // the result of Find unchecked.
    EXPECT_EQ(cache.Find(1), &DefinitionCache<4>::EmptyValue());
}

TEST(DefinitionCache, ReinsertingAKeyReplacesItsValueOnly)
{
    DefinitionCache<3> cache;
    for (int k = 0; k < 3; ++k) cache.Insert(uint64_t(k), Value(k));
    // A weak pointer watches the old value without keeping it alive. This Find already makes 1 the
    // newest key, which is why the order below ends in 1.
    std::weak_ptr<void> old = *cache.Find(1);
    const std::shared_ptr<void>* stored = cache.Insert(1, Value(10));
    EXPECT_EQ(ValueOf(stored), 10);
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(Keys(cache), (std::vector<uint64_t>{0, 2, 1}));
    EXPECT_EQ(cache.Remaining(), 0);
    EXPECT_EQ(cache.EraseKey(99), 0u);
    EXPECT_EQ(cache.Count(), 3u);
}

TEST(DefinitionCache, AgeingDropsOnlyUnsharedEntriesMaxAgeAfterTheirLastHit)
{
    DefinitionCache<8> cache;
    std::shared_ptr<void> held = Value(1);
    cache.Insert(1, held);
    cache.Insert(2, Value(2));
    cache.Insert(3, Value(3));
    for (int t = 0; t < 3; ++t) cache.Age(10);
    (void)cache.Find(3);  // hit at clock 3
    // These six ticks bring the clock to 9: keys 1 and 2, stamped at 0, are 9 ticks old, and key
    // 3, stamped at 3, is 6.
    for (int t = 0; t < 6; ++t) cache.Age(10);
    EXPECT_EQ(cache.Count(), 3u) << "nothing is 10 ticks old yet";
    cache.Age(10);  // clock 10: 1 and 2 reach maxAge, 1 is held elsewhere
    EXPECT_EQ(Keys(cache), (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(cache.Remaining(), 6);
    for (int t = 0; t < 2; ++t) cache.Age(10);
    EXPECT_EQ(Keys(cache), (std::vector<uint64_t>{1, 3}));
    cache.Age(10);  // clock 13: 3 goes
    EXPECT_EQ(Keys(cache), (std::vector<uint64_t>{1}));
    // Key 1 passed its age long ago and stayed only because it was shared, so the very next Age
    // drops it.
    held.reset();
    cache.Age(10);
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.Remaining(), 8);
}

TEST(DefinitionCache, ClearKeepsTheClock)
{
    DefinitionCache<4> cache;
    cache.Insert(1, Value(1));
    for (int t = 0; t < 5; ++t) cache.Age(100);
    cache.Pending().Insert(9, Value(9));
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.Remaining(), 4);
    EXPECT_EQ(cache.Clock(), 5u);
    cache.Insert(2, Value(2));
    // The clock goes from 5 to 104, an age of 99, still under 100; the tick after that makes it
    // 100 and the entry goes.
    for (int t = 0; t < 99; ++t) cache.Age(100);
    EXPECT_EQ(cache.Count(), 1u) << "stamped at clock 5, 99 ticks later";
    cache.Age(100);
    EXPECT_EQ(cache.Count(), 0u);
}

TEST(DefinitionCache, WithinItsCapacityItAllocatesNothing)
{
    auto cache = std::make_unique<DefinitionCache<1024>>("LocTypeList");
    std::vector<std::shared_ptr<void>> values;
    // The 3000 distinct keys overfill the 1024 places, so each round runs through evictions. Finds
    // miss too: at k = 2999 key 1499 is 1500 inserts old.
    for (int k = 0; k < 3000; ++k) values.push_back(Value(k));
    test::AllocationRecorder recorder;
    MRV_START_RECORDER(recorder);
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 3000; ++k) {
            cache->Insert(uint64_t(k) * 7919, values[size_t(k)]);
            (void)cache->Find(uint64_t(k / 2) * 7919);
        }
        cache->Age(1);
        cache->Clear();
    }
    // Taken before the control allocation below, so its 64-byte block does not count against the
    // cache.
    const size_t counted = recorder.blocks.size();
    // The recorder sees what the cache would take from the heap.
    ReleaseSequence(AllocateSequence(64, 16));
    recorder.Stop();
    EXPECT_EQ(counted, 0u);
    EXPECT_EQ(recorder.Sizes(), (std::vector<size_t>{64}));
}

}  // namespace
}  // namespace mrv

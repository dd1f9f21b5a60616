// The in-memory group cache: budget eviction in recency order, ageing, refreshed stamps, stale
// entries, buffers that outlive their entries, growth past the inline storage, and lookups that
// allocate nothing.
#include <gtest/gtest.h>

#include "heap/tests/AllocationCounter.h"

#include <atomic>
#include <cstring>

#include "client/content/ArchiveIndex.h"
#include "client/content/GroupCache.h"
#include "core/container/SharedPacket.h"

namespace mrv {
namespace {

constexpr uint32_t kMiB = 1u << 20;

// Every group of the descriptor answers with this pair.
const ArchiveIndex& Index()
{
    // The checksum comes first here and the version second, the reverse of Insert, which takes 7
    // and then 0xC0FFEE. Both must agree with what Put stores, or Find would drop the entries as
    // stale.
    static const ArchiveIndex index = ArchiveIndex::MakeDescriptor(0xC0FFEE, 7);
    return index;
}

// With a fill of 0 the memset is skipped, so only tests that pass a nonzero fill may check the
// contents.
std::shared_ptr<PacketT> Buffer(uint32_t size, uint8_t fill = 0)
{
    auto p = CreateSharedPacket(size);
    if (size != 0 && fill != 0) {
        std::memset(p->Data(), fill, size);
    }
    return p;
}

void Put(GroupCache& cache, uint32_t archive, uint32_t group, uint32_t size)
{
    cache.Insert(archive, group, 7, 0xC0FFEE, Buffer(size));
}

// Peek leaves the recency order and the stamp alone, unlike Find, so a test can check for presence
// between steps without changing which entry goes next.
bool Has(const GroupCache& cache, uint32_t archive, uint32_t group)
{
    return cache.Peek(GroupCache::MakeKey(archive, group)) != nullptr;
}

TEST(GroupCache, TheBudgetEvictsTheLeastRecentlyUsedFirst)
{
    GroupCache cache;
    for (uint32_t g = 0; g < 4; ++g) {
        Put(cache, 1, g, 16 * kMiB);
    }
    // Four groups of 16 MiB use up the default budget of 64 MiB exactly, and reaching 0 evicts
    // nothing yet.
    EXPECT_EQ(cache.RemainingBudget(), 0);
    EXPECT_EQ(cache.Count(), 4u);
    // Group 0 is used again, so group 1 is now the least recent.
    ASSERT_NE(cache.Find(1, 0, Index()), nullptr);
    // One byte no longer fits, so a whole 16 MiB group has to go, which leaves 16 MiB less that
    // byte.
    Put(cache, 2, 0, 1);
    EXPECT_FALSE(Has(cache, 1, 1));
    EXPECT_TRUE(Has(cache, 1, 0));
    EXPECT_TRUE(Has(cache, 1, 2));
    EXPECT_EQ(cache.RemainingBudget(), int32_t(16 * kMiB - 1));
    // Evicting group 2 frees 32 MiB less one byte, still one byte short, so group 3 goes as well.
    // Group 0 survives because of its earlier Find.
    Put(cache, 2, 1, 32 * kMiB);
    EXPECT_FALSE(Has(cache, 1, 2));
    EXPECT_FALSE(Has(cache, 1, 3));
    EXPECT_TRUE(Has(cache, 1, 0));
    EXPECT_TRUE(Has(cache, 2, 0));
    EXPECT_EQ(cache.RemainingBudget(), int32_t(16 * kMiB - 1));
    // Replacing an entry gives its size back first.
    Put(cache, 2, 1, 8 * kMiB);
    // The 32 MiB entry is replaced under the same key, so the count stays at 3 and the budget
    // grows by 24 MiB.
    EXPECT_EQ(cache.Count(), 3u);
    EXPECT_EQ(cache.RemainingBudget(), int32_t(40 * kMiB - 1));
}

TEST(GroupCache, AGroupLargerThanTheBudgetStaysAloneUntilTheNextInsert)
{
    GroupCache cache(1000);
    Put(cache, 1, 1, 400);
    Put(cache, 1, 2, 400);
    // Both older entries are evicted, yet 1500 still exceeds 1000. The group is kept anyway and
    // the remaining budget goes negative: 1000 - 1500 = -500.
    Put(cache, 1, 3, 1500);
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_TRUE(Has(cache, 1, 3));
    EXPECT_EQ(cache.RemainingBudget(), -500);
    Put(cache, 1, 4, 10);
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_TRUE(Has(cache, 1, 4));
    EXPECT_EQ(cache.RemainingBudget(), 990);
    // A budget of 0 evicts nothing.
    GroupCache unbounded(0);
    Put(unbounded, 1, 1, 5000);
    Put(unbounded, 1, 2, 5000);
    EXPECT_EQ(unbounded.Count(), 2u);
}

TEST(GroupCache, EntriesUnusedFor1024TicksGoAndALookupRefreshesTheStamp)
{
    GroupCache cache;
    Put(cache, 1, 1, 10);
    Put(cache, 1, 2, 10);
    for (int i = 0; i < 500; ++i) {
        cache.Age();
    }
    // This lookup restarts the age of group 2 at tick 500, while group 1 keeps ageing from its
    // insert.
    ASSERT_NE(cache.Find(1, 2, Index()), nullptr);
    for (int i = 0; i < 523; ++i) {
        cache.Age();
    }
    EXPECT_TRUE(Has(cache, 1, 1));  // 1,023 ticks unused
    cache.Age();
    EXPECT_FALSE(Has(cache, 1, 1));
    EXPECT_TRUE(Has(cache, 1, 2));
    // Group 2 has been unused for 524 ticks by now, so 499 more bring it to 1,023, one short of
    // the limit.
    for (int i = 0; i < 499; ++i) {
        cache.Age();
    }
    EXPECT_TRUE(Has(cache, 1, 2));
    cache.Age();
    EXPECT_FALSE(Has(cache, 1, 2));
    EXPECT_EQ(cache.RemainingBudget(), int32_t(GroupCache::kBudget));
    EXPECT_EQ(cache.Count(), 0u);
}

TEST(GroupCache, ALoadersBufferStaysValidAfterItsEntryIsGone)
{
    GroupCache cache(100);
    cache.Insert(3, 9, 7, 0xC0FFEE, Buffer(60, 0xAB));
    GroupCache::Entry* entry = cache.Find(3, 9, Index());
    ASSERT_NE(entry, nullptr);
    // The copied pointer shares ownership of the buffer. The entry pointer itself must not be used
    // once the next insert has evicted the entry.
    std::shared_ptr<PacketT> held = entry->group->data;
    Put(cache, 3, 10, 60);  // evicts group 9
    EXPECT_FALSE(Has(cache, 3, 9));
    ASSERT_EQ(held->Size(), 60u);
    for (size_t i = 0; i < 60; ++i) {
        ASSERT_EQ(held->Data()[i], 0xAB);
    }
    std::shared_ptr<PacketT> aged = cache.Find(3, 10, Index())->group->data;
    for (uint32_t i = 0; i < GroupCache::kAgeLimit; ++i) {
        cache.Age();
    }
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(aged->Size(), 60u);
    // A count of 1 shows that the cache gave up its own reference when the entry aged out.
    EXPECT_EQ(aged.use_count(), 1);
}

TEST(GroupCache, AnEntryWhoseVersionOrCrcNoLongerMatchesIsDroppedOnLookup)
{
    struct Case {
        uint32_t version;
        uint32_t crc;
        bool kept;
    };
    for (const Case& c : {Case{7, 0xC0FFEE, true}, Case{8, 0xC0FFEE, false}, Case{7, 0xC0FFEF, false}}) {
        GroupCache cache(1000);
        cache.Insert(4, 2, c.version, c.crc, Buffer(100));
        EXPECT_EQ(cache.Find(4, 2, Index()) != nullptr, c.kept);
        // Peek is given only a key and cannot compare versions, so this shows that Find really
        // removed the stale entry instead of just hiding it.
        EXPECT_EQ(Has(cache, 4, 2), c.kept);
        // A dropped entry gives its 100 bytes back to the budget.
        EXPECT_EQ(cache.RemainingBudget(), c.kept ? 900 : 1000);
    }
    // The key keeps the archive in the low byte: the same group in two archives is two entries.
    GroupCache cache;
    Put(cache, 1, 5, 1);
    Put(cache, 2, 5, 1);
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_EQ(GroupCache::MakeKey(2, 5), (5u << 8) | 2u);
}

TEST(GroupCache, GrowsPastItsInlineBucketsAndEntries)
{
    GroupCache cache;
    const uint32_t count = 3 * GroupCache::kInlineEntries;
    for (uint32_t g = 0; g < count; ++g) {
        // Group numbers are all different, so every key is new, while the archive cycles through 0
        // to 36 to vary the low byte.
        Put(cache, g % 37, g, 4);
    }
    EXPECT_EQ(cache.Count(), count);
    EXPECT_GT(cache.BucketCount(), GroupCache::kInitialBuckets);
    for (uint32_t d = 2; d * d <= cache.BucketCount(); ++d) {
        ASSERT_NE(cache.BucketCount() % d, 0u) << "bucket count is not prime";
    }
    for (uint32_t g = 0; g < count; ++g) {
        ASSERT_NE(cache.Find(g % 37, g, Index()), nullptr) << g;
    }
    EXPECT_EQ(cache.RemainingBudget(), int32_t(GroupCache::kBudget - 4 * count));
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.LeastRecent(), nullptr);
    EXPECT_EQ(cache.RemainingBudget(), int32_t(GroupCache::kBudget));
}

TEST(GroupCache, LookupsAllocateNothing)
{
    if (!test::AllocationCounter::Available()) {
        GTEST_SKIP() << "no allocator stack in this build";
    }
    auto cache = std::make_unique<GroupCache>();
    for (uint32_t g = 0; g < 200; ++g) {
        Put(*cache, 1, g, 16);
    }
    test::AllocationCounter counter;
    counter.Start();
    int found = 0;
    // Only groups 0 to 199 of archive 1 exist, so the loop makes 200 hits and 600 misses, and
    // neither kind may allocate.
    for (uint32_t g = 0; g < 400; ++g) {
        found += cache->Find(1, g, Index()) != nullptr;
        found += cache->Find(2, g, Index()) != nullptr;
    }
    cache->Age();
    // Counting stops before the expectations, so that nothing they allocate is counted.
    const int allocations = counter.Stop();
    EXPECT_EQ(found, 200);
    EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace mrv

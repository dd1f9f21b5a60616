// The in-place cache behind the script cache (budget, use order, ageing, destruction, no
// allocation at full capacity), the script system's ageing and trigger lookups through the real
// script cache, and the search cursor.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/script/ScriptCache.h"
#include "client/app/SearchResultCursor.h"
#include "client/scene/EntityLists.h"
#include "client/script/ScriptSystem.h"
#include "heap/tests/AllocationCounter.h"

namespace mrv {
namespace {

using test::CountAllocations;

using SmallCache = LruCache<Script, 4, 5>;

// Lists the keys from the least recently used entry to the most recently used one, as ForEachByUse
// visits them. Comparing the whole list checks both which entries survive and their order, and the
// walk does not count as a use of the entries it visits.
std::vector<uint64_t> UseOrder(SmallCache& cache)
{
    std::vector<uint64_t> keys;
    cache.ForEachByUse([&](uint64_t key, const std::shared_ptr<Script>&) { keys.push_back(key); });
    return keys;
}

TEST(LruCache, HoldsItsFullCapacityWithoutAHeapAllocation)
{
    // Without the counting allocator the lambda's allocations cannot be measured, so the test is
    // skipped instead of passing on a count that means nothing.
    if (!test::AllocationCounter::Available()) {
        GTEST_SKIP() << "needs the runtime floor's allocator stack";
    }
    auto cache = std::make_unique<ScriptCache::Scripts>();
    std::vector<std::shared_ptr<Script>> scripts;
    // The scripts are made before the counted section, so what make_shared allocates is not
    // charged to the cache.
    for (int i = 0; i < 1024; ++i) scripts.push_back(std::make_shared<Script>(i));
    const int allocations = CountAllocations([&] {
        // The keys are multiples of 953, the bucket count checked below. With a modulo hash they
        // would all land in one bucket, so the longest possible chain has to work without
        // allocating too.
        for (int i = 0; i < 1024; ++i) cache->Insert(uint64_t(i) * 953, scripts[size_t(i)], 1);
        for (int i = 0; i < 1024; ++i) (void)cache->Find(uint64_t(i) * 953);
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(cache->Count(), 1024u);
    // 1024 entries of weight 1 use up the budget exactly: it stands at 0, not below, so nothing
    // has been evicted.
    EXPECT_EQ(cache->BudgetRemaining(), 0);
    EXPECT_EQ(ScriptCache::Scripts::BucketCount(), 953u);

    auto npcs = std::make_unique<NpcEntityList>();
    std::vector<std::shared_ptr<NpcEntity>> made;
    for (int i = 0; i < 1024; ++i) made.push_back(std::make_shared<NpcEntity>());
    // The NPC list is held to the same rule: the entities exist beforehand and just the 1024 Add
    // calls are counted.
    EXPECT_EQ(CountAllocations([&] {
                  for (int i = 0; i < 1024; ++i) npcs->Add(i, made[size_t(i)]);
              }),
              0);
}

TEST(LruCache, BudgetEvictsTheLeastRecentlyUsedAndUseMovesAnEntryToTheEnd)
{
    SmallCache cache;
    EXPECT_EQ(cache.BudgetLimit(), 4u);
    EXPECT_EQ(cache.BudgetRemaining(), 4);
    // Three entries of weight 1 leave 1 of the budget of 4.
    for (uint64_t k = 1; k <= 3; ++k) cache.Insert(k, std::make_shared<Script>(int32_t(k)), 1);
    // A successful Find counts as a use: the order 1, 2, 3 becomes 2, 3, 1, which makes 2 the next
    // to go.
    ASSERT_NE(cache.Find(1), nullptr);
    EXPECT_EQ(UseOrder(cache), (std::vector<uint64_t>{2, 3, 1}));
    // Weight 2 takes the budget to -1: the least recently used entry (2) goes.
    cache.Insert(9, std::make_shared<Script>(9), 2);
    EXPECT_EQ(UseOrder(cache), (std::vector<uint64_t>{3, 1, 9}));
    // Evicting entry 2 returns its weight of 1, so the budget goes from -1 to 0 and eviction stops
    // there.
    EXPECT_EQ(cache.BudgetRemaining(), 0);
    EXPECT_EQ(cache.Find(2), nullptr);
    // Replacing a key gives its old weight back first.
    cache.Insert(9, std::make_shared<Script>(10), 1);
    // The old weight 2 comes back and the new weight 1 is taken: 0 + 2 - 1 = 1. The key is
    // replaced, not added, so the count below stays at 3.
    EXPECT_EQ(cache.BudgetRemaining(), 1);
    EXPECT_EQ(cache.Find(9)->Id(), 10);
    EXPECT_EQ(cache.Count(), 3u);
}

TEST(LruCache, AgeingStopsAtTheFirstRecentEntryAndSparesScriptsHeldElsewhere)
{
    SmallCache cache;
    auto held = std::make_shared<Script>(1);
    cache.Insert(1, held, 1);
    cache.Insert(2, std::make_shared<Script>(2), 1);
    // Entries age by calls to Advance, not by clock time. These 10 steps pass before 3 and 4 go
    // in, which gives the two pairs different ages.
    for (int i = 0; i < 10; ++i) cache.Advance();
    cache.Insert(3, std::make_shared<Script>(3), 1);
    cache.Insert(4, std::make_shared<Script>(4), 1);
    for (int i = 0; i < 5; ++i) cache.Advance();
    // 1 and 2 are 15 ticks old, 3 and 4 are 5; 1 is held outside the cache.
    EXPECT_EQ(cache.EvictIdle(15), 1u);
    // The limit is inclusive: at age 15, entry 2 goes with EvictIdle(15). Entry 1 is as old but
    // held, so the walk passes over it without stopping and ends at 3, the first entry that is too
    // recent.
    EXPECT_EQ(UseOrder(cache), (std::vector<uint64_t>{1, 3, 4}));
    // Entry 1 is old enough but still held, and 3 and 4 are 5 ticks old, one short of the limit.
    EXPECT_EQ(cache.EvictIdle(6), 0u);
    held.reset();
    // With the outside reference gone, 1 can be evicted like the others, and 3 and 4 reach the
    // limit of 5 exactly. Their weights bring the budget back to 4.
    EXPECT_EQ(cache.EvictIdle(5), 3u);
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.BudgetRemaining(), 4);
}

TEST(ScriptCache, DestructionRestoresTheBudgetAndReleasesEveryScript)
{
    // Weak pointers watch the scripts without keeping them alive, and the vector is declared
    // outside the inner scope so that it outlives the cache.
    std::vector<std::weak_ptr<Script>> weak;
    int32_t remaining = 0;
    uint32_t limit = 0;
    {
        auto cache = std::make_unique<ScriptCache>([&](int32_t id, std::shared_ptr<Script>& out) {
            out = std::make_shared<Script>(id);
            weak.push_back(out);
            return ArchiveStatus::Ready;
        });
        std::shared_ptr<Script> s;
        // 1100 scripts go through a cache with room for 1024, so 76 of them are evicted along the
        // way.
        for (int32_t id = 0; id < 1100; ++id) ASSERT_EQ(cache->GetScript(id, s), ArchiveStatus::Ready);
        s.reset();
        EXPECT_EQ(cache->Entries().Count(), 1024u);
        EXPECT_EQ(cache->Entries().BudgetRemaining(), 0);
        cache->Entries().Clear();
        // Both figures are copied out here because the cache is destroyed at the end of this
        // scope.
        remaining = cache->Entries().BudgetRemaining();
        limit = cache->Entries().BudgetLimit();
        // A main-state change keeps the cache as it is.
        ASSERT_EQ(cache->GetScript(5, s), ArchiveStatus::Ready);
        cache->OnMainStateChange(30, 10);
        EXPECT_EQ(cache->Entries().Count(), 1u);
        // Drops the test's own reference to script 5, which leaves the cache to release it on
        // destruction.
        s.reset();
    }
    EXPECT_EQ(remaining, int32_t(limit));
    EXPECT_EQ(limit, 1024u);
    // The list has 1101 entries: the 1100 first loads, plus script 5, which had to be loaded again
    // after Clear.
    for (const auto& w : weak) EXPECT_TRUE(w.expired());
}

TEST(ScriptCache, HitsComeFromTheCacheAndMissesFromTheSource)
{
    int decoded = 0;
    // This source counts its calls and gives a different status for ids 7 and 8, so the test can
    // tell a cache hit from a load.
    ScriptCache cache([&](int32_t id, std::shared_ptr<Script>& out) {
        ++decoded;
        if (id == 7) return ArchiveStatus::Pending;
        if (id == 8) return ArchiveStatus::Missing;
        out = std::make_shared<Script>(id);
        return ArchiveStatus::Ready;
    });
    std::shared_ptr<Script> s;
    EXPECT_EQ(cache.GetScript(3, s), ArchiveStatus::Ready);
    EXPECT_EQ(cache.GetScript(3, s), ArchiveStatus::Ready);
    EXPECT_EQ(s->Id(), 3);
    // Two requests for id 3 cost one call to the source: the second was answered from the cache.
    EXPECT_EQ(decoded, 1);
    EXPECT_EQ(cache.GetScript(7, s), ArchiveStatus::Pending);
    EXPECT_EQ(cache.GetScript(8, s), ArchiveStatus::Missing);
    // Pending and Missing results are not stored, so id 3 is still the sole entry.
    EXPECT_EQ(cache.Entries().Count(), 1u);
    ScriptCache empty;
    // A cache built without a source answers Missing for an id it does not hold.
    EXPECT_EQ(empty.GetScript(3, s), ArchiveStatus::Missing);
}

TEST(ScriptSystem, UpdateAgesTheCacheAt500Ticks)
{
    ScriptCache cache([](int32_t id, std::shared_ptr<Script>& out) {
        out = std::make_shared<Script>(id);
        return ArchiveStatus::Ready;
    });
    ScriptSystem scripts(&cache);
    std::shared_ptr<Script> s;
    cache.GetScript(1, s);
    cache.GetScript(2, s);
    // Ageing spares scripts that are held elsewhere, so s must let go of script 2 before the
    // updates start.
    s.reset();
    for (int i = 0; i < 499; ++i) scripts.Update();
    // After 499 updates both scripts are one tick short of the limit.
    EXPECT_EQ(cache.Entries().Count(), 2u);
    cache.GetScript(2, s);  // used again: 0 ticks old
    s.reset();
    scripts.Update();
    // The 500th update removes script 1, unused since before the first update. Script 2 was read
    // again just before and stays, using 1 of the 1024 budget.
    EXPECT_EQ(cache.Entries().Count(), 1u);
    EXPECT_EQ(cache.Entries().BudgetRemaining(), 1023);
}

TEST(SearchResultCursor, SharesItsListAndAnswersMinusOneAndZeroWithoutOne)
{
    SearchResultCursor cursor;
    EXPECT_EQ(cursor.Cursor(), -1);
    EXPECT_EQ(cursor.NextResult(), -1);
    EXPECT_EQ(cursor.ResultCount(), 0);
    auto list = std::make_shared<SearchResultList>(SearchResultList{4, 8, 15});
    cursor.SetResult(list);
    // The search cache lets go of the list; the cursor still reads it.
    list.reset();
    EXPECT_EQ(cursor.ResultCount(), 3);
    EXPECT_EQ(cursor.NextResult(), 4);
    // The third result, 15, is left unread, so the -1 after the state change comes from the
    // released list and not from reaching its end.
    EXPECT_EQ(cursor.NextResult(), 8);
    // The test gave up its own pointer above, so the cursor is the list's last owner and this weak
    // pointer expires when the cursor lets go.
    std::weak_ptr<const SearchResultList> weak = cursor.Result();
    cursor.OnMainStateChange(30, 10);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(cursor.Result(), nullptr);
    EXPECT_EQ(cursor.Cursor(), -1);
    EXPECT_EQ(cursor.NextResult(), -1);
    EXPECT_EQ(cursor.ResultCount(), 0);
}

}  // namespace
}  // namespace mrv

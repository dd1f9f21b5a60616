// The world's pools and containers: heap fallback past the capacity, last-freed-first reuse,
// the slot permutation under concurrent use, teardown with live objects, the growth of
// shared-reference vectors, array resizes, the draw-entry sort and the light table's buckets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/scene/world/DrawEntrySort.h"
#include "client/scene/world/ReferenceBucketArray.h"
#include "client/scene/world/WorldPools.h"
#include "client/state/CellStateArray.h"
#include "core/container/Array.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Create() without arguments must hand out this state, so code that fills in only some of a
// light's fields depends on these values.
TEST(WorldPools, PointLightEmptyState)
{
    const std::shared_ptr<PointLight> light = PointLightPool().Create();
    EXPECT_EQ(light->level, -1);
    EXPECT_EQ(light->type, -1);
    EXPECT_EQ(light->waveform, 0);
    EXPECT_EQ(light->animationId, -1);
    EXPECT_EQ(light->signedParameter, -1);
    EXPECT_EQ(light->spans.Count(), 0u);
    EXPECT_EQ(light->intensity, 15.0f);
    EXPECT_EQ(light->falloffExponent, 3.5f);
    EXPECT_EQ(light->wrapFactor, 0.0f);
    EXPECT_EQ(light->factor, 1.0f);
    EXPECT_EQ(light->amplitude, 2048);
    EXPECT_EQ(light->speed, 2048);
    EXPECT_EQ(light->base, 0);
    EXPECT_EQ(light->enabled, 1);
    EXPECT_EQ(light->castsShadow, 0);
}

TEST(WorldPools, PointLightPoolFallsBackToTheHeap)
{
    // The filling loop below ends only when PooledLive() reaches the capacity, which a pool of
    // heap objects would not bring about.
    if (SharedObjectPool<PointLight>::kPlain) GTEST_SKIP() << "plain pools hand out heap objects only";
    auto& pool = PointLightPool();
    // The accessor returns a reference to a pool shared with other code, so lights may already be
    // alive. The loop then adds only 1024 - before lights, and the last check compares with this
    // count instead of zero.
    const int32_t before = pool.PooledLive();
    std::vector<std::shared_ptr<PointLight>> lights;
    while (pool.PooledLive() < kPointLightPoolCapacity) lights.push_back(pool.Create());
    EXPECT_EQ(pool.PooledLive(), 1024);
    EXPECT_EQ(pool.HeapLive(), 0);
    std::shared_ptr<PointLight> extra = pool.Create();  // the 1025th
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.HeapLive(), 1);
    // Releasing the heap light while the pool is still full shows that it is counted off the heap
    // side and leaves the 1024 pooled ones alone.
    extra.reset();
    EXPECT_EQ(pool.HeapLive(), 0);
    EXPECT_EQ(pool.PooledLive(), 1024);
    lights.clear();
    EXPECT_EQ(pool.PooledLive(), before);
}

TEST(WorldPools, EnvironmentParametersPoolStartsAtTheDefaultsAndFallsBackToTheHeap)
{
    // This stands before the skip because the defaults must hold for plain pools too. The
    // temporary reference dies at the end of the statement, before the live count is read.
    EXPECT_TRUE(*EnvironmentParametersPool().Create() == EnvironmentParameters());
    if (SharedObjectPool<EnvironmentParameters>::kPlain) GTEST_SKIP() << "plain pools hand out heap objects only";
    auto& pool = EnvironmentParametersPool();
    const int32_t before = pool.PooledLive();
    std::vector<std::shared_ptr<EnvironmentParameters>> sets;
    while (pool.PooledLive() < kEnvironmentParametersPoolCapacity) sets.push_back(pool.Create());
    EXPECT_EQ(pool.PooledLive(), 48);
    std::shared_ptr<EnvironmentParameters> extra = pool.Create();  // the 49th
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.HeapLive(), 1);
    extra.reset();
    sets.clear();
    EXPECT_EQ(pool.HeapLive(), 0);
    EXPECT_EQ(pool.PooledLive(), before);
}

// The counter is borrowed and may be null. When given, it must outlive the object, since the
// destructor writes to it.
struct Counted {
    explicit Counted(std::atomic<int>* d = nullptr) : destroyed(d) {}
    ~Counted()
    {
        if (destroyed) destroyed->fetch_add(1);
    }
    std::atomic<int>* destroyed;
    int payload = 0;
};

TEST(WorldPools, LastFreedSlotIsReusedFirst)
{
    if (SharedObjectPool<Counted>::kPlain) GTEST_SKIP() << "plain pools hand out heap objects only";
    SharedObjectPool<Counted> pool("test", 8);
    auto a = pool.Create();
    auto b = pool.Create();
    // The index is taken while the object is alive, because reset() leaves no pointer to ask with.
    const int32_t slotA = pool.UnitIndex(a.get());
    EXPECT_NE(slotA, pool.UnitIndex(b.get()));
    a.reset();
    auto again = pool.Create();
    EXPECT_EQ(pool.UnitIndex(again.get()), slotA);
    EXPECT_TRUE(pool.OrderIsInverse());
}

TEST(WorldPools, ConcurrentUseKeepsOrderAndPositionInverse)
{
    SharedObjectPool<Counted> pool("test", 64);
    std::atomic<bool> inverse{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, &inverse, t] {
            // A fixed seed for each thread (1, 7920, 15839, 23758) repeats its choices from run to
            // run; only the interleaving varies.
            std::mt19937 random(uint32_t(t) * 7919u + 1u);
            std::vector<std::shared_ptr<Counted>> held;
            for (int i = 0; i < 25000; ++i) {
                if (held.empty() || random() % 2 == 0) {
                    // Four threads holding up to 40 objects each can ask for 160 from a pool of
                    // 64, so the heap fallback can be exercised under contention as well. At 40 a
                    // create turn does nothing.
                    if (held.size() < 40) held.push_back(pool.Create());
                } else {
                    const size_t at = random() % held.size();
                    // Removal by moving the last reference into the gap: the assignment releases
                    // the chosen object. If the chosen one is the last, the self-move leaves it as
                    // it is and pop_back() releases it.
                    held[at] = std::move(held.back());
                    held.pop_back();
                }
                // Sampled 25 times in each thread while the others run. The flag is only ever set
                // to false, so a later good sample cannot hide a bad one.
                if (i % 1000 == 0 && !pool.OrderIsInverse()) inverse = false;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(inverse);
    EXPECT_TRUE(pool.OrderIsInverse());
    // Each thread's vector dies with its lambda, so after the joins no reference is left and both
    // counts must be back at zero.
    EXPECT_EQ(pool.PooledLive(), 0);
    EXPECT_EQ(pool.HeapLive(), 0);
}

TEST(WorldPools, TeardownDestroysEachLiveObjectOnce)
{
    // Declared before the references so that it is destroyed after them; the objects' destructors
    // still write to it.
    std::atomic<int> destroyed{0};
    std::vector<std::shared_ptr<Counted>> held;
    {
        SharedObjectPool<Counted> pool("test", 4);
        for (int i = 0; i < 6; ++i) held.push_back(pool.Create(&destroyed));  // 4 pooled, 2 heap
        // One object dies while the pool exists, leaving five to outlive it: 1 now and 5 at the
        // clear make the final 6.
        held.erase(held.begin());
        EXPECT_EQ(destroyed.load(), 1);
    }
    // The pool is gone; its live objects still die with their last reference, once each.
    EXPECT_EQ(destroyed.load(), 1);
    held.clear();
    EXPECT_EQ(destroyed.load(), 6);
}

TEST(WorldContainers, SharedReferenceVectorDoublesFromOne)
{
    std::vector<std::shared_ptr<int>> refs;
    // The capacity before the first push is recorded too, hence six entries for five pushes.
    std::vector<size_t> capacities{refs.capacity()};
    const auto shared = std::make_shared<int>(1);
    for (int i = 0; i < 5; ++i) {
        refs.push_back(shared);
        capacities.push_back(refs.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{0, 1, 2, 4, 4, 8}));
    // Five references in the vector plus the local one. Growth must not leave extra counts behind
    // in the old storage.
    EXPECT_EQ(shared.use_count(), 6);
    refs.reserve(11);
    EXPECT_EQ(refs.capacity(), 11u);
    EXPECT_EQ(shared.use_count(), 6);
}

// Pairs an owning handle with a plain word, so a resize can be checked both for releasing
// references and for zeroing ordinary data.
struct HandlePair {
    std::shared_ptr<int> handle;
    uintptr_t word = 0;
};

TEST(WorldContainers, ArrayResizeFlags)
{
    const auto held = std::make_shared<int>(5);
    Array<HandlePair> pairs;
    ASSERT_TRUE(pairs.Resize(3, 0));
    for (auto& pair : pairs) pair = {held, 9};
    EXPECT_EQ(held.use_count(), 4);

    EXPECT_TRUE(pairs.Resize(3, kArrayKeep));  // same count, keep: unchanged
    EXPECT_EQ(pairs[2].word, 9u);
    EXPECT_EQ(held.use_count(), 4);

    EXPECT_FALSE(pairs.Resize(5, 0));  // storage without flag 1: keeps its 3
    EXPECT_EQ(pairs.Count(), 3u);
    EXPECT_EQ(held.use_count(), 4);

    // With this flag the count may change, but nothing is carried over: the three old elements are
    // destroyed and all five start empty.
    EXPECT_TRUE(pairs.Resize(5, kArrayReallocate));
    EXPECT_EQ(pairs.Count(), 5u);
    EXPECT_EQ(held.use_count(), 1);  // the old handles dropped
    for (const auto& pair : pairs) {
        EXPECT_EQ(pair.handle, nullptr);
        EXPECT_EQ(pair.word, 0u);
    }

    pairs[0] = {held, 1};
    EXPECT_TRUE(pairs.Resize(5, 0));  // same count, flags 0: every element fresh
    EXPECT_EQ(pairs[0].handle, nullptr);
    EXPECT_EQ(held.use_count(), 1);
}

TEST(WorldContainers, CellStateArrayResize)
{
    CellStateArray cells(3);
    cells.cells[1].value = 70;
    cells.cells[1].level = 9;
    // Flag 4 with an unchanged count keeps the contents; the same call with flags 0 puts each cell
    // back to value 0 and both levels 1.
    cells.Resize(3, 4);
    EXPECT_EQ(cells.cells[1].value, 70);
    cells.Resize(3, 0);
    EXPECT_EQ(cells.cells[1].value, 0);
    EXPECT_EQ(cells.cells[1].level, 1);
    EXPECT_EQ(cells.cells[1].currentLevel, 1);
    // A different non-zero count is refused without flag 1, so three cells remain.
    cells.Resize(5, 0);
    EXPECT_EQ(cells.cells.size(), 3u);
    cells.Resize(5, 1);
    EXPECT_EQ(cells.cells.size(), 5u);
    // Zero is accepted without flag 1 even though storage exists, and it frees that storage
    // instead of just clearing it.
    cells.Resize(0, 0);
    EXPECT_EQ(cells.cells.size(), 0u);
    EXPECT_EQ(cells.cells.capacity(), 0u);
    EXPECT_EQ(cells.cells.data(), nullptr);
}

TEST(WorldContainers, DrawEntrySortIsAscendingAndKeepsEachObject)
{
    for (size_t count : {0u, 1u, 2u, 6u, 7u, 999u, 1000u, 10000u}) {
        std::mt19937_64 random(count + 3);
        std::vector<DrawEntry> entries(count);
        std::set<void*> objects;
        for (size_t i = 0; i < count; ++i) {
            entries[i].key = random() % 37;  // many equal keys
            entries[i].object = std::make_shared<int>(int(i));
            // The raw pointer repeats the owned address, so a sort that moved one member without
            // the other would show up in the comparison below.
            entries[i].pointer = entries[i].object.get();
            objects.insert(entries[i].object.get());
        }
        SortDrawEntries(entries.data(), entries.size());
        std::set<void*> after;
        for (size_t i = 0; i < count; ++i) {
            if (i > 0) {
                EXPECT_LE(entries[i - 1].key, entries[i].key) << count << " at " << i;
            }
            // A count of 2 would mean that the sort left a second copy of an entry; the set
            // comparison afterwards catches a lost one.
            EXPECT_EQ(entries[i].object.use_count(), 1);
            EXPECT_EQ(entries[i].pointer, entries[i].object.get());
            after.insert(entries[i].object.get());
        }
        EXPECT_EQ(after, objects) << count;
    }
    // Sorted and reversed input.
    std::vector<DrawEntry> entries(5000);
    // Distinct keys from 5000 down to 1. The objects stay null, as only the key order is checked
    // here.
    for (size_t i = 0; i < entries.size(); ++i) entries[i].key = entries.size() - i;
    SortDrawEntries(entries.data(), entries.size());
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const DrawEntry& a, const DrawEntry& b) { return a.key < b.key; }));
}

TEST(WorldContainers, LightTableBucketCountsFollowTheReference)
{
    int status = -1;
    std::istringstream out(test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                "/tests/light_table_reference.py " + MRV_TEST_SOURCE_DIR +
                                                "/../../values/PrimeTable.cpp",
                                            &status));
    ASSERT_EQ(status, 0);
    std::vector<std::pair<uint32_t, size_t>> expected;
    // The script's output is read as pairs of insertion number and new bucket count until no
    // further number can be read.
    for (uint32_t n; out >> n;) {
        size_t buckets = 0;
        out >> buckets;
        expected.emplace_back(n, buckets);
    }
    // Guards against a script that succeeds but prints too little for the comparison to mean much.
    ASSERT_GT(expected.size(), 8u);
    PointLightTable table;
    std::vector<std::pair<uint32_t, size_t>> seen;
    // The starting count is only the baseline; the list records changes, not the initial size.
    size_t last = table.BucketCount();
    for (uint32_t n = 1; n <= 20000; ++n) {
        // The product wraps at 32 bits, and as the multiplier is odd, different n give different
        // keys (1 gives 2654435761, 2 gives 1013904226). Each call therefore inserts, and n equals
        // the number of entries.
        table.FindOrInsert(n * 2654435761u).node->value = nullptr;
        if (table.BucketCount() != last) {
            last = table.BucketCount();
            seen.emplace_back(n, last);
        }
    }
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

TEST(WorldContainers, ReferenceBucketArrayResize)
{
    const auto held = std::make_shared<int>(3);
    ReferenceBucketArray buckets;
    ASSERT_TRUE(buckets.Resize(2));
    for (int i = 0; i < 130; ++i) buckets[1].Add(held);  // two past the inline room
    buckets[0].Add(held);
    EXPECT_EQ(buckets[1].Size(), 130u);
    EXPECT_TRUE(buckets[1].OnHeap());
    EXPECT_EQ(buckets[1][129], held);
    // The local reference, 130 in bucket 1 and one in bucket 0.
    EXPECT_EQ(held.use_count(), 132);
    EXPECT_FALSE(buckets.Resize(3));  // storage exists: unchanged
    EXPECT_EQ(buckets.Count(), 2u);
    EXPECT_EQ(held.use_count(), 132);
    EXPECT_TRUE(buckets.Resize(2));  // same count: every bucket empty
    EXPECT_EQ(held.use_count(), 1);
    // Emptying must also return the bucket to its inline room, not just drop the references.
    EXPECT_EQ(buckets[1].Size(), 0u);
    EXPECT_FALSE(buckets[1].OnHeap());
    buckets[0].Add(held);
    // Going to zero gives up the storage, which is why the next call may choose a new count
    // although Resize(3) was refused above.
    EXPECT_TRUE(buckets.Resize(0));
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_TRUE(buckets.Resize(4));
    EXPECT_EQ(buckets.Count(), 4u);
}

}  // namespace
}  // namespace mrv

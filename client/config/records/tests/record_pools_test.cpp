// The record pools of the list record types: a full pool hands out heap units, a released slot
// is the next one taken, the parameter sets stay on the small-block heap, and last references
// dropped on several threads at once return every unit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "client/config/SharedRecord.h"
#include "client/config/records/DbRecords.h"
#include "client/config/records/EnumType.h"
#include "client/config/records/MapElementType.h"
#include "client/config/records/QuestType.h"
#include "client/config/records/SkyBoxType.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {
namespace {

// Fills the pool of one record type to its capacity, makes one record more, then releases and
// retakes a unit, reading the pooled and heap counts at each step. The tests below work on the
// pools RecordPool<T>() returns, and those counts outlive a test, so each test has to drop every
// record it makes. The last test relies on this: its exact counts hold only if the pools start
// empty. The small-block test instead measures a thread's own pools against a baseline.
template <typename T>
void ExpectPoolFillsThenSpillsToTheHeap(int32_t capacity)
{
    SCOPED_TRACE(T::kTypeName);
    auto& pool = RecordPool<T>();
    ASSERT_EQ(pool.Capacity(), capacity);
    ASSERT_EQ(pool.PooledLive(), 0);
    ASSERT_EQ(pool.HeapLive(), 0);
    // The skip returns from this helper only, so the caller goes on to its next type.
    if (SharedObjectPool<T>::kPlain) GTEST_SKIP() << "plain pools: every unit comes from the heap";

    std::vector<std::shared_ptr<T>> records;
    for (int32_t i = 0; i < capacity; ++i) {
        records.push_back(MakeSharedRecord<T>(nullptr, i));
        ASSERT_TRUE(pool.InPool(records.back().get())) << i;
        EXPECT_EQ(records.back()->Id(), i);
    }
    EXPECT_EQ(pool.PooledLive(), capacity);

    // Ids 0 to capacity - 1 fill the pool, so this record is the first without a unit. With
    // capacity 4 it is the fifth record, with id 4.
    auto spilled = MakeSharedRecord<T>(nullptr, capacity);
    EXPECT_FALSE(pool.InPool(spilled.get()));
    EXPECT_EQ(pool.HeapLive(), 1);
    EXPECT_EQ(pool.PooledLive(), capacity);
    spilled.reset();
    EXPECT_EQ(pool.HeapLive(), 0);
    EXPECT_EQ(pool.PooledLive(), capacity) << "a heap unit's release leaves the pool count";

    // The second unit taken goes back; the next record takes exactly that unit.
    const T* second = records[1].get();
    // This drops the only reference, leaving one free unit in a full pool. The pointer in second
    // is kept for its address alone and must not be dereferenced from here on.
    records[1].reset();
    EXPECT_EQ(pool.PooledLive(), capacity - 1);
    // Id 1000 lies outside the ids used so far, so the check on Id() shows a newly built record
    // and not the old one with id 1 at the same address.
    records[1] = MakeSharedRecord<T>(nullptr, 1000);
    EXPECT_EQ(records[1].get(), second);
    EXPECT_EQ(records[1]->Id(), 1000);
    EXPECT_EQ(pool.HeapLive(), 0);
    EXPECT_TRUE(pool.OrderIsInverse());

    records.clear();
    EXPECT_EQ(pool.PooledLive(), 0);
    EXPECT_EQ(pool.HeapLive(), 0);
}

TEST(RecordPools, CapacityRecordsArePoolUnitsAndTheNextOneIsAHeapUnit)
{
    // The numbers are the expected capacities. The first one also fixes the 4 and 196 in the
    // thread test below, so change them together.
    ExpectPoolFillsThenSpillsToTheHeap<DbTableType>(4);
    ExpectPoolFillsThenSpillsToTheHeap<SkyBoxType>(16);
    ExpectPoolFillsThenSpillsToTheHeap<MapSpriteType>(32);
    ExpectPoolFillsThenSpillsToTheHeap<EnumType>(128);
    ExpectPoolFillsThenSpillsToTheHeap<QuestType>(320);
}

TEST(RecordPools, ParameterSetsComeFromTheSmallBlockHeap)
{
    static_assert(!PooledRecord<ParamSetType>, "parameter sets have no pool of their own");
    // On a thread of its own, so that its default pool is the one the record must come from.
    bool made = false;
    bool inThreadPool = false;
    uint64_t liveWith = 0;
    uint64_t liveAfter = 0;
    std::thread([&] {
        SmallBlockHeap::InitThread(16, 0);
        // Sums the live blocks over all pools of the calling thread, so it has to run on the
        // thread being measured. Null entries are skipped.
        const auto live = [] {
            uint64_t count = 0;
            for (uint64_t i = 0; i < SmallBlockHeap::ThreadPoolCount(); ++i) {
                if (const PoolEntry* entry = SmallBlockHeap::ThreadPool(i)) count += entry->pool.Live();
            }
            return count;
        };
        // The baseline makes the later figures differences, so blocks already live on this thread
        // don't count.
        const uint64_t before = live();
        auto record = MakeSharedRecord<ParamSetType>(nullptr, 3);
        made = record != nullptr && record->Id() == 3;
        const auto at = reinterpret_cast<uintptr_t>(record.get());
        for (uint64_t i = 0; i < SmallBlockHeap::ThreadPoolCount(); ++i) {
            const PoolEntry* entry = SmallBlockHeap::ThreadPool(i);
            // The range is half open: a record at rangeBegin is inside, one at rangeEnd is not.
            if (entry != nullptr && entry->blockSize != 0 && at >= entry->rangeBegin && at < entry->rangeEnd) {
                inThreadPool = true;
            }
        }
        // Separate allocations for the counts and the record would give 2 here.
        liveWith = live() - before;
        record.reset();
        liveAfter = live() - before;
    }).join();
    // The results are plain variables written by the other thread; reading them is sound because
    // join() has returned.
    EXPECT_TRUE(made);
    EXPECT_TRUE(inThreadPool) << "the record and its counts lie in a block of the thread's small-block pool";
    EXPECT_EQ(liveWith, 1u) << "one block for the counts and the record";
    EXPECT_EQ(liveAfter, 0u);
}

// One thread's share of the records. Assigning an empty value over it drops them all in one step.
struct HeldRecords {
    std::vector<std::shared_ptr<DbTableType>> tables;
    std::vector<std::shared_ptr<SkyBoxType>> skyBoxes;
    std::vector<std::shared_ptr<MapSpriteType>> sprites;
    std::vector<std::shared_ptr<EnumType>> enums;
    std::vector<std::shared_ptr<QuestType>> quests;
};

TEST(RecordPools, LastReferencesDroppedOnFourThreadsAtOnceReturnEveryUnit)
{
    constexpr int kThreads = 4;
    constexpr int32_t kRecords = 1000;
    std::vector<HeldRecords> held(kThreads);
    // i % 4 picks the holder and i % 5 the type. The pair repeats every 20 records, so each holder
    // gets 50 of each type; i = 7 puts a sprite in holder 3.
    for (int32_t i = 0; i < kRecords; ++i) {
        HeldRecords& h = held[size_t(i % kThreads)];
        switch (i % 5) {
        case 0: h.tables.push_back(MakeSharedRecord<DbTableType>(nullptr, i)); break;
        case 1: h.skyBoxes.push_back(MakeSharedRecord<SkyBoxType>(nullptr, i)); break;
        case 2: h.sprites.push_back(MakeSharedRecord<MapSpriteType>(nullptr, i)); break;
        case 3: h.enums.push_back(MakeSharedRecord<EnumType>(nullptr, i)); break;
        default: h.quests.push_back(MakeSharedRecord<QuestType>(nullptr, i)); break;
        }
    }
    // Each type gets 1000 / 5 = 200 records. Tables fill their 4 units and put 196 on the heap,
    // while all 200 quests fit in 320.
    if (!SharedObjectPool<QuestType>::kPlain) {
        EXPECT_EQ(RecordPool<DbTableType>().PooledLive(), 4);
        EXPECT_EQ(RecordPool<DbTableType>().HeapLive(), 196);
        EXPECT_EQ(RecordPool<QuestType>().PooledLive(), 200);
    }

    // Start gate: each thread counts itself down and spins until the count is zero, so that no
    // thread begins dropping before the last one has started.
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() != 0) std::this_thread::yield();
            // Each thread writes only its own element and the vector is not resized meanwhile, so
            // the holders need no lock. What the threads contend for is the pools.
            held[size_t(t)] = HeldRecords{};
        });
    }
    for (auto& thread : threads) thread.join();

    // The sum covers both sorts of unit, so it also applies where the pools are plain.
    EXPECT_EQ(RecordPool<DbTableType>().PooledLive() + RecordPool<DbTableType>().HeapLive(), 0);
    EXPECT_EQ(RecordPool<SkyBoxType>().PooledLive() + RecordPool<SkyBoxType>().HeapLive(), 0);
    EXPECT_EQ(RecordPool<MapSpriteType>().PooledLive() + RecordPool<MapSpriteType>().HeapLive(), 0);
    EXPECT_EQ(RecordPool<EnumType>().PooledLive() + RecordPool<EnumType>().HeapLive(), 0);
    EXPECT_EQ(RecordPool<QuestType>().PooledLive() + RecordPool<QuestType>().HeapLive(), 0);
    EXPECT_TRUE(RecordPool<QuestType>().OrderIsInverse());
}

}  // namespace
}  // namespace mrv

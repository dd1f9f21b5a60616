// The loc sound settings pool: 512 slots, then the heap; a released slot is taken again; made
// and released from several threads at once (run under the thread sanitizer as well).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "client/config/records/LocSoundSettings.h"

namespace mrv {
namespace {

using Settings = std::shared_ptr<LocSoundSettings>;

// Fills the pool from whatever state earlier tests left it in, then checks three things: overflow
// to the heap, return of a slot, and reuse of that slot. Heap counts are compared with a starting
// value, since the pool is one shared instance.
TEST(LocSoundSettingsPool, FiveHundredTwelveSlotsThenTheHeap)
{
    if (LocSoundSettingsPool::kPlain) GTEST_SKIP() << "pools hand out heap blocks in this build";
    LocSoundSettingsPool& pool = LocSoundSettingsPool::Instance();
    const int64_t heapBefore = pool.HeapLive();
    std::vector<Settings> held;
    std::set<int32_t> slots;
    // The loop runs on the pool's own live count, so slots already in use only shorten the fill.
    // If that count stopped rising, the size check at the end of the body would stop the test
    // instead of letting it spin.
    while (pool.PooledLive() < LocSoundSettingsPool::kCapacity) {
        held.push_back(LocSoundSettings::Create());
        ASSERT_TRUE(pool.InPool(held.back().get()));
        slots.insert(pool.SlotOf(held.back().get()));
        ASSERT_LE(held.size(), size_t(LocSoundSettingsPool::kCapacity));
    }
    EXPECT_EQ(slots.size(), held.size()) << "every slot handed out once";
    EXPECT_EQ(pool.HeapLive(), heapBefore);

    Settings extra = LocSoundSettings::Create();
    EXPECT_FALSE(pool.InPool(extra.get())) << "the 513th comes from the heap";
    EXPECT_EQ(pool.SlotOf(extra.get()), -1);
    EXPECT_EQ(pool.HeapLive(), heapBefore + 1);
    EXPECT_EQ(extra->volume, 255);
    EXPECT_EQ(extra->rateMin, 256);
    EXPECT_EQ(extra->curveB[0], 3000.0f);

    // The slot number has to be read while the object is alive, because the pointer is gone after
    // the reset.
    const int32_t freed = pool.SlotOf(held[17].get());
    // The weak pointer splits release into two steps. Dropping the last shared owner destroys the
    // object, but its memory is shared with the reference counts and goes back only with the last
    // weak holder. The live count therefore stays at 512 first and falls to 511 after the watch is
    // reset.
    std::weak_ptr<LocSoundSettings> watch = held[17];
    held[17].reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(pool.PooledLive(), LocSoundSettingsPool::kCapacity) << "a weak holder keeps the slot";
    watch.reset();
    EXPECT_EQ(pool.PooledLive(), LocSoundSettingsPool::kCapacity - 1);
    Settings again = LocSoundSettings::Create();
    EXPECT_TRUE(pool.InPool(again.get()));
    EXPECT_EQ(pool.SlotOf(again.get()), freed) << "the released slot is the free one";
    EXPECT_EQ(again->soundId, -1) << "a reused slot holds fresh defaults";
    EXPECT_TRUE(again->soundList.Empty());

    extra.reset();
    EXPECT_EQ(pool.HeapLive(), heapBefore);
}

TEST(LocSoundSettingsPool, FourThreadsCreateAndReleaseAtOnce)
{
    LocSoundSettingsPool& pool = LocSoundSettingsPool::Instance();
    const int32_t pooledBefore = pool.PooledLive();
    const int64_t heapBefore = pool.HeapLive();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while threads
        // run. Each thread has its own vector, so the pool is what they contend for.
        threads.emplace_back([t] {
            std::vector<Settings> mine;
            for (int round = 0; round < 200; ++round) {
                mine.push_back(LocSoundSettings::Create());
                // The id marks the owner: thread 2 in round 150 writes 2150, and 2150 / 1000 gives
                // 2 again. A block handed to two threads at once could show a foreign number in
                // the closing check.
                mine.back()->soundId = t * 1000 + round;
                (void)mine.back()->soundList.Resize(3, kArrayReallocate);
                // The 151st entry triggers a cut of the oldest 75, leaving 76, so releases mix
                // with creations while the threads run.
                if (mine.size() > 150) {
                    // Holding up to 4 x 150 at once pushes some onto the heap.
                    mine.erase(mine.begin(), mine.begin() + 75);
                }
            }
            for (const Settings& s : mine) {
                EXPECT_EQ(s->soundId / 1000, t);
            }
        });
    }
    // Each vector dies with its thread function, so after the joins both counts must be back at
    // their starting values.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(pool.PooledLive(), pooledBefore);
    EXPECT_EQ(pool.HeapLive(), heapBefore);
}

}  // namespace
}  // namespace mrv

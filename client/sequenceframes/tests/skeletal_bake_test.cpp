// Skeletal bakes of the standard set's keyframe set 6 (37 ticks over the pennant's three tracks,
// the second without curves), loaded through the archive store from the loopback content
// server: the bake on a four-thread "TPSingleton" against a serial bake, a job of no frames, a
// second bake, the frame-list resize and the record's wait for its bakes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "client/animation/tests/StandardFrameSets.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/sequenceframes/SkeletalBakeJob.h"
#include "core/thread/ThreadPool.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {
namespace {

using namespace test;

constexpr uint32_t kPennantSet = 6;

// Waits up to 20 s for each of the record's bake tasks, then adopts the result on the calling
// thread. The ASSERT macros return from this function only, so a caller that must stop on a
// failure has to wrap the call in ASSERT_NO_FATAL_FAILURE.
void WaitForBakes(AnimSequenceType& record)
{
    for (std::future<void>& f : record.DecodeFutures()) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
    // Adoption comes after every future is ready. It also has to clear the record's bookkeeping:
    // no futures left and no pending output, so that a later bake starts from a clean record.
    ASSERT_TRUE(AdoptSkeletalBake(record));
    EXPECT_TRUE(record.DecodeFutures().empty());
    EXPECT_EQ(record.PendingBake(), nullptr);
}

// Blocks in use in the calling thread's small-block pools.
uint64_t SmallBlocksInUse()
{
    // The sum covers the pools of whichever thread runs this, so it has to be called on the thread
    // whose allocations are being measured. Pool slots without an entry count as zero.
    uint64_t live = 0;
    for (uint64_t i = 0; i < SmallBlockHeap::ThreadPoolCount(); ++i) {
        if (const PoolEntry* entry = SmallBlockHeap::ThreadPool(i)) live += entry->pool.Live();
    }
    return live;
}

class SkeletalBakeTest : public StandardFrameSetTest {
protected:
    void TearDown() override
    {
        // The hook is static and would otherwise stay set for the tests that follow in the same
        // process.
        SkeletalBakeJob::s_beforeStore = nullptr;
        DestroySharedThreadPool();
        StandardFrameSetTest::TearDown();
    }
};

TEST_F(SkeletalBakeTest, ThirtySevenTicksBakeOnTheSharedPoolValueForValueAsASerialBake)
{
    std::shared_ptr<KeyframeSet> set = LoadKeyframeSet(kPennantSet);
    ASSERT_EQ(set->endTick, 37);
    ASSERT_EQ(set->channels.size(), 3u);
    EXPECT_FALSE(set->channels[0].empty());
    EXPECT_TRUE(set->channels[1].empty());
    EXPECT_FALSE(set->channels[2].empty());
    DestroySharedThreadPool();
    // Four workers split the 37 ticks into four tasks, hence the four futures expected below.
    CreateSharedThreadPool(4);
    AnimSequenceType record(nullptr, 1);
    PostSkeletalBake(record, set);
    EXPECT_EQ(record.DecodeFutures().size(), 4u);
    WaitForBakes(record);
    ASSERT_EQ(record.ResolvedFrames().size(), 37u);
    ASSERT_EQ(record.frameDurations.Count(), 37u);

    // The serial bake carries one cache table through the ticks in ascending order, while the
    // pool's tasks each bake a part of them. Equal values show that where a task starts does not
    // affect its frames.
    CurveCacheTable caches = set->MakeCaches();
    for (uint32_t t = 0; t < 37; ++t) {
        SCOPED_TRACE("tick " + std::to_string(t));
        EXPECT_EQ(record.frameDurations[t], 1);
        const std::shared_ptr<Frame>& baked = record.ResolvedFrames()[t];
        ASSERT_NE(baked, nullptr);
        Frame serial;
        set->BakeFrame(serial, set->skeleton, caches, float(t));
        ASSERT_EQ(baked->count, serial.count);
        EXPECT_EQ(baked->loaded, 1);
        EXPECT_EQ(baked->skeleton, set->skeleton);
        // The tracks after the empty one keep their positions: entries of tracks 0 and 2.
        ASSERT_EQ(baked->count, 2u);
        // Track 1 has no curves and yields no entry, so the second entry carries transform index
        // 2, not 1. An entry's position in the frame is therefore not its track number.
        EXPECT_EQ(baked->entries[0].transformIndex, 0);
        EXPECT_EQ(baked->entries[1].transformIndex, 2);
        for (uint32_t e = 0; e < serial.count; ++e) {
            // The comparison is exact, with no tolerance: both sides must do the same arithmetic.
            EXPECT_EQ(EntryValues(baked->entries[e]), EntryValues(serial.entries[e])) << "entry " << e;
        }
    }
}

TEST_F(SkeletalBakeTest, AJobOfNoFramesStoresNothingAndEveryJobFreesItsCursors)
{
    std::shared_ptr<KeyframeSet> set = LoadKeyframeSet(kPennantSet);
    auto output = std::make_shared<SkeletalBakeOutput>();
    // The list is sized before any job runs, because a job stores each frame at its tick's index.
    output->frames.resize(37);
    // With a single worker, all three counts are taken on the thread that also runs the jobs, so
    // they read the same small-block pools.
    ThreadPool pool(1, "TPSingleton");
    std::promise<std::vector<uint64_t>> counts;
    auto done = counts.get_future();
    pool.Post([&] {
        std::vector<uint64_t> live{SmallBlocksInUse()};
        // Each job is a temporary destroyed at the end of its statement, so whatever it allocated
        // for its cursors must be back before the next count.
        SkeletalBakeJob(5, 5, set, output).Run();
        live.push_back(SmallBlocksInUse());
        SkeletalBakeJob(5, 8, set, output).Run();
        live.push_back(SmallBlocksInUse());
        counts.set_value(live);
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const std::vector<uint64_t> live = done.get();
    EXPECT_EQ(live[1], live[0]);
    EXPECT_EQ(live[2], live[0]);
    for (size_t f = 0; f < 37; ++f) {
        // The job's range is half open: 5 to 8 fills frames 5, 6 and 7, and 5 to 5 fills none.
        const bool baked = f >= 5 && f < 8;
        EXPECT_EQ(output->frames[f] != nullptr, baked) << f;
    }
}

TEST_F(SkeletalBakeTest, BakingAgainReplacesEveryFrameAndReleasesTheOldOnes)
{
    std::shared_ptr<KeyframeSet> set = LoadKeyframeSet(kPennantSet);
    AnimSequenceType record(nullptr, 1);
    PostSkeletalBake(record, set);
    WaitForBakes(record);
    // Weak references watch the first bake's frames without keeping them alive, so expiry proves
    // that nothing still holds them after the second adoption.
    std::vector<std::weak_ptr<Frame>> old(record.ResolvedFrames().begin(), record.ResolvedFrames().end());
    ASSERT_EQ(old.size(), 37u);
    PostSkeletalBake(record, set);
    WaitForBakes(record);
    ASSERT_EQ(record.ResolvedFrames().size(), 37u);
    for (size_t f = 0; f < old.size(); ++f) {
        EXPECT_TRUE(old[f].expired()) << f;
        EXPECT_NE(record.ResolvedFrames()[f], nullptr) << f;
    }
}

// 120 sequences baked from the pennant's 37 ticks keep 4440 frames alive at once, more than
// 4096 and fewer than the frame pool's 20,480 units: none of them comes from the heap.
TEST_F(SkeletalBakeTest, ManyBakedSequencesAliveAtOnceTakeEveryFrameFromThePool)
{
    if (SharedObjectPool<Frame>::kPlain) GTEST_SKIP() << "pools hand out plain heap blocks in this build";
    std::shared_ptr<KeyframeSet> set = LoadKeyframeSet(kPennantSet);
    ASSERT_EQ(set->endTick, 37);
    SharedObjectPool<Frame>& pool = FramePool();
    // The frame pool is shared by the process, so the test compares against counts taken
    // beforehand instead of expecting absolute values.
    const int64_t heapBefore = pool.HeapLive();
    const int32_t pooledBefore = pool.PooledLive();
    std::vector<std::unique_ptr<AnimSequenceType>> records;
    for (int i = 0; i < 120; ++i) {
        records.push_back(std::make_unique<AnimSequenceType>(nullptr, i + 1));
        PostSkeletalBake(*records.back(), set);
    }
    // Waiting starts only after all 120 bakes are posted, and no record is dropped before the
    // counts are read, so 120 x 37 = 4440 frames are alive together.
    for (auto& record : records) ASSERT_NO_FATAL_FAILURE(WaitForBakes(*record));
    for (auto& record : records) ASSERT_EQ(record->ResolvedFrames().size(), 37u);
    EXPECT_EQ(pool.HeapLive(), heapBefore);
    EXPECT_EQ(pool.PooledLive(), pooledBefore + 4440);
    records.clear();
    EXPECT_EQ(pool.PooledLive(), pooledBefore);
}

TEST(FrameListResize, ToItsCountToMoreAndToNothing)
{
    std::vector<std::shared_ptr<Frame>> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(std::make_shared<Frame>());
    // This copy keeps the frames alive and raises each use count to 2, so a count of 1 at the end
    // means that the resized list has released its share.
    const std::vector<std::shared_ptr<Frame>> held = frames;
    struct Case {
        size_t n;
        // The cases run in sequence on one list: 4 to 6 keeps the four and adds two nulls, 6 to 2
        // keeps the first two, and 2 to 2 empties both entries. Resizing to the current count is
        // thus a reset, not a no-op.
        std::vector<bool> kept;  // entry i still holds held[i]
    } cases[] = {{6, {true, true, true, true, false, false}}, {2, {true, true}}, {2, {false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        ResizeFrameList(frames, c.n);
        ASSERT_EQ(frames.size(), c.n);
        for (size_t i = 0; i < c.n; ++i) EXPECT_EQ(frames[i], c.kept[i] ? held[i] : nullptr) << i;
    }
    ResizeFrameList(frames, 0);
    EXPECT_TRUE(frames.empty());
    // Resizing to nothing also gives back the storage, which a plain clear() would keep.
    EXPECT_EQ(frames.capacity(), 0u);
    for (const auto& frame : held) EXPECT_EQ(frame.use_count(), 1);  // the list let every one go
}

TEST_F(SkeletalBakeTest, DroppingTheLastReferenceToTheRecordNeverWaitsAndItsQueuedBakesStoreNothing)
{
    std::shared_ptr<KeyframeSet> set = LoadKeyframeSet(kPennantSet);
    DestroySharedThreadPool();
    CreateSharedThreadPool(1);
    static std::atomic<int> s_stores;
    // The counter is static, so it needs a reset in case the test is repeated within one process.
    s_stores = 0;
    SkeletalBakeJob::s_beforeStore = [](const SkeletalBakeJob&, uint64_t) { ++s_stores; };
    // A long transfer holds the pool's only thread until the test lets it go, or gives up
    // after 20 s and says so.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<bool> blockerOutcome;
    std::future<bool> releasedByTest = blockerOutcome.get_future();
    std::promise<void> started;
    std::future<void> blockerStarted = started.get_future();
    ASSERT_TRUE(GetSharedThreadPool()->Post([&started, released, &blockerOutcome] {
        started.set_value();
        // If dropping the record waited for its bakes, they would in turn wait behind this task.
        // The timeout breaks that deadlock and reports false, so the test fails instead of
        // hanging.
        blockerOutcome.set_value(released.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
    }));
    // The bakes may be posted only once the blocker occupies the worker; this guarantees that they
    // are still queued when the record goes.
    ASSERT_EQ(blockerStarted.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto record = std::make_shared<AnimSequenceType>(nullptr, 1);
    PostSkeletalBake(*record, set);
    // A weak reference, so that the test itself does not prolong the output's life and expiry can
    // be checked at the end.
    std::weak_ptr<SkeletalBakeOutput> output = record->PendingBake();
    ASSERT_FALSE(output.expired());
    record.reset();  // the game thread: must return while the bakes are still queued
    release.set_value();
    EXPECT_TRUE(releasedByTest.get()) << "dropping the record waited for the pool";
    // The store count is read after this call, when no queued bake can still raise it.
    DestroySharedThreadPool();  // runs what is queued
    EXPECT_EQ(s_stores.load(), 0) << "an abandoned bake stored frames";
    EXPECT_TRUE(output.expired());
}

TEST_F(SkeletalBakeTest, TheBakeLeavesTheRecordsFramesAndDurationsAloneUntilTheGameThreadAdoptsIt)
{
    std::shared_ptr<KeyframeSet> set = LoadKeyframeSet(kPennantSet);
    DestroySharedThreadPool();
    CreateSharedThreadPool(4);
    AnimSequenceType record(nullptr, 1);
    // Three durations of 9 and one frame differ from the bake's 37 durations of 1 in both size and
    // value, so an early write by a task would show.
    ASSERT_TRUE(record.frameDurations.Resize(3, kArrayReallocate));
    for (int32_t& d : record.frameDurations) d = 9;
    auto earlier = std::make_shared<Frame>();
    record.ResolvedFrames() = {earlier};
    PostSkeletalBake(record, set);
    // The futures are waited on directly because WaitForBakes would also adopt the result, and the
    // state between the two steps is what is tested.
    for (std::future<void>& f : record.DecodeFutures()) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
    // Every task is done, and still the record is what it was: other players read it.
    EXPECT_EQ(std::vector<int32_t>(record.frameDurations.begin(), record.frameDurations.end()),
              (std::vector<int32_t>{9, 9, 9}));
    ASSERT_EQ(record.ResolvedFrames().size(), 1u);
    EXPECT_EQ(record.ResolvedFrames()[0], earlier);
    ASSERT_TRUE(AdoptSkeletalBake(record));
    ASSERT_EQ(record.frameDurations.Count(), 37u);
    ASSERT_EQ(record.ResolvedFrames().size(), 37u);
    for (size_t f = 0; f < 37; ++f) {
        EXPECT_EQ(record.frameDurations[f], 1) << f;
        EXPECT_NE(record.ResolvedFrames()[f], nullptr) << f;
        EXPECT_NE(record.ResolvedFrames()[f], earlier) << f;
    }
    // Only the test's own reference remains: adoption replaced the record's old list and released
    // its frame.
    EXPECT_EQ(earlier.use_count(), 1);
}

}  // namespace
}  // namespace mrv

// The frame-set load task over the standard set's frames and keyframe sets: serial baking into
// pooled baked frames against the reference baker, per-tick sampling on the shared pool against
// SampleBones and the reference sampler, the sampling ranges, refused posts, the task's wait for
// its jobs, and the baked-frame and load-task pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/animation/FrameBaking.h"
#include "client/animation/tests/StandardFrameSets.h"
#include "core/thread/Thread.h"
#include "core/thread/ThreadPool.h"

namespace mrv {
namespace {

using namespace test;

// Exercises the two ways a FrameSetLoadTask gets its data. Frames are baked one after another on
// the calling thread into BakedFrame objects from a pool; a keyframe set is cut into tick ranges
// that jobs sample on a thread pool into task.samples. Static hooks let the tests see which range
// ran on which thread, stop a pool between two posts, or hold a job after it has counted down. The
// hooks, g_ranges and the shared pool are global state, so the fixture clears them after each
// test.
static_assert(sizeof(BonePose) == 12 * sizeof(float), "a tick pose is compared as 12 floats a bone");

// The ranges the sampling jobs ran, as (first, end) pairs.
struct RangeLog {
    // Sampling jobs on several threads append at once. Both vectors grow under the same lock, so
    // entry i of one belongs to entry i of the other until a test sorts the ranges.
    std::mutex mutex;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    std::vector<std::string> threads;
};
// RecordRange gets no context argument, so it finds the current test's log here. The log is a
// local of the test; set this back to null before the log goes away.
RangeLog* g_ranges = nullptr;

void RecordRange(const SampleKeyframeTicksJob& job, bool countedDown)
{
    // The hook runs twice per job, before sampling and after the count-down. Recording the first
    // call alone gives one entry a range, and it is written before the job can be counted as
    // finished.
    if (countedDown || g_ranges == nullptr) return;
    std::lock_guard<std::mutex> lock(g_ranges->mutex);
    g_ranges->ranges.emplace_back(job.m_firstTick, job.m_endTick);
    g_ranges->threads.push_back(GetCurrentThreadName());
}

class FrameSetLoadTaskTest : public StandardFrameSetTest {
protected:
    // Runs after a failed fatal check too, when a test has returned early with g_ranges still
    // pointing at its dead local. Dropping the shared pool keeps one test's thread count from
    // reaching the next; the base class comes last.
    void TearDown() override
    {
        SampleKeyframeTicksJob::s_hook = nullptr;
        FrameSetLoadTask::s_afterPost = nullptr;
        g_ranges = nullptr;
        DestroySharedThreadPool();
        StandardFrameSetTest::TearDown();
    }
};

TEST_F(FrameSetLoadTaskTest, SerialBakesOfEveryFrameSetEqualTheReference)
{
    for (uint32_t group : {0u, 1u, uint32_t(kBakingGroup)}) {
        std::unique_ptr<FrameSet> set = LoadFrameSet(group);
        ASSERT_FALSE(set->frames.empty());
        const Skeleton& skeleton = *set->frames[0]->skeleton;
        const std::vector<LabelCentroid> centroids = Centroids(skeleton);
        // The two flags below are the starting values of a fresh task: no alpha seen and no colour
        // seen. Baking moves them away from that as frames bring alpha or colour.
        std::shared_ptr<FrameSetLoadTask> task = FrameSetLoadTaskPool().Create();
        EXPECT_EQ(task->hasAlpha, 0);
        EXPECT_EQ(task->colourless, 1);
        // With a null keyframe set Run does the serial baking alone.
        FrameSetLoadTask::Run(*task, set->frames, Counts(group), {centroids.size(), centroids.data()}, nullptr);
        ExpectSerialTask(*task, group, set->frames);
        // In a plain-heap build there is no pool block to belong to, so the check applies to real
        // pools.
        if (!SharedObjectPool<BakedFrame>::kPlain) {
            for (const auto& baked : task->bakedFrames) EXPECT_TRUE(BakedFramePool::Get().InPool(baked.get()));
        }
    }
}

TEST_F(FrameSetLoadTaskTest, TheBannersFramesBakeAsComputedByHand)
{
    std::unique_ptr<FrameSet> set = LoadFrameSet(kBakingGroup);
    ASSERT_EQ(set->frames.size(), 8u);
    const std::vector<LabelCentroid> centroids = Centroids(*set->frames[0]->skeleton);
    FrameSetLoadTask task;
    // Eight frames but three counts. Start ticks are running sums: 0, then 0 + 3 = 3, then 3 + 0 =
    // 3, then 3 + 2 = 5, and 5 from there on.
    FrameSetLoadTask::DecodeSerially(task, set->frames, {3, 0, 2}, {centroids.size(), centroids.data()});
    // Counts past the given ones are 0.
    EXPECT_EQ(task.startTicks, (std::vector<uint32_t>{0, 3, 3, 5, 5, 5, 5, 5}));
    EXPECT_EQ(task.totalTicks, 5);
    // A baked frame's offset is the tick where it ends, not where it starts: frame 0 runs from 0
    // to 3 and has 3; frame 1, with count 0, also ends at 3.
    const std::vector<int32_t> offsets = {3, 3, 5, 5};
    for (size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ(task.bakedFrames[i]->m_frameOffset, offsets[i]) << i;

    const BakedFrame& alpha = *task.bakedFrames[0];  // alpha 255 on labels 0 and 1
    EXPECT_EQ(alpha.m_pose.m_transformCount, 0u);
    // Four deltas a label, the colour at 0 to 2 and the alpha at 3, so labels 0 and 1 take 8
    // values and their alphas sit at 3 and 7.
    ASSERT_EQ(alpha.m_pose.m_labelDeltaCount, 8u);
    EXPECT_NEAR(alpha.m_pose.m_labelDeltas[3], -8.0, 1e-5);
    EXPECT_NEAR(alpha.m_pose.m_labelDeltas[7], -8.0, 1e-5);
    EXPECT_EQ(alpha.m_hasAlpha, 1);
    EXPECT_EQ(alpha.m_hasColour, 0);
    const BakedFrame& colour = *task.bakedFrames[1];  // (64, 64, 256) on labels 1 and 2
    // The array reaches up to the highest label touched: labels 1 and 2 need 3 x 4 = 12 values,
    // with label 0 included though the frame doesn't name it.
    ASSERT_EQ(colour.m_pose.m_labelDeltaCount, 12u);
    for (int l : {1, 2}) {
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(colour.m_pose.m_labelDeltas[4 * l + c], 1.0f) << l << c;
        EXPECT_EQ(colour.m_pose.m_labelDeltas[4 * l + 3], 0.0f);
    }
    EXPECT_EQ(colour.m_hasColour, 1);
    const BakedFrame& both = *task.bakedFrames[2];  // alpha and colour only: no transforms
    EXPECT_EQ(both.m_pose.m_transformCount, 0u);
    EXPECT_EQ(both.m_transformFlags.count, 0u);
    EXPECT_EQ(both.m_maxTransformLabel, -1);
    EXPECT_EQ(both.m_billboardFlags.count, 0u);
    // Modes 1 to 3 with a scale reaching label 16: 17 transform flags take 32 bytes, the label
    // flags start there, the billboard flags 16 bytes on.
    const BakedFrame& modes = *task.bakedFrames[4];
    ASSERT_EQ(modes.m_transformFlags.count, 17u);
    EXPECT_EQ(modes.m_labelFlags.flags, modes.m_transformFlags.flags + 32);
    EXPECT_EQ(modes.m_billboardFlags.flags, modes.m_labelFlags.flags + 16);
    // Checks the alignment of the start of the flags. With the steps of 32 and 16 bytes above, the
    // other two flag arrays are then aligned to 16 as well.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(modes.m_transformFlags.flags) % 16, 0u);
    EXPECT_EQ(modes.m_maxTransformLabel, 16);
    // File 6 is missing, and a frame not loaded bakes the same: empty.
    std::shared_ptr<Frame> notLoaded = std::make_shared<Frame>();
    notLoaded->skeleton = set->frames[0]->skeleton;
    const std::shared_ptr<BakedFrame> fromUnloaded = BakedFramePool::Take();
    BakedFrame::Build(*fromUnloaded, notLoaded, 9, {centroids.size(), centroids.data()});
    for (const BakedFrame* empty : {task.bakedFrames[6].get(), fromUnloaded.get()}) {
        EXPECT_FALSE(empty->m_pose.HasStorage());
        EXPECT_EQ(empty->m_transformFlags.flags, nullptr);
        EXPECT_EQ(empty->m_labelFlags.count + empty->m_billboardFlags.count, 0u);
        EXPECT_EQ(empty->m_maxTransformLabel, -1);
        // An empty baked frame keeps no reference to its source, even when a frame object was
        // passed in.
        EXPECT_EQ(empty->m_sourceFrame, nullptr);
    }
    // Building again over a built frame leaves nothing of the old one.
    BakedFrame rebuilt;
    // The large frame goes first on purpose: frame 4 has transforms and 17 flags, frame 0 has
    // label deltas alone, so storage, flags or a largest label left from the first build would
    // show.
    BakedFrame::Build(rebuilt, set->frames[4], 1, {centroids.size(), centroids.data()});
    BakedFrame::Build(rebuilt, set->frames[0], 3, {centroids.size(), centroids.data()});
    ExpectBaked(rebuilt, kBakingGroup, 0);

    FrameSetLoadTask none;
    // No frames at all still ends as done, with the largest label at -1, so a waiting caller isn't
    // left hanging.
    FrameSetLoadTask::DecodeSerially(none, {}, {}, {});
    EXPECT_EQ(none.done, 1);
    EXPECT_EQ(none.totalTicks, 0);
    EXPECT_EQ(none.largestTransformLabel, -1);
    EXPECT_TRUE(none.bakedFrames.empty());
}

TEST_F(FrameSetLoadTaskTest, TickPosesEqualSampleBonesAndTheReferenceOnFourThreadsAndTheHardwareCount)
{
    const int hardware = SharedPoolThreadCount(std::thread::hardware_concurrency());
    for (int threads : {4, hardware}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // The shared pool has a fixed number of threads, so it is destroyed and made again for
        // each count.
        DestroySharedThreadPool();
        ASSERT_EQ(CreateSharedThreadPool(threads)->GetThreadCount(), size_t(threads));
        for (uint32_t group : {kEndTick0Set, kEndTick2Set, kEndTick249Set, kEndTick1999Set}) {
            std::shared_ptr<KeyframeSet> set = LoadKeyframeSet(group);
            ASSERT_TRUE(set && set->skeleton);
            // Declared before the jobs start and unhooked before the end of the iteration, because
            // jobs write to it through g_ranges.
            RangeLog log;
            g_ranges = &log;
            SampleKeyframeTicksJob::s_hook = &RecordRange;
            std::shared_ptr<FrameSetLoadTask> task = FrameSetLoadTaskPool().Create();
            FrameSetLoadTask::Run(*task, {}, {}, {}, set);
            // Run has returned, so each range was logged before its job counted down; taking the
            // hook away now loses nothing.
            SampleKeyframeTicksJob::s_hook = nullptr;
            EXPECT_EQ(task->keyframeSet, set);
            EXPECT_EQ(task->pendingJobs.load(), 0u);
            ExpectTickPoses(*task, *set);
            // rfind with position 0 tests for a prefix: the work must have run on pool threads,
            // not on this one.
            for (const std::string& name : log.threads) EXPECT_EQ(name.rfind("TPSingleton-", 0), 0u) << name;

            // The ranges cover 0..end once, in at most one range a thread, the first ones longer.
            std::sort(log.ranges.begin(), log.ranges.end());
            // endTick is inclusive, so an end tick of 249 means 250 ticks.
            const size_t n = size_t(set->endTick) + 1;
            // No empty ranges: 3 ticks on 4 threads give 3 jobs of one tick.
            const size_t parts = std::min(n, size_t(threads));
            ASSERT_EQ(log.ranges.size(), parts);
            uint64_t at = 0;
            for (size_t r = 0; r < parts; ++r) {
                EXPECT_EQ(log.ranges[r].first, at);
                // The remainder goes to the first ranges, one tick each. 250 ticks on 4 threads:
                // 250 / 4 = 62 and 2 left over, so 63, 63, 62, 62.
                EXPECT_EQ(log.ranges[r].second - at, n / parts + (r < n % parts ? 1 : 0)) << r;
                at = log.ranges[r].second;
            }
            if (threads == 4 && group == kEndTick2Set) {
                EXPECT_EQ(log.ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}, {1, 2}, {2, 3}}));
            }
            if (threads == 4 && group == kEndTick249Set) {
                EXPECT_EQ(log.ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 63}, {63, 126}, {126, 188},
                                                                                   {188, 250}}));
            }
            if (group == kEndTick0Set) {
                EXPECT_EQ(log.ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}}));
            }

            // A second post of the same end tick empties and refills every entry.
            for (auto& poses : task->samples) poses.assign(1, BonePose{{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}});
            task->done = 0;
            FrameSetLoadTask::PostParallelJobs(*task, set);
            ExpectTickPoses(*task, *set);
            // The log ends with this iteration; a job hooked later must not find it.
            g_ranges = nullptr;
        }
    }
}

TEST_F(FrameSetLoadTaskTest, RangesAStoppedPoolRefusesAreSampledOnThePostingThread)
{
    std::shared_ptr<KeyframeSet> set = LoadKeyframeSet(kEndTick249Set);
    ThreadPool pool(4, "TPSingleton");
    // The hook below captures nothing, so it reaches the local pool through a static pointer.
    static ThreadPool* s_pool;
    s_pool = &pool;
    // Runs on the posting thread after each range is posted. Stopping the pool after range 0 means
    // ranges 1 to 3 are refused, at a point that doesn't depend on timing.
    FrameSetLoadTask::s_afterPost = [](size_t range) {
        if (range == 0) s_pool->Stop();
    };
    RangeLog log;
    g_ranges = &log;
    SampleKeyframeTicksJob::s_hook = &RecordRange;
    FrameSetLoadTask task;
    // Does the two steps separately so that the local pool can be passed to the second. Preparing
    // comes first, as it sets up the task that the jobs fill.
    FrameSetLoadTask::PrepareParallel(task, {}, {});
    FrameSetLoadTask::PostParallelJobs(task, set, &pool);
    SampleKeyframeTicksJob::s_hook = nullptr;
    ASSERT_EQ(log.threads.size(), 4u);
    // Range 0 was accepted before the stop, so it still runs on a pool thread, and it is logged
    // first. The other three show this thread's name.
    EXPECT_EQ(log.threads[0].rfind("TPSingleton-", 0), 0u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(log.threads[i], GetCurrentThreadName()) << i;
    // A refused range must cost no ticks: the result is the same as when the pool takes them all.
    ExpectTickPoses(task, *set);
}

TEST_F(FrameSetLoadTaskTest, ASetWithoutSkeletonOrWithoutItsBindPoseSamplesNoTicksAndIsDone)
{
    std::shared_ptr<KeyframeSet> loaded = LoadKeyframeSet(kEndTick2Set);
    auto noSkeleton = std::make_shared<KeyframeSet>();
    // A non-zero end tick, so that the lack of ticks in the result comes from the missing skeleton
    // or bind pose and not from an empty range.
    noSkeleton->endTick = 30;
    auto noBindPose = std::make_shared<KeyframeSet>();
    noBindPose->skeleton = loaded->skeleton;
    noBindPose->endTick = 30;
    noBindPose->bindPose = 7;
    for (const auto& set : {noSkeleton, noBindPose}) {
        FrameSetLoadTask task;
        // Old entries that the run has to remove; a reader must not take them for ticks of this
        // set.
        task.samples.resize(4);
        LogCapture capture;
        FrameSetLoadTask::Run(task, {}, {}, {}, set);
        EXPECT_NE(capture.Take().find("no ticks sampled"), std::string::npos);
        EXPECT_EQ(task.done, 1);
        EXPECT_TRUE(task.samples.empty());
        EXPECT_EQ(task.totalTicks, 0);
        // No job was posted, so dropping the task has nothing to wait for.
        EXPECT_TRUE(task.futures.empty());
    }
}

TEST_F(FrameSetLoadTaskTest, DroppingATaskWaitsForASamplingJobThatHasCountedDown)
{
    std::shared_ptr<KeyframeSet> set = LoadKeyframeSet(kEndTick249Set);
    DestroySharedThreadPool();
    // Four threads and 250 ticks give four jobs, the number the checks on s_finished rely on.
    CreateSharedThreadPool(4);
    static std::atomic<int> s_finished;
    s_finished = 0;
    // Holds each job after its count-down, when the task already looks finished from outside but
    // the job is still running code.
    SampleKeyframeTicksJob::s_hook = [](const SampleKeyframeTicksJob&, bool countedDown) {
        if (!countedDown) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        s_finished.fetch_add(1);
    };
    std::shared_ptr<FrameSetLoadTask> task = FrameSetLoadTaskPool().Create();
    FrameSetLoadTask::Run(*task, {}, {}, {}, set);
    // Run returns when the counter reaches zero, not when the jobs have returned, and this gap is
    // what the test is about.
    EXPECT_EQ(task->pendingJobs.load(), 0u);
    EXPECT_LT(s_finished.load(), 4);  // the jobs are still in their hook
    // Destroying the task must wait on its futures. If it waited on the counter alone, a job could
    // still be running after the task's memory is gone.
    task.reset();
    EXPECT_EQ(s_finished.load(), 4);
}

TEST(BakedFramePoolTest, PastCapacityFramesComeFromTheHeapAndAReleasedBlockIsHandedOutNext)
{
    if (SharedObjectPool<BakedFrame>::kPlain) GTEST_SKIP() << "pools hand out plain heap blocks in this build";
    SharedObjectPool<BakedFrame>& pool = BakedFramePool::Get();
    EXPECT_EQ(pool.Capacity(), 32768);
    std::vector<std::shared_ptr<BakedFrame>> frames;
    frames.reserve(BakedFramePool::kCapacity + 1);
    // Other owners may already hold pooled frames, so the test measures from this count and fills
    // up from there.
    const int32_t before = pool.PooledLive();
    while (pool.PooledLive() < BakedFramePool::kCapacity) frames.push_back(BakedFramePool::Take());
    EXPECT_EQ(pool.HeapLive(), 0);
    // The pool is full now, so Take falls back to the heap instead of failing or returning null;
    // the caller sees no difference.
    frames.push_back(BakedFramePool::Take());
    EXPECT_FALSE(pool.InPool(frames.back().get()));
    EXPECT_EQ(pool.HeapLive(), 1);
    EXPECT_EQ(pool.PooledLive(), BakedFramePool::kCapacity);
    // The last frame is the heap one. Releasing it lowers the heap count and must leave the pool's
    // count alone.
    frames.pop_back();
    EXPECT_EQ(pool.HeapLive(), 0);
    // A released unit is the next one handed out.
    const void* released = frames[1234].get();
    // Shows that the reset really destroyed the frame, so the address compared below belongs to a
    // reused unit and not to one still alive.
    std::weak_ptr<BakedFrame> watch = frames[1234];
    frames[1234].reset();
    EXPECT_TRUE(watch.expired());
    watch.reset();  // the unit holds the weak count too
    frames[1234] = BakedFramePool::Take();
    // The pool was full, so the unit just released is its one free unit and the new frame must
    // have the same address.
    EXPECT_EQ(frames[1234].get(), released);
    frames.clear();
    EXPECT_EQ(pool.PooledLive(), before);
}

TEST(BakedFramePoolTest, EightThreadsTakingAndDroppingFramesKeepThePoolConsistent)
{
    SharedObjectPool<BakedFrame>& pool = BakedFramePool::Get();
    const int32_t before = pool.PooledLive();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            std::vector<std::shared_ptr<BakedFrame>> held;
            for (int i = 0; i < 2000; ++i) {
                held.push_back(BakedFramePool::Take());
                // Marks the frame with its owner: thread 3, step 1500 writes 301500, and 301500 /
                // 100000 gives 3 back. If the pool gave one unit to two threads, the later write
                // would replace the first mark.
                held.back()->m_frameOffset = t * 100000 + i;
                // Every third step drops one frame from a varying place, so units come back out of
                // order while other threads are taking them: at step 5 five frames are held and 5
                // % 5 = 0 drops the first.
                if (i % 3 == 2) held.erase(held.begin() + (i % int(held.size())));
            }
            for (size_t k = 0; k < held.size(); ++k) {
                const int32_t v = held[k]->m_frameOffset;
                if (v / 100000 != t) wrong.fetch_add(1);
            }
        });
    }
    // The held vectors are destroyed inside the threads, so after the joins the live count must be
    // back at its starting value.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(pool.PooledLive(), before);
    // Eight threads take 16,000 frames in total, fewer than the pool's 32,768 units, so none
    // should have come from the heap.
    EXPECT_EQ(pool.HeapLive(), 0);
}

}  // namespace
}  // namespace mrv

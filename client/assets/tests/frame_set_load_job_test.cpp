// The frame-set load job on the real asset worker pool (six workers) over the standard set's
// frames and keyframe sets from the loopback content server: serial baking on an asset worker,
// per-tick sampling on "TPSingleton" at four threads and at the hardware count, cancelling
// before and during the decode, missing input, the job's record pools, and two hundred jobs
// whose jobs and tasks all end on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/animation/FrameBaking.h"
#include "client/animation/tests/StandardFrameSets.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/assets/FrameSetLoadJob.h"
#include "core/thread/Thread.h"
#include "core/thread/ThreadPool.h"

namespace mrv {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Thread names seen by the hooks and the deleters, under one lock.
struct ThreadLog {
    // Guards the two name vectors, which several workers may append to at once. The destruction
    // counters are atomic instead, because a deleter can run on whichever thread drops the last
    // reference.
    std::mutex mutex;
    std::vector<std::string> preparing, sampling;
    std::atomic<int> destroyedOffMain{0};
    std::atomic<int> destroyed{0};

    void Add(std::vector<std::string>& to)
    {
        std::lock_guard<std::mutex> lock(mutex);
        to.emplace_back(GetCurrentThreadName());
    }
    void Destroyed()
    {
        ++destroyed;
        if (!IsMainThread()) ++destroyedOffMain;
    }
};
// Set for the length of one test. The hooks and deleters check it for null, so an object that
// outlives the fixture is deleted without being counted.
ThreadLog* g_log = nullptr;
// Held sampling jobs wait (bounded) until this opens.
std::atomic<bool> g_gateOpen{true};
// Counts the sampling jobs that have entered the hook, so a test can wait until a known number of
// them stand at the gate.
std::atomic<int> g_gateReached{0};

void RecordPrepare(const FrameSetLoadTask&)
{
    if (g_log) g_log->Add(g_log->preparing);
}
// Runs on the thread that does the sampling. Calls with countedDown set are ignored, so a job
// reported both ways is logged once. The count goes up before the wait, so a test that sees it
// knows the job is in the hook, and the deadline keeps a closed gate from blocking a worker for
// good.
void SampleHook(const SampleKeyframeTicksJob&, bool countedDown)
{
    if (countedDown) return;
    if (g_log) g_log->Add(g_log->sampling);
    ++g_gateReached;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!g_gateOpen.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
}

// A task whose destruction is logged.
std::shared_ptr<FrameSetLoadTask> LoggedTask()
{
    // Made with plain new and a deleter of its own, so the destruction can be counted on the
    // thread where it happens, just before the delete.
    return std::shared_ptr<FrameSetLoadTask>(new FrameSetLoadTask, [](FrameSetLoadTask* task) {
        if (g_log) g_log->Destroyed();
        delete task;
    });
}

// Each test gets a fresh log, an open gate and a new pool. The hooks are static members, so they
// are shared by all jobs in the process and have to be put back after each test.
class FrameSetLoadJobTest : public StandardFrameSetTest {
protected:
    void SetUp() override
    {
        StandardFrameSetTest::SetUp();
        g_log = &m_log;
        g_gateOpen = true;
        g_gateReached = 0;
        // The hooks are set before the pool is made, so its workers find them in place from their
        // first job.
        FrameSetLoadTask::s_onPrepare = &RecordPrepare;
        SampleKeyframeTicksJob::s_hook = &SampleHook;
        m_pool = std::make_unique<AssetWorkerPool>(&Store(), nullptr, 6, 0, AssetWorkerPool::kNoLimit);
    }
    void TearDown() override
    {
        // The gate opens first, or the pool's shutdown could wait on sampling jobs still held at
        // it. The pool goes before the hooks and the log, which its workers may still use, and
        // before the base class's TearDown, because it was given the address of the store.
        g_gateOpen = true;
        m_pool.reset();
        FrameSetLoadTask::s_onPrepare = nullptr;
        SampleKeyframeTicksJob::s_hook = nullptr;
        DestroySharedThreadPool();
        g_log = nullptr;
        StandardFrameSetTest::TearDown();
    }

    // A job whose destruction is logged.
    std::shared_ptr<FrameSetLoadJob> MakeJob(const std::shared_ptr<FrameSetLoadTask>& task,
                                             std::vector<std::shared_ptr<Frame>> frames, const std::vector<int32_t>& counts,
                                             const std::vector<LabelCentroid>& centroids,
                                             const std::shared_ptr<KeyframeSet>& frameBase)
    {
        // The constructor empties the vector it is given. MakeJob takes frames by value, so only
        // this copy is emptied and the caller's set->frames can still be compared with the result.
        auto* job = new FrameSetLoadJob(FrameSetLoadJob::kPriority, task, frames, counts,
                                        {centroids.size(), centroids.data()}, frameBase);
        EXPECT_TRUE(frames.empty());
        return std::shared_ptr<FrameSetLoadJob>(job, [](FrameSetLoadJob* j) {
            if (g_log) g_log->Destroyed();
            delete j;
        });
    }
    // Pumps (and ticks the store) until every job is out of the pending list.
    bool PumpUntilIdle()
    {
        // Both counts must be zero: a job can be off the pending list while an entry is still
        // queued.
        return TickUntil([&] {
            m_pool->PumpJobs();
            return m_pool->PendingCount() == 0 && m_pool->QueuedEntries() == 0;
        });
    }
    // Pumps until the pool has no entries left to release. Tests call this before their own
    // references go, so that the last ones are dropped on the main thread.
    void ReleaseEverything()
    {
        ASSERT_TRUE(TickUntil([&] {
            m_pool->PumpJobs();
            return m_pool->ReleaseEntries() == 0;
        }));
    }

    // Declared before the pool, so it is destroyed after it.
    ThreadLog m_log;
    std::unique_ptr<AssetWorkerPool> m_pool;
};

TEST_F(FrameSetLoadJobTest, AJobWithoutKeyframeSetBakesOnAnAssetWorkerAndEndsDoneWithItsTask)
{
    std::unique_ptr<FrameSet> set = LoadFrameSet(kBakingGroup);
    const std::vector<LabelCentroid> centroids = Centroids(*set->frames[0]->skeleton);
    {
        std::shared_ptr<FrameSetLoadTask> task = LoggedTask();
        std::shared_ptr<FrameSetLoadJob> job = MakeJob(task, set->frames, Counts(kBakingGroup), centroids, nullptr);
        EXPECT_EQ(job->Kind(), kFrameSetLoadJobKind);
        // GetInput gives the address of the member m_loadState, not of the state it points to.
        EXPECT_EQ(job->GetInput(), &job->m_loadState);
        ASSERT_TRUE(m_pool->Submit(job));
        ASSERT_TRUE(PumpUntilIdle());
        EXPECT_EQ(job->State(), AssetJobState::Done);
        EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
        EXPECT_EQ(job->m_decoded, task);
        ASSERT_NE(job->Result(), nullptr);
        EXPECT_EQ(static_cast<const FrameSetLoadResult*>(job->Result().get())->task, task);
        // Baked without a keyframe set, so the task is compared with the serial result for the
        // same frames.
        ExpectSerialTask(*task, kBakingGroup, set->frames);
        ReleaseEverything();
    }
    ASSERT_EQ(m_log.preparing.size(), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means the name begins
    // with the prefix.
    EXPECT_EQ(m_log.preparing[0].rfind("AssetWorker-", 0), 0u) << m_log.preparing[0];
    EXPECT_TRUE(m_log.sampling.empty());
    // One job and one task, both made with logging deleters. The block above has ended, so the
    // test's references are gone.
    EXPECT_EQ(m_log.destroyed.load(), 2);
    EXPECT_EQ(m_log.destroyedOffMain.load(), 0);
}

TEST_F(FrameSetLoadJobTest, AJobWithAKeyframeSetSamplesOnTPSingletonAtFourThreadsAndAtTheHardwareCount)
{
    std::shared_ptr<KeyframeSet> keys = LoadKeyframeSet(kEndTick1999Set);
    const int hardware = SharedPoolThreadCount(std::thread::hardware_concurrency());
    for (int threads : {4, hardware}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // The shared pool is destroyed and made again, so that each round samples with exactly the
        // thread count under test.
        DestroySharedThreadPool();
        CreateSharedThreadPool(threads);
        // The names are cleared for each round, but the destruction counters are not: the check
        // after the loop covers both rounds.
        m_log.sampling.clear();
        m_log.preparing.clear();
        std::shared_ptr<FrameSetLoadTask> task = LoggedTask();
        std::shared_ptr<FrameSetLoadJob> job = MakeJob(task, {}, {}, {}, keys);
        ASSERT_TRUE(m_pool->Submit(job));
        ASSERT_TRUE(PumpUntilIdle());
        EXPECT_EQ(job->State(), AssetJobState::Done);
        EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
        EXPECT_EQ(job->m_decoded, task);
        EXPECT_EQ(task->keyframeSet, keys);
        ExpectTickPoses(*task, *keys);
        ASSERT_EQ(m_log.preparing.size(), 1u);
        EXPECT_EQ(m_log.preparing[0].rfind("AssetWorker-", 0), 0u);
        // One sampling job is expected per pool thread, so with four threads the hook logs four
        // names.
        EXPECT_EQ(m_log.sampling.size(), size_t(threads));
        for (const std::string& name : m_log.sampling) EXPECT_EQ(name.rfind("TPSingleton-", 0), 0u) << name;
        ReleaseEverything();
    }
    EXPECT_EQ(m_log.destroyedOffMain.load(), 0);
}

TEST_F(FrameSetLoadJobTest, CancelBeforeTheWorkerLocksReleasesTheDecodeTaskAndTheRunGivesNoOutput)
{
    std::unique_ptr<FrameSet> set = LoadFrameSet(kBakingGroup);
    std::shared_ptr<FrameSetLoadTask> task = FrameSetLoadTaskPool().Create();
    std::shared_ptr<FrameSetLoadJob> job = MakeJob(task, set->frames, {1, 2}, {}, nullptr);
    // One reference is the test's, the other is held through the job's load state.
    EXPECT_EQ(task.use_count(), 2);
    EXPECT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Ready);
    std::shared_ptr<AssetWorkerTask> worker = job->CreateWorkerTask();
    EXPECT_EQ(worker->GetKind(), kFrameSetLoadJobKind);
    EXPECT_EQ(worker->m_input, nullptr);
    EXPECT_EQ(worker->m_output, nullptr);
    // Done by hand here, since no pool is involved. The worker task now shares the load state and
    // keeps it alive after the job lets go of it.
    worker->m_input = job->m_input;
    job->Cancel();
    EXPECT_TRUE(job->IsCancelled());
    // The state still lives through the worker's input, so a count of 1 shows that Cancel cleared
    // the decode task inside the state and did not just drop the job's pointer to it.
    EXPECT_EQ(task.use_count(), 1);
    EXPECT_EQ(job->m_loadState, nullptr);
    const auto* state = static_cast<const FrameSetLoadState*>(worker->m_input.get());
    EXPECT_TRUE(state->frames.empty());
    EXPECT_TRUE(state->counts.empty());
    // An emptied state is no error for the worker: it answers Ready, makes no output and leaves
    // the task untouched, with done still 0.
    EXPECT_EQ(worker->Run(nullptr), ArchiveStatus::Ready);
    EXPECT_EQ(worker->m_output, nullptr);
    EXPECT_EQ(task->done, 0);
    // Without load state the job answers Missing; a worker without input finishes empty.
    EXPECT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Missing);
    worker->m_input.reset();
    EXPECT_EQ(worker->Run(nullptr), ArchiveStatus::Ready);
    EXPECT_EQ(worker->m_output, nullptr);

    // Through the pool: no decode task ends with no output (code 1), no load state fails (2).
    std::shared_ptr<FrameSetLoadJob> noTask = MakeJob(nullptr, {}, {}, {}, nullptr);
    std::shared_ptr<FrameSetLoadJob> noState = MakeJob(task, {}, {}, {}, nullptr);
    // Without its state the job's Update answers Missing, so the pool ends it as Failed. The job
    // above keeps its state but has no decode task, so it gets as far as the worker and ends with
    // NoOutput.
    noState->m_loadState.reset();
    ASSERT_TRUE(m_pool->Submit(noTask));
    ASSERT_TRUE(m_pool->Submit(noState));
    ASSERT_TRUE(PumpUntilIdle());
    EXPECT_EQ(noTask->State(), AssetJobState::Done);
    EXPECT_EQ(noTask->ResultCode(), AssetJobResultCode::NoOutput);
    EXPECT_EQ(noTask->Result(), nullptr);
    EXPECT_EQ(noState->State(), AssetJobState::Done);
    EXPECT_EQ(noState->ResultCode(), AssetJobResultCode::Failed);
    ReleaseEverything();
}

TEST_F(FrameSetLoadJobTest, CancelWhileSamplingRunsReleasesNothingAndTheJobLeavesWithoutItsResult)
{
    std::shared_ptr<KeyframeSet> keys = LoadKeyframeSet(kEndTick249Set);
    DestroySharedThreadPool();
    CreateSharedThreadPool(4);
    std::shared_ptr<FrameSetLoadTask> task = FrameSetLoadTaskPool().Create();
    std::shared_ptr<FrameSetLoadJob> job = MakeJob(task, {}, {}, {}, keys);
    // Closed before the submit, so that no sampling job can slip through. With four threads, four
    // jobs at the gate mean that the decode is under way and cannot end yet.
    g_gateOpen = false;
    ASSERT_TRUE(m_pool->Submit(job));
    ASSERT_TRUE(TickUntil([&] {
        m_pool->PumpJobs();
        return g_gateReached.load() == 4;
    }));
    // The number of holders during a decode is not fixed here; what matters is that Cancel leaves
    // it unchanged, because the worker is using the state.
    const long holders = task.use_count();
    job->Cancel();
    EXPECT_TRUE(job->IsCancelled());
    EXPECT_NE(job->m_loadState, nullptr);
    EXPECT_EQ(task.use_count(), holders);
    EXPECT_EQ(job->m_loadState->decodeTask, task);
    // One pump takes the cancelled job off the list while its decode is still held at the gate.
    m_pool->PumpJobs();
    EXPECT_EQ(m_pool->PendingCount(), 0u);  // the cancelled job left the list
    g_gateOpen = true;
    // Joining the workers lets the decode end and orders its writes before the reads below.
    m_pool->Shutdown();
    // The decode ran to its end and its samples are complete, but the job had already left the
    // list, so nothing was handed to it.
    EXPECT_EQ(task->done, 1);
    EXPECT_NE(job->State(), AssetJobState::Done);
    EXPECT_EQ(job->m_decoded, nullptr);
    EXPECT_EQ(job->Result(), nullptr);
    ExpectTickPoses(*task, *keys);
}

TEST_F(FrameSetLoadJobTest, TheStateTakesTheFramesMovedAndTheCountsAndCentroidsCopied)
{
    std::unique_ptr<FrameSet> set = LoadFrameSet(1);
    std::vector<std::shared_ptr<Frame>> frames = set->frames;
    const std::vector<int32_t> counts = {4, 5, 6};
    const std::vector<LabelCentroid> centroids = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    FrameSetLoadJob job(7, nullptr, frames, counts, {centroids.size(), centroids.data()}, nullptr);
    EXPECT_TRUE(frames.empty());
    ASSERT_NE(job.m_loadState, nullptr);
    // Compares pointers, so the state must hold the same Frame objects as the set, not copies of
    // them.
    EXPECT_EQ(job.m_loadState->frames, set->frames);
    EXPECT_EQ(job.m_loadState->counts, counts);
    ASSERT_EQ(job.m_loadState->centroids.size(), 2u);
    EXPECT_EQ(job.m_loadState->centroids[1].weight, 8);
    EXPECT_EQ(job.Priority(), 7);
    // The job was never submitted, so it still has the values it was constructed with.
    EXPECT_EQ(job.Id(), -1);
    EXPECT_EQ(job.State(), AssetJobState::New);
    EXPECT_EQ(job.ResultCode(), AssetJobResultCode::None);

    std::vector<std::shared_ptr<Frame>> none;
    FrameSetLoadJob empty(7, nullptr, none, {}, {}, nullptr);
    EXPECT_TRUE(empty.m_loadState->frames.empty());
    EXPECT_TRUE(empty.m_loadState->counts.empty());
    EXPECT_TRUE(empty.m_loadState->centroids.empty());
}

TEST_F(FrameSetLoadJobTest, TwoHundredJobsOfBothPathsCompleteAndEveryJobAndTaskEndsOnTheMainThread)
{
    std::unique_ptr<FrameSet> set = LoadFrameSet(kBakingGroup);
    std::shared_ptr<KeyframeSet> keys = LoadKeyframeSet(kEndTick2Set);
    const std::vector<LabelCentroid> centroids = Centroids(*set->frames[0]->skeleton);
    // The hooks are off for this load, but g_log stays set, so destructions are still counted.
    FrameSetLoadTask::s_onPrepare = nullptr;
    SampleKeyframeTicksJob::s_hook = nullptr;
    {
        std::vector<std::shared_ptr<FrameSetLoadTask>> tasks;
        std::vector<std::shared_ptr<FrameSetLoadJob>> jobs;
        for (int i = 0; i < 200; ++i) {
            tasks.push_back(LoggedTask());
            // Odd jobs get frames and no keyframe set and take the baking path; even jobs get the
            // keyframe set and no frames and are sampled.
            jobs.push_back(MakeJob(tasks.back(), i % 2 ? set->frames : std::vector<std::shared_ptr<Frame>>{},
                                   Counts(kBakingGroup), centroids, i % 2 ? nullptr : keys));
            ASSERT_TRUE(m_pool->Submit(jobs.back()));
        }
        ASSERT_TRUE(PumpUntilIdle());
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(jobs[size_t(i)]->ResultCode(), AssetJobResultCode::Ok) << i;
            EXPECT_EQ(tasks[size_t(i)]->done, 1) << i;
            EXPECT_EQ(tasks[size_t(i)]->bakedFrames.size(), i % 2 ? set->frames.size() : 0u) << i;
            EXPECT_EQ(tasks[size_t(i)]->samples.size(), i % 2 ? 0u : 3u) << i;
        }
        ReleaseEverything();
        // The tests' references go last, here on the main thread; the pool's went before.
    }
    // 200 jobs and 200 tasks.
    EXPECT_EQ(m_log.destroyed.load(), 400);
    EXPECT_EQ(m_log.destroyedOffMain.load(), 0);
}

// One pool of the animation work: its capacity and a maker of one object.
template <typename T, typename Make>
void CheckAnimationPool(SharedObjectPool<T>& pool, int32_t capacity, Make make)
{
    SCOPED_TRACE(pool.Name());
    EXPECT_EQ(pool.Capacity(), capacity);
    std::vector<std::shared_ptr<T>> held;
    held.reserve(size_t(capacity) + 1);
    while (pool.PooledLive() < capacity) held.push_back(make());
    // The pool is full, so this object must come from the heap. It is the last in the list, and
    // the pop_back below frees exactly that one. The exact counts need a pool with no other
    // objects in use when the check starts.
    held.push_back(make());
    EXPECT_FALSE(pool.InPool(held.back().get()));
    EXPECT_EQ(pool.HeapLive(), 1);
    EXPECT_EQ(pool.PooledLive(), capacity);
    held.pop_back();
    EXPECT_EQ(pool.HeapLive(), 0);
    held.clear();
    ASSERT_EQ(pool.PooledLive(), 0);

    // Releasing in any order: each release hands its own unit back (the next one taken) and
    // leaves every other held object where it was.
    const std::vector<std::vector<size_t>> orders = {
        {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {2, 0, 4, 1, 5, 3}, {3, 5, 1, 0, 2, 4}};
    for (const std::vector<size_t>& order : orders) {
        std::vector<std::shared_ptr<T>> six;
        std::vector<int32_t> units;
        for (int i = 0; i < 6; ++i) {
            six.push_back(make());
            units.push_back(pool.UnitIndex(six.back().get()));
        }
        for (size_t k = 0; k < order.size(); ++k) {
            // With the order 2, 0, 4, 1, 5, 3 the first step frees object 2, which leaves five
            // live, and the next object made must get that same address.
            const size_t i = order[k];
            const void* unit = six[i].get();
            six[i].reset();
            EXPECT_EQ(pool.PooledLive(), int32_t(5 - k));
            std::shared_ptr<T> again = make();
            EXPECT_EQ(again.get(), unit) << "release " << k;
            // Given back at once; otherwise it would keep the freed unit and the live count of the
            // next step would be one too high.
            again.reset();
            for (size_t j = 0; j < six.size(); ++j) {
                if (six[j]) {
                    EXPECT_EQ(pool.UnitIndex(six[j].get()), units[j]) << j;
                }
            }
        }
        EXPECT_EQ(pool.PooledLive(), 0);
    }
}

TEST_F(FrameSetLoadJobTest, TheFiveAnimationPoolsTakeTheHeapPastCapacityAndReleaseInAnyOrder)
{
    if (SharedObjectPool<FrameSet>::kPlain) GTEST_SKIP() << "pools hand out plain heap blocks in this build";
    CheckAnimationPool(FrameSetLoadTaskPool(), 4096, [] { return FrameSetLoadTaskPool().Create(); });
    CheckAnimationPool(BakedFramePool::Get(), 32768, [] { return BakedFramePool::Take(); });
    CheckAnimationPool(FrameSetLoadJobPool(), 96, [] {
        // The job's constructor empties the vector passed to it, so it needs a named one and not a
        // temporary.
        std::vector<std::shared_ptr<Frame>> none;
        return FrameSetLoadJobPool().Create(FrameSetLoadJob::kPriority, nullptr, none, std::vector<int32_t>{},
                                            LabelCentroids{}, nullptr);
    });
    CheckAnimationPool(FrameSetPool(), 256, [this] {
        return FrameSetPool().Create(7u, Store(), Archive(Skeleton::kArchive), Archive(Frame::kArchive));
    });
    CheckAnimationPool(KeyframeSetPool(), 128, [] { return KeyframeSetPool().Create(); });
}

TEST(AnimationPoolReset, AResetWithObjectsInUseIsRefusedAndOneWithoutResizes)
{
    SharedObjectPool<KeyframeSet>& pool = KeyframeSetPool();
    std::shared_ptr<KeyframeSet> held = pool.Create();
    // A marker value: if it is still there after the refused reset, the object in use was left
    // alone.
    held->endTick = 77;
    {
        LogCapture capture;
        EXPECT_FALSE(pool.Reset(64));
        EXPECT_NE(capture.Take().find("KeyframeSetPool: reset to 64 refused, 1 objects in use"), std::string::npos);
    }
    EXPECT_EQ(pool.Capacity(), 128);
    EXPECT_EQ(held->endTick, 77);
    held.reset();
    EXPECT_TRUE(pool.Reset(64));
    EXPECT_EQ(pool.Capacity(), 64);
    if (!SharedObjectPool<KeyframeSet>::kPlain) {
        std::vector<std::shared_ptr<KeyframeSet>> sets;
        // One more than the new capacity, so 64 come from the pool and the last one from the heap.
        for (int i = 0; i < 65; ++i) sets.push_back(pool.Create());
        EXPECT_EQ(pool.PooledLive(), 64);
        EXPECT_EQ(pool.HeapLive(), 1);
    }
}

TEST(FrameSetLoadJobPools, PastCapacityRecordsComeFromTheHeapAndGoBack)
{
    // The check relies on pooled units and their counts, which a build with plain heap blocks does
    // not have.
    if (SharedObjectPool<FrameSetLoadState>::kPlain) GTEST_SKIP() << "pools hand out plain heap blocks in this build";
    CheckAnimationPool(FrameSetLoadStatePool(), 96, [] { return FrameSetLoadStatePool().Create(); });
    CheckAnimationPool(FrameSetLoadWorkerTaskPool(), 192, [] { return FrameSetLoadWorkerTaskPool().Create(); });
    CheckAnimationPool(FrameSetLoadResultPool(), 96, [] { return FrameSetLoadResultPool().Create(); });
}

}  // namespace
}  // namespace mrv

// Six asset workers merging models at once, each with its own atlas and seam node pool; the
// pools go when the workers end. Built into the pools program, which the thread sanitizer run takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "ModelMergeTestSupport.h"
#include "client/assets/AssetJob.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/renderer/models/ModelSeamLabels.h"

namespace mrv {
namespace {

using namespace merge_test;

// Builds, merges, labels and sorts one skinned three-part model on the worker that runs it.
class MergeJob final : public AssetJob {
public:
    MergeJob() : AssetJob(kModelAssemblyJobKind, 0) {}
    // Carries its results out in plain fields: the worker writes them in Run, and the test reads
    // them once the pool's block has closed.
    class Task final : public AssetWorkerTask {
    public:
        int32_t GetKind() const override { return kModelAssemblyJobKind; }
        const ArchiveStatus* Run(void*) override
        {
            thread = std::this_thread::get_id();
            Model whole;
            for (int n = 0; n < 3; ++n) {
                SeamModel m;
                // The three models get materials that differ in every argument: (1, 100, 64), (2,
                // 101, 128) and (3, 102, 256).
                m.first->materials.Push(TexturedMaterial(n + 1, 100 + n, 64 << n));
                whole.Absorb(m.model);
            }
            whole.MergeCoincidentVertices();
            whole.MergeCompatibleParts(MaterialContext{});
            whole.SortAllFaces();
            parts = whole.parts.size();
            // With no parts left this records 0, so the test fails on its counts instead of
            // indexing an empty list here.
            vertices = whole.parts.empty() ? 0 : whole.parts[0]->geometry->positions.size();
            // Taken on the worker, so it is this thread's atlas. The test only compares the
            // address and never reads through it after the thread has ended.
            atlas = &ThreadAtlas();
            return ArchiveStatus::Ready;
        }
        std::thread::id thread;
        size_t parts = 0, vertices = 0;
        const TextureAtlas* atlas = nullptr;
    };
    const ArchiveStatus* Update(ArchiveStore*, DefinitionManager*) override
    {
        m_input = std::make_shared<int>(0);
        return ArchiveStatus::Ready;
    }
    // The job keeps its own reference, so the task and its results outlive the pool.
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override { return task = std::make_shared<Task>(); }
    const void* GetInput() const override { return this; }
    std::shared_ptr<Task> task;
};

TEST(MergeWorkers, SixAssetWorkersMergeAtOnceEachWithItsOwnAtlasAndNodePool)
{
    // Both counters are compared with these starting values, so pools made earlier in the same
    // program don't upset the checks.
    const size_t alive = SeamNodePoolsAlive();
    const size_t made = SeamNodePoolsMade();
    std::vector<std::shared_ptr<MergeJob>> jobs;
    {
        AssetWorkerPool pool(nullptr, nullptr, 6, 0, AssetWorkerPool::kNoLimit);
        // More jobs than workers, so threads get reused. How the jobs spread is left open: the
        // checks below count the threads that really ran one.
        for (int n = 0; n < 24; ++n) {
            jobs.push_back(std::make_shared<MergeJob>());
            ASSERT_TRUE(pool.Submit(jobs.back()));
        }
        // A job that never finishes fails the test after 30 seconds instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            pool.PumpJobs();
            done = std::all_of(jobs.begin(), jobs.end(), [](const auto& j) { return j->State() == AssetJobState::Done; });
            if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Not an ASSERT, which would return before the Shutdown below.
        EXPECT_TRUE(done);
        pool.Shutdown();
    }
    std::set<std::thread::id> threads;
    std::map<std::thread::id, const TextureAtlas*> atlases;
    for (const auto& job : jobs) {
        ASSERT_NE(job->task, nullptr);
        EXPECT_NE(job->task->thread, std::this_thread::get_id());
        EXPECT_EQ(job->task->parts, 1u) << "the six parts merge into one";
        EXPECT_EQ(job->task->vertices, 18u);
        threads.insert(job->task->thread);
        atlases[job->task->thread] = job->task->atlas;
    }
    std::set<const TextureAtlas*> distinct;
    for (const auto& [thread, atlas] : atlases) distinct.insert(atlas);
    // Two threads sharing an atlas would leave fewer addresses than threads, say 5 against 6.
    EXPECT_EQ(distinct.size(), threads.size()) << "one atlas a thread";
    // A thread that ran several jobs must still have made just one pool: 24 jobs on 6 threads give
    // 6.
    EXPECT_EQ(SeamNodePoolsMade() - made, threads.size()) << "one node pool a thread";
    EXPECT_EQ(SeamNodePoolsAlive(), alive) << "the pools went with their threads";
}

}  // namespace
}  // namespace mrv

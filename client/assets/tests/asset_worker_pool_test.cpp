// The asset worker pool over real worker threads, with small job classes whose Update and Run
// answer scripted statuses and record where and in what order they ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/BaseApp.h"
#include "client/assets/AssetWorkerPool.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "core/tests/ThreadNamesSupport.h"
#include "core/thread/Thread.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {
namespace {

using Status = const ArchiveStatus*;

// What the jobs and tasks of one test saw, shared by all of them.
struct Journal {
    // Guards the two lists and the set of thread ids; the counters are atomic and need no lock.
    // Tests read the lists directly only where no worker can be writing them.
    std::mutex lock;
    std::vector<std::string> runs;      // task tags in the order Run was called
    std::vector<std::string> updates;   // job tags in the order Update was called
    // Counts calls of Cancel, whether they come from a test or from the pool refusing or evicting
    // a job.
    std::atomic<int> cancels{0};
    std::atomic<int> tasksMade{0};
    std::atomic<int> offMainDestructions{0};
    std::atomic<int> destructions{0};
    // Shows whether the work was spread over several workers and whether the main thread ever ran
    // a task itself.
    std::set<std::thread::id> runThreads;

    void Ran(const std::string& tag) {
        std::lock_guard<std::mutex> guard(lock);
        runs.push_back(tag);
        runThreads.insert(std::this_thread::get_id());
    }
    // Returns a copy, so a test can compare it while workers go on adding runs.
    std::vector<std::string> Runs() {
        std::lock_guard<std::mutex> guard(lock);
        return runs;
    }
};

// Set by the fixture before each test. Destructors compare against it, because jobs and tasks are
// meant to end on the thread that pumps.
std::thread::id g_mainThread;

// Called from the destructors of both jobs and tasks, so a job that got one task adds 2.
void NoteDestruction(Journal& journal) {
    ++journal.destructions;
    if (std::this_thread::get_id() != g_mainThread) {
        ++journal.offMainDestructions;
    }
}

// Plays back a list of answers, one per Run, with the last one repeating. With {Pending, Ready}
// the first run answers Pending and all later ones Ready; with {Pending} alone the task never
// finishes. The journal is held by reference and must outlive the task.
class ScriptedTask final : public AssetWorkerTask {
public:
    ScriptedTask(Journal& journal, std::string tag, std::vector<Status> answers, bool output)
        : m_journal(journal), m_tag(std::move(tag)), m_answers(std::move(answers)), m_giveOutput(output) {}
    ~ScriptedTask() override { NoteDestruction(m_journal); }
    int32_t GetKind() const override { return kModelAssemblyJobKind; }
    Status Run(void*) override {
        // Recorded before the hook, so a run that blocks inside its hook already shows in the
        // journal.
        m_journal.Ran(m_tag);
        if (m_hook) {
            m_hook(*this);
        }
        // An empty list means Ready at once.
        Status answer = m_answers.empty() ? ArchiveStatus::Ready : m_answers.front();
        if (m_answers.size() > 1) {
            m_answers.erase(m_answers.begin());
        }
        // Output appears only together with Ready. A Ready run without output is the case that has
        // to end as NoOutput.
        if (answer == ArchiveStatus::Ready && m_giveOutput) {
            m_output = std::make_shared<std::string>(m_tag + " built");
        }
        return answer;
    }
    std::function<void(ScriptedTask&)> m_hook;

private:
    Journal& m_journal;
    std::string m_tag;
    std::vector<Status> m_answers;  // the last one repeats
    bool m_giveOutput;
};

// A job whose Update gives the same answer at every call. Whether it gets a worker task depends on
// that answer and on whether an input was set along with it.
class ScriptedJob final : public AssetJob {
public:
    ScriptedJob(Journal& journal, std::string tag, int32_t priority, Status update, bool input,
                std::vector<Status> runs = {ArchiveStatus::Ready}, bool output = true)
        : AssetJob(kModelAssemblyJobKind, priority),
          m_journal(journal),
          m_tag(std::move(tag)),
          m_update(update),
          m_giveInput(input),
          m_runs(std::move(runs)),
          m_giveOutput(output) {}
    ~ScriptedJob() override { NoteDestruction(m_journal); }

    void Cancel() override {
        // Counted here and then passed on, since the base class does the actual cancelling.
        ++m_journal.cancels;
        AssetJob::Cancel();
    }
    Status Update(ArchiveStore*, DefinitionManager*) override {
        {
            // The inner block ends the lock before the rest of Update, which touches only the
            // job's own members.
            std::lock_guard<std::mutex> guard(m_journal.lock);
            m_journal.updates.push_back(m_tag);
        }
        // Ready without an input is a case of its own: the pool then ends the job as NoOutput and
        // makes no task.
        if (m_update == ArchiveStatus::Ready && m_giveInput) {
            m_input = std::make_shared<std::string>(m_tag + " input");
        }
        return m_update;
    }
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override {
        ++m_journal.tasksMade;
        auto task = std::make_shared<ScriptedTask>(m_journal, m_tag, m_runs, m_giveOutput);
        // The hook is copied when the task is made, so a test must set m_taskHook before the pump
        // that queues the job; a later change would not reach the task.
        task->m_hook = m_taskHook;
        lastTask = task;
        return task;
    }
    // The added ", finished" lets a test tell a result that passed through here from the task's
    // raw output. The output is dereferenced unchecked, so this relies on being called only when
    // the task left one.
    std::shared_ptr<void> TakeResult(const std::shared_ptr<void>& output) override {
        return std::make_shared<std::string>(*std::static_pointer_cast<std::string>(output) + ", finished");
    }
    const void* GetInput() const override { return m_input.get(); }

    std::weak_ptr<ScriptedTask> lastTask;
    std::function<void(ScriptedTask&)> m_taskHook;

private:
    Journal& m_journal;
    std::string m_tag;
    Status m_update;
    bool m_giveInput;
    std::vector<Status> m_runs;
    bool m_giveOutput;
};

// By default the job answers Pending and so stays in the pool's list without a task, which suits
// the tests of ordering and limits. The input flag matters only together with Ready.
std::shared_ptr<ScriptedJob> Job(Journal& j, const std::string& tag, int32_t priority,
                                 Status update = ArchiveStatus::Pending, bool input = true) {
    return std::make_shared<ScriptedJob>(j, tag, priority, update, input);
}

std::vector<std::string> ThreadNames() { return test::LiveThreadNames(); }

// Looks at the live threads of the whole process, so workers left over from another pool would be
// counted as well. The rfind from position 0 tests for the prefix alone.
int CountWorkerThreads() {
    int count = 0;
    for (const std::string& name : ThreadNames()) {
        count += name.rfind("AssetWorker-", 0) == 0 ? 1 : 0;
    }
    return count;
}

// Pumps first and checks afterwards, since the condition usually needs a pump to become true. With
// the default limit it sleeps at least 20000 times 200 microseconds, 4 seconds, before giving up
// with false.
template <typename F>
bool PumpUntil(AssetWorkerPool& pool, F done, int pumps = 20000) {
    for (int i = 0; i < pumps; ++i) {
        pool.PumpJobs();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// The journal belongs to the fixture and so outlives the pools and jobs that a test body declares,
// whose destructors still write to it.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override { g_mainThread = std::this_thread::get_id(); }
    Journal journal;
};

TEST_F(PoolTest, AFullListTakesOnlyAJobThatOutranksItsLastAndCancelsThatLast) {
    // The last three arguments are the number of workers, whether pumps step tasks on the calling
    // thread, and the limit of the job list. With 0 and 0, nothing runs beyond the Updates made by
    // PumpJobs.
    AssetWorkerPool pool(nullptr, nullptr, 0, 0, 256);
    std::vector<std::shared_ptr<ScriptedJob>> jobs;
    // While the list has room, even a negative priority is taken.
    EXPECT_TRUE(pool.CanAccept(-5));
    for (int i = 0; i < 256; ++i) {
        jobs.push_back(Job(journal, "low" + std::to_string(i), 4096));
        ASSERT_TRUE(pool.Submit(jobs.back())) << i;
        EXPECT_EQ(jobs.back()->State(), AssetJobState::Submitted);
    }
    EXPECT_EQ(pool.PendingCount(), 256u);
    // An equal priority is not enough to push out the last job: 4096 against 4096 is refused, 4097
    // is taken.
    EXPECT_FALSE(pool.CanAccept(4096));
    EXPECT_TRUE(pool.CanAccept(4097));

    auto refused = Job(journal, "refused", 4096);
    EXPECT_FALSE(pool.Submit(refused));
    // A refused job is cancelled but otherwise untouched: it gets no id and never leaves New.
    EXPECT_TRUE(refused->IsCancelled());
    EXPECT_EQ(refused->State(), AssetJobState::New);
    EXPECT_EQ(refused->Id(), -1);
    EXPECT_EQ(journal.cancels.load(), 1);

    auto high = Job(journal, "high", 8192);
    EXPECT_TRUE(pool.Submit(high));
    EXPECT_EQ(pool.PendingCount(), 256u);
    // The list is kept by priority and then by age, so the job pushed out is low255, the youngest
    // of the lowest. low254 stays, and the count remains 256.
    EXPECT_TRUE(jobs.back()->IsCancelled()) << "the last of the 4096 jobs makes room";
    EXPECT_FALSE(jobs[254]->IsCancelled());
    // One call for the refused job and one for the evicted job.
    EXPECT_EQ(journal.cancels.load(), 2);

    // One pump walks the list in order: the high job first, then the rest as submitted.
    pool.PumpJobs();
    ASSERT_EQ(journal.updates.size(), 256u);
    EXPECT_EQ(journal.updates[0], "high");
    for (int i = 0; i < 255; ++i) {
        EXPECT_EQ(journal.updates[i + 1], "low" + std::to_string(i));
    }
}

TEST_F(PoolTest, EqualPrioritiesKeepSubmissionOrderBelowHigherOnes) {
    AssetWorkerPool pool(nullptr, nullptr, 0, 0, AssetWorkerPool::kNoLimit);
    for (auto [tag, priority] : std::vector<std::pair<std::string, int32_t>>{
             {"a512", 512}, {"b4096", 4096}, {"c512", 512}, {"d65536", 65536}, {"e4096", 4096}}) {
        ASSERT_TRUE(pool.Submit(Job(journal, tag, priority)));
    }
    EXPECT_TRUE(pool.CanAccept(0)) << "no limit";
    pool.PumpJobs();
    EXPECT_EQ(journal.updates, (std::vector<std::string>{"d65536", "b4096", "e4096", "a512", "c512"}));
}

// The first id may be any value, as the test only follows the counter from wherever it stands.
// Starting at 0, the wrap shows at submission 65537, so 65540 tries are enough.
TEST_F(PoolTest, IdsRunFromTheCounterToAtMost65535ThenStartAtZero) {
    AssetWorkerPool pool(nullptr, nullptr, 0, 0, AssetWorkerPool::kNoLimit);
    int32_t previous = -1;
    bool wrapped = false;
    for (int i = 0; i < 65540 && !wrapped; ++i) {
        // Missing ends a job at its first Update, so these thousands of jobs never need a task.
        auto job = Job(journal, "id", 1, ArchiveStatus::Missing);
        ASSERT_TRUE(pool.Submit(job));
        const int32_t id = job->Id();
        ASSERT_GE(id, 0);
        ASSERT_LE(id, 65535);
        if (previous >= 0) {
            if (previous == 65535) {
                EXPECT_EQ(id, 0);
                wrapped = true;
            } else {
                ASSERT_EQ(id, previous + 1);
            }
        }
        previous = id;
        if (i % 1000 == 0) {
            // Two pumps, because the first ends the jobs and only the second takes them off the
            // list. Without them the list would grow to tens of thousands of jobs.
            pool.PumpJobs();
            pool.PumpJobs();
        }
    }
    EXPECT_TRUE(wrapped);
}

// One case per transition of a job's life, driven by pumps on the main thread.
TEST_F(PoolTest, UpdateAnswersEndJobsWithoutATaskOrGiveThemOneInTheSamePump) {
    AssetWorkerPool pool(nullptr, nullptr, 0, 0, 256);
    auto missing = Job(journal, "missing", 10, ArchiveStatus::Missing);
    auto empty = Job(journal, "empty", 10, ArchiveStatus::Ready, false);
    auto ready = Job(journal, "ready", 10, ArchiveStatus::Ready, true);
    auto pending = Job(journal, "pending", 10, ArchiveStatus::Pending);
    for (auto& j : {missing, empty, ready, pending}) ASSERT_TRUE(pool.Submit(j));

    // One pump takes each of the four jobs to a different end: failed, ended without output,
    // queued, or still waiting.
    pool.PumpJobs();
    EXPECT_EQ(missing->State(), AssetJobState::Done);
    EXPECT_EQ(missing->ResultCode(), AssetJobResultCode::Failed);
    EXPECT_EQ(empty->State(), AssetJobState::Done);
    EXPECT_EQ(empty->ResultCode(), AssetJobResultCode::NoOutput);
    EXPECT_EQ(missing->Result(), nullptr);
    EXPECT_EQ(ready->State(), AssetJobState::Queued);
    EXPECT_EQ(pending->State(), AssetJobState::Submitted);
    EXPECT_EQ(journal.tasksMade.load(), 1) << "only the job with an input gets a task";
    EXPECT_EQ(pool.QueuedEntries(), 1u);
    EXPECT_EQ(pool.PendingCount(), 4u) << "finished jobs leave at the next pump";

    pool.PumpJobs();
    EXPECT_EQ(pool.PendingCount(), 2u);
    // The second pump asks only the pending job again. The finished two leave the list, and the
    // queued one has had its answer.
    EXPECT_EQ(journal.updates, (std::vector<std::string>{"missing", "empty", "ready", "pending", "pending"}));
}

// A task that answers Pending goes to the back of the queue whatever its priority. A has the
// highest one, yet after its first run it waits for B and C, giving A, B, C, A: four steps, which
// fit into one pump.
TEST_F(PoolTest, APendingTaskRunsAgainOnlyAfterEveryOtherQueuedEntry) {
    AssetWorkerPool pool(nullptr, nullptr, 0, 1, 256);
    auto a = std::make_shared<ScriptedJob>(journal, "A", 30, ArchiveStatus::Ready, true,
                                           std::vector<Status>{ArchiveStatus::Pending, ArchiveStatus::Ready});
    auto b = Job(journal, "B", 20, ArchiveStatus::Ready);
    auto c = Job(journal, "C", 10, ArchiveStatus::Ready);
    for (auto& j : {a, b, c}) ASSERT_TRUE(pool.Submit(j));
    pool.PumpJobs();
    EXPECT_EQ(journal.Runs(), (std::vector<std::string>{"A", "B", "C", "A"}));
    // The worker step only leaves its output behind. The job is not Done until a pump has
    // collected it, so callers must keep pumping after the last run.
    EXPECT_EQ(a->State(), AssetJobState::WorkerFinished);
    // The next pump finishes the results through TakeResult.
    pool.PumpJobs();
    for (auto& j : {a, b, c}) {
        EXPECT_EQ(j->State(), AssetJobState::Done);
        EXPECT_EQ(j->ResultCode(), AssetJobResultCode::Ok);
    }
    ASSERT_NE(a->Result(), nullptr);
    EXPECT_EQ(*std::static_pointer_cast<std::string>(a->Result()), "A built, finished");
    EXPECT_EQ(pool.PendingCount(), 0u);
}

// The three jobs cover the ends of a run: Ready with output, Ready without, and Missing. Only the
// first yields a result.
TEST_F(PoolTest, RunAnswersGiveResultCodesAndTheTaskTheJobsInput) {
    AssetWorkerPool pool(nullptr, nullptr, 0, 1, 256);
    auto ok = Job(journal, "ok", 3, ArchiveStatus::Ready);
    auto bare = std::make_shared<ScriptedJob>(journal, "bare", 2, ArchiveStatus::Ready, true,
                                              std::vector<Status>{ArchiveStatus::Ready}, false);
    auto failed = std::make_shared<ScriptedJob>(journal, "failed", 1, ArchiveStatus::Ready, true,
                                                std::vector<Status>{ArchiveStatus::Missing});
    std::shared_ptr<void> seenInput;
    // Needs no lock, as the pool has no workers and the hook runs inside PumpJobs on this thread.
    ok->m_taskHook = [&](ScriptedTask& t) { seenInput = t.m_input; };
    for (auto& j : {ok, bare, failed}) ASSERT_TRUE(pool.Submit(j));
    pool.PumpJobs();
    EXPECT_EQ(seenInput, ok->m_input) << "the task shares the job's input";
    EXPECT_EQ(ok->State(), AssetJobState::WorkerFinished);
    pool.PumpJobs();
    EXPECT_EQ(ok->ResultCode(), AssetJobResultCode::Ok);
    EXPECT_EQ(bare->ResultCode(), AssetJobResultCode::NoOutput);
    EXPECT_EQ(bare->Result(), nullptr);
    EXPECT_EQ(failed->ResultCode(), AssetJobResultCode::Failed);
    EXPECT_EQ(failed->Result(), nullptr);
    for (auto& j : {ok, bare, failed}) EXPECT_EQ(j->State(), AssetJobState::Done);
}

TEST_F(PoolTest, ACancelledQueuedJobNeverRunsAgainAndLeavesTheListAtTheNextPump) {
    AssetWorkerPool pool(nullptr, nullptr, 0, 1, 256);
    // A lone Pending answer repeats for ever, so only cancelling can end this job.
    auto job = std::make_shared<ScriptedJob>(journal, "slow", 5, ArchiveStatus::Ready, true,
                                             std::vector<Status>{ArchiveStatus::Pending});
    ASSERT_TRUE(pool.Submit(job));
    pool.PumpJobs();
    const size_t runs = journal.Runs().size();
    EXPECT_EQ(runs, 10u) << "a pending task alone is stepped ten times by one pump";
    // The next pump does two separate things: it takes the job off the list, and the step that
    // meets its queue entry drops it without calling Run. The job never becomes Done, so code
    // waiting for it has to look at IsCancelled too.
    job->Cancel();
    pool.PumpJobs();
    EXPECT_EQ(journal.Runs().size(), runs);
    EXPECT_EQ(pool.PendingCount(), 0u);
    EXPECT_EQ(pool.QueuedEntries(), 0u) << "the step of a cancelled job drops its entry";
    EXPECT_NE(job->State(), AssetJobState::Done);
}

TEST_F(PoolTest, MainThreadSteppingRunsAtMostTenStepsAPump) {
    AssetWorkerPool pool(nullptr, nullptr, 0, 1, 256);
    // Fifteen jobs against a limit of ten steps: the first pump runs 10 and leaves 5 queued, the
    // second runs those.
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(pool.Submit(Job(journal, "j" + std::to_string(i), 1, ArchiveStatus::Ready)));
    pool.PumpJobs();
    EXPECT_EQ(journal.Runs().size(), 10u);
    EXPECT_EQ(pool.QueuedEntries(), 5u);
    pool.PumpJobs();
    EXPECT_EQ(journal.Runs().size(), 15u);
    // Without main-thread stepping and without threads nothing runs.
    AssetWorkerPool idle(nullptr, nullptr, 0, 0, 256);
    ASSERT_TRUE(idle.Submit(Job(journal, "idle", 1, ArchiveStatus::Ready)));
    idle.PumpJobs();
    idle.PumpJobs();
    EXPECT_EQ(journal.Runs().size(), 15u);
    EXPECT_EQ(idle.QueuedEntries(), 1u);
}

TEST_F(PoolTest, WorkersAreNamedAndEveryJobAndTaskEndsOnTheMainThread) {
    constexpr int kJobs = 10000;
    {
        // Without a limit, because 10000 jobs are submitted before the first pump and a list of
        // 256 would refuse or evict most of them.
        AssetWorkerPool pool(nullptr, nullptr, 6, 0, AssetWorkerPool::kNoLimit);
        // A worker can be running before its name is visible, so the test waits up to about five
        // seconds for the six names.
        for (int i = 0; i < 5000 && CountWorkerThreads() < 6; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::vector<std::string> names = ThreadNames();
        for (int i = 0; i < 6; ++i) {
            const std::string name = "AssetWorker-" + std::to_string(i);
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        }
        EXPECT_EQ(CountWorkerThreads(), 6);
        // Weak pointers, so that the test itself keeps no job alive and can see whether the pool
        // let go of them.
        std::vector<std::weak_ptr<ScriptedJob>> watched;
        for (int i = 0; i < kJobs; ++i) {
            // Every third job answers Pending once and so passes through the queue twice, perhaps
            // on two different workers. Priorities run from 0 to 6, mixing the order.
            auto job = std::make_shared<ScriptedJob>(journal, "w", i % 7, ArchiveStatus::Ready, true,
                                                     std::vector<Status>{i % 3 == 0 ? ArchiveStatus::Pending
                                                                                    : ArchiveStatus::Ready,
                                                                         ArchiveStatus::Ready});
            ASSERT_TRUE(pool.Submit(job));
            watched.push_back(job);
        }
        // An empty job list is not the end: entries can still wait in the queue or for their
        // release on this thread, so all three counts have to reach zero.
        ASSERT_TRUE(PumpUntil(pool, [&] { return pool.PendingCount() == 0 && pool.ReleaseEntries() == 0 &&
                                                 pool.QueuedEntries() == 0; }));
        pool.PumpJobs();
        for (auto& w : watched) EXPECT_TRUE(w.expired());
        // The workers are still alive at this point, so the set of thread ids is read under the
        // lock.
        std::lock_guard<std::mutex> guard(journal.lock);
        EXPECT_GT(journal.runThreads.size(), 1u);
        EXPECT_EQ(journal.runThreads.count(g_mainThread), 0u);
    }
    // One job and one task for each submission, 20000 in all, checked after the pool is gone so
    // that nothing can still be waiting to be destroyed.
    EXPECT_EQ(journal.destructions.load(), 2 * kJobs);
    EXPECT_EQ(journal.offMainDestructions.load(), 0);
    EXPECT_EQ(CountWorkerThreads(), 0);
}

// Shutdown has to let the step in progress finish, since a running task cannot be interrupted, but
// must start none of the tasks behind it. The gate and its flags are declared before the pool and
// so outlive the worker that uses them.
TEST_F(PoolTest, ShutdownWaitsForTheRunningStepAndRunsNoQueuedTask) {
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> running{false};
    auto pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 1, 0, 256);
    auto blocker = Job(journal, "blocker", 100, ArchiveStatus::Ready);
    // Reports that it runs and then holds the only worker until the gate opens, so the five jobs
    // behind it stay queued.
    blocker->m_taskHook = [&](ScriptedTask&) {
        running = true;
        std::unique_lock<std::mutex> lock(gate);
        opened.wait(lock, [&] { return open; });
    };
    std::vector<std::shared_ptr<ScriptedJob>> queued;
    ASSERT_TRUE(pool->Submit(blocker));
    for (int i = 0; i < 5; ++i) {
        queued.push_back(Job(journal, "queued", 1, ArchiveStatus::Ready));
        ASSERT_TRUE(pool->Submit(queued.back()));
    }
    auto pending = Job(journal, "pending", 0, ArchiveStatus::Pending);
    ASSERT_TRUE(pool->Submit(pending));
    pool->PumpJobs();
    // Shutdown must not begin before the worker is inside the hook; otherwise there would be no
    // running step to wait for.
    for (int i = 0; i < 5000 && !running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(running.load());

    // A separate thread has to open the gate, because this one is about to block in Shutdown.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(gate);
        open = true;
        opened.notify_all();
    });
    const auto start = std::chrono::steady_clock::now();
    pool->Shutdown();
    const auto waited = std::chrono::steady_clock::now() - start;
    opener.join();
    // The gate opens after 100 ms, but the clock starts a little later than the opener thread, so
    // the bound is set lower at 50 ms.
    EXPECT_GE(waited, std::chrono::milliseconds(50)) << "it waited for the running step";
    EXPECT_EQ(journal.Runs(), std::vector<std::string>{"blocker"});
    // Shutdown leaves jobs as they stand: none is cancelled, the queued ones stay Queued and the
    // pending one stays Submitted. An owner that waits for such a job gets no signal from the
    // job's state.
    EXPECT_EQ(journal.cancels.load(), 0);
    EXPECT_EQ(pending->State(), AssetJobState::Submitted);
    for (auto& j : queued) EXPECT_EQ(j->State(), AssetJobState::Queued);
    EXPECT_EQ(CountWorkerThreads(), 0);
    EXPECT_FALSE(pool->IsRunning());
    pool.reset();
    EXPECT_EQ(journal.offMainDestructions.load(), 0);
}

// The least that makes a BaseApp concrete; the test needs only its queue of main-thread work.
class MainTaskApp final : public BaseApp {
public:
    void OnFrame() override {}
    bool OnSystemInitParams(const SystemInitParams&) override { return true; }
};

// The worker waits for the main thread while the main thread waits in Shutdown for the worker.
// This ends only if Shutdown keeps running the application's main-thread work while it waits; a
// plain join would hang here.
TEST_F(PoolTest, ShutdownOnMainRunsTheMainThreadWorkARunningStepWaitsFor) {
    SetMainThread(true);
    MainTaskApp app;
    // The application is a global pointer and app is a local, so the earlier value is kept and put
    // back before app goes out of scope.
    BaseApp* const previous = GetRenderHALApplication();
    SetRenderHALApplication(&app);
    std::atomic<bool> running{false};
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> answered{false};
    auto pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 1, 0, 256);
    auto job = Job(journal, "waits-on-main", 100, ArchiveStatus::Ready);
    job->m_taskHook = [&](ScriptedTask&) {
        running = true;
        // Gives Shutdown the time to start waiting for this worker first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The return value tells whether the work was really carried out, while ranOnMain, set
        // inside it, tells on which thread.
        answered = app.RunOnMainThreadAndWait([&](BaseApp*) { ranOnMain = IsMainThread(); });
    };
    ASSERT_TRUE(pool->Submit(job));
    pool->PumpJobs();
    for (int i = 0; i < 5000 && !running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(running.load());
    pool->Shutdown();
    EXPECT_TRUE(answered.load()) << "the worker's main-thread work ran, not dropped";
    EXPECT_TRUE(ranOnMain.load());
    // A joined thread can linger in the task list for a moment.
    for (int i = 0; i < 1000 && CountWorkerThreads() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(CountWorkerThreads(), 0);
    // The pool goes first, while the application is still registered.
    pool.reset();
    SetRenderHALApplication(previous);
}

TEST_F(PoolTest, MoreThanEightThreadsAreClampedToEight) {
    // Twelve are asked for. ThreadCount tells the clamped number at once, and the wait below
    // confirms that eight threads really exist.
    AssetWorkerPool pool(nullptr, nullptr, 12, 0, 256);
    EXPECT_EQ(pool.ThreadCount(), 8u);
    for (int i = 0; i < 5000 && CountWorkerThreads() < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(CountWorkerThreads(), 8);
}

TEST_F(PoolTest, ASixtyFourByteBlockInAWorkerTaskComesFromThatThreadsOwnPool) {
#if defined(MRV_PLAIN_POOLS) && MRV_PLAIN_POOLS
    GTEST_SKIP() << "pools hand out plain heap blocks in this build";
#else
    AssetWorkerPool pool(nullptr, nullptr, 1, 0, 256);
    auto job = Job(journal, "alloc", 1, ArchiveStatus::Ready);
    // Stays -1 until the hook has finished, so PumpUntil can tell "not run yet" from 0, which
    // means that the block lies in no thread pool.
    std::atomic<int> found{-1};
    job->m_taskHook = [&](ScriptedTask&) {
        SmallBlockAllocation block = SmallBlockHeap::Allocate(64, 16, 0);
        int where = 0;
        const auto address = reinterpret_cast<uintptr_t>(block.pointer);
        // Finds the owner by address: a block belongs to the pool whose half-open range contains
        // it. Entries can be null and are skipped.
        for (uint64_t i = 0; i < SmallBlockHeap::ThreadPoolCount(); ++i) {
            const PoolEntry* entry = SmallBlockHeap::ThreadPool(i);
            if (entry && address >= entry->rangeBegin && address < entry->rangeEnd) {
                where = static_cast<int>(entry->blockSize);
            }
        }
        SmallBlockHeap::Free(block.pointer);
        // Stored last, after the block is freed, because the main thread goes on as soon as it
        // sees the value.
        found = where;
    };
    ASSERT_TRUE(pool.Submit(job));
    ASSERT_TRUE(PumpUntil(pool, [&] { return found.load() >= 0; }));
    EXPECT_EQ(found.load(), 64) << "the worker's own 64-byte pool";
    // The main thread has no such pool: the same size comes from elsewhere there.
    SmallBlockAllocation here = SmallBlockHeap::Allocate(64, 16, 0);
    bool inWorkerPoolShape = false;
    for (uint64_t i = 0; i < SmallBlockHeap::ThreadPoolCount(); ++i) {
        const PoolEntry* entry = SmallBlockHeap::ThreadPool(i);
        const auto address = reinterpret_cast<uintptr_t>(here.pointer);
        // Looks for a pool of 64-byte blocks with 16384 of them around the main thread's block.
        // The flag gathers over all pools, so a single match would fail the test.
        inWorkerPoolShape |= entry && entry->blockSize == 64 && entry->pool.BlockCount() == 16384 &&
                             address >= entry->rangeBegin && address < entry->rangeEnd;
    }
    SmallBlockHeap::Free(here.pointer);
    EXPECT_FALSE(inWorkerPoolShape);
#endif
}

TEST(PooledNodeListTest, NodesPastTheRegionComeFromTheHeapAndGoBack) {
    PooledNodeList<int, 4> list;
    std::vector<PooledNodeList<int, 4>::Node*> nodes;
    // The region holds four nodes, so 0 to 3 take it up and 4 and 5 come from the heap.
    for (int i = 0; i < 6; ++i) nodes.push_back(list.PushBack(i));
    EXPECT_EQ(list.RegionNodesInUse(), 4u);
    EXPECT_EQ(list.HeapNodesInUse(), 2u);
    // One node of each kind: 5 came from the heap and 1 from the region, so each count falls by
    // one and each node must find its own way back.
    list.Erase(nodes[5]);
    list.Erase(nodes[1]);
    EXPECT_EQ(list.RegionNodesInUse(), 3u);
    EXPECT_EQ(list.HeapNodesInUse(), 1u);
    // A freed region node is handed out again before the heap is asked.
    auto* again = list.InsertBefore(list.Front(), 9);
    // The same address proves the reuse. The list order does not depend on where a node lies, so 9
    // still stands in front of 0.
    EXPECT_EQ(again, nodes[1]);
    EXPECT_EQ(list.HeapNodesInUse(), 1u);
    std::vector<int> order;
    for (auto* n = list.Front(); n; n = list.Next(n)) order.push_back(n->value);
    // 1 and 5 were erased and 9 was put in front, which leaves 9, 0, 2, 3, 4, with one of them
    // still on the heap.
    EXPECT_EQ(order, (std::vector<int>{9, 0, 2, 3, 4}));
    list.Clear();
    EXPECT_EQ(list.RegionNodesInUse() + list.HeapNodesInUse(), 0u);
    EXPECT_TRUE(list.Empty());
}

}  // namespace
}  // namespace mrv

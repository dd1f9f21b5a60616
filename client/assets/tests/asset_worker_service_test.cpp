// The named asset worker on a real worker thread the registry made and started: dispatch
// limits, the order tasks run in, the finished messages and where jobs and tasks end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/assets/AssetWorkerService.h"
#include "core/thread/WorkerRegistry.h"

namespace mrv {
namespace {

using Status = const ArchiveStatus*;

// SetUp stores the test thread's id here before it creates the worker, so Ended can compare
// against it from another thread without a lock.
std::thread::id g_main;

// Jobs and tasks keep a plain reference to the journal, so it must outlive the last of them. The
// worker appends to runs while the test thread reads it, hence the lock.
struct Journal {
    std::mutex lock;
    std::vector<int32_t> runs;  // job ids in the order their tasks ran
    std::atomic<int> offMainDestructions{0};
    std::atomic<bool> release{false};  // held tasks answer Pending until this is set
    std::vector<int32_t> Runs()
    {
        std::lock_guard<std::mutex> guard(lock);
        return runs;
    }
};

std::shared_ptr<PacketT> Message(const std::vector<uint8_t>& bytes)
{
    auto packet = std::make_shared<PacketT>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), packet->Data());
    return packet;
}

// Called from the destructors of both TestJob and HeldTask, so one counter covers jobs and tasks.
void Ended(Journal& journal)
{
    if (std::this_thread::get_id() != g_main) ++journal.offMainDestructions;
}

class HeldTask final : public AssetWorkerTask {
public:
    HeldTask(Journal& journal, int32_t id, Status answer, bool output, bool held)
        : m_journal(journal), m_id(id), m_answer(answer), m_output(output), m_held(held)
    {
    }
    ~HeldTask() override { Ended(m_journal); }
    int32_t GetKind() const override { return kModelAssemblyJobKind; }
    // Journals the id before deciding anything, so Pending runs are listed too and the order of
    // each tick can be read back. A null context gives Missing, so a job that ends Ok was also
    // given a context.
    Status Run(void* context) override
    {
        {
            std::lock_guard<std::mutex> guard(m_journal.lock);
            m_journal.runs.push_back(m_id);
        }
        if (context == nullptr) return ArchiveStatus::Missing;
        if (m_held && !m_journal.release.load()) return ArchiveStatus::Pending;
        if (m_answer == ArchiveStatus::Ready && m_output) {
            m_output = false;
            // The bool m_output of this class hides the base class's pointer of the same name, so
            // the result has to be stored through the qualified name.
            this->AssetWorkerTask::m_output = std::make_shared<std::string>("built from " + Input());
        }
        return m_answer;
    }
    // This text goes into the output, so the result shows whether the task was given its input:
    // "built from input" or "built from nothing".
    std::string Input() const { return m_input ? *std::static_pointer_cast<std::string>(m_input) : "nothing"; }

private:
    Journal& m_journal;
    int32_t m_id;
    Status m_answer;
    bool m_output;
    bool m_held;
};

class TestJob final : public AssetJob {
public:
    TestJob(Journal& journal, Status answer = ArchiveStatus::Ready, bool output = true, bool held = false)
        : AssetJob(kModelAssemblyJobKind, 0), m_journal(journal), m_answer(answer), m_output(output), m_held(held)
    {
        m_input = std::make_shared<std::string>("input");
    }
    ~TestJob() override { Ended(m_journal); }
    Status Update(ArchiveStore*, DefinitionManager*) override { return ArchiveStatus::Ready; }
    // Passes on Id() as it stands now, so the job must have its id before this call. The input is
    // not handed over here; the service has to do that.
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override
    {
        return std::make_shared<HeldTask>(m_journal, Id(), m_answer, m_output, m_held);
    }
    // Needs a non-null output. The added ", taken" tells a result that went through this call from
    // the worker's raw output.
    std::shared_ptr<void> TakeResult(const std::shared_ptr<void>& output) override
    {
        return std::make_shared<std::string>(*std::static_pointer_cast<std::string>(output) + ", taken");
    }
    const void* GetInput() const override { return m_input.get(); }

private:
    Journal& m_journal;
    Status m_answer;
    bool m_output;
    bool m_held;
};

class AssetWorkerServiceTest : public ::testing::Test {
protected:
    // Leaves the worker created but not started, so that a test can look at the queue first; tests
    // call Start themselves.
    void SetUp() override
    {
        g_main = std::this_thread::get_id();
        RegisterAssetWorkerThread();
        WorkerThread* made = WorkerRegistry::Instance().CreateWorker(AssetWorkerService::kTypeName);
        ASSERT_NE(made, nullptr);
        service = std::shared_ptr<AssetWorkerService>(dynamic_cast<AssetWorkerService*>(made));
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service->GetPeriod(), 1);
    }
    void TearDown() override
    {
        // Held tasks have to be let go before Stop, or they would go on answering Pending.
        // Callbacks run after the stop and again after the service is dropped, so that what either
        // step queued is delivered while the journal still exists.
        journal.release = true;
        if (service) service->Stop();
        WorkerRegistry::Instance().RunCallbacks();
        service.reset();
        WorkerRegistry::Instance().RunCallbacks();
    }
    // Returns once the worker's thread runs.
    void Start()
    {
        ASSERT_TRUE(WorkerRegistry::Instance().StartWorker(AssetWorkerService::kTypeName, service));
        ASSERT_TRUE(DeliverUntil([&] { return service->IsStarted(); }));
    }
    // Delivers finished messages until done holds (5 s at most).
    bool DeliverUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            // Messages are delivered before the check, so done sees the effects of this pass.
            WorkerRegistry::Instance().RunCallbacks();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    std::shared_ptr<TestJob> Enqueue(Status answer = ArchiveStatus::Ready, bool output = true, bool held = false)
    {
        auto job = std::make_shared<TestJob>(journal, answer, output, held);
        service->Enqueue(job);
        return job;
    }

    Journal journal;
    std::shared_ptr<AssetWorkerService> service;
};

TEST_F(AssetWorkerServiceTest, AJobRunsToDoneWithItsTakenResultAndEveryObjectEndsOnTheMainThread)
{
    Start();
    auto job = Enqueue();
    EXPECT_EQ(job->State(), AssetJobState::Queued);
    service->Pump();
    ASSERT_TRUE(DeliverUntil([&] { return job->State() == AssetJobState::Done; }));
    EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
    ASSERT_NE(job->Result(), nullptr);
    EXPECT_EQ(*std::static_pointer_cast<std::string>(job->Result()), "built from input, taken")
        << "the task took the job's input";
    EXPECT_EQ(job->m_workerOutput, nullptr);
    EXPECT_EQ(service->InFlightCount(), 0u);
    // The test's own reference goes here, on the main thread, before the count is read.
    job.reset();
    EXPECT_EQ(journal.offMainDestructions.load(), 0);
}

TEST_F(AssetWorkerServiceTest, NothingIsDispatchedBeforeTheThreadStartsAndAt32InFlightTheRestWaits)
{
    std::vector<std::shared_ptr<TestJob>> jobs;
    // All 33 are held, so none can finish and free a slot while the limit is checked.
    for (int i = 0; i < 33; ++i) jobs.push_back(Enqueue(ArchiveStatus::Ready, true, true));
    service->Pump();
    EXPECT_EQ(service->QueuedCount(), 33u) << "the worker has not started";
    for (const auto& job : jobs) EXPECT_EQ(job->State(), AssetJobState::Queued);

    Start();
    service->Pump();
    EXPECT_EQ(service->InFlightCount(), 32u);
    EXPECT_EQ(service->QueuedCount(), 1u);
    service->Pump();
    EXPECT_EQ(service->QueuedCount(), 1u) << "still 32 in flight";
    // Held tasks answer Pending, tick after tick, in ascending id order. Start messages are
    // taken one a pass, so the first ticks see fewer tasks: look from the first tick boundary
    // after all 32 ran.
    std::vector<int32_t> ids;
    // Only the first 32 jobs were dispatched. Ids wrap from 65535 to 0, so enqueue order need not
    // be ascending and the list is sorted.
    for (size_t i = 0; i < 32; ++i) ids.push_back(jobs[i]->Id());
    std::sort(ids.begin(), ids.end());
    std::vector<int32_t> runs;
    size_t from = 0;
    ASSERT_TRUE(DeliverUntil([&] {
        runs = journal.Runs();
        // A tick boundary is an id smaller than the one before it. With ids 1 to 32 that is the 1
        // after a 32, accepted once the entries before it hold 32 distinct ids. If there is none,
        // from reaches the end of the list, the size check below fails and the wait goes on.
        for (from = 1; from < runs.size(); ++from) {
            if (runs[from] < runs[from - 1] && std::set<int32_t>(runs.begin(), runs.begin() + from).size() == 32) break;
        }
        return from + 64 <= runs.size();
    }));
    EXPECT_EQ(std::vector<int32_t>(runs.begin() + from, runs.begin() + from + 32), ids);
    EXPECT_EQ(std::vector<int32_t>(runs.begin() + from + 32, runs.begin() + from + 64), ids)
        << "a Pending task runs again on the next tick";

    journal.release = true;
    ASSERT_TRUE(DeliverUntil([&] { return jobs[0]->State() == AssetJobState::Done; }));
    service->Pump();
    EXPECT_EQ(service->QueuedCount(), 0u) << "the 33rd goes with the first pump after a result";
    ASSERT_TRUE(DeliverUntil([&] { return jobs[32]->State() == AssetJobState::Done; }));
    for (const auto& job : jobs) EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
}

TEST_F(AssetWorkerServiceTest, AFailedTaskEndsDoneWithNoOutputAndACancelledJobStillRuns)
{
    Start();
    auto failed = Enqueue(ArchiveStatus::Missing);
    auto empty = Enqueue(ArchiveStatus::Ready, false);
    auto cancelled = Enqueue();
    // Cancelled while still queued; the job is expected to be dispatched all the same and to keep
    // its result.
    cancelled->Cancel();
    service->Pump();
    ASSERT_TRUE(DeliverUntil([&] {
        return failed->State() == AssetJobState::Done && empty->State() == AssetJobState::Done &&
               cancelled->State() == AssetJobState::Done;
    }));
    EXPECT_EQ(failed->ResultCode(), AssetJobResultCode::NoOutput);
    EXPECT_EQ(failed->Result(), nullptr);
    EXPECT_EQ(empty->ResultCode(), AssetJobResultCode::NoOutput);
    EXPECT_EQ(cancelled->ResultCode(), AssetJobResultCode::Ok);
    ASSERT_NE(cancelled->Result(), nullptr);
}

TEST_F(AssetWorkerServiceTest, TheFinishedMessageIsTheFlagThenTheBigEndianId)
{
    // Job 258, held on the worker; its finished message comes by hand: 01 00 00 01 02.
    while (TakeAssetJobId() != 257) {
    }
    Start();
    auto job = Enqueue(ArchiveStatus::Ready, true, true);
    ASSERT_EQ(job->Id(), 258);
    service->Pump();
    ASSERT_EQ(service->InFlightCount(), 1u);
    // A message for a job not in flight is ignored.
    service->HandleResult(Message({0x01, 0x00, 0x00, 0x01, 0x03}));
    EXPECT_EQ(service->InFlightCount(), 1u);
    // 0x0102 is 1 * 256 + 2 = 258. The message alone ends the job, although its task is still held
    // on the worker.
    service->HandleResult(Message({0x00, 0x00, 0x00, 0x01, 0x02}));
    EXPECT_EQ(job->State(), AssetJobState::Done);
    EXPECT_EQ(job->ResultCode(), AssetJobResultCode::NoOutput) << "flag 0";
    EXPECT_EQ(service->InFlightCount(), 0u);
}

TEST_F(AssetWorkerServiceTest, EnqueuedJobsSkipIdsStillInFlight)
{
    Start();
    auto held = Enqueue(ArchiveStatus::Ready, true, true);
    service->Pump();
    // Walk the shared counter round so that it would hand out the held job's id next.
    const int32_t before = held->Id() == 0 ? 65535 : held->Id() - 1;
    while (TakeAssetJobId() != before) {
    }
    auto next = Enqueue();
    EXPECT_EQ(next->Id(), held->Id() == 65535 ? 0 : held->Id() + 1);
}

}  // namespace
}  // namespace mrv

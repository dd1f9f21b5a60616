/*
 * Moves asset jobs between the main thread and worker threads. Submit orders them by priority in a
 * pending list, and PumpJobs walks that list, prepares each input and puts a job and task pair in
 * the shared queue. Workers, or the pump itself when stepping is on, take pairs and advance them
 * with StepJob. The job's atomic state says which side may touch its plain fields, so every
 * handover writes those fields first and stores the state last. A later pump then turns the worker
 * output into the result.
 */
#include "client/assets/AssetWorkerPool.h"

#include "client/renderer/models/Model.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "core/assert/Assert.h"
#include "core/log/Logger.h"
#include "core/thread/Thread.h"
#include "app/BaseApp.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {

namespace {

// Accepted jobs take ids 0 to 65535 from one process-wide counter, then start again at 0.
int32_t g_nextJobId = 0;

// The private pools a worker sets up after its 16-block default pool: block size, blocks,
// alignment. Model and geometry building allocate from them without contention.
struct WorkerPoolRow {
    uint64_t blockSize;
    uint64_t blocks;
    uint64_t alignment;
};
// Multiplied out, the rows come to 1924 KiB of blocks for one worker, so eight workers ask for
// about 15 MiB.
constexpr WorkerPoolRow kWorkerPools[] = {
    {32, 8192, 32}, {64, 16384, 64}, {128, 1024, 64}, {512, 8, 64},   {1024, 256, 64}, {2048, 8, 64},
    {4096, 4, 64},  {8192, 4, 64},   {16384, 4, 64},  {32768, 2, 64}, {65536, 1, 64},
};
constexpr uint64_t kWorkerDefaultBlocks = 16;

}  // namespace

int32_t TakeAssetJobId() {
    // The counter is a plain int without a lock, and an id comes round again after 65536 accepted
    // jobs, so it does not identify a job for good.
    const int32_t id = g_nextJobId;
    g_nextJobId = g_nextJobId >= 65535 ? 0 : g_nextJobId + 1;
    return id;
}

AssetWorkerPool::AssetWorkerPool(ArchiveStore* owner, DefinitionManager* context, int32_t threadCount,
                                 int32_t mainThreadStepping, uint64_t pendingLimit)
    : m_owner(owner), m_context(context), m_mainThreadStepping(mainThreadStepping), m_pendingLimit(pendingLimit) {
    // m_threads has a fixed kMaxThreads slots, so a larger count would index past its end.
    if (threadCount > kMaxThreads) {
        Logger::Instance().Printf("Asset worker pool: %d threads asked, %d started", static_cast<int>(threadCount),
                                  static_cast<int>(kMaxThreads));
        threadCount = kMaxThreads;
    }
    for (int32_t i = 0; i < threadCount; ++i) {
        // The new thread owns this record and deletes it when it exits; if the thread never
        // starts, the catch block deletes it instead.
        auto* start = new WorkerStart{this, i};
        try {
            m_threads[i] = std::thread(&AssetWorkerPool::WorkerMain, start);
        } catch (const std::system_error&) {
            delete start;
            ReportFatalError("thread", __FILE__, __LINE__, 0, "thread constructor failed");
        }
        // Counts only threads that really started, because Shutdown waits for exactly this many
        // exits.
        m_threadCount = i + 1;
    }
    ProcessAssetWorkerPool().store(this);
}

AssetWorkerPool::~AssetWorkerPool() {
    AssetWorkerPool* self = this;
    // Clears the process-wide pointer only while it still names this pool; a pool registered later
    // stays in place.
    ProcessAssetWorkerPool().compare_exchange_strong(self, nullptr);
    Shutdown();
}

bool AssetWorkerPool::Submit(const std::shared_ptr<AssetJob>& job) {
    if (!job) {
        return false;
    }
    const int32_t priority = job->m_priority;
    PooledNodeList<PendingEntry>::Node* lower = m_pending.Front();
    // Passing equal priorities keeps them in order of submission: with 9, 5, 5, 1 pending, a new 5
    // goes in just before the 1.
    while (lower && lower->value.priority >= priority) {
        lower = m_pending.Next(lower);
    }
    if (lower) {
        m_pending.InsertBefore(lower, PendingEntry{priority, job});
        if (m_pendingLimit != kNoLimit && m_pending.Size() > m_pendingLimit) {
            // The entry dropped is never the new job, which was put in front of at least one lower
            // entry. Its requester learns of the loss from the cancelled flag, as the state never
            // becomes Done.
            PendingEntry last = m_pending.Take(m_pending.Back());
            last.job->Cancel();
        }
    } else if (m_pendingLimit != kNoLimit && m_pending.Size() >= m_pendingLimit) {
        // Nothing pending ranks lower, so a full list turns the job away; it keeps id -1 and state
        // New.
        job->Cancel();
        return false;
    } else {
        m_pending.PushBack(PendingEntry{priority, job});
    }
    job->m_id = TakeAssetJobId();
    job->m_state.store(AssetJobState::Submitted, std::memory_order_release);
    return true;
}

bool AssetWorkerPool::CanAccept(int32_t priority) const {
    // Submit never lets the list grow past its limit, so being full means being equal to it.
    // kNoLimit is a size the list cannot reach.
    if (m_pending.Size() != m_pendingLimit) {
        return true;
    }
    const auto* last = m_pending.Back();
    return last != nullptr && last->value.priority < priority;
}

int32_t AssetWorkerPool::LastPendingPriority() const {
    const auto* last = m_pending.Back();
    return last ? last->value.priority : 0;
}

// Ends a job that never reached a worker. The job stays in the pending list, and holds a place
// there, until the next pump finds it Done and erases it.
void AssetWorkerPool::FinishWithoutTask(AssetJob& job, AssetJobResultCode code) {
    job.m_workerOutput.reset();
    job.m_state.store(AssetJobState::WorkerFinished, std::memory_order_relaxed);
    job.m_resultCode.store(code, std::memory_order_relaxed);
    job.m_result.reset();
    job.m_state.store(AssetJobState::Done, std::memory_order_release);
}

void AssetWorkerPool::PumpJobs() {
    auto* node = m_pending.Front();
    while (node) {
        // Read before the body runs, since erasing the node destroys it.
        auto* next = m_pending.Next(node);
        AssetJob& job = *node->value.job;
        if (job.IsCancelled()) {
            // This may drop the last reference to the job, so `job` must not be used afterwards.
            // If a queue entry still holds the job, StepJob skips it by the same flag.
            m_pending.Erase(node);
            node = next;
            continue;
        }
        AssetJobState state = job.State();
        if (state == AssetJobState::Submitted) {
            const ArchiveStatus* status = job.Update(m_owner, m_context);
            // The job stays Submitted, so its Update runs again on the next pump.
            if (status == ArchiveStatus::Pending) {
                node = next;
                continue;
            }
            if (status == ArchiveStatus::Missing) {
                FinishWithoutTask(job, AssetJobResultCode::Failed);
                node = next;
                continue;
            }
            if (!job.m_input) {
                FinishWithoutTask(job, AssetJobResultCode::NoOutput);
                node = next;
                continue;
            }
            job.m_state.store(AssetJobState::NeedsTask, std::memory_order_release);
            state = AssetJobState::NeedsTask;
        }
        switch (state) {
            case AssetJobState::NeedsTask: {
                std::shared_ptr<AssetWorkerTask> task = job.CreateWorkerTask();
                // Queued must be stored before the push: once the entry is visible a worker may
                // take it at once, and StepJob ignores a job that is not Queued or Running. A
                // later store could also overwrite the worker's state.
                job.m_state.store(AssetJobState::Queued, std::memory_order_release);
                {
                    std::lock_guard<std::mutex> lock(m_queueMutex);
                    m_queue.PushBack(AssetWorkEntry{node->value.job, std::move(task)});
                }
                m_workSignal.notify_one();
                break;
            }
            case AssetJobState::WorkerFinished:
                // The acquire load that returned WorkerFinished pairs with the release store at
                // the end of StepJob, so the worker output and the code are complete here.
                if (job.ResultCode() != AssetJobResultCode::Ok) {
                    job.m_result.reset();
                } else {
                    job.m_result = job.TakeResult(job.m_workerOutput);
                }
                job.m_state.store(AssetJobState::Done, std::memory_order_release);
                m_pending.Erase(node);
                break;
            case AssetJobState::Done:
                m_pending.Erase(node);
                break;
            // Queued and Running jobs belong to whoever steps them; the pump leaves them alone.
            default:
                break;
        }
        node = next;
    }

    if (m_mainThreadStepping > 0) {
        // A task that answers Pending goes back to the queue and may be taken again in this loop,
        // so a lone one can use all ten steps. Jobs finished here become Done on the next pump, as
        // the walk above is over.
        for (int32_t step = 0; step < kMainThreadSteps; ++step) {
            AssetWorkEntry entry;
            {
                std::lock_guard<std::mutex> lock(m_queueMutex);
                if (m_queue.Empty()) {
                    break;
                }
                entry = m_queue.Take(m_queue.Front());
            }
            StepJob(entry);
        }
    }

    // Each entry is dropped outside the lock: a job's destructor may take long.
    for (;;) {
        AssetWorkEntry entry;
        {
            std::lock_guard<std::mutex> lock(m_releaseMutex);
            if (m_release.Empty()) {
                break;
            }
            entry = m_release.Take(m_release.Front());
        }
        entry.task.reset();
        entry.job.reset();
    }
}

// Runs without the queue lock. A job has one queue entry, taken out before the step, so two
// threads never run the same task at once.
void AssetWorkerPool::StepJob(AssetWorkEntry& entry) {
    AssetJob& job = *entry.job;
    AssetWorkerTask& task = *entry.task;
    if (job.IsCancelled()) {
        // The state is left as it is; the pump removes the job by its flag.
        return;
    }
    const AssetJobState state = job.State();
    if (state == AssetJobState::Queued) {
        if (TaskTakesJobInput(task.GetKind())) {
            // Bound on the first step only: a task that answered Pending comes back as Running and
            // keeps its input.
            task.m_input = job.m_input;
        }
        job.m_state.store(AssetJobState::Running, std::memory_order_release);
    } else if (state != AssetJobState::Running) {
        return;
    }
    const ArchiveStatus* status = task.Run(nullptr);
    if (status == ArchiveStatus::Pending) {
        // Back to the tail without a wake-up: the caller takes the next entry at once, so
        // running tasks take turns.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Pushes a copy, so the caller's entry still holds its references and a worker can pass
        // them to the release list.
        m_queue.PushBack(entry);
        return;
    }
    if (status == ArchiveStatus::Ready) {
        if (task.m_output) {
            job.m_workerOutput = task.m_output;
            job.m_resultCode.store(AssetJobResultCode::Ok, std::memory_order_relaxed);
        } else {
            job.m_workerOutput.reset();
            job.m_resultCode.store(AssetJobResultCode::NoOutput, std::memory_order_relaxed);
        }
    } else if (status == ArchiveStatus::Missing) {
        job.m_workerOutput.reset();
        job.m_resultCode.store(AssetJobResultCode::Failed, std::memory_order_relaxed);
    } else {
        return;
    }
    // Stored last, with release, so the relaxed stores and the output above are visible to the
    // pump once it sees this state.
    job.m_state.store(AssetJobState::WorkerFinished, std::memory_order_release);
}

void AssetWorkerPool::WorkerMain(WorkerStart* start) {
    AssetWorkerPool& pool = *start->pool;
    char name[32];
    std::snprintf(name, sizeof name, kNameFormat, static_cast<int>(start->index));
    SetCurrentThreadName(name);
    // The longest name, AssetWorker-7, has 13 characters, within the 15 that Linux allows for a
    // thread name.
    pthread_setname_np(pthread_self(), name);
    SmallBlockHeap::InitThread(kWorkerDefaultBlocks, 0);
    for (const WorkerPoolRow& row : kWorkerPools) {
        SmallBlockHeap::AddPool(row.blockSize, row.blocks, row.alignment);
    }

    for (;;) {
        AssetWorkEntry entry;
        {
            std::unique_lock<std::mutex> lock(pool.m_queueMutex);
            // Checked again after each wake-up, because another thread may have taken the entry
            // first or the wake-up may be spurious.
            while (pool.m_queue.Empty() && pool.IsRunning()) {
                pool.m_workSignal.wait(lock);
            }
            // Stopping comes before remaining work: entries still queued are not run, and Shutdown
            // drops them.
            if (!pool.IsRunning()) {
                break;
            }
            entry = pool.m_queue.Take(pool.m_queue.Front());
        }
        pool.StepJob(entry);
        {
            // The release list takes its references before the worker drops its own, so the
            // last reference of a job or task always ends on the main thread.
            std::lock_guard<std::mutex> lock(pool.m_releaseMutex);
            pool.m_release.PushBack(entry);
            // Cleared while the lock is held, so the pump cannot take and drop the listed copy
            // before this one is gone.
            entry = AssetWorkEntry{};
        }
    }
    SmallBlockHeap::CheckThreadPools();
    delete start;
    {
        std::lock_guard<std::mutex> lock(pool.m_queueMutex);
        // Counted under the mutex Shutdown waits with, so the exit cannot slip between its test
        // and its wait.
        ++pool.m_exitedWorkers;
    }
    pool.m_exitSignal.notify_all();
}

void AssetWorkerPool::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // A repeated call, such as the destructor's after an explicit Shutdown, ends here.
        if (!m_running.load(std::memory_order_relaxed) && m_threadCount == 0) {
            return;
        }
        // Changed under the queue mutex: a worker that has just seen the pool running is then
        // already waiting when the notification comes, and cannot miss it.
        m_running.store(false, std::memory_order_release);
    }
    m_workSignal.notify_all();
    // A running step may wait for work it handed to the main thread (GL buffer creation without
    // a deferring device): on the main thread, that work runs while the workers finish.
    BaseApp* app = GetRenderHALApplication();
    if (app != nullptr && IsMainThread()) {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        while (m_exitedWorkers < m_threadCount) {
            // Released while tasks run, because workers need this mutex to leave their loop and be
            // counted.
            lock.unlock();
            app->ProcessMainThreadTasks();
            lock.lock();
            // The wait is kept to 2 ms so that work a worker hands over in the meantime is soon
            // run, even if no worker exits.
            m_exitSignal.wait_for(lock, std::chrono::milliseconds(2),
                                  [this] { return m_exitedWorkers >= m_threadCount; });
        }
    }
    for (int32_t i = 0; i < m_threadCount; ++i) {
        if (m_threads[i].joinable()) {
            m_threads[i].join();
        }
    }
    m_threadCount = 0;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_exitedWorkers = 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_releaseMutex);
        // The lists are emptied only after the joins, when no worker can add to them, so the
        // references end on the calling thread. Jobs dropped here keep the state they had.
        m_release.Clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.Clear();
    }
    m_pending.Clear();
}

size_t AssetWorkerPool::QueuedEntries() const {
    // The count is a snapshot; workers may change the queue as soon as the lock is released.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.Size();
}

size_t AssetWorkerPool::ReleaseEntries() const {
    std::lock_guard<std::mutex> lock(m_releaseMutex);
    return m_release.Size();
}

}  // namespace mrv

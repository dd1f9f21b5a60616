// The named asset worker: a queue on the main thread, maps of the jobs in flight and their tasks
// under one lock, and the running tasks on the worker.
#include "client/assets/AssetWorkerService.h"

#include "core/log/Logger.h"
#include "core/thread/WorkerRegistry.h"

namespace mrv {

namespace {

// Writes the id high byte first, the order ReadId expects: id 258 becomes the bytes 0, 0, 1, 2.
// The unsigned copy keeps the shifts free of sign bits.
std::shared_ptr<PacketT> StartMessage(int32_t id)
{
    auto packet = std::make_shared<PacketT>(4);
    uint8_t* b = packet->Data();
    const uint32_t v = uint32_t(id);
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
    return packet;
}

// Puts the flag in byte 0 and so shifts the id one byte along: an output for id 258 gives 1, 0, 0,
// 1, 2, which HandleResult reads back with ReadId at offset 1.
std::shared_ptr<PacketT> FinishedMessage(bool output, int32_t id)
{
    auto packet = std::make_shared<PacketT>(5);
    uint8_t* b = packet->Data();
    const uint32_t v = uint32_t(id);
    b[0] = output ? 1 : 0;
    b[1] = uint8_t(v >> 24);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 8);
    b[4] = uint8_t(v);
    return packet;
}

int32_t ReadId(const PacketT& packet, size_t at)
{
    // Needs four whole bytes from the offset on: a 4-byte packet read at 1 gives -1 instead of
    // reading past its end.
    if (packet.Size() < at + 4) return -1;
    const uint8_t* b = packet.Data() + at;
    // Each byte is widened to unsigned before its shift, since a high byte of 128 or more shifted
    // by 24 would not fit a signed int.
    return int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]));
}

}  // namespace

AssetWorkerService::AssetWorkerService() : WorkerThread(0) { SetPeriod(1); }

AssetWorkerService::~AssetWorkerService()
{
    // m_running is not covered by m_mapLock, so it is emptied before the lock is taken.
    m_running.clear();
    std::lock_guard<std::mutex> lock(m_mapLock);
    m_tasks.clear();
    m_jobs.clear();
    m_queue.clear();
}

bool AssetWorkerService::InFlight(int32_t id)
{
    std::lock_guard<std::mutex> lock(m_mapLock);
    return m_jobs.count(id) != 0;
}

size_t AssetWorkerService::InFlightCount()
{
    std::lock_guard<std::mutex> lock(m_mapLock);
    return m_jobs.size();
}

void AssetWorkerService::Enqueue(std::shared_ptr<AssetJob> job)
{
    if (job == nullptr) return;
    // Every job gets an id of its own: one still in flight is skipped.
    int32_t id = TakeAssetJobId();
    // The maps are keyed by id, so reusing one in flight would overwrite another job's entries.
    // The search is bounded: at most 65536 further ids are taken.
    for (int32_t tries = 0; tries <= 65535 && InFlight(id); ++tries) id = TakeAssetJobId();
    job->m_id = id;
    job->m_state.store(AssetJobState::Queued, std::memory_order_release);
    m_queue.push_back(std::move(job));
}

void AssetWorkerService::Pump()
{
    if (!IsStarted()) return;
    // Dispatches in the order of Enqueue and stops at the first full check, leaving the rest
    // queued for a later call. With 30 jobs in flight and 5 queued, two go out and three wait.
    while (!m_queue.empty()) {
        {
            std::lock_guard<std::mutex> lock(m_mapLock);
            if (m_jobs.size() >= kMaxInFlight) return;
        }
        std::shared_ptr<AssetJob> job = std::move(m_queue.front());
        m_queue.pop_front();
        std::shared_ptr<AssetWorkerTask> task = job->CreateWorkerTask();
        const int32_t id = job->Id();
        {
            // Both entries must be in place before the start message is posted, because
            // ProcessTask finds the task by nothing but the id in that message.
            std::lock_guard<std::mutex> lock(m_mapLock);
            m_jobs[id] = job;
            m_tasks[id] = task;
        }
        PostTask(StartMessage(id));
    }
}

void AssetWorkerService::ProcessTask(const std::shared_ptr<PacketT>& packet)
{
    if (packet == nullptr) return;
    const int32_t id = ReadId(*packet, 0);
    // The subscript creates an empty entry for a new id. The reference stays valid while other ids
    // come and go, as map nodes do not move.
    std::shared_ptr<AssetWorkerTask>& running = m_running[id];
    std::shared_ptr<AssetJob> job;
    {
        std::lock_guard<std::mutex> lock(m_mapLock);
        auto task = m_tasks.find(id);
        if (task != m_tasks.end()) running = task->second;
        auto found = m_jobs.find(id);
        if (found != m_jobs.end()) job = found->second;
    }
    // An id without a task must not leave its empty entry behind: OnTick calls Run on each entry
    // without a null check.
    if (running == nullptr) {
        m_running.erase(id);
        return;
    }
    // The input is handed over once, when the task is bound, and only to kinds that take it; Run
    // later reads it from the task.
    if (job != nullptr && TaskTakesJobInput(running->GetKind())) running->m_input = job->m_input;
}

void AssetWorkerService::OnTick(uint64_t, float)
{
    for (auto it = m_running.begin(); it != m_running.end();) {
        const ArchiveStatus* status = it->second->Run(this);
        // Ready and Missing both end a task; with another status it stays in the map and runs
        // again on the next tick.
        if (status != ArchiveStatus::Ready && status != ArchiveStatus::Missing) {
            ++it;
            continue;
        }
        // Ready alone is not enough for the flag: a task may finish Ready with a null output, and
        // its job then ends as NoOutput.
        const bool output = status == ArchiveStatus::Ready && it->second->m_output != nullptr;
        // The id is copied first because erase destroys the entry. The erase also drops this map's
        // reference before the message goes out, while m_tasks still keeps the task and its output
        // alive for HandleResult.
        const int32_t id = it->first;
        it = m_running.erase(it);
        PostToMainThread(FinishedMessage(output, id));
    }
}

void AssetWorkerService::HandleResult(const std::shared_ptr<PacketT>& packet)
{
    if (packet == nullptr || packet->Size() < 5) return;
    const bool output = packet->Data()[0] == 1;
    const int32_t id = ReadId(*packet, 1);
    std::shared_ptr<AssetJob> job;
    std::shared_ptr<AssetWorkerTask> task;
    {
        // The lock covers only the lookups. The copied pointers keep job and task alive while
        // TakeResult runs without it.
        std::lock_guard<std::mutex> lock(m_mapLock);
        auto j = m_jobs.find(id);
        if (j != m_jobs.end()) job = j->second;
        auto t = m_tasks.find(id);
        if (t != m_tasks.end()) task = t->second;
    }
    // A second finished message for the same id ends here, since the first one erased both
    // entries.
    if (job == nullptr || task == nullptr) {
        Logger::Instance().Printf("Asset worker: a finished message for job %d, which is not in flight", int(id));
        return;
    }
    if (output) {
        std::shared_ptr<void> result = job->TakeResult(task->m_output);
        job->m_workerOutput.reset();
        job->m_resultCode.store(AssetJobResultCode::Ok, std::memory_order_release);
        job->m_state.store(AssetJobState::WorkerFinished, std::memory_order_release);
        job->m_result = std::move(result);
    } else {
        job->m_workerOutput.reset();
        job->m_resultCode.store(AssetJobResultCode::NoOutput, std::memory_order_release);
        job->m_state.store(AssetJobState::WorkerFinished, std::memory_order_release);
        job->m_result.reset();
    }
    // Done is stored last, with release order, so a thread that reads Done with acquire order also
    // sees the result code and m_result written before it.
    job->m_state.store(AssetJobState::Done, std::memory_order_release);
    {
        // Erasing the job is what frees its place under the limit of 32 for the next Pump.
        std::lock_guard<std::mutex> lock(m_mapLock);
        m_tasks.erase(id);
        m_jobs.erase(id);
    }
    // The job and its task go here, on the main thread.
    task.reset();
    job.reset();
}

WorkerThread* CreateAssetWorkerService() { return new AssetWorkerService(); }

void RegisterAssetWorkerThread()
{
    WorkerRegistry::Instance().RegisterWorker(AssetWorkerService::kTypeName, AssetWorkerService::kScriptName,
                                              [] { return CreateAssetWorkerService(); });
}

}  // namespace mrv

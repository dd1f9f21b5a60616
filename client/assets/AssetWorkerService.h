// The named asset worker "AssetWorkerThread": one worker thread that runs the worker tasks of
// asset jobs and talks to the main thread only through messages. The start message (main to
// worker) is the job id as a big-endian u32; the finished message (worker to main) is an output
// flag byte (1 the task has an output, 0 it has none or failed) and then the id. At most 32 jobs
// are in flight; a job enqueued runs to Done (cancelling does not stop it).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "client/assets/AssetJob.h"
#include "core/container/InPlaceNodePool.h"
#include "core/thread/WorkerThread.h"

namespace mrv {

class IAssetJobQueue {
public:
    virtual ~IAssetJobQueue() = default;
    virtual void Enqueue(std::shared_ptr<AssetJob> job) = 0;
    virtual void Pump() = 0;
};

class AssetWorkerService final : public IAssetJobQueue, public WorkerThread {
public:
    static constexpr const char* kTypeName = "AssetWorkerThread";
    static constexpr const char* kScriptName = "tn2client-asset-worker.js";
    static constexpr size_t kMaxInFlight = 32;
    static constexpr size_t kInlineNodes = 32;

    AssetWorkerService();
    ~AssetWorkerService() override;

    // Main thread: the job waits in state Queued with the next free id.
    void Enqueue(std::shared_ptr<AssetJob> job) override;
    // Main thread, once per tick: dispatches queued jobs while fewer than 32 are in flight.
    void Pump() override;

    // Worker thread: a start message binds the job's task; each tick runs every bound task.
    void ProcessTask(const std::shared_ptr<PacketT>& packet) override;
    void OnTick(uint64_t nowNs, float elapsedSeconds) override;
    // Main thread: a finished message ends its job.
    void OnCallback(const std::shared_ptr<PacketT>& packet) override { HandleResult(packet); }
    void HandleResult(const std::shared_ptr<PacketT>& packet);

    size_t QueuedCount() const { return m_queue.size(); }
    size_t InFlightCount();

private:
    template <typename T>
    using NodePool = InPlaceNodePool<kTreeNodeBytes<std::pair<const int32_t, std::shared_ptr<T>>>, kInlineNodes>;
    template <typename T>
    using IdMap = std::map<int32_t, std::shared_ptr<T>, std::less<int32_t>,
                           PoolAllocator<std::pair<const int32_t, std::shared_ptr<T>>, NodePool<T>>>;

    bool InFlight(int32_t id);

    std::deque<std::shared_ptr<AssetJob>> m_queue;
    std::mutex m_mapLock;
    NodePool<AssetJob> m_jobPool;
    NodePool<AssetWorkerTask> m_taskPool;
    NodePool<AssetWorkerTask> m_runningPool;
    IdMap<AssetJob> m_jobs{typename IdMap<AssetJob>::allocator_type(&m_jobPool)};
    IdMap<AssetWorkerTask> m_tasks{typename IdMap<AssetWorkerTask>::allocator_type(&m_taskPool)};
    // Worker thread only.
    IdMap<AssetWorkerTask> m_running{typename IdMap<AssetWorkerTask>::allocator_type(&m_runningPool)};
};

// Registers the worker type with the process-wide registry: "AssetWorkerThread", its script
// name and a factory that makes an AssetWorkerService (nothing in the client starts one).
void RegisterAssetWorkerThread();
WorkerThread* CreateAssetWorkerService();

}  // namespace mrv

// The asset workers: named threads ("AssetWorker-0", ...) that run the asset build jobs off the
// Main thread, over the archive store and the definition manager.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mrv {

class ArchiveStore;
class DefinitionManager;

class AssetWorkerPool {
public:
    static constexpr const char* kNameFormat = "AssetWorker-%d";

    // Starts threadCount workers.
    AssetWorkerPool(ArchiveStore* store, DefinitionManager* definitions, int32_t threadCount, int32_t flags,
                    int32_t jobCapacity, int32_t resultCapacity);
    // Shuts the pool down when that was not done.
    ~AssetWorkerPool();
    AssetWorkerPool(const AssetWorkerPool&) = delete;
    AssetWorkerPool& operator=(const AssetWorkerPool&) = delete;

    // Queues a job for the next free worker; false once the pool is shut down.
    bool Post(std::function<void()> job);
    // Clears the running flag, wakes and joins the workers and frees the jobs still queued.
    void Shutdown();

    bool IsRunning() const;
    size_t ThreadCount() const { return m_threads.size(); }
    size_t QueuedJobs() const;
    ArchiveStore* Store() const { return m_store; }
    DefinitionManager* Definitions() const { return m_definitions; }
    int32_t JobCapacity() const { return m_jobCapacity; }
    int32_t ResultCapacity() const { return m_resultCapacity; }

private:
    void Run(int32_t index);

    ArchiveStore* m_store;
    DefinitionManager* m_definitions;
    int32_t m_flags;
    int32_t m_jobCapacity;
    int32_t m_resultCapacity;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_running = true;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
};

}  // namespace mrv

#include "client/assets/AssetWorkerPool.h"

#include <pthread.h>

#include <cstdio>

#include "core/thread/Thread.h"

namespace mrv {

AssetWorkerPool::AssetWorkerPool(ArchiveStore* store, DefinitionManager* definitions, int32_t threadCount,
                                 int32_t flags, int32_t jobCapacity, int32_t resultCapacity)
    : m_store(store),
      m_definitions(definitions),
      m_flags(flags),
      m_jobCapacity(jobCapacity),
      m_resultCapacity(resultCapacity) {
    for (int32_t i = 0; i < threadCount; ++i) {
        m_threads.emplace_back([this, i] { Run(i); });
    }
}

AssetWorkerPool::~AssetWorkerPool() { Shutdown(); }

bool AssetWorkerPool::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_running || !job) {
            return false;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void AssetWorkerPool::Shutdown() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = false;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) {
        if (t.joinable()) {
            t.join();
        }
    }
    m_threads.clear();
    std::deque<std::function<void()>> left;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        left.swap(m_jobs);
    }
}

bool AssetWorkerPool::IsRunning() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_running;
}

size_t AssetWorkerPool::QueuedJobs() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_jobs.size();
}

void AssetWorkerPool::Run(int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, kNameFormat, static_cast<int>(index));
    SetCurrentThreadName(name);
    pthread_setname_np(pthread_self(), name);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [&] { return !m_running || !m_jobs.empty(); });
            if (!m_running) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

}  // namespace mrv

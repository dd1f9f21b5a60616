// The disk cache's shared state: group and scan states, the request and result lists.
#include "client/content/ArchiveCache.h"

#include <chrono>

namespace mrv {

ArchiveCache::ArchiveCache(std::string cacheSetName, ArchiveList& archives, const LanguageRecord* language)
    : m_cacheSetName(std::move(cacheSetName)), m_archives(archives), m_language(language)
{
}

ArchiveCache::~ArchiveCache() { Stop(); }

GroupCacheState ArchiveCache::GetGroupState(uint32_t archive, int32_t group)
{
    const uint32_t a = archive % kArchiveNumberLimit;
    std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
    const size_t slot = size_t(int64_t(group) + 1);
    return slot < m_groupStates[a].size() ? m_groupStates[a][slot] : GroupCacheState::NotCached;
}

void ArchiveCache::SetGroupState(uint32_t archive, int32_t group, GroupCacheState state)
{
    const uint32_t a = archive % kArchiveNumberLimit;
    std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
    const size_t slot = size_t(int64_t(group) + 1);
    if (slot < m_groupStates[a].size()) {
        m_groupStates[a][slot] = state;
    }
}

void ArchiveCache::ResizeGroupStates(uint32_t archive, uint32_t slots)
{
    const uint32_t a = archive % kArchiveNumberLimit;
    std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
    m_groupStates[a].resize(slots, GroupCacheState::Unknown);
}

uint32_t ArchiveCache::GroupStateCount(uint32_t archive)
{
    const uint32_t a = archive % kArchiveNumberLimit;
    std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
    return uint32_t(m_groupStates[a].size());
}

void ArchiveCache::SetMissingGroups(uint32_t archive, uint32_t count)
{
    const uint32_t a = archive % kArchiveNumberLimit;
    std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
    m_missingGroups[a] = count;
}

uint32_t ArchiveCache::MissingGroups(uint32_t archive) const
{
    const uint32_t a = archive % kArchiveNumberLimit;
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(m_archiveMutex[a]));
    return m_missingGroups[a];
}

void ArchiveCache::MarkFreshIndex(uint32_t archive) { m_freshIndex[archive % kArchiveNumberLimit].store(true); }

void ArchiveCache::AppendRequest(CacheRequest request)
{
    m_requestsReceived.fetch_add(1);
    const uint32_t a = request.archive % kArchiveNumberLimit;
    const bool read = request.kind == CacheRequestKind::Read;
    const uint32_t cls = request.requestClass & 3;
    {
        std::lock_guard<std::mutex> lock(m_incomingMutex);
        m_incoming.push_back(std::move(request));
    }
    m_queuedReads[a].fetch_add(read ? 1 : 0);
    m_queuedByClass[cls].fetch_add(1);
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_wake.notify_all();
}

void ArchiveCache::TakeIncoming(std::vector<CacheRequest>& out)
{
    std::lock_guard<std::mutex> lock(m_incomingMutex);
    out.swap(m_incoming);
    m_incoming.clear();
}

size_t ArchiveCache::IncomingCount()
{
    std::lock_guard<std::mutex> lock(m_incomingMutex);
    return m_incoming.size();
}

void ArchiveCache::SetDeadlines(int64_t closeFilesAtMs, int64_t serveByMs)
{
    m_closeFilesAtMs.store(closeFilesAtMs);
    m_serveByMs.store(serveByMs);
}

void ArchiveCache::PostResult(CacheResult result)
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    m_results.push_back(std::move(result));
    m_resultSignal.notify_all();
}

void ArchiveCache::TakeResults(std::vector<CacheResult>& out)
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    out.swap(m_results);
    m_results.clear();
}

bool ArchiveCache::WaitForResult(int64_t deadlineNs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline{std::chrono::nanoseconds(deadlineNs)};
    std::unique_lock<std::mutex> lock(m_resultMutex);
    return m_resultSignal.wait_until(lock, deadline, [this] { return !m_results.empty(); });
}

void ArchiveCache::Start()
{
    if (m_started.exchange(true)) {
        return;
    }
    m_stop.store(false);
    m_startCount.fetch_add(1);
}

void ArchiveCache::Stop()
{
    m_stop.store(true);
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wake.notify_all();
    }
    m_started.store(false);
}

}  // namespace mrv

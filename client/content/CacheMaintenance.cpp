// Maintenance on the cache thread: the start-up scan of an archive's file, validation sweeps
// after a new archive index, compaction of files with free pages, and the size total.
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "client/content/ArchiveCache.h"
#include "core/container/SharedPacket.h"
#include "core/thread/Thread.h"

namespace mrv {

namespace {

int OnVacuumRow(void* context, int columns, char** values, char** names)
{
    auto* record = static_cast<CacheFileRecord*>(context);
    for (int i = 0; i < columns; ++i) {
        if (names[i] != nullptr && values[i] != nullptr && std::string(names[i]) == "page_count") {
            const uint32_t value = uint32_t(std::strtoul(values[i], nullptr, 10));
            if (value != record->pageCount) {
                record->pageCount = value;
                record->owner->MarkTotalForRecount();
            }
        }
    }
    return 0;
}

}  // namespace

bool ArchiveCache::CoreHolds(const IndexPair& indexes, int64_t group)
{
    const CacheIndexView& index = *indexes.index;
    const CacheIndexView& core = *indexes.core;
    return index.GroupCrc(group) != -1 && core.GroupCrc(group) == index.GroupCrc(group) &&
           core.GroupVersion(group) == index.GroupVersion(group);
}

void ArchiveCache::MarkNewFile(uint32_t archive)
{
    std::atomic<CacheScanState>& state = m_scanState[archive];
    CacheScanState current = state.load();
    if (current == CacheScanState::ScanLoad) {
        // The store counted this scan; a scan that only marks is never taken off by it.
        if (state.compare_exchange_strong(current, CacheScanState::ScanMark)) {
            m_scansOutstanding.fetch_sub(1);
        }
    } else if (current == CacheScanState::ScanNone || current == CacheScanState::ScanReady) {
        state.compare_exchange_strong(current, CacheScanState::ScanMark);
    }
}

bool ArchiveCache::RunStartupScans()
{
    bool ran = false;
    for (uint32_t a = 0; a < kArchiveNumberLimit && !m_stop.load(); ++a) {
        const CacheScanState state = m_scanState[a].load();
        if (state != CacheScanState::ScanLoad && state != CacheScanState::ScanMark) {
            continue;
        }
        if (m_primary[a].archive < 0 || m_claim[a].load() == kMoveClaim) {
            continue;
        }
        IndexPair indexes;
        if (!IndexUsable(a, indexes)) {
            continue;
        }
        StartupScan(a);
        ran = true;
    }
    return ran;
}

void ArchiveCache::QueueScanDelete(uint32_t archive, int32_t group)
{
    SetGroupState(archive, group, GroupCacheState::Busy);
    m_activity.fetch_add(1);
    CacheRequest request;
    request.kind = CacheRequestKind::Delete;
    request.archive = archive;
    request.group = group;
    request.requestClass = 2;
    request.urgent = true;
    const ArchiveInfo* info = m_archives.Get(archive);
    request.storageForm = info != nullptr ? info->storageForm : 1;
    AppendIncomingHoldingWork(std::move(request));
    const int64_t now = NowMs();
    SetDeadlines(now + kQuietMs, now + kCloseAfterMs);
    Wake();
}

void ArchiveCache::StartupScan(uint32_t archive)
{
    const uint32_t a = archive;
    CacheFileRecord& primary = m_primary[a];
    SetCurrentArchive(int32_t(a));
    if (primary.openPending != 0) {
        primary.EnsureOpen();
    }
    const CacheScanState state = m_scanState[a].load();
    const bool load = state == CacheScanState::ScanLoad;
    IndexPair indexes = Indexes(a);
    const CacheIndexView& index = *indexes.index;
    const ArchiveInfo* info = m_archives.Get(a);
    const uint32_t form = info != nullptr ? info->storageForm : 1;

    std::map<int64_t, GroupCacheState> pairs;
    for (uint32_t id : index.groupIds) {
        pairs[id] = GroupCacheState::NotCached;
    }
    std::vector<CacheResult> results;
    // A file left without disk cache counts as empty.
    if (primary.disabled == 0) {
        int code = 0;
        sqlite3_stmt* statement = primary.Prepare(CacheFileRecord::kScanSelect, &code);
        if (statement == nullptr) {
            // Tried again in the next pass, with nothing changed.
            SetCurrentArchive(-1);
            return;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const int64_t key = sqlite3_column_int64(statement, 3);
            const int32_t version = sqlite3_column_int(statement, 1);
            const int32_t crc = sqlite3_column_int(statement, 2);
            const int32_t indexCrc = index.GroupCrc(key);
            const int32_t indexVersion = index.GroupVersion(key);
            if (version == indexVersion && crc == int32_t(uint32_t(indexCrc) + form)) {
                if (!load) {
                    pairs[key] = GroupCacheState::Cached;
                    continue;
                }
                RowForm rowForm;
                rowForm.storageForm = uint8_t(form);
                rowForm.crc = uint32_t(indexCrc);
                rowForm.indexUsable = true;
                rowForm.fileCount = index.FileCount(key);
                std::shared_ptr<PacketT> data = CreateSharedPacket(0);
                const void* blob = sqlite3_column_blob(statement, 0);
                const int bytes = sqlite3_column_bytes(statement, 0);
                if (DecodeRow(static_cast<const uint8_t*>(blob), size_t(bytes), rowForm, *data)) {
                    pairs[key] = GroupCacheState::Cached;
                    CacheResult result;
                    result.kind = CacheRequestKind::Read;
                    result.archive = a;
                    result.group = int32_t(key);
                    result.version = uint32_t(version);
                    result.crc = uint32_t(indexCrc);
                    result.requestClass = 0;
                    result.urgent = true;
                    result.preloaded = true;
                    result.fromCore = false;
                    result.storageForm = uint8_t(form);
                    result.code = CacheResult::kFound;
                    data->position = 0;
                    result.data = std::move(data);
                    results.push_back(std::move(result));
                } else {
                    // A row that cannot be decoded is no cached group.
                    pairs[key] = GroupCacheState::NotCached;
                    QueueScanDelete(a, int32_t(key));
                }
            } else if (key > index.maxGroupId) {
                continue;
            } else if (indexCrc == -1 || indexCrc == 0) {
                QueueScanDelete(a, int32_t(key));
            } else {
                pairs[key] = GroupCacheState::NotCached;
            }
        }
        sqlite3_reset(statement);
    }
    primary.Close();
    // A group the core file holds in the same version is served from there: it is no missing
    // group, and the read goes to the core file.
    if (HasCoreFile(a) && indexes.core != nullptr && indexes.core->loaded) {
        for (auto it = pairs.begin(); it != pairs.end();) {
            if (it->second == GroupCacheState::NotCached && CoreHolds(indexes, it->first)) {
                it = pairs.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!results.empty()) {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        for (CacheResult& result : results) {
            m_results.push_back(std::move(result));
        }
        if (m_resultWaiters != 0) {
            m_resultSignal.notify_all();
        }
    }
    uint32_t notCached = 0;
    {
        std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
        std::vector<GroupCacheState>& states = m_groupStates[a];
        for (const auto& [key, value] : pairs) {
            const size_t slot = size_t(key + 1);
            if (slot >= states.size() || states[slot] == GroupCacheState::Busy) {
                continue;
            }
            states[slot] = value;
            if (value == GroupCacheState::NotCached) {
                ++notCached;
            }
        }
        if (load) {
            missingGroups[a] = 0;
        } else {
            missingGroups[a] = notCached;
        }
    }
    m_scanState[a].store(load ? CacheScanState::ScanLoaded : CacheScanState::ScanReady);
    SetCurrentArchive(-1);
}

int32_t ArchiveCache::FindSweepCandidate()
{
    std::lock_guard<std::mutex> lock(m_workMutex);
    bool any = false;
    int32_t candidate = -1;
    for (uint32_t a = 0; a < kArchiveNumberLimit; ++a) {
        const CacheFileRecord& record = m_primary[a];
        // A file left without disk cache has no rows to sweep until the next start, which
        // still finds the sweep due.
        if (record.sweepNeeded.load() == 0 || record.disabled.load() != 0) {
            continue;
        }
        any = true;
        if (candidate < 0 && record.busy.load() == 0 && record.writable != 0 && record.archive >= 0 &&
            m_claim[a].load() == 0) {
            candidate = int32_t(a);
        }
    }
    m_sweepPending.store(any ? 1 : 0);
    if (candidate >= 0) {
        m_claim[size_t(candidate)].store(uint8_t(kThreadNumber));
    }
    return candidate;
}

bool ArchiveCache::SweepStep(uint32_t archive)
{
    const uint32_t a = archive;
    CacheFileRecord& primary = m_primary[a];
    SetCurrentArchive(int32_t(a));
    bool progress = false;
    if (maintenanceAllowed.load() == 0 || NowMs() < m_quietUntilMs.load()) {
        m_claim[a].store(0);
        return false;
    }
    if (primary.openPending != 0) {
        primary.EnsureOpen();
    }
    primary.busy.store(1);
    primary.stopSweep.store(0);
    primary.busySinceMs = 0;
    primary.busyOwner = GetCurrentThreadId();
    if (primary.openPending != 0) {
        primary.EnsureOpen();
    }
    IndexPair indexes;
    sqlite3_stmt* statement = nullptr;
    if (m_scanState[a].load() == CacheScanState::ScanReady) {
        primary.sweepNeeded.store(0);
        progress = true;
    } else if (IndexUsable(a, indexes) && primary.connection != nullptr) {
        const CacheIndexView& index = *indexes.index;
        const ArchiveInfo* info = m_archives.Get(a);
        const uint32_t form = info != nullptr ? info->storageForm : 1;
        bool merge = false;
        if (sqlite3_prepare_v2(primary.connection, "SELECT KEY, CRC, VERSION FROM cache", -1, &statement, nullptr) ==
            SQLITE_OK) {
            std::vector<GroupCacheState> copy;
            {
                std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
                copy = m_groupStates[a];
            }
            for (;;) {
                if (primary.stopSweep.load() != 0) {
                    break;
                }
                if (moveInProgress.load() != 0) {
                    merge = true;
                    break;
                }
                if (maintenanceAllowed.load() != 0 && NowMs() < m_quietUntilMs.load()) {
                    // An urgent read came in: given up for now, started over later.
                    primary.busySinceMs = 0;
                    break;
                }
                const int rc = sqlite3_step(statement);
                if (rc != SQLITE_ROW) {
                    if (rc != SQLITE_DONE) {
                        primary.NoteCode(rc, false);
                    }
                    merge = !(m_stop.load() || primary.stopSweep.load() != 0);
                    break;
                }
                const int64_t key = sqlite3_column_int64(statement, 0);
                const int32_t crc = sqlite3_column_int(statement, 1);
                const int32_t version = sqlite3_column_int(statement, 2);
                const size_t slot = size_t(key + 1);
                if (key <= index.maxGroupId && key >= 0 && slot < copy.size() && copy[slot] == GroupCacheState::Unknown) {
                    const bool valid =
                        crc == int32_t(uint32_t(index.GroupCrc(key)) + form) && version == index.GroupVersion(key);
                    copy[slot] = valid ? GroupCacheState::Cached : GroupCacheState::NotCached;
                }
            }
            if (merge) {
                std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
                std::vector<GroupCacheState>& states = m_groupStates[a];
                const bool core = HasCoreFile(a) && indexes.core != nullptr && indexes.core->loaded;
                for (size_t slot = 0; slot < states.size(); ++slot) {
                    if (states[slot] == GroupCacheState::Unknown &&
                        !(core && slot > 0 && copy[slot] != GroupCacheState::Cached && CoreHolds(indexes, int64_t(slot) - 1))) {
                        const GroupCacheState seen = slot < copy.size() ? copy[slot] : GroupCacheState::Unknown;
                        states[slot] = seen == GroupCacheState::Unknown ? GroupCacheState::NotCached : seen;
                    }
                }
                uint32_t missing = 0;
                for (uint32_t id : index.groupIds) {
                    const size_t slot = size_t(id) + 1;
                    if (slot < states.size() && states[slot] == GroupCacheState::NotCached) {
                        ++missing;
                    }
                }
                missingGroups[a] = missing;
                primary.sweepNeeded.store(0);
                progress = true;
            }
        }
        sqlite3_finalize(statement);
        primary.Close();
    }
    primary.busy.store(0);
    primary.busyOwner = 0;
    m_claim[a].store(0);
    SetCurrentArchive(-1);
    return progress;
}

bool ArchiveCache::TryCompaction()
{
    if (compactionDisabled.load() != 0 || NowMs() < m_compactionDeadlineMs.load()) {
        return false;
    }
    if (!m_compactionMutex.try_lock()) {
        return false;
    }
    if (NowMs() < m_compactionDeadlineMs.load()) {
        m_compactionMutex.unlock();
        return false;
    }
    m_compactionDeadlineMs.store(NowMs() + kCompactionDelayMs);
    // Every primary file whose counts are known from an open in this lifetime; closed ones are
    // opened again for the VACUUM (idle files are closed long before 15 s pass).
    std::vector<std::pair<uint32_t, uint32_t>> candidates;
    for (uint32_t a = 0; a < kArchiveNumberLimit; ++a) {
        const CacheFileRecord& record = m_primary[a];
        const uint32_t freePages = record.freelistCount.load();
        const uint32_t pages = record.pageCount.load();
        if (record.archive < 0 || record.disabled != 0 || record.compacted != 0 || freePages == 0 || pages == 0 ||
            record.openOk.load() == 0) {
            continue;
        }
        const uint32_t share = uint32_t(uint64_t(freePages) * 100 / pages);
        if (share >= 5) {
            candidates.emplace_back(a, share);
        }
    }
    if (candidates.empty()) {
        compactionDisabled.store(1);
        m_compactionMutex.unlock();
        return false;
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    const uint32_t a = candidates.front().first;
    m_compactionMutex.unlock();
    {
        // Claimed like a request, under the work mutex, so the move thread cannot take the
        // archive between the test and the claim.
        std::lock_guard<std::mutex> lock(m_workMutex);
        uint8_t free = 0;
        if (!m_claim[a].compare_exchange_strong(free, uint8_t(kThreadNumber))) {
            return false;
        }
    }
    bool compacted = false;
    if (m_compactionMutex.try_lock()) {
        SetCurrentArchive(int32_t(a));
        CacheFileRecord& record = m_primary[a];
        if (record.openPending != 0 || record.connection == nullptr) {
            record.EnsureOpen();
        }
        if (record.connection != nullptr) {
            const int rc = sqlite3_exec(record.connection, "VACUUM; PRAGMA page_count;", &OnVacuumRow, &record, nullptr);
            if (rc != SQLITE_OK) {
                record.NoteCode(rc, false);
            } else {
                record.freelistCount = 0;
                record.compacted = 1;
                compacted = true;
            }
        }
        m_compactionDeadlineMs.store(NowMs() + kCompactionDelayMs);
        m_compactionMutex.unlock();
        SetCurrentArchive(-1);
    }
    m_claim[a].store(0);
    return compacted;
}

void ArchiveCache::RecountTotal()
{
    uint64_t total = 0;
    for (uint32_t a = 0; a < kArchiveNumberLimit; ++a) {
        total += uint64_t(m_primary[a].pageSize.load()) * m_primary[a].pageCount.load();
        total += uint64_t(m_core[a].pageSize.load()) * m_core[a].pageCount.load();
    }
    m_totalSize.store(total);
    s_processTotalSize.store(total);
    m_lastRecountMs = SteadyMs();
    m_totalMarked.store(false);
}

}  // namespace mrv

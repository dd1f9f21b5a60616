// The disk cache's face towards the archive store: per-archive group states and scan states, the
// locked list of incoming cache requests, the locked list of results with its signal, and the
// wake-up of the cache thread. The cache files and the thread that serves the requests sit
// behind this face.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/content/ArchiveRegistration.h"
#include "core/config/ProductTables.h"
#include "core/container/Packet.h"

namespace mrv {

enum class GroupCacheState : uint8_t { Unknown = 0, Cached = 1, NotCached = 2, Busy = 3 };

enum class CacheScanState : uint8_t { ScanNone = 0, ScanLoad = 1, ScanMark = 2, ScanLoaded = 3, ScanReady = 4 };

enum class CacheRequestKind : uint8_t { Read = 0, Write = 1 };

// Group -1 is the archive index.
struct CacheRequest {
    CacheRequestKind kind = CacheRequestKind::Read;
    uint32_t archive = 0;
    int32_t group = -1;
    uint32_t version = 0;
    uint32_t crc = 0;
    uint32_t requestClass = 2;
    bool urgent = false;
    bool preloaded = false;
    bool fromCore = false;
    uint8_t storageForm = 1;
    std::shared_ptr<PacketT> data;  // writes only
};

struct CacheResult {
    static constexpr int32_t kFound = 1;

    CacheRequestKind kind = CacheRequestKind::Read;
    uint32_t archive = 0;
    int32_t group = -1;
    uint32_t version = 0;
    uint32_t crc = 0;
    uint32_t requestClass = 2;
    bool urgent = false;
    bool preloaded = false;
    bool fromCore = false;
    int32_t code = 0;
    std::shared_ptr<PacketT> data;  // the decoded bytes when found
};

class ArchiveCache {
public:
    static constexpr uint32_t kIncomingMergeLimit = 9999;

    ArchiveCache(std::string cacheSetName, ArchiveList& archives, const LanguageRecord* language);
    ~ArchiveCache();
    ArchiveCache(const ArchiveCache&) = delete;
    ArchiveCache& operator=(const ArchiveCache&) = delete;

    // Group states, under the archive's mutex; ids beyond the array count as NotCached.
    GroupCacheState GetGroupState(uint32_t archive, int32_t group);
    void SetGroupState(uint32_t archive, int32_t group, GroupCacheState state);
    // New slots are Unknown, existing ones keep their state.
    void ResizeGroupStates(uint32_t archive, uint32_t slots);
    uint32_t GroupStateCount(uint32_t archive);
    void SetMissingGroups(uint32_t archive, uint32_t count);
    uint32_t MissingGroups(uint32_t archive) const;

    bool HasCoreFile(uint32_t archive) const { return m_hasCoreFile[archive % kArchiveNumberLimit].load(); }
    void SetHasCoreFile(uint32_t archive, bool has) { m_hasCoreFile[archive % kArchiveNumberLimit].store(has); }
    // The primary record of the archive holds an index fresh from the network or the file.
    void MarkFreshIndex(uint32_t archive);
    bool HasFreshIndex(uint32_t archive) const { return m_freshIndex[archive % kArchiveNumberLimit].load(); }

    CacheScanState GetScanState(uint32_t archive) const { return m_scanState[archive % kArchiveNumberLimit].load(); }
    void SetScanState(uint32_t archive, CacheScanState state) { m_scanState[archive % kArchiveNumberLimit].store(state); }
    std::atomic<int32_t>& ScansOutstanding() { return m_scansOutstanding; }

    // Store side: appends a request (counting it per archive and class) and wakes the thread.
    void AppendRequest(CacheRequest request);
    // Cache side: takes every incoming request.
    void TakeIncoming(std::vector<CacheRequest>& out);
    size_t IncomingCount();
    uint64_t RequestsReceived() const { return m_requestsReceived.load(); }
    uint32_t QueuedReads(uint32_t archive) const { return m_queuedReads[archive % kArchiveNumberLimit].load(); }
    // Urgent reads move the two wake-up deadlines (frame-clock milliseconds).
    void SetDeadlines(int64_t closeFilesAtMs, int64_t serveByMs);
    int64_t CloseFilesAtMs() const { return m_closeFilesAtMs.load(); }
    int64_t ServeByMs() const { return m_serveByMs.load(); }

    // Cache side: appends a result and signals anyone waiting for results.
    void PostResult(CacheResult result);
    // Store side: takes the whole result list.
    void TakeResults(std::vector<CacheResult>& out);
    // Waits until a result is listed or the steady-clock deadline passes; true when one is.
    bool WaitForResult(int64_t deadlineNs);

    // The thread's life: Stop sets the stop flag, wakes and ends the thread; Start prepares the
    // files again and begins a new thread. The store calls them for its resets.
    void Start();
    void Stop();
    bool IsStarted() const { return m_started.load(); }
    uint32_t StartCount() const { return m_startCount.load(); }
    bool StopRequested() const { return m_stop.load(); }

    void SetLoadingDone(bool done) { m_loadingDone.store(done); }
    bool LoadingDone() const { return m_loadingDone.load(); }
    bool IsPrimaryInstance() const { return m_primaryInstance; }

    const std::string& CacheSetName() const { return m_cacheSetName; }

private:
    std::string m_cacheSetName;
    ArchiveList& m_archives;
    const LanguageRecord* m_language;
    bool m_primaryInstance = true;

    std::array<std::mutex, kArchiveNumberLimit> m_archiveMutex;
    std::array<std::vector<GroupCacheState>, kArchiveNumberLimit> m_groupStates;
    std::array<uint32_t, kArchiveNumberLimit> m_missingGroups{};
    std::array<std::atomic<bool>, kArchiveNumberLimit> m_hasCoreFile{};
    std::array<std::atomic<bool>, kArchiveNumberLimit> m_freshIndex{};
    std::array<std::atomic<CacheScanState>, kArchiveNumberLimit> m_scanState{};
    std::atomic<int32_t> m_scansOutstanding{0};

    std::mutex m_incomingMutex;
    std::vector<CacheRequest> m_incoming;
    std::atomic<uint64_t> m_requestsReceived{0};
    std::array<std::atomic<uint32_t>, kArchiveNumberLimit> m_queuedReads{};
    std::array<std::atomic<uint32_t>, 4> m_queuedByClass{};
    std::atomic<int64_t> m_closeFilesAtMs{0};
    std::atomic<int64_t> m_serveByMs{0};

    std::mutex m_resultMutex;
    std::condition_variable m_resultSignal;
    std::vector<CacheResult> m_results;

    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_started{false};
    std::atomic<uint32_t> m_startCount{0};
    std::atomic<bool> m_loadingDone{false};
};

}  // namespace mrv

// The archive store: every content query is answered from memory (Ready, Pending or Missing),
// misses become disk-cache reads or queued network requests within the per-kind limits, queued
// requests leave as worker tasks once per tick, and the worker's messages (master index and its
// HTTP copy, archive indexes, group answers, connection reports) are applied on the Main thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "client/content/ArchiveCache.h"
#include "client/content/ArchiveIndex.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ContentTypes.h"
#include "client/content/ContentWorker.h"
#include "client/content/GroupCache.h"
#include "client/content/GroupRequest.h"
#include "client/content/MasterIndex.h"
#include "core/config/ProductTables.h"
#include "core/container/Packet.h"
#include "core/crypto/PublicKeyFile.h"

namespace mrv {

enum IndexRequestState : uint32_t {
    IndexIdle = 0,
    IndexCacheRead = 1,
    IndexRequested = 2,
    IndexArrived = 3,
};

class ArchiveStore {
public:
    static constexpr uint32_t kArchiveSlots = kArchiveNumberLimit;
    static constexpr uint32_t kClassCount = 4;
    // Sent and not yet answered, per kind.
    static constexpr uint32_t kMaxInFlight = 500;
    // A new request of a kind is dropped while more than this are in flight.
    static constexpr uint32_t kDropAboveInFlight = 1500;
    static constexpr uint32_t kMaxCacheReads = 9998;
    // A master index that fails its signature, and an HTTP copy whose fetch failed, are asked
    // for again no sooner than this.
    static constexpr int64_t kMasterIndexRetryMs = 1000;
    // The longest GetFile with wait waits for the disk cache.
    static constexpr int64_t kWaitLimitMs = 5000;

    // The client application builds one store at game start. configureTask is the worker's
    // Configure task (posted once the worker runs); a non-empty HTTP base URL in it makes the
    // store wait for the HTTP copy of the master index. With diskCacheEnabled clear there is
    // no ArchiveCache and TryCacheRead answers false.
    ArchiveStore(std::shared_ptr<ContentWorker> worker, std::shared_ptr<PacketT> configureTask,
                 std::string cacheSetName, ArchiveList& archives, const RsaPublicKey& masterIndexKey,
                 const LanguageRecord* contentLanguage, bool diskCacheEnabled = true);
    // Stops and joins the worker first, then frees the caches, queues and indexes.
    ~ArchiveStore();
    ArchiveStore(const ArchiveStore&) = delete;
    ArchiveStore& operator=(const ArchiveStore&) = delete;

    // Content queries (Main thread). cls is the request class (0 most important); urgent asks
    // for the content in memory, else a prefetch only fills the disk cache.
    bool IsIndexReady(const ArchiveInfo& info);
    // Always Pending: starts loading the archive's index unless that is under way.
    const ArchiveStatus* RequestIndex(uint32_t archive, const ArchiveInfo& info);
    const ArchiveStatus* GetFileStatus(const ArchiveInfo& info, uint32_t group, uint32_t file,
                                       const RequestClass* cls, bool urgent);
    // Ready: out shares the group's bytes (position 0); take also removes it from memory.
    const ArchiveStatus* GetGroup(std::shared_ptr<PacketT>& out, const ArchiveInfo& info, uint32_t group,
                                  const RequestClass* cls, bool urgent, bool take);
    // Ready: out holds the file's bytes (a single-file group is shared, not copied; takeSingle
    // then removes it from memory). wait waits for a disk-cache read it started, at most
    // kWaitLimitMs, on the cache's result signal.
    const ArchiveStatus* GetFile(std::shared_ptr<PacketT>& out, const ArchiveInfo& info, uint32_t group,
                                 uint32_t file, const RequestClass* cls, bool urgent, bool takeSingle, bool wait);

    // Request machinery.
    void QueueGroupRequest(const ArchiveInfo& info, uint32_t group, uint32_t cls, bool urgent);
    // True when the disk cache took (or already has) the read of group (-1: the index).
    bool TryCacheRead(const ArchiveInfo& info, int32_t group, uint32_t cls, bool deliver);
    void QueueCacheRead(uint32_t archive, int32_t group, const ArchiveIndex& record, uint8_t storageForm,
                        uint32_t cls, bool urgent, bool fromCore);
    void QueueCacheWrite(uint32_t archive, int32_t group, std::shared_ptr<PacketT> data, uint32_t crc,
                         uint32_t version, uint8_t storageForm);
    // Applies the disk cache's results (Main thread).
    void ApplyArrivedResults();

    // Once per logic tick, Main thread: configure, master-index steps, cache results, ageing and
    // the sending of queued requests.
    void Update();
    // A worker message, position at its kind byte.
    void HandleMessage(PacketT& message);
    void PostWorkerByte(uint8_t kind);

    // Content resets. The disk cache's restart waits (a tick at a time) for a cache folder move
    // that runs.
    void DropMasterIndex();
    void ResetCaches();
    void DeleteCaches();
    void SetCacheLoadingDone(bool done);

    // Read by the client state machine and the debug displays.
    uint32_t ConnectionAttempts() const { return m_connectionAttempts; }
    uint32_t ConnectionStatus() const { return m_connectionStatus; }
    bool ContentActivity() const { return m_contentActivity; }
    uint32_t UrgentInFlight() const { return m_urgentInFlight.load(); }
    uint32_t PrefetchInFlight() const { return m_prefetchInFlight.load(); }
    uint32_t UrgentSent() const { return m_urgentSent; }
    uint32_t PrefetchSent() const { return m_prefetchSent; }
    bool DiskCacheEnabled() const { return m_diskCacheEnabled; }
    bool MasterIndexRequested() const { return m_masterIndexRequested; }
    const MasterIndex* GetMasterIndex() const { return m_masterIndex.get(); }
    const MasterIndex* GetHttpMasterIndex() const { return m_httpMasterIndex.get(); }
    bool HttpMasterIndexWanted() const { return m_httpMasterIndexWanted; }
    IndexRequestState GetIndexRequestState(uint32_t archive) const { return IndexRequestState(m_indexRequestState[archive]); }
    const ArchiveIndex& GetIndex(uint32_t archive) const { return m_index[archive]; }
    const ArchiveIndex& GetCoreIndex(uint32_t archive) const { return m_coreIndex[archive]; }
    // The archive's index is loaded, and its core index too when it has a core file.
    bool AreIndexesReady(uint32_t archive) const { return archive < kArchiveSlots && IsIndexLoaded(archive); }
    ContentWorker* GetWorker() const { return m_worker.get(); }
    GroupCache* GetGroupCache() { return m_groupCache.get(); }
    ArchiveCache* GetArchiveCache() { return m_archiveCache.get(); }
    // A cache folder move runs: a quit waits for it.
    bool IsCacheMoveInProgress() const { return m_archiveCache != nullptr && m_archiveCache->IsMoveInProgress(); }
    uint32_t CacheReadCount(uint32_t cls) const { return m_cacheReadCount[cls]; }
    // The queued request of a group (sent or not), or null.
    std::shared_ptr<GroupRequest> FindRequest(uint32_t archive, uint32_t group);
    size_t QueuedRequestCount(uint32_t cls);

private:
    struct CacheRead {
        uint32_t requestClass;
        bool deliver;
    };

    void InitArchiveMutexes();
    void DestroyMutexes();
    void SetMasterIndex(std::unique_ptr<MasterIndex> index);
    // Pending when the archive's index is not usable yet (it starts loading it).
    bool PassIndexGate(const ArchiveInfo& info, const ArchiveStatus*& status);
    // The archive's index is loaded, and so is its core index when the disk cache has a core file.
    bool IsIndexLoaded(uint32_t archive) const;
    // Copies a file (or shares a single-file group) from memory; false when not cached.
    bool ExtractFile(std::shared_ptr<PacketT>& out, uint32_t archive, uint32_t group, uint32_t file, bool takeSingle);
    void PostFetchIndex(uint32_t archive);
    std::shared_ptr<PacketT> BuildFetchGroup(const GroupRequest& request) const;
    void AnswerBookkeeping(uint32_t archive, uint32_t group, bool urgent, uint8_t code);
    // Restarts the cache thread now, or on a later Update while a folder move runs.
    void RestartCacheThread(bool forgetScans, bool deletePrimaryFiles);
    // True when no restart is left waiting.
    bool RetryCacheRestart();
    // Hands the archive's index records to the disk cache, which checks rows against them.
    void PublishIndexes(uint32_t archive);

    void HandleMasterIndex(PacketT& message);
    void HandleIndexResult(PacketT& message);
    void HandleGroupResult(PacketT& message);
    void HandleHttpMasterIndex(PacketT& message);

    std::shared_ptr<ContentWorker> m_worker;
    std::shared_ptr<PacketT> m_pendingWorkerMessage;
    uint32_t m_connectionAttempts = 0;
    uint32_t m_connectionStatus = 0;
    std::string m_cacheSetName;
    ArchiveList& m_archives;
    const RsaPublicKey& m_masterIndexKey;
    std::unique_ptr<GroupCache> m_groupCache;
    std::unique_ptr<ArchiveCache> m_archiveCache;
    // Main thread only.
    std::array<std::map<int32_t, CacheRead>, kArchiveSlots> m_cacheReads;
    std::array<uint32_t, kClassCount> m_cacheReadCount{};
    std::array<std::mutex, kClassCount> m_classMutex;
    std::unique_ptr<std::array<std::mutex, kArchiveSlots>> m_archiveMutex;
    std::array<std::map<uint32_t, std::shared_ptr<GroupRequest>>, kArchiveSlots> m_requestsByArchive;
    std::array<std::set<std::shared_ptr<GroupRequest>>, kClassCount> m_requestsByClass;
    bool m_contentActivity = false;
    std::atomic<uint32_t> m_urgentInFlight{0};
    std::atomic<uint32_t> m_prefetchInFlight{0};
    uint32_t m_urgentSent = 0;
    uint32_t m_prefetchSent = 0;
    bool m_masterIndexRequested = false;
    int64_t m_masterIndexRetryAtMs = 0;
    std::unique_ptr<MasterIndex> m_masterIndex;
    bool m_httpMasterIndexRequested = false;
    int64_t m_httpMasterIndexRetryAtMs = 0;
    bool m_httpMasterIndexWanted = false;
    std::unique_ptr<MasterIndex> m_httpMasterIndex;
    std::array<uint32_t, kArchiveSlots> m_indexRequestState{};
    std::array<ArchiveIndex, kArchiveSlots> m_index;
    std::array<ArchiveIndex, kArchiveSlots> m_coreIndex;
    std::array<ArchiveIndex, kArchiveSlots> m_expectedIndex;
    bool m_diskCacheEnabled;
    const LanguageRecord* m_contentLanguage;
    bool m_restartPending = false;
    bool m_restartForgetsScans = false;
    bool m_restartDeletesFiles = false;
};

}  // namespace mrv

// The disk cache: one SQLite file per archive (and a read-only core file beside it), the cache
// thread "SQLCache-1" that serves the store's read and write requests in batches, and its
// maintenance (start-up scans, validation sweeps, compaction, size totals). The store reaches
// it only through the locked operations below; database connections are used on the cache
// thread alone.
#pragma once

#include <pthread.h>
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/content/ArchiveRegistration.h"
#include "client/content/CacheRow.h"
#include "core/config/ProductTables.h"
#include "core/container/Packet.h"
#include "core/file/IFolderChangeListener.h"
#include "core/file/Path.h"

namespace mrv {

class ArchiveIndex;
class ArchiveCache;
class CrashException;

enum class GroupCacheState : uint8_t { Unknown = 0, Cached = 1, NotCached = 2, Busy = 3 };

enum class CacheScanState : uint8_t { ScanNone = 0, ScanLoad = 1, ScanMark = 2, ScanLoaded = 3, ScanReady = 4 };

enum class CacheRequestKind : uint8_t { Read = 1, Write = 2, Delete = 3, Commit = 4 };

// Group -1 is the archive index (and the group of a Commit).
struct CacheRequest {
    CacheRequestKind kind = CacheRequestKind::Read;
    uint32_t archive = 0;
    int32_t group = -1;
    uint32_t version = 0;
    uint32_t crc = 0;  // the index's CRC, without the storage form
    uint32_t requestClass = 2;
    bool urgent = false;
    bool preloaded = false;
    bool fromCore = false;
    uint8_t storageForm = 1;
    std::shared_ptr<PacketT> data;  // writes only
};

struct CacheResult {
    static constexpr int32_t kFound = 1;
    static constexpr int32_t kNotCached = 2;
    static constexpr int32_t kFailed = 3;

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
    int32_t code = 0;
    std::shared_ptr<PacketT> data;  // the decoded bytes when found
};

// One cache file: its connection, flags and cached statements. Used by the cache thread only.
struct CacheFileRecord {
    enum Statement : uint32_t {
        kPageCount,
        kFreelistCount,
        kInsert,
        kIndexInsert,
        kSelect,
        kIndexSelect,
        kScanSelect,
        kDelete,
        kIndexDelete,
        kBegin,
        kEnd,
        kStatementCount
    };

    ArchiveCache* owner = nullptr;
    int32_t archive = -1;
    std::atomic<uint8_t> openOk{0};
    std::atomic<uint8_t> sweepNeeded{0};
    std::atomic<uint8_t> busy{0};
    std::atomic<uint8_t> stopSweep{0};
    int64_t busySinceMs = 0;
    uint8_t openPending = 1;
    int32_t writable = 0;  // 0 core, 1 primary, 2 primary with a core companion
    uint8_t recreate = 0;
    uint8_t inTransaction = 0;
    uint64_t busyOwner = 0;
    std::string path;
    // Read across records by the recount and the compaction check, also while the move thread
    // reopens the file.
    std::atomic<uint32_t> pageSize{0};
    std::atomic<uint32_t> pageCount{0};
    std::atomic<uint32_t> freelistCount{0};
    uint8_t compacted = 0;
    int32_t pragmaSelector = 0;
    // Opening failures in a row; at kOpenAttempts the file is left alone until the next start
    // (the load tracker reads the flag on the Main thread).
    uint32_t openFailures = 0;
    std::atomic<uint8_t> disabled{0};
    sqlite3* connection = nullptr;
    std::array<sqlite3_stmt*, kStatementCount> statements{};

    bool IsCore() const { return writable == 0; }
    // Prepared once and kept; null (with the code) when preparing fails.
    sqlite3_stmt* Prepare(Statement which, int* code);
    bool EnsureOpen();
    bool OpenDatabase();
    bool Close();
    bool Begin();
    bool Commit();
    void RefreshSize();
    // A failed SQLite call on this file (db: a handle being opened, else the connection); a
    // storage failure's cause reaches the owner's notice.
    void NoteCode(int code, bool fromOpen, sqlite3* db = nullptr);
    // Forgets the file's settings once it is closed for good (a restart).
    void Reset();
};

class ArchiveCache : public IFolderChangeListener {
public:
    static constexpr uint32_t kIncomingMergeLimit = 9999;
    static constexpr uint32_t kThreadNumber = 1;
    static constexpr uint32_t kOpenAttempts = 3;
    static constexpr int64_t kQuietMs = 2000;
    static constexpr int64_t kCloseAfterMs = 750;
    static constexpr int64_t kCompactionDelayMs = 15000;
    static constexpr int64_t kRecountPeriodMs = 5000;
    static constexpr int kIdleWaitMs = 500;
    // An iteration that could do nothing waits this long (or until woken) before the next.
    static constexpr int kBackoffWaitMs = 20;
    // SQL text of the two tables, executed as one text.
    static const char* const kCreateTables;
    static constexpr uint32_t kApplicationId = 1919903828;
    static constexpr uint32_t kUserVersion = 2;

    // Listens for cache folder changes from construction on.
    ArchiveCache(std::string cacheSetName, ArchiveList& archives, const LanguageRecord* language);
    // Stops listening, waits for a running move, stops and joins the thread, closes every file.
    ~ArchiveCache() override;
    ArchiveCache(const ArchiveCache&) = delete;
    ArchiveCache& operator=(const ArchiveCache&) = delete;

    // ---- Store side (Main thread unless said otherwise) ----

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
    // A new archive index arrived for a writable primary file: its rows are swept again.
    void MarkFreshIndex(uint32_t archive);
    bool HasFreshIndex(uint32_t archive) const;
    // The primary file was opened (its open ok flag); read by the load tracker without a lock.
    bool PrimaryFileOpen(uint32_t archive) const { return m_primary[archive % kArchiveNumberLimit].openOk.load() != 0; }
    // The primary file could not be opened and is left alone until the next start.
    bool PrimaryFileDisabled(uint32_t archive) const
    {
        return m_primary[archive % kArchiveNumberLimit].disabled.load() != 0;
    }
    // Test hook: the primary file counts as not yet opened until the cache opens it again.
    void ClearPrimaryOpenForTesting(uint32_t archive) { m_primary[archive % kArchiveNumberLimit].openOk.store(0); }

    CacheScanState GetScanState(uint32_t archive) const { return m_scanState[archive % kArchiveNumberLimit].load(); }
    void SetScanState(uint32_t archive, CacheScanState state);
    std::atomic<int32_t>& ScansOutstanding() { return m_scansOutstanding; }

    // The index records the cache thread checks rows against, replaced whole by the Main thread
    // whenever the store's records change. Without a master index no archive is usable.
    void PublishIndexes(uint32_t archive, const ArchiveIndex& index, const ArchiveIndex& coreIndex);
    void SetMasterIndexPresent(bool present);
    // The cache thread needs an archive's index: the store asks for it on its next update.
    bool TakeIndexWanted(uint32_t archive) { return m_indexWanted[archive % kArchiveNumberLimit].exchange(false); }

    // Producers: append a request (counting it per archive, kind and class) and wake the thread.
    void AppendRequest(CacheRequest request);
    size_t IncomingCount();
    size_t QueueLength();
    uint64_t RequestsReceived() const { return m_requestsReceived.load(); }
    // Requests queued since the debug display last looked; it reads and zeroes it.
    int32_t TakeActivity() { return m_activity.exchange(0); }
    uint32_t QueuedReads(uint32_t archive) const;
    // An urgent read moves both deadlines (the cache's clock, milliseconds).
    void SetDeadlines(int64_t quietUntilMs, int64_t closeAfterMs);
    int64_t QuietUntilMs() const { return m_quietUntilMs.load(); }
    int64_t CloseAfterMs() const { return m_closeAfterMs.load(); }

    // Moves every incoming request to the work list and orders it. Any thread.
    void MergeIncoming();
    // Takes every incoming request out (for a test that plays the cache thread).
    void TakeIncoming(std::vector<CacheRequest>& out);

    // Cache side: appends a result and signals anyone waiting for results.
    void PostResult(CacheResult result);
    // Store side: takes the whole result list.
    void TakeResults(std::vector<CacheResult>& out);
    // Waits until a result is listed or the steady-clock deadline passes; true when one is.
    bool WaitForResult(int64_t deadlineNs);

    // Prepares the file set and starts the cache thread; does nothing while one runs. Both wait
    // for a folder move that runs, which works on the same records.
    void Start();
    // Sets stop, wakes the thread and joins it.
    void Stop();
    // Stop, then Start (between them the scan states go back to ScanNone with forgetScans, and
    // the primary files are deleted with deletePrimaryFiles). Never waits for a folder move:
    // false, with nothing done, while one runs.
    bool TryRestart(bool forgetScans, bool deletePrimaryFiles);
    bool IsStarted() const { return m_runningCount.load() > 0; }
    uint32_t StartCount() const { return m_startCount.load(); }
    bool StopRequested() const { return m_stop.load(); }

    void SetLoadingDone(bool done) { loadingDone.store(done ? 1 : 0); }
    bool LoadingDone() const { return loadingDone.load() != 0; }
    void SetMaintenanceAllowed(bool allowed) { maintenanceAllowed.store(allowed ? 1 : 0); }
    bool IsPrimaryInstance() const { return m_primaryInstance; }

    const std::string& CacheSetName() const { return m_cacheSetName; }
    // The cache-set folder: the cache folder joined with the cache-set name.
    std::string CachePath() const;
    // The file of an archive (core or primary); makes the translate folder when needed.
    std::string BuildFilePath(uint32_t archive, bool core);
    // Deletes the primary files of archives 0 to 61 (the thread must be stopped).
    void DeletePrimaryFiles();

    // Sum of page size x page count over every primary and core file, as last recounted.
    uint64_t TotalSize() const { return m_totalSize.load(); }
    // The same total of the cache that recounted last, 0 once it is gone: for a thread that
    // cannot reach the store (the launcher's disk-usage answer).
    static uint64_t ProcessTotalSize() { return s_processTotalSize.load(); }
    void MarkTotalForRecount() { m_totalMarked.store(true); }
    // Statement texts reach the test hook through here.
    void Trace(int32_t archive, const char* sql);
    bool Tracing();
    // Says on standard error (and in the log) that the disk cache failed at what on path for
    // the errno cause, once per cause for this cache: a full disk or a read-only folder names
    // its cause once, not once per archive.
    void SayStorageFailure(int error, const char* what, const std::string& path);

    // The clock the deadlines are kept in (the frame clock unless a test injects another).
    using Clock = int64_t (*)();
    void SetClock(Clock clock) { m_clock.store(clock); }
    int64_t NowMs() const { return m_clock.load()(); }

    // ---- Folder move (thread "Kv5Cache-Move") ----
    static constexpr int64_t kMoveDeadlineMs = 10000;
    static constexpr int kMoveRetryPauseMs = 10;
    static constexpr uint8_t kMoveClaim = 255;
    // Moves every primary file from the old cache-set folder to the new one on a thread of its
    // own and returns at once; nothing happens when the old folder is not the one in use.
    virtual void MoveCacheFiles(const std::string& oldFolder, const std::string& newFolder);
    void OnCacheFolderChanged(const Path& oldFolder, const Path& newFolder) override;
    void OnUserFolderChanged(const Path&, const Path&) override {}
    bool IsMoveInProgress() const { return moveInProgress.load() != 0; }
    // Waits for every move thread started so far.
    void JoinMoveThreads();

    // ---- Test hooks ----
    // Process-wide: Start begins no thread and touches no file, so a test can play the thread.
    static void RunWithoutThreadForTesting(bool on) { s_withoutThread.store(on); }
    // Called with (archive, statement text) for every statement the cache files run.
    using TraceHook = std::function<void(int32_t archive, const char* sql)>;
    void SetTraceHookForTesting(TraceHook hook);
    // The next request served faults (a real invalid access) inside cache work.
    void SetFaultForTesting(bool fault) { m_faultForTesting.store(fault); }
    // Without the private pools the thread's SQLite blocks come from the allocator stack.
    void SetPrivatePoolsForTesting(bool on) { m_privatePools.store(on); }

    // Permission flags the game client writes with plain stores.
    std::atomic<uint8_t> maintenanceAllowed{1};
    std::atomic<uint8_t> loadingDone{1};
    std::atomic<uint8_t> moveInProgress{0};
    std::atomic<uint8_t> compactionDisabled{0};
    // Per archive: groups not known to be valid in the cache (under the archive's mutex).
    std::array<uint32_t, kArchiveNumberLimit> missingGroups{};

private:
    friend struct CacheFileRecord;

    using IndexView = std::shared_ptr<const CacheIndexView>;
    struct IndexPair {
        IndexView index;
        IndexView core;
    };
    // Counters of one list for one archive.
    struct KindCounters {
        uint32_t reads = 0;
        uint32_t writes = 0;  // Write and Commit
        uint32_t deletes = 0;
    };

    // The archive the calling thread works on (-1 none), read by the fault guard.
    static void SetCurrentArchive(int32_t archive);
    static int32_t CurrentArchive();
    static void* ThreadEntry(void* self);
    void CacheThreadMain(uint32_t number);
    void RunGuarded(uint32_t number);
    void CloseAllGuarded();
    static bool OnFault(const CrashException& report, void* cache, int64_t value);
    void Run();
    void CloseAll();
    // Start and Stop with the move mutex held.
    void StartHoldingMove();
    void StopHoldingMove();

    void PrepareFileSet();
    void DeleteUnregisteredFiles();
    void RemoveMarker(const std::string& markerPath);

    // Index gate from the cache thread: true with the archive's records when usable; else the
    // store is asked (on the Main thread) to load what is missing.
    bool IndexUsable(uint32_t archive, IndexPair& out);
    IndexPair Indexes(uint32_t archive);

    // Work list, with the work mutex held.
    void CountWork(const CacheRequest& request, int delta);
    static KindCounters& CounterOf(std::array<KindCounters, kArchiveNumberLimit>& table, const CacheRequest& r);
    static void Bump(std::array<KindCounters, kArchiveNumberLimit>& table, const CacheRequest& r, int delta);
    void PushWork(CacheRequest request, bool front);
    bool MoreUrgentIncoming(uint32_t requestClass);
    // Appends to the incoming list without taking the work mutex (its holder merges first).
    void AppendIncomingHoldingWork(CacheRequest request);
    void MergeLocked();

    void Process(CacheRequest& request);
    void ServeRead(CacheRequest& request);
    void ServeWrite(CacheRequest& request);
    // Outcome of one row operation.
    enum class RowOutcome { Done, Requeued, Failed };
    RowOutcome WriteRow(CacheFileRecord& record, CacheRequest& request, bool lockWorkList);
    RowOutcome DeleteRow(CacheFileRecord& record, CacheRequest& request, bool lockWorkList);
    void Requeue(CacheRequest request, bool lockWorkList);
    // Recreates a record marked for it, at once.
    void RecreateIfMarked(CacheFileRecord& record);
    void ForgetCachedStates(uint32_t archive);
    void SetGroupStateKeepBusy(uint32_t archive, int32_t group, GroupCacheState state, bool onlyIfBusy);
    // DecodeRow with the archive's index for the form-2 file count.
    bool DecodeStoredRow(uint32_t archive, int32_t group, uint8_t storageForm, uint32_t crc, const void* blob,
                         size_t size, PacketT& out);

    // Maintenance (CacheMaintenance.cpp).
    // True when a scan ran.
    bool RunStartupScans();
    void StartupScan(uint32_t archive);
    void QueueScanDelete(uint32_t archive, int32_t group);
    // The core file holds the group in the version the current index names.
    static bool CoreHolds(const IndexPair& indexes, int64_t group);
    int32_t FindSweepCandidate();
    // True when the sweep got on with its rows.
    bool SweepStep(uint32_t archive);
    // True when a file was compacted.
    bool TryCompaction();
    void RecountTotal();
    int64_t SteadyMs() const;

    void Wake();
    void WaitForWake(int milliseconds);
    // The primary file did not exist: a scan has nothing to load.
    void MarkNewFile(uint32_t archive);
    // The core file is unusable: the archive is served from its primary file alone.
    void DropCoreFile(uint32_t archive);

    struct MoveArguments {
        ArchiveCache* cache;
        std::string oldFolder;
        std::string newFolder;
        uint64_t turn;  // moves run in the order they were asked for
    };
    struct MoveItem {
        uint32_t archive;
        std::string target;
        int32_t error = 0;
    };
    static void* MoveThreadEntry(void* arguments);
    // With the move mutex held.
    void MoveCacheFilesThreadMain(const std::string& oldFolder, const std::string& newFolder);
    // One attempt at one file: 0 on success, else the error code to report.
    bool MoveOneFile(const std::string& from, const std::string& to, int32_t& error);
    // The folder an archive's primary file lies in: the cache-set folder, or the old one for a
    // file a move has left behind.
    std::string PrimaryFolder(uint32_t archive) const;
    std::string BuildFilePathIn(std::string folder, uint32_t archive, bool core);

    std::string m_cacheSetName;
    ArchiveList& m_archives;
    const LanguageRecord* m_language;
    bool m_primaryInstance = true;

    std::array<CacheFileRecord, kArchiveNumberLimit> m_primary;
    std::array<CacheFileRecord, kArchiveNumberLimit> m_core;
    std::array<std::mutex, kArchiveNumberLimit> m_archiveMutex;
    std::array<std::vector<GroupCacheState>, kArchiveNumberLimit> m_groupStates;
    std::array<std::atomic<uint8_t>, kArchiveNumberLimit> m_claim{};
    std::array<std::atomic<bool>, kArchiveNumberLimit> m_hasCoreFile{};
    std::array<std::atomic<CacheScanState>, kArchiveNumberLimit> m_scanState{};
    std::atomic<int32_t> m_scansOutstanding{0};
    std::array<IndexPair, kArchiveNumberLimit> m_indexes;
    std::atomic<bool> m_masterPresent{false};
    std::array<std::atomic<bool>, kArchiveNumberLimit> m_indexWanted{};

    std::atomic<bool> m_stop{false};
    std::atomic<int32_t> m_runningCount{0};
    std::atomic<uint32_t> m_startCount{0};
    pthread_t m_thread{};
    bool m_threadJoinable = false;

    // The cache-set folder in use and, per archive, the folder of a file a move left behind.
    mutable std::mutex m_pathMutex;
    std::string m_cachePath;
    std::array<std::string, kArchiveNumberLimit> m_leftBehind;
    // Moves run one at a time, and never while the thread starts or stops; their threads are
    // joined by the destructor.
    std::mutex m_moveMutex;
    // Moves are asked for in the order of the folder changes; each waits for its turn, so a
    // later change never runs first and finds the files not yet where it moves them from.
    std::condition_variable m_moveTurn;
    uint64_t m_movesDone = 0;  // under the move mutex
    std::mutex m_moveThreadsMutex;
    uint64_t m_movesAsked = 0;  // under the move threads mutex
    std::vector<pthread_t> m_moveThreads;

    std::mutex m_incomingMutex;
    std::deque<CacheRequest> m_incoming;
    std::atomic<uint32_t> m_incomingCount{0};
    std::array<KindCounters, kArchiveNumberLimit> m_incomingByArchive{};
    std::array<std::atomic<uint32_t>, 4> m_incomingByClass{};

    std::mutex m_workMutex;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_wakePending = false;
    std::deque<CacheRequest> m_work;
    std::atomic<uint32_t> m_workCount{0};
    std::array<KindCounters, kArchiveNumberLimit> m_workByArchive{};

    std::atomic<uint64_t> m_requestsReceived{0};
    std::atomic<int32_t> m_activity{0};
    std::atomic<int64_t> m_quietUntilMs{0};
    std::atomic<int64_t> m_closeAfterMs{0};
    std::atomic<int64_t> m_compactionDeadlineMs{0};
    std::atomic<uint8_t> m_sweepPending{1};
    std::mutex m_compactionMutex;

    std::mutex m_resultMutex;
    std::condition_variable m_resultSignal;
    std::vector<CacheResult> m_results;
    uint32_t m_resultWaiters = 0;  // under the result mutex

    std::atomic<uint64_t> m_totalSize{0};
    std::atomic<bool> m_totalMarked{true};
    int64_t m_lastRecountMs = 0;

    std::atomic<Clock> m_clock;
    std::vector<uint8_t> m_rowScratch;  // cache thread only
    std::mutex m_traceMutex;
    std::mutex m_storageFailureMutex;
    std::vector<int> m_storageFailuresSaid;
    std::shared_ptr<TraceHook> m_traceHook;
    std::atomic<bool> m_faultForTesting{false};
    std::atomic<bool> m_privatePools{true};
    static inline std::atomic<bool> s_withoutThread{false};
    static inline std::atomic<uint64_t> s_processTotalSize{0};
};

}  // namespace mrv

// The disk cache object: group and scan states, the request lists and their ordering, the cache
// thread with its fault guard, and the serving of reads, writes, deletes and commits.
#include "client/content/ArchiveCache.h"

#include <ftw.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "client/content/ArchiveIndex.h"
#include "core/assert/Assert.h"
#include "core/container/SharedPacket.h"
#include "core/crash/CrashException.h"
#include "core/crash/CrashGuard.h"
#include "core/crash/ErrorReporter.h"
#include "core/file/FileSystem.h"
#include "core/file/UserPaths.h"
#include "core/log/Logger.h"
#include "core/thread/Thread.h"
#include "core/time/FrameClock.h"
#include "heap/SmallBlockHeap.h"
#include "storage/SQLiteSetup.h"

namespace mrv {

// Run at each open, so it has to be harmless on a file that already has both tables. In cache the
// key is the group number; cache_index holds a single row under key 1, the archive's index, which
// requests name as group -1.
const char* const ArchiveCache::kCreateTables =
    "CREATE TABLE IF NOT EXISTS cache(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER);"
    "CREATE TABLE IF NOT EXISTS cache_index(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER);";

namespace {

const char* const kSettings =
    "PRAGMA page_size;PRAGMA page_count;PRAGMA freelist_count;PRAGMA temp_store=MEMORY;PRAGMA journal_mode=OFF;"
    "PRAGMA synchronous=OFF;PRAGMA auto_vacuum=NONE;";

// Prepare indexes this list with the Statement value, so the order here must follow that
// enumeration. The index statements carry their key in the text, so their parameters are numbered
// one lower than those of the group statements.
const char* const kStatementText[CacheFileRecord::kStatementCount] = {
    "PRAGMA page_count;",
    "PRAGMA freelist_count;",
    "INSERT OR REPLACE INTO cache(KEY,DATA,VERSION,CRC) VALUES(?,?,?,?);",
    "INSERT OR REPLACE INTO cache_index(KEY,DATA,VERSION,CRC) VALUES(1,?,?,?)",
    "SELECT DATA,VERSION,CRC FROM cache WHERE KEY = ?",
    "SELECT DATA,VERSION,CRC FROM cache_index WHERE KEY = 1",
    "SELECT DATA,VERSION,CRC,KEY FROM cache",
    "DELETE FROM cache WHERE KEY = ?",
    "DELETE FROM cache_index WHERE KEY = 1",
    "BEGIN",
    "END",
};

// The thread's private pools: size classes (block size, count, alignment), then further pools.
constexpr uint64_t kSizeClassPools[][3] = {{4, 256, 4},   {8, 1024, 8},  {16, 768, 16}, {32, 512, 32},
                                           {48, 256, 16}, {64, 128, 64}, {96, 128, 32}, {128, 512, 64}};
// The row with 2048 blocks of 4608 bytes is by far the largest, at 9 MiB. CacheThreadMain hands
// the rows to AddPool on the cache thread itself, and only when private pools are switched on.
constexpr uint64_t kLargePools[][3] = {{352, 128, 16},   {512, 16, 64},    {1024, 64, 64},  {2048, 32, 64},
                                       {4096, 32, 64},   {4608, 2048, 64}, {8192, 8, 64},   {16384, 8, 64},
                                       {32768, 2, 64},   {65536, 2, 64},   {131072, 4, 64}};
constexpr uint64_t kDefaultPoolBlocks = 128;

// SQLite keeps the primary code in the low byte of an extended one: 517 is 5 + 2 * 256 and masks
// to 5, SQLITE_BUSY. Callers put such a request back instead of counting it as failed.
bool IsBusyCode(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Sort key of the work list: commits, then group requests by class, then index requests.
int OrderKey(const CacheRequest& r)
{
    // The kind is tested before the group because a commit also carries group -1 and would
    // otherwise sort last. Commits lead because an archive with an open transaction gets nothing
    // else served until it ends.
    if (r.kind == CacheRequestKind::Commit) {
        return 0;
    }
    if (r.group == -1) {
        return 5;
    }
    return 1 + int(r.requestClass & 3);
}

// The archive the calling thread works on, for the fault guard: stored as archive + 2, 1 = none.
const char g_currentArchiveKey = 0;

// remove deletes files and empty directories alike, which suits a walk that visits the contents
// before their directory. A nonzero result ends the walk at the first entry that can't be removed.
int RemoveTreeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void WriteStderr(const char* text)
{
    // OnFault writes through here, so it uses plain write calls and no stdio buffer or lock. A
    // short write continues with the rest; an error drops what is left.
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) {
            return;
        }
        text += n;
        left -= size_t(n);
    }
}

int OnPragmaRow(void* context, int columns, char** values, char** names)
{
    auto* record = static_cast<CacheFileRecord*>(context);
    for (int i = 0; i < columns; ++i) {
        if (names[i] == nullptr || values[i] == nullptr) {
            continue;
        }
        const uint32_t value = uint32_t(std::strtoul(values[i], nullptr, 10));
        if (std::strcmp(names[i], "page_size") == 0) {
            record->pageSize = value;
        } else if (std::strcmp(names[i], "page_count") == 0) {
            if (record->pageCount != value) {
                record->pageCount = value;
                record->owner->MarkTotalForRecount();
            }
        } else if (std::strcmp(names[i], "freelist_count") == 0) {
            record->freelistCount = value;
        }
    }
    return 0;
}

int OnTrace(unsigned type, void* context, void*, void* text)
{
    // For this event SQLite passes the statement's SQL as the last argument; the record given at
    // registration supplies the archive number.
    if (type == SQLITE_TRACE_STMT && text != nullptr) {
        auto* record = static_cast<CacheFileRecord*>(context);
        record->owner->Trace(record->archive, static_cast<const char*>(text));
    }
    return 0;
}

}  // namespace

void ArchiveCache::SetCurrentArchive(int32_t archive)
{
    // The map is only touched when the value changes.
    static thread_local int32_t t_last = -2;
    // The remembered value starts at -2, which no caller means as an archive, so even a first call
    // with -1 reaches the map. Archive 5 is stored as 7 and no archive as 1.
    if (t_last != archive) {
        t_last = archive;
        ThreadLocalMap::Set(&g_currentArchiveKey, uintptr_t(int64_t(archive) + 2), nullptr);
    }
}

int32_t ArchiveCache::CurrentArchive()
{
    const uintptr_t value = ThreadLocalMap::Get(&g_currentArchiveKey);
    // Stored values 0 and 1 both mean no archive, so a thread whose entry reads as 0 is treated
    // like one that has cleared it.
    return value < 2 ? -1 : int32_t(value - 2);
}

// ---- Construction and store-side state ------------------------------------------------------

ArchiveCache::ArchiveCache(std::string cacheSetName, ArchiveList& archives, const LanguageRecord* language)
    : m_cacheSetName(std::move(cacheSetName)), m_archives(archives), m_language(language), m_clock(&FrameClock::NowMs)
{
    m_primaryInstance = GetInstanceIndex() == 0;
    // Instances other than the first start with sweeping and compaction switched off; Run checks
    // maintenanceAllowed and loadingDone before either.
    if (!m_primaryInstance) {
        maintenanceAllowed.store(0);
        loadingDone.store(0);
        compactionDisabled.store(1);
    }
    // The records call back into the cache through owner for paths, locks and recounts, so it is
    // set before the cache thread can exist.
    for (uint32_t a = 0; a < kArchiveNumberLimit; ++a) {
        m_primary[a].owner = this;
        m_core[a].owner = this;
        m_primary[a].writable = 1;
    }
    m_compactionDeadlineMs.store(NowMs() + kCompactionDelayMs);
    // Listening before the folder is read: a change from here on reaches MoveCacheFiles, and one
    // that came before is in the folder read. The path is written under its lock, so a move
    // started meanwhile compares against the folder read.
    AddFolderChangeListener(this);
    std::lock_guard<std::mutex> lock(m_pathMutex);
    std::string path = GetCacheFolder().c_str();
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    m_cachePath = path + m_cacheSetName;
}

ArchiveCache::~ArchiveCache()
{
    // No new move starts once this returns; a running one ends before the files are closed.
    RemoveFolderChangeListener(this);
    JoinMoveThreads();
    Stop();
    // A thread that never ran leaves nothing open; close whatever a test left behind.
    for (uint32_t a = 0; a < kArchiveNumberLimit; ++a) {
        m_primary[a].Close();
        m_core[a].Close();
    }
    s_processTotalSize.store(0);
}

GroupCacheState ArchiveCache::GetGroupState(uint32_t archive, int32_t group)
{
    const uint32_t a = archive % kArchiveNumberLimit;
    std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
    // Slot 0 belongs to the index, group -1, so group 7 is in slot 8. The sum is made in 64 bits
    // so the largest group number doesn't overflow, and a group below -1 turns into a huge slot
    // that the range check rejects.
    const size_t slot = size_t(int64_t(group) + 1);
    return slot < m_groupStates[a].size() ? m_groupStates[a][slot] : GroupCacheState::NotCached;
}

void ArchiveCache::SetGroupState(uint32_t archive, int32_t group, GroupCacheState state)
{
    const uint32_t a = archive % kArchiveNumberLimit;
    std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
    const size_t slot = size_t(int64_t(group) + 1);
    // A group outside the table is ignored without a word, and GetGroupState then reports it as
    // not cached. Both take the archive's mutex, so the caller must not hold it.
    if (slot < m_groupStates[a].size()) {
        m_groupStates[a][slot] = state;
    }
}

void ArchiveCache::ResizeGroupStates(uint32_t archive, uint32_t slots)
{
    const uint32_t a = archive % kArchiveNumberLimit;
    std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
    // Slots that remain keep their state and only added ones start as Unknown. The count includes
    // the index slot, which is why PrepareFileSet passes the number of groups plus one.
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
    missingGroups[a] = count;
}

uint32_t ArchiveCache::MissingGroups(uint32_t archive) const
{
    const uint32_t a = archive % kArchiveNumberLimit;
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(m_archiveMutex[a]));
    return missingGroups[a];
}

void ArchiveCache::MarkFreshIndex(uint32_t archive)
{
    // A primary record is always writable (1, or 2 beside a core file); its writable field
    // belongs to the cache thread, which lowers it when it drops the core file.
    m_primary[archive % kArchiveNumberLimit].sweepNeeded.store(1);
    // The archive's own flag is raised first, so a thread that sees this summary flag also finds
    // the archive it stands for.
    m_sweepPending.store(1);
}

bool ArchiveCache::HasFreshIndex(uint32_t archive) const
{
    return m_primary[archive % kArchiveNumberLimit].sweepNeeded.load() != 0;
}

void ArchiveCache::SetScanState(uint32_t archive, CacheScanState state)
{
    m_scanState[archive % kArchiveNumberLimit].store(state);
    if (state == CacheScanState::ScanLoad || state == CacheScanState::ScanMark) {
        Wake();
    }
}

void ArchiveCache::PublishIndexes(uint32_t archive, const ArchiveIndex& index, const ArchiveIndex& coreIndex)
{
    const uint32_t a = archive % kArchiveNumberLimit;
    // The views are built before the lock is taken, which keeps the lock short. Both are then
    // replaced together, so Indexes never hands out the index of one publication with the core
    // index of another.
    IndexPair pair{CacheIndexView::From(index), CacheIndexView::From(coreIndex)};
    {
        std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
        m_indexes[a] = std::move(pair);
    }
    Wake();
}

void ArchiveCache::SetMasterIndexPresent(bool present)
{
    m_masterPresent.store(present);
    Wake();
}

ArchiveCache::IndexPair ArchiveCache::Indexes(uint32_t archive)
{
    const uint32_t a = archive % kArchiveNumberLimit;
    std::lock_guard<std::mutex> lock(m_archiveMutex[a]);
    return m_indexes[a];
}

bool ArchiveCache::IndexUsable(uint32_t archive, IndexPair& out)
{
    // Without the master index the answer is no, and nothing is noted as wanted. With it, the
    // archive's index must be loaded, and the core index too if a core file exists; if one lacks,
    // m_indexWanted is raised. The pair may then be filled although the result is false.
    if (!m_masterPresent.load()) {
        return false;
    }
    out = Indexes(archive);
    const bool indexLoaded = out.index != nullptr && out.index->loaded;
    const bool coreLoaded = !HasCoreFile(archive) || (out.core != nullptr && out.core->loaded);
    if (indexLoaded && coreLoaded) {
        return true;
    }
    m_indexWanted[archive % kArchiveNumberLimit].store(true);
    return false;
}

uint32_t ArchiveCache::QueuedReads(uint32_t archive) const
{
    const uint32_t a = archive % kArchiveNumberLimit;
    return m_incomingByArchive[a].reads + m_workByArchive[a].reads;
}

void ArchiveCache::SetDeadlines(int64_t quietUntilMs, int64_t closeAfterMs)
{
    m_quietUntilMs.store(quietUntilMs);
    m_closeAfterMs.store(closeAfterMs);
}

void ArchiveCache::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        // The flag outlives the notification, so a wake sent while the thread is still working
        // ends its next wait at once. Several wakes before that wait count as one.
        m_wakePending = true;
    }
    m_wake.notify_all();
}

void ArchiveCache::WaitForWake(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_wakePending || m_stop.load(); });
    m_wakePending = false;
}

void ArchiveCache::SetTraceHookForTesting(TraceHook hook)
{
    std::lock_guard<std::mutex> lock(m_traceMutex);
    m_traceHook = hook ? std::make_shared<TraceHook>(std::move(hook)) : nullptr;
}

void ArchiveCache::Trace(int32_t archive, const char* sql)
{
    std::shared_ptr<TraceHook> hook;
    {
        std::lock_guard<std::mutex> lock(m_traceMutex);
        // The hook is copied under the lock and called without it, so it may replace itself
        // without a deadlock, and the copy keeps it alive until the call ends.
        hook = m_traceHook;
    }
    if (hook != nullptr) {
        (*hook)(archive, sql);
    }
}

bool ArchiveCache::Tracing()
{
    std::lock_guard<std::mutex> lock(m_traceMutex);
    return m_traceHook != nullptr;
}

int64_t ArchiveCache::SteadyMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Request lists --------------------------------------------------------------------------

ArchiveCache::KindCounters& ArchiveCache::CounterOf(std::array<KindCounters, kArchiveNumberLimit>& table,
                                                    const CacheRequest& r)
{
    return table[r.archive % kArchiveNumberLimit];
}

void ArchiveCache::Bump(std::array<KindCounters, kArchiveNumberLimit>& table, const CacheRequest& r, int delta)
{
    KindCounters& c = CounterOf(table, r);
    // Commits have no counter of their own and count as writes, so a nonzero write count does not
    // prove that a row is waiting. Each list change needs its matching call, or the counts drift
    // from the lists.
    uint32_t* field = r.kind == CacheRequestKind::Read     ? &c.reads
                      : r.kind == CacheRequestKind::Delete ? &c.deletes
                                                           : &c.writes;
    *field = uint32_t(int64_t(*field) + delta);
}

void ArchiveCache::AppendRequest(CacheRequest request)
{
    m_requestsReceived.fetch_add(1);
    m_activity.fetch_add(1);
    // Merging happens before the incoming mutex is taken because MergeIncoming needs both mutexes.
    // The count is read without the lock, so several appending threads can carry the list slightly
    // past the limit.
    if (m_incomingCount.load() >= kIncomingMergeLimit) {
        MergeIncoming();
    }
    {
        std::lock_guard<std::mutex> lock(m_incomingMutex);
        Bump(m_incomingByArchive, request, 1);
        // The mask keeps the class within the four counters. These are atomic so that
        // MoreUrgentIncoming can look at them without the incoming mutex.
        m_incomingByClass[request.requestClass & 3].fetch_add(1);
        m_incoming.push_back(std::move(request));
        m_incomingCount.fetch_add(1);
    }
    Wake();
}

void ArchiveCache::AppendIncomingHoldingWork(CacheRequest request)
{
    // Blocking here while holding the work mutex can't deadlock with MergeIncoming: that function
    // only tries for its second mutex and lets go of the first when it fails.
    std::lock_guard<std::mutex> lock(m_incomingMutex);
    // The caller holds the work mutex: make room by merging here instead of through
    // MergeIncoming, which would take that mutex again.
    if (m_incomingCount.load() >= kIncomingMergeLimit) {
        MergeLocked();
    }
    Bump(m_incomingByArchive, request, 1);
    m_incomingByClass[request.requestClass & 3].fetch_add(1);
    m_incoming.push_back(std::move(request));
    m_incomingCount.fetch_add(1);
}

size_t ArchiveCache::IncomingCount() { return m_incomingCount.load(); }

size_t ArchiveCache::QueueLength() { return size_t(m_incomingCount.load()) + m_workCount.load(); }

void ArchiveCache::MergeIncoming()
{
    // Both mutexes are needed, but it never blocks on one while holding the other. It waits for
    // one, tries the other, and on failure releases, yields and starts from the opposite side, so
    // callers that lock in another order can't be stuck against it.
    for (;;) {
        m_workMutex.lock();
        if (m_incomingMutex.try_lock()) {
            break;
        }
        m_workMutex.unlock();
        sched_yield();
        m_incomingMutex.lock();
        if (m_workMutex.try_lock()) {
            break;
        }
        m_incomingMutex.unlock();
        sched_yield();
    }
    MergeLocked();
    m_incomingMutex.unlock();
    m_workMutex.unlock();
}

void ArchiveCache::TakeIncoming(std::vector<CacheRequest>& out)
{
    std::lock_guard<std::mutex> lock(m_incomingMutex);
    // Hands the requests over in arrival order and bypasses the work list, so only the incoming
    // counters go down. Each entry is read for its counters before it is moved out.
    while (!m_incoming.empty()) {
        CacheRequest& r = m_incoming.front();
        Bump(m_incomingByArchive, r, -1);
        m_incomingByClass[r.requestClass & 3].fetch_sub(1);
        m_incomingCount.fetch_sub(1);
        out.push_back(std::move(r));
        m_incoming.pop_front();
    }
}

void ArchiveCache::MergeLocked()
{
    if (m_incoming.empty()) {
        return;
    }
    while (!m_incoming.empty()) {
        // The caller holds both mutexes. The counters of both lists are adjusted while the entry
        // is still whole, since moving it out comes afterwards.
        CacheRequest& r = m_incoming.front();
        Bump(m_incomingByArchive, r, -1);
        m_incomingByClass[r.requestClass & 3].fetch_sub(1);
        m_incomingCount.fetch_sub(1);
        Bump(m_workByArchive, r, 1);
        m_workCount.fetch_add(1);
        m_work.push_back(std::move(r));
        m_incoming.pop_front();
    }
    // The sort is stable, so requests with equal keys keep their order and a write followed by a
    // delete of the same class stays that way. A class 2 read, a commit, an index read and a class
    // 0 read have keys 3, 0, 5 and 1, and are served as commit, class 0, class 2, index.
    std::stable_sort(m_work.begin(), m_work.end(),
                     [](const CacheRequest& x, const CacheRequest& y) { return OrderKey(x) < OrderKey(y); });
}

void ArchiveCache::PushWork(CacheRequest request, bool front)
{
    // The caller must hold the work mutex. A request put at the back keeps that place only until
    // the next merge that brings something in, which sorts the whole list again.
    Bump(m_workByArchive, request, 1);
    m_workCount.fetch_add(1);
    if (front) {
        m_work.push_front(std::move(request));
    } else {
        m_work.push_back(std::move(request));
    }
}

bool ArchiveCache::MoreUrgentIncoming(uint32_t requestClass)
{
    // Lower numbers are more urgent: for class 2 it looks at classes 0 and 1, and for class 0 at
    // nothing, so such a request is never put back for another.
    for (uint32_t c = 0; c < requestClass && c < 4; ++c) {
        if (m_incomingByClass[c].load() > 0) {
            return true;
        }
    }
    return false;
}

void ArchiveCache::Requeue(CacheRequest request, bool lockWorkList)
{
    // The flag tells whether the lock is still to be taken. The batch walk in ServeWrite already
    // holds the work mutex, and locking a std::mutex twice on one thread would hang.
    if (lockWorkList) {
        std::lock_guard<std::mutex> lock(m_workMutex);
        PushWork(std::move(request), false);
    } else {
        PushWork(std::move(request), false);
    }
}

void ArchiveCache::PostResult(CacheResult result)
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    m_results.push_back(std::move(result));
    // The waiter count changes under this same mutex, so a thread about to wait has either been
    // counted or will find the result in the list; no signal is lost by skipping the call.
    if (m_resultWaiters != 0) {
        m_resultSignal.notify_all();
    }
}

void ArchiveCache::TakeResults(std::vector<CacheResult>& out)
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    // The swap passes the results over without copying and recycles the caller's storage. Whatever
    // the caller's vector held before is discarded, so it must be used up first.
    out.swap(m_results);
    m_results.clear();
}

bool ArchiveCache::WaitForResult(int64_t deadlineNs)
{
    using Clock = std::chrono::steady_clock;
    // The argument is a point on the steady clock, in nanoseconds since its epoch, not a duration.
    // A deadline already past makes the call return at once, telling whether results are listed.
    const Clock::time_point deadline{std::chrono::nanoseconds(deadlineNs)};
    std::unique_lock<std::mutex> lock(m_resultMutex);
    ++m_resultWaiters;
    const bool listed = m_resultSignal.wait_until(lock, deadline, [this] { return !m_results.empty(); });
    --m_resultWaiters;
    return listed;
}

// ---- Files ----------------------------------------------------------------------------------

std::string ArchiveCache::CachePath() const
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    return m_cachePath;
}

std::string ArchiveCache::PrimaryFolder(uint32_t archive) const
{
    std::lock_guard<std::mutex> lock(m_pathMutex);
    // An entry in m_leftBehind overrides the common folder for this archive alone, so its primary
    // file is still found in the folder named there while other archives use the current one.
    const std::string& behind = m_leftBehind[archive % kArchiveNumberLimit];
    return behind.empty() ? m_cachePath : behind;
}

std::string ArchiveCache::BuildFilePath(uint32_t archive, bool core)
{
    // Core files are never moved: they are looked for in the folder in use.
    return BuildFilePathIn(core ? CachePath() : PrimaryFolder(archive), archive, core);
}

std::string ArchiveCache::BuildFilePathIn(std::string folder, uint32_t archive, bool core)
{
    // Archive 12 gives kv5-12.kcache, or core-kv5-12.kcache for the core file. A localised archive
    // goes into translate/ and the language code, provided the language has a nonzero id and a
    // code. Asking for such a path also creates that folder, so the call has a side effect.
    const ArchiveInfo* info = m_archives.Get(archive);
    if (info != nullptr && info->localised != 0 && m_language != nullptr && m_language->id != 0 &&
        m_language->code != nullptr) {
        folder += "/translate/";
        folder += m_language->code;
        if (!IsAccessible(Path(folder))) {
            CreateDirectories(Path(folder));
        }
    }
    char name[48];
    std::snprintf(name, sizeof name, "/%skv5-%u.kcache", core ? "core-" : "", unsigned(archive));
    return folder + name;
}

void ArchiveCache::RemoveMarker(const std::string& markerPath)
{
    // lstat looks at the entry itself, so a link to a directory goes to unlink and its target
    // stays untouched.
    struct stat info{};
    if (::lstat(markerPath.c_str(), &info) != 0) {
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        // Depth first, links removed as links, never followed.
        ::nftw(markerPath.c_str(), &RemoveTreeEntry, 16, FTW_DEPTH | FTW_PHYS);
    } else {
        ::unlink(markerPath.c_str());
    }
}

void ArchiveCache::PrepareFileSet()
{
    // Runs from StartHoldingMove before the cache thread is created, which is why the records can
    // be reset here without claiming the archives.
    for (size_t n = 0; n < m_archives.SlotCount() && n < kArchiveNumberLimit; ++n) {
        const ArchiveInfo* info = m_archives.Get(uint32_t(n));
        CacheFileRecord& primary = m_primary[n];
        CacheFileRecord& core = m_core[n];
        core.Reset();
        // With archive -1 EnsureOpen refuses the record, so a core record stays unused unless a
        // core file is found further down.
        core.archive = -1;
        core.writable = 0;
        primary.Reset();
        primary.writable = 1;
        if (info == nullptr) {
            primary.archive = -1;
            m_hasCoreFile[n].store(false);
            continue;
        }
        ResizeGroupStates(uint32_t(n), info->groupSlots + 1);
        primary.archive = int32_t(n);
        // A cacheTag of -1 asks for a fresh primary file: EnsureOpen deletes the old one the first
        // time the archive is opened.
        primary.recreate = info->cacheTag == -1 ? 1 : 0;
        const std::string corePath = BuildFilePath(uint32_t(n), true);
        struct stat markerInfo{};
        if (IsAccessible(Path(corePath))) {
            const std::string marker = corePath + "_dummy";
            // lstat also finds a link whose target is gone, which an access test that follows
            // links would miss. The marker is removed as its request is taken over into recreate.
            if (::lstat(marker.c_str(), &markerInfo) == 0 || IsAccessible(Path(marker))) {
                RemoveMarker(marker);
                primary.recreate = 1;
            }
            core.archive = int32_t(n);
            core.writable = 0;
            // The value 2 means writable beside a core file. EnsureOpen reports an absent primary
            // file as new only for 1, and DropCoreFile lowers 2 to 1.
            primary.writable = 2;
            m_hasCoreFile[n].store(true);
        } else {
            m_hasCoreFile[n].store(false);
            // With no core file to draw on, all slots count as missing, the index slot included.
            SetMissingGroups(uint32_t(n), GroupStateCount(uint32_t(n)));
        }
    }
}

void ArchiveCache::SayStorageFailure(int error, const char* what, const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(m_storageFailureMutex);
        // Each errno is reported once for the life of the cache object, whichever file met it
        // first. A full disk would otherwise repeat the message for each failing request.
        if (std::find(m_storageFailuresSaid.begin(), m_storageFailuresSaid.end(), error) != m_storageFailuresSaid.end()) {
            return;
        }
        m_storageFailuresSaid.push_back(error);
    }
    char reason[128];
    // This form of strerror_r returns the text and may leave the buffer untouched, so the returned
    // pointer is printed and not the array.
    const char* text = strerror_r(error, reason, sizeof reason);
    std::fprintf(stderr, "Disk cache: %s %s: %s\n", what, path.c_str(), text);
    Logger::Instance().Printf("Disk cache: %s %s: %s", what, path.c_str(), text);
}

void ArchiveCache::DeleteUnregisteredFiles()
{
    const std::string folder = CachePath();
    int32_t folderError = 0;
    // The folder is made here, before the cache thread starts opening files in it. A failure is
    // reported but does not stop the start.
    if (!CreateDirectories(Path(folder), &folderError) && folderError != 0) {
        SayStorageFailure(folderError, "cannot make the folder", folder);
    }
    const int32_t largest = m_archives.LargestNumber();
    for (int32_t n = 0; n <= largest && n < int32_t(kArchiveNumberLimit); ++n) {
        if (m_archives.Get(uint32_t(n)) != nullptr) {
            continue;
        }
        char name[32];
        // Only primary files directly in the cache folder are considered; core files and those
        // under translate/ have other paths and stay.
        std::snprintf(name, sizeof name, "/kv5-%d.kcache", int(n));
        const Path path(folder + name);
        if (IsRegularFile(path)) {
            RemoveFile(path);
        }
    }
}

void ArchiveCache::DeletePrimaryFiles()
{
    for (uint32_t a = 0; a < kArchiveNumberLimit; ++a) {
        // The thread has to be stopped first, as TryRestart does, so that no connection has these
        // files open. Core files are kept.
        const Path path(BuildFilePath(a, false));
        if (IsRegularFile(path)) {
            RemoveFile(path);
        }
    }
}

void ArchiveCache::ForgetCachedStates(uint32_t archive)
{
    // The caller holds the archive's mutex.
    for (GroupCacheState& state : m_groupStates[archive]) {
        // Only Cached becomes Unknown, because only that claim depended on the file's content;
        // Busy and NotCached stay as they are.
        if (state == GroupCacheState::Cached) {
            state = GroupCacheState::Unknown;
        }
    }
    // Written directly, since SetMissingGroups would take the archive mutex that the caller
    // already holds.
    missingGroups[archive] = uint32_t(m_groupStates[archive].size());
}

void ArchiveCache::CloseAll()
{
    for (uint32_t a = 0; a < kArchiveNumberLimit; ++a) {
        // A file being moved is the move thread's, connection included.
        if (m_claim[a].load() != kMoveClaim && m_primary[a].connection != nullptr) {
            m_primary[a].Close();
        }
        if (m_core[a].connection != nullptr) {
            m_core[a].Close();
        }
    }
}

void ArchiveCache::DropCoreFile(uint32_t archive)
{
    m_core[archive].Close();
    m_core[archive].archive = -1;
    // Once this is false, IndexUsable no longer asks for a core index, so the archive can go on
    // with its primary file alone.
    m_hasCoreFile[archive].store(false);
    if (m_primary[archive].writable == 2) {
        m_primary[archive].writable = 1;
    }
}

// ---- CacheFileRecord ------------------------------------------------------------------------

void CacheFileRecord::Reset()
{
    // Closing comes first because the fields cleared below describe the open connection. The
    // archive number and the writable field are left to the caller.
    Close();
    openPending = 1;
    recreate = 0;
    inTransaction = 0;
    openFailures = 0;
    disabled = 0;
    compacted = 0;
    path.clear();
}

void CacheFileRecord::NoteCode(int code, bool fromOpen, sqlite3* db)
{
    // Codes fall into two groups. Trouble with the storage, such as a full disk, is reported and
    // the file kept; signs of damage raise recreate, and the next EnsureOpen deletes the file. A
    // plain SQLITE_ERROR counts as damage only while opening, so a failing statement later doesn't
    // cost the whole cache.
    const int primary = code & 0xFF;
    if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
        primary == SQLITE_READONLY || primary == SQLITE_PERM) {
        // During an open the record has no connection yet, so the caller passes the handle from
        // which the system error can be read.
        sqlite3* handle = db != nullptr ? db : connection;
        int error = handle != nullptr ? sqlite3_system_errno(handle) : 0;
        // SQLite keeps no errno for a full disk: SQLITE_FULL is that cause.
        if (primary == SQLITE_FULL && error == 0) {
            error = ENOSPC;
        }
        // SQLite retries a file it could not create read-only and keeps that errno (no such
        // file): the folder's own answer names the cause (a read-only file system, no access).
        const size_t slash = path.rfind('/');
        if (error == ENOENT && slash != std::string::npos && ::access(path.substr(0, slash).c_str(), W_OK) != 0 &&
            errno != ENOENT) {
            error = errno;
        }
        if (error != 0 && owner != nullptr) {
            owner->SayStorageFailure(error, fromOpen ? "cannot open" : "cannot write", path);
        }
    }
    const bool damage = primary == SQLITE_CORRUPT || primary == SQLITE_SCHEMA || primary == SQLITE_NOLFS ||
                        primary == SQLITE_FORMAT || primary == SQLITE_NOTADB || (fromOpen && primary == SQLITE_ERROR);
    if (damage) {
        recreate = 1;
    }
}

sqlite3_stmt* CacheFileRecord::Prepare(Statement which, int* code)
{
    // A prepared statement is kept until Close and shared by later requests, so whoever steps it
    // must also reset it.
    if (statements[which] != nullptr) {
        return statements[which];
    }
    if (connection == nullptr) {
        if (code != nullptr) {
            *code = SQLITE_MISUSE;
        }
        return nullptr;
    }
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(connection, kStatementText[which], -1, &statement, nullptr);
    if (code != nullptr) {
        *code = rc;
    }
    if (rc != SQLITE_OK) {
        NoteCode(rc, false);
        // Finalizing is harmless here even when preparation left a null statement.
        sqlite3_finalize(statement);
        return nullptr;
    }
    statements[which] = statement;
    return statement;
}

bool CacheFileRecord::OpenDatabase()
{
    const bool isNew = !IsRegularFile(Path(path));
    if (IsCore() && isNew) {
        // Core files are never created.
        return false;
    }
    const int flags = IsCore() ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        NoteCode(rc, true, db);
        // SQLite usually returns a handle even when opening fails, so it has to be closed here,
        // and only after NoteCode has taken the system error from it.
        sqlite3_close(db);
        return false;
    }
    // The hook is looked for at opening time only, so a file already open when a test sets its
    // hook is not traced until it is reopened.
    if (owner->Tracing()) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &OnTrace, this);
    }
    // SQLite reads the file's content only when a statement needs it, so a file that is no
    // database fails here and not at the open above. It is therefore reported as an opening error,
    // which lets NoteCode mark it as damaged.
    rc = sqlite3_exec(db, ArchiveCache::kCreateTables, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        NoteCode(rc, true, db);
        sqlite3_close(db);
        return false;
    }
    char text[512];
    if (isNew) {
        std::snprintf(text, sizeof text, "%s%s=%u;%s=%u;", kSettings, "PRAGMA application_id",
                      unsigned(ArchiveCache::kApplicationId), "PRAGMA user_version", unsigned(ArchiveCache::kUserVersion));
    } else {
        std::snprintf(text, sizeof text, "%s%s;%s;", kSettings, "PRAGMA application_id", "PRAGMA user_version");
    }
    connection = db;
    sqlite3_exec(db, text, &OnPragmaRow, this, nullptr);
    return true;
}

bool CacheFileRecord::EnsureOpen()
{
    // Cleared before the attempt, so that a failed open isn't repeated for each request; Close
    // raises it again.
    openPending = 0;
    while (!owner->m_stop.load()) {
        if (disabled != 0 || archive < 0) {
            return false;
        }
        const uint32_t a = uint32_t(archive);
        // The path is worked out anew only while closed, so a change of folder takes effect at the
        // next open and the path always names the file behind the connection.
        if (connection == nullptr) {
            path = owner->BuildFilePath(a, IsCore());
        }
        // A marked primary file is closed, deleted and forgotten under the archive mutex, so no
        // reader sees Cached for rows that are gone. As NoteCode may raise the mark during a
        // failed open, the next round of this loop replaces the damaged file.
        if (recreate != 0 && !IsCore()) {
            openOk.store(0);
            recreate = 0;
            std::lock_guard<std::mutex> lock(owner->m_archiveMutex[a]);
            if (connection != nullptr) {
                Close();
            }
            if (IsRegularFile(Path(path))) {
                RemoveFile(Path(path));
            }
            owner->ForgetCachedStates(a);
        }
        if (connection != nullptr) {
            return true;
        }
        openOk.store(0);
        // Asked before OpenDatabase, which would create the file and hide that it was missing.
        if (writable == 1 && !IsAccessible(Path(path))) {
            owner->MarkNewFile(a);
        }
        if (OpenDatabase()) {
            openOk.store(1);
            // Cleared a second time because closing the file for recreation raised it again.
            openPending = 0;
            openFailures = 0;
            owner->MarkTotalForRecount();
            return true;
        }
        if (++openFailures >= ArchiveCache::kOpenAttempts) {
            // The record stays off until Reset, which PrepareFileSet calls at the next start.
            // Reads are then answered as not cached and writes fail, so requests don't pile up
            // behind a file that can't be opened.
            disabled = 1;
            Logger::Instance().Printf("Cache file %s could not be opened; archive %d runs without disk cache",
                                      path.c_str(), int(archive));
            if (IsCore()) {
                owner->DropCoreFile(a);
            }
            return false;
        }
        // A growing pause: 20 ms, then 80 ms.
        SleepMs(20 << (2 * (openFailures - 1)));
    }
    return false;
}

bool CacheFileRecord::Close()
{
    // A sweep may still be using the connection. It is asked to stop, and another thread waits
    // until it has; the thread that owns the sweep must not wait, as it would be waiting for
    // itself.
    if (busy.load() != 0) {
        if (stopSweep.load() == 0) {
            stopSweep.store(1);
            busySinceMs = owner->SteadyMs();
        }
        if (GetCurrentThreadId() != busyOwner) {
            while (busy.load() != 0) {
                SleepMs(1);
            }
        }
    }
    bool ok = true;
    // Statements go first, because sqlite3_close refuses a connection that still has unfinalized
    // ones.
    for (sqlite3_stmt*& statement : statements) {
        if (statement != nullptr) {
            ok = sqlite3_finalize(statement) == SQLITE_OK && ok;
            statement = nullptr;
        }
    }
    if (connection != nullptr) {
        const int rc = sqlite3_close(connection);
        // A refused close keeps the handle in the record, so a later Close can try again instead
        // of losing it.
        if (rc != SQLITE_OK) {
            NoteCode(rc, false);
            ok = false;
        } else {
            connection = nullptr;
            openPending = 1;
            inTransaction = 0;
        }
    }
    return ok;
}

bool CacheFileRecord::Begin()
{
    // Calling it inside an open transaction is fine and starts nothing new.
    if (inTransaction != 0) {
        return true;
    }
    int code = 0;
    sqlite3_stmt* statement = Prepare(kBegin, &code);
    if (statement == nullptr) {
        return false;
    }
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc == SQLITE_DONE) {
        inTransaction = 1;
        return true;
    }
    NoteCode(rc, false);
    return false;
}

bool CacheFileRecord::Commit()
{
    if (inTransaction == 0) {
        return true;
    }
    int code = 0;
    sqlite3_stmt* statement = Prepare(kEnd, &code);
    if (statement == nullptr) {
        return false;
    }
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc == SQLITE_DONE) {
        inTransaction = 0;
        return true;
    }
    // The transaction stays open and a commit request goes to the front of the list. As
    // inTransaction is still 1, Run passes over the archive's other requests until that commit
    // succeeds. The work mutex is taken here, so callers must not hold it.
    if (IsBusyCode(rc)) {
        CacheRequest commit;
        commit.kind = CacheRequestKind::Commit;
        commit.archive = uint32_t(archive);
        commit.group = -1;
        commit.requestClass = 0;
        commit.urgent = true;
        std::lock_guard<std::mutex> lock(owner->m_workMutex);
        owner->PushWork(std::move(commit), true);
        return false;
    }
    NoteCode(rc, false);
    // A transaction that can neither end nor go on is rolled back, so the archive's requests
    // are selected again.
    if (connection != nullptr && sqlite3_get_autocommit(connection) == 0) {
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // Autocommit is off inside a transaction, so SQLite's own answer sets the flag and not the
    // assumption that the rollback worked.
    inTransaction = connection != nullptr && sqlite3_get_autocommit(connection) == 0 ? 1 : 0;
    return false;
}

void CacheFileRecord::RefreshSize()
{
    const Statement which = pragmaSelector == 0 ? kPageCount : kFreelistCount;
    int code = 0;
    sqlite3_stmt* statement = Prepare(which, &code);
    if (statement == nullptr) {
        if (which == kPageCount) {
            pragmaSelector = 1;
        }
        return;
    }
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const uint32_t value = uint32_t(sqlite3_column_int64(statement, 0));
        if (which == kPageCount) {
            if (value != pageCount) {
                pageCount = value;
                owner->MarkTotalForRecount();
            }
        } else {
            freelistCount = value;
        }
    } else if (rc != SQLITE_DONE) {
        NoteCode(rc, false);
    }
    sqlite3_reset(statement);
    pragmaSelector = 0;
}

// ---- Thread ---------------------------------------------------------------------------------

void ArchiveCache::Start()
{
    // The move mutex keeps starting, stopping and moving the folder apart from each other; the
    // HoldingMove variants expect it to be held.
    std::lock_guard<std::mutex> move(m_moveMutex);
    StartHoldingMove();
}

void ArchiveCache::Stop()
{
    std::lock_guard<std::mutex> move(m_moveMutex);
    StopHoldingMove();
}

bool ArchiveCache::TryRestart(bool forgetScans, bool deletePrimaryFiles)
{
    // Gives up at once if a move is under way, so the caller isn't blocked for its duration. False
    // means that nothing was stopped, forgotten or deleted.
    std::unique_lock<std::mutex> move(m_moveMutex, std::try_to_lock);
    if (!move.owns_lock() || moveInProgress.load() != 0) {
        return false;
    }
    // The thread must be gone before scan states are cleared and files deleted, since it uses
    // both.
    StopHoldingMove();
    if (forgetScans) {
        for (std::atomic<CacheScanState>& state : m_scanState) {
            state.store(CacheScanState::ScanNone);
        }
        m_scansOutstanding.store(0);
    }
    if (deletePrimaryFiles) {
        DeletePrimaryFiles();
    }
    StartHoldingMove();
    return true;
}

void ArchiveCache::StartHoldingMove()
{
    if (m_runningCount.load() > 0) {
        return;
    }
    // In this mode the start is counted and requests are accepted, but no files are prepared and
    // no thread runs.
    if (s_withoutThread.load()) {
        m_stop.store(false);
        m_startCount.fetch_add(1);
        return;
    }
    // The thread handle may be overwritten only after a join, so a thread that ended without being
    // joined stops the start here.
    if (m_threadJoinable) {
        ReportFatalMessage(__FILE__, __LINE__, 0, "thread constructor failed");
    }
    PrepareFileSet();
    m_stop.store(false);
    DeleteUnregisteredFiles();
    // Raised before the thread exists, because the thread lowers it itself when it ends and might
    // do so before pthread_create returns here.
    m_runningCount.fetch_add(1);
    if (pthread_create(&m_thread, nullptr, &ArchiveCache::ThreadEntry, this) != 0) {
        ReportFatalMessage(__FILE__, __LINE__, 0, "thread constructor failed");
    }
    m_threadJoinable = true;
    m_startCount.fetch_add(1);
}

void ArchiveCache::StopHoldingMove()
{
    // The stop flag is set before the wake, so the woken thread finds it. Requests still listed
    // are not dropped; they wait for the next start.
    m_stop.store(true);
    Wake();
    if (m_threadJoinable) {
        pthread_join(m_thread, nullptr);
        m_threadJoinable = false;
    }
}

void* ArchiveCache::ThreadEntry(void* self)
{
    static_cast<ArchiveCache*>(self)->CacheThreadMain(kThreadNumber);
    return nullptr;
}

void ArchiveCache::CacheThreadMain(uint32_t number)
{
    // Linux limits a thread name to 16 bytes with its terminator, which the buffer size matches.
    char name[16];
    std::snprintf(name, sizeof name, "SQLCache-%u", unsigned(number));
    SetCurrentThreadName(name);
    pthread_setname_np(pthread_self(), name);  // the system's name too, for tools and /proc
    if (m_privatePools.load()) {
        SmallBlockHeap::InitThread(kDefaultPoolBlocks, 0);
        for (const auto& pool : kSizeClassPools) {
            SmallBlockHeap::AddPool(pool[0], pool[1], pool[2]);
        }
        for (const auto& pool : kLargePools) {
            SmallBlockHeap::AddPool(pool[0], pool[1], pool[2]);
        }
    }
    UseSmallBlockHeapForSQLite(true);
    SetCurrentArchive(-1);
    if (InitSQLiteOnce()) {
        RunGuarded(number);
        if (number == 1) {
            CloseAllGuarded();
        }
    } else {
        // Run lowers the running count when its loop ends; as it isn't entered on this path, the
        // count is lowered here.
        m_runningCount.fetch_sub(1);
    }
    // Blocks still held by connections of another thread find their way back from any thread.
    UseSmallBlockHeapForSQLite(false);
}

void ArchiveCache::RunGuarded(uint32_t)
{
    CrashGuard guard;
    CrashGuard::Push(guard, &ArchiveCache::OnFault, this, -1);
    // setjmp returns 0 on the direct call and enters the loop. A jump back into this buffer
    // returns nonzero, so the loop isn't entered again and the guard is taken off.
    if (setjmp(guard.jumpBuffer) == 0) {
        Run();
    }
    CrashGuard::Pop(guard);
}

void ArchiveCache::CloseAllGuarded()
{
    CrashGuard guard;
    CrashGuard::Push(guard, &ArchiveCache::OnFault, this, -1);
    if (setjmp(guard.jumpBuffer) == 0) {
        CloseAll();
    }
    CrashGuard::Pop(guard);
}

bool ArchiveCache::OnFault(const CrashException& report, void* cache, int64_t value)
{
    auto* self = static_cast<ArchiveCache*>(cache);
    // Both guards pass -1, meaning that the archive is the one this thread last set with
    // SetCurrentArchive.
    const int64_t archive = value == -1 ? CurrentArchive() : value;
    if (archive >= 0 && archive < int64_t(kArchiveNumberLimit)) {
        // The file being worked on may be half written, so it is marked to be made anew, and its
        // claim is released so the archive isn't locked out.
        self->m_primary[size_t(archive)].recreate = 1;
        self->m_claim[size_t(archive)].store(0);
    }
    if (IErrorReporter* reporter = GetErrorReporter()) {
        reporter->ReportError(report);
    } else {
        // Nobody to take the report: it goes to standard error rather than nowhere.
        WriteStderr(report.what());
        WriteStderr("\n");
    }
    return false;
}

void ArchiveCache::Run()
{
    while (!m_stop.load()) {
        bool worked = false;
        // 1. Recount and merge.
        if ((m_workCount.load() == 0 || SteadyMs() - m_lastRecountMs >= kRecountPeriodMs) && moveInProgress.load() == 0) {
            if (m_totalMarked.load()) {
                RecountTotal();
            }
            // While the work list is long, new requests wait in the incoming list for 5 s at
            // most (or until a more urgent class is seen at selection).
            m_lastRecountMs = SteadyMs();
            // Must come before the work mutex is taken below, since merging takes that mutex
            // itself.
            MergeIncoming();
        }
        std::unique_lock<std::mutex> lock(m_workMutex);
        // 2. Idle: close files once closeAfter has passed, then wait.
        const bool maintenanceDue = m_sweepPending.load() != 0 && maintenanceAllowed.load() != 0 && loadingDone.load() != 0;
        if (m_work.empty() && m_scansOutstanding.load() <= 0 && !maintenanceDue) {
            int64_t closeAfter = m_closeAfterMs.load();
            if (NowMs() >= closeAfter) {
                CloseAll();
                // A deadline set meanwhile by SetDeadlines wins over this step forward.
                m_closeAfterMs.compare_exchange_strong(closeAfter, closeAfter + kCloseAfterMs);
            }
            if (m_incomingCount.load() == 0) {
                // The work mutex is released for the wait; otherwise appending threads that have
                // to merge would be held up until the thread wakes.
                lock.unlock();
                WaitForWake(kIdleWaitMs);
                lock.lock();
            }
            worked = true;
        }
        // 3. Start-up scans.
        if (RunStartupScans()) {
            worked = true;
        }
        // 4.
        if (m_stop.load()) {
            break;
        }
        // 5. One request.
        bool served = false;
        CacheRequest request;
        // Takes the first request, in sorted order, whose archive is free. A claimed archive is
        // passed over, and so is one with an open transaction unless the request is its commit. If
        // nothing fits, the list stays as it is and the thread may wait below.
        for (auto it = m_work.begin(); it != m_work.end(); ++it) {
            const uint32_t a = it->archive % kArchiveNumberLimit;
            if (m_claim[a].load() != 0) {
                continue;
            }
            if (it->kind != CacheRequestKind::Commit && m_primary[a].inTransaction != 0) {
                continue;
            }
            m_claim[a].store(uint8_t(kThreadNumber));
            request = std::move(*it);
            m_work.erase(it);
            m_workCount.fetch_sub(1);
            Bump(m_workByArchive, request, -1);
            served = true;
            break;
        }
        // Something more urgent arrived after the last merge. The request goes back, its claim is
        // released, and the merge sorts the newcomer ahead: a class 3 read gives way to an
        // incoming class 1. The lock is dropped first because MergeIncoming takes it.
        if (served && request.requestClass > 0 && MoreUrgentIncoming(request.requestClass)) {
            m_claim[request.archive % kArchiveNumberLimit].store(0);
            PushWork(std::move(request), false);
            lock.unlock();
            MergeIncoming();
            continue;
        }
        lock.unlock();
        if (served) {
            const uint32_t a = request.archive % kArchiveNumberLimit;
            // Each served request pushes compaction further away, so it starts only after a quiet
            // stretch.
            m_compactionDeadlineMs.store(NowMs() + kCompactionDelayMs);
            // Set before the files are opened, so a fault while opening is also put down to the
            // right archive.
            SetCurrentArchive(int32_t(a));
            if (m_primary[a].openPending != 0) {
                m_primary[a].EnsureOpen();
            }
            if (request.kind == CacheRequestKind::Read && request.fromCore && m_core[a].openPending != 0) {
                m_core[a].EnsureOpen();
            }
            Process(request);
            worked = true;
        }
        // 6. Maintenance when nothing waits.
        if (m_workCount.load() == 0 && loadingDone.load() != 0 && maintenanceAllowed.load() != 0 &&
            moveInProgress.load() == 0) {
            // Sweeping comes before compaction, which is tried only when no archive is waiting for
            // a sweep.
            const int32_t candidate = FindSweepCandidate();
            if (candidate >= 0) {
                if (SweepStep(uint32_t(candidate))) {
                    worked = true;
                }
            } else if (TryCompaction()) {
                worked = true;
            }
        }
        // 7.
        if (served) {
            // The claim is held until here, so it also covers the maintenance step that may follow
            // the request.
            m_claim[request.archive % kArchiveNumberLimit].store(0);
        }
        SetCurrentArchive(-1);
        if (!worked && m_incomingCount.load() == 0) {
            // Nothing could be done (an index not loaded yet, a sweep held back): no busy loop.
            WaitForWake(kBackoffWaitMs);
        }
    }
    m_runningCount.fetch_sub(1);
}

// ---- Serving --------------------------------------------------------------------------------

void ArchiveCache::Process(CacheRequest& request)
{
    // The exchange lets a test cause exactly one fault. The volatile pointer keeps the compiler
    // from working out the null write and dropping it.
    if (m_faultForTesting.exchange(false)) {
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    }
    const uint32_t a = request.archive % kArchiveNumberLimit;
    CacheFileRecord& primary = m_primary[a];
    switch (request.kind) {
    case CacheRequestKind::Read:
        ServeRead(request);
        break;
    case CacheRequestKind::Write:
        ServeWrite(request);
        break;
    case CacheRequestKind::Delete:
        DeleteRow(primary, request, true);
        break;
    case CacheRequestKind::Commit:
        if (primary.Commit()) {
            primary.RefreshSize();
        }
        break;
    }
    // Damage noted while serving is dealt with at once, so the archive's next request already
    // meets the new file.
    RecreateIfMarked(primary);
}

void ArchiveCache::RecreateIfMarked(CacheFileRecord& record)
{
    if (record.recreate != 0 && !record.IsCore() && record.disabled == 0) {
        record.EnsureOpen();
    }
}

bool ArchiveCache::DecodeStoredRow(uint32_t archive, int32_t group, uint8_t storageForm, uint32_t crc, const void* blob,
                                   size_t size, PacketT& out)
{
    RowForm form;
    // Index rows are always in form 1, whatever the request says.
    form.storageForm = group == -1 ? 1 : storageForm;
    form.crc = crc;
    // Form 2 needs the group's file count, which only the loaded index knows. If the index isn't
    // usable yet, IndexUsable notes that it is wanted, and DecodeRow is told through the form that
    // the count is lacking.
    if (form.storageForm == 2) {
        IndexPair indexes;
        form.indexUsable = IndexUsable(archive, indexes);
        if (form.indexUsable) {
            form.fileCount = indexes.index->FileCount(group);
        }
    }
    return DecodeRow(static_cast<const uint8_t*>(blob), size, form, out);
}

void ArchiveCache::ServeRead(CacheRequest& request)
{
    const uint32_t a = request.archive % kArchiveNumberLimit;
    CacheFileRecord& record = request.fromCore ? m_core[a] : m_primary[a];
    const bool index = request.group == -1;
    CacheResult result;
    result.kind = request.kind;
    result.archive = request.archive;
    result.group = request.group;
    result.version = request.version;
    result.crc = request.crc;
    result.requestClass = request.requestClass;
    result.urgent = request.urgent;
    result.preloaded = false;
    result.fromCore = request.fromCore;
    result.storageForm = request.storageForm;
    result.code = CacheResult::kNotCached;
    bool sqliteError = false;

    SetGroupState(a, request.group, GroupCacheState::Busy);
    int code = 0;
    sqlite3_stmt* statement = record.connection == nullptr || record.disabled != 0
                                  ? nullptr
                                  : record.Prepare(index ? CacheFileRecord::kIndexSelect : CacheFileRecord::kSelect, &code);
    if (statement == nullptr) {
        // Answered as failed, so the store fetches the group instead of waiting for ever.
        result.code = record.connection == nullptr || record.disabled != 0 ? CacheResult::kNotCached : CacheResult::kFailed;
        sqliteError = result.code == CacheResult::kFailed;
    } else {
        if (!index) {
            // Only the group query has a parameter; the index query names its key in the text.
            sqlite3_bind_int64(statement, 1, request.group);
        }
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            const int32_t version = sqlite3_column_int(statement, 1);
            const int32_t crc = sqlite3_column_int(statement, 2);
            const uint32_t form = index ? 1 : request.storageForm;
            // A row is accepted if its version matches and its stored CRC equals the expected one
            // plus the storage form: with CRC 1000, form 2 expects 1002, so a row kept as form 1
            // under 1001 is refused. The index row of a core file is taken whatever its version.
            const bool valid = (index && request.fromCore) ||
                               (version == int32_t(request.version) && crc == int32_t(request.crc + form));
            bool decoded = false;
            if (valid) {
                const void* blob = sqlite3_column_blob(statement, 0);
                const int bytes = sqlite3_column_bytes(statement, 0);
                std::shared_ptr<PacketT> data = CreateSharedPacket(0);
                // The blob belongs to the statement and is valid until its reset, so it is decoded
                // before that.
                if (DecodeStoredRow(a, request.group, request.storageForm, request.crc, blob, size_t(bytes), *data)) {
                    data->position = 0;
                    result.data = std::move(data);
                    decoded = true;
                }
            }
            sqlite3_reset(statement);
            if (decoded) {
                result.code = CacheResult::kFound;
            } else {
                // A stale or unreadable row is deleted so that it isn't found again, and the read
                // is answered as not cached. The delete works on a copy because it may be put back
                // in the list. For a core file DeleteRow does nothing.
                CacheRequest drop = request;
                drop.kind = CacheRequestKind::Delete;
                drop.data = nullptr;
                DeleteRow(record, drop, true);
            }
        } else if (rc == SQLITE_DONE) {
            sqlite3_reset(statement);
        } else if (IsBusyCode(rc)) {
            sqlite3_reset(statement);
            // A busy file yields no result yet: the request waits in the list, its slot stays
            // Busy, and the answer comes when it is served again.
            Requeue(std::move(request), true);
            return;
        } else {
            sqlite3_reset(statement);
            record.NoteCode(rc, false);
            result.code = CacheResult::kFailed;
            sqliteError = true;
        }
    }
    if (request.fromCore && index && result.code != CacheResult::kFound) {
        // A core file without its index row would hold the archive back for ever.
        DropCoreFile(a);
    }
    const GroupCacheState state = sqliteError                             ? GroupCacheState::NotCached
                                  : result.code == CacheResult::kFound ? GroupCacheState::Cached
                                                                       : GroupCacheState::NotCached;
    // The slot first: whoever takes the result sees the state it left.
    SetGroupState(a, request.group, state);
    PostResult(std::move(result));
}

ArchiveCache::RowOutcome ArchiveCache::WriteRow(CacheFileRecord& record, CacheRequest& request, bool lockWorkList)
{
    // Core files are read-only, so the request counts as done without touching the row or its
    // state.
    if (record.IsCore()) {
        return RowOutcome::Done;
    }
    const uint32_t a = request.archive % kArchiveNumberLimit;
    if (record.connection == nullptr || record.disabled != 0) {
        SetGroupState(a, request.group, GroupCacheState::NotCached);
        return RowOutcome::Failed;
    }
    // Busy lasts until the outcome is known. Success and failure below replace it; a request put
    // back leaves it, since it is still pending.
    SetGroupState(a, request.group, GroupCacheState::Busy);
    const bool index = request.group == -1;
    int code = 0;
    sqlite3_stmt* statement = record.Prepare(index ? CacheFileRecord::kIndexInsert : CacheFileRecord::kInsert, &code);
    if (statement == nullptr) {
        SetGroupState(a, request.group, GroupCacheState::NotCached);
        return RowOutcome::Failed;
    }
    const uint8_t form = index ? 1 : request.storageForm;
    const uint8_t* bytes = request.data != nullptr ? request.data->Data() : nullptr;
    const size_t size = request.data != nullptr ? request.data->Size() : 0;
    const void* blob = bytes;
    size_t blobSize = size;
    // Data in form 2 is stored just as it came; other forms are encoded first. The scratch buffer
    // is shared by all rows written, so its content is good for the current row only.
    if (form != 2) {
        if (!EncodeZlbRow(bytes, size, m_rowScratch)) {
            SetGroupState(a, request.group, GroupCacheState::NotCached);
            return RowOutcome::Failed;
        }
        blob = m_rowScratch.data();
        blobSize = m_rowScratch.size();
    }
    int p = 1;
    // A group row binds key, data, version and CRC as 1 to 4; the index row starts with data as 1.
    // The running number covers both.
    if (!index) {
        sqlite3_bind_int64(statement, p++, request.group);
    }
    static const uint8_t kEmpty = 0;
    // SQLite stores NULL for a null pointer, so an empty row gets a real address with length 0 to
    // become an empty blob. SQLITE_TRANSIENT makes SQLite copy the bytes, as the scratch buffer is
    // reused.
    sqlite3_bind_blob64(statement, p++, blobSize != 0 ? blob : &kEmpty, blobSize, SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, p++, int64_t(int32_t(request.version)));
    sqlite3_bind_int64(statement, p++, StoredCrc(request.crc, form));
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    // The reset keeps the bindings, so they are cleared here to release SQLite's copy of the blob
    // while the statement stays prepared.
    sqlite3_clear_bindings(statement);
    if (rc == SQLITE_DONE) {
        SetGroupState(a, request.group, GroupCacheState::Cached);
        return RowOutcome::Done;
    }
    if (IsBusyCode(rc)) {
        // The request is moved away here, so a caller that sees Requeued must not use it any more.
        Requeue(std::move(request), lockWorkList);
        return RowOutcome::Requeued;
    }
    record.NoteCode(rc, false);
    SetGroupState(a, request.group, GroupCacheState::NotCached);
    return RowOutcome::Failed;
}

ArchiveCache::RowOutcome ArchiveCache::DeleteRow(CacheFileRecord& record, CacheRequest& request, bool lockWorkList)
{
    if (record.IsCore()) {
        return RowOutcome::Done;
    }
    const uint32_t a = request.archive % kArchiveNumberLimit;
    SetGroupState(a, request.group, GroupCacheState::Busy);
    const bool index = request.group == -1;
    int code = 0;
    sqlite3_stmt* statement = record.connection == nullptr || record.disabled != 0
                                  ? nullptr
                                  : record.Prepare(index ? CacheFileRecord::kIndexDelete : CacheFileRecord::kDelete, &code);
    if (statement == nullptr) {
        SetGroupState(a, request.group, GroupCacheState::NotCached);
        return RowOutcome::Failed;
    }
    if (!index) {
        sqlite3_bind_int64(statement, 1, request.group);
    }
    // Deleting a key that isn't there also ends with SQLITE_DONE, so a repeated delete counts as
    // done.
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (IsBusyCode(rc)) {
        Requeue(std::move(request), lockWorkList);
        return RowOutcome::Requeued;
    }
    if (rc != SQLITE_DONE) {
        record.NoteCode(rc, false);
    }
    SetGroupState(a, request.group, GroupCacheState::NotCached);
    return rc == SQLITE_DONE ? RowOutcome::Done : RowOutcome::Failed;
}

void ArchiveCache::ServeWrite(CacheRequest& request)
{
    const uint32_t a = request.archive % kArchiveNumberLimit;
    CacheFileRecord& record = m_primary[a];
    if (record.inTransaction == 0) {
        record.Begin();
    }
    // Kept aside because WriteRow may move the request back into the list.
    const uint32_t batchClass = request.requestClass;
    const RowOutcome first = WriteRow(record, request, true);
    // The first row decides: if it fails or is put back, no further requests join and the
    // transaction is simply ended. Otherwise waiting writes and deletes of the same archive share
    // it, which saves a commit for each row.
    if (first == RowOutcome::Done && !m_stop.load()) {
        std::lock_guard<std::mutex> lock(m_workMutex);
        const KindCounters& counters = m_workByArchive[a];
        // A waiting commit also counts as a write, so the walk may start and find nothing; the
        // kind check inside sorts that out.
        if (counters.writes + counters.deletes != 0) {
            // Only the requests listed now: one put back meets the walk no more.
            size_t end = m_work.size();
            for (size_t i = 0; i < end && !m_stop.load();) {
                CacheRequest& candidate = m_work[i];
                if (candidate.archive % kArchiveNumberLimit != a ||
                    (candidate.kind != CacheRequestKind::Write && candidate.kind != CacheRequestKind::Delete)) {
                    ++i;
                    continue;
                }
                // A batch started by class 2 stops as soon as a class 0 or 1 request arrives,
                // leaving the rest for later. Other classes run through.
                if (batchClass == 2 && (m_incomingByClass[0].load() != 0 || m_incomingByClass[1].load() != 0)) {
                    break;
                }
                CacheRequest next = std::move(candidate);
                // Erasing moves the next entry to position i, so i isn't advanced. One that is put
                // back lands behind end: of five listed, a busy one leaves end at 4 and returns as
                // entry 4, which the walk doesn't reach.
                m_work.erase(m_work.begin() + std::ptrdiff_t(i));
                --end;
                m_workCount.fetch_sub(1);
                Bump(m_workByArchive, next, -1);
                // False says that the work mutex is already held by this walk.
                const RowOutcome outcome = next.kind == CacheRequestKind::Write ? WriteRow(record, next, false)
                                                                                : DeleteRow(record, next, false);
                if (outcome == RowOutcome::Failed) {
                    break;
                }
            }
        }
    }
    // Reached after the work mutex is released, which matters because a busy commit takes it to
    // list a new attempt. It also ends the transaction when the first row failed.
    if (record.Commit()) {
        record.RefreshSize();
    }
}

}  // namespace mrv

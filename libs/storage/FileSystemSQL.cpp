// The store object: opening or sharing by name, the request queue, the worker thread, the
// hand-back of results and the per-tick pass over every store.
#include "storage/FileSystemSQL.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <list>

#include "core/assert/Assert.h"
#include "core/log/Logger.h"
#include "core/thread/Thread.h"
#include "heap/SmallBlockHeap.h"
#include "storage/SQLiteSetup.h"
#include "storage/StoreFiles.h"

namespace mrv {

std::atomic<uint64_t> FileSystemSQL::TotalCacheFolderBytes{0};
std::atomic<uint64_t> FileSystemSQL::TotalUserFolderBytes{0};

namespace {

// Completions delivered per store and pass: the counter starts at 100 and stops at 1.
constexpr int kDeliveriesPerPass = 99;
constexpr auto kWorkerWait = std::chrono::milliseconds(500);
// Completions the worker collects before it takes the completion lock once for all of them.
constexpr size_t kHandBackBatch = 32;

// The worker's private pools, which serve SQLite's blocks on it: the default pool's block
// count, then the size classes and the further pools (block size, count, alignment).
constexpr uint64_t kWorkerDefaultBlocks = 16;
constexpr uint64_t kWorkerPools[][3] = {{4, 16, 4},    {8, 32, 8},   {16, 32, 16},   {32, 32, 32},
                                        {48, 8, 16},   {64, 8, 64},  {96, 24, 32},   {128, 64, 64},
                                        {512, 8, 64},  {1024, 8, 64}, {2048, 2, 64}, {4096, 2, 64}};

std::atomic<int> g_threadCounter{0};

// Opened stores in opening order; touched on the main logic thread only.
std::list<std::weak_ptr<FileSystemSQL>>& Registry() {
    static std::list<std::weak_ptr<FileSystemSQL>> registry;
    return registry;
}
int g_passDepth = 0;

std::string ErrorText(int32_t code) {
    const char* text = strerrordesc_np(code);
    if (text == nullptr || text[0] == '\0') {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "Error (%d)", static_cast<int>(code));
        return buffer;
    }
    return text;
}

}  // namespace

FileSystemSQL::Handle FileSystemSQL::Open(std::string_view name, FolderKind kind, const char* subFolder,
                                          bool tableMode) {
    for (auto& entry : Registry()) {
        Handle live = entry.lock();
        if (live && live->m_name == name && live->m_folderKind == kind && live->m_tableMode == tableMode) {
            return live;
        }
    }
    Handle store = std::make_shared<FileSystemSQL>(PassKey{}, name, kind, subFolder, tableMode);
    Registry().push_back(store);
    return store;
}

FileSystemSQL::FileSystemSQL(PassKey, std::string_view name, FolderKind kind, const char* subFolder,
                             bool tableMode)
    : m_name(name), m_folderKind(kind), m_subFolder(subFolder ? subFolder : ""), m_tableMode(tableMode) {
    const std::string root = storefiles::RootFolder(kind);
    m_folderPath = root.empty() ? std::string() : storefiles::Join(root, m_subFolder);

    if (kind == FolderKind::UserFolder) {
        int instance = storefiles::InstanceNumber();
        if (instance > 0) {
            std::string unnumbered = GetDatabasePath();
            m_name += "-" + std::to_string(instance);
            std::string numbered = GetDatabasePath();
            if (storefiles::IsRegularFile(unnumbered) && !storefiles::IsRegularFile(numbered)) {
                int error = 0;
                // A failed copy only means the store starts with a new empty file.
                storefiles::CopyFile(unnumbered, numbered, false, &error);
            }
        }
    }

    // Registered once the name and folder are final: a folder change on the launcher's thread
    // may move the store from here on. One that came before is followed now.
    storefiles::AddFolderListener(this);
    if (!root.empty() && storefiles::RootFolder(kind) != root) {
        FollowFolderChange(kind);
    }

    int error = 0;
    const std::string folder = GetFolderPath();
    if (!folder.empty() && storefiles::CreateDirectories(folder, &error)) {
        m_threadNumber = ++g_threadCounter;
        m_running = true;
        if (pthread_create(&m_worker, nullptr, &FileSystemSQL::WorkerEntry, this) != 0) {
            ReportFatalMessage(__FILE__, __LINE__, 0, "thread constructor failed");
        }
        m_workerStarted = true;
    } else {
        m_failed = true;
    }
}

FileSystemSQL::~FileSystemSQL() {
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stop = true;
    }
    m_queueCv.notify_all();
    {
        // A worker waiting for a codec (the credential store) stops waiting; what it could not
        // seal is not written.
        std::lock_guard<std::mutex> lock(m_codecMutex);
        for (auto& entry : m_codecs) {
            entry.second->Cancel();
        }
    }
    if (m_workerStarted) {
        pthread_join(m_worker, nullptr);
    }
    m_completions.clear();
    {
        std::lock_guard<std::mutex> lock(m_dbMutex);
        CloseDatabase();
    }
    storefiles::RemoveFolderListener(this);
    m_queue.clear();
}

std::string FileSystemSQL::GetFolderPath() const {
    std::lock_guard<std::mutex> lock(m_folderMutex);
    return m_folderPath;
}

std::string FileSystemSQL::GetDatabasePath() const {
    std::string path = GetFolderPath();
    if (!path.empty() && path.back() != '/' && path.back() != '\\') {
        path += '/';
    }
    path += m_name;
    path += ".kcache";
    return path;
}

void FileSystemSQL::PostKeyedRequest(const Handle& store, std::string name, StoreBytes&& data, uint8_t flag,
                                     StoreDoneFn onDone, StoreErrorFn onError) {
    StoreRequest request;
    request.kind = StoreRequestKind::Write;
    request.name = std::move(name);
    request.data = std::move(data);
    data.clear();
    request.flag = flag;
    request.onDone = std::move(onDone);
    request.onError = std::move(onError);
    store->PostRequest(std::move(request));
}

void FileSystemSQL::PostTableRequest(const Handle& store, std::string name, StoreRowFn onRow,
                                     StoreErrorFn onError) {
    StoreRequest request;
    request.kind = StoreRequestKind::Read;
    request.name = std::move(name);
    request.onRow = std::move(onRow);
    request.onError = std::move(onError);
    store->PostRequest(std::move(request));
}

void FileSystemSQL::PostDeleteRequest(const Handle& store, std::string name, StoreDoneFn onDone,
                                      StoreErrorFn onError) {
    StoreRequest request;
    request.kind = StoreRequestKind::Delete;
    request.name = std::move(name);
    request.onDone = std::move(onDone);
    request.onError = std::move(onError);
    store->PostRequest(std::move(request));
}

namespace {

bool IsPlainWrite(const StoreRequest& request) {
    return request.kind == StoreRequestKind::Write && !request.onDone && !request.onError;
}

}  // namespace

void FileSystemSQL::PostRequest(StoreRequest&& request) {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // Nothing ever serves a failed store's queue: it keeps no request (its tables stay in memory),
    // and answers each at once with the failure.
    if (m_failed.load()) {
        AnswerFailed(std::move(request));
        return;
    }
    const bool plainWrite = IsPlainWrite(request);
    if (plainWrite) {
        auto last = m_lastPlainWrite.find(request.name);
        if (last != m_lastPlainWrite.end()) {
            StoreRequest& queued = m_queue[last->second];
            m_queueLoad.bytes += request.data.size();
            m_queueLoad.bytes -= queued.data.size();
            queued.data = std::move(request.data);
            queued.flag = request.flag;
            m_queueLoad.peakBytes = std::max(m_queueLoad.peakBytes, m_queueLoad.bytes);
            return;
        }
    }
    auto full = [&] {
        return m_queue.size() >= kQueueBoundRequests || m_queueLoad.bytes + request.data.size() > kQueueBoundBytes;
    };
    // The worker's own posts, and a store without a worker, never wait.
    const bool workerServes = m_workerStarted && !m_failed && std::this_thread::get_id() != m_workerId.load();
    if (workerServes && full() &&
        !m_spaceCv.wait_for(lock, kFullQueueWait, [&] { return !full() || m_stop.load() || m_failed.load(); }) &&
        !m_fullQueueLogged) {
        m_fullQueueLogged = true;
        Logger::Instance().Printf("Store %s: write queue full for %lld ms, queued beyond its bound", m_name.c_str(),
                                  static_cast<long long>(kFullQueueWait.count()));
    }
    if (plainWrite) {
        m_lastPlainWrite[request.name] = m_queue.size();
    } else if (request.kind == StoreRequestKind::Write) {
        m_lastPlainWrite.erase(request.name);
    } else {
        // Reads, deletes, clears and transaction marks keep their place against every write.
        m_lastPlainWrite.clear();
    }
    m_queueLoad.bytes += request.data.size();
    m_queue.push_back(std::move(request));
    m_queueLoad.requests = m_queue.size();
    m_queueLoad.peakRequests = std::max(m_queueLoad.peakRequests, m_queueLoad.requests);
    m_queueLoad.peakBytes = std::max(m_queueLoad.peakBytes, m_queueLoad.bytes);
    lock.unlock();
    m_queueCv.notify_one();
}

void FileSystemSQL::SetTableCodec(const std::string& table, std::shared_ptr<TableCodec> codec) {
    if (!m_tableMode || !codec) return;
    std::lock_guard<std::mutex> lock(m_codecMutex);
    m_codecs.emplace(table, std::move(codec));
}

std::shared_ptr<TableCodec> FileSystemSQL::CodecFor(const std::string& table) {
    std::lock_guard<std::mutex> lock(m_codecMutex);
    auto found = m_codecs.find(table);
    return found == m_codecs.end() ? nullptr : found->second;
}

bool FileSystemSQL::CodecRefuses(const std::shared_ptr<TableCodec>& codec) {
    if (m_codecPrepared) return true;
    m_codecToPrepare = codec;
    return false;
}

FileSystemSQL::QueueLoad FileSystemSQL::GetQueueLoad() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queueLoad;
}

void* FileSystemSQL::WorkerEntry(void* store) {
    static_cast<FileSystemSQL*>(store)->WorkerMain();
    return nullptr;
}

void FileSystemSQL::WorkerMain() {
    char threadName[32];
    std::snprintf(threadName, sizeof threadName, "FileSystemSQL-%d", m_threadNumber);
    SetCurrentThreadName(threadName);
    m_workerId = std::this_thread::get_id();
    SmallBlockHeap::InitThread(kWorkerDefaultBlocks, 0);
    for (const auto& pool : kWorkerPools) {
        SmallBlockHeap::AddPool(pool[0], pool[1], pool[2]);
    }
    UseSmallBlockHeapForSQLite(true);

    bool opened;
    {
        std::lock_guard<std::mutex> lock(m_dbMutex);
        opened = InitSQLiteOnce() && OpenDatabase();
    }
    if (!opened) {
        {
            // Under the queue lock, so that what was queued is answered before any later post.
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_failed = true;
            for (StoreRequest& request : m_queue) {
                AnswerFailed(std::move(request));
            }
            m_queue.clear();
            m_lastPlainWrite.clear();
            m_queueLoad.requests = 0;
            m_queueLoad.bytes = 0;
        }
        m_spaceCv.notify_all();
        UseSmallBlockHeapForSQLite(false);
        return;
    }
    // Requests are taken from the queue in runs: one lock per run instead of one per request.
    std::deque<StoreRequest> run;
    for (;;) {
        if (run.empty()) {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            if (m_queue.empty()) {
                if (m_stop) {
                    break;
                }
                m_queueCv.wait_for(lock, kWorkerWait);
                continue;
            }
            run.swap(m_queue);
            m_lastPlainWrite.clear();
            m_queueLoad.requests = 0;
            m_queueLoad.bytes = 0;
            lock.unlock();
            m_spaceCv.notify_all();
        }
        StoreRequest request = std::move(run.front());
        run.pop_front();
        bool handBack = Serve(request, run.empty());
        // A codec lacked its key: it is fetched without the database lock (other threads may
        // move the file meanwhile), then the request is served again. Later requests wait, so
        // every request is still served in posting order.
        if (std::shared_ptr<TableCodec> codec = std::move(m_codecToPrepare)) {
            FlushHandBacks();  // what is done is not held up by the wait
            codec->Prepare();
            m_codecPrepared = true;
            handBack = Serve(request, run.empty());
            m_codecPrepared = false;
        }
        for (auto it = m_resealWrites.rbegin(); it != m_resealWrites.rend(); ++it) {
            run.push_front(std::move(*it));
        }
        m_resealWrites.clear();
        // A write's data is not handed back; a request without callbacks has nothing to hand back.
        if (request.kind == StoreRequestKind::Write) {
            StoreBytes().swap(request.data);
        }
        if (handBack && (request.onDone || request.onError || request.onRow || request.onCleared)) {
            HandBack(std::move(request));
        }
        // Finished work is handed over in groups, at the latest when the run ends.
        if (run.empty()) {
            FlushHandBacks();
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_dbMutex);
        CloseDatabase();
    }
    // Blocks SQLite still holds from this thread's pools find their way back from any thread.
    UseSmallBlockHeapForSQLite(false);
}

bool FileSystemSQL::Serve(StoreRequest& request, bool lastOfRun) {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    const bool handBack = m_running && !(request.kind == StoreRequestKind::Read && m_stop) && [&] {
        switch (request.kind) {
            case StoreRequestKind::Read: return Read(request);
            case StoreRequestKind::Write: Write(request); return true;
            case StoreRequestKind::Delete: Delete(request); return true;
            case StoreRequestKind::Clear: Clear(request); return true;
            case StoreRequestKind::Begin: Begin(); return false;
            case StoreRequestKind::End: End(); return false;
            default: return false;
        }
    }();
    // The size is statistics: refreshed once per run of requests, not after each write.
    if (lastOfRun && m_sizeStale) {
        RefreshSize();
    }
    return handBack;
}

void FileSystemSQL::AnswerFailed(StoreRequest&& request) {
    const bool answered = request.kind == StoreRequestKind::Read || request.kind == StoreRequestKind::Write ||
                          request.kind == StoreRequestKind::Delete || request.kind == StoreRequestKind::Clear;
    if (!answered || !request.onError) return;
    request.error = kStoreFailed;
    StoreBytes().swap(request.data);
    std::lock_guard<std::mutex> lock(m_completionMutex);
    m_completions.push_back(std::move(request));
    m_completionCount.store(m_completions.size(), std::memory_order_release);
}

void FileSystemSQL::HandBack(StoreRequest&& request) {
    m_handBackBatch.push_back(std::move(request));
    if (m_handBackBatch.size() >= kHandBackBatch) {
        FlushHandBacks();
    }
}

void FileSystemSQL::FlushHandBacks() {
    if (m_handBackBatch.empty()) return;
    std::lock_guard<std::mutex> lock(m_completionMutex);
    for (StoreRequest& request : m_handBackBatch) {
        m_completions.push_back(std::move(request));
    }
    m_completionCount.store(m_completions.size(), std::memory_order_release);
    m_handBackBatch.clear();
}

size_t FileSystemSQL::GetPendingCompletionCount() {
    std::lock_guard<std::mutex> lock(m_completionMutex);
    return m_completions.size();
}

void FileSystemSQL::DeliverCompletions() {
    if (m_completionCount.load(std::memory_order_acquire) == 0) return;
    std::unique_lock<std::mutex> lock(m_completionMutex);
    for (int budget = kDeliveriesPerPass; budget > 0 && !m_completions.empty(); --budget) {
        StoreRequest request = std::move(m_completions.front());
        m_completions.pop_front();
        m_completionCount.store(m_completions.size(), std::memory_order_relaxed);
        lock.unlock();
        if (request.error == kStoreOk) {
            switch (request.kind) {
                case StoreRequestKind::Write:
                case StoreRequestKind::Delete:
                    if (request.onDone) request.onDone(request.name);
                    break;
                case StoreRequestKind::Clear:
                    if (request.onCleared) request.onCleared();
                    break;
                case StoreRequestKind::Read:
                    if (request.onRow) request.onRow(request.name, request.data);
                    break;
                default:
                    break;
            }
        } else if (request.onError) {
            int32_t code = request.error;
            std::string message = ErrorText(code);
            request.onError(request.name, &code, &message);
        }
        lock.lock();
    }
}

void FileSystemSQL::ProcessAllStores() {
    uint64_t cacheBytes = 0;
    uint64_t userBytes = 0;
    ++g_passDepth;
    auto& registry = Registry();
    for (auto it = registry.begin(); it != registry.end();) {
        if (Handle store = it->lock()) {
            store->DeliverCompletions();
            (store->m_folderKind == FolderKind::CacheFolder ? cacheBytes : userBytes) += store->GetDatabaseSize();
            ++it;
        } else if (g_passDepth == 1) {
            // Only the outermost pass unlinks, so a pass nested inside a callback never
            // invalidates the position of the pass around it.
            it = registry.erase(it);
        } else {
            ++it;
        }
    }
    --g_passDepth;
    TotalCacheFolderBytes = cacheBytes;
    TotalUserFolderBytes = userBytes;
}

}  // namespace mrv

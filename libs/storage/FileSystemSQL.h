// A named key/value store kept in one SQLite file and served by its own worker thread; results
// come back as callbacks on the thread that calls ProcessAllStores (the main logic thread).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <pthread.h>

#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/file/IFolderChangeListener.h"
#include "storage/StoreRequest.h"
#include "storage/TableCodec.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mrv {

class FileSystemSQL final : public IFolderChangeListener {
    struct PassKey {};

public:
    using Handle = std::shared_ptr<FileSystemSQL>;

    // Stamp of files this program creates: "Thor" as a little-endian 32-bit value, format 2.
    static constexpr uint32_t kApplicationId = 1919903828u;
    static constexpr uint32_t kUserVersion = 2;

    // Opens or shares the store with this name, folder kind and mode. Never null.
    static Handle Open(std::string_view name, FolderKind kind, const char* subFolder, bool tableMode);

    // Posts a write; the data is moved in.
    static void PostKeyedRequest(const Handle& store, std::string name, StoreBytes&& data, uint8_t flag,
                                 StoreDoneFn onDone, StoreErrorFn onError);
    // Posts a read (table mode: only whole tables, name "<table>/*").
    static void PostTableRequest(const Handle& store, std::string name, StoreRowFn onRow, StoreErrorFn onError);
    static void PostDeleteRequest(const Handle& store, std::string name, StoreDoneFn onDone, StoreErrorFn onError);
    // Queues a request. A write without callbacks to a name whose last queued request is such a
    // write takes that request's place (the store keeps only the last value anyway); a full queue
    // makes the caller wait at most kFullQueueWait for the worker, then queues all the same.
    void PostRequest(StoreRequest&& request);

    // The queue's bound: requests and bytes of data waiting for the worker.
    static constexpr size_t kQueueBoundRequests = 1024;
    static constexpr size_t kQueueBoundBytes = size_t{8} << 20;
    static constexpr auto kFullQueueWait = std::chrono::milliseconds(200);

    // Table mode: the codec of the named table's values (the first one set for a table stays).
    // Set before the table's first request is posted.
    void SetTableCodec(const std::string& table, std::shared_ptr<TableCodec> codec);

    // Delivers at most 99 finished requests of this store on the calling thread.
    void DeliverCompletions();
    // One pass over every live store; unlinks expired registry entries.
    static void ProcessAllStores();
    // Serving the queue on the caller's thread is for stores without a worker; this store's
    // worker serves every request, so there is nothing to do here.
    void ServeQueuedRequests() {}

    static std::atomic<uint64_t> TotalCacheFolderBytes;
    static std::atomic<uint64_t> TotalUserFolderBytes;

    FileSystemSQL(PassKey, std::string_view name, FolderKind kind, const char* subFolder, bool tableMode);
    ~FileSystemSQL() override;
    FileSystemSQL(const FileSystemSQL&) = delete;
    FileSystemSQL& operator=(const FileSystemSQL&) = delete;

    const std::string& GetName() const { return m_name; }
    FolderKind GetFolderKind() const { return m_folderKind; }
    bool IsTableMode() const { return m_tableMode; }
    bool IsRunning() const { return m_running; }
    bool IsFailed() const { return m_failed.load(); }
    int GetThreadNumber() const { return m_threadNumber; }
    std::thread::id GetWorkerThreadId() const { return m_workerId.load(); }
    std::string GetFolderPath() const;
    std::string GetDatabasePath() const;
    // Finished requests waiting for DeliverCompletions.
    size_t GetPendingCompletionCount();
    // Requests and data bytes waiting for the worker, and the most of each seen at once.
    struct QueueLoad {
        size_t requests = 0;
        size_t bytes = 0;
        size_t peakRequests = 0;
        size_t peakBytes = 0;
    };
    QueueLoad GetQueueLoad();
    uint64_t GetDatabaseSize() const { return m_databaseSize.load(std::memory_order_relaxed); }

    // Moves the database file to newFolder, telling the file-move observer before and after.
    // Runs on the calling thread with the worker paused between requests.
    void MoveToFolder(const std::string& newFolder);

    void OnCacheFolderChanged(const Path& oldFolder, const Path& newFolder) override;
    void OnUserFolderChanged(const Path& oldFolder, const Path& newFolder) override;

private:
    friend class FileSystemSQLTestAccess;

    static void* WorkerEntry(void* store);
    void WorkerMain();
    // Serves one request under m_dbMutex; true when the request itself is to be handed back.
    bool Serve(StoreRequest& request, bool lastOfRun);
    std::shared_ptr<TableCodec> CodecFor(const std::string& table);
    // Seal or Open answered NotReady: the request waits for the codec (false), or, once it has
    // been prepared, is refused (true).
    bool CodecRefuses(const std::shared_ptr<TableCodec>& codec);
    void Dispatch(StoreRequest& request);
    void HandBack(StoreRequest&& request);
    // A failed store's answer to a request it drops: the failure, through the completion list.
    // Called under m_queueMutex, which keeps the answers in posting order.
    void AnswerFailed(StoreRequest&& request);
    void FlushHandBacks();
    void FollowFolderChange(FolderKind changedKind);
    void MoveToFolderLocked(const std::string& newFolder);

    // Database work; every call but MoveToFolder's runs on the worker, under m_dbMutex.
    bool OpenDatabase();
    bool OpenOnce(bool isNew, bool& retry);
    bool CloseDatabase();
    void ResetFile();
    void HandleSqlError(int code);
    bool EnsureTable(const std::string& table);
    // Splits "table/key" and makes sure the table can be written: valid, known or created.
    bool WritableTable(const std::string& name, std::string& table, std::string& key);
    void Migrate();
    void NormalizeKeys(const std::string& table);
    bool Read(StoreRequest& request);
    void Write(StoreRequest& request);
    void Delete(StoreRequest& request);
    void Clear(StoreRequest& request);
    void Begin();
    void End();
    bool ExecWithPragmaRows(const std::string& sql, int* rc);
    bool PrepareKept(sqlite3_stmt** slot, const char* sql);
    // The kept INSERT OR REPLACE statement of a table-mode table; null when it cannot be prepared.
    sqlite3_stmt* TableWriteStatement(const std::string& table);
    void FinalizeTableWrites();
    void RefreshSize();
    static int OnPragmaRow(void* store, int columns, char** values, char** names);
    static int OnTableNameRow(void* set, int columns, char** values, char** names);

    std::string m_name;
    std::string m_folderPath;  // guarded by m_folderMutex (read by GetDatabasePath from any thread)
    mutable std::mutex m_folderMutex;
    FolderKind m_folderKind;
    std::string m_subFolder;
    bool m_running = false;
    std::atomic<bool> m_failed{false};
    bool m_tableMode;
    int m_threadNumber = 0;

    std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    // Told when the worker takes the queue, for a caller waiting on a full one.
    std::condition_variable m_spaceCv;
    std::deque<StoreRequest> m_queue;
    // Under m_queueMutex: the position in m_queue of each name whose last queued request is a
    // write without callbacks (a later write of the name replaces its data).
    std::unordered_map<std::string, size_t> m_lastPlainWrite;
    QueueLoad m_queueLoad;
    bool m_fullQueueLogged = false;

    std::mutex m_completionMutex;
    std::deque<StoreRequest> m_completions;
    // m_completions.size(), written under the lock, so an idle pass skips the lock the worker
    // needs to hand back.
    std::atomic<size_t> m_completionCount{0};
    // Worker only: finished requests not yet moved to m_completions.
    std::vector<StoreRequest> m_handBackBatch;

    pthread_t m_worker{};
    bool m_workerStarted = false;
    std::atomic<std::thread::id> m_workerId{};
    std::atomic<bool> m_stop{false};

    // Held by the worker while it serves one request, and by a move for its whole run.
    std::mutex m_dbMutex;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_writeStmt = nullptr;
    sqlite3_stmt* m_readStmt = nullptr;
    sqlite3_stmt* m_deleteStmt = nullptr;
    sqlite3_stmt* m_beginStmt = nullptr;
    sqlite3_stmt* m_endStmt = nullptr;
    sqlite3_stmt* m_pageCountStmt = nullptr;
    bool m_inTransaction = false;
    bool m_sizeStale = false;
    bool m_inOpen = false;
    bool m_resetRequested = false;
    // A damaged settings file was set aside (as "<file>.corrupt") in this store's life: later
    // resets delete, so the first damaged file is the one kept.
    bool m_damagedFileKept = false;
    uint32_t m_pageSize = 0;
    std::atomic<uint64_t> m_databaseSize{0};
    uint32_t m_userVersion = 0;
    uint32_t m_applicationId = 0;
    std::unordered_set<std::string> m_knownTables;
    std::unordered_map<std::string, sqlite3_stmt*> m_tableWriteStmts;

    std::mutex m_codecMutex;
    std::unordered_map<std::string, std::shared_ptr<TableCodec>> m_codecs;
    // Worker only: the codec to prepare before the request is served again, whether the
    // request is being served again, and the writes that put values read in the clear back
    // sealed (served next).
    std::shared_ptr<TableCodec> m_codecToPrepare;
    bool m_codecPrepared = false;
    std::vector<StoreRequest> m_resealWrites;
};

}  // namespace mrv

// Moving the cache files when the launcher changes the cache folder: a thread of its own moves
// every primary file from the old cache-set folder to the new one, reporting each file to the
// launcher, and removes the old folder when it is left empty.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <deque>

#include "client/content/ArchiveCache.h"
#include "core/assert/Assert.h"
#include "core/file/FileSystem.h"
#include "core/thread/Thread.h"
#include "core/time/SteadyClock.h"
#include "storage/FileMoveObserver.h"

namespace mrv {

namespace {

std::string JoinPath(const std::string& folder, const std::string& name)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') {
        path += '/';
    }
    return path + name;
}

bool Exists(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

void Reopen(CacheFileRecord& record)
{
    if (record.connection == nullptr && record.disabled == 0 && !record.path.empty() && record.OpenDatabase()) {
        record.openOk.store(1);
        record.openPending = 0;
        record.openFailures = 0;
    }
}

}  // namespace

void ArchiveCache::OnCacheFolderChanged(const Path& oldFolder, const Path& newFolder)
{
    MoveCacheFiles(oldFolder.c_str(), newFolder.c_str());
}

void ArchiveCache::MoveCacheFiles(const std::string& oldFolder, const std::string& newFolder)
{
    std::lock_guard<std::mutex> lock(m_moveThreadsMutex);
    auto* arguments = new MoveArguments{this, oldFolder, newFolder, m_movesAsked++};
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, &ArchiveCache::MoveThreadEntry, arguments) != 0) {
        ReportFatalMessage(__FILE__, __LINE__, 0, "thread constructor failed");
    }
    m_moveThreads.push_back(thread);
}

void ArchiveCache::JoinMoveThreads()
{
    std::vector<pthread_t> threads;
    {
        std::lock_guard<std::mutex> lock(m_moveThreadsMutex);
        threads.swap(m_moveThreads);
    }
    for (pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
}

void* ArchiveCache::MoveThreadEntry(void* raw)
{
    auto* arguments = static_cast<MoveArguments*>(raw);
    SetCurrentThreadName("Kv5Cache-Move");
    ArchiveCache& cache = *arguments->cache;
    {
        std::unique_lock<std::mutex> one(cache.m_moveMutex);
        cache.m_moveTurn.wait(one, [&] { return cache.m_movesDone == arguments->turn; });
        cache.MoveCacheFilesThreadMain(arguments->oldFolder, arguments->newFolder);
        ++cache.m_movesDone;
    }
    cache.m_moveTurn.notify_all();
    delete arguments;
    return nullptr;
}

bool ArchiveCache::MoveOneFile(const std::string& from, const std::string& to, int32_t& error)
{
    // A file that was never made has nothing to move: it will be made at the new place.
    if (!Exists(from)) {
        error = 0;
        return true;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::rename(from.c_str(), to.c_str()) == 0) {
            error = 0;
            return true;
        }
        const int code = errno;
        if (code == EXDEV) {
            // Another file system: copied, then deleted. Something other than a file in the
            // way fails as it does on the same file system.
            if (Exists(to) && !IsRegularFile(Path(to))) {
                error = ENOENT;
                return false;
            }
            if (!CopyFile(Path(from), Path(to), true, nullptr)) {
                ::unlink(to.c_str());
                error = 0;
                return false;
            }
            RemoveFile(Path(from));
            error = 0;
            return true;
        }
        // A directory in the way answers EISDIR or ENOTEMPTY here rather than EEXIST.
        if (code == EEXIST || code == EISDIR || code == ENOTEMPTY) {
            if (!IsRegularFile(Path(to))) {
                error = ENOENT;
                return false;
            }
            if (::unlink(to.c_str()) != 0) {
                error = errno;
                return false;
            }
            continue;
        }
        error = code;
        return false;
    }
    error = EEXIST;
    return false;
}

void ArchiveCache::MoveCacheFilesThreadMain(const std::string& oldFolder, const std::string& newFolder)
{
    const std::string oldPath = JoinPath(oldFolder, m_cacheSetName);
    const std::string newPath = JoinPath(newFolder, m_cacheSetName);
    if (CachePath() != oldPath) {
        return;
    }
    moveInProgress.store(1);
    std::deque<MoveItem> items;
    {
        // Until its own move succeeds, each file stays in use where it is.
        std::lock_guard<std::mutex> lock(m_pathMutex);
        for (uint32_t a = 0; a < kArchiveNumberLimit; ++a) {
            if (m_primary[a].archive >= 0 && m_leftBehind[a].empty()) {
                m_leftBehind[a] = m_cachePath;
            }
        }
        m_cachePath = newPath;
    }
    CreateDirectories(Path(newPath));
    for (uint32_t a = 0; a < kArchiveNumberLimit; ++a) {
        CacheFileRecord& record = m_primary[a];
        if (record.archive < 0) {
            continue;
        }
        if (record.stopSweep.load() == 0) {
            record.stopSweep.store(1);
            if (record.busySinceMs == 0) {
                record.busySinceMs = SteadyMs();
            }
        }
        MoveItem item{a, BuildFilePathIn(newPath, a, false)};
        FileMoveObserver::ReportMoveStarted(BuildFilePath(a, false), item.target);
        items.push_back(std::move(item));
    }
    uint64_t deadline = SteadyNowMs() + uint64_t(kMoveDeadlineMs);
    while (!items.empty()) {
        MoveItem item = std::move(items.front());
        items.pop_front();
        const uint32_t a = item.archive;
        CacheFileRecord& record = m_primary[a];
        const std::string from = BuildFilePath(a, false);
        bool retry = false;
        if (from != item.target) {
            bool claimed = false;
            {
                // Only a free archive is claimed, and under the work mutex, as the cache
                // thread claims: neither side can overwrite the other's claim.
                std::lock_guard<std::mutex> lock(m_workMutex);
                uint8_t free = 0;
                claimed = m_claim[a].compare_exchange_strong(free, kMoveClaim);
            }
            // Only a file the cache had open is opened again after its move.
            const bool wasOpen = claimed && record.connection != nullptr;
            // A transaction still to be committed is not closed away (that would roll it back).
            if (!claimed || record.inTransaction != 0 || !record.Close()) {
                retry = true;
            } else {
                int32_t error = 0;
                if (MoveOneFile(from, item.target, error)) {
                    // The deadline restarts before the report goes out, so whoever hears of
                    // the move also sees the deadline it started.
                    deadline = SteadyNowMs() + uint64_t(kMoveDeadlineMs);
                    FileMoveObserver::ReportMoveFinished(0, from, item.target);
                    {
                        std::lock_guard<std::mutex> lock(m_pathMutex);
                        m_leftBehind[a].clear();
                    }
                    record.path = item.target;
                } else {
                    item.error = error;
                    retry = true;
                }
                // Open again at once, where the file now is, while the claim keeps the cache
                // thread off the record; a failed open is retried by the cache thread.
                if (wasOpen) {
                    Reopen(record);
                }
            }
            if (claimed) {
                m_claim[a].store(0);
            }
            if (!claimed || retry) {
                Wake();
            }
        }
        if (retry) {
            items.push_back(std::move(item));
        }
        if (SteadyNowMs() > deadline) {
            for (const MoveItem& left : items) {
                FileMoveObserver::ReportMoveFinished(left.error, BuildFilePath(left.archive, false), left.target);
            }
            items.clear();
            break;
        }
        if (retry) {
            // A file that cannot be moved yet is tried again after a pause, not in a busy loop.
            SleepMs(kMoveRetryPauseMs);
        }
    }
    if (IsDirectory(Path(oldPath)) && IsEmptyDirectory(Path(oldPath))) {
        RemoveEmptyDirectory(Path(oldPath));
    }
    moveInProgress.store(0);
    Wake();
}

}  // namespace mrv

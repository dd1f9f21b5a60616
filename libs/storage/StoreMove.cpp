// Moving a store's database file when its root folder changes, reported to the launcher.
#include <sqlite3.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "storage/FileMoveObserver.h"
#include "storage/FileSystemSQL.h"
#include "storage/SQLiteSetup.h"
#include "storage/StoreFiles.h"

namespace mrv {

namespace {

// A copy that replaces the original must be on disk before the original goes.
bool SyncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies across file systems, then removes the source. A failed copy leaves no partial target.
bool CopyAcross(const std::string& from, const std::string& to, int& result) {
    int error = 0;
    if (!storefiles::CopyFile(from, to, true, &error)) {
        result = error != 0 ? error : EIO;
        std::remove(to.c_str());
        return false;
    }
    if (!SyncFile(to)) {
        result = errno != 0 ? errno : EIO;
        std::remove(to.c_str());
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

bool ReplaceTarget(const std::string& from, const std::string& to, int& result) {
    if (!storefiles::IsRegularFile(to)) {
        result = ENOENT;
        return false;
    }
    if (std::remove(to.c_str()) != 0) {
        result = errno;
        return false;
    }
    result = 0;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EXDEV) return CopyAcross(from, to, result);
    result = errno;
    return false;
}

bool MoveFile(const std::string& from, const std::string& to, int& result) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    int error = errno;
    if (error == EXDEV) {
        if (CopyAcross(from, to, result)) return true;
        return result == EEXIST && ReplaceTarget(from, to, result);
    }
    result = error;
    return error == EEXIST && ReplaceTarget(from, to, result);
}

}  // namespace

void FileSystemSQL::OnCacheFolderChanged(const Path&, const Path&) { FollowFolderChange(FolderKind::CacheFolder); }

void FileSystemSQL::OnUserFolderChanged(const Path&, const Path&) { FollowFolderChange(FolderKind::UserFolder); }

void FileSystemSQL::FollowFolderChange(FolderKind changedKind) {
    if (changedKind != m_folderKind) return;
    // The root is read under the lock the moves take: of two follows that race, the later one
    // moves to the root that is current then.
    std::lock_guard<std::mutex> lock(m_dbMutex);
    MoveToFolderLocked(storefiles::Join(storefiles::RootFolder(m_folderKind), m_subFolder));
}

void FileSystemSQL::MoveToFolder(const std::string& newFolder) {
    // The worker holds this lock while it serves a request, so the move runs between requests.
    std::lock_guard<std::mutex> lock(m_dbMutex);
    MoveToFolderLocked(newFolder);
}

void FileSystemSQL::MoveToFolderLocked(const std::string& newFolder) {
    const std::string oldFolder = GetFolderPath();
    const std::string oldFile = GetDatabasePath();
    auto setFolder = [this](const std::string& folder) {
        std::lock_guard<std::mutex> folderLock(m_folderMutex);
        m_folderPath = folder;
    };
    setFolder(newFolder);
    const std::string newFile = GetDatabasePath();
    int error = 0;
    if (!storefiles::CreateDirectories(newFolder, &error) || oldFile == newFile) {
        setFolder(oldFolder);
        return;
    }

    const bool wasOpen = m_db != nullptr;
    // A store whose worker has not opened it yet has no file to move: it opens at the new place,
    // and no move is reported.
    if (!wasOpen && !storefiles::IsRegularFile(oldFile)) {
        return;
    }

    FileMoveObserver::ReportMoveStarted(oldFile, newFile);

    int result = 0;
    if (!CloseDatabase()) {
        // Nothing moved: report it as the failure it is, not as 0.
        setFolder(oldFolder);
        result = EBUSY;
    } else {
        bool moved;
        {
            std::lock_guard<std::mutex> folders(storefiles::FolderLock());
            // Another store's move may have removed the folder since it was made above.
            storefiles::CreateDirectories(newFolder, &error);
            moved = MoveFile(oldFile, newFile, result);
        }
        if (moved) {
            storefiles::RemoveIfEmptyDirectory(oldFolder);
        } else {
            setFolder(oldFolder);
        }
        if (wasOpen && InitSQLiteOnce() && !OpenDatabase() && result == 0) {
            result = EIO;  // moved, but the store cannot use the file at its new place
        }
    }
    FileMoveObserver::ReportMoveFinished(result, oldFile, newFile);
}

}  // namespace mrv

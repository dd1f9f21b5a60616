// POSIX directory and file operations.
#include "core/file/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace mrv {

namespace {

// Builds the path tests and the directory and file changes on direct POSIX calls, keeping no state
// between calls. The tests decide what the changing operations do: creation climbs to the nearest
// ancestor that exists, and tree removal empties a directory before removing it. A move falls back
// on CopyFile when rename can't cross file systems. Each test looks at the disk anew, so another
// process may change the answer before the next step acts on it.
inline void SetError(int32_t* error, int32_t value)
{
    if (error != nullptr) {
        *error = value;
    }
}

// Matches exactly "." and "..", which readdir lists along with the real entries; "..." and ".cfg"
// don't match. Each character is read only after the one before it proved not to be the
// terminator.
inline bool IsDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

bool IsAccessible(const Path& path)
{
    if (::access(path.c_str(), R_OK | W_OK) == 0) {
        return true;
    }
    // These two errors mean that the path was found but access was refused; others, such as
    // ENOENT, count as not there.
    return errno == EACCES || errno == EROFS;
}

bool IsDirectory(const Path& path)
{
    struct stat st;
    // stat follows links, so a link to a directory passes too.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const Path& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsEmptyDirectory(const Path& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        // A directory that can't be opened, or is missing, is reported as not empty.
        return false;
    }
    bool empty = true;
    while (struct dirent* entry = ::readdir(dir)) {
        if (!IsDotEntry(entry->d_name)) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

bool CreateDirectories(const Path& path, int32_t* error)
{
    SetError(error, 0);
    if (IsAccessible(path)) {
        return true;
    }
    const Path parent = GetParentPath(path);
    if (!parent.empty()) {
        // Ancestors come first: for "/a/b/c" with only "/a" present, the inner call makes "/a/b"
        // and then this one makes "c".
        if (!IsAccessible(parent) && !CreateDirectories(parent, error)) {
            return false;
        }
        // EEXIST is accepted because another thread or process may create the directory between
        // the test and mkdir.
        if (IsAccessible(parent) && ::mkdir(path.c_str(), 0775) != 0 && errno != EEXIST) {
            SetError(error, errno);
            return false;
        }
    }
    return IsAccessible(path);
}

void DeleteDirectoryContents(const Path& path, int32_t* error)
{
    SetError(error, 0);
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        SetError(error, errno);
        return;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        if (IsDotEntry(entry->d_name)) {
            continue;
        }
        const Path child = Path::Join(path, entry->d_name);
        bool isDir = entry->d_type == DT_DIR;
        // Some file systems don't fill in d_type. lstat then gives the type of the entry itself,
        // so a link to a directory is removed as a link and its target isn't entered.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        int rc;
        if (isDir) {
            int32_t inner = 0;
            // The reason for an inner failure stays in inner. If entries remain, the rmdir below
            // fails and its errno is what the caller gets.
            DeleteDirectoryContents(child, &inner);
            rc = ::rmdir(child.c_str());
        } else {
            rc = ::remove(child.c_str());
        }
        if (rc != 0) {
            SetError(error, errno);
            // Stops at the first failure and leaves the remaining entries in place.
            break;
        }
    }
    ::closedir(dir);
}

bool DeleteDirectoryTree(const Path& path, int32_t* error)
{
    // A link is removed, never followed: its target is not part of the tree.
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (::unlink(path.c_str()) != 0) {
            SetError(error, errno);
            return false;
        }
        SetError(error, 0);
        return true;
    }
    // Links must be dealt with before this test, since IsDirectory would see through them and the
    // target would be emptied.
    if (IsDirectory(path)) {
        // The error can be ignored here because RemoveEmptyDirectory tests for leftovers and
        // reports ENOTEMPTY.
        DeleteDirectoryContents(path, nullptr);
        return RemoveEmptyDirectory(path, error);
    }
    return RemoveFile(path, error);
}

bool RemoveEmptyDirectory(const Path& path, int32_t* error)
{
    if (!IsDirectory(path)) {
        SetError(error, ENOTDIR);
        return false;
    }
    if (!IsEmptyDirectory(path)) {
        SetError(error, ENOTEMPTY);
        return false;
    }
    if (::rmdir(path.c_str()) != 0) {
        SetError(error, errno);
        return false;
    }
    SetError(error, 0);
    return true;
}

bool RemoveFile(const Path& path, int32_t* error)
{
    if (!IsRegularFile(path)) {
        // Also the answer for something that exists but isn't a regular file, such as a directory.
        SetError(error, ENOENT);
        return false;
    }
    if (::remove(path.c_str()) != 0) {
        SetError(error, errno);
        return false;
    }
    SetError(error, 0);
    return true;
}

bool CopyFile(const Path& source, const Path& target, bool overwrite, int32_t* error)
{
    // Has to come before the target is opened, because O_TRUNC empties an existing file at once.
    if (!overwrite && IsAccessible(target)) {
        SetError(error, EEXIST);
        return false;
    }
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetError(error, errno);
        return false;
    }
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        SetError(error, errno);
        ::close(in);
        return false;
    }
    char block[16384];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, block, sizeof(block));
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetError(error, errno);
            ok = false;
            break;
        }
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, block + done, size_t(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                SetError(error, w < 0 ? errno : EIO);
                ok = false;
                break;
            }
            // Advances past a partial write: if 10000 of 16384 bytes were taken, the next write
            // sends the other 6384.
            done += w;
        }
        if (!ok) {
            break;
        }
    }
    ::close(in);
    // close can report a write error that was put off until then, so the copy counts as good only
    // after it. The test of ok keeps an earlier error from being replaced.
    if (::close(out) != 0 && ok) {
        SetError(error, errno);
        ok = false;
    }
    return ok;
}

bool MoveFile(const Path& source, const Path& target, int32_t* error)
{
    if (::rename(source.c_str(), target.c_str()) == 0) {
        SetError(error, 0);
        return true;
    }
    // EXDEV means that source and target lie on different file systems; only that case is worth a
    // copy.
    if (errno != EXDEV) {
        SetError(error, errno);
        return false;
    }
    // The source is unlinked only after a complete copy, so a failed one doesn't cost the data.
    if (!CopyFile(source, target, true, nullptr)) {
        return false;
    }
    ::unlink(source.c_str());
    return true;
}

bool ExcludeFromBackup(const Path&) { return true; }

}  // namespace mrv

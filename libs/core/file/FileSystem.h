// Existence and type tests, directory creation and removal, copy and move. Operations return a
// bool and take an optional error slot (errno or ENOENT, EEXIST, ENOTDIR, ENOTEMPTY).
#pragma once

#include <cstdint>

#include "core/file/Path.h"

namespace mrv {

// Exists, even when not writable: access(R_OK | W_OK) succeeds or fails with EACCES or EROFS.
bool IsAccessible(const Path& path);
bool IsDirectory(const Path& path);
bool IsRegularFile(const Path& path);
bool IsEmptyDirectory(const Path& path);

// Creates the directory and its missing ancestors (mode 0775); true when it is there afterwards.
// A path whose parent part is empty is only tested, never created.
bool CreateDirectories(const Path& path, int32_t* error = nullptr);
// Removes everything inside the directory, recursively; the first failure goes to error.
void DeleteDirectoryContents(const Path& path, int32_t* error = nullptr);
// Removes a directory with its contents, or a single regular file.
bool DeleteDirectoryTree(const Path& path, int32_t* error = nullptr);
bool RemoveEmptyDirectory(const Path& path, int32_t* error = nullptr);
bool RemoveFile(const Path& path, int32_t* error = nullptr);
bool CopyFile(const Path& source, const Path& target, bool overwrite, int32_t* error = nullptr);
// rename, or copy and delete across file systems.
bool MoveFile(const Path& source, const Path& target, int32_t* error = nullptr);
// Keeps a path out of the user's backups. Linux desktops have no such mark: succeeds.
bool ExcludeFromBackup(const Path& path);

}  // namespace mrv

// std::string front of the core file utilities for the stores.
#include "storage/StoreFiles.h"

#include <unistd.h>

#include "core/file/FileSystem.h"
#include "core/file/UserPaths.h"

namespace mrv::storefiles {

// Converts std::string paths to Path, forwards to the core file functions and turns their results
// back into plain types. The mrv:: qualifiers matter, since an unqualified call would find the
// function of the same name in this namespace first. FolderLock is the one piece of state kept
// here, shared by the whole process.
std::string Join(const std::string& base, const std::string& name) {
    return Path::Join(Path(base), name.c_str()).str();
}

bool IsRegularFile(const std::string& path) { return mrv::IsRegularFile(Path(path)); }

bool IsDirectory(const std::string& path) { return mrv::IsDirectory(Path(path)); }

bool IsEmptyDirectory(const std::string& path) { return mrv::IsEmptyDirectory(Path(path)); }

bool CreateDirectories(const std::string& path, int* error) {
    int32_t code = 0;
    bool ok = mrv::CreateDirectories(Path(path), &code);
    // error may be null; otherwise it is written on success too, with 0 unless the core call set a
    // code.
    if (error != nullptr) *error = code;
    return ok;
}

std::mutex& FolderLock() {
    static std::mutex lock;
    return lock;
}

// Takes FolderLock itself, and std::mutex is not recursive, so the caller must have released it.
// Checking and removing under one hold keeps a store that takes the lock from losing its folder in
// between.
void RemoveIfEmptyDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(FolderLock());
    if (IsDirectory(path) && IsEmptyDirectory(path)) {
        ::rmdir(path.c_str());
    }
}

bool CopyFile(const std::string& source, const std::string& target, bool force, int* error) {
    int32_t code = 0;
    bool ok = mrv::CopyFile(Path(source), Path(target), force, &code);
    if (error != nullptr) *error = code;
    return ok;
}

std::string RootFolder(FolderKind kind) {
    InitUserPaths();
    switch (kind) {
        case FolderKind::CacheFolder: return GetCacheFolder().str();
        case FolderKind::UserFolder: return GetUserFolder().str();
    }
    return std::string();
}

int InstanceNumber() { return GetInstanceIndex(); }

void AddFolderListener(IFolderChangeListener* listener) { AddFolderChangeListener(listener); }

void RemoveFolderListener(IFolderChangeListener* listener) { RemoveFolderChangeListener(listener); }

}  // namespace mrv::storefiles

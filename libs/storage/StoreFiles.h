// The file and folder services the stores use, over the core file utilities with std::string
// paths: root folders, the instance number, the folder-listener set and file operations.
#pragma once

#include <mutex>
#include <string>

#include "core/file/IFolderChangeListener.h"
#include "storage/StoreRequest.h"

namespace mrv::storefiles {

// base + "/" + name, without doubling a trailing slash or backslash of base.
std::string Join(const std::string& base, const std::string& name);
bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsEmptyDirectory(const std::string& path);
bool CreateDirectories(const std::string& path, int* error);
bool CopyFile(const std::string& source, const std::string& target, bool force, int* error);

// Held while a store makes its folder and opens or moves a file into it, and while a move
// removes the folder it left empty: a folder another store is about to use never goes.
std::mutex& FolderLock();
// Removes path when it is an empty directory, under FolderLock.
void RemoveIfEmptyDirectory(const std::string& path);

// Root folder of a kind, after resolving the folders once per process.
std::string RootFolder(FolderKind kind);
// This process's instance number (claiming a lock slot first while none is held); -1 when
// every slot is taken.
int InstanceNumber();

void AddFolderListener(IFolderChangeListener* listener);
void RemoveFolderListener(IFolderChangeListener* listener);

}  // namespace mrv::storefiles

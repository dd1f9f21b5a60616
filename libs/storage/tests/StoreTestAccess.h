// Reaches into a store for tests: its database lock, which holds the worker between requests
// (as a busy disk would) and before its first open, and the move a folder change makes under it.
#pragma once

#include <mutex>
#include <string>

#include "storage/FileSystemSQL.h"

namespace mrv {

class FileSystemSQLTestAccess {
public:
    static std::mutex& DatabaseLock(FileSystemSQL& store) { return store.m_dbMutex; }
    // For a caller that holds DatabaseLock.
    static void MoveHoldingTheLock(FileSystemSQL& store, const std::string& newFolder) {
        store.MoveToFolderLocked(newFolder);
    }
};

}  // namespace mrv

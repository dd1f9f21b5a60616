// The per-user data folder ("Morvath" below HOME), the cache and user folders the stores live
// in, the launcher's preferences that move them, and the instance lock through which each
// running client of one user claims one of sixteen slots (slot 0: the primary instance).
#pragma once

#include <cstdint>

#include "core/file/IFolderChangeListener.h"
#include "core/file/Path.h"

namespace mrv {

// Resolves the folders on the first call (defaults, then the launcher's "preferences.cfg");
// later calls return at once. The data folder is "Morvath" below HOME or, when HOME is unset
// or empty, below the account's home folder in the password database; with neither, every
// folder stays empty.
void InitUserPaths();

// Copies of the current folders (safe while the launcher moves them on another thread).
Path GetCacheFolder();
Path GetUserFolder();
// The default cache folder; "launcher" below it holds the launcher's files and never moves.
Path GetBaseFolder();

// Move a folder at the launcher's request and tell the listeners. The path comes from outside:
// it is refused (false, nothing changes) unless it is absolute, has no "." or ".." component,
// and the real path of the folder (or, for a folder still to be made, of its nearest existing
// parent) is a directory owned by this user that others cannot write.
bool SetCacheFolder(const char* folder);
bool SetUserFolder(const char* folder);

void AddFolderChangeListener(IFolderChangeListener* listener);
// Waits while a notification runs on another thread, so a removed listener is not called again.
void RemoveFolderChangeListener(IFolderChangeListener* listener);

// Set before any instance query to skip the lock: the index becomes 0.
void SetInstanceLockExempt(bool exempt);
// Claims the first free slot of "instance.lock"; true when this process holds one.
bool AcquireInstanceLock();
// The held slot 0..15, trying to claim one first while none is held; -1 when all are taken.
int32_t GetInstanceIndex();
// Tests: called by AcquireInstanceLock between its first look and the claim, where another
// thread may settle the slot; none by default.
void SetInstanceLockGapHookForTest(void (*hook)());

}  // namespace mrv

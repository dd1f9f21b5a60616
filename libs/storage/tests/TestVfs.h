// A test VFS over the default one, registered as the new default. It can:
//  - hold every write in memory until the file is synced, so that a process that ends
//    without syncing loses exactly the unsynced writes, as a power loss would;
//  - make every read of a main database file return garbage (a file that keeps failing);
//  - record which thread wrote to which file.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/thread/Thread.h"
#include "storage/SQLiteSetup.h"

namespace mrv::testing {

// Wraps SQLite's default VFS so that file traffic can be observed, held back or spoiled without
// changes to the code that uses SQLite. Install puts the wrapper in place, and SQLite then calls
// Open for each file, which sets up a File in front of the real file's own memory. Read, Write,
// Truncate, Sync and FileSize first look for a pending image under the file's path and go to the
// real file when there is none. The images and the write log are shared by all connections and
// guarded by one mutex. Databases opened before Install do not pass through here.
class TestVfs {
public:
    struct WriteRecord {
        std::string path;
        std::thread::id thread;
        std::string threadName;
    };

    static std::atomic<bool> holdUnsynced;
    static std::atomic<bool> corruptMainReads;

    // Calls after the first return at once, so each test's set-up can call it. The first call has
    // to come before the databases under test are opened.
    static void Install() {
        static bool installed = false;
        if (installed) return;
        installed = true;
        InitSQLiteOnce();  // SQLite must be configured before it is initialised by the register
        // Fetched before the register below. Once this VFS is the default, the same call would
        // return it, and every forwarded call would come back here without end.
        s_real = sqlite3_vfs_find(nullptr);
        // Static because SQLite keeps the pointer after registration and does not copy the
        // structure.
        static sqlite3_vfs vfs;
        std::memset(&vfs, 0, sizeof vfs);
        // Version 2 makes SQLite look at xCurrentTimeInt64; the system-call hooks of version 3
        // stay unset.
        vfs.iVersion = 2;
        // SQLite allocates this many bytes for each open file. With a 32-byte File and a real VFS
        // that asks for 120, it allocates 152, and the real part starts at byte 32.
        vfs.szOsFile = static_cast<int>(sizeof(File)) + s_real->szOsFile;
        vfs.mxPathname = s_real->mxPathname;
        vfs.zName = "mrv-test";
        vfs.xOpen = &Open;
        vfs.xDelete = &Delete;
        vfs.xAccess = [](sqlite3_vfs*, const char* n, int f, int* r) { return s_real->xAccess(s_real, n, f, r); };
        vfs.xFullPathname = [](sqlite3_vfs*, const char* n, int size, char* out) {
            return s_real->xFullPathname(s_real, n, size, out);
        };
        vfs.xDlOpen = [](sqlite3_vfs*, const char* n) { return s_real->xDlOpen(s_real, n); };
        vfs.xDlError = [](sqlite3_vfs*, int n, char* m) { s_real->xDlError(s_real, n, m); };
        vfs.xDlSym = [](sqlite3_vfs*, void* h, const char* s) { return s_real->xDlSym(s_real, h, s); };
        vfs.xDlClose = [](sqlite3_vfs*, void* h) { s_real->xDlClose(s_real, h); };
        vfs.xRandomness = [](sqlite3_vfs*, int n, char* out) { return s_real->xRandomness(s_real, n, out); };
        vfs.xSleep = [](sqlite3_vfs*, int us) { return s_real->xSleep(s_real, us); };
        vfs.xCurrentTime = [](sqlite3_vfs*, double* t) { return s_real->xCurrentTime(s_real, t); };
        vfs.xGetLastError = [](sqlite3_vfs*, int n, char* m) { return s_real->xGetLastError(s_real, n, m); };
        vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* t) { return s_real->xCurrentTimeInt64(s_real, t); };
        // The 1 makes it the default, so connections that name no VFS use it.
        sqlite3_vfs_register(&vfs, 1);
    }

    // Returns a copy made under the lock, so the caller can walk it while store threads go on
    // writing.
    static std::vector<WriteRecord> Writes() {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_writes;
    }
    // Counts successful opens of main databases over the whole process, so a test compares the
    // values before and after.
    static int MainOpens() { return s_mainOpens.load(); }

private:
    struct Image {
        std::vector<uint8_t> bytes;
    };
    // SQLite supplies raw memory and runs no constructor or destructor, so the path is a plain
    // pointer made in Open and freed in Close. The base has to stay the first member, because F
    // casts SQLite's pointer straight to this type.
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        std::string* path;
        bool mainDb;
    };

    static inline sqlite3_vfs* s_real = nullptr;
    static inline std::mutex s_mutex;
    static inline std::vector<WriteRecord> s_writes;
    // Keyed by path and not by handle, so two connections to one file see the same held writes. An
    // entry lives until a sync or a delete; closing the file leaves it.
    static inline std::map<std::string, std::shared_ptr<Image>> s_images;
    static inline std::atomic<int> s_mainOpens{0};

    static File* F(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

    // The pending image of a file, loaded from disk on first unsynced write; caller locks.
    static Image* PendingImage(File* f, bool create) {
        auto it = s_images.find(*f->path);
        if (it != s_images.end()) return it->second.get();
        // Readers pass false: null sends them to the real file, and reading alone creates no
        // image.
        if (!create) return nullptr;
        auto image = std::make_shared<Image>();
        sqlite3_int64 size = 0;
        f->real->pMethods->xFileSize(f->real, &size);
        image->bytes.resize(static_cast<size_t>(size));
        // The whole file is loaded because Sync writes the image back from offset 0. Without the
        // old contents, parts that were not rewritten would reach the disk as zeros.
        if (size > 0) f->real->pMethods->xRead(f->real, image->bytes.data(), static_cast<int>(size), 0);
        s_images[*f->path] = image;
        return image.get();
    }

    static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        File* f = F(file);
        f->real = reinterpret_cast<sqlite3_file*>(f + 1);
        f->path = new std::string(name ? name : "");
        f->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        // SQLite closes a file even after a failed open if its methods are set. Null until success
        // prevents that, so the path freed on failure is not freed again.
        f->base.pMethods = nullptr;
        int rc = s_real->xOpen(s_real, name, f->real, flags, outFlags);
        if (rc != SQLITE_OK) {
            delete f->path;
            return rc;
        }
        if (f->mainDb) ++s_mainOpens;
        // Version 1 tells SQLite that there are no shared-memory or mapping methods, so it does
        // not call the null entries.
        static const sqlite3_io_methods methods = {
            1,       &Close, &Read, &Write, &Truncate, &Sync, &FileSize, &Lock, &Unlock, &CheckReservedLock,
            &FileControl, &SectorSize, &DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        f->base.pMethods = &methods;
        return SQLITE_OK;
    }

    // Dropping the image keeps old contents from showing through when a file of this name is made
    // again. The delete itself reaches the disk at once, even while writes are held.
    static int Delete(sqlite3_vfs*, const char* name, int syncDir) {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_images.erase(name);
        }
        return s_real->xDelete(s_real, name, syncDir);
    }

    static int Close(sqlite3_file* file) {
        File* f = F(file);
        int rc = f->real->pMethods->xClose(f->real);
        delete f->path;
        return rc;
    }

    static int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
        File* f = F(file);
        // Success is reported with garbage in the buffer, so SQLite has to find the damage in the
        // contents and not in an I/O error. This comes before the image lookup, so held writes are
        // hidden too.
        if (f->mainDb && corruptMainReads) {
            std::memset(buffer, 0xA5, static_cast<size_t>(amount));
            return SQLITE_OK;
        }
        std::lock_guard<std::mutex> lock(s_mutex);
        if (Image* image = PendingImage(f, false)) {
            size_t size = image->bytes.size();
            size_t start = static_cast<size_t>(offset);
            // With an image of 8192 bytes, a read of 4096 at offset 6144 copies 2048 and zeroes
            // the other 2048. The start test keeps the unsigned subtraction from wrapping for
            // reads past the end.
            size_t n = start < size ? std::min(size - start, static_cast<size_t>(amount)) : 0;
            if (n > 0) std::memcpy(buffer, image->bytes.data() + start, n);
            if (n < static_cast<size_t>(amount)) {
                // SQLite requires the unread tail to be zeroed whenever a short read is reported.
                std::memset(static_cast<char*>(buffer) + n, 0, static_cast<size_t>(amount) - n);
                return SQLITE_IOERR_SHORT_READ;
            }
            return SQLITE_OK;
        }
        return f->real->pMethods->xRead(f->real, buffer, amount, offset);
    }

    static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
        File* f = F(file);
        std::lock_guard<std::mutex> lock(s_mutex);
        // Logged before the choice below, so held writes are recorded as well, with the thread
        // that issued them.
        s_writes.push_back({*f->path, std::this_thread::get_id(), GetCurrentThreadName()});
        if (!holdUnsynced) return f->real->pMethods->xWrite(f->real, data, amount, offset);
        Image* image = PendingImage(f, true);
        size_t end = static_cast<size_t>(offset) + static_cast<size_t>(amount);
        // Growing fills a gap with zeros: for an image of 4096 bytes, 512 bytes at offset 8192
        // give 8704, with 4096 to 8191 zero.
        if (image->bytes.size() < end) image->bytes.resize(end);
        std::memcpy(image->bytes.data() + offset, data, static_cast<size_t>(amount));
        return SQLITE_OK;
    }

    static int Truncate(sqlite3_file* file, sqlite3_int64 size) {
        File* f = F(file);
        std::lock_guard<std::mutex> lock(s_mutex);
        if (!holdUnsynced) return f->real->pMethods->xTruncate(f->real, size);
        PendingImage(f, true)->bytes.resize(static_cast<size_t>(size));
        return SQLITE_OK;
    }

    static int Sync(sqlite3_file* file, int flags) {
        File* f = F(file);
        std::lock_guard<std::mutex> lock(s_mutex);
        auto it = s_images.find(*f->path);
        if (it != s_images.end()) {
            const std::vector<uint8_t>& bytes = it->second->bytes;
            if (!bytes.empty()) {
                int rc = f->real->pMethods->xWrite(f->real, bytes.data(), static_cast<int>(bytes.size()), 0);
                // An early return keeps the image, so a later sync can write it again.
                if (rc != SQLITE_OK) return rc;
            }
            // The image may be shorter than the file on disk after a held truncate, and the old
            // tail has to go. An empty image skips the write and only cuts the file to 0.
            f->real->pMethods->xTruncate(f->real, static_cast<sqlite3_int64>(bytes.size()));
            // Erased last, because bytes refers into this entry.
            s_images.erase(it);
        }
        return f->real->pMethods->xSync(f->real, flags);
    }

    static int FileSize(sqlite3_file* file, sqlite3_int64* size) {
        File* f = F(file);
        // A size above zero makes SQLite read the first page; an empty file would count as a new
        // database.
        if (f->mainDb && corruptMainReads) {
            *size = 4096;
            return SQLITE_OK;
        }
        std::lock_guard<std::mutex> lock(s_mutex);
        if (Image* image = PendingImage(f, false)) {
            *size = static_cast<sqlite3_int64>(image->bytes.size());
            return SQLITE_OK;
        }
        return f->real->pMethods->xFileSize(f->real, size);
    }

    static int Lock(sqlite3_file* file, int level) { return F(file)->real->pMethods->xLock(F(file)->real, level); }
    static int Unlock(sqlite3_file* file, int level) {
        return F(file)->real->pMethods->xUnlock(F(file)->real, level);
    }
    static int CheckReservedLock(sqlite3_file* file, int* out) {
        return F(file)->real->pMethods->xCheckReservedLock(F(file)->real, out);
    }
    // Size hints, chunking and mapping would reach the real file behind the pending image.
    static int FileControl(sqlite3_file* file, int op, void* arg) {
        if (op == SQLITE_FCNTL_LOCKSTATE || op == SQLITE_FCNTL_HAS_MOVED) {
            return F(file)->real->pMethods->xFileControl(F(file)->real, op, arg);
        }
        // Tells SQLite that the operation is not handled here, so it carries on without it.
        return SQLITE_NOTFOUND;
    }
    static int SectorSize(sqlite3_file* file) { return F(file)->real->pMethods->xSectorSize(F(file)->real); }
    // Promises nothing about atomic or ordered writes, so SQLite keeps its full journal and sync
    // steps.
    static int DeviceCharacteristics(sqlite3_file*) { return 0; }
};

inline std::atomic<bool> TestVfs::holdUnsynced{false};
inline std::atomic<bool> TestVfs::corruptMainReads{false};

}  // namespace mrv::testing

// SQLite set-up: configuration happens once, under a mutex, before the first database opens.
#include "storage/SQLiteSetup.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/assert/Assert.h"
#include "heap/MemoryOwners.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {

namespace {

std::mutex g_configMutex;
bool g_configured = false;

// SQLite's blocks come from the C heap (16-byte aligned by glibc on x86-64), whose block
// size is known for every block on every thread, unless the allocating thread asked for the
// small-block heap. SQLite resizes and frees blocks on threads other than the one that
// allocated them (a store is closed and reopened by a folder move on the thread that changes
// the folder), and the small-block heap cannot answer the size of every block it hands out, so
// each block carries a 16-byte header: its size and where it came from.
struct BlockHeader {
    uint64_t size;
    uint64_t source;
};
static_assert(sizeof(BlockHeader) == 16);
constexpr uint64_t kFromCHeap = 0x4D414C4Cu;
constexpr uint64_t kFromSmallBlockHeap = 0x53424C4Bu;

thread_local bool t_useSmallBlockHeap = false;

// The bytes SQLite holds (page caches, statements), for the memory report.
std::atomic<uint64_t> g_sqliteBytes{0};

MemoryFigures SQLiteFigures(void*) {
    const uint64_t bytes = g_sqliteBytes.load(std::memory_order_relaxed);
    return MemoryFigures{bytes, bytes, bytes};
}

void* AllocateBlock(size_t n) {
    const size_t total = n + sizeof(BlockHeader);
    BlockHeader* header;
    if (t_useSmallBlockHeap) {
        header = static_cast<BlockHeader*>(SmallBlockHeap::Allocate(total, 16, 0).pointer);
        header->source = kFromSmallBlockHeap;
    } else {
        header = static_cast<BlockHeader*>(std::malloc(total));
        if (header == nullptr) {
            // SQLite must never be handed a null block.
            ReportFatalError("p != nullptr", __FILE__, __LINE__, 0, "Failed to allocate %llu bytes with alignment %llu",
                             static_cast<unsigned long long>(n), 16ULL);
        }
        header->source = kFromCHeap;
    }
    header->size = n;
    g_sqliteBytes.fetch_add(n, std::memory_order_relaxed);
    return header + 1;
}

BlockHeader* HeaderOf(void* p) { return static_cast<BlockHeader*>(p) - 1; }

const sqlite3_mem_methods g_methods = {
    &SQLiteHeapMethods::Malloc, &SQLiteHeapMethods::Free,     &SQLiteHeapMethods::Realloc,
    &SQLiteHeapMethods::Size,   &SQLiteHeapMethods::Roundup,  &SQLiteHeapMethods::Init,
    &SQLiteHeapMethods::Shutdown, nullptr,
};

}  // namespace

void* SQLiteHeapMethods::Malloc(int n) { return AllocateBlock(static_cast<size_t>(n)); }

void SQLiteHeapMethods::Free(void* p) {
    if (p == nullptr) {
        return;
    }
    BlockHeader* header = HeaderOf(p);
    g_sqliteBytes.fetch_sub(header->size, std::memory_order_relaxed);
    if (header->source == kFromSmallBlockHeap) {
        SmallBlockHeap::Free(header);
    } else {
        std::free(header);
    }
}

void UseSmallBlockHeapForSQLite(bool on) { t_useSmallBlockHeap = on; }

void* SQLiteHeapMethods::Realloc(void* p, int n) {
    int oldSize = Size(p);
    if (oldSize >= n) {
        return p;  // blocks never shrink
    }
    void* block = Malloc(n);
    if (p != nullptr) {
        std::memcpy(block, p, static_cast<size_t>(oldSize));
        Free(p);
    }
    return block;
}

int SQLiteHeapMethods::Size(void* p) {
    if (p == nullptr) {
        return 0;
    }
    return static_cast<int>(HeaderOf(p)->size);
}

int SQLiteHeapMethods::Roundup(int n) { return (n + 3) / 4 * 4; }

int SQLiteHeapMethods::Init(void*) { return SQLITE_OK; }

void SQLiteHeapMethods::Shutdown(void*) {}

const sqlite3_mem_methods& SQLiteHeapMethods::Table() { return g_methods; }

void ShutdownSQLite() { sqlite3_shutdown(); }

bool InitSQLiteOnce() {
    std::lock_guard<std::mutex> lock(g_configMutex);
    if (g_configured) {
        return true;
    }
    g_configured = true;
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_LOG, nullptr, nullptr);
    sqlite3_config(SQLITE_CONFIG_MALLOC, &g_methods);
    if (sqlite3_initialize() != SQLITE_OK) {
        return false;
    }
    std::atexit(&ShutdownSQLite);
    MemoryOwners::Register("SQLite", &SQLiteFigures, nullptr);
    return true;
}

}  // namespace mrv

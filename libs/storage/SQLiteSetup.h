// Process-wide SQLite configuration: memory methods, no statistics, no error log, shutdown at exit.
#pragma once

struct sqlite3_mem_methods;

namespace mrv {

// Configures and initialises SQLite once per process. Every thread calls it before it opens a
// database. True when SQLite is ready; only the very first caller can see false.
bool InitSQLiteOnce();

// The calling thread's SQLite blocks come from the small-block heap (its own pools first, the
// allocator stack beyond them) while on, from the C heap while off (the default). A block may
// be released on any thread either way.
void UseSmallBlockHeapForSQLite(bool on);

// Registered with atexit by the first successful InitSQLiteOnce.
void ShutdownSQLite();

// The memory routines handed to SQLite (null application pointer).
struct SQLiteHeapMethods {
    static void* Malloc(int n);
    static void Free(void* p);
    static void* Realloc(void* p, int n);
    static int Size(void* p);
    static int Roundup(int n);
    static int Init(void* appData);
    static void Shutdown(void* appData);

    static const sqlite3_mem_methods& Table();
};

}  // namespace mrv

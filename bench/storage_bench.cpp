// Settings Set/Get round trips, and rows written through a store's own thread beside the same
// rows written by a plain prepared-statement loop on one connection with the same journal and
// sync settings (cache mode: no journal, no sync; table mode: rollback journal, full sync).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storage/FileSystemSQL.h"
#include "storage/SQLiteSetup.h"
#include "storage/SettingsTable.h"
#include "peer_ratio.h"

namespace mrv {
namespace {

constexpr char kSub[] = "bench";

std::string Key(int i) { return "key-" + std::to_string(i); }

// Polls as the main thread does between frames, sleeping 100 us between passes: a spinning
// (or yielding) waiter is rescheduled against the store's worker on its core and slows it.
void WaitForAll(const int& done, int expected) {
    while (done < expected) {
        FileSystemSQL::ProcessAllStores();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// Waits, untimed, until the store has served everything posted so far.
void Drain(const FileSystemSQL::Handle& store) {
    bool done = false;
    FileSystemSQL::PostKeyedRequest(store, "drain/marker", StoreBytes{'x'}, 0,
                                    [&done](const std::string&) { done = true; }, nullptr);
    while (!done) FileSystemSQL::ProcessAllStores();
}

// Set then Get of one key on the main thread; the posted writes are left to the store's
// thread, whose queue is drained outside the timing every 256 round trips (a fixed count of
// round trips: each drain waits for 256 fully synced commits).
void BM_SettingsSetGetRoundTrip(benchmark::State& state) {
    SettingsTable table(kSub, SettingsTable::kUserScope, "Config");
    int64_t counter = 0;
    int64_t value = 0;
    for (auto _ : state) {
        const std::string key = Key(static_cast<int>(counter & 63));
        table.SetInt(key, ++counter);
        benchmark::DoNotOptimize(table.GetInt(value, key));
        if ((counter & 255) == 0) {
            state.PauseTiming();
            Drain(table.GetStore());
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Posts rows writes to the store and waits until all are done.
void PostRowsAndWait(const FileSystemSQL::Handle& store, int rows, bool tableMode, const StoreBytes& value) {
    int done = 0;
    for (int i = 0; i < rows; ++i) {
        FileSystemSQL::PostKeyedRequest(store, (tableMode ? "t/" : "") + Key(i), StoreBytes(value), 0,
                                        [&done](const std::string&) { ++done; }, nullptr);
    }
    WaitForAll(done, rows);
}

void StoreWrites(benchmark::State& state, const char* name, bool tableMode) {
    const int rows = static_cast<int>(state.range(0));
    auto store = FileSystemSQL::Open(name, FolderKind::CacheFolder, kSub, tableMode);
    const StoreBytes value(100, 'v');
    for (auto _ : state) {
        PostRowsAndWait(store, rows, tableMode, value);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

// The same rows through one prepared statement on a connection of our own, with the store's
// journal and sync settings.
class PlainWriter {
public:
    PlainWriter(const char* name, bool tableMode) : m_tableMode(tableMode) {
        InitSQLiteOnce();
        const std::string path = std::string(::getenv("HOME")) + "/Morvath/bench/" + name + ".kcache";
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(m_db,
                     tableMode ? "PRAGMA temp_store=MEMORY;PRAGMA journal_mode=DELETE;PRAGMA synchronous=FULL;"
                                 "CREATE TABLE IF NOT EXISTS t(KEY STRING PRIMARY KEY UNIQUE,DATA TEXT);"
                               : "PRAGMA temp_store=MEMORY;PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF;"
                                 "CREATE TABLE IF NOT EXISTS cache(KEY STRING PRIMARY KEY UNIQUE,DATA BLOB);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(m_db, tableMode ? "INSERT OR REPLACE INTO t(KEY,DATA) VALUES(?,?)"
                                           : "INSERT OR REPLACE INTO cache(KEY,DATA) VALUES(?,?)",
                           -1, &m_stmt, nullptr);
    }
    ~PlainWriter() {
        sqlite3_finalize(m_stmt);
        sqlite3_close(m_db);
    }
    PlainWriter(const PlainWriter&) = delete;
    PlainWriter& operator=(const PlainWriter&) = delete;

    void Write(int rows) {
        for (int i = 0; i < rows; ++i) {
            const std::string key = Key(i);
            sqlite3_bind_blob(m_stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
            if (m_tableMode) {
                sqlite3_bind_text(m_stmt, 2, reinterpret_cast<const char*>(m_value.data()),
                                  static_cast<int>(m_value.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_blob(m_stmt, 2, m_value.data(), static_cast<int>(m_value.size()), SQLITE_TRANSIENT);
            }
            sqlite3_step(m_stmt);
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }

private:
    bool m_tableMode;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    const std::vector<uint8_t> m_value = std::vector<uint8_t>(100, 'v');
};

void PlainLoop(benchmark::State& state, const char* name, bool tableMode) {
    const int rows = static_cast<int>(state.range(0));
    PlainWriter writer(name, tableMode);
    for (auto _ : state) {
        writer.Write(rows);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

// Both in one benchmark, alternating: vs_peer is the store's time over the plain loop's.
void StoreBesidePlainLoop(benchmark::State& state, const char* storeName, const char* plainName, bool tableMode) {
    const int rows = static_cast<int>(state.range(0));
    auto store = FileSystemSQL::Open(storeName, FolderKind::CacheFolder, kSub, tableMode);
    PlainWriter writer(plainName, tableMode);
    const StoreBytes value(100, 'v');
    Drain(store);  // the store's file is open before the first timing
    bench::RunBesidePeer(
        state, 1, [&] { PostRowsAndWait(store, rows, tableMode, value); }, [&] { writer.Write(rows); });
    state.SetItemsProcessed(state.iterations() * rows);
}

// One key written a million times with 20 others in between (each every 1000th write), then the
// table and its store closed: the time of the close alone, which drains what is still queued.
// Counters: the most requests and bytes queued at once during the writes.
void BM_SettingsCloseAfterAMillionWrites(benchmark::State& state) {
    FileSystemSQL::QueueLoad load;
    int round = 0;
    for (auto _ : state) {
        const std::string name = "Million" + std::to_string(round++);
        auto table = std::make_unique<SettingsTable>(kSub, SettingsTable::kUserScope, name);
        for (int i = 1; i <= 1000000; ++i) {
            table->SetInt("hot", i);
            if (i % 1000 == 0) table->SetInt("other" + std::to_string(i / 1000 % 20), i);
        }
        FileSystemSQL::Handle store = table->GetStore();
        load = store->GetQueueLoad();
        const auto start = std::chrono::steady_clock::now();
        table.reset();
        store.reset();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["peak_requests"] = static_cast<double>(load.peakRequests);
    state.counters["peak_bytes"] = static_cast<double>(load.peakBytes);
}

void BM_StoreWrites_CacheMode(benchmark::State& s) { StoreWrites(s, "CacheStore", false); }
void BM_PlainLoop_CacheMode(benchmark::State& s) { PlainLoop(s, "CachePlain", false); }
void BM_StoreWrites_TableMode(benchmark::State& s) { StoreWrites(s, "TableStore", true); }
void BM_PlainLoop_TableMode(benchmark::State& s) { PlainLoop(s, "TablePlain", true); }
void BM_StoreBesidePlainLoop_CacheMode(benchmark::State& s) {
    StoreBesidePlainLoop(s, "CacheStoreBeside", "CachePlainBeside", false);
}
void BM_StoreBesidePlainLoop_TableMode(benchmark::State& s) {
    StoreBesidePlainLoop(s, "TableStoreBeside", "TablePlainBeside", true);
}

BENCHMARK(BM_SettingsSetGetRoundTrip)->Iterations(5120);
BENCHMARK(BM_SettingsCloseAfterAMillionWrites)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_StoreWrites_CacheMode)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoop_CacheMode)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreWrites_TableMode)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoop_TableMode)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
// Two seconds of our time per run: the disk's noise is large beside single iterations.
BENCHMARK(BM_StoreBesidePlainLoop_CacheMode)->Arg(2000)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_StoreBesidePlainLoop_TableMode)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

}  // namespace
}  // namespace mrv

int main(int argc, char** argv) {
    // A private HOME so the stores' folders are fresh and the user's own are untouched.
    char pattern[] = "/tmp/mrv-storage-bench-XXXXXX";
    const char* home = ::mkdtemp(pattern);
    if (home == nullptr) return 1;
    ::setenv("HOME", home, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string command = std::string("rm -rf '") + home + "'";
    return std::system(command.c_str()) == 0 ? 0 : 1;
}

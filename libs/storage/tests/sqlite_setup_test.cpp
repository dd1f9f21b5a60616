// SQLite is configured once per process, however many threads ask at once, with its memory
// statistics off and its memory from the program's routines.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "storage/SQLiteSetup.h"

namespace mrv {
namespace {

TEST(SQLiteSetupTest, ConcurrentFirstCallsConfigureOnceAndAllSucceed) {
    std::atomic<int> go{0};
    std::atomic<int> ready{0};
    std::vector<int> results(8, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (go.load() == 0) {
            }
            results[i] = InitSQLiteOnce() ? 1 : 0;
        });
    }
    while (ready.load() < 8) {
    }
    go = 1;
    for (auto& t : threads) t.join();
    EXPECT_EQ(results, std::vector<int>(8, 1));
    // Configured before initialisation: a later configuration attempt is refused, and the
    // memory statistics stay off while a database is in use.
    EXPECT_EQ(sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 1), SQLITE_MISUSE);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(randomblob(100000));", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_memory_used(), 0);
    sqlite3_close(db);
}

TEST(SQLiteSetupTest, MemoryRoutinesNeverShrinkAndRoundToFour) {
    void* block = SQLiteHeapMethods::Malloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_GE(SQLiteHeapMethods::Size(block), 100);
    EXPECT_EQ(SQLiteHeapMethods::Realloc(block, 10), block);
    std::memset(block, 0x5A, 100);
    void* grown = SQLiteHeapMethods::Realloc(block, 5000);
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(SQLiteHeapMethods::Size(grown), 5000);
    EXPECT_EQ(static_cast<unsigned char*>(grown)[99], 0x5A);
    SQLiteHeapMethods::Free(grown);
    EXPECT_EQ(SQLiteHeapMethods::Size(nullptr), 0);
    for (auto [n, rounded] : {std::pair{0, 0}, {1, 4}, {4, 4}, {5, 8}, {1023, 1024}}) {
        EXPECT_EQ(SQLiteHeapMethods::Roundup(n), rounded) << n;
    }
}

}  // namespace
}  // namespace mrv

// Settings tables: asynchronous load, the bounded wait, write-through, the integer text and
// the byte getters, against real stores on real files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "storage/SettingsTable.h"
#include "storage/tests/StorageTestSupport.h"
#include "storage/tests/StoreTestAccess.h"

namespace mrv {
namespace {

using testing::Drain;
using testing::Sqlite;

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

// Each test works in a folder named after itself, so no rows carry over from one test to the next.
class SettingsTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sub = testing::CurrentTestName();
        m_file = testing::PrivateHome::Root() + "/" + m_sub + "/Settings.kcache";
    }
    void Seed(const std::string& sql) {
        // Creates the file through a store first, so it carries the stamp.
        {
            auto store = FileSystemSQL::Open("Settings", FolderKind::UserFolder, m_sub.c_str(), true);
            // The part before the slash names the table and the rest the key, so this makes a
            // table "seed" with a row "x", apart from the tables under test.
            FileSystemSQL::PostKeyedRequest(store, "seed/x", StoreBytes{'1'}, 0, nullptr, nullptr);
            ASSERT_TRUE(Drain(store));
        }
        // The block above has let go of its store by now, so the SQL below changes the file before
        // the test's own table loads it.
        FileSystemSQL::ProcessAllStores();
        Sqlite(m_file, sql);
    }
    // The table comes back in a unique_ptr so that a test can end its life at a chosen moment, for
    // example while its load is still pending.
    std::unique_ptr<SettingsTable> Table(const char* name, SettingsTable::LoadedFn loaded = nullptr) {
        return std::make_unique<SettingsTable>(m_sub.c_str(), SettingsTable::kUserScope, name, std::move(loaded));
    }
    std::string m_sub;
    std::string m_file;
};

TEST_F(SettingsTableTest, NeverWrittenTableLoadsEmptyBeforeTheFirstRead) {
    int loadedCalls = 0;
    bool loadedWhenCalled = false;
    auto table = Table("player", [&](SettingsTable* t) {
        ++loadedCalls;
        loadedWhenCalled = t->IsLoaded();
    });
    EXPECT_FALSE(table->IsLoaded());  // the constructor does not wait
    int64_t value = 7;
    // The read itself waits for the load and delivers the callback, as nothing else here runs the
    // stores. A missing key gives false and leaves the caller's value as it was.
    EXPECT_FALSE(table->GetInt(value, "uid"));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(loadedCalls, 1);
    // The table counts as loaded before its callback runs, so the callback can use it without
    // waiting again.
    EXPECT_TRUE(loadedWhenCalled);
}

TEST_F(SettingsTableTest, IntegersAreStoredAsDecimalTextAndEveryChangeIsWrittenThrough) {
    auto table = Table("Config");
    EXPECT_TRUE(table->SetInt("neg", -42));
    EXPECT_TRUE(table->SetInt("zero", 0));
    // INT64_MIN gives the longest text an integer can have, 19 digits and a sign.
    EXPECT_TRUE(table->SetInt("min", INT64_MIN));
    ASSERT_TRUE(Drain(table->GetStore()));
    EXPECT_EQ(Sqlite(m_file, "SELECT CAST(KEY AS TEXT), DATA, length(DATA) FROM 'Config' ORDER BY 1"),
              "min|-9223372036854775808|20\nneg|-42|3\nzero|0|1\n");
    EXPECT_EQ(table->GetSize("neg"), 3u);
    int64_t value = 0;
    EXPECT_TRUE(table->GetInt(value, "neg"));
    EXPECT_EQ(value, -42);

    // An unchanged value posts nothing: the row changed behind the table's back stays.
    Sqlite(m_file, "UPDATE Config SET DATA='99' WHERE KEY=CAST('neg' AS BLOB)");
    EXPECT_TRUE(table->SetInt("neg", -42));
    const char same[] = "-42";
    // Integers and bytes share one stored form, so setting the bytes "-42" over the integer -42
    // also counts as no change.
    EXPECT_TRUE(table->SetBytes("neg", same, 3));
    ASSERT_TRUE(Drain(table->GetStore()));
    EXPECT_EQ(Sqlite(m_file, "SELECT DATA FROM Config WHERE KEY=CAST('neg' AS BLOB)"), "99\n");
    // A different value is posted, and it replaces the 99 that was put into the row directly.
    EXPECT_TRUE(table->SetInt("neg", -43));
    ASSERT_TRUE(Drain(table->GetStore()));
    EXPECT_EQ(Sqlite(m_file, "SELECT DATA FROM Config WHERE KEY=CAST('neg' AS BLOB)"), "-43\n");
}

TEST_F(SettingsTableTest, GetIntReadsLikeStrtoll) {
    // The hyphen in the table's name means SQL needs it in double quotes. The backslashes before
    // the quotes are for the command line that carries the SQL and are not part of it.
    Seed("CREATE TABLE \\\"vt-varc\\\"(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT);"
         "INSERT INTO \\\"vt-varc\\\" VALUES(CAST('mixed' AS BLOB),'12ab'),(CAST('letters' AS BLOB),'ab'),"
         "(CAST('wide' AS BLOB),'4294967297'),(CAST('spaced' AS BLOB),'  +15'),(CAST('--end--' AS BLOB),'x')");
    auto table = Table("vt-varc");
    struct Case {
        const char* key;
        int64_t expected;
    };
    // Text without leading digits reads as 0 and still counts as found. The value starts at -1, so
    // that 0 is seen to have been written.
    for (const Case& c : {Case{"mixed", 12}, Case{"letters", 0}, Case{"wide", 4294967297LL}, Case{"spaced", 15}}) {
        int64_t value = -1;
        EXPECT_TRUE(table->GetInt(value, c.key)) << c.key;
        EXPECT_EQ(value, c.expected) << c.key;
    }
    // 4294967297 is 2^32 + 1, so the 32-bit getter keeps the low half, which is 1.
    int32_t narrow = 0;
    EXPECT_TRUE(table->GetInt(narrow, "wide"));
    EXPECT_EQ(narrow, 1);
    EXPECT_EQ(table->GetSize("--end--"), 0u);  // the end marker never becomes a row
}

TEST_F(SettingsTableTest, GetBytesReportsTheLengthAndCopiesOnlyWhenItFits) {
    auto table = Table("console");
    table->SetBytes("five", "abcde", 5);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // The terminating zero needs room too, so a 5-byte value does not fit a capacity of 5. The
    // call reports the length and leaves the buffer alone, and a capacity of 6 is the least that
    // works.
    uint64_t size = 5;
    EXPECT_FALSE(table->GetBytes(buffer, size, "five"));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(buffer[0], '#');
    size = 6;
    EXPECT_TRUE(table->GetBytes(buffer, size, "five"));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string(buffer, 6), std::string("abcde\0", 6));
    size = 8;
    EXPECT_FALSE(table->GetBytes(buffer, size, "absent"));
    EXPECT_EQ(size, 0u);
}

TEST_F(SettingsTableTest, ValuesWithZeroBytesAndEmptyValuesAfterTheNextLoad) {
    {
        auto table = Table("console");
        table->SetBytes("zero", "ab\0cd", 5);
        table->SetBytes("empty", "", 0);
        // The writing table answers from memory, where the length given to SetBytes counts, zero
        // bytes included.
        EXPECT_EQ(table->GetSize("zero"), 5u);
        EXPECT_EQ(table->GetSize("empty"), 0u);
        ASSERT_TRUE(Drain(table->GetStore()));
    }
    auto table = Table("console");
    // A loaded value ends at its first zero byte, so of "ab\0cd" only "ab" is left.
    EXPECT_EQ(table->GetSize("zero"), 2u);
    char buffer[8];
    uint64_t size = sizeof buffer;
    // After loading, an empty value reads like an absent one: size 0, and no bytes to get.
    EXPECT_FALSE(table->GetBytes(buffer, size, "empty"));
}

TEST_F(SettingsTableTest, TwoTablesOfOneNameShareRowsOnlyThroughTheFile) {
    auto first = Table("Config");
    auto second = Table("Config");
    first->SetInt("Language", 3);
    ASSERT_TRUE(Drain(first->GetStore()));
    int64_t value = 0;
    // The second table posted its load before the first one's write, so it took in the file
    // without the row. It does not look at the file again, while the third table loads after the
    // write and finds it.
    EXPECT_FALSE(second->GetInt(value, "Language"));
    auto third = Table("Config");
    EXPECT_TRUE(third->GetInt(value, "Language"));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(first->GetStore(), third->GetStore());
}

TEST_F(SettingsTableTest, StalledStoreTimesOutAndALateLoadNeverOverwritesNewerValues) {
    Seed("CREATE TABLE Config(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT);"
         "INSERT INTO Config VALUES(CAST('set' AS BLOB),'1'),(CAST('kept' AS BLOB),'5')");
    auto store = FileSystemSQL::Open("Settings", FolderKind::UserFolder, m_sub.c_str(), true);
    // The worker needs this lock to reach the database, so while the test holds it the load cannot
    // be answered.
    std::unique_lock<std::mutex> stall(FileSystemSQLTestAccess::DatabaseLock(*store));
    int loadedCalls = 0;
    auto table = Table("Config", [&](SettingsTable*) { ++loadedCalls; });
    const auto start = std::chrono::steady_clock::now();
    int64_t value = 0;
    EXPECT_FALSE(table->GetInt(value, "kept"));  // nothing has arrived
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower limit shows that the read really waited, and the upper one that it gave up by
    // itself, as the lock is still held.
    EXPECT_GE(waited, std::chrono::milliseconds(2990));
    EXPECT_LT(waited, std::chrono::milliseconds(6000));
    EXPECT_TRUE(table->SetInt("set", 2));  // waits its own bounded time, then sets
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9000));
    // The load can finish only once the lock is free, so the wait below would time out if this
    // came later.
    stall.unlock();
    ASSERT_TRUE(testing::PumpUntil([&] { return table->IsLoaded(); }));
    EXPECT_EQ(loadedCalls, 1);
    EXPECT_TRUE(table->GetInt(value, "kept"));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(table->GetInt(value, "set"));
    EXPECT_EQ(value, 2);  // the row loaded after the set did not replace it
    ASSERT_TRUE(Drain(store));
    // The write was queued behind the load, so the file ends up with the new value as well.
    EXPECT_EQ(Sqlite(m_file, "SELECT DATA FROM Config WHERE KEY=CAST('set' AS BLOB)"), "2\n");
}

TEST_F(SettingsTableTest, DestroyedTableReceivesNothingFromItsPendingLoad) {
    auto keeper = Table("other");
    auto store = keeper->GetStore();
    int loadedCalls = 0;
    {
        std::unique_lock<std::mutex> stall(FileSystemSQLTestAccess::DatabaseLock(*store));
        auto table = Table("Config", [&](SettingsTable*) { ++loadedCalls; });
        // The lock is still held, so the load is certain to be pending when the table goes. The
        // drain below then delivers whatever is left, and the callback must not be among it.
        table.reset();
    }
    ASSERT_TRUE(Drain(store));
    EXPECT_EQ(loadedCalls, 0);
}

TEST_F(SettingsTableTest, LoadedCallbackMayUseTheTable) {
    // The callback runs inside the wait of the read below, and the key is looked up only
    // afterwards, so that read already finds the 77.
    auto table = Table("player", [](SettingsTable* t) { t->SetInt("uid", 77); });
    int64_t value = 0;
    EXPECT_TRUE(table->GetInt(value, "uid"));
    EXPECT_EQ(value, 77);
    ASSERT_TRUE(Drain(table->GetStore()));
    EXPECT_EQ(Sqlite(m_file, "SELECT DATA FROM player"), "77\n");
}

// The store answers the load with its failure: the table ends its load empty, once, through
// the store pass alone or inside a read's wait, and then keeps its values in memory.
TEST_F(SettingsTableTest, TableOfAFailedStoreLoadsEmptyOnceAndKeepsValuesInMemory) {
    // A regular file where a folder is needed, and a folder where the database file is needed,
    // both make opening fail. Each is tried with both ways for the failure to reach the table.
    const struct {
        const char* name;
        const char* make;       // made below the root before the table opens its store
        const char* subFolder;  // below the case's folder
        bool readFirst;         // a read waits for the load instead of the store pass
    } cases[] = {
        {"folder below a regular file, store pass", "touch '%s'", "inner", false},
        {"folder below a regular file, read", "touch '%s'", "inner", true},
        {"database path is a folder, store pass", "mkdir -p '%s/GlobalSettings.kcache'", "", false},
        {"database path is a folder, read", "mkdir -p '%s/GlobalSettings.kcache'", "", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The loop variable is a reference into the array, so the pointer difference is the case's
        // index. It gives each case its own folder; a copy would break this.
        const std::string sub = m_sub + "." + std::to_string(&k - cases);
        testing::MakeCaseFolder(sub, k.make);
        int loadedCalls = 0;
        bool loadedWhenCalled = false;
        const std::string tableSub = *k.subFolder ? sub + "/" + k.subFolder : sub;
        SettingsTable table(tableSub.c_str(), 0, "login", [&](SettingsTable* t) {
            ++loadedCalls;
            loadedWhenCalled = t->IsLoaded();
        });
        int64_t value = 3;
        // The two branches never mix: in one nothing but the read can deliver the failure, and in
        // the other no read takes place before it has arrived.
        if (k.readFirst) {
            EXPECT_FALSE(table.GetInt(value, "uid"));
            EXPECT_EQ(value, 3);
        } else {
            EXPECT_TRUE(testing::PumpUntil([&] { return loadedCalls > 0; }, 5000));
        }
        EXPECT_TRUE(table.GetStore()->IsFailed());
        EXPECT_TRUE(table.IsLoaded());
        EXPECT_TRUE(loadedWhenCalled);
        EXPECT_EQ(loadedCalls, 1);
        EXPECT_TRUE(table.SetInt("uid", 9));
        EXPECT_TRUE(table.GetInt(value, "uid"));
        EXPECT_EQ(value, 9);
        // Further passes have nothing left to deliver, so the callback count has to stay at one.
        for (int i = 0; i < 5; ++i) FileSystemSQL::ProcessAllStores();
        EXPECT_EQ(loadedCalls, 1);
    }
}

TEST_F(SettingsTableTest, GlobalScopeUsesTheCacheFolderStore) {
    SettingsTable table(m_sub.c_str(), 0, "login");
    // Scope 0 selects another store and folder than the fixture's Table(), which is why the path
    // below is built here and not taken from m_file.
    EXPECT_EQ(table.GetStore()->GetName(), "GlobalSettings");
    EXPECT_EQ(table.GetStore()->GetFolderKind(), FolderKind::CacheFolder);
    table.SetBytes("user", "bob", 3);
    ASSERT_TRUE(Drain(table.GetStore()));
    EXPECT_EQ(Sqlite(testing::PrivateHome::Root() + "/" + m_sub + "/GlobalSettings.kcache", "SELECT * FROM login"),
              "user|bob\n");
}

TEST_F(SettingsTableTest, RepeatedWritesOfAKeyCoalesceAndTheQueueStaysBounded) {
    auto table = Table("Config");
    auto store = table->GetStore();
    constexpr int kWrites = 1000000;
    constexpr int kOthers = 20;
    for (int i = 1; i <= kWrites; ++i) {
        ASSERT_TRUE(table->SetInt("hot", i));
        // Every thousandth write also goes to one of 20 other names, so pending writes of several
        // keys have to coalesce side by side.
        if (i % 1000 == 0) table->SetInt("other" + std::to_string(i / 1000 % kOthers), i);
    }
    // Every request posted is a write without callbacks of one of 21 names, after the table's
    // load: the queue never holds more than one request per name, so closing has at most that
    // much to write (the time it takes is measured by the storage benchmark).
    const FileSystemSQL::QueueLoad load = store->GetQueueLoad();
    // The limit of 22 is the load, the "hot" key and the 20 others. Further down it is 21, because
    // the first SetInt has already waited for the load to be answered.
    EXPECT_LE(load.peakRequests, size_t{1 + 1 + kOthers});
    EXPECT_LE(load.peakRequests, FileSystemSQL::kQueueBoundRequests);
    EXPECT_LE(load.peakBytes, FileSystemSQL::kQueueBoundBytes);
    EXPECT_LE(load.requests, size_t{1 + kOthers});

    // The weak pointer shows that the test and the table were the store's last owners. Once it has
    // expired the store is closed, and with nothing drained here, closing must have written the
    // rest.
    std::weak_ptr<FileSystemSQL> alive = store;
    store.reset();
    table.reset();
    EXPECT_TRUE(alive.expired());

    EXPECT_EQ(Sqlite(m_file, "SELECT DATA FROM Config WHERE KEY=CAST('hot' AS BLOB)"), "1000000\n");
    // The last value of each other key k: the last multiple of 1000 whose thousands are k mod 20.
    std::string expected;
    for (int k = 0; k < kOthers; ++k) {
        // For k = 3, (1000 - 3) % 20 is 17, so the last write was at 1000 - 17 = 983 thousands:
        // 983000. For k = 0 nothing is taken off and it is 1000000.
        int last = (kWrites / 1000 - (kWrites / 1000 - k) % kOthers) * 1000;
        expected += "other" + std::to_string(k) + "|" + std::to_string(last) + "\n";
    }
    // Sorting by length first puts "other2" before "other10", the order in which the loop above
    // builds the text. "hot" sorts below "other" and is left out.
    EXPECT_EQ(Sqlite(m_file, "SELECT CAST(KEY AS TEXT), DATA FROM Config WHERE KEY >= CAST('other' AS BLOB) "
                             "ORDER BY length(KEY), KEY"),
              expected);
}

TEST_F(SettingsTableTest, AFullQueueHoldsTheWriterThenQueuesAndLosesNothing) {
    auto store = FileSystemSQL::Open("Settings", FolderKind::UserFolder, m_sub.c_str(), true);
    ASSERT_TRUE(Drain(store));  // opened and idle
    auto post = [&](int i) {
        const std::string value = std::to_string(i);
        FileSystemSQL::PostKeyedRequest(store, "full/k" + value, StoreBytes(value.begin(), value.end()), 0,
                                        nullptr, nullptr);
    };
    // One write is taken by the held worker and the next kQueueBoundRequests fill the queue, so
    // the last of these finds it full.
    const int posts = static_cast<int>(FileSystemSQL::kQueueBoundRequests) + 2;
    {
        // The worker is held with the first write taken, so the distinct writes after it cannot
        // coalesce or drain: the last one finds the queue full, waits its bounded time and is
        // queued all the same.
        std::unique_lock<std::mutex> stall(FileSystemSQLTestAccess::DatabaseLock(*store));
        post(0);
        // Without this wait the first write might still be queued when the others arrive, and the
        // counts below would be off by one.
        ASSERT_TRUE(testing::WaitFor([&] { return store->GetQueueLoad().requests == 0; }));
        for (int i = 1; i < posts; ++i) post(i);
        const FileSystemSQL::QueueLoad load = store->GetQueueLoad();
        EXPECT_EQ(load.requests, FileSystemSQL::kQueueBoundRequests + 1);
        EXPECT_EQ(load.peakRequests, FileSystemSQL::kQueueBoundRequests + 1);
    }
    ASSERT_TRUE(Drain(store));
    EXPECT_EQ(store->GetQueueLoad().requests, 0u);
    // The values are 0 to posts - 1, so their sum is posts * (posts - 1) / 2. A lost write would
    // show in the count, and a changed value in the sum.
    EXPECT_EQ(Sqlite(m_file, "SELECT count(*), sum(DATA), min(CAST(KEY AS TEXT)) FROM full"),
              std::to_string(posts) + "|" + std::to_string(posts * (posts - 1) / 2) + "|k0\n");
}

TEST_F(SettingsTableTest, CoalescedWritesKeepTheirOrderAgainstDeletesAndCallbackWrites) {
    auto store = FileSystemSQL::Open("Settings", FolderKind::UserFolder, m_sub.c_str(), true);
    int done = 0;
    {
        // The worker is held, so everything below waits in the queue together.
        std::unique_lock<std::mutex> stall(FileSystemSQLTestAccess::DatabaseLock(*store));
        auto write = [&](const char* name, const char* value) {
            FileSystemSQL::PostKeyedRequest(store, name, StoreBytes(value, value + std::strlen(value)), 0, nullptr,
                                            nullptr);
        };
        write("t/deleted", "a");
        FileSystemSQL::PostDeleteRequest(store, "t/deleted", nullptr, nullptr);
        write("t/again", "a");
        // The later "b" must not be merged into the "a" queued before this delete, or the delete
        // would remove it too.
        FileSystemSQL::PostDeleteRequest(store, "t/again", nullptr, nullptr);
        write("t/again", "b");
        write("t/plain", "1");
        write("t/plain", "2");
        write("t/plain", "3");
        // Writes with a callback cannot be merged away, since each has to be answered. The "y"
        // between them has none, and the row must still end as "z", the last one posted.
        FileSystemSQL::PostKeyedRequest(store, "t/called", StoreBytes{'x'}, 0,
                                        [&](const std::string&) { ++done; }, nullptr);
        write("t/called", "y");
        FileSystemSQL::PostKeyedRequest(store, "t/called", StoreBytes{'z'}, 0,
                                        [&](const std::string&) { ++done; }, nullptr);
    }
    ASSERT_TRUE(Drain(store));
    EXPECT_EQ(done, 2);  // each write with a callback is answered
    // "deleted" is missing from the expected rows because its delete was posted after its only
    // write.
    EXPECT_EQ(Sqlite(testing::PrivateHome::Root() + "/" + m_sub + "/Settings.kcache",
                     "SELECT CAST(KEY AS TEXT), DATA FROM t ORDER BY 1"),
              "again|b\ncalled|z\nplain|3\n");
}

}  // namespace
}  // namespace mrv

// The store's SQLite file and requests: stamp, schema, migration, reset, keys, both modes,
// the worker thread and the hand-back on the polling thread.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "heap/SmallBlockPool.h"
#include "storage/FileSystemSQL.h"
#include "storage/StoreFiles.h"
#include "storage/tests/StorageTestSupport.h"
#include "storage/tests/TestVfs.h"

namespace mrv {
namespace {

using testing::Drain;
using testing::PumpUntil;
using testing::Sqlite;

// Drives stores through their request interface and then checks the SQLite files they leave on
// disk. A test posts requests from its own thread, the store's worker serves them, and the
// callbacks run when the test thread polls through PumpUntil, Drain or ProcessAllStores. Answers
// gather in a Collected, and file contents are compared as text from the Sqlite helper. A file
// should be inspected only after a Drain or an awaited answer, since posting returns before the
// work is done. The private home registered here keeps the files under a root of its own, with a
// subfolder for each test.
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

// Holds everything the callbacks deliver, in order of arrival, with one thread id for each
// callback, row or error.
struct Collected {
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<std::pair<std::string, int32_t>> errors;
    std::vector<std::string> messages;
    std::vector<std::thread::id> threads;
    // A table read closes with a row named "--end--", so a complete read of n rows leaves n + 1
    // entries here.
    bool Ended() const { return !rows.empty() && rows.back().first == "--end--"; }
};

// The callback keeps a reference, so the Collected has to outlive the request it is posted with.
StoreRowFn RowsInto(Collected& c) {
    return [&c](const std::string& name, StoreBytes& value) {
        // Built from the byte range and not from a C string, so zero bytes inside a value are
        // kept.
        c.rows.emplace_back(name, std::string(value.begin(), value.end()));
        c.threads.push_back(std::this_thread::get_id());
    };
}
StoreErrorFn ErrorsInto(Collected& c) {
    return [&c](const std::string& name, int32_t* code, std::string* message) {
        c.errors.emplace_back(name, *code);
        c.messages.push_back(*message);
        c.threads.push_back(std::this_thread::get_id());
    };
}

class StoreDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the first store opens its file, so that the write log and the corrupt
        // reads cover every store in these tests.
        testing::TestVfs::Install();
        // The test's name becomes its folder, so files left by one test are not met by another.
        m_sub = testing::CurrentTestName();
        m_folder = testing::PrivateHome::Root() + "/" + m_sub;
    }
    FileSystemSQL::Handle OpenStore(const char* name, bool tableMode, FolderKind kind = FolderKind::CacheFolder) {
        return FileSystemSQL::Open(name, kind, m_sub.c_str(), tableMode);
    }
    // Posts without callbacks and does not wait. In table mode the name is "table/key"; in cache
    // mode the whole name is the key.
    static void Write(const FileSystemSQL::Handle& s, const std::string& name, const std::string& value) {
        FileSystemSQL::PostKeyedRequest(s, name, StoreBytes(value.begin(), value.end()), 0, nullptr, nullptr);
    }
    static Collected ReadTable(const FileSystemSQL::Handle& s, const std::string& table) {
        Collected c;
        FileSystemSQL::PostTableRequest(s, table + "/*", RowsInto(c), ErrorsInto(c));
        // A missing table gives an error and no end row, so waiting for the end row alone would
        // run into the time-out.
        EXPECT_TRUE(PumpUntil([&] { return c.Ended() || !c.errors.empty(); }));
        return c;
    }
    // Posts a Clear and polls until it is delivered; false on the time-out.
    static bool ClearAndWait(const FileSystemSQL::Handle& s) {
        bool cleared = false;
        StoreRequest clear;
        clear.kind = StoreRequestKind::Clear;
        // Runs on this thread inside PumpUntil, so a plain bool on the stack is enough.
        clear.onCleared = [&] { cleared = true; };
        s->PostRequest(std::move(clear));
        return PumpUntil([&] { return cleared; });
    }
    std::string m_sub;
    std::string m_folder;
};

TEST_F(StoreDatabaseTest, NewFileIsStampedAndHoldsTheRowWithTheSchemaText) {
    auto store = OpenStore("Settings", true, FolderKind::UserFolder);
    Write(store, "Config/Language", "en");
    ASSERT_TRUE(Drain(store));
    const std::string file = m_folder + "/Settings.kcache";
    EXPECT_EQ(store->GetDatabasePath(), file);
    // The output of three statements is compared as one string: the application id, the schema
    // version 2, and then the single row.
    EXPECT_EQ(Sqlite(file, "PRAGMA application_id; PRAGMA user_version; SELECT * FROM 'Config'"),
              "1919903828\n2\nLanguage|en\n");
    // Table names are quoted as identifiers; the column text is the layout's own.
    EXPECT_EQ(Sqlite(file, "SELECT sql FROM sqlite_master WHERE name='Config'"),
              "CREATE TABLE \"Config\"(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT)\n");
    EXPECT_EQ(Sqlite(file, "PRAGMA integrity_check"), "ok\n");

    // Cache mode has one fixed table named cache, whose DATA column is a BLOB where table mode has
    // TEXT.
    auto cache = OpenStore("ShaderManager", false);
    Write(cache, "k", "v");
    ASSERT_TRUE(Drain(cache));
    EXPECT_EQ(Sqlite(m_folder + "/ShaderManager.kcache", "SELECT sql FROM sqlite_master WHERE type='table'"),
              "CREATE TABLE cache(KEY      STRING PRIMARY KEY UNIQUE,DATA     BLOB)\n");
}

TEST_F(StoreDatabaseTest, ReopenReadsTheStampBackWithoutMigrating) {
    {
        auto store = OpenStore("GlobalSettings", true);
        Write(store, "login/user", "alice");
        ASSERT_TRUE(Drain(store));
    }
    FileSystemSQL::ProcessAllStores();
    auto store = OpenStore("GlobalSettings", true);
    Collected c = ReadTable(store, "login");
    // One stored row and the closing "--end--" row.
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(c.rows[0], (std::pair<std::string, std::string>("user", "alice")));
    EXPECT_EQ(Sqlite(m_folder + "/GlobalSettings.kcache", "PRAGMA application_id; PRAGMA user_version"),
              "1919903828\n2\n");
}

TEST_F(StoreDatabaseTest, OlderFileIsMigratedKeepingEveryRowApart) {
    ASSERT_EQ(::system(("mkdir -p '" + m_folder + "'").c_str()), 0);
    const std::string file = m_folder + "/Settings.kcache";
    // A version-1 file: TEXT keys, so "01" and "1" were two rows there.
    Sqlite(file,
           "PRAGMA application_id=1919903828; PRAGMA user_version=1;"
           "CREATE TABLE 'Config'(KEY TEXT PRIMARY KEY UNIQUE, DATA TEXT);"
           "INSERT INTO Config VALUES('01','a'),('1','b'),('Language','de');"
           "CREATE TABLE 'vt-varc'(KEY TEXT PRIMARY KEY UNIQUE, DATA TEXT);"
           "INSERT INTO 'vt-varc' VALUES('v','1');");
    // Opening finds version 1 and rebuilds the tables. A STRING column has numeric affinity in
    // SQLite, so text "01" copied as it is would turn into the integer 1 and collide with "1"
    // under UNIQUE. Keys kept as blobs are left alone by the affinity, so all three rows survive.
    auto store = OpenStore("Settings", true, FolderKind::UserFolder);
    Collected c = ReadTable(store, "Config");
    // Leaves out the last element, which is the "--end--" row.
    std::map<std::string, std::string> rows(c.rows.begin(), c.rows.end() - 1);
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{"01", "a"}, {"1", "b"}, {"Language", "de"}}));
    // The hyphen makes this name valid in SQL only when quoted, so the rebuild has to quote it.
    // The count is one row and the end row.
    EXPECT_EQ(ReadTable(store, "vt-varc").rows.size(), 2u);
    // Shows that the version was raised and that no table is left whose name starts with OLD and
    // has at least one more character; the underscore in LIKE stands for any single character.
    EXPECT_EQ(Sqlite(file, "PRAGMA user_version; SELECT count(*) FROM sqlite_master WHERE name LIKE 'OLD_%'"),
              "2\n0\n");
    // SQLite keeps the text a table was created with. The spacing here differs from that of a
    // table in a new file, which shows that the table was built by the migration.
    EXPECT_EQ(Sqlite(file, "SELECT sql FROM sqlite_master WHERE name='Config'"),
              "CREATE TABLE \"Config\"(  KEY      STRING PRIMARY KEY UNIQUE,  DATA     TEXT  )\n");
    // The store is still usable afterwards (no transaction was left open).
    Write(store, "Config/Language", "fr");
    ASSERT_TRUE(Drain(store));
    // The cast is needed because a blob never equals a text value in SQLite; comparing with plain
    // 'Language' would find nothing.
    EXPECT_EQ(Sqlite(file, "SELECT DATA FROM Config WHERE KEY=CAST('Language' AS BLOB)"), "fr\n");
}

TEST_F(StoreDatabaseTest, RowsOfOlderBuildsAreReadAndReplacedNotTwinned) {
    ASSERT_EQ(::system(("mkdir -p '" + m_folder + "'").c_str()), 0);
    const std::string file = m_folder + "/Settings.kcache";
    // Written the old way: keys bound as text into the numeric-affinity column.
    Sqlite(file,
           "PRAGMA application_id=1919903828; PRAGMA user_version=2;"
           "CREATE TABLE 'Config'(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT);"
           "INSERT INTO Config VALUES('Language','en'),('7','seven'),(NULL,'empty');");
    // The file already carries version 2, so no migration tidies the keys. The affinity has stored
    // '7' as the integer 7 and 'Language' as text, and the store has to recognise both forms.
    auto store = OpenStore("Settings", true, FolderKind::UserFolder);
    Collected c = ReadTable(store, "Config");
    std::map<std::string, std::string> rows(c.rows.begin(), c.rows.end() - 1);
    // The row with a NULL key comes back under the empty name.
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{"", "empty"}, {"7", "seven"}, {"Language", "en"}}));
    Write(store, "Config/Language", "fr");
    Write(store, "Config/7", "SEVEN");
    ASSERT_TRUE(Drain(store));
    // Both writes have to replace the old rows whatever type their keys have. A blob key added
    // beside each old one would make 5 rows here.
    EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM Config"), "3\n");
    c = ReadTable(store, "Config");
    rows = std::map<std::string, std::string>(c.rows.begin(), c.rows.end() - 1);
    EXPECT_EQ(rows["Language"], "fr");
    EXPECT_EQ(rows["7"], "SEVEN");
}

TEST_F(StoreDatabaseTest, KeysThatDifferAsTextStayDifferentRows) {
    auto store = OpenStore("Settings", true, FolderKind::UserFolder);
    // Numeric affinity would turn "01", "1", "1.0" and "1e0" all into the integer 1, leaving one
    // row where four are expected. The empty key has to be stored as a key too.
    for (const char* key : {"01", "1", "1.0", "1e0", " 1", ""}) {
        Write(store, std::string("Config/") + key, std::string("v") + key);
    }
    Write(store, "Config/1", "one");  // replaces only "1"
    ASSERT_TRUE(Drain(store));
    Collected c = ReadTable(store, "Config");
    std::map<std::string, std::string> rows(c.rows.begin(), c.rows.end() - 1);
    EXPECT_EQ(rows, (std::map<std::string, std::string>{
                        {"", "v"}, {" 1", "v 1"}, {"01", "v01"}, {"1", "one"}, {"1.0", "v1.0"}, {"1e0", "v1e0"}}));

    auto cache = OpenStore("ObjCache", false);
    for (const char* key : {"01", "1", ""}) Write(cache, key, std::string("c") + key);
    ASSERT_TRUE(Drain(cache));
    // Three keys are written here and the fourth row comes from Drain, which waits by means of a
    // write of its own. The condition shows that the empty key is not stored as NULL.
    EXPECT_EQ(Sqlite(m_folder + "/ObjCache.kcache", "SELECT count(*) FROM cache WHERE KEY IS NOT NULL"), "4\n");
}

TEST_F(StoreDatabaseTest, TableNamesCannotChangeTheSql) {
    auto store = OpenStore("Settings", true, FolderKind::UserFolder);
    Write(store, "Config/keep", "1");
    // Holds both kinds of quote, a closing bracket, a statement end and a comment mark, so it
    // breaks out of either style of quoting unless quotes are doubled. It has no slash, so the
    // whole string is the table part of "table/key".
    const std::string evil = "x'); DROP TABLE Config; --\"";
    Write(store, evil + "/k", "v");
    ASSERT_TRUE(Drain(store));
    Collected c = ReadTable(store, evil);
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_EQ(c.rows[0].first, "k");
    // Config still holds its one row, plus the end row, so the DROP inside the name was not run.
    EXPECT_EQ(ReadTable(store, "Config").rows.size(), 2u);
    // Names read back from the file are quoted as well when a migration rebuilds them.
    store.reset();
    // The store has to be closed before the file is changed from outside and opened again.
    FileSystemSQL::ProcessAllStores();
    const std::string file = m_folder + "/Settings.kcache";
    // Setting the version back to 1 makes the next open rebuild every table, this time from names
    // read out of the file.
    Sqlite(file, "PRAGMA user_version=1");
    store = OpenStore("Settings", true, FolderKind::UserFolder);
    c = ReadTable(store, evil);
    ASSERT_EQ(c.rows.size(), 2u);
    // The three tables are Config, the oddly named one and the one that Drain wrote to.
    EXPECT_EQ(Sqlite(file, "PRAGMA user_version; SELECT count(*) FROM sqlite_master WHERE type='table'"),
              "2\n3\n");
}

TEST_F(StoreDatabaseTest, FileThatIsNotADatabaseIsReplaced) {
    ASSERT_EQ(::system(("mkdir -p '" + m_folder + "'").c_str()), 0);
    const std::string file = m_folder + "/Settings.kcache";
    {
        std::ofstream out(file);
        // Two pages' worth of bytes without an SQLite header, so SQLite refuses the file as not a
        // database.
        out << std::string(8192, 'x');
    }
    ::testing::internal::CaptureStderr();
    // The message comes from the store while it opens the file, so the capture starts before this
    // line and ends only after Drain has shown that the open is over.
    auto store = OpenStore("Settings", true, FolderKind::UserFolder);
    Write(store, "Config/Language", "en");
    ASSERT_TRUE(Drain(store));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(store->IsFailed());
    // A file existed when the open began, so the new one is not stamped.
    EXPECT_EQ(Sqlite(file, "PRAGMA integrity_check; PRAGMA application_id; SELECT * FROM Config"),
              "ok\n0\nLanguage|en\n");
    // The damaged file is kept beside it, byte for byte, and that is said once.
    std::ifstream kept(file + ".corrupt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()),
              std::string(8192, 'x'));
    // The whole captured text is compared, so a second message or any other output would fail the
    // test.
    EXPECT_EQ(said, "The settings file " + file + " is damaged and is made again; the damaged file is kept as " +
                        file + ".corrupt\n");
}

TEST_F(StoreDatabaseTest, ResetLoopIsBoundedForAFileThatKeepsFailing) {
    // Set before the store exists, because the worker may open the file as soon as it starts.
    testing::TestVfs::corruptMainReads = true;
    // The counter runs over all tests in the process, so only the difference belongs to this
    // store.
    const int opensBefore = testing::TestVfs::MainOpens();
    auto store = OpenStore("Settings", true, FolderKind::UserFolder);
    bool done = false;
    Collected c;
    FileSystemSQL::PostKeyedRequest(store, "Config/a", StoreBytes{'1'}, 0, [&](const std::string&) { done = true; },
                                    ErrorsInto(c));
    // Both conditions are needed: the worker can mark the store failed before the error has been
    // delivered to this thread.
    ASSERT_TRUE(PumpUntil([&] { return store->IsFailed() && !c.errors.empty(); }, 5000));
    // The flag is shared by all stores in the process and has to be off before the next test.
    testing::TestVfs::corruptMainReads = false;
    // The store may try the file again after a reset, but at most three opens are allowed in all;
    // without a bound the worker would go on resetting for ever.
    EXPECT_LE(testing::TestVfs::MainOpens() - opensBefore, 3);
    FileSystemSQL::ProcessAllStores();
    EXPECT_FALSE(done);  // the write is answered with the failure only
    EXPECT_EQ(c.errors, (std::vector<std::pair<std::string, int32_t>>{{"Config/a", kStoreFailed}}));
}

TEST_F(StoreDatabaseTest, RequestsAreServedOnTheStoreThreadAndAnsweredOnThePoller) {
    auto store = OpenStore("Settings", true, FolderKind::UserFolder);
    for (int i = 0; i < 250; ++i) Write(store, "big/" + std::to_string(1000 + i), std::to_string(i));
    ASSERT_TRUE(Drain(store));
    // Read after Drain, when the worker is known to have started and served requests.
    const std::thread::id worker = store->GetWorkerThreadId();
    EXPECT_NE(worker, std::this_thread::get_id());
    bool sawWorkerWrite = false;
    for (const auto& w : testing::TestVfs::Writes()) {
        // The log holds the writes of every test so far, so other paths are skipped. The search
        // also matches the journal, whose name starts with the database's path.
        if (w.path.find(m_sub + "/Settings.kcache") == std::string::npos) continue;
        EXPECT_EQ(w.thread, worker);
        EXPECT_EQ(w.threadName.rfind("FileSystemSQL-", 0), 0u) << w.threadName;
        sawWorkerWrite = true;
    }
    // Without this the loop would also pass when it had matched no write at all.
    EXPECT_TRUE(sawWorkerWrite);

    Collected c;
    FileSystemSQL::PostTableRequest(store, "big/*", RowsInto(c), ErrorsInto(c));
    // Wait until the worker has handed everything back, then count per pass.
    ASSERT_TRUE(testing::WaitFor([&] { return store->GetPendingCompletionCount() == 251; }));
    std::vector<size_t> perPass;
    size_t before = 0;
    while (!c.Ended()) {
        FileSystemSQL::ProcessAllStores();
        perPass.push_back(c.rows.size() - before);
        before = c.rows.size();
        // Stops the loop if the end row never comes; three passes are expected.
        ASSERT_LT(perPass.size(), 10u);
    }
    // A pass delivers at most 99 completions, so that a large table does not hold up the polling
    // thread: 99 + 99 + 53 = 251.
    EXPECT_EQ(perPass, (std::vector<size_t>{99, 99, 53}));
    for (auto id : c.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(StoreDatabaseTest, TableModeReadsAndDeletes) {
    auto store = OpenStore("Settings", true, FolderKind::UserFolder);
    // A table that does not exist: one error 2, no "--end--".
    Collected missing;
    FileSystemSQL::PostTableRequest(store, "nothing/*", RowsInto(missing), ErrorsInto(missing));
    // A single-key read delivers nothing at all.
    Collected single;
    FileSystemSQL::PostTableRequest(store, "Config/Language", RowsInto(single), ErrorsInto(single));
    // The length is given because a string made from the literal alone would stop at the zero byte
    // and hold only "ab".
    Write(store, "Config/cut", std::string("ab\0cd", 5));
    // An empty value is stored as NULL, and the read further down shows that such a row is not
    // delivered.
    Write(store, "Config/null", "");
    bool deleted = false;
    FileSystemSQL::PostDeleteRequest(store, "fresh/x", [&](const std::string&) { deleted = true; }, nullptr);
    ASSERT_TRUE(Drain(store));
    // Requests are served in posting order, so by now the two reads posted before the delete have
    // been answered if they ever will be, and the empty lists below mean something.
    ASSERT_TRUE(PumpUntil([&] { return deleted; }));
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(missing.errors[0].second, kStoreNothing);
    EXPECT_EQ(missing.messages[0], "No such file or directory");
    EXPECT_TRUE(missing.rows.empty());
    EXPECT_TRUE(single.rows.empty());
    EXPECT_TRUE(single.errors.empty());
    Collected c = ReadTable(store, "Config");
    ASSERT_EQ(c.rows.size(), 2u);  // the NULL row is skipped, the zero byte cuts the value
    EXPECT_EQ(c.rows[0], (std::pair<std::string, std::string>("cut", "ab")));
    // Only the end row: the delete made the table, so the read ends normally and gives no error.
    EXPECT_EQ(ReadTable(store, "fresh").rows.size(), 1u);  // created empty by the delete
}

TEST_F(StoreDatabaseTest, TableWritesInterleavedOverTablesAndAcrossAClearLandInTheirOwnTables) {
    auto store = OpenStore("Settings", true, FolderKind::UserFolder);
    // Each table keeps its own write statement: interleaved writes, replacements and a NULL.
    Write(store, "A/k1", "a1");
    Write(store, "B/k1", "b1");
    Write(store, "A/k2", "a2");
    Write(store, "B/k1", "b1'");
    Write(store, "A/k1", "a1'");
    Write(store, "B/k2", "");
    ASSERT_TRUE(Drain(store));
    const std::string file = m_folder + "/Settings.kcache";
    // Keys are stored as blobs, so they are cast to compare as text. The coalesce makes a NULL
    // value visible, and the order makes the output independent of row ids.
    const std::string dump = "SELECT CAST(KEY AS TEXT), coalesce(DATA, 'NULL') FROM A ORDER BY 1;"
                             "SELECT CAST(KEY AS TEXT), coalesce(DATA, 'NULL') FROM B ORDER BY 1;";
    // The second write to a key wins in both tables, and B's empty value is a NULL.
    EXPECT_EQ(Sqlite(file, dump), "k1|a1'\nk2|a2\nk1|b1'\nk2|NULL\n");
    // The file is made again by a Clear; writes after it prepare on the new connection.
    ASSERT_TRUE(ClearAndWait(store));
    Write(store, "B/k3", "b3");
    Write(store, "A/k3", "a3");
    ASSERT_TRUE(Drain(store));
    // Only the rows written after the Clear are there. Statements prepared on the old connection
    // could not have written them to the new file.
    EXPECT_EQ(Sqlite(file, dump), "k3|a3\nk3|b3\n");
}

TEST_F(StoreDatabaseTest, FailedWriteReportsCodeFiveWithThePlatformText) {
    auto store = OpenStore("Settings", true, FolderKind::UserFolder);
    Collected c;
    bool done = false;
    // The length of 13 covers the zero byte inside the table name. SQLite reads a statement only
    // up to the first zero byte, so the name is cut in the middle and the write cannot be
    // prepared.
    FileSystemSQL::PostKeyedRequest(store, std::string("bad\0table/key", 13), StoreBytes{'v'}, 0,
                                    [&](const std::string&) { done = true; }, ErrorsInto(c));
    ASSERT_TRUE(PumpUntil([&] { return done || !c.errors.empty(); }));
    EXPECT_FALSE(done);
    ASSERT_EQ(c.errors.size(), 1u);
    // The code 5 and its text match the platform's EIO, just as the code 2 for nothing found
    // matches ENOENT.
    EXPECT_EQ(c.errors[0].second, kStoreFailed);
    EXPECT_EQ(c.messages[0], "Input/output error");
}

TEST_F(StoreDatabaseTest, CacheModeReadsWritesAndErrors) {
    auto store = OpenStore("ObjCache", false);
    Write(store, "blob", std::string("\0\1\2", 3));
    Write(store, "empty", "");
    Collected c;
    for (const char* key : {"blob", "empty", "absent"}) {
        // In cache mode a read names one key and gives one answer, a row or an error, with no end
        // row after it.
        FileSystemSQL::PostTableRequest(store, key, RowsInto(c), ErrorsInto(c));
    }
    // Three reads give three answers, whatever their kind.
    ASSERT_TRUE(PumpUntil([&] { return c.rows.size() + c.errors.size() == 3; }));
    ASSERT_EQ(c.rows.size(), 1u);
    EXPECT_EQ(c.rows[0].second, std::string("\0\1\2", 3));
    // An empty value is stored as NULL and reads back like an absent key, so callers cannot tell
    // the two apart. The errors keep the order in which the reads were posted.
    EXPECT_EQ(c.errors, (std::vector<std::pair<std::string, int32_t>>{{"empty", 2}, {"absent", 2}}));
}

TEST_F(StoreDatabaseTest, ClearEmptiesOnlyItsOwnFileAndStampsTheNewOne) {
    auto mine = OpenStore("ObjCache", false);
    auto other = OpenStore("ShaderManager", false);
    Write(mine, "a", "1");
    Write(other, "b", "2");
    ASSERT_TRUE(Drain(mine));
    ASSERT_TRUE(Drain(other));
    ASSERT_TRUE(ClearAndWait(mine));
    // The file has the stamp and the empty table again straight after the Clear, without a write
    // being needed first.
    EXPECT_EQ(Sqlite(m_folder + "/ObjCache.kcache", "PRAGMA application_id; SELECT count(*) FROM cache"),
              "1919903828\n0\n");
    // The other store, though in the same folder, keeps its own row and the one that Drain wrote.
    EXPECT_EQ(Sqlite(m_folder + "/ShaderManager.kcache", "SELECT count(*) FROM cache"), "2\n");
}

TEST_F(StoreDatabaseTest, SharingFollowsNameKindAndMode) {
    auto a = OpenStore("Shared", true);
    // The subfolder is not part of what identifies a store: this returns the store already open,
    // which stays in the first caller's folder.
    auto b = FileSystemSQL::Open("Shared", FolderKind::CacheFolder, "other-sub", true);
    auto c = OpenStore("Shared", false);
    auto d = OpenStore("Shared", true, FolderKind::UserFolder);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->GetFolderPath(), m_folder);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    // A different mode gives a second store with its own worker on the same file, so the two have
    // to share it through SQLite's locking.
    EXPECT_EQ(a->GetDatabasePath(), c->GetDatabasePath());  // same file, two connections
    EXPECT_NE(a->GetThreadNumber(), c->GetThreadNumber());
}

TEST_F(StoreDatabaseTest, TwoConnectionsOnOneFileBothGetTheirWritesIn) {
    // As two running copies of the client share the cache folder's settings file.
    auto first = OpenStore("GlobalSettings", true);
    // Opening the same name in the other mode is what gives a second connection within one
    // process.
    auto second = OpenStore("GlobalSettings", false);
    ASSERT_NE(first, second);
    int done = 0;
    int failed = 0;
    // Every write is synced (settings stores), so the count is kept small: on a loaded disk
    // each sync can take tens of milliseconds.
    for (int i = 0; i < 100; ++i) {
        for (const auto& store : {first, second}) {
            FileSystemSQL::PostKeyedRequest(
                store, store == first ? "t/" + std::to_string(i) : std::to_string(i), StoreBytes{'v'}, 0,
                [&](const std::string&) { ++done; }, [&](const std::string&, int32_t*, std::string*) { ++failed; });
        }
    }
    // Two stores with 100 writes each make 200 answers. Failures count too, so a locked file shows
    // up as a failure below and not as a time-out. Both counters change only on this thread.
    ASSERT_TRUE(PumpUntil([&] { return done + failed == 200; }, 50000));
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(Sqlite(m_folder + "/GlobalSettings.kcache", "SELECT (SELECT count(*) FROM t), (SELECT count(*) FROM cache)"),
              "100|100\n");
}

TEST_F(StoreDatabaseTest, LastHandleServesQueuedWritesDropsReadsAndCallsNothing) {
    // Declared outside the block, so that a callback arriving after the handle is gone would still
    // be counted.
    int callbacks = 0;
    {
        // The only handle goes at the end of this block, most likely with requests still queued.
        // Nobody is left to receive answers, but queued writes are data and have to reach the
        // file.
        auto store = OpenStore("Settings", true, FolderKind::UserFolder);
        for (int i = 0; i < 10; ++i) {
            FileSystemSQL::PostKeyedRequest(store, "q/" + std::to_string(i), StoreBytes{'v'}, 0,
                                            [&](const std::string&) { ++callbacks; }, nullptr);
        }
        for (int i = 0; i < 2; ++i) {
            FileSystemSQL::PostTableRequest(store, "q/*", [&](const std::string&, StoreBytes&) { ++callbacks; },
                                            [&](const std::string&, int32_t*, std::string*) { ++callbacks; });
        }
    }
    FileSystemSQL::ProcessAllStores();
    EXPECT_EQ(callbacks, 0);
    // All ten writes are in the file although none of their callbacks ran.
    EXPECT_EQ(Sqlite(m_folder + "/Settings.kcache", "SELECT count(*) FROM q"), "10\n");
}

// A store that cannot open its file answers every request it drops with the failure, on the
// polling thread and in posting order: those queued before the failure and those posted after.
TEST_F(StoreDatabaseTest, StoreThatCannotOpenItsFileAnswersEveryRequestWithTheFailure) {
    // The two cases fail at different moments. A regular file where a folder is needed fails in
    // the constructor, so no worker starts; a folder at the database's path lets the worker start
    // and fails when it opens the file.
    const struct {
        const char* name;
        const char* make;       // made below the root before the store opens
        const char* subFolder;  // below the case's folder
        bool failsAtOnce;       // in the constructor (no worker) rather than at the worker's open
    } cases[] = {
        {"folder below a regular file", "touch '%s'", "inner", true},
        {"database path is a folder", "mkdir -p '%s/Settings.kcache'", "", false},
    };
    const std::thread::id poller = std::this_thread::get_id();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The index gives each case a folder of its own, as in ".0" and ".1" after the test's
        // name.
        const std::string sub = m_sub + "." + std::to_string(&k - cases);
        testing::MakeCaseFolder(sub, k.make);

        FileSystemSQL::Handle store;
        std::vector<std::string> answers;  // name and code, in the order they arrive
        int successes = 0;
        bool onPoller = true;
        auto onError = [&](const std::string& name, int32_t* code, std::string*) {
            answers.push_back(name + " " + std::to_string(*code));
            // Once false it stays false, so a single answer on another thread is enough to fail
            // the check.
            onPoller = onPoller && std::this_thread::get_id() == poller;
        };
        std::vector<std::string> expected;
        auto post = [&](int i) {
            const std::string name = "t" + std::to_string(i);
            // The posts before the failure use 0 to 2 and those after it 3 to 5, so each kind,
            // write, read and delete, is posted once in both states.
            switch (i % 3) {
                case 0:
                    FileSystemSQL::PostKeyedRequest(store, name + "/k", StoreBytes{'v'}, 0,
                                                    [&](const std::string&) { ++successes; }, onError);
                    expected.push_back(name + "/k 5");
                    break;
                case 1:
                    // A failed table read is answered under the name as posted, star included.
                    FileSystemSQL::PostTableRequest(
                        store, name + "/*", [&](const std::string&, StoreBytes&) { ++successes; }, onError);
                    expected.push_back(name + "/* 5");
                    break;
                default:
                    FileSystemSQL::PostDeleteRequest(store, name + "/k", [&](const std::string&) { ++successes; },
                                                     onError);
                    expected.push_back(name + "/k 5");
                    break;
            }
            // Without callbacks there is nothing to answer.
            FileSystemSQL::PostKeyedRequest(store, name + "/plain", StoreBytes(100, 'v'), 0, nullptr, nullptr);
        };
        {
            // The worker opens the file under the folder lock: holding it keeps these requests
            // queued ahead of the failure.
            std::lock_guard<std::mutex> folders(storefiles::FolderLock());
            const std::string storeSub = *k.subFolder ? sub + "/" + k.subFolder : sub;
            store = FileSystemSQL::Open("Settings", FolderKind::UserFolder, storeSub.c_str(), true);
            // Under the lock the second store cannot have failed yet, so the three posts that
            // follow really are queued.
            EXPECT_EQ(store->IsFailed(), k.failsAtOnce);
            EXPECT_EQ(store->IsRunning(), !k.failsAtOnce);
            for (int i = 0; i < 3; ++i) post(i);
        }
        ASSERT_TRUE(testing::WaitFor([&] { return store->IsFailed(); }, 5000));
        for (int i = 3; i < 6; ++i) post(i);
        ASSERT_TRUE(PumpUntil([&] { return answers.size() >= expected.size(); }, 5000));
        // Further passes after the last expected answer would bring out any request that is
        // answered twice.
        for (int i = 0; i < 5; ++i) FileSystemSQL::ProcessAllStores();
        EXPECT_EQ(answers, expected);
        EXPECT_EQ(successes, 0);
        EXPECT_TRUE(onPoller);
        // The queue keeps nothing: distinct names and deletes do not pile up.
        for (int i = 0; i < 5000; ++i) {
            // The names differ so that a later write cannot simply replace an earlier one in the
            // queue; 5000 kept values would hold 500,000 bytes.
            FileSystemSQL::PostKeyedRequest(store, "a/" + std::to_string(i), StoreBytes(100, 'v'), 0, nullptr,
                                            nullptr);
            FileSystemSQL::PostDeleteRequest(store, "a/" + std::to_string(i), nullptr, nullptr);
        }
        EXPECT_EQ(store->GetQueueLoad().requests, 0u);
        EXPECT_EQ(store->GetQueueLoad().bytes, 0u);
        EXPECT_EQ(store->GetPendingCompletionCount(), 0u);
        // The next case opens the same name, kind and mode, and would be given this failed store
        // if it were still open.
        store.reset();
        FileSystemSQL::ProcessAllStores();
    }
}

// The store thread's pool table, worked by hand: the default pool 16 x 256 = 4096; the size
// classes 4 x 16 + 8 x 32 + 16 x 32 + 32 x 32 + 48 x 8 + 64 x 8 + 96 x 24 + 128 x 64 = 13248;
// the further pools 512 x 8 + 1024 x 8 + 2048 x 2 + 4096 x 2 = 24576.
constexpr uint64_t kStoreThreadPoolBytes = 4096 + 13248 + 24576;
// Checks the sums worked out above: 4096 + 13248 + 24576 = 41920.
static_assert(kStoreThreadPoolBytes == 41920);

TEST_F(StoreDatabaseTest, EachStoreThreadSetsUpItsOwnSmallBlockPoolsOnce) {
    const struct {
        const char* name;
        bool tableMode;
    } cases[] = {{"PoolsCache", false}, {"PoolsSettings", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The total covers the whole process, so the increase is measured anew for each store,
        // after the one before it has been closed.
        const uint64_t before = SmallBlockPool::TotalBufferBytes();
        auto store = OpenStore(c.name, c.tableMode);
        Write(store, c.tableMode ? "t/k" : "k", "v");
        ASSERT_TRUE(Drain(store));
        // Both modes give the same increase, since the pools belong to the thread and not to the
        // layout of the file.
        EXPECT_EQ(SmallBlockPool::TotalBufferBytes() - before, kStoreThreadPoolBytes);
        // Set up when the thread starts, not again for later requests.
        Write(store, c.tableMode ? "t/k2" : "k2", "w");
        ASSERT_TRUE(Drain(store));
        EXPECT_EQ(SmallBlockPool::TotalBufferBytes() - before, kStoreThreadPoolBytes);
        store.reset();
        FileSystemSQL::ProcessAllStores();
    }
}

TEST_F(StoreDatabaseTest, ProcessAllStoresSumsSizesByFolderKind) {
    auto cache = OpenStore("SizeCache", false);
    auto user = OpenStore("SizeUser", true, FolderKind::UserFolder);
    // Large enough that the file must exceed 10000 bytes, which shows that the size follows the
    // contents.
    Write(cache, "k", std::string(10000, 'x'));
    Write(user, "t/k", "v");
    ASSERT_TRUE(Drain(cache));
    ASSERT_TRUE(Drain(user));
    FileSystemSQL::ProcessAllStores();
    // The totals add up all open stores of a folder kind, so one store's size is only a lower
    // bound.
    EXPECT_GE(FileSystemSQL::TotalCacheFolderBytes.load(), cache->GetDatabaseSize());
    EXPECT_GT(cache->GetDatabaseSize(), 10000u);
    EXPECT_GE(FileSystemSQL::TotalUserFolderBytes.load(), user->GetDatabaseSize());
    EXPECT_GT(user->GetDatabaseSize(), 0u);
}

}  // namespace
}  // namespace mrv

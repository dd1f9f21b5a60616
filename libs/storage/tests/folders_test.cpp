// Store files follow their root folder: rename on one file system, copy and delete across
// file systems (/tmp and /dev/shm), failures leave the file in place; the launcher is told
// before (message 17) and after (message 18).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "core/file/UserPaths.h"
#include "storage/FileMoveObserver.h"
#include "storage/FileSystemSQL.h"
#include "storage/tests/StorageTestSupport.h"
#include "storage/tests/StoreTestAccess.h"

namespace mrv {
namespace {

using testing::Drain;
using testing::Sqlite;

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

class RecordingSink final : public ILauncherMessageSink {
public:
    bool SendLauncherMessage(const uint8_t* payload, size_t size) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        messages.emplace_back(payload, payload + size);
        return true;
    }
    std::vector<std::vector<uint8_t>> messages;

private:
    std::mutex m_mutex;
};


std::string ReadValue(const FileSystemSQL::Handle& store, const std::string& key) {
    std::string value = "<none>";
    bool done = false;
    FileSystemSQL::PostTableRequest(
        store, key,
        [&](const std::string&, StoreBytes& bytes) {
            value.assign(bytes.begin(), bytes.end());
            done = true;
        },
        [&](const std::string&, int32_t*, std::string*) { done = true; });
    EXPECT_TRUE(testing::PumpUntil([&] { return done; }));
    return value;
}

class StoreMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sub = testing::CurrentTestName();
        m_cache = FileSystemSQL::Open("ObjCache", FolderKind::CacheFolder, m_sub.c_str(), false);
        m_user = FileSystemSQL::Open("Settings", FolderKind::UserFolder, m_sub.c_str(), true);
        FileSystemSQL::PostKeyedRequest(m_cache, "icon", StoreBytes{'i', 'c'}, 0, nullptr, nullptr);
        FileSystemSQL::PostKeyedRequest(m_user, "Config/k", StoreBytes{'v'}, 0, nullptr, nullptr);
        ASSERT_TRUE(Drain(m_cache));
        ASSERT_TRUE(Drain(m_user));
        m_oldFile = m_cache->GetDatabasePath();
        m_userFile = m_user->GetDatabasePath();
    }
    void TearDown() override {
        m_cache.reset();
        m_user.reset();
        FileSystemSQL::ProcessAllStores();
    }
    static std::string NewRoot(const std::string& parent) {
        testing::FoldersToRemoveAtExit().push_back(testing::MakeTempDir(parent));
        return testing::FoldersToRemoveAtExit().back();
    }
    // Moves the cache root and checks the common outcome of a successful move.
    void MoveCacheRootAndExpectSuccess(const std::string& root) {
        RecordingSink sink;
        FileMoveObserver observer(&sink);
        ASSERT_TRUE(SetCacheFolder(root.c_str()));
        const std::string newFile = root + "/" + m_sub + "/ObjCache.kcache";
        EXPECT_EQ(m_cache->GetDatabasePath(), newFile);
        struct stat st;
        EXPECT_NE(::stat(m_oldFile.c_str(), &st), 0);
        EXPECT_EQ(Sqlite(newFile, "SELECT CAST(KEY AS TEXT), DATA FROM cache WHERE CAST(KEY AS TEXT)='icon'"),
                  "icon|ic\n");
        // Only the cache store moved: one pair of messages, the user store stays where it was.
        ASSERT_EQ(sink.messages.size(), 2u);
        EXPECT_EQ(sink.messages[0], testing::MoveStartedMessage(m_oldFile, newFile));
        EXPECT_EQ(sink.messages[1], testing::MoveFinishedMessage(0, m_oldFile, newFile));
        EXPECT_EQ(m_user->GetDatabasePath(), m_userFile);
        EXPECT_EQ(::stat(m_userFile.c_str(), &st), 0);
        // The store goes on at the new place.
        FileSystemSQL::PostKeyedRequest(m_cache, "after", StoreBytes{'a'}, 0, nullptr, nullptr);
        ASSERT_TRUE(Drain(m_cache));
        EXPECT_EQ(ReadValue(m_cache, "after"), "a");
        EXPECT_EQ(Sqlite(newFile, "SELECT count(*) FROM cache"), "3\n");
    }

    std::string m_sub;
    FileSystemSQL::Handle m_cache;
    FileSystemSQL::Handle m_user;
    std::string m_oldFile;
    std::string m_userFile;
};

TEST_F(StoreMoveTest, SameFileSystemRenamesAndRemovesTheEmptiedFolder) {
    const std::string oldFolder = m_cache->GetFolderPath();
    const std::string root = NewRoot("/tmp");
    MoveCacheRootAndExpectSuccess(root);
    // The user store still lives in the old sub-folder, so it stays; a folder of its own goes.
    EXPECT_TRUE(testing::Run("ls '" + oldFolder + "'").find("ObjCache") == std::string::npos);
}

TEST_F(StoreMoveTest, AcrossFileSystemsCopiesAndDeletes) {
    const std::string root = NewRoot("/dev/shm");
    MoveCacheRootAndExpectSuccess(root);
}

TEST_F(StoreMoveTest, EmptiedOldFolderIsRemoved) {
    auto alone = FileSystemSQL::Open("ShaderManager", FolderKind::CacheFolder, (m_sub + "-alone").c_str(), false);
    FileSystemSQL::PostKeyedRequest(alone, "p", StoreBytes{'x'}, 0, nullptr, nullptr);
    ASSERT_TRUE(Drain(alone));
    const std::string oldFolder = alone->GetFolderPath();
    ASSERT_TRUE(SetCacheFolder(NewRoot("/tmp").c_str()));
    struct stat st;
    EXPECT_NE(::stat(oldFolder.c_str(), &st), 0);
    EXPECT_EQ(ReadValue(alone, "p"), "x");
}

TEST_F(StoreMoveTest, TargetThatIsADirectoryFailsAndTheStoreStaysOnItsFile) {
    const std::string root = NewRoot("/tmp");
    const std::string newFile = root + "/" + m_sub + "/ObjCache.kcache";
    ASSERT_EQ(::system(("mkdir -p '" + newFile + "/inside'").c_str()), 0);
    RecordingSink sink;
    FileMoveObserver observer(&sink);
    m_cache->MoveToFolder(root + "/" + m_sub);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0], testing::MoveStartedMessage(m_oldFile, newFile));
    const std::vector<uint8_t>& finished = sink.messages[1];
    ASSERT_GE(finished.size(), 6u);
    const int code = finished[4] << 8 | finished[5];
    EXPECT_NE(code, 0);  // reported as the failure it is
    EXPECT_TRUE(code == EISDIR || code == ENOTEMPTY || code == EEXIST) << code;
    EXPECT_EQ(finished, testing::MoveFinishedMessage(code, m_oldFile, newFile));
    EXPECT_EQ(m_cache->GetDatabasePath(), m_oldFile);
    EXPECT_EQ(ReadValue(m_cache, "icon"), "ic");
}

TEST_F(StoreMoveTest, MoveOverAnExistingFileReplacesIt) {
    const std::string root = NewRoot("/tmp");
    const std::string newFile = root + "/" + m_sub + "/ObjCache.kcache";
    ASSERT_EQ(::system(("mkdir -p '" + root + "/" + m_sub + "' && echo stale > '" + newFile + "'").c_str()), 0);
    RecordingSink sink;
    FileMoveObserver observer(&sink);
    m_cache->MoveToFolder(root + "/" + m_sub);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[1], testing::MoveFinishedMessage(0, m_oldFile, newFile));
    EXPECT_EQ(ReadValue(m_cache, "icon"), "ic");
}

TEST_F(StoreMoveTest, SamePathOrNoObserverReportsNothing) {
    RecordingSink sink;
    {
        FileMoveObserver observer(&sink);
        m_cache->MoveToFolder(m_cache->GetFolderPath());
        EXPECT_TRUE(sink.messages.empty());
    }
    EXPECT_EQ(FileMoveObserver::Get(), nullptr);
    // Without a launcher connection the move still happens, silently.
    const std::string root = NewRoot("/tmp");
    m_cache->MoveToFolder(root);
    EXPECT_EQ(m_cache->GetDatabasePath(), root + "/ObjCache.kcache");
    EXPECT_EQ(ReadValue(m_cache, "icon"), "ic");
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(StoreMoveTest, UserFolderChangeMovesOnlyUserStores) {
    RecordingSink sink;
    FileMoveObserver observer(&sink);
    const std::string root = NewRoot("/dev/shm");
    ASSERT_TRUE(SetUserFolder(root.c_str()));
    const std::string newFile = root + "/" + m_sub + "/Settings.kcache";
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[1], testing::MoveFinishedMessage(0, m_userFile, newFile));
    EXPECT_EQ(m_cache->GetDatabasePath(), m_oldFile);
    EXPECT_EQ(Sqlite(newFile, "PRAGMA integrity_check; SELECT DATA FROM Config"), "ok\nv\n");
}


// Stores opened while the launcher's thread moves the user folder back and forth: each store
// ends at the folder current when the moves stopped, with what it wrote.
TEST(StoreOpenDuringFolderMoves, EveryStoreEndsUnderTheLastFolderWithItsData) {
    const std::string roots[2] = {testing::MakeTempDir("/tmp"), testing::MakeTempDir("/tmp")};
    for (const std::string& root : roots) testing::FoldersToRemoveAtExit().push_back(root);
    const std::string home = GetUserFolder().str();
    std::atomic<bool> opening{true};
    std::thread launcher([&] {
        // Bounded: a slow run (a sanitizer's) ends its moves after the 60th.
        for (int i = 0; (opening && i < 60) || i < 2; ++i) {
            EXPECT_TRUE(SetUserFolder(roots[i % 2].c_str()));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<FileSystemSQL::Handle> stores;
    for (int i = 0; i < 24; ++i) {
        stores.push_back(FileSystemSQL::Open("Race" + std::to_string(i), FolderKind::UserFolder, "race", true));
        FileSystemSQL::PostKeyedRequest(stores.back(), "Config/k", StoreBytes{'v'}, 0, nullptr, nullptr);
    }
    opening = false;
    launcher.join();
    const std::string last = GetUserFolder().str();
    for (const FileSystemSQL::Handle& store : stores) {
        ASSERT_TRUE(Drain(store));
        const std::string file = store->GetDatabasePath();
        EXPECT_EQ(file.rfind(last + "/race/", 0), 0u) << file << " not under " << last;
        EXPECT_EQ(Sqlite(file, "SELECT DATA FROM Config"), "v\n") << file;
    }
    stores.clear();
    FileSystemSQL::ProcessAllStores();
    EXPECT_TRUE(SetUserFolder(home.c_str()));
}

// A folder change that reaches a new store before its worker's first open: there is no file to
// move yet, so the store takes the new folder, and there is nothing to tell the launcher.
TEST(StoreFolderChangeBeforeTheFirstOpen, TheStoreTakesTheNewFolderAndReportsNothing) {
    const std::string root = testing::MakeTempDir("/tmp");
    testing::FoldersToRemoveAtExit().push_back(root);
    const std::string sub = testing::CurrentTestName();
    const std::string newFolder = root + "/" + sub;
    RecordingSink sink;
    FileMoveObserver observer(&sink);
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 200) << "every worker opened its file before the move came";
        auto store = FileSystemSQL::Open("Fresh" + std::to_string(attempt), FolderKind::UserFolder, sub.c_str(), true);
        // The worker opens under this lock, so with the lock held and no file the open is still to come.
        std::unique_lock<std::mutex> held(FileSystemSQLTestAccess::DatabaseLock(*store));
        const std::string oldFile = store->GetDatabasePath();
        if (::access(oldFile.c_str(), F_OK) == 0) continue;
        FileSystemSQLTestAccess::MoveHoldingTheLock(*store, newFolder);
        held.unlock();
        FileSystemSQL::PostKeyedRequest(store, "Config/k", StoreBytes{'v'}, 0, nullptr, nullptr);
        ASSERT_TRUE(Drain(store));
        const std::string newFile = newFolder + "/" + store->GetName() + ".kcache";
        EXPECT_EQ(store->GetDatabasePath(), newFile);
        EXPECT_EQ(Sqlite(newFile, "SELECT DATA FROM Config"), "v\n");
        EXPECT_NE(::access(oldFile.c_str(), F_OK), 0) << oldFile;
        EXPECT_TRUE(sink.messages.empty()) << sink.messages.size() << " launcher messages";
        break;
    }
}

// Another store's move empties and removes the folder a new store was made in, before that
// store's worker opens its file there: the worker makes the folder again and opens.
TEST(StoreOpenAfterItsFolderWasRemoved, TheWorkerMakesTheFolderAgainAndOpens) {
    const std::string root = testing::MakeTempDir("/tmp");
    testing::FoldersToRemoveAtExit().push_back(root);
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 200) << "every worker opened its file before the move came";
        // A folder of its own each attempt: one whose worker was first leaves its file behind.
        const std::string sub = testing::CurrentTestName() + std::to_string(attempt);
        auto mover = FileSystemSQL::Open("Mover", FolderKind::UserFolder, sub.c_str(), true);
        ASSERT_TRUE(Drain(mover));
        const std::string folder = mover->GetFolderPath();
        auto store = FileSystemSQL::Open("Late", FolderKind::UserFolder, sub.c_str(), true);
        std::unique_lock<std::mutex> held(FileSystemSQLTestAccess::DatabaseLock(*store));
        if (::access(store->GetDatabasePath().c_str(), F_OK) == 0) continue;
        mover->MoveToFolder(root + "/elsewhere" + std::to_string(attempt));
        ASSERT_NE(::access(folder.c_str(), F_OK), 0) << "the emptied folder stays";
        held.unlock();
        FileSystemSQL::PostKeyedRequest(store, "Config/k", StoreBytes{'v'}, 0, nullptr, nullptr);
        ASSERT_TRUE(Drain(store));
        EXPECT_FALSE(store->IsFailed());
        EXPECT_EQ(Sqlite(store->GetDatabasePath(), "SELECT DATA FROM Config"), "v\n");
        break;
    }
}

}  // namespace
}  // namespace mrv

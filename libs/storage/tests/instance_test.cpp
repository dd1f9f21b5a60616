// A second running copy of the client works on numbered copies of its user-folder stores.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/file/UserPaths.h"
#include "storage/FileSystemSQL.h"
#include "storage/SettingsTable.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using testing::Sqlite;

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

// The first copy of the client: holds instance slot 0 until told to end.
pid_t StartFirstInstance(int& release) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        char ok = AcquireInstanceLock() && GetInstanceIndex() == 0 ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char byte;
        (void)!::read(hold[0], &byte, 1);  // returns when the parent closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char ok = 0;
    if (::read(ready[0], &ok, 1) != 1 || ok != '1') child = -1;
    ::close(ready[0]);
    release = hold[1];
    return child;
}

TEST(NumberedStoreTest, SecondInstanceCopiesTheUserStoreOnceAndThenKeepsItsOwn) {
    const std::string folder = testing::PrivateHome::Root() + "/game";
    ASSERT_EQ(::system(("mkdir -p '" + folder + "'").c_str()), 0);
    const std::string plain = folder + "/Settings.kcache";
    Sqlite(plain, "PRAGMA application_id=1919903828; PRAGMA user_version=2;"
                  "CREATE TABLE Config(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT);"
                  "INSERT INTO Config VALUES(CAST('Language' AS BLOB),'de')");

    int release = -1;
    pid_t first = StartFirstInstance(release);
    ASSERT_GT(first, 0);
    EXPECT_EQ(GetInstanceIndex(), 1);

    {
        SettingsTable table("game", SettingsTable::kUserScope, "Config");
        EXPECT_EQ(table.GetStore()->GetName(), "Settings-1");
        EXPECT_EQ(table.GetStore()->GetDatabasePath(), folder + "/Settings-1.kcache");
        char language[8];
        uint64_t size = sizeof language;
        ASSERT_TRUE(table.GetBytes(language, size, "Language"));
        EXPECT_STREQ(language, "de");  // started from the first copy's settings
        table.SetBytes("Language", "fr", 2);
        ASSERT_TRUE(testing::Drain(table.GetStore()));
    }
    FileSystemSQL::ProcessAllStores();
    // The first copy changes its own file; the second keeps what it has.
    Sqlite(plain, "UPDATE Config SET DATA='en'");
    {
        SettingsTable table("game", SettingsTable::kUserScope, "Config");
        char language[8];
        uint64_t size = sizeof language;
        ASSERT_TRUE(table.GetBytes(language, size, "Language"));
        EXPECT_STREQ(language, "fr");
    }
    EXPECT_EQ(Sqlite(plain, "SELECT DATA FROM Config"), "en\n");

    // Cache-folder stores keep their plain names.
    auto cache = FileSystemSQL::Open("GlobalSettings", FolderKind::CacheFolder, "game", true);
    EXPECT_EQ(cache->GetName(), "GlobalSettings");

    ::close(release);
    int status = 0;
    EXPECT_EQ(::waitpid(first, &status, 0), first);
}

}  // namespace
}  // namespace mrv

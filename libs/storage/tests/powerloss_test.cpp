// The per-user settings store survives a power loss: a child process writes through a VFS
// that keeps every unsynced write in memory only, then dies mid-stream; the file it leaves
// must be sound and hold every row whose write had completed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "storage/SettingsTable.h"
#include "storage/tests/StorageTestSupport.h"
#include "storage/tests/TestVfs.h"

namespace mrv {
namespace {

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

constexpr int kCommitted = 40;

[[noreturn]] void WriteThenLosePower(const std::string& sub, int lateWrites, int delayUs) {
    testing::TestVfs::Install();
    testing::TestVfs::holdUnsynced = true;
    SettingsTable table(sub.c_str(), SettingsTable::kUserScope, "Config");
    for (int i = 0; i < kCommitted; ++i) table.SetInt("committed-" + std::to_string(i), 1000 + i);
    // Every write posted before the marker has completed once the marker is answered.
    if (!testing::Drain(table.GetStore())) ::_exit(3);
    for (int i = 0; i < lateWrites; ++i) table.SetInt("late-" + std::to_string(i), i);
    ::usleep(static_cast<useconds_t>(delayUs));
    ::_exit(0);  // the power goes: nothing unsynced reaches the disk
}

TEST(SettingsPowerLossTest, CommittedRowsSurviveAndTheFileStaysSound) {
    // Cut the power at several points of the late writes, each run on a fresh file.
    for (int delayUs : {0, 300, 2000, 20000}) {
        const std::string sub = "powerloss-" + std::to_string(delayUs);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) WriteThenLosePower(sub, 200, delayUs);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);

        const std::string file = testing::PrivateHome::Root() + "/" + sub + "/Settings.kcache";
        EXPECT_EQ(testing::Sqlite(file, "PRAGMA integrity_check"), "ok\n") << delayUs;
        EXPECT_EQ(testing::Sqlite(file, "SELECT count(*), sum(DATA) FROM Config WHERE CAST(KEY AS TEXT) LIKE 'committed-%'"),
                  std::to_string(kCommitted) + "|" + std::to_string(kCommitted * 1000 + kCommitted * (kCommitted - 1) / 2) +
                      "\n")
            << delayUs;
    }
    // Reopened through the store, the rows load as settings again.
    SettingsTable table("powerloss-0", SettingsTable::kUserScope, "Config");
    int64_t value = 0;
    EXPECT_TRUE(table.GetInt(value, "committed-7"));
    EXPECT_EQ(value, 1007);
}

}  // namespace
}  // namespace mrv

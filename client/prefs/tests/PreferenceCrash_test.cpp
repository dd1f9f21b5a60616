// A change survives a crash: a child process loads the preferences, changes two of them and is
// killed with SIGKILL a second later; sqlite3 and a fresh load then find both values.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "client/prefs/tests/PrefsTestSupport.h"

namespace mrv {
namespace {

using prefs_test::ConfigFile;
using prefs_test::MakeRangeBlocksAvailable;
using prefs_test::MakeRenderer;
using prefs_test::TestFolder;
using prefs_test::WaitForLoad;

// In the child: load, change, report, then keep serving the stores until killed.
[[noreturn]] void ChangeAndWait(const std::string& folder, int report) {
    // Built in the child, after the fork, because a fork carries over just the calling thread:
    // threads started by the parent would be missing here.
    std::unique_ptr<SceneRenderer> renderer = MakeRenderer();
    MakeRangeBlocksAvailable(renderer->EffectBlocks());
    Preferences preferences(folder.c_str(), *renderer, renderer->EffectBlocks(), false, DeviceLimits{});
    // _exit leaves without running the exit handlers or flushing the buffers copied from the
    // parent's test run.
    if (!WaitForLoad(preferences)) _exit(2);
    preferences.SetByIndex(22, 200, *renderer, renderer->EffectBlocks());
    preferences.SetByIndex(13, 120, *renderer, renderer->EffectBlocks());
    // Sent after both changes, so the parent's one second starts when there is something to store.
    if (::write(report, "x", 1) != 1) _exit(3);
    // Never returns, so the destructor of the preferences never runs and cannot do the storing in
    // place of the running store.
    for (;;) {
        FileSystemSQL::ProcessAllStores();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(PreferenceCrash, AChangeSurvivesAKillOneSecondAfterIt) {
    const std::string folder = TestFolder();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // Does not come back, so the child never reaches the checks below.
        ChangeAndWait(folder, fds[1]);
    }
    ::close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    // A child that dies early closes the last write end, which also wakes poll. The read then
    // returns 0 bytes and reported stays false.
    const bool changed = ::poll(&ready, 1, 20000) == 1;
    char byte = 0;
    const bool reported = changed && ::read(fds[0], &byte, 1) == 1;
    ::close(fds[0]);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::kill(child, SIGKILL);
    int status = 0;
    // Reaps the child before the report is checked, so a failed report leaves no process behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(reported);
    // An exit of its own would mean the child was already gone before the kill.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const std::string rows = mrv::testing::Sqlite(
        ConfigFile(folder), "SELECT CAST(KEY AS TEXT) || '=' || CAST(DATA AS TEXT) FROM Config WHERE KEY IN "
                            "(CAST('VolumeMainEffects' AS BLOB), CAST('MaxForegroundFps' AS BLOB)) ORDER BY 1");
    EXPECT_EQ(rows, "MaxForegroundFps=120\nVolumeMainEffects=200\n");

    std::unique_ptr<SceneRenderer> renderer = MakeRenderer();
    MakeRangeBlocksAvailable(renderer->EffectBlocks());
    Preferences next(folder.c_str(), *renderer, renderer->EffectBlocks(), false, DeviceLimits{});
    ASSERT_TRUE(WaitForLoad(next));
    EXPECT_EQ(next.GetValueByIndex(22), 200);
    EXPECT_EQ(next.GetValueByIndex(13), 120);
    const PacketT block = next.EncodeForServer();
    // 200 is 0xC8. 120 fits in the low byte of its 16-bit field, so the high byte at 36 stays 0.
    EXPECT_EQ(block.Data()[52], 0xC8);
    EXPECT_EQ(block.Data()[36], 0x00);
    EXPECT_EQ(block.Data()[37], 120);
}

}  // namespace
}  // namespace mrv

// The cache folder move: the fake launcher sends a new cache folder on /dev/shm (another file
// system than the temporary HOME), the disk cache moves its files there on its own thread and
// reports each to the launcher; a directory in the way fails at the deadline; a quit, the
// cache's destruction and a restart of the cache thread wait for a running move.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "client/content/tests/ContentLauncherFixture.h"
#include "client/content/tests/ContentServerProcess.h"

namespace mrv {
namespace {

constexpr uint32_t kArchives[] = {5, 8, 12};

double ProcessCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The files this process holds open, by their paths.
std::set<std::string> OpenFiles()
{
    std::set<std::string> paths;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) return paths;
    while (const dirent* entry = ::readdir(folder)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0) paths.insert(std::string(target, size_t(n)));
    }
    ::closedir(folder);
    return paths;
}

class CacheMoveTest : public test::ContentLauncherFixture {
protected:
    void SetUp() override
    {
        ContentLauncherFixture::SetUp();
        char pattern[] = "/dev/shm/mrv-move-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_shm = pattern;
        m_newSet = m_shm + "/Thornvale";
        Array<uint8_t> mask = test::MaskOf({5, 8, 12});
        NewStore(&mask);
        // Every group of the three archives on disk.
        for (uint32_t a : kArchives) {
            const ArchiveInfo& info = *GetArchiveInfo(a);
            ASSERT_TRUE(m_store->PumpUntil([&] { return m_store->Store().IsIndexReady(info); }));
            const ArchiveIndex& index = m_store->Store().GetIndex(a);
            std::shared_ptr<PacketT> out;
            for (size_t i = 0; i < index.groupIds.Count(); ++i) ASSERT_TRUE(m_store->LoadGroup(info, index.groupIds[i], out));
        }
        ASSERT_TRUE(m_store->WaitForCacheIdle());
        m_requests = m_server.CountIndexAndGroupRequests();
    }
    void TearDown() override
    {
        ContentLauncherFixture::TearDown();
        test::RunCommand("rm -rf '" + m_shm + "'");
    }
    // Connects with a launcher that sends the new folders after the client's Nth message 13.
    void ConnectMoving(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> script = {"hello " + test::CurrentFolders(),
                                           "after 13 send folders " + m_shm + " " + GetUserFolder().c_str()};
        script.insert(script.end(), extra.begin(), extra.end());
        ASSERT_TRUE(Connect(script));
    }
    void RequestMove(float progress = 1.0f) { Connection().SetProgress(progress); }
    // Until n messages of opcode have come.
    bool Await(int opcode, size_t n, int timeoutMs = 10000)
    {
        return CollectMessages(m_messages, [&] { return CountOpcode(m_messages, opcode) >= n; }, timeoutMs);
    }
    std::vector<const test::LauncherMessage*> Of(int opcode) const
    {
        std::vector<const test::LauncherMessage*> out;
        for (const auto& m : m_messages)
            if (m.opcode == opcode) out.push_back(&m);
        return out;
    }
    int CodeOf(const test::LauncherMessage& m) const
    {
        return m.payload.size() < 2 ? -1 : (uint8_t(m.payload[0]) << 8 | uint8_t(m.payload[1]));
    }
    // Asks for every group again from disk (memory emptied): true when all were Ready.
    bool ServesEveryGroup()
    {
        m_store->Store().GetGroupCache()->Clear();
        for (uint32_t a : kArchives) {
            const ArchiveIndex& index = m_store->Store().GetIndex(a);
            std::shared_ptr<PacketT> out;
            for (size_t i = 0; i < index.groupIds.Count(); ++i) {
                if (!m_store->LoadGroup(*GetArchiveInfo(a), index.groupIds[i], out)) return false;
            }
        }
        return true;
    }

    std::string m_shm, m_newSet;
    size_t m_requests = 0;
    std::vector<test::LauncherMessage> m_messages;
};

TEST_F(CacheMoveTest, EveryFileMovesToAnotherFileSystemReportedAndStillServes)
{
    ArchiveCache& cache = m_store->Cache();
    ConnectMoving({"after 13#2 send folders " + m_shm + " " + std::string(GetUserFolder().c_str())});
    RequestMove();
    ASSERT_TRUE(Await(18, 3));
    cache.JoinMoveThreads();
    EXPECT_FALSE(cache.IsMoveInProgress());
    // Each file is open again at its new place as soon as its move ended, before any read.
    const std::set<std::string> open = OpenFiles();
    for (uint32_t a : kArchives) {
        EXPECT_EQ(open.count(File(m_newSet, a)), 1u) << a;
        EXPECT_EQ(open.count(File(m_setDir, a)), 0u) << a;
    }
    // Every 17 first, then an 18 with code 0 for each file, in archive order.
    size_t last17 = 0, first18 = m_messages.size();
    for (size_t i = 0; i < m_messages.size(); ++i) {
        if (m_messages[i].opcode == 17) last17 = i;
        if (m_messages[i].opcode == 18 && first18 == m_messages.size()) first18 = i;
    }
    EXPECT_LT(last17, first18);
    const auto begun = Of(17);
    const auto ended = Of(18);
    ASSERT_EQ(begun.size(), 3u);
    ASSERT_EQ(ended.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t a = kArchives[i];
        EXPECT_EQ(test::TextsOf(begun[i]->payload), (std::vector<std::string>{File(m_setDir, a), File(m_newSet, a)}));
        EXPECT_EQ(CodeOf(*ended[i]), 0);
        EXPECT_EQ(test::TextsOf(ended[i]->payload, 2),
                  (std::vector<std::string>{File(m_setDir, a), File(m_newSet, a)}));
        EXPECT_FALSE(test::FileExists(File(m_setDir, a))) << a;
        EXPECT_EQ(test::Sqlite(File(m_newSet, a), "PRAGMA integrity_check;"), "ok") << a;
        EXPECT_EQ(CheckRows(File(m_newSet, a), a), "ok\n") << a;
    }
    // The old cache-set folder was left empty and is gone.
    EXPECT_FALSE(test::FileExists(m_setDir));
    EXPECT_TRUE(test::FileExists(m_cacheFolder));
    EXPECT_TRUE(ServesEveryGroup());
    EXPECT_EQ(m_server.CountIndexAndGroupRequests(), m_requests);

    // A second message with the same folder changes nothing, nor does a move from the old one.
    RequestMove(2.0f);
    ASSERT_TRUE(Await(19, 2));
    const std::string elsewhere = m_shm + "/elsewhere";
    cache.MoveCacheFiles(m_cacheFolder, elsewhere);
    cache.JoinMoveThreads();
    CollectMessages(m_messages, [] { return false; }, 300);
    EXPECT_EQ(CountOpcode(m_messages, 17), 3u);
    EXPECT_EQ(CountOpcode(m_messages, 18), 3u);
    EXPECT_FALSE(test::FileExists(elsewhere));
    for (uint32_t a : kArchives) EXPECT_TRUE(test::FileExists(File(m_newSet, a))) << a;
    EXPECT_TRUE(ServesEveryGroup());
    EXPECT_EQ(m_server.CountIndexAndGroupRequests(), m_requests);
}

// Archive 8's target is a directory: its move fails with ENOENT until the deadline, which the
// test passes with the injected steady clock. Meanwhile a quit waits for the move.
TEST_F(CacheMoveTest, DirectoryInPlaceOfATargetFailsAtTheDeadlineAndAQuitWaits)
{
    ArchiveCache& cache = m_store->Cache();
    ASSERT_EQ(::system(("mkdir -p '" + File(m_newSet, 8) + "'").c_str()), 0);
    test::SteppedClock clock;
    ArchiveStore& store = m_store->Store();
    app->SetArchiveCacheBusyPredicate([&store] { return store.IsCacheMoveInProgress(); });
    EXPECT_FALSE(store.IsCacheMoveInProgress());
    ConnectMoving();
    RequestMove();
    ASSERT_TRUE(Await(18, 2));
    for (const auto* m : Of(18)) EXPECT_EQ(CodeOf(*m), 0);
    // The blocked file is retried, not given up, while the deadline has not passed, and
    // with pauses: the process does not burn a core meanwhile.
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    CollectMessages(m_messages, [] { return false; }, 1000);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.4 * wall);
    EXPECT_EQ(CountOpcode(m_messages, 18), 2u);
    ASSERT_TRUE(cache.IsMoveInProgress());
    EXPECT_TRUE(m_store->Store().IsCacheMoveInProgress());
    app->SetRunning(false);
    EXPECT_TRUE(app->IsRunning());
    EXPECT_TRUE(app->IsStopPostponed());
    app->Update(false);
    EXPECT_TRUE(app->IsRunning());

    test::SteppedClock::AdvanceMs(ArchiveCache::kMoveDeadlineMs + 1);
    ASSERT_TRUE(Await(18, 3));
    cache.JoinMoveThreads();
    const auto ended = Of(18);
    EXPECT_EQ(CodeOf(*ended[2]), ENOENT);
    EXPECT_EQ(test::TextsOf(ended[2]->payload, 2), (std::vector<std::string>{File(m_setDir, 8), File(m_newSet, 8)}));
    app->Update(false);
    EXPECT_FALSE(app->IsRunning());

    // Archive 8 stays at the old place, open there again; the others at the new place.
    const std::set<std::string> open = OpenFiles();
    EXPECT_EQ(open.count(File(m_setDir, 8)), 1u);
    EXPECT_EQ(open.count(File(m_newSet, 5)), 1u);
    EXPECT_EQ(open.count(File(m_newSet, 12)), 1u);
    // Archive 8 stays at the old place, which is therefore kept, and serves from there.
    EXPECT_TRUE(test::FileExists(File(m_setDir, 8)));
    EXPECT_FALSE(test::FileExists(File(m_setDir, 5)));
    EXPECT_TRUE(test::FileExists(File(m_newSet, 5)));
    EXPECT_EQ(test::Sqlite(File(m_setDir, 8), "PRAGMA integrity_check;"), "ok");
    EXPECT_TRUE(ServesEveryGroup());
    EXPECT_EQ(m_server.CountIndexAndGroupRequests(), m_requests);
    app->SetArchiveCacheBusyPredicate(nullptr);  // the store goes first
}

TEST_F(CacheMoveTest, DestroyingTheCacheDuringAMoveWaitsForTheMoveThread)
{
    ASSERT_EQ(::system(("mkdir -p '" + File(m_newSet, 8) + "'").c_str()), 0);
    test::SteppedClock clock;
    ConnectMoving();
    RequestMove();
    ASSERT_TRUE(Await(18, 2));
    ASSERT_TRUE(m_store->Cache().IsMoveInProgress());
    std::atomic<bool> advanced{false};
    std::thread advancer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        advanced.store(true);
        test::SteppedClock::AdvanceMs(ArchiveCache::kMoveDeadlineMs + 1);
    });
    m_store.reset();
    // Only the deadline ended the move, and the destructor waited for it.
    EXPECT_TRUE(advanced.load());
    advancer.join();
    ASSERT_TRUE(Await(18, 3));
    EXPECT_EQ(CodeOf(*Of(18)[2]), ENOENT);
}

// A content reset (a language change) or the console's cache deletion while a move runs: the
// cache thread's restart would close and reset the records the move thread is moving. It waits,
// a tick at a time, until the move has ended, then runs once; the Main thread never waits for
// the move. Archive 8's target is a directory, so the move runs until its deadline.
class CacheRestartDuringMoveTest : public CacheMoveTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CacheRestartDuringMoveTest, RunsOnceTheMoveHasEnded)
{
    const bool deleting = GetParam();
    ArchiveCache& cache = m_store->Cache();
    ArchiveStore& store = m_store->Store();
    ASSERT_EQ(::system(("mkdir -p '" + File(m_newSet, 8) + "'").c_str()), 0);
    test::SteppedClock clock;
    ConnectMoving();
    RequestMove();
    ASSERT_TRUE(Await(18, 2));
    ASSERT_TRUE(cache.IsMoveInProgress());
    const uint32_t starts = cache.StartCount();
    // Asked for again and again, as a console user might, while the move holds archive 8.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until) {
        if (deleting) {
            store.DeleteCaches();
        } else {
            store.ResetCaches();
        }
        m_store->Tick();
        ASSERT_EQ(cache.StartCount(), starts);
        ASSERT_TRUE(cache.IsMoveInProgress());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    test::SteppedClock::AdvanceMs(ArchiveCache::kMoveDeadlineMs + 1);
    ASSERT_TRUE(Await(18, 3));
    cache.JoinMoveThreads();
    // No tick ran since the move ended: the restart is still to come, and comes once.
    EXPECT_EQ(cache.StartCount(), starts);
    EXPECT_TRUE(m_store->PumpUntil([&] { return cache.StartCount() == starts + 1; }));
    m_store->PumpUntil([] { return false; }, 300);
    EXPECT_EQ(cache.StartCount(), starts + 1);
    EXPECT_TRUE(cache.IsStarted());

    const auto ended = Of(18);
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(CodeOf(*ended[0]), 0);
    EXPECT_EQ(CodeOf(*ended[1]), 0);
    EXPECT_EQ(CodeOf(*ended[2]), ENOENT);
    EXPECT_EQ(CountOpcode(m_messages, 17), 3u);
    const std::string where[] = {File(m_newSet, 5), File(m_setDir, 8), File(m_newSet, 12)};
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t a = kArchives[i];
        if (a != 8) {
            EXPECT_FALSE(test::FileExists(File(m_setDir, a))) << a;
        }
        if (deleting) {
            // Deleted; what the restarted cache thread makes again starts empty.
            EXPECT_TRUE(!test::FileExists(where[i]) || test::Sqlite(where[i], "SELECT count(*) FROM cache;") == "0")
                << a;
        } else {
            EXPECT_EQ(test::Sqlite(where[i], "PRAGMA integrity_check;"), "ok") << a;
            EXPECT_EQ(CheckRows(where[i], a), "ok\n") << a;
        }
    }
    if (!deleting) {
        EXPECT_TRUE(ServesEveryGroup());
        EXPECT_EQ(m_server.CountIndexAndGroupRequests(), m_requests);
    }
}

INSTANTIATE_TEST_SUITE_P(Resets, CacheRestartDuringMoveTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "DeleteCaches" : "ResetCaches";
                         });

}  // namespace
}  // namespace mrv

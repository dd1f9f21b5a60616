// The README's run command as a user runs it: scripts/run.sh starts the loopback web, content and
// game servers and the client, which downloads the counted archives into its disk cache once,
// one log line per archive and a last one at 100 %; a close request quits it. A second start on
// the same folders reaches 100 % from disk, and the content server hears only the handshake and
// the master index (over TCP and HTTP). A third start, after one row's CRC was changed with
// sqlite3, fetches exactly that group again and leaves the row valid. Under the fake launcher
// the progress, once loading is complete, is the download's whole percentage up to 100.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>

#include "client/app/tests/ClientProcessSupport.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/tests/DiskCacheTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"

namespace mrv::test {
namespace {

constexpr const char* kLastLine = "Content download: 100%";

class DownloadProcess : public ::testing::Test {
protected:
    struct RunResult {
        bool finished = false;  // the last download line came
        int exitCode = -1;
        std::string output;
        std::vector<std::string> lines;  // "Content download:" lines
        std::vector<std::string> serverLog;
    };

    void TearDown() override { UnregisterArchives(); }

    std::string RunDir() const { return home.path + "/run"; }
    std::string CacheSetDir() const { return home.path + "/Morvath/Thornvale"; }
    std::string CacheFile(uint32_t archive) const
    {
        return CacheSetDir() + "/kv5-" + std::to_string(archive) + ".kcache";
    }

    // One start as a user makes it, until the download has ended, then a close request.
    RunResult Run()
    {
        RunResult r;
        Child child;
        EXPECT_TRUE(child.Start({home.Env(), std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR, "MRV_RUN_DIR=" + RunDir(),
                                 "MRV_KEY_FILE=", "MRV_LOG=1"},
                                // A process group of its own: the servers and the client go with it.
                                {"/bin/sh", "-c", "cd '" + std::string(MRV_SOURCE_DIR) + "' && exec setsid scripts/run.sh"}));
        r.finished = WaitUntil([&] { return child.Output().find(kLastLine) != std::string::npos; }, 240000, 200);
        const pid_t group = child.pid;
        if (r.finished) {
            Shell("wmctrl -c Thornvale");
        } else {
            ::kill(-group, SIGTERM);  // the script stops its servers
        }
        r.exitCode = child.Wait(60);
        ::kill(-group, SIGKILL);
        r.output = child.Output();
        std::istringstream text(r.output);
        for (std::string line; std::getline(text, line);) {
            const size_t at = line.find("Content download:");
            if (at != std::string::npos) r.lines.push_back(line.substr(at));
        }
        std::ifstream log(RunDir() + "/logs/contentserver.log");
        for (std::string line; std::getline(log, line);) r.serverLog.push_back(line);
        return r;
    }
    std::string CheckRows(uint32_t archive)
    {
        int status = -1;
        return RunPython(home.path, kCheckCacheRows,
                         CacheFile(archive) + " " + RunDir() + "/content " + std::to_string(archive) + " " +
                             std::to_string(GetArchiveInfo(archive)->storageForm) + " 2>&1",
                         &status);
    }
    static size_t CountOf(const std::vector<std::string>& log, const char* prefix)
    {
        size_t n = 0;
        for (const std::string& line : log) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // The client under the fake launcher (its id's low bits: tag) on the loopback content and
    // game servers, logging.
    void StartUnderLauncher(unsigned tag)
    {
        ASSERT_TRUE(content.Start(MRV_CONTENT_STANDARD_DIR, {"--key", "RUNKEY"}));
        ASSERT_TRUE(game.Start(""));
        const std::string folder = home.path + "/launcher";
        ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
        const std::string id = launcher.Start(folder, {"hello"}, tag);
        ASSERT_FALSE(id.empty());
        ASSERT_TRUE(client.Start({home.Env(), std::string("MRV_KEY_FILE=") + MRV_CONTENT_KEYS_DIR + "/keys", "MRV_LOG=1"},
                                 LoopbackLauncherArgs(content, game, id)));
    }

    TempHome home;
    ContentServer content;
    GameServerProcess game;
    FakeLauncher launcher;
    Child client;
};

TEST_F(DownloadProcess, DownloadsOnceThenStartsFromDiskAndRefetchesOnlyAChangedRow)
{
    // The archives the client counts on any device: those whose class does not hang on a
    // texture compression (52, 54 and 55 do, or are chosen by the texture format).
    RegisterArchives(nullptr, TextureCompressionSupport{});
    std::set<uint32_t> expected;
    const std::set<uint32_t> textures = {52, 54, 55};
    for (uint32_t a = 0; a < kArchiveNumberLimit; ++a) {
        const ArchiveInfo* info = GetArchiveInfo(a);
        if (info != nullptr && info->useRequestClass != 0 && info->requestClass->value != 3 && info->counted != 0 &&
            textures.count(a) == 0) {
            expected.insert(a);
        }
    }
    ASSERT_FALSE(expected.empty());

    // First start: every counted archive comes over the network, one line each, then 100 %.
    const RunResult first = Run();
    ASSERT_TRUE(first.finished) << first.output;
    EXPECT_EQ(first.exitCode, 0) << first.output;
    // The rate only once it was measured: a fast download has none to show, and never a false 0.
    const std::regex perArchive(R"(Content download: archive (\d+) done, (\d+)% \(([0-9.]+) of ([0-9.]+) MB(, (\d+) KB/s)?\))");
    std::set<uint32_t> logged;
    int previousPercent = -1;
    ASSERT_GE(first.lines.size(), 2u);
    for (size_t i = 0; i + 1 < first.lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(first.lines[i], m, perArchive)) << first.lines[i];
        EXPECT_TRUE(logged.insert(uint32_t(std::stoul(m[1]))).second) << first.lines[i];
        EXPECT_GE(std::stoi(m[2]), previousPercent) << first.lines[i];
        previousPercent = std::stoi(m[2]);
        EXPECT_LE(std::stod(m[3]), std::stod(m[4])) << first.lines[i];
        if (m[5].matched) {
            EXPECT_GT(std::stoul(m[6]), 0u) << first.lines[i];
        }
    }
    EXPECT_EQ(first.lines.back(), kLastLine);
    std::set<uint32_t> loggedOthers;
    for (uint32_t a : logged) {
        if (textures.count(a) == 0) loggedOthers.insert(a);
    }
    EXPECT_EQ(loggedOthers, expected);
    EXPECT_EQ(logged.count(14) + logged.count(40), 0u);
    // Every counted archive's file holds one row per group whose data inflate to the packer's.
    for (uint32_t a : logged) {
        EXPECT_EQ(CheckRows(a), "ok\n") << a;
    }
    EXPECT_GT(CountContentRequests(first.serverLog, -1, -1), logged.size());

    // Second start: from disk; only the handshake and the master index reach the server.
    const RunResult second = Run();
    ASSERT_TRUE(second.finished) << second.output;
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(second.lines, (std::vector<std::string>{kLastLine}));
    EXPECT_EQ(CountOf(second.serverLog, "handshake "), 1u);
    EXPECT_EQ(CountContentRequests(second.serverLog, 255, 255), 2u);
    EXPECT_EQ(CountContentRequests(second.serverLog, -1, -1), 2u) << "a content request after the download";

    // Third start: one row's CRC changed; the validation sweep finds it and only that group
    // is fetched again.
    const uint32_t archive = *expected.begin();
    const std::string key = Sqlite(CacheFile(archive), "SELECT min(KEY) FROM cache;");
    ASSERT_FALSE(key.empty());
    int status = -1;
    Sqlite(CacheFile(archive), "UPDATE cache SET CRC = CRC + 3 WHERE KEY = " + key + ";", &status);
    ASSERT_EQ(status, 0);
    const RunResult third = Run();
    ASSERT_TRUE(third.finished) << third.output;
    EXPECT_EQ(third.exitCode, 0) << third.output;
    EXPECT_EQ(CountContentRequests(third.serverLog, int(archive), std::stoi(key)), 1u);
    EXPECT_EQ(CountContentRequests(third.serverLog, -1, -1) - CountContentRequests(third.serverLog, 255, 255), 1u);
    EXPECT_EQ(CheckRows(archive), "ok\n");
    EXPECT_EQ(third.lines.back(), kLastLine);
}

// The client under the fake launcher on the loopback content and game servers: message 13
// carries the start-up points and the loading progress up to 100, sent once; the download that
// goes on in the background after loading sends no figure of its own.
TEST_F(DownloadProcess, UnderTheLauncherTheProgressEndsAtAHundredOnceLoadingIsComplete)
{
    ASSERT_NO_FATAL_FAILURE(StartUnderLauncher(0x34));
    ASSERT_TRUE(WaitUntil([&] { return client.Output().find(kLastLine) != std::string::npos; }, 240000, 200))
        << client.Output();
    // The last figures reach the launcher within a few ticks.
    std::vector<float> progress;
    WaitUntil([&] {
        progress.clear();
        std::ifstream log(launcher.log);
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("client 13 1 ", 0) != 0 || line.size() != 20) continue;
            const uint32_t bits = uint32_t(std::stoul(line.substr(12), nullptr, 16));
            float value = 0;
            std::memcpy(&value, &bits, sizeof value);
            progress.push_back(value);
        }
        return !progress.empty() && progress.back() == 100.0f;
    }, 20000, 200);
    ::kill(client.pid, SIGTERM);
    EXPECT_NE(client.Wait(60), -1) << client.Output();

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100.0f) << ::testing::PrintToString(progress);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 100.0f), 1) << ::testing::PrintToString(progress);
    for (float value : progress) EXPECT_LE(value, 100.0f) << ::testing::PrintToString(progress);
}

// The content server dies while the archives come: the client gives up after its attempts,
// opens the error page and stops with a failure status, the reason and the page on standard
// error.
TEST_F(DownloadProcess, ALostContentServerEndsTheClientWithAFailureAndTheReason)
{
    ASSERT_NO_FATAL_FAILURE(StartUnderLauncher(0x35));
    ASSERT_TRUE(WaitUntil([&] { return client.Output().find("Content download: archive") != std::string::npos; },
                          240000, 5))
        << client.Output();
    content.Stop();
    if (client.Output().find(kLastLine) != std::string::npos) {
        GTEST_SKIP() << "the download ended before the content server could be stopped";
    }
    const int status = client.Wait(60);
    const std::string output = client.Output();
    EXPECT_NE(status, -1) << "still running 60 s after the content server went\n" << output;
    EXPECT_NE(status, 0) << output;
    EXPECT_LT(status, 128) << "ended by a signal\n" << output;
    const std::regex reason(R"(The client stops: the content server could not be reached after \d+ attempts )"
                            R"(\(error code \d+\); error page \S+/error_game_kv5connect\.ws)");
    EXPECT_TRUE(std::regex_search(output, reason)) << output;
}

}  // namespace
}  // namespace mrv::test

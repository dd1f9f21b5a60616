// The client's content download as the running client does it, in this process: the store with
// the content worker and the disk cache against the loopback content server, the load tracker
// ticked with it, its whole-percent changes sent to the fake launcher as progress and its log
// lines. A first run downloads every counted archive; a second run on the same folders starts
// from disk with no index or group request; a third, after one row's CRC was changed with
// sqlite3, fetches exactly that group again.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "client/content/ArchiveLoadProgress.h"
#include "client/content/tests/ContentLauncherFixture.h"
#include "core/log/Logger.h"
#include "core/tests/RuntimeTestSupport.h"

namespace mrv {
namespace {

class ContentDownloadTest : public test::ContentLauncherFixture {
protected:
    struct RunResult {
        bool done = false;
        float percent = 0;
        std::set<LoadProgressState> states;
        std::vector<std::string> lines;  // "Content download:" lines
        std::set<uint32_t> counted;      // counted watched archives
    };

    // One start of the client's content side, until the tracker is done.
    RunResult Run()
    {
        RunResult r;
        test::StderrCapture capture;
        Logger::Instance().SetOutputEnabled(true);
        NewStore(nullptr);
        {
            ArchiveLoadProgress tracker(m_store->Store(), *GetArchiveList());
            tracker.SetMaxOutstanding(ArchiveLoadProgress::kProbeLimit);
            for (const ArchiveInfo* info : tracker.Watched()) {
                if (info->counted != 0) r.counted.insert(info->number);
            }
            r.done = m_store->PumpUntil(
                [&] {
                    tracker.Update();
                    r.states.insert(tracker.State());
                    int32_t percent = 0;
                    if (tracker.TakeWholePercentChange(percent)) Connection().SetProgress(float(percent));
                    return tracker.State() == LoadProgressState::Done;
                },
                60000);
            r.percent = tracker.GetPercent();
        }
        FinishStore();
        Logger::Instance().SetOutputEnabled(false);
        std::istringstream text(capture.Text());
        for (std::string line; std::getline(text, line);) {
            const size_t at = line.find("Content download:");
            if (at != std::string::npos) r.lines.push_back(line.substr(at));
        }
        return r;
    }
    // The progress values the launcher got, as the hex of their big-endian float bits.
    std::vector<std::string> ProgressMessages()
    {
        CollectMessages(m_messages, [] { return false; }, 300);
        std::vector<std::string> out;
        for (const auto& m : m_messages) {
            if (m.opcode == 13) out.push_back(test::HexOf(m.payload));
        }
        return out;
    }
    static std::string FloatHex(int value)
    {
        return test::RunCommand("python3 -c \"import struct; print(struct.pack('>f', " + std::to_string(value) +
                                ").hex(), end='')\"");
    }

    std::vector<test::LauncherMessage> m_messages;
};

TEST_F(ContentDownloadTest, DownloadsOnceThenStartsFromDiskAndRefetchesOnlyAChangedRow)
{
    ASSERT_TRUE(Connect({"hello " + test::CurrentFolders()}));

    // First run: every counted archive comes over the network.
    RunResult first = Run();
    ASSERT_TRUE(first.done);
    EXPECT_EQ(first.percent, 100.0f);
    ASSERT_FALSE(first.counted.empty());
    EXPECT_EQ(first.counted.count(14) + first.counted.count(40) + first.counted.count(52) + first.counted.count(55), 0u);
    // The rate only once it was measured: a fast download has none to show, and never a false 0.
    const std::regex perArchive(R"(Content download: archive (\d+) done, (\d+)% \(([0-9.]+) of ([0-9.]+) MB(, (\d+) KB/s)?\))");
    std::set<uint32_t> logged;
    int previousPercent = -1;
    for (size_t i = 0; i + 1 < first.lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(first.lines[i], m, perArchive)) << first.lines[i];
        EXPECT_TRUE(logged.insert(uint32_t(std::stoul(m[1]))).second) << first.lines[i];
        EXPECT_GE(std::stoi(m[2]), previousPercent);
        previousPercent = std::stoi(m[2]);
        EXPECT_LE(std::stod(m[3]), std::stod(m[4]));
        if (m[5].matched) {
            EXPECT_GT(std::stoul(m[6]), 0u) << first.lines[i];
        }
    }
    EXPECT_EQ(logged, first.counted);
    ASSERT_FALSE(first.lines.empty());
    EXPECT_EQ(first.lines.back(), "Content download: 100%");
    const std::vector<std::string> progress = ProgressMessages();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.back(), FloatHex(100));
    for (uint32_t a : first.counted) {
        EXPECT_EQ(CheckRows(File(m_setDir, a), a), "ok\n") << a;
    }
    const size_t afterFirst = m_server.CountIndexAndGroupRequests();
    EXPECT_GT(afterFirst, first.counted.size());

    // Second run: from disk, straight from the scan to the end at exactly 100; the server
    // hears only the master index, over TCP and over HTTP.
    const size_t masterBefore = m_server.CountRequests(255, 255);
    RunResult second = Run();
    EXPECT_EQ(m_server.CountRequests(255, 255), masterBefore + 2);
    ASSERT_TRUE(second.done);
    EXPECT_EQ(second.percent, 100.0f);
    EXPECT_EQ(second.states.count(LoadProgressState::Walk), 0u);
    EXPECT_EQ(second.states.count(LoadProgressState::Draining), 1u);
    EXPECT_EQ(second.lines, (std::vector<std::string>{"Content download: 100%"}));
    EXPECT_EQ(m_server.CountIndexAndGroupRequests(), afterFirst);

    // Third run: one row's CRC changed; the validation sweep finds it and only that group
    // is fetched again, leaving the row valid.
    const std::string twelve = File(m_setDir, 12);
    const std::string key = test::Sqlite(twelve, "SELECT min(KEY) FROM cache;");
    ASSERT_FALSE(key.empty());
    int status = -1;
    test::Sqlite(twelve, "UPDATE cache SET CRC = CRC + 3 WHERE KEY = " + key + ";", &status);
    ASSERT_EQ(status, 0);
    const size_t groupBefore = m_server.CountRequests(12, std::stoi(key));
    RunResult third = Run();
    ASSERT_TRUE(third.done);
    EXPECT_EQ(third.percent, 100.0f);
    EXPECT_EQ(m_server.CountRequests(12, std::stoi(key)), groupBefore + 1);
    EXPECT_EQ(m_server.CountIndexAndGroupRequests(), afterFirst + 1);
    EXPECT_EQ(CheckRows(twelve, 12), "ok\n");
    EXPECT_EQ(third.lines.back(), "Content download: 100%");
}

}  // namespace
}  // namespace mrv

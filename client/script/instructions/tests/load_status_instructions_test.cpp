// The loading-status instructions over tracker figures a case chooses, against load_figures.py's
// reading of the same figures; the loading percentage of a first and a second running copy of
// the client (the second holding instance slot 1 of a real lock file); the fetch switch; and the
// test whether a channel member is the local player.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "client/script/instructions/tests/InstructionRun.h"
#include "client/state/NameList.h"
#include "core/file/UserPaths.h"

namespace mrv {
namespace {

using test::InstructionResult;

class LoadRun : public test::InstructionRun {
public:
    bool LoadStatus(ScriptLoadStatus& out) override
    {
        if (!hasTracker) return false;
        out = status;
        return true;
    }
    void SetLoadSwitch(bool on) override { switches.push_back(on ? 1 : 0); }
    std::string LocalPlayerName() override { return localName; }
    NameList* ChatChannel() override { return &channel; }

    ScriptLoadStatus status;
    bool hasTracker = true;
    std::vector<int32_t> switches;
    std::string localName;
    NameList channel;
};

// Overall progress, MiB available, still to fetch and in all, KiB/s, as the instructions push them.
std::vector<int32_t> Figures(LoadRun& run)
{
    const InstructionResult r = run.Run("op 43\nop 1029\nop 999\nop 512\nop 67\nreturn\n");
    EXPECT_FALSE(r.failed);
    return r.ints;
}

std::vector<int32_t> PythonFigures(const ScriptLoadStatus& s)
{
    std::ostringstream command;
    command << MRV_PYTHON << " " << MRV_LOAD_FIGURES << " '" << s.state << " " << s.indexCount << " "
            << s.indexPosition << " " << s.rate << "'";
    for (const ScriptArchiveLoad& a : s.archives)
        command << " '" << (a.active ? 1 : 0) << " " << a.size << " " << a.loaded << " " << a.total << " "
                << a.downloaded << " " << a.toDownload << " " << a.weight << "'";
    std::vector<int32_t> out;
    FILE* pipe = ::popen(command.str().c_str(), "r");
    if (pipe == nullptr) return out;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    if (!read) return out;
    std::istringstream in(line);
    for (int32_t v; in >> v;) out.push_back(v);
    return out;
}

ScriptArchiveLoad Archive(bool active, uint64_t size, uint32_t loaded, uint32_t total, uint32_t downloaded,
                          uint32_t toDownload, float weight)
{
    ScriptArchiveLoad a;
    a.active = active;
    a.size = size;
    a.loaded = loaded;
    a.total = total;
    a.downloaded = downloaded;
    a.toDownload = toDownload;
    a.weight = weight;
    return a;
}

TEST(LoadStatusInstructions, FiguresAsTheDescriptionWorksThemOut)
{
    struct Case {
        const char* name;
        int32_t state, indexCount, position;
        float rate;
        std::vector<ScriptArchiveLoad> archives;
    };
    const std::vector<ScriptArchiveLoad> three = {
        Archive(true, 3758096384u, 10, 40, 25, 30, 0.5f), Archive(false, 1048576000u, 1, 1, 1, 1, 0.25f),
        Archive(true, 52428800u, 7, 0, 0, 0, 0.125f), Archive(true, 734003200u, 90, 60, 4, 0, 0.125f)};
    const Case cases[] = {
        {"index phase, 4 archives at position 1", 1, 4, 1, 0.0f, {}},
        {"index phase, none listed", 0, 0, -1, 0.5f, {}},
        {"index phase, the counts already there", 0, 4, 2, 1.37f, three},
        {"counting, none watched", 2, 4, 3, 0.0f, {}},
        {"counting", 2, 4, 3, 2.71828f, three},
        {"done, everything fetched", 5, 4, 3, 12.5f,
         {Archive(true, 1u << 30, 8, 8, 8, 8, 0.5f), Archive(true, 1u << 29, 2, 2, 0, 0, 0.5f)}},
    };
    for (const Case& c : cases) {
        LoadRun run;
        run.status.state = c.state;
        run.status.indexCount = c.indexCount;
        run.status.indexPosition = c.position;
        run.status.rate = c.rate;
        run.status.archives = c.archives;
        const std::vector<int32_t> expected = PythonFigures(run.status);
        ASSERT_EQ(expected.size(), 5u) << "load_figures.py did not run";
        EXPECT_EQ(Figures(run), expected) << c.name;
        EXPECT_EQ(run.Run("op 671\nreturn\n").ints, std::vector<int32_t>{c.state < 2 ? 1 : 0}) << c.name;
    }
    // The two edge values the description names.
    LoadRun run;
    run.status.state = 1;
    run.status.indexCount = 4;
    run.status.indexPosition = 1;
    EXPECT_EQ(run.Run("op 43\nreturn\n").ints, std::vector<int32_t>{5});
    run.status.state = 2;
    EXPECT_EQ(run.Run("op 43\nreturn\n").ints, std::vector<int32_t>{10});
}

TEST(LoadStatusInstructions, WithoutATrackerEveryFigureIsZero)
{
    LoadRun run;
    run.hasTracker = false;
    EXPECT_EQ(run.Run("op 43\nop 1029\nop 999\nop 512\nop 67\nop 671\nop 440\nreturn\n").ints,
              (std::vector<int32_t>(7, 0)));
}

TEST(LoadStatusInstructions, LoadPercentOfTheFirstCopy)
{
    // A lock file of its own: this process takes slot 0.
    char folder[] = "/tmp/mrv_loadpercent_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::setenv("HOME", folder, 1);
    LoadRun run;
    ASSERT_EQ(GetInstanceIndex(), 0);
    struct Case {
        bool counting;
        uint32_t loaded, total;
        int32_t expected;
    } cases[] = {{false, 5, 10, 0}, {true, 0, 7, 0}, {true, 1, 3, 33}, {true, 2, 3, 66}, {true, 7, 7, 100}, {true, 3, 0, 0}};
    for (const Case& c : cases) {
        run.status.counting = c.counting;
        run.status.loadedCount = c.loaded;
        run.status.totalCount = c.total;
        EXPECT_EQ(run.Run("op 440\nreturn\n").ints, std::vector<int32_t>{c.expected}) << c.loaded << "/" << c.total;
    }
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

TEST(LoadStatusInstructions, ASecondCopyOfTheClientShowsOneHundredAtOnce)
{
    char folder[] = "/tmp/mrv_loadpercent_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::setenv("HOME", folder, 1);
    // The first copy: holds slot 0 of the same data folder's lock until the pipe closes.
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        const char ok = AcquireInstanceLock() && GetInstanceIndex() == 0 ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char byte;
        (void)!::read(hold[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    {
        LoadRun run;
        EXPECT_EQ(GetInstanceIndex(), 1);
        run.status.counting = true;
        run.status.totalCount = 10;
        EXPECT_EQ(run.Run("op 440\nreturn\n").ints, std::vector<int32_t>{100});
        run.hasTracker = false;
        EXPECT_EQ(run.Run("op 440\nreturn\n").ints, std::vector<int32_t>{100}) << "also before the tracker";
    }
    ::close(hold[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(first, &status, 0);
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

TEST(LoadStatusInstructions, TheFetchSwitchTakesOneAsOn)
{
    LoadRun run;
    EXPECT_FALSE(run.Run("push_int 1\nop 1189\npush_int 0\nop 1189\npush_int 2\nop 1189\npush_int -1\nop 1189\n"
                         "push_int 1\nop 1189\nreturn\n")
                     .failed);
    EXPECT_EQ(run.switches, (std::vector<int32_t>{1, 0, 0, 0, 1}));
    EXPECT_TRUE(run.Run("op 1189\nreturn\n").failed) << "no operand";
}

TEST(LoadStatusInstructions, AChannelMemberIsTheLocalPlayerByExactBytes)
{
    LoadRun run;
    run.channel.ChannelName() = "Tavern";
    run.channel.AddMembers({NameListEntry("Zed", 12, 7, "World 12"), NameListEntry("amy", 301, -1, "World 301"),
                            NameListEntry("Amy", 302, 0, "World 302")});
    std::vector<std::string> names;
    for (const NameListEntry& member : run.channel.Members()) names.push_back(member.name);
    const auto same = [&](int32_t index) {
        return run.Run("push_int " + std::to_string(index) + "\nop 339\nreturn\n").ints;
    };
    run.localName = "amy";
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(same(i), std::vector<int32_t>{names[size_t(i)] == "amy" ? 1 : 0}) << names[size_t(i)];
    for (int32_t i : {-1, 3}) EXPECT_EQ(same(i), std::vector<int32_t>{0}) << i;
    run.localName = "";
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(same(i), std::vector<int32_t>{0}) << "no local name";
    // Outside a channel the members do not count.
    run.localName = "Zed";
    run.channel.ChannelName().clear();
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(same(i), std::vector<int32_t>{0}) << "no channel";
}

}  // namespace
}  // namespace mrv

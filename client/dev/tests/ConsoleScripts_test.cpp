// Script files through "include" (nesting, self-inclusion, the include folder, line splitting,
// sizes, unreadable files) and the "pause" word against the frame clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/dev/console/Console.h"
#include "client/dev/tests/ConsoleTestSupport.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// Runs script files and pause lines through a real console and records what the "say" command
// receives. Tests write files into a temporary directory, queue lines and call Update, which takes
// at most one queued line per tick; the tick counts in the assertions depend on that. An include
// puts the file's lines at the front of the queue, ahead of whatever was waiting. The pause tests
// add the process-wide frame clock, which they set by hand and reset afterwards.
class ConsoleScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Mode 0755 lets the child process that drops root enter the directory. Without it even
        // the missing file would fail with EACCES instead of ENOENT.
        m_dir = test::MakeTempDirRemovedAtExit("mrv_console");
        ASSERT_FALSE(m_dir.empty());
        ::chmod(m_dir.c_str(), 0755);
        m_console.RegisterCommand("say", m_say.Handler());
    }
    std::string Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
        const std::string path = m_dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before the mode changes. Setting the mode last allows 0000 files to be written at all,
        // and makes the result independent of the umask.
        std::ofstream(path, std::ios::binary) << bytes;
        ::chmod(path.c_str(), mode);
        return path;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) m_console.Update();
    }
    std::string m_dir;
    Console m_console{ViewSetup(800, 600, 1.0f)};
    Recorder m_say;
};

// Seven ticks do the work: include main, m1, include sub, s1, s2, m2, later. The other three find
// an empty queue. The include lines themselves are absent from the expected echo.
TEST_F(ConsoleScriptTest, AnIncludedFileRunsWholeBeforeTheRestAndEarlierLines) {
    Write("sub.txt", "say s1\nsay s2\n");
    const std::string main = Write("main.txt", "say m1\ninclude " + m_dir + "/sub.txt\nsay m2\n");
    m_console.QueueLine(("include " + main).c_str(), "", -1);
    m_console.QueueLine("say later", "", -1);
    Ticks(10);
    EXPECT_EQ(m_say.calls, (std::vector<std::string>{"m1", "s1", "s2", "m2", "later"}));
    // Script lines are echoed and enter the history like typed ones.
    EXPECT_EQ(Texts(m_console, Echo), (std::vector<std::string>{"say m1", "say s1", "say s2", "say m2", "say later"}));
}

TEST_F(ConsoleScriptTest, AFileThatIncludesItselfRunsOneLineATickForEver) {
    const std::string loop = m_dir + "/loop.txt";
    Write("loop.txt", "say x\ninclude " + loop + "\n");
    m_console.QueueLine(("include " + loop).c_str(), "", -1);
    // "say x" runs on the even ticks, 2 to 200, which makes 100 calls. The last tick leaves the
    // include waiting. The queue does not grow, because the include line is taken before its two
    // lines go in.
    Ticks(200);
    // Tick 1 includes; then "say x" and the include take turns.
    EXPECT_EQ(m_say.calls.size(), 100u);
    EXPECT_FALSE(m_console.CopyQueue().empty());
}

TEST_F(ConsoleScriptTest, ABareNameOpensFromTheFolderOfTheLastIncludedFile) {
    ::mkdir((m_dir + "/scripts").c_str(), 0755);
    Write("scripts/first.txt", "say first\n");
    Write("scripts/second-only-here.txt", "say second\n");
    m_console.QueueLine(("include " + m_dir + "/scripts/first.txt").c_str(), "", -1);
    m_console.QueueLine("include second-only-here.txt", "", -1);
    Ticks(3);  // the include, its line, the second include
    EXPECT_EQ(m_console.IncludeDirectory(), m_dir + "/scripts");
    const std::vector<ConsoleScriptEntry> queue = m_console.CopyQueue();
    ASSERT_EQ(queue.size(), 1u);
    // The entry carries the full path that was opened, not the bare name from the include line.
    EXPECT_EQ(queue[0].source, m_dir + "/scripts/second-only-here.txt");
    Ticks(1);
    EXPECT_EQ(m_say.calls, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(Texts(m_console, Warning).empty());
}

TEST_F(ConsoleScriptTest, RunsOfCrAndLfSplitLinesAndNumberingSkipsEmptyOnes) {
    // Covers CR LF, a lone CR, a lone LF and mixed runs, with blanks around "b" that must be
    // trimmed. "b" is numbered 2 although an empty line stands between it and "a".
    const std::string path = Write("lines.txt", "a\r\n\r\n  b\t\rc\n\n\nd\r\r\n");
    m_console.QueueLine(("include " + path).c_str(), "", -1);
    m_console.QueueLine("say after", "", -1);
    // One tick takes only the include, so the file's lines can be inspected before they run.
    Ticks(1);
    const std::vector<ConsoleScriptEntry> queue = m_console.CopyQueue();
    ASSERT_EQ(queue.size(), 5u);
    const char* texts[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(queue[size_t(i)].text, texts[i]);
        EXPECT_EQ(queue[size_t(i)].line, i + 1);
        EXPECT_EQ(queue[size_t(i)].source, path);
    }
    EXPECT_EQ(queue[4].text, "say after");
}

TEST_F(ConsoleScriptTest, EmptyOversizedAndPipeFilesQueueNothingAndSayNothing) {
    const std::string empty = Write("empty.txt", "");
    // "say " is 4 bytes, so this file has 1048577 bytes, one over the limit, and the next has
    // exactly 1048576.
    const std::string big = Write("big.txt", "say " + std::string(1048576 - 4 + 1, 'x'));
    const std::string limit = Write("limit.txt", "say " + std::string(1048576 - 4, 'y'));
    for (const std::string& path : {empty, big}) {
        m_console.QueueLine(("include " + path).c_str(), "", -1);
        Ticks(1);
        EXPECT_TRUE(m_console.CopyQueue().empty()) << path;
    }
    // A named pipe without a writer is not waited for, and has no size.
    const std::string pipe = m_dir + "/pipe";
    // Opening a pipe for reading normally blocks until a writer appears, so a plain blocking open
    // would hang the test here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    m_console.QueueLine(("include " + pipe).c_str(), "", -1);
    Ticks(1);
    EXPECT_TRUE(m_console.CopyQueue().empty());
    // All three files went through this console, so this also covers the empty and the oversized
    // one.
    EXPECT_TRUE(m_console.CopyOutput().empty());
    // Exactly 1 MiB is read.
    m_console.QueueLine(("include " + limit).c_str(), "", -1);
    Ticks(1);
    EXPECT_EQ(m_console.CopyQueue().size(), 1u);
}

// The warnings of including each path, one console per path; as the given user when uid >= 0.
std::vector<std::string> IncludeWarnings(const std::vector<std::string>& paths, std::vector<size_t>* queued) {
    std::vector<std::string> warnings;
    for (const std::string& path : paths) {
        // Separate consoles keep the include folder and the warnings of one path from affecting
        // the next.
        Console console(ViewSetup(800, 600, 1.0f));
        console.QueueLine(("include " + path).c_str(), "", -1);
        // A single tick performs the include and leaves the file's lines queued, so the queue size
        // tells how many were read: 2 for the read-only file, 0 after a failure.
        console.Update();
        for (const std::string& w : Texts(console, Warning)) warnings.push_back(w);
        queued->push_back(console.CopyQueue().size());
    }
    return warnings;
}

TEST_F(ConsoleScriptTest, UnreadableFilesWarnOnceAndReadOnlyOnesAreIncluded) {
    const std::string missing = m_dir + "/missing.txt";
    const std::string locked = Write("locked.txt", "say locked\n", 0000);
    const std::string readOnly = Write("readonly.txt", "say one\nsay two\n", 0444);
    const std::vector<std::string> paths = {missing, locked, readOnly};
    const std::vector<std::string> expected = {"Error reading " + missing + ": " + std::strerror(ENOENT),
                                               "Error reading " + locked + ": " + std::strerror(EACCES)};
    const std::vector<size_t> expectedQueued = {0, 0, 2};
    if (::geteuid() != 0) {
        std::vector<size_t> queued;
        EXPECT_EQ(IncludeWarnings(paths, &queued), expected);
        EXPECT_EQ(queued, expectedQueued);
        return;
    }
    // Root reads mode 000 files: check as an unprivileged user in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status alone, as its gtest results would not reach the
    // parent. It leaves with _exit, which skips the exit handlers inherited from the parent.
    if (child == 0) {
        // The group has to change first: once the user is no longer root, setgid would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        std::vector<size_t> queued;
        // The left side of && fills queued before the right side compares it.
        const bool ok = IncludeWarnings(paths, &queued) == expected && queued == expectedQueued;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, not when a signal ended the child.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: other warnings or queue sizes, 2: could not drop root";
}

// The clock starts at 1000 ms rather than 0, so the end of a pause cannot be confused with 0, the
// value of PauseUntil when there is none.
class ConsolePauseTest : public ConsoleScriptTest {
protected:
    void SetUp() override {
        ConsoleScriptTest::SetUp();
        FrameClock::Reset();
        At(1000);
    }
    void TearDown() override { FrameClock::Reset(); }
    // Takes milliseconds, the unit of PauseUntil, and hands the clock nanoseconds.
    static void At(uint64_t ms) { FrameClock::UpdateAt(ms * 1000000); }
};

// Whole seconds from 1 to 59 are accepted, a bare "pause" means 5, and text after the number is
// ignored. With 0, 60, a negative number or a word the line is still used up, but nothing is held.
TEST_F(ConsolePauseTest, APauseHoldsTheQueueFromTheTickItIsTaken) {
    struct Case {
        const char* line;
        uint64_t heldMs;  // 0: no pause
    } cases[] = {
        {"pause", 5000}, {"pause 3 x", 3000}, {"pause 59", 59000}, {"pause 1", 1000}, {"pause  \t7", 7000},
        {"pause 60", 0},   {"pause 0", 0},      {"pause -2", 0},     {"pause x", 0},
    };
    uint64_t now = 1000;
    for (const Case& c : cases) {
        m_say.calls.clear();
        m_console.QueueLine(c.line, "", -1);
        m_console.QueueLine("say next", "", -1);
        m_console.Update();  // takes the pause line
        if (c.heldMs == 0) {
            EXPECT_EQ(m_console.PauseUntil(), 0u) << c.line;
            m_console.Update();
            EXPECT_EQ(m_say.calls.size(), 1u) << c.line;
            continue;
        }
        EXPECT_EQ(m_console.PauseUntil(), now + c.heldMs) << c.line;
        // Lines queued during the pause wait behind it too.
        m_console.QueueLine("say typed", "", -1);
        // For the first case the pause ends at 1000 + 5000 = 6000. At 5999 nothing may run; at
        // 6000 the first Update already runs "next" and the second "typed", so no tick is spent on
        // ending the pause.
        At(now + c.heldMs - 1);
        m_console.Update();
        EXPECT_TRUE(m_say.calls.empty()) << c.line;
        At(now + c.heldMs);
        m_console.Update();
        m_console.Update();
        EXPECT_EQ(m_say.calls, (std::vector<std::string>{"next", "typed"})) << c.line;
        // Time carries over to the next case, so the clock only moves forward.
        now += c.heldMs;
    }
}

TEST_F(ConsolePauseTest, APauseWithNothingAfterItEndsAtTheNextTick) {
    m_console.QueueLine("pause", "", -1);
    m_console.Update();
    EXPECT_EQ(m_console.PauseUntil(), 6000u);
    // The clock still reads 1000, yet this tick finds the queue empty and drops the pause that was
    // to last until 6000. A line queued before this tick would have been held.
    m_console.Update();
    EXPECT_EQ(m_console.PauseUntil(), 0u);
    m_console.QueueLine("say now", "", -1);
    m_console.Update();
    EXPECT_EQ(m_say.calls, (std::vector<std::string>{"now"}));
}

}  // namespace
}  // namespace mrv

// The per-user folders, launcher preferences, folder changes and the instance lock. Folder state
// is per process, so each case runs in a child process (forked, or the instance probe program).
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/file/File.h"
#include "core/file/FileSystem.h"
#include "core/file/UserPaths.h"

namespace mrv {
namespace {

// Checks where the per-user folders end up, who is told when they move, and how sixteen instance
// slots are shared between processes. MakeHome gives a test a fresh directory, or empty text when
// it cannot be made. InChild forks and turns the result of a body into an exit status, for checks
// inside one process; Probe runs a separate program and talks to it line by line, for cases that
// need several live processes. Tests delete their home at the end, after the children are gone.
std::string MakeHome()
{
    char dir[] = "/tmp/mrv_home_XXXXXX";
    return ::mkdtemp(dir) ? std::string(dir) : std::string();
}

// Runs body in a forked child with HOME set; true when it returned true.
bool InChild(const std::string& home, const std::function<bool()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", home.c_str(), 1);
        // _exit skips the exit handlers and stream flushes inherited from the test process, which
        // would otherwise run twice.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An assertion that fails in a forked child does not reach the parent's results, so this prints
// the condition and returns false, which InChild turns into exit status 1. It fits only in a
// function returning bool; the do-while makes it a single statement under an if or for.
#define CHILD_CHECK(cond)                                                  \
    do {                                                                   \
        if (!(cond)) {                                                     \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            return false;                                                  \
        }                                                                  \
    } while (0)

void WriteText(const std::string& path, const std::string& text)
{
    // O_TRUNC matters when a file is rewritten: a shorter text leaves no tail of the longer one.
    File f(path, O_WRONLY | O_CREAT | O_TRUNC);
    f.Write(text.data(), text.size());
}

// One instance probe: a stand-in client talking over pipes.
struct Probe {
    pid_t pid = -1;
    int in = -1;   // its stdin
    int out = -1;  // its stdout

    // Runs the probe program with one pipe as its stdin and one as its stdout. The dup2 copies
    // stay open across the exec, while the original ends close by themselves. The parent closes
    // the child's ends, so that it sees end of output when the probe dies. If the exec fails, the
    // child exits with 127 and ReadLine returns empty text.
    bool Start(const std::string& home)
    {
        int toChild[2], fromChild[2];
        // Close-on-exec, so other probes do not inherit this one's pipe ends and keep its
        // input open.
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::setenv("HOME", home.c_str(), 1);
            ::execl(MRV_INSTANCE_PROBE, MRV_INSTANCE_PROBE, static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
        return pid > 0;
    }

    void Send(const char* command)
    {
        const std::string line = std::string(command) + "\n";
        // A failed ASSERT_EQ returns without a value, so Send must stay void.
        ASSERT_EQ(::write(in, line.data(), line.size()), ssize_t(line.size()));
    }

    // One line of output, waiting at most 10 s.
    std::string ReadLine()
    {
        std::string line;
        char c;
        while (true) {
            pollfd p{out, POLLIN, 0};
            // The wait starts anew for each byte; on a timeout the part already read is dropped.
            if (::poll(&p, 1, 10000) <= 0) return "timeout";
            // Reading single bytes leaves whatever follows the newline in the pipe for the next
            // call. End of output returns what has been gathered, possibly nothing.
            if (::read(out, &c, 1) != 1) return line;
            if (c == '\n') return line;
            line.push_back(c);
        }
    }

    // Pairs one command with one answer, which holds only if the answers to earlier commands have
    // been read.
    std::string Ask(const char* command)
    {
        Send(command);
        return ReadLine();
    }

    void Stop()
    {
        // Closing the input asks the probe to leave. It then gets 1000 * 10 ms = 10 s before it is
        // killed.
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        in = out = -1;
        if (pid > 0) {
            int status;
            // Bounded: the probe exits at the end of its input.
            for (int i = 0; i < 1000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        // Makes a second Stop do nothing; the slot test relies on this for the holder it kills and
        // stops early.
        pid = -1;
    }
};

// Without HOME (unset or empty) the folders come from the account's entry in the password
// database; with no entry there are none. The database is a file bind-mounted over
// /etc/passwd in a mount namespace of the child's own, read through the files module alone
// (another module may make up an entry for root).
struct PasswdCase {
    const char* name;
    bool unset;        // else HOME is empty
    bool entry;        // the file holds an entry for this user, with home as its folder
};

class UserPathsWithoutHome : public ::testing::TestWithParam<PasswdCase> {};

TEST_P(UserPathsWithoutHome, FolderComesFromThePasswordDatabase)
{
    const PasswdCase& c = GetParam();
    const std::string home = MakeHome();
    ASSERT_FALSE(home.empty());
    const std::string passwd = home + "-passwd";
    const std::string own = std::to_string(::geteuid());
    WriteText(passwd, std::string("nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n") +
                          (c.entry ? "player:x:" + own + ":" + own + ":player:" + home + ":/bin/sh\n" : ""));
    const std::string nsswitch = home + "-nsswitch";
    WriteText(nsswitch, "passwd: files\ngroup: files\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: a namespace of its own first, then private mounts so that the binds
        // do not spread to the rest of the system, then the binds. The first failure exits with 2,
        // which the parent reads as a reason to skip.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) {
            _exit(2);
        }
        if (c.unset) {
            ::unsetenv("HOME");
        } else {
            ::setenv("HOME", "", 1);
        }
        const std::string base = GetBaseFolder().c_str();
        const std::string expected = c.entry ? home + "/Morvath" : "";
        if (base != expected) {
            std::fprintf(stderr, "base folder '%s', expected '%s'\n", base.c_str(), expected.c_str());
            _exit(1);
        }
        // With an entry the folder must also exist on disk; without one, the empty base was the
        // whole check.
        _exit(c.entry && !IsDirectory(Path(expected)) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::unlink(passwd.c_str());
    ::unlink(nsswitch.c_str());
    DeleteDirectoryTree(Path(home));
    // Cleanup comes before this line, since a failed assertion or a skip leaves the test at once.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "needs a mount namespace of its own (root)";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UserPathsWithoutHome,
                         ::testing::Values(PasswdCase{"Unset", true, true}, PasswdCase{"Empty", false, true},
                                           PasswdCase{"UnsetAndNoEntry", true, false}),
                         [](const ::testing::TestParamInfo<PasswdCase>& info) { return std::string(info.param.name); });

TEST(UserPaths, DataFolderAndLauncherFolderAreMade)
{
    const std::string home = MakeHome();
    Probe p;
    ASSERT_TRUE(p.Start(home));
    EXPECT_EQ(p.Ask("folders"), home + "/Morvath");
    EXPECT_TRUE(IsDirectory(Path(home + "/Morvath")));
    EXPECT_EQ(p.Ask("query"), "0");
    EXPECT_TRUE(IsDirectory(Path(home + "/Morvath/launcher")));
    EXPECT_TRUE(IsRegularFile(Path(home + "/Morvath/launcher/instance.lock")));
    p.Stop();
    DeleteDirectoryTree(home);
}

TEST(UserPaths, SeventeenProcessesShareSixteenSlots)
{
    const std::string home = MakeHome();
    std::vector<Probe> probes(17);
    for (Probe& p : probes) ASSERT_TRUE(p.Start(home));
    // All ask at once, then the answers are collected.
    for (Probe& p : probes) p.Send("query");
    std::vector<int> slots;
    int without = -1;
    for (size_t i = 0; i < probes.size(); ++i) {
        const std::string answer = probes[i].ReadLine();
        slots.push_back(std::atoi(answer.c_str()));
        if (slots.back() == -1) without = int(i);
        // atoi turns "timeout" into 0, which would pass for slot 0, so the text itself is checked.
        ASSERT_NE(answer, "timeout");
    }
    // Sorted in a copy, since slots[i] must keep belonging to probes[i] for the lookups below.
    std::vector<int> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected = {-1};
    for (int i = 0; i < 16; ++i) expected.push_back(i);
    EXPECT_EQ(sorted, expected);
    ASSERT_GE(without, 0);

    // A holder that opens and closes the lock file again keeps its slot.
    const int holder5 = int(std::find(slots.begin(), slots.end(), 5) - slots.begin());
    // POSIX record locks are dropped when their process closes any descriptor of the file, so a
    // close can cost a holder its slot. If that happened here, the next query, from the process
    // without a slot, would get 5 and not -1.
    EXPECT_EQ(probes[holder5].Ask("reopen"), "1");
    EXPECT_EQ(probes[without].Ask("query"), "-1");

    // The slot of a process that dies is free again.
    const int holder3 = int(std::find(slots.begin(), slots.end(), 3) - slots.begin());
    ::kill(probes[holder3].pid, SIGKILL);
    probes[holder3].Stop();
    EXPECT_EQ(probes[without].Ask("query"), "3");
    EXPECT_EQ(probes[without].Ask("query"), "3");  // kept once held

    for (Probe& p : probes) p.Stop();
    DeleteDirectoryTree(home);
}

TEST(UserPaths, HomeWithTrailingSlashAndPreferences)
{
    const std::string home = MakeHome();
    const auto body = [&] {
        CHILD_CHECK(GetCacheFolder() == Path(home + "/Morvath"));
        CHILD_CHECK(GetUserFolder() == Path(home + "/Morvath"));
        return true;
    };
    EXPECT_TRUE(InChild(home + "/", body));

    const std::string launcher = home + "/Morvath/launcher";
    ASSERT_TRUE(CreateDirectories(Path(launcher)));
    ASSERT_TRUE(CreateDirectories(Path(home + "/c")));
    ASSERT_TRUE(CreateDirectories(Path(home + "/u")));
    WriteText(home + "/afile", "x");
    const std::string prefs = launcher + "/preferences.cfg";
    // One preferences text with the folders expected from it. The first text sets both folders.
    // One that starts with an empty CRLF line, or has spaces around the equals sign, changes
    // nothing. Values naming a plain file or a missing folder leave the default. In the last text
    // the junk line is passed over and the second cache_folder replaces the first, even with no
    // newline at its end.
    struct Case {
        std::string text;
        std::string cache;
        std::string user;
    } cases[] = {
        {"user_folder=" + home + "/u\ncache_folder=" + home + "/c\n", home + "/c", home + "/u"},
        {"\r\nuser_folder=" + home + "/u\ncache_folder=" + home + "/c\n", home + "/Morvath", home + "/Morvath"},
        {"cache_folder = " + home + "/c\n", home + "/Morvath", home + "/Morvath"},
        {"cache_folder=" + home + "/afile\r\nuser_folder=" + home + "/missing\r\n", home + "/Morvath",
         home + "/Morvath"},
        {"junk\ncache_folder=" + home + "/u\ncache_folder=" + home + "/c", home + "/c", home + "/Morvath"},
    };
    for (const Case& c : cases) {
        WriteText(prefs, c.text);
        const auto body = [&] {
            CHILD_CHECK(GetCacheFolder() == Path(c.cache));
            CHILD_CHECK(GetUserFolder() == Path(c.user));
            // The preferences move the cache and user folders; the base folder stays under HOME.
            CHILD_CHECK(GetBaseFolder() == Path(home + "/Morvath"));
            return true;
        };
        EXPECT_TRUE(InChild(home, body)) << c.text;
    }
    DeleteDirectoryTree(home);
}

// Writes one line per call, old folder then new, into a log it does not own and that must outlive
// it. The three listeners below share one log, so its size tells how many were told.
struct RecordingListener : IFolderChangeListener {
    std::vector<std::string>* log;
    explicit RecordingListener(std::vector<std::string>* l) : log(l) {}
    void OnCacheFolderChanged(const Path& o, const Path& n) override { log->push_back("cache " + o.str() + " " + n.str()); }
    void OnUserFolderChanged(const Path& o, const Path& n) override { log->push_back("user " + o.str() + " " + n.str()); }
};

TEST(UserPaths, LauncherFolderChangesNotifyListenersAndAreChecked)
{
    const std::string home = MakeHome();
    const auto body = [&] {
        std::vector<std::string> log;
        RecordingListener listeners[3] = {RecordingListener(&log), RecordingListener(&log), RecordingListener(&log)};
        // Registered out of order: told in address order.
        AddFolderChangeListener(&listeners[2]);
        AddFolderChangeListener(&listeners[0]);
        AddFolderChangeListener(&listeners[1]);
        const std::string data = home + "/Morvath";
        CHILD_CHECK(SetCacheFolder(data.c_str()));  // unchanged: nobody told
        CHILD_CHECK(log.empty());
        const std::string next = home + "/new/cache";
        CHILD_CHECK(SetCacheFolder(next.c_str()));
        CHILD_CHECK(log.size() == 3);
        for (const std::string& line : log) CHILD_CHECK(line == "cache " + data + " " + next);
        CHILD_CHECK(IsDirectory(Path(next)));
        CHILD_CHECK(GetCacheFolder() == Path(next));
        CHILD_CHECK(GetBaseFolder() == Path(data));

        RemoveFolderChangeListener(&listeners[1]);
        log.clear();
        const std::string user = home + "/user";
        CHILD_CHECK(SetUserFolder(user.c_str()));
        CHILD_CHECK(log.size() == 2 && log[0] == "user " + data + " " + user);

        // Paths from outside that are refused: nothing changes and nobody is told.
        log.clear();
        ::mkdir((home + "/shared").c_str(), 0777);
        ::chmod((home + "/shared").c_str(), 0777);
        // The chmod above is needed because the umask can trim the mode given to mkdir, and then
        // the shared folder would not be writable by others.
        const std::string refused[] = {
            "relative/dir", "", home + "/new/../../escape", home + "/./x",
            "/tmp/mrv_world_writable_parent",  // nearest existing parent /tmp is writable by all
            home + "/shared/sub",              // parent writable by others
            home + "/plain-file",
        };
        WriteText(home + "/plain-file", "x");
        for (const std::string& r : refused) {
            // The user folder is tried only after the cache folder was refused, so an acceptance
            // by either one fails the test.
            if (SetCacheFolder(r.c_str()) || SetUserFolder(r.c_str())) {
                std::fprintf(stderr, "accepted: %s\n", r.c_str());
                return false;
            }
        }
        CHILD_CHECK(!SetCacheFolder(nullptr));
        CHILD_CHECK(log.empty());
        CHILD_CHECK(GetCacheFolder() == Path(next));
        // A refusal must come before the folder is made, so nothing may be left behind in /tmp.
        CHILD_CHECK(!IsAccessible(Path("/tmp/mrv_world_writable_parent")));
        return true;
    };
    EXPECT_TRUE(InChild(home, body));
    DeleteDirectoryTree(home);
}

TEST(UserPaths, ReadersSeeWholeFoldersWhileTheLauncherMovesThem)
{
    const std::string home = MakeHome();
    const auto body = [&] {
        // Over 200 characters against a short name: a read that mixed the two would match none of
        // the three folders allowed below.
        const std::string a = home + "/first-folder-with-a-long-name-" + std::string(200, 'a');
        const std::string b = home + "/second";
        CHILD_CHECK(CreateDirectories(Path(a)) && CreateDirectories(Path(b)));
        std::atomic<bool> stop{false};
        std::atomic<int> torn{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 4; ++i) {
            readers.emplace_back([&] {
                while (!stop.load()) {
                    const Path cache = GetCacheFolder();
                    const Path user = GetUserFolder();
                    // The default folder counts as well, since a reader may look before the first
                    // change.
                    const bool cacheOk = cache == Path(a) || cache == Path(b) || cache == Path(home + "/Morvath");
                    const bool userOk = user == Path(a) || user == Path(b) || user == Path(home + "/Morvath");
                    if (!cacheOk || !userOk) torn.fetch_add(1);
                }
            });
        }
        for (int i = 0; i < 2000; ++i) {
            SetCacheFolder((i & 1 ? a : b).c_str());
            SetUserFolder((i & 1 ? b : a).c_str());
        }
        stop.store(true);
        // Joined before the check, because returning from the body with joinable threads would
        // terminate the process.
        for (std::thread& t : readers) t.join();
        CHILD_CHECK(torn.load() == 0);
        return true;
    };
    EXPECT_TRUE(InChild(home, body));
    DeleteDirectoryTree(home);
}

TEST(UserPaths, ExemptProcessIsPrimaryWithoutLock)
{
    const std::string home = MakeHome();
    const auto body = [&] {
        // Set before the first question about the index, so that no lock is sought.
        SetInstanceLockExempt(true);
        CHILD_CHECK(GetInstanceIndex() == 0);
        CHILD_CHECK(!IsAccessible(Path(home + "/Morvath/launcher/instance.lock")));
        return true;
    };
    EXPECT_TRUE(InChild(home, body));
    DeleteDirectoryTree(home);
}

// Another thread exempts the process while this one is between its first look and the claim:
// the claim honours it and makes no lock file.
void ExemptMeanwhile() { SetInstanceLockExempt(true); }

TEST(UserPaths, AnExemptionMadeWhileTheLockIsSoughtIsHonoured)
{
    const std::string home = MakeHome();
    const auto body = [&] {
        // The hook places the exemption in the gap without a second thread, so the case does not
        // depend on timing.
        SetInstanceLockGapHookForTest(&ExemptMeanwhile);
        CHILD_CHECK(AcquireInstanceLock());
        // Removed first, so that the index below reflects the claim already made and not a fresh
        // exemption.
        SetInstanceLockGapHookForTest(nullptr);
        CHILD_CHECK(GetInstanceIndex() == 0);
        CHILD_CHECK(!IsAccessible(Path(home + "/Morvath/launcher/instance.lock")));
        return true;
    };
    EXPECT_TRUE(InChild(home, body));
    DeleteDirectoryTree(home);
}

}  // namespace
}  // namespace mrv

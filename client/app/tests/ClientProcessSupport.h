// The built client as a child process for the process tests: started with extra environment
// and arguments, its output (stdout and stderr) in a file, its exit status, and its window; the
// fake launcher it may be started under, the parameters naming the loopback servers, and a
// bounded wait.
#pragma once

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/app/tests/AddressSupport.h"
#include "client/app/tests/StoredAutoSetup.h"
#include "net/tests/ChildProcess.h"

extern char** environ;

namespace mrv::test {

// True when nothing listens on the loopback port.
inline bool Refused(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = errno;
    close(fd);
    return rc != 0 && error == ECONNREFUSED;
}

using Clock = std::chrono::steady_clock;

// Checks what() every pauseMs until it holds or ms pass; its last answer.
inline bool WaitUntil(const std::function<bool()>& what, int ms, int pauseMs = 50) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (what()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return what();
}

// How often part stands in text.
inline size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) {
            out += buffer;
        }
        pclose(p);
    }
    return out;
}

struct Child {
    pid_t pid = -1;
    std::string errPath;

    bool Start(const std::vector<std::string>& extraEnv = {}, std::vector<std::string> args = {MORVATH_PATH}) {
        char path[] = "/tmp/morvath-test-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) {
            return false;
        }
        errPath = path;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 2);
        posix_spawn_file_actions_adddup2(&actions, fd, 1);
        std::vector<std::string> env;
        // A variable given here replaces the inherited one of the same name.
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& x : extraEnv) {
                replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
            }
            if (!replaced) env.push_back(entry);
        }
        for (const std::string& e : extraEnv) {
            env.push_back(e);
        }
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fd);
        return rc == 0;
    }
    // Exit status, or -1 when the process did not end in time (it is killed then).
    int Wait(int seconds) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            int status = 0;
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
    }
    std::string Output() const {
        std::ifstream in(errPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!errPath.empty()) {
            unlink(errPath.c_str());
        }
    }
};

// The client's window id, once it is mapped.
inline unsigned long WaitForWindow(pid_t pid, int seconds, const char* title = "Thornvale") {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const std::string ids = Shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '^" + std::string(title) +
                                      "$' 2>/dev/null");
        if (!ids.empty()) {
            return std::stoul(ids);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

// A fresh HOME for one client run, removed afterwards. Unless asked for an empty one, its store
// already holds the first start's auto-setup (StoredAutoSetup.h), so the login screen does not
// run the GPU tests first.
struct TempHome {
    std::string path;
    explicit TempHome(bool autoSetupDone = true) {
        char pattern[] = "/tmp/morvath-home-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
        if (autoSetupDone && !path.empty()) (void)StoreAutoSetupDone(path);
    }
    ~TempHome() {
        if (path.size() > 5) (void)std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string Env() const { return "HOME=" + path; }
};

// The client's command line under the launcher with this id, in environment 4 with the launch
// key RUNKEY: node, plain and secure ports of the loopback content server (Content:
// ContentServerProcess or ContentServer), world and lobby ports of the loopback game server.
template <class Content, class Game>
std::vector<std::string> LoopbackLauncherArgs(const Content& content, const Game& game, const std::string& launcherId) {
    const std::string node = std::to_string(std::stoi(PortOf(content.HttpBase())) - 7000);
    const std::string world = std::to_string(game.WorldPort());
    const std::string lobby = std::to_string(game.LobbyPort());
    return {MORVATH_PATH, "35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", "4", "29", "RUNKEY", "38", node, "41", PortOf(content.PlainAddress()), "42", PortOf(content.SecureAddress()),
            "45", world, "46", world, "47", lobby, "48", lobby, "launcher", launcherId};
}

#ifdef MRV_FAKELAUNCHER_PATH
// The fake launcher on a script of these lines in folder, its log of the client's messages
// beside it. tag sets the id's low bits, apart from other tests' launchers.
struct FakeLauncher {
    ChildProcess process;
    std::string log;

    // The id for the client's "launcher" parameter; empty when the launcher did not start.
    std::string Start(const std::string& folder, const std::vector<std::string>& lines, unsigned tag) {
        const std::string script = folder + "/launcher.script";
        {
            std::ofstream out(script);
            for (const std::string& line : lines) out << line << "\n";
        }
        log = folder + "/launcher.log";
        char id[32];
        std::snprintf(id, sizeof id, "%llX", static_cast<unsigned long long>((uint64_t(getpid()) << 16) | tag));
        if (!process.Start({MRV_FAKELAUNCHER_PATH, "--id", id, "--script", script, "--log", log}) ||
            process.ReadLine() != "ready") {
            return "";
        }
        return id;
    }
};
#endif

// A fixture with a fresh HOME and a folder for the test's own files beside it, both removed
// afterwards.
class ClientProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = home.path + "-files";
        ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    }
    void TearDown() override { (void)std::system(("rm -rf '" + folder + "'").c_str()); }

    TempHome home;
    std::string folder;
};

// The account "ada" for the direct login: its name in the settings file the client reads (the
// file's stamp as the client writes it), its password "secret" in the keyring under the direct
// login's schema.
class DirectLoginAccountTest : public ClientProcessTest {
protected:
    void SetUp() override {
        ClientProcessTest::SetUp();
        const std::string dir = home.path + "/Morvath/Thornvale";
        const std::string sql =
            "PRAGMA application_id=1919903828;PRAGMA user_version=2;"
            "CREATE TABLE \"directlogin\"(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT);"
            "INSERT INTO directlogin VALUES(CAST('username' AS BLOB),CAST('ada' AS BLOB));";
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && sqlite3 '" + dir + "/Settings.kcache' \"" + sql + "\"").c_str()),
                  0);
        ASSERT_EQ(std::system("printf secret | secret-tool store --label='Morvath direct login' "
                              "xdg:schema org.morvath.client.DirectLogin entry password"),
                  0);
    }
};

// A left click at (x, y) of window id's client area and, when given, a text typed after it.
// In the run script's client window: Shift + Option with the console key until the direct login
// has begun, the world entered (main state 30), then the console the key opened too closed again
// with Option and the key, so that captures see the world alone. Every wait is bounded.
inline ::testing::AssertionResult DirectLoginIntoTheWorld(const Child& run, const std::string& window) {
    auto logged = [&run](const char* line) { return run.Output().find(line) != std::string::npos; };
    Shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
    Shell("xdotool keydown shift alt");
    Shell("xdotool key grave");
    const bool begun = WaitUntil([&] { return logged("Console key: direct login"); }, 20000);
    Shell("xdotool keyup shift alt");
    if (!begun) return ::testing::AssertionFailure() << "no direct login began\n" << run.Output();
    if (!WaitUntil([&] { return logged("Main state 10 -> 30"); }, 60000)) {
        return ::testing::AssertionFailure() << "the world was not entered\n" << run.Output();
    }
    if (logged("Console key: console opened")) {
        Shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
        Shell("xdotool keydown alt");
        Shell("xdotool key grave");
        const bool closed = WaitUntil([&] { return logged("Console key: console closed"); }, 20000);
        Shell("xdotool keyup alt");
        if (!closed) return ::testing::AssertionFailure() << "the console did not close\n" << run.Output();
    }
    return ::testing::AssertionSuccess();
}

inline void ClickWindow(const std::string& id, int x, int y, const std::string& text = "") {
    Shell("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Shell("xdotool click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!text.empty()) Shell("xdotool type --delay 60 " + text);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

#ifdef MRV_CLIENT_KEYS_DIR
// The test keys as the client reads them.
inline std::string KeyFileEnv() { return std::string("MRV_KEY_FILE=") + MRV_CLIENT_KEYS_DIR + "/keys"; }
#endif

}  // namespace mrv::test

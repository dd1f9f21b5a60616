// The built client as a child process for the process tests: started with extra environment
// and arguments, its output (stdout and stderr) in a file, its exit status, and its window.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace mrv::test {

using Clock = std::chrono::steady_clock;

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

// A fresh HOME for one client run, removed afterwards.
struct TempHome {
    std::string path;
    TempHome() {
        char pattern[] = "/tmp/morvath-home-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~TempHome() {
        if (path.size() > 5) (void)std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string Env() const { return "HOME=" + path; }
};

#ifdef MRV_CLIENT_KEYS_DIR
// The test keys as the client reads them.
inline std::string KeyFileEnv() { return std::string("MRV_KEY_FILE=") + MRV_CLIENT_KEYS_DIR + "/keys"; }
#endif

}  // namespace mrv::test

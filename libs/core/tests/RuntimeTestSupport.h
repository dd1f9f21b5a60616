// Helpers of the core runtime tests: capture of this process's stderr, and running a child
// program with a bounded wait, collecting its stderr and how it ended.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace mrv::test {

// Redirects fd 2 into a temporary file for its lifetime; Text() returns what was written.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = dup(STDERR_FILENO);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        Stop();
        std::fclose(m_file);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string Text()
    {
        Stop();
        std::string text;
        std::rewind(m_file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), m_file)) > 0) {
            text.append(buffer, n);
        }
        return text;
    }

private:
    void Stop()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, STDERR_FILENO);
            close(m_saved);
            m_saved = -1;
        }
    }

    std::FILE* m_file = nullptr;
    int m_saved = -1;
};

struct ChildResult {
    pid_t pid = -1;
    int status = 0;
    bool timedOut = false;
    std::string err;

    bool KilledBy(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
};

// Runs program with args, stdout to /dev/null, stderr collected; killed after timeoutMs.
// extraEnv: "NAME=value" sets, "NAME" removes.
inline ChildResult RunChild(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                            int timeoutMs = 20000)
{
    ChildResult result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // extraEnv entries replace variables of the same name; a bare name removes it.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& extra : extraEnv) {
            replaced = replaced || nameOf(extra) == nameOf(entry);
        }
        if (!replaced) {
            envStrings.push_back(entry);
        }
    }
    for (const std::string& e : extraEnv) {
        if (e.find('=') != std::string::npos) {
            envStrings.push_back(e);
        }
    }
    std::vector<char*> envp;
    for (std::string& e : envStrings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const int rc = posix_spawn(&result.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        result.pid = -1;
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            kill(result.pid, SIGKILL);
            break;
        }
        pollfd pfd{pipeFds[0], POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        result.err.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    waitpid(result.pid, &result.status, 0);
    return result;
}

inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Symbol values of a program from binutils' nm (an independent reading of its symbol table).
inline bool NmSymbolValue(const std::string& program, const std::string& symbol, unsigned long long& value)
{
    const std::string command = "nm -P '" + program + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char line[4096];
    bool found = false;
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        char name[2048];
        char type[8];
        unsigned long long v = 0;
        if (std::sscanf(line, "%2047s %7s %llx", name, type, &v) == 3 && symbol == name) {
            value = v;
            found = true;
        }
    }
    pclose(pipe);
    return found;
}

}  // namespace mrv::test

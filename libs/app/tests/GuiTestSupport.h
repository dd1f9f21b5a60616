// Helpers for tests that drive real windows on the test display: a suite with video up, an
// Input that logs its keys, a bare application, running X tools while the event loop keeps
// pumping, and finding a window by its title.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/BaseApp.h"
#include "app/input/Input.h"
#include "core/thread/Thread.h"
#include "platform/EventLoop.h"
#include "platform/Video.h"

extern char** environ;

namespace mrv::test {

// A suite whose tests run with video started on this thread, made the main thread.
class VideoSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetMainThread(true);
        std::string error;
        ASSERT_TRUE(platform::InitVideo(&error)) << error;
    }
    static void TearDownTestSuite() { platform::QuitVideo(); }
};

// Logs what an Input receives; the base class keeps the ordinary behaviour.
class LoggingInput : public Input {
public:
    std::vector<std::string> log;
    void OnKeyDown(int key) override {
        log.push_back("kd" + std::to_string(key));
        Input::OnKeyDown(key);
    }
    void OnKeyUp(int key) override {
        log.push_back("ku" + std::to_string(key));
        Input::OnKeyUp(key);
    }
    void OnChar(int unit) override {
        log.push_back("ch" + std::to_string(unit));
        Input::OnChar(unit);
    }
};

// An application that draws nothing, with an Input of type InputT over a base layer.
template <class InputT = Input>
class InputTestApp : public BaseApp {
public:
    InputT input;
    InputLayer base;
    InputTestApp() { input.SetBaseLayer(&base); }
    void OnFrame() override {}
    Input* GetInput() override { return &input; }
};

struct ToolResult {
    bool started = false;
    bool exited = false;
    int status = -1;
    std::string out;
};

// Runs argv (no shell), feeding stdinText, collecting stdout, pumping the event loop while it
// runs; the child is killed after timeoutMs.
inline ToolResult RunTool(const std::vector<std::string>& argv, int timeoutMs = 10000,
                          const std::string& stdinText = std::string(), bool pump = true) {
    ToolResult result;
    int outPipe[2], inPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(inPipe[0]);
    if (rc != 0) {
        close(outPipe[0]);
        close(inPipe[1]);
        return result;
    }
    result.started = true;
    if (!stdinText.empty()) {
        (void)!write(inPipe[1], stdinText.data(), stdinText.size());
    }
    close(inPipe[1]);
    fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    for (;;) {
        ssize_t n;
        while ((n = read(outPipe[0], buffer, sizeof(buffer))) > 0) {
            result.out.append(buffer, size_t(n));
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            while ((n = read(outPipe[0], buffer, sizeof(buffer))) > 0) {
                result.out.append(buffer, size_t(n));
            }
            result.exited = true;
            result.status = status;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (pump) {
            platform::ProcessEvents(2);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    close(outPipe[0]);
    return result;
}

inline bool RunOk(const std::vector<std::string>& argv, int timeoutMs = 10000) {
    ToolResult r = RunTool(argv, timeoutMs);
    return r.exited && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
}

// X id of the (first) window with exactly this title, "" when none appears within 5 s.
inline std::string FindXWindow(const std::string& title) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        ToolResult r = RunTool({"xdotool", "search", "--name", "^" + title + "$"}, 5000);
        const size_t end = r.out.find('\n');
        if (end != std::string::npos && end > 0) {
            return r.out.substr(0, end);
        }
        platform::ProcessEvents(50);
    }
    return std::string();
}

// Pumps events until done() or the limit.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    return platform::ProcessEventsUntil(done, timeoutMs);
}

// Pumps events for a while (to let the server's replies arrive).
inline void PumpFor(int milliseconds) {
    platform::ProcessEventsUntil([] { return false; }, milliseconds);
}

}  // namespace mrv::test

// The built client run as a child process under the test display and its window manager:
// its 1280 x 720 window, presented frames, and the two roads out (a close request through the
// window manager, and SIGTERM) ending with the application's exit code; a failed
// initialisation is reported and ends the process.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string Shell(const std::string& command) {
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
        for (char** e = environ; *e; ++e) {
            env.emplace_back(*e);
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
unsigned long WaitForWindow(pid_t pid, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const std::string ids = Shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '^Morvath$' 2>/dev/null");
        if (!ids.empty()) {
            return std::stoul(ids);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

int XwininfoValue(unsigned long id, const char* key) {
    const std::string info = Shell("xwininfo -id " + std::to_string(id));
    const size_t at = info.find(key);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(key));
}

// The window's centre pixel as the X server holds it (what was presented).
bool CentrePixel(unsigned long id, int& r, int& g, int& b) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, id, &attributes);
    XImage* image = XGetImage(display, id, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
    bool ok = false;
    if (image) {
        const unsigned long pixel = XGetPixel(image, 0, 0);
        r = static_cast<int>((pixel >> 16) & 0xFF);
        g = static_cast<int>((pixel >> 8) & 0xFF);
        b = static_cast<int>(pixel & 0xFF);
        XDestroyImage(image);
        ok = true;
    }
    XCloseDisplay(display);
    return ok;
}

void ExpectRunningClient(Child& child, unsigned long& id, const std::vector<std::string>& extraEnv = {},
                         const std::vector<std::string>& args = {MORVATH_PATH}) {
    ASSERT_TRUE(child.Start(extraEnv, args));
    id = WaitForWindow(child.pid, 40);
    ASSERT_NE(id, 0u) << child.Output();
    EXPECT_EQ(XwininfoValue(id, "Width: "), 1280);
    EXPECT_EQ(XwininfoValue(id, "Height: "), 720);
    // Frames present the clear colour (0.05, 0.06, 0.08 -> 13, 15, 20).
    int r = -1, g = -1, b = -1;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
        if (CentrePixel(id, r, g, b) && r == 13 && g == 15 && b == 20) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(r, 13);
    EXPECT_EQ(g, 15);
    EXPECT_EQ(b, 20);
}

// Whichever way it is asked to stop, a client that opened its window and presented quits
// cleanly.
TEST(ClientProcess, OpensItsWindowPresentsAndQuitsOnCloseRequestOrSigterm) {
    struct Case {
        const char* stop;
        void (*ask)(Child&);
    } cases[] = {
        {"close request", [](Child&) { Shell("wmctrl -c Morvath"); }},
        {"SIGTERM", [](Child& child) { kill(child.pid, SIGTERM); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        Child child;
        unsigned long id = 0;
        ExpectRunningClient(child, id);
        if (HasFatalFailure()) {
            return;
        }
        c.ask(child);
        EXPECT_EQ(child.Wait(30), 0) << child.Output();
    }
}

// The run command as the README gives it: the first indented line that runs scripts/run.sh.
std::string ReadmeRunCommand() {
    std::ifstream in(std::string(MRV_SOURCE_DIR) + "/README.md");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("    ", 0) == 0 && line.find("scripts/run.sh") != std::string::npos) {
            return line.substr(line.find_first_not_of(' '));
        }
    }
    return "";
}

// A user's road: the README's run command in the source tree, on this test's own build (so its
// build step has nothing to do), then a close request through the window manager.
TEST(ClientProcess, ReadmeRunCommandStartsTheClientAndAQuitRequestEndsIt) {
    const std::string command = ReadmeRunCommand();
    ASSERT_EQ(command, "scripts/run.sh") << "the README's run command changed";
    Child child;
    unsigned long id = 0;
    // The script execs the client, so the window belongs to the process started here.
    ExpectRunningClient(child, id, {std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR},
                        {"/bin/sh", "-c", "cd '" + std::string(MRV_SOURCE_DIR) + "' && exec " + command});
    if (HasFatalFailure()) {
        return;
    }
    Shell("wmctrl -c Morvath");
    EXPECT_EQ(child.Wait(30), 0) << child.Output();
    EXPECT_NE(child.Output().find("ninja: no work to do"), std::string::npos)
        << "the run command rebuilt something: " << child.Output();
}

TEST(ClientProcess, FailedInitialisationIsReportedAndEndsTheProcess) {
    Child child;
    // A driver that offers no 3.2 core context: the render device cannot be made.
    ASSERT_TRUE(child.Start({"MESA_GL_VERSION_OVERRIDE=2.1", "MESA_GLSL_VERSION_OVERRIDE=120"}));
    const int code = child.Wait(30);
    EXPECT_NE(code, -1) << "still retrying: " << child.Output();
    EXPECT_NE(code, 0);
    EXPECT_NE(child.Output().find("initialisation failed"), std::string::npos) << child.Output();
}

}  // namespace

// The built client run as a child process under the test display and its window manager:
// its 1280 x 720 window, presented frames (the loading screen or the clear colour), and the two
// roads out (a close request through the window manager, and SIGTERM) ending with the
// application's exit code; a failed initialisation is reported and ends the process.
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

#include "client/app/tests/ClientProcessSupport.h"

namespace {

using namespace mrv::test;

int XwininfoValue(unsigned long id, const char* key) {
    const std::string info = Shell("xwininfo -id " + std::to_string(id));
    const size_t at = info.find(key);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(key));
}

// The window's pixel at (x, y) as the X server holds it (what was presented).
bool WindowPixel(unsigned long id, int x, int y, int& r, int& g, int& b) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    XImage* image = XGetImage(display, id, x, y, 1, 1, AllPlanes, ZPixmap);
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
                         const std::vector<std::string>& args = {MORVATH_PATH}, bool clientIsChild = false) {
    ASSERT_TRUE(child.Start(extraEnv, args));
    pid_t clientPid = child.pid;
    if (clientIsChild) {
        // A script that runs the client as its child (after it made its keys and content).
        const auto end = Clock::now() + std::chrono::seconds(180);
        std::string found;
        while (found.empty() && Clock::now() < end) {
            found = Shell("pgrep -P " + std::to_string(child.pid) + " -x morvath");
            if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_FALSE(found.empty()) << child.Output();
        clientPid = pid_t(std::stoi(found));
    }
    id = WaitForWindow(clientPid, 40);
    ASSERT_NE(id, 0u) << child.Output();
    EXPECT_EQ(XwininfoValue(id, "Width: "), 1280);
    EXPECT_EQ(XwininfoValue(id, "Height: "), 720);
    // Frames are presented: the clear colour (0.05, 0.06, 0.08 -> 13, 15, 20) at the centre, or,
    // while the loading screen shows, its splash image (logged when made; the picture is not
    // black at the centre nor on the bar's middle row, clip y -0.3982: row 503 of 720); before
    // the image exists (no launch configuration) the loading screen is black, and its logged
    // first frame (MRV_LOG=1) tells it from a window nothing was presented to yet.
    int r = -1, g = -1, b = -1, br = -1, bg = -1, bb = -1;
    bool presented = false;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!presented && Clock::now() < end) {
        if (WindowPixel(id, 640, 360, r, g, b) && WindowPixel(id, 640, 503, br, bg, bb)) {
            const std::string out = child.Output();
            const bool black = r == 0 && g == 0 && b == 0 && br == 0 && bg == 0 && bb == 0;
            const bool splash = out.find("Loading screen: splash image") != std::string::npos &&
                                r + g + b > 0 && br + bg + bb > 0;
            presented = (r == 13 && g == 15 && b == 20) || splash ||
                        (black && out.find("Loading screen first frame") != std::string::npos);
        }
        if (!presented) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(presented) << "centre (" << r << ", " << g << ", " << b << "), bar row (" << br << ", " << bg << ", "
                           << bb << ")";
}

// Whichever way it is asked to stop, a client that opened its window and presented quits
// cleanly.
TEST(ClientProcess, OpensItsWindowPresentsAndQuitsOnCloseRequestOrSigterm) {
    struct Case {
        const char* stop;
        void (*ask)(Child&);
    } cases[] = {
        {"close request", [](Child&) { Shell("wmctrl -c Thornvale"); }},
        {"SIGTERM", [](Child& child) { kill(child.pid, SIGTERM); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        Child child;
        TempHome home;
        unsigned long id = 0;
        ExpectRunningClient(child, id, {home.Env(), KeyFileEnv(), "MRV_LOG=1"});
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
    TempHome home;
    unsigned long id = 0;
    // The script runs the client as its child, after its keys, its content and its servers.
    ExpectRunningClient(child, id, {std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR, home.Env(), "MRV_KEY_FILE=", "MRV_LOG=1"},
                        {"/bin/sh", "-c", "cd '" + std::string(MRV_SOURCE_DIR) + "' && exec " + command}, true);
    if (HasFatalFailure()) {
        return;
    }
    Shell("wmctrl -c Thornvale");
    EXPECT_EQ(child.Wait(30), 0) << child.Output();
    EXPECT_NE(child.Output().find("ninja: no work to do"), std::string::npos)
        << "the run command rebuilt something: " << child.Output();
}

TEST(ClientProcess, FailedInitialisationIsReportedAndEndsTheProcess) {
    Child child;
    TempHome home;
    // A driver that offers no 3.2 core context: the render device cannot be made.
    ASSERT_TRUE(child.Start({"MESA_GL_VERSION_OVERRIDE=2.1", "MESA_GLSL_VERSION_OVERRIDE=120", home.Env(), KeyFileEnv()}));
    const int code = child.Wait(30);
    EXPECT_NE(code, -1) << "still retrying: " << child.Output();
    EXPECT_NE(code, 0);
    EXPECT_NE(child.Output().find("initialisation failed"), std::string::npos) << child.Output();
}

}  // namespace

// The X server under a window and a drawing thread ends. The thread that notices first keeps
// Xlib's user lock unless it is handed back, and every other thread then waits for that display
// for ever: here the drawing thread must leave its loop, and the window, its context and the
// video system must go, all before the lost-display watchdog (which would end this program with
// a failure status) fires.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/EventLoop.h"
#include "platform/GLContext.h"
#include "platform/MainQueue.h"
#include "platform/NativeWindow.h"
#include "platform/Video.h"

using namespace mrv::platform;

namespace {

using Clock = std::chrono::steady_clock;

// An Xvfb of this test's own; its display number, or -1.
pid_t StartServer(const std::string& folder, int* display) {
    const std::string file = folder + "/display";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 3);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    *display = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        std::ifstream in(file);
        if (in >> *display) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pid;
}

TEST(LostDisplay, ADrawingThreadAndTheMainThreadBothGetOutAndTheWindowGoes) {
    char folderTemplate[] = "/tmp/lost-display-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    int display = -1;
    const pid_t server = StartServer(folderTemplate, &display);
    ASSERT_GT(server, 0);
    ASSERT_GE(display, 0) << "Xvfb did not start";
    ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);

    std::string error;
    ASSERT_TRUE(InitVideo(&error)) << error;
    NativeWindowDesc desc;
    desc.title = "lost display";
    desc.width = 320;
    desc.height = 240;
    auto window = NativeWindow::Create(desc, &error);
    ASSERT_NE(window, nullptr) << error;
    window->Show();
    auto context = GLContext::Create(window.get(), nullptr, &error);
    ASSERT_NE(context, nullptr) << error;
    GLContext::ClearCurrent();

    // Clears and presents until the display is gone: each present talks to the X server.
    std::atomic<int> frames{0};
    std::atomic<bool> left{false};
    std::thread drawer([&] {
        context->MakeCurrent();
        while (!IsDisplayLost()) {
            glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            context->SwapBuffers();
            frames.fetch_add(1);
        }
        GLContext::ClearCurrent();
        left = true;
        NotifyMainQueueWaiters();
    });
    ProcessEventsUntil([&] { return frames.load() >= 5; }, 10000);
    ASSERT_GE(frames.load(), 5);

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    const auto lost = Clock::now();
    // The main thread keeps pumping events, as the client's loop does, until the drawer is out.
    EXPECT_TRUE(ProcessEventsUntil([&] { return left.load(); }, 5000)) << "the drawing thread is stuck in Xlib";
    EXPECT_TRUE(IsDisplayLost());
    const auto noticed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lost).count();
    EXPECT_LT(noticed, 5000);
    if (!left.load()) {
        drawer.detach();
        ::_exit(2);  // nothing below can run with the display locked
    }
    drawer.join();
    // Each of these would wait for the dead server's answer.
    context.reset();
    window.reset();
    QuitVideo();
    std::system(("rm -rf '" + std::string(folderTemplate) + "'").c_str());
}

}  // namespace

// GL contexts on a real X display: clear and read back, shared objects across threads on
// hidden windows, and the recursive lock.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/GLContext.h"
#include "platform/MainQueue.h"
#include "platform/NativeWindow.h"
#include "platform/Video.h"

using namespace mrv::platform;

#ifndef GL_SUITE
// Exercises GLContext against real windows: pixel read-back, lock nesting, object sharing between
// threads, failed creation, and locking while the main queue has work. The fixture starts video
// once for the suite, which makes the test thread the OS main thread. Tests that need other
// threads must therefore keep this one draining its queue whenever those threads wait for work on
// it. Defining GL_SUITE beforehand builds the same tests under another suite name.
#define GL_SUITE PlatformGLContext
#endif

namespace {

class GL_SUITE : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(InitVideo(&error)) << error;
    }
    static void TearDownTestSuite() { QuitVideo(); }

    // Reports a failure with EXPECT, since ASSERT cannot be used in a function that returns a
    // value; callers assert on the pointer themselves.
    std::unique_ptr<NativeWindow> MakeWindow(int w, int h) {
        NativeWindowDesc desc;
        desc.title = "gl test";
        desc.width = w;
        desc.height = h;
        std::string error;
        auto window = NativeWindow::Create(desc, &error);
        EXPECT_NE(window, nullptr) << error;
        return window;
    }

    // Runs body on a new thread while this (OS main) thread drains its queue.
    static void RunOnThread(const std::function<void()>& body) {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            body();
            // Stored before the notification, so the woken waiter finds its condition true.
            done = true;
            NotifyMainQueueWaiters();
        });
        EXPECT_TRUE(WaitWhileDrainingMainQueue([&] { return done.load(); }, 20000));
        thread.join();
    }
};

TEST_F(GL_SUITE, ClearsAndReadsBackAPixel) {
    auto window = MakeWindow(64, 48);
    ASSERT_NE(window, nullptr);
    std::string error;
    auto context = GLContext::Create(window.get(), nullptr, &error);
    ASSERT_NE(context, nullptr) << error;
    EXPECT_FALSE(context->IsCurrent());

    ASSERT_TRUE(context->LockContext());
    // glGetString needs a current context, so a non-null answer shows that the lock made it
    // current.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_GE(major, 3) << version;
    GLint depth = 0, stencil = 0;
    // Framebuffer 0 is the window's own. The core profile dropped GL_DEPTH_BITS and
    // GL_STENCIL_BITS, so the sizes are asked of its attachments.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    EXPECT_GE(depth, 24);
    EXPECT_GE(stencil, 8);

    int w = 0, h = 0;
    context->GetDrawableSize(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);

    glViewport(0, 0, w, h);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    // Read before SwapBuffers, after which the back buffer's contents are undefined.
    glReadBuffer(GL_BACK);
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    // 0.5 * 255 is 127.5, which may be stored as 127 or 128.
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    context->SwapBuffers();
    context->UnlockContext();
    EXPECT_EQ(GLContext::Current(), nullptr);
}

TEST_F(GL_SUITE, LockIsRecursiveAndReleasesOnLastUnlock) {
    auto window = MakeWindow(32, 32);
    ASSERT_NE(window, nullptr);
    std::string error;
    auto context = GLContext::Create(window.get(), nullptr, &error);
    ASSERT_NE(context, nullptr) << error;

    ASSERT_TRUE(context->LockContext());
    ASSERT_TRUE(context->LockContext());
    EXPECT_EQ(context->LockDepth(), 2);
    // Depth goes from 2 to 1, so the context must still be current here.
    context->UnlockContext();
    EXPECT_TRUE(context->IsCurrent());

    // Another thread's lock waits for our last unlock, then gets the context current there.
    std::atomic<bool> otherLocked{false};
    std::atomic<bool> otherCurrent{false};
    std::thread other([&] {
        // Runs a GL query as well, to show the context is usable on this thread and not merely
        // marked current.
        otherCurrent = context->LockContext() && context->IsCurrent() && glGetString(GL_VERSION) != nullptr;
        otherLocked = true;
        context->UnlockContext();
    });
    // Gives the other thread time to reach its lock. Should it start later than that, the check
    // below still passes, so a slow machine causes no false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(otherLocked.load());
    context->UnlockContext();
    EXPECT_FALSE(context->IsCurrent());
    // Joined before the flags are read, so both have their final values.
    other.join();
    EXPECT_TRUE(otherLocked.load());
    EXPECT_TRUE(otherCurrent.load());

    // A context made current explicitly stays current across lock and unlock.
    ASSERT_TRUE(context->MakeCurrent());
    ASSERT_TRUE(context->LockContext());
    context->UnlockContext();
    EXPECT_TRUE(context->IsCurrent());
    GLContext::ClearCurrent();
    EXPECT_FALSE(context->IsCurrent());
}

TEST_F(GL_SUITE, SharedOffscreenContextsSeeObjectsFromOtherThreads) {
    auto window = MakeWindow(32, 32);
    ASSERT_NE(window, nullptr);
    std::string error;
    auto main = GLContext::Create(window.get(), nullptr, &error);
    ASSERT_NE(main, nullptr) << error;

    const uint32_t data[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    GLuint buffer = 0;
    ASSERT_TRUE(main->LockContext());
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(data), data, GL_STATIC_DRAW);
    // Completes the upload before another context reads the buffer; sharing alone does not order
    // commands between contexts.
    glFinish();
    main->UnlockContext();

    // Two worker threads, each with its own offscreen context sharing main's objects; their
    // hidden windows are made here, on the OS main thread, while it drains the queue.
    std::atomic<int> matched{0};
    // One slot per worker, so the two threads never write the same string.
    std::string errors[2];
    auto worker = [&](int index) {
        auto context = GLContext::CreateOffscreen(main.get(), main->PixelFormat(), &errors[index]);
        if (!context) {
            return;
        }
        EXPECT_TRUE(context->IsOffscreen());
        if (context->LockContext()) {
            uint32_t readBack[4] = {};
            // Binding the buffer in this context is what makes contents changed through another
            // context visible here.
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(readBack), readBack);
            if (std::equal(readBack, readBack + 4, data) && glIsBuffer(buffer)) {
                ++matched;
            }
        }
        context->UnlockContext();
    };
    // The joins happen on a helper thread. Joining the workers directly here would block the OS
    // main thread while they wait for it to make their windows.
    RunOnThread([&] {
        std::thread a(worker, 0);
        std::thread b(worker, 1);
        a.join();
        b.join();
    });
    EXPECT_EQ(matched.load(), 2) << errors[0] << " / " << errors[1];

    ASSERT_TRUE(main->LockContext());
    glDeleteBuffers(1, &buffer);
    main->UnlockContext();
}

TEST_F(GL_SUITE, CreationFailuresAreReported) {
    std::string error;
    EXPECT_EQ(GLContext::Create(nullptr, nullptr, &error), nullptr);
    EXPECT_FALSE(error.empty());

    NativeWindowDesc desc;
    desc.width = 0;
    // Emptied so that the message of the first failure cannot satisfy the second check.
    error.clear();
    EXPECT_EQ(NativeWindow::Create(desc, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace

namespace {

// A thread holding the context waits for the OS main thread's queue while the OS main thread
// waits for the context: the OS main thread keeps draining, so both go on.
TEST_F(GL_SUITE, LockingOnTheOsMainThreadKeepsDrainingItsQueue) {
    auto window = MakeWindow(16, 16);
    ASSERT_NE(window, nullptr);
    std::string error;
    auto context = GLContext::Create(window.get(), nullptr, &error);
    ASSERT_NE(context, nullptr) << error;
    std::atomic<bool> holding{false};
    std::atomic<bool> queuedRan{false};
    std::thread holder([&] {
        context->LockContext();
        // Set once the lock is held, so the OS main thread cannot take the context first.
        holding = true;
        // Blocks with the context still locked until the OS main thread has run the task.
        RunOnMainQueueAndWait([&] { queuedRan = true; });
        context->UnlockContext();
    });
    // Yields without draining, which leaves the queued task to be run inside LockContext below.
    while (!holding.load()) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(context->LockContext());
    // The holder unlocks only after its task has run, so a successful lock implies the flag is
    // set. If LockContext did not drain the queue, both threads would wait for each other.
    EXPECT_TRUE(queuedRan.load());
    context->UnlockContext();
    holder.join();
}

}  // namespace

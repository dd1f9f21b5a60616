// Process entry and display-link driver.
#include "app/ProcessEntry.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/assert/Assert.h"
#include "core/crash/CallStack.h"
#include "core/log/Logger.h"
#include "core/system/Args.h"
#include "core/thread/Thread.h"
#include "core/time/SteadyClock.h"
#include "platform/DisplayLink.h"
#include "platform/EventLoop.h"
#include "platform/MainQueue.h"
#include "platform/Video.h"

namespace mrv {

BaseApp* g_application = nullptr;
SystemInitParams g_startupParams;

namespace {

std::unique_ptr<platform::DisplayLink> g_displayLink;
int64_t g_lastVideoTime = 0;
bool g_terminateRequested = false;  // OS main thread only
// Set on the link's thread when the game side starts its shutdown (its frames are over).
std::atomic<bool> g_gameSideStopping{false};
// When the link's last callback returned (steady ms): frames still ending show that a stop
// the application postpones is not a stuck frame.
std::atomic<uint64_t> g_lastCallbackEndMs{0};

int OnDisplayLinkFrame(platform::DisplayLink& link, const platform::DisplayLinkTime&,
                       const platform::DisplayLinkTime& output, void*);

// Dispatched to the OS main queue by the game side: asks the event loop to terminate.
void TerminateApplication() { g_terminateRequested = true; }

// Ends the game side: one Shutdown, the link stopped, the terminate request sent to the OS
// main thread. Runs on the link's thread, so no further refresh can run a frame.
void StopFromGameSide(platform::DisplayLink& link) {
    g_gameSideStopping.store(true);
    g_application->Shutdown();
    link.Stop();
    platform::PostToMainQueue(&TerminateApplication);
}

int OnFirstDisplayLinkFrame(platform::DisplayLink& link, const platform::DisplayLinkTime&,
                            const platform::DisplayLinkTime&, void*) {
    SetMainThread(true);
    BaseApp* app = g_application;
    const bool ok = app->Initialise(g_startupParams);
    if (!ok || app->ExitRequested()) {
        // Reported once and ended, rather than tried again silently at every refresh.
        if (!ok) {
            std::fprintf(stderr, "Application initialisation failed\n");
            if (app->ExitCode() == 0) {
                app->SetExitCode(1);
            }
        }
        app->SetRunning(false);
        StopFromGameSide(link);
        return app->ExitCode();
    }
    link.SetOutputCallback(&OnDisplayLinkFrame, nullptr);
    g_lastCallbackEndMs.store(SteadyNowMs());
    return 0;
}

int OnDisplayLinkFrame(platform::DisplayLink& link, const platform::DisplayLinkTime&,
                       const platform::DisplayLinkTime& output, void*) {
    BaseApp* app = g_application;
    if (g_lastVideoTime != 0) {
        if (app->IsRunning()) {
            const double elapsed = static_cast<double>(output.videoTime - g_lastVideoTime) * output.rateScalar /
                                   static_cast<double>(output.videoTimeScale);
            app->RunFrame(static_cast<float>(elapsed));
        } else {
            StopFromGameSide(link);
        }
    }
    g_lastVideoTime = output.videoTime;
    g_lastCallbackEndMs.store(SteadyNowMs());
    return 0;
}

// The OS side of the handshake, run on the OS main thread when the application is to
// terminate: stop running, wait (serving the OS main queue, which the game thread may be
// waiting on) until the link has stopped, then tear down on this thread and exit.
struct AppMonitor {
    // Names what did not finish and ends the process at once: no destructor, no exit handler
    // (the stuck thread may hold any lock they need). Written straight to stderr, whatever the
    // log setting: an ending like this is never silent.
    [[noreturn]] static void EndUnfinished(const char* what, int limitMs) {
        char text[256];
        std::snprintf(text, sizeof text, "Shutdown: %s did not finish within %d ms; exiting with status %d", what,
                      limitMs, kShutdownUnfinishedExitCode);
        std::string line;
        Logger::Instance().FormatLine(line, text);
        line += '\n';
        (void)!::write(STDERR_FILENO, line.data(), line.size());
        ::_exit(kShutdownUnfinishedExitCode);
    }

    [[noreturn]] static void ApplicationWillTerminate() {
        BaseApp* app = g_application;
        app->SetRunning(false);
        if (g_displayLink) {
            // First the frames until the stop takes effect: ended when no frame (or start-up
            // step) returned for kFrameEndLimitMs, or a postponed stop passed kShutdownLimitMs.
            // Then the game side's shutdown, within its limit.
            const uint64_t asked = SteadyNowMs();
            while (!platform::WaitWhileDrainingMainQueue(
                [] { return !g_displayLink->IsRunning() || g_gameSideStopping.load(); }, 100)) {
                const uint64_t now = SteadyNowMs();
                const uint64_t lastEnd = std::max(asked, g_lastCallbackEndMs.load());
                if (now - lastEnd > uint64_t(kFrameEndLimitMs)) {
                    EndUnfinished("the frame in progress on the game thread", kFrameEndLimitMs);
                }
                if (now - asked > uint64_t(kShutdownLimitMs)) {
                    EndUnfinished("the postponed stop", kShutdownLimitMs);
                }
            }
            if (!platform::WaitWhileDrainingMainQueue([] { return !g_displayLink->IsRunning(); }, kShutdownLimitMs)) {
                EndUnfinished("the game side's shutdown", kShutdownLimitMs);
            }
        }
        SetMainThread(true);
        app->DestroyWindow();
        int code = app->ExitCode();
        // A lost display ends the session, but not as the user asked: a failure.
        if (platform::IsDisplayLost() && code == 0) {
            code = platform::kDisplayLostExitCode;
        }
        g_displayLink.reset();
        delete app;
        g_application = nullptr;
        platform::QuitVideo();
        std::exit(code);
    }
};

}  // namespace

void RequestApplicationTermination() {
    if (platform::IsOsMainThread()) {
        TerminateApplication();
    } else {
        platform::PostToMainQueue(&TerminateApplication);
    }
}

int RunApplication(int argc, char** argv, ApplicationFactory make, const void* mainAddress) {
    SetMainFunctionAddress(mainAddress);
    // Fatal reports take the error reporter's road for the whole run, also before the
    // application exists and after it is gone (exit leaves this frame in place for the atexit
    // handlers); the previous presenter comes back when this returns.
    LoggerAssertionPresenter presenter(&Logger::Instance());
    ScopedAssertionPresenter presenterScope(&presenter);
    g_application = make();
    SetCurrentThreadName("OS Main");
    std::string error;
    if (!platform::InitVideo(&error)) {
        std::fprintf(stderr, "Could not start the video system: %s\n", error.c_str());
        delete g_application;
        g_application = nullptr;
        return 1;
    }
    SystemInitParams params;
    params.args = ParseCommandLine(argc, argv);
    g_startupParams = std::move(params);
    g_startupParams.width = 1280;
    g_startupParams.height = 720;

    platform::SetLostDisplayStop(&AppMonitor::ApplicationWillTerminate);
    g_displayLink = platform::DisplayLink::CreateWithActiveDisplays();
    g_displayLink->SetOutputCallback(&OnFirstDisplayLinkFrame, nullptr);
    g_application->SetRunning(true);
    g_displayLink->Start();
    for (;;) {
        // A false answer is a quit request from the OS side (a termination signal).
        const bool keepGoing = platform::ProcessEvents(10);
        if (!keepGoing || g_terminateRequested) {
            AppMonitor::ApplicationWillTerminate();
        }
    }
    return 1;
}

}  // namespace mrv

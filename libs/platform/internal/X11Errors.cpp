// The process-wide X error handler in front of SDL's and Xlib's own.
//
// SDL wakes a waiting event loop by sending a client message to one of its windows over a
// second X connection. Requests on two connections are not ordered against each other, so
// the server may run a window's destruction (sent on the main connection) before that
// wake-up, and answers the wake-up with BadWindow. The error is read only when SDL closes the
// second connection at shutdown, where Xlib's default handler would end the process. Nobody
// waits for that message any more once its window is gone, so the error is dropped.
//
// A broken connection (the X server ended) reaches Xlib's I/O error handler, whose default
// prints a line and calls exit() on whatever thread noticed, while the others still run: the
// process then crashes or hangs in its exit handlers. Here the handler says which display went
// and marks it lost. On a window's display (whose exit handler is set when the window is made)
// Xlib then returns to its caller, every later request on that connection failing at once;
// the event loop answers a quit and the process stops in order. Xlib exits after the handler
// on any other connection (SDL's own wake-up connection): there the handler does not return.
// On the OS main thread it runs the registered stop, elsewhere it parks the thread while the
// main thread stops. A watchdog ends the process should the stop not be over in time.
#include "platform/internal/X11Errors.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/MainQueue.h"
#include "platform/Video.h"

namespace mrv::platform::internal {
namespace {

int (*g_next)(Display*, XErrorEvent*) = nullptr;
std::atomic<bool> g_displayLost{false};
std::atomic<void (*)()> g_lostDisplayStop{nullptr};
// Displays of windows, whose exit handler returns to the caller (few: one a process, in practice).
constexpr int kWatchedDisplays = 8;
std::atomic<Display*> g_watched[kWatchedDisplays];

// Xlib takes the display's user lock before the I/O error handlers and leaves it held when the
// exit handler returns: every other thread would then wait for that display forever (the
// render thread inside the GL driver's next X call, so the stop in order could never join it).
// The lock is handed back here; later requests on the dead connection fail at once.
void ReturnToCaller(Display* display, void*) { XUnlockDisplay(display); }

bool IsWatched(Display* display) {
    for (const std::atomic<Display*>& slot : g_watched) {
        if (slot.load() == display) {
            return true;
        }
    }
    return false;
}

void Watch(Display* display) {
    if (IsWatched(display)) {
        return;
    }
    XSetIOErrorExitHandler(display, &ReturnToCaller, nullptr);
    for (std::atomic<Display*>& slot : g_watched) {
        Display* empty = nullptr;
        if (slot.compare_exchange_strong(empty, display)) {
            return;
        }
    }
}

int OnConnectionBroken(Display* display) {
    if (!g_displayLost.exchange(true)) {
        const char* name = DisplayString(display);
        std::fprintf(stderr, "The X display %s was lost (its connection broke); stopping\n", name ? name : "");
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(kDisplayLostStopSeconds));
            std::fprintf(stderr, "The stop after the lost display took over %d s; ending the process\n",
                         kDisplayLostStopSeconds);
            ::_exit(kDisplayLostExitCode);
        }).detach();
    }
    if (IsWatched(display)) {
        return 0;
    }
    Watch(display);  // a later error on it returns
    void (*stop)() = g_lostDisplayStop.load();
    static std::atomic<bool> stopRun{false};
    if (IsOsMainThread() && stop != nullptr && !stopRun.exchange(true)) {
        stop();  // does not return
    }
    if (IsOsMainThread()) {
        ::_exit(kDisplayLostExitCode);
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

void IgnoreSignal(int) {}

int FilterXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) {
        return 0;
    }
    return g_next ? g_next(display, error) : 0;
}

}  // namespace

void InstallX11ErrorFilter() {
    static std::once_flag once;
    // SDL puts its own handler in front and hands errors on to the one it found: this one.
    std::call_once(once, [] {
        g_next = XSetErrorHandler(&FilterXError);
        XSetIOErrorHandler(&OnConnectionBroken);
        // A write on the connection of an X server that ended raises SIGPIPE, whose default
        // ends the process before Xlib reports the broken connection. A handler (not SIG_IGN,
        // which programs started later would inherit) turns it into the write's EPIPE.
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction action {};
            action.sa_handler = &IgnoreSignal;
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            sigaction(SIGPIPE, &action, nullptr);
        }
    });
}

bool DisplayLost() { return g_displayLost.load(); }

const std::atomic<bool>& DisplayLostFlag() { return g_displayLost; }

void WatchWindowDisplay(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr) {
        return;
    }
    Watch(info.info.x11.display);
}

void SetLostDisplayStop(void (*stop)()) { g_lostDisplayStop.store(stop); }

}  // namespace mrv::platform::internal

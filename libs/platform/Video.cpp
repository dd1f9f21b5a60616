// SDL video start-up and shutdown on the OS main thread.
#include "platform/Video.h"

#include <SDL.h>

#include <atomic>

#include "platform/MainQueue.h"
#include "platform/internal/X11Errors.h"

namespace mrv::platform {
namespace {
std::atomic<bool> g_videoUp{false};
std::atomic<Uint32> g_wakeEvent{0};

// Any thread: a queued task wakes the event loop out of its wait.
void WakeEventLoop() {
    const Uint32 type = g_wakeEvent.load();
    if (type != 0 && g_videoUp.load()) {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
    }
}
}

bool InitVideo(std::string* error, bool controllers) {
    if (g_videoUp.load()) {
        if (!IsOsMainThread()) {
            if (error) {
                *error = "video was initialised on another thread";
            }
            return false;
        }
        if (controllers && SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0 &&
            SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            if (error) {
                *error = SDL_GetError();
            }
            return false;
        }
        return true;
    }
    SDL_SetMainReady();
    internal::InstallX11ErrorFilter();
    // A lost focus must not minimise the window.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Close requests go to the window's delegate, which may refuse them; only a signal quits.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    Uint32 flags = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
    if (controllers) {
        flags |= SDL_INIT_GAMECONTROLLER;
    }
    if (SDL_Init(flags) != 0) {
        if (error) {
            *error = SDL_GetError();
        }
        return false;
    }
    SDL_StartTextInput();
    const Uint32 wake = SDL_RegisterEvents(1);
    g_wakeEvent.store(wake == Uint32(-1) ? 0 : wake);
    BindMainQueueToCurrentThread();
    g_videoUp.store(true);
    SetMainQueueWakeHook(&WakeEventLoop);
    return true;
}

void QuitVideo() {
    if (!g_videoUp.load()) {
        return;
    }
    DrainMainQueue();
    CloseMainQueue();
    SetMainQueueWakeHook(nullptr);
    g_videoUp.store(false);
    // SDL's shutdown talks to the display server (it syncs each connection before closing it);
    // with the server gone that only raises more I/O errors, so the connections are left to the
    // process's exit.
    if (!internal::DisplayLost()) {
        SDL_Quit();
    }
}

bool IsVideoInitialised() { return g_videoUp.load(); }

bool IsDisplayLost() { return internal::DisplayLost(); }

const std::atomic<bool>& DisplayLostFlag() { return internal::DisplayLostFlag(); }

void SetLostDisplayStop(void (*stop)()) { internal::SetLostDisplayStop(stop); }

}  // namespace mrv::platform

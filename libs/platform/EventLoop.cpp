// Event pumping and dispatch on the OS main thread.
#include "platform/EventLoop.h"

#include <SDL.h>

#include <chrono>

#include "platform/Clipboard.h"
#include "platform/MainQueue.h"
#include "platform/NativeWindow.h"
#include "platform/Video.h"

namespace mrv::platform {
namespace {

constexpr int kMaxControllers = 8;
// Longest time between two looks at SDL's event queue while the loop waits.
constexpr int kEventSliceMs = 2;

IControllerEvents* g_controllerEvents = nullptr;  // OS main thread only

struct ControllerSlot {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID instance = -1;
};
ControllerSlot g_controllers[kMaxControllers];  // OS main thread only

int SlotOf(SDL_JoystickID instance) {
    for (int i = 0; i < kMaxControllers; ++i) {
        if (g_controllers[i].controller && g_controllers[i].instance == instance) {
            return i;
        }
    }
    return -1;
}

void OpenController(int deviceIndex) {
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (SlotOf(instance) >= 0) {
        return;
    }
    for (ControllerSlot& slot : g_controllers) {
        if (!slot.controller) {
            slot.controller = SDL_GameControllerOpen(deviceIndex);
            slot.instance = slot.controller ? instance : -1;
            return;
        }
    }
}

void CloseController(SDL_JoystickID instance) {
    const int slot = SlotOf(instance);
    if (slot >= 0) {
        SDL_GameControllerClose(g_controllers[slot].controller);
        g_controllers[slot] = ControllerSlot{};
    }
}

NativeWindow* WindowOf(uint32_t windowId) {
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    if (!window) {
        return nullptr;
    }
    return static_cast<NativeWindow*>(SDL_GetWindowData(window, "mrv.window"));
}

uint32_t WindowIdOf(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT:
            return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return e.key.windowID;
        case SDL_TEXTINPUT:
            return e.text.windowID;
        case SDL_MOUSEMOTION:
            return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return e.button.windowID;
        case SDL_MOUSEWHEEL:
            return e.wheel.windowID;
        default:
            return 0;
    }
}

void DeliverController(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            OpenController(e.cdevice.which);
            return;
        case SDL_CONTROLLERDEVICEREMOVED:
            CloseController(e.cdevice.which);
            return;
        default:
            break;
    }
    if (!g_controllerEvents) {
        return;
    }
    if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
        g_controllerEvents->ControllerButton(SlotOf(e.cbutton.which), e.cbutton.button,
                                             e.type == SDL_CONTROLLERBUTTONDOWN);
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        const int axis = e.caxis.axis;
        if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
            // Triggers run 0 to 32767; the game reads a byte.
            const int value = e.caxis.value < 0 ? 0 : e.caxis.value >> 7;
            g_controllerEvents->ControllerTrigger(SlotOf(e.caxis.which), axis - SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                                                  static_cast<uint8_t>(value));
        } else {
            g_controllerEvents->ControllerAxis(SlotOf(e.caxis.which), axis, e.caxis.value);
        }
    }
}

// Returns false for a quit request.
bool Deliver(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            return false;
        case SDL_CLIPBOARDUPDATE:
            RefreshClipboardCopy();
            return true;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
            DeliverController(e);
            return true;
        default:
            break;
    }
    if (const uint32_t id = WindowIdOf(e)) {
        if (NativeWindow* window = WindowOf(id)) {
            window->DeliverEvent(&e);
        }
    }
    return true;
}

}  // namespace

bool ProcessEvents(int timeoutMs) {
    if (!IsOsMainThread()) {
        return true;
    }
    DrainMainQueue();
    bool running = true;
    SDL_Event e;
    // The wait is the main queue's (a post ends it at once), in slices with SDL's queue pumped
    // between them. SDL's own timed wait polls the display connection, which turns readable
    // for the GL driver's replies too: the driver reads those on the render thread, and until
    // it has, SDL's wait returns at once and is made again, a busy loop for the whole timeout.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    bool got = SDL_PollEvent(&e) != 0;
    while (!got && Clock::now() < deadline) {
        WaitWhileDrainingMainQueue([] { return false; }, kEventSliceMs);
        got = SDL_PollEvent(&e) != 0;
    }
    if (got) {
        running = Deliver(e) && running;
        // Bounded, so a flood of events cannot starve the task queue.
        for (int i = 0; i < 1024 && SDL_PollEvent(&e); ++i) {
            running = Deliver(e) && running;
        }
    }
    DrainMainQueue();
    return running && !IsDisplayLost();
}

bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (done()) {
            return true;
        }
        if (timeoutMs >= 0 && Clock::now() >= deadline) {
            return done();
        }
        ProcessEvents(5);
    }
}

void SetControllerEvents(IControllerEvents* handler) {
    if (!RunOnMainQueueAndWait([handler] { g_controllerEvents = handler; })) {
        g_controllerEvents = handler;  // no event loop is running
    }
}

}  // namespace mrv::platform

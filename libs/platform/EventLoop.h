// The OS main thread's event loop: runs the main queue's tasks and delivers window, input and
// controller events to their handlers.
#pragma once

#include <functional>

#include "platform/WindowEvents.h"

namespace mrv::platform {

// OS main thread only. Runs queued tasks, then waits up to timeoutMs (0: no wait) for the first
// event or task and delivers everything pending. Returns false when a quit was requested (the
// last window was asked to close or the process was told to stop); the request is reported once.
bool ProcessEvents(int timeoutMs);
// Repeats ProcessEvents until done() answers true or timeoutMs passes (< 0: no limit).
// True when done() answered true.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs);

// Receiver of every game-controller event; null drops them. Swapped on the OS main thread.
void SetControllerEvents(IControllerEvents* handler);

}  // namespace mrv::platform

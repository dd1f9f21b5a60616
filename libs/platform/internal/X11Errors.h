// Keeps Xlib's asynchronous errors that are harmless by design from ending the process, and
// turns a broken display connection into an orderly stop instead of Xlib's exit.
#pragma once

#include <atomic>

struct SDL_Window;

namespace mrv::platform::internal {

// Installs (once, before SDL opens its displays) an X error handler that drops the error of
// an event sent to a window that is already gone and hands every other error on, and an I/O
// error handler that marks the display lost (see IsDisplayLost).
void InstallX11ErrorFilter();
bool DisplayLost();
const std::atomic<bool>& DisplayLostFlag();
// After a window is made: its display connection, when broken, lets Xlib return to the caller.
void WatchWindowDisplay(SDL_Window* window);
void SetLostDisplayStop(void (*stop)());

}  // namespace mrv::platform::internal

// Start and end of the windowing system. The thread that calls InitVideo becomes the OS main
// thread: every window is created, changed and destroyed there, and its task queue
// (MainQueue.h) is how other threads get such work done.
#pragma once

#include <atomic>
#include <string>

namespace mrv::platform {

// Initialises SDL video (and the game-controller subsystem when controllers is true) on the
// calling thread and binds the main queue to it. Idempotent on the same thread. On failure
// returns false and fills error.
bool InitVideo(std::string* error, bool controllers = false);
// Closes the main queue (waiting callers are released), then shuts SDL down. OS main thread only.
void QuitVideo();
bool IsVideoInitialised();

// True once the connection to the display server broke (the X server ended). The event loop
// then answers a quit; the process is to stop in order with a failure status. Should the stop
// not be over kDisplayLostStopSeconds later, the process ends with kDisplayLostExitCode.
bool IsDisplayLost();
// The flag IsDisplayLost reads, for a loop that asks once a step (the render thread's replay,
// once a command): a load of it costs no call.
const std::atomic<bool>& DisplayLostFlag();
constexpr int kDisplayLostExitCode = 1;
constexpr int kDisplayLostStopSeconds = 5;
// The stop run on the OS main thread when the display is lost inside a call that cannot return
// to its caller; it must not return (it ends the process).
void SetLostDisplayStop(void (*stop)());

}  // namespace mrv::platform

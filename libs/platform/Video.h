// Start and end of the windowing system. The thread that calls InitVideo becomes the OS main
// thread: every window is created, changed and destroyed there, and its task queue
// (MainQueue.h) is how other threads get such work done.
#pragma once

#include <string>

namespace mrv::platform {

// Initialises SDL video (and the game-controller subsystem when controllers is true) on the
// calling thread and binds the main queue to it. Idempotent on the same thread. On failure
// returns false and fills error.
bool InitVideo(std::string* error, bool controllers = false);
// Closes the main queue (waiting callers are released), then shuts SDL down. OS main thread only.
void QuitVideo();
bool IsVideoInitialised();

}  // namespace mrv::platform

// The road of the process from main to exit: the application object, the OS main thread's
// event loop, the display link whose thread runs every frame as "Main", and the quit handshake
// that ends in exit with the application's exit code.
#pragma once

#include "app/BaseApp.h"

namespace mrv {

// The one application object; set right after construction, cleared just before exit.
extern BaseApp* g_application;
// The start-up parameters handed to BaseApp::Initialise.
extern SystemInitParams g_startupParams;

using ApplicationFactory = BaseApp* (*)();

// Once the application is to terminate (a close request accepted, SIGTERM, the game side
// stopping), the OS main thread waits at most kFrameEndLimitMs for the frame in progress to
// end and then at most kShutdownLimitMs for the game side's shutdown. What does not finish in
// time is named in a log line on stderr and the process ends at once with
// kShutdownUnfinishedExitCode, without teardown (the stuck thread may hold anything).
inline constexpr int kFrameEndLimitMs = 5000;
inline constexpr int kShutdownLimitMs = 30000;
inline constexpr int kShutdownUnfinishedExitCode = 4;

// Asks the OS main thread to terminate the application (any thread; nothing happens outside
// RunApplication's loop): the road SIGTERM takes, for a quit the game thread may never run.
void RequestApplicationTermination();

// Runs the process: builds the application with make, opens video on the calling thread (the
// OS main thread, named "OS Main"), drives frames from the display link and never returns
// normally: the quit handshake calls exit with the application's exit code. Returns 1 when
// the event loop could not start.
int RunApplication(int argc, char** argv, ApplicationFactory make, const void* mainAddress);

}  // namespace mrv

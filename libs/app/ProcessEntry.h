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

// Runs the process: builds the application with make, opens video on the calling thread (the
// OS main thread, named "OS Main"), drives frames from the display link and never returns
// normally: the quit handshake calls exit with the application's exit code. Returns 1 when
// the event loop could not start.
int RunApplication(int argc, char** argv, ApplicationFactory make, const void* mainAddress);

}  // namespace mrv

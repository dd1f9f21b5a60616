// Start and end of the process runtime: what the first static initialiser sets up before any
// other code runs, and what its exit handler takes down after every other exit handler.
#pragma once

namespace mrv {

// Creates the allocator stack, records the loading thread as main, registers the heap's hooks,
// installs the crash handlers and registers RestoreProcessRuntime with atexit. Runs once.
void InitProcessRuntime();
// Restores the default signal actions, then destroys the allocator stack.
void RestoreProcessRuntime();
// Gives the heap our fatal report and main-thread test.
void RegisterHeapHooks();

}  // namespace mrv

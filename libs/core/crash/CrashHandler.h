// The crash signal handler: one handler for the fatal signals, keyed by signal name.
#pragma once

#include <csignal>

namespace mrv {

// The signals the handler takes, in install order, with their report descriptions.
#define MRV_CRASH_SIGNALS(X)                          \
    X(SIGFPE, "Floating point exception")             \
    X(SIGILL, "Illegal instruction")                  \
    X(SIGSEGV, "Invalid pointer access")              \
    X(SIGBUS, "Bus error (bad memory access)")        \
    X(SIGHUP, "Hangup detected")                      \
    X(SIGSYS, "Bad system call")

// Installs the signal handlers and the uncaught-exception handler.
void InstallCrashSignalHandlers();
void RestoreDefaultSignalHandlers();
void OnCrashSignal(int signal);

// The std::terminate handler: an exception that leaves a thread (or any other road to
// std::terminate) is reported like a fatal signal, "Uncaught exception %s (%s)" with the
// exception's type and text and the call stack of the terminating thread, then the process
// aborts (the crash status of the fatal road, SIGABRT).
void InstallTerminateHandler();
[[noreturn]] void OnTerminate();

// "Unknown" for a signal outside the table.
const char* CrashSignalDescription(int signal);
// The C library's text for a signal, without allocation or locale lookup.
const char* CrashSignalText(int signal);

// The lock that serialises the crash and fatal roads (and their reserved report memory).
// TryLock fails only when the calling thread holds it already.
bool LockCrashRoad();
void UnlockCrashRoad();
bool CrashRoadHeldByThisThread();

}  // namespace mrv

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

void InstallCrashSignalHandlers();
void RestoreDefaultSignalHandlers();
void OnCrashSignal(int signal);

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

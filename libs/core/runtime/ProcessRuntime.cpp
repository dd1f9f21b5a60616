// The process runtime's first initialiser and last exit handler.
#include "core/runtime/ProcessRuntime.h"

#include <atomic>
#include <cstdlib>

#include "core/assert/Assert.h"
#include "core/crash/CrashHandler.h"
#include "core/thread/Thread.h"
#include "heap/AllocatorStack.h"
#include "heap/HeapHooks.h"

namespace mrv {

namespace {

std::atomic<bool> g_initialised{false};

// Frames between the failing site and ReportFatalError: the heap's reporting function
// (ReportExhausted, HeapReportFatal or ReportAllocationFailure), SystemHeapReportFatal and this
// adapter.
constexpr int kHeapHookFrames = 3;

[[noreturn]] void ReportHeapFatal(const char* expression, const char* file, int line, int skipFrames,
                                  const char* message)
{
    if (message != nullptr) {
        ReportFatalError(expression, file, line, skipFrames + kHeapHookFrames, "%s", message);
    }
    ReportFatalError(expression, file, line, skipFrames + kHeapHookFrames, nullptr);
}

}  // namespace

void RegisterHeapHooks()
{
    SetHeapMainThreadTest(&IsMainThread);
    SetHeapFatalReporter(&ReportHeapFatal);
}

void RestoreProcessRuntime()
{
    RestoreDefaultSignalHandlers();
    DestroyAllocatorStack();
}

void InitProcessRuntime()
{
    if (g_initialised.exchange(true)) {
        return;
    }
    CreateAllocatorStack();
    RecordLoadingThreadAsMain();
    RegisterHeapHooks();
    InstallCrashSignalHandlers();
    std::atexit(&RestoreProcessRuntime);
}

}  // namespace mrv

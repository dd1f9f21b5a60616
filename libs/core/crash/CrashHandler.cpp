// The crash signal handler. Everything it touches is reserved in advance: no heap, no lock a
// faulting thread may hold, names resolved into the crash reserve.
#include "core/crash/CrashHandler.h"

#include <dlfcn.h>
#include <sched.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cxxabi.h>

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "core/crash/CallStack.h"
#include "core/crash/CrashException.h"
#include "core/crash/CrashGuard.h"
#include "core/crash/Demangler.h"
#include "core/crash/ErrorReporter.h"
#include "core/text/TextBuffer.h"
#include "core/thread/Thread.h"

namespace mrv {

namespace {

// Frames of the handler itself to leave out: the capture, this handler and the kernel's signal
// return trampoline, so the report starts at the faulting function.
constexpr int kHandlerFrames = 3;
// The capture and OnTerminate: the report starts in the runtime's terminate road, above the
// frame that let the exception go.
constexpr int kTerminateFrames = 2;

struct sigaction g_action;
std::atomic<uint64_t> g_crashRoadOwner{0};
__attribute__((tls_model("initial-exec"))) thread_local bool t_inCrashHandler = false;

void InstallAction(void (*handler)(int), int flags)
{
    std::memset(&g_action, 0, sizeof(g_action));
    g_action.sa_handler = handler;
    sigemptyset(&g_action.sa_mask);
    g_action.sa_flags = flags;
#define MRV_INSTALL_SIGNAL(sig, description) sigaction(sig, &g_action, nullptr);
    MRV_CRASH_SIGNALS(MRV_INSTALL_SIGNAL)
#undef MRV_INSTALL_SIGNAL
}

// Runs every lazy first-use step of the crash road now (symbol binding, unwinder and loader
// caches), while it is still safe to.
void PrewarmCrashRoad()
{
    uint64_t addresses[8];
    CaptureCallStack(0, 8, addresses);
    Dl_info info;
    dladdr(reinterpret_cast<void*>(&PrewarmCrashRoad), &info);
    char name[64];
    DemangleSymbol("_ZN3mrv7PrewarmEv", name, sizeof(name), true);
    (void)sigdescr_np(SIGSEGV);
    (void)GetCurrentThreadId();
    (void)GetCurrentThreadName();
}

}  // namespace

const char* CrashSignalDescription(int signal)
{
#define MRV_DESCRIBE_SIGNAL(sig, description) \
    if (signal == sig) {                      \
        return description;                   \
    }
    MRV_CRASH_SIGNALS(MRV_DESCRIBE_SIGNAL)
#undef MRV_DESCRIBE_SIGNAL
    return "Unknown";
}

const char* CrashSignalText(int signal)
{
    const char* text = sigdescr_np(signal);
    return text != nullptr ? text : "Unknown signal";
}

bool LockCrashRoad()
{
    const uint64_t self = GetCurrentThreadId();
    if (g_crashRoadOwner.load(std::memory_order_relaxed) == self) {
        return false;
    }
    for (;;) {
        uint64_t expected = 0;
        if (g_crashRoadOwner.compare_exchange_weak(expected, self, std::memory_order_acquire)) {
            return true;
        }
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

void UnlockCrashRoad() { g_crashRoadOwner.store(0, std::memory_order_release); }

bool CrashRoadHeldByThisThread()
{
    return g_crashRoadOwner.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

void InstallCrashSignalHandlers()
{
    PrewarmCrashRoad();
    InstallAction(&OnCrashSignal, SA_ONSTACK | SA_NODEFER);
    InstallTerminateHandler();
}

void InstallTerminateHandler() { std::set_terminate(&OnTerminate); }

__attribute__((noinline)) void OnTerminate()
{
    // A second terminate on this thread (the reporter threw or terminated): end at once.
    if (t_inCrashHandler) {
        std::abort();
    }
    t_inCrashHandler = true;
    const bool locked = LockCrashRoad();

    CallStackRecord record;
    record.count = CaptureCallStack(kTerminateFrames, kCallStackCapacity, record.addresses);

    // The type by its demangled name; the text of a std::exception (rethrowing the current
    // exception copies nothing).
    char type[256] = "unknown type";
    const char* text = "no text";
    bool active = false;
    if (const std::type_info* info = abi::__cxa_current_exception_type()) {
        active = true;
        DemangleTypeName(info->name(), type, sizeof(type));
        try {
            throw;
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
    }
    InlineText<1024> headline{TextBuffer::FixedTag{}};
    if (active) {
        headline.Append("Uncaught exception ");
        headline.Append(type);
        headline.Append(" (");
        headline.Append(text);
        headline.AppendChar(')');
    } else {
        headline.Append("Terminate called without an active exception");
    }
    if (IErrorReporter* reporter = GetErrorReporter()) {
        if (locked) {
            CrashException exception(CrashException::Reserved{}, CrashException::FinishedText{}, record, nullptr, 0,
                                     headline.c_str());
            reporter->ReportError(exception);
        } else {
            CrashException exception(CrashException::FinishedText{}, record, nullptr, 0, headline.c_str());
            reporter->ReportError(exception);
        }
    } else {
        (void)!write(2, headline.c_str(), std::strlen(headline.c_str()));
        (void)!write(2, "\n", 1);
    }
    RestoreDefaultSignalHandlers();
    std::abort();
}

void RestoreDefaultSignalHandlers() { InstallAction(SIG_DFL, 0); }

__attribute__((noinline)) void OnCrashSignal(int signal)
{
    if (t_inCrashHandler) {
        // A fault inside the handler: end with the default action rather than lock again.
        RestoreDefaultSignalHandlers();
        raise(signal);
        return;
    }
    t_inCrashHandler = true;
    const bool locked = LockCrashRoad();

    CallStackRecord record;
    record.count = CaptureCallStack(kHandlerFrames, kCallStackCapacity, record.addresses);
    CrashException exception(CrashException::Reserved{}, record, CrashSignalText(signal),
                             CrashSignalDescription(signal));

    if (CrashGuard* guard = CrashGuard::Innermost()) {
        if (guard->filter != nullptr && guard->filter(exception, guard->userData, guard->context)) {
            t_inCrashHandler = false;
            if (locked) {
                UnlockCrashRoad();
            }
            longjmp(guard->jumpBuffer, 1);
        }
    } else if (IErrorReporter* reporter = GetErrorReporter()) {
        reporter->ReportError(exception);
    }

    RestoreDefaultSignalHandlers();
    raise(signal);

    t_inCrashHandler = false;
    if (locked) {
        UnlockCrashRoad();
    }
}

}  // namespace mrv

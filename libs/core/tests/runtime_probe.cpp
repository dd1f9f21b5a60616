// Test program of the core runtime, run as a child by the tests. For the crash road it installs
// an error reporter that writes the exception's text to stderr, arms an allocation tripwire
// and then fails in the way its argument names:
//   null          dereference null on the main thread
//   overflow      overflow the stack of a thread made through our pthread_create
//   fatal         a fatal allocation report through the logger presenter
//   fatal-silent  the same without an error reporter (ends without output)
//   reporter-crash  dereference null with a reporter that faults again while reporting
//   uncaught      installs the crash handling itself, then lets a std::system_error leave a
//                 worker thread named "Worker-7"
//   exit          registers an exit handler that reports whether the runtime is still up
//   log           writes log lines from the main, a named and an unnamed thread, exits 0
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/assert/Assert.h"
#include "core/crash/CrashException.h"
#include "core/crash/CrashHandler.h"
#include "core/crash/ErrorReporter.h"
#include "core/log/Logger.h"
#include "core/thread/Thread.h"
#include "heap/AllocatorStack.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
extern "C" void __libc_free(void* pointer);

namespace crashprobe {

volatile bool g_tripwireArmed = false;
int* volatile g_null = nullptr;

void WriteAll(const char* text)
{
    size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Any allocation once armed means the crash road allocated: say so and end with a status the
// test recognises.
[[noreturn]] void Tripped(const char* what)
{
    WriteAll("TRIPWIRE: ");
    WriteAll(what);
    WriteAll(" on the crash road\n");
    _exit(97);
}

class TripwireAllocator final : public mrv::IAllocator {
public:
    explicit TripwireAllocator(mrv::IAllocator* below) : m_below(below) {}
    void* Alloc(size_t size) override
    {
        if (g_tripwireArmed) {
            Tripped("operator new");
        }
        return m_below->Alloc(size);
    }
    void* AllocAligned(size_t size, uint32_t tag, size_t alignment, uint32_t flags) override
    {
        if (g_tripwireArmed) {
            Tripped("operator new");
        }
        return m_below->AllocAligned(size, tag, alignment, flags);
    }
    void Free(void* pointer) override { m_below->Free(pointer); }
    void Free(void* pointer, uint32_t flags) override { m_below->Free(pointer, flags); }
    void CaptureCallStack(void** frames, uint32_t skip) override { m_below->CaptureCallStack(frames, skip); }

private:
    mrv::IAllocator* m_below;
};

class StderrReporter final : public mrv::IErrorReporter {
public:
    void ReportError(const mrv::CrashException& exception) override
    {
        WriteAll(exception.what());
        WriteAll("\n");
    }
    void ReportErrorObject(const std::exception& exception) override
    {
        WriteAll(exception.what());
        WriteAll("\n");
    }
};

__attribute__((noinline)) void DereferenceNull(int volatile* target)
{
    g_tripwireArmed = true;
    *target = 1;
    __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) int Recurse(int depth)
{
    volatile char pad[512];
    pad[depth % sizeof(pad)] = static_cast<char>(depth);
    if (depth == 16) {
        g_tripwireArmed = true;
    }
    if (depth == INT32_MAX) {
        return pad[1];
    }
    return Recurse(depth + 1) + pad[0];
}

__attribute__((noinline)) void FailAllocation()
{
    g_tripwireArmed = true;
    mrv::ReportFatalError("pMem", "libs/heap/NewCustom", 105, 0, "Failed to allocate %llu bytes with alignment %llu",
                          1ull << 40, 16ull);
}

__attribute__((noinline)) void ThrowFromWorker()
{
    throw std::system_error(std::make_error_code(std::errc::invalid_argument));
}

// A reporter that faults inside the crash handler.
class FaultingReporter final : public mrv::IErrorReporter {
public:
    void ReportError(const mrv::CrashException& exception) override
    {
        WriteAll(exception.Message());
        WriteAll("\n");
        *g_null = 2;
    }
    void ReportErrorObject(const std::exception&) override {}
};

int WriteLogLines()
{
    mrv::Logger& logger = mrv::Logger::Instance();
    logger.Write("line from main");
    std::thread([&] {
        mrv::SetCurrentThreadName("Worker-4");
        logger.Write("line from a named thread");
    }).join();
    std::thread([&] { logger.Printf("line from thread %s", "without a name"); }).join();
    return 0;
}

// Exit handlers registered by the program run before the runtime's own teardown.
void ReportRuntimeAtExit()
{
    struct sigaction action{};
    sigaction(SIGSEGV, nullptr, &action);
    WriteAll(mrv::GetAllocatorStack() != nullptr ? "stack=up " : "stack=down ");
    WriteAll(action.sa_handler == &mrv::OnCrashSignal ? "handler=up\n" : "handler=down\n");
}

int Run(const char* mode)
{
    if (std::strcmp(mode, "log") == 0) {
        return WriteLogLines();
    }
    if (std::strcmp(mode, "exit") == 0) {
        std::atexit(&ReportRuntimeAtExit);
        return 0;
    }
    static StderrReporter reporter;
    // Pushed for the rest of the run; the allocator stack's teardown deletes it.
    if (mrv::AllocatorStack* stack = mrv::GetAllocatorStack()) {
        stack->PushAllocator(new TripwireAllocator(stack->TopAllocator()));
    }
    static FaultingReporter faultingReporter;
    if (std::strcmp(mode, "reporter-crash") == 0) {
        mrv::SetErrorReporter(&faultingReporter);
    } else if (std::strcmp(mode, "fatal-silent") != 0) {
        mrv::SetErrorReporter(&reporter);
    }
    mrv::LoggerAssertionPresenter presenter(&mrv::Logger::Instance());
    mrv::ScopedAssertionPresenter scope(&presenter);
    if (std::strcmp(mode, "null") == 0 || std::strcmp(mode, "reporter-crash") == 0) {
        DereferenceNull(g_null);
    } else if (std::strcmp(mode, "overflow") == 0) {
        std::thread thread([] {
            mrv::SetCurrentThreadName("Overflow");
            Recurse(0);
        });
        thread.join();
    } else if (std::strcmp(mode, "uncaught") == 0) {
        // Installed here too: sanitizer builds have no first initialiser to do it.
        mrv::InstallCrashSignalHandlers();
        std::thread thread([] {
            mrv::SetCurrentThreadName("Worker-7");
            ThrowFromWorker();
        });
        thread.join();
    } else if (std::strcmp(mode, "fatal") == 0 || std::strcmp(mode, "fatal-silent") == 0) {
        FailAllocation();
    }
    return 2;
}

}  // namespace crashprobe

// The tripwire replaces malloc only with the runtime floor: sanitizer builds own malloc.
#if MRV_RUNTIME_FLOOR
extern "C" void* malloc(size_t size)
{
    if (crashprobe::g_tripwireArmed) {
        crashprobe::Tripped("malloc");
    }
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    if (crashprobe::g_tripwireArmed) {
        crashprobe::Tripped("calloc");
    }
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, size_t size)
{
    if (crashprobe::g_tripwireArmed) {
        crashprobe::Tripped("realloc");
    }
    return __libc_realloc(pointer, size);
}

extern "C" void free(void* pointer) { __libc_free(pointer); }
#endif

int main(int argc, char** argv)
{
    mrv::SetMainFunctionAddress(reinterpret_cast<const void*>(&main));
    mrv::SetCurrentThreadName("OS Main");
    if (argc < 2) {
        return 2;
    }
    const int status = crashprobe::Run(argv[1]);
    // Not a tail call: the report must see main's frame to cut the stack there.
    __asm__ volatile("" ::: "memory");
    return status;
}

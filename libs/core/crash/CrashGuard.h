// A recovery point on the stack of code that may crash: the crash handler hands the crash to
// the innermost guard's filter and, when it accepts, jumps back to the owner's setjmp.
#pragma once

#include <csetjmp>
#include <cstdint>

namespace mrv {

class CrashException;

struct CrashGuard {
    using Filter = bool (*)(const CrashException& exception, void* userData, int64_t context);

    CrashGuard* previous = nullptr;
    jmp_buf jumpBuffer;
    Filter filter = nullptr;
    void* userData = nullptr;
    int64_t context = 0;

    // After Push the owner calls setjmp(guard.jumpBuffer): 0 starts the protected work, 1 means
    // a crash was taken. Pop on both paths.
    static void Push(CrashGuard& guard, Filter filter, void* userData, int64_t context);
    static void Pop(CrashGuard& guard);
    // The calling thread's innermost guard, or null.
    static CrashGuard* Innermost();
};

}  // namespace mrv

// The per-thread stack of crash guards.
#include "core/crash/CrashGuard.h"

#include <cstring>

namespace mrv {

namespace {
// Read by the crash handler: keep it a plain initial-exec slot.
__attribute__((tls_model("initial-exec"))) thread_local CrashGuard* t_innermostGuard = nullptr;
}

void CrashGuard::Push(CrashGuard& guard, Filter filter, void* userData, int64_t context)
{
    guard.previous = t_innermostGuard;
    std::memset(&guard.jumpBuffer, 0, sizeof(guard.jumpBuffer));
    guard.filter = filter;
    guard.userData = userData;
    guard.context = context;
    t_innermostGuard = &guard;
}

void CrashGuard::Pop(CrashGuard& guard) { t_innermostGuard = guard.previous; }

CrashGuard* CrashGuard::Innermost() { return t_innermostGuard; }

}  // namespace mrv

// Memory set aside for the crash and fatal-report roads, so that building and printing their
// report never allocates (the fault may be inside the heap). Owned by the crash road lock.
#pragma once

#include "core/crash/CallStack.h"

namespace mrv {

struct CrashReserve {
    StackFrame frames[kCallStackCapacity];
    char message[2048];
    // Room for a full report: every frame at its longest module and symbol.
    char report[kCallStackCapacity * (kFrameSymbolCapacity + kFrameModuleCapacity + 64) + 4096];
};

CrashReserve& GetCrashReserve();

}  // namespace mrv

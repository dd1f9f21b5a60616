// The heap's hooks into the core runtime, with their fallbacks.
#include "heap/HeapHooks.h"

#include <atomic>

#include "systemheap/SystemHeapFatal.h"

namespace mrv {
namespace {

// Fatal reports go straight on to the system heap's reporter, while the main-thread test sits in
// this atomic; its release store pairs with the acquire load.
std::atomic<HeapIsMainThreadFn> g_isMainThread{nullptr};

}  // namespace

void SetHeapFatalReporter(HeapFatalReportFn fn) { SetSystemHeapFatalReporter(fn); }

void SetHeapMainThreadTest(HeapIsMainThreadFn fn) { g_isMainThread.store(fn, std::memory_order_release); }

__attribute__((noinline, cold)) void HeapReportFatal(const char* expression, const char* file, int line,
                                                     int skipFrames, const char* message) {
  SystemHeapReportFatal(expression, file, line, skipFrames, message);
}

bool HeapIsMainThread() {
  // Loaded once, so the null check and the call use the same pointer.
  HeapIsMainThreadFn fn = g_isMainThread.load(std::memory_order_acquire);
  return fn != nullptr && fn();
}

}  // namespace mrv

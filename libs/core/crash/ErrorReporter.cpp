// The process-wide error reporter pointer.
#include "core/crash/ErrorReporter.h"

#include <atomic>

namespace mrv {

namespace {
std::atomic<IErrorReporter*> g_errorReporter{nullptr};
}

// The release store pairs with the acquire load below: a thread that gets the pointer also sees
// the reporter's earlier setup.
void SetErrorReporter(IErrorReporter* reporter) { g_errorReporter.store(reporter, std::memory_order_release); }

IErrorReporter* GetErrorReporter() { return g_errorReporter.load(std::memory_order_acquire); }

}  // namespace mrv

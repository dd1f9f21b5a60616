// The runtime floor runs first and ends last: the allocator stack, the main-thread identity and
// the crash handlers exist before any static object of the program is built, and outlive the
// program's own exit handlers.
#include <gtest/gtest.h>

#include <signal.h>

#include "core/crash/CrashHandler.h"
#include "core/tests/RuntimeTestSupport.h"
#include "core/thread/Thread.h"
#include "heap/AllocatorStack.h"

namespace mrv {
namespace {

bool HandlerInstalled()
{
    struct sigaction action{};
    sigaction(SIGSEGV, nullptr, &action);
    return action.sa_handler == &OnCrashSignal;
}

// Evaluated by this program's static initialisation.
const bool g_stackAtStaticInit = GetAllocatorStack() != nullptr;
const bool g_mainAtStaticInit = IsMainThread();
const bool g_handlerAtStaticInit = HandlerInstalled();

TEST(RuntimeFloor, IsUpBeforeStaticInitialisation)
{
    if (!MRV_RUNTIME_FLOOR) {
        GTEST_SKIP() << "built without the runtime floor";
    }
    EXPECT_TRUE(g_stackAtStaticInit);
    EXPECT_TRUE(g_mainAtStaticInit);
    EXPECT_TRUE(g_handlerAtStaticInit);
}

TEST(RuntimeFloor, OutlivesTheProgramsExitHandlers)
{
    if (!MRV_RUNTIME_FLOOR) {
        GTEST_SKIP() << "built without the runtime floor";
    }
    const test::ChildResult child = test::RunChild({MRV_RUNTIME_PROBE, "exit"});
    ASSERT_FALSE(child.timedOut);
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    EXPECT_EQ(child.err, "stack=up handler=up\n");
}

}  // namespace
}  // namespace mrv

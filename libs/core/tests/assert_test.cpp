// Fatal and non-fatal reports through the two presenters, presenter scopes and the heap's
// fatal hook.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/assert/Assert.h"
#include "core/crash/CrashException.h"
#include "core/crash/ErrorReporter.h"
#include "core/log/Logger.h"
#include "core/tests/RuntimeTestSupport.h"
#include "heap/AllocatorStack.h"
#include "heap/HeapHooks.h"
#include "systemheap/IAllocator.h"

// Exported so the report can name it.
__attribute__((noinline)) void AssertTestFailsHere()
{
    // Path and line are fixed text, so the expected report does not change when this file is
    // edited.
    mrv::ReportFatalError("mem != nullptr", "libs/systemheap/CRTHeapAllocatorProxy", 30, 0,
                          "Failed to allocate %zu bytes", size_t{12});
}

// Allocations that fail on each road of the heap's fatal report.
volatile size_t g_assertTestHugeSize = SIZE_MAX / 2;

// Kept out of line so that the call stack holds a frame with this name below operator new.
__attribute__((noinline)) void AssertTestAllocatesTooMuch()
{
    // The size is volatile, so it is read at run time and the compiler cannot reason about a
    // constant request. SIZE_MAX / 2 is the 9223372036854775807 in the expected message.
    void* p = ::operator new(g_assertTestHugeSize);
    // Taking p as an input keeps the otherwise unused allocation from being removed, and code
    // after the call rules out a tail call.
    __asm__ volatile("" : : "r"(p) : "memory");
}

// The caller must have pushed an allocator that returns null; 64 bytes would otherwise simply be
// allocated.
__attribute__((noinline)) void AssertTestAllocatesFromAFailingAllocator()
{
    void* p = ::operator new(64);
    __asm__ volatile("" : : "r"(p) : "memory");
}

// Reports without going through operator new, so this function itself must be the first frame.
__attribute__((noinline)) void AssertTestReportsPoolMisuse()
{
    mrv::HeapReportFatal("used bit set", "libs/heap/SmallBlockPool", 121, 0, "Small block released twice");
}

__attribute__((noinline)) void AssertTestReportsHere()
{
    mrv::ReportAssertion("x > 0", "file.cpp", 3, "x is %d", -1);
    __asm__ volatile("" ::: "memory");  // not a tail call: the report must see this frame
}

namespace mrv {
namespace {

// Writes the message line and then the whole text of the exception to stderr.
class StderrReporter final : public IErrorReporter {
public:
    void ReportError(const CrashException& exception) override
    {
        // The label and brackets let a test pin the exact end of the message, apart from the
        // report text that follows it.
        std::fprintf(stderr, "MESSAGE[%s]\n%s\n", exception.Message(), exception.what());
        std::fflush(stderr);
    }
    // Carries no MESSAGE label, so a report arriving by this method would not satisfy the patterns
    // that look for one.
    void ReportErrorObject(const std::exception& exception) override { std::fprintf(stderr, "%s\n", exception.what()); }
};

TEST(StderrPresenterDeathTest, FatalWritesTheBannerMessageAndLocationThenAborts)
{
    // EXPECT_EXIT runs the statement in a child process, so the abort does not end the test run.
    // The ^ and $ make the pattern cover the whole of stderr, so extra output fails too.
    EXPECT_EXIT(ReportFatalError("pMem", "libs/heap/NewCustom", 105, 0,
                                 "Failed to allocate %llu bytes with alignment %llu", 64ull, 16ull),
                testing::KilledBySignal(SIGABRT),
                "^\\*\\* FATAL ERROR \\*\\*Failed to allocate 64 bytes with alignment 16\nlibs/heap/NewCustom\\(105\\): "
                "pMem\n$");
    // Without an expression the location line ends after the line number, with no colon.
    EXPECT_EXIT(ReportFatalMessage("libs/hal/render/OGL/ImmediateRenderContext_OGL_CGL", 92, 0, "GLEW init error: %s",
                                   "Missing GL version"),
                testing::KilledBySignal(SIGABRT),
                "^\\*\\* FATAL ERROR \\*\\*GLEW init error: Missing GL version\n"
                "libs/hal/render/OGL/ImmediateRenderContext_OGL_CGL\\(92\\)\n$");
    // With a null format there is no message line: the location follows the banner directly.
    EXPECT_EXIT(ReportFatalError("cond", "/abs/src/file.cpp", 7, 0, nullptr), testing::KilledBySignal(SIGABRT),
                "^\\*\\* FATAL ERROR \\*\\*/abs/src/file.cpp\\(7\\): cond\n$");
}

TEST(StderrPresenter, AssertWritesMessageAndLocationAndReturns)
{
    test::StderrCapture capture;
    ReportAssertion("x > 0", "file.cpp", 3, "x is %d", -1);
    ReportAssertion("y", "other.cpp", 9, nullptr);
    ReportAssertion(nullptr, "third.cpp", 1, nullptr);
    // The format is null, so there are no arguments to read and an empty list will do.
    va_list none{};
    // Break returns under this presenter; under the logger presenter it traps.
    GetDefaultAssertPresenter()->Break("b", "break.cpp", 2, nullptr, none);
    // A null expression drops the ": ..." part, as third.cpp(1) shows.
    EXPECT_EQ(capture.Text(), "x is -1\nfile.cpp(3): x > 0\nother.cpp(9): y\nthird.cpp(1)\nbreak.cpp(2): b\n");
}

class RecordingPresenter final : public IAssertPresenter {
public:
    // Copies the expression into a string, so callers must not pass null here.
    void ReportAssert(const char* expression, const char*, int, const char*, va_list) override { m_last = expression; }
    // The interface does not allow a return, so this ends the process.
    [[noreturn]] void ReportFatal(const char*, const char*, int, int, const char*, va_list) override { std::abort(); }
    void Break(const char*, const char*, int, const char*, va_list) override {}
    std::string m_last;
};

TEST(ScopedAssertionPresenter, NestedScopesRestoreTheOuterPresenter)
{
    IAssertPresenter* before = GetActiveAssertPresenter();
    EXPECT_EQ(before, GetDefaultAssertPresenter()) << "the default is active from load time";
    // Both presenters are declared before the scopes that point to them, so they outlive those
    // scopes.
    RecordingPresenter outer;
    RecordingPresenter inner;
    {
        ScopedAssertionPresenter outerScope(&outer);
        EXPECT_EQ(GetActiveAssertPresenter(), &outer);
        {
            ScopedAssertionPresenter innerScope(&inner);
            ReportAssertion("inner", "f", 1, nullptr);
        }
        EXPECT_EQ(GetActiveAssertPresenter(), &outer);
        ReportAssertion("outer", "f", 1, nullptr);
        // Reports from another thread see the same active presenter.
        std::thread([] { ReportAssertion("thread", "f", 1, nullptr); }).join();
    }
    EXPECT_EQ(GetActiveAssertPresenter(), before);
    EXPECT_EQ(inner.m_last, "inner");
    // The thread's report replaced "outer". The join above finished that write before this read.
    EXPECT_EQ(outer.m_last, "thread");
}

// Runs a fatal report under the logger presenter with the stderr reporter installed.
template <typename Report>
void UnderLoggerPresenter(Report report)
{
    // Static, so the installed pointer stays valid after this function returns. Nothing uninstalls
    // it here; callers run this inside EXPECT_EXIT, where the change stays in the child process.
    static StderrReporter reporter;
    SetErrorReporter(&reporter);
    LoggerAssertionPresenter presenter(&Logger::Instance());
    ScopedAssertionPresenter scope(&presenter);
    report();
}

TEST(LoggerPresenterDeathTest, FatalHeadlinesReachTheReporter)
{
    // Lambdas without captures convert to plain function pointers, so a row can hold its own
    // report call.
    struct Case {
        void (*report)();
        const char* message;
    };
    const Case cases[] = {
        {[] { ReportFatalError("pMem", "libs/heap/NewCustom", 105, 0, "Failed to allocate %llu bytes", 8ull); },
         "libs/heap/NewCustom(105): pMem - Failed to allocate 8 bytes"},
        {[] { ReportFatalMessage("libs/x", 4, 0, "only %s", "message"); }, "libs/x(4): only message"},
        {[] { ReportFatalError("ready", "libs/y", 5, 0, nullptr); }, "libs/y(5): ready - Fatal error occured!"},
        {[] { ReportFatalMessage("libs/z", 6, 0, nullptr); }, "libs/z(6): Fatal error occured!"},
        // A '%' in the formatted text or in the expression reaches the message unchanged.
        {[] { ReportFatalError("a%sb", "libs/w", 7, 0, "100%% of %s", "x%d"); }, "libs/w(7): a%sb - 100% of x%d"},
    };
    for (const Case& c : cases) {
        // The square brackets are escaped here by hand, because the loop below leaves them alone.
        const std::string expected = "MESSAGE\\[" + std::string(c.message) + "\\]\n";
        std::string pattern;
        for (char ch : expected) {
            // Only these three characters are escaped. A new case whose message holds another
            // pattern character, such as '+' or '.', needs it added here.
            if (std::strchr("()%", ch) != nullptr) {
                pattern += '\\';
            }
            pattern += ch;
        }
        // The pattern has no anchors, since the call stack follows the message.
        EXPECT_EXIT(UnderLoggerPresenter(c.report), testing::KilledBySignal(SIGABRT), pattern) << c.message;
    }
}

TEST(LoggerPresenterDeathTest, FatalReportCarriesTheCallStackOfTheFailingSite)
{
    // The frame line must come straight after the header, so a reporting function left on top of
    // the stack would fail the match.
    EXPECT_EXIT(UnderLoggerPresenter(&AssertTestFailsHere), testing::KilledBySignal(SIGABRT),
                "libs/systemheap/CRTHeapAllocatorProxy\\(30\\): mem != nullptr - Failed to allocate 12 bytes\n"
                ",-- callstack \\(Thread: [0-9]+ [^)]*\\) \\(Main function: [0-9A-F]+\\) -+\n"
                "\\| [0-9A-F]{12}, [^:]*: AssertTestFailsHere\\(\\) \\+ [0-9]+\n");
}

// An allocator that never has memory, to make the sequence's own report.
class EmptyAllocator final : public IAllocator {
public:
    // Returning null makes the code that asked for the memory raise its own report, with an
    // expression and path different from those of the system heap.
    void* Alloc(size_t) override { return nullptr; }
    void* AllocAligned(size_t, uint32_t, size_t, uint32_t) override { return nullptr; }
    void Free(void*) override {}
    void Free(void*, uint32_t) override {}
    void CaptureCallStack(void**, uint32_t) override {}
};

// The heap's fatal reports start their call stack at the failing site (the allocating function,
// here operator new), with none of the heap's reporting functions above it.
TEST(LoggerPresenterDeathTest, HeapFatalReportStartsAtTheFailingSite)
{
    // An ordinary if, so the body is still compiled when the floor is absent and only skipped at
    // run time.
    if (!MRV_RUNTIME_FLOOR) {
        GTEST_SKIP() << "needs the replaced operators and the heap's hooks of the runtime floor";
    }
    // The texts are pattern fragments with their brackets already escaped, unlike the plain
    // messages of the headline test.
    struct Case {
        void (*report)();
        const char* message;
        const char* firstFrame;
        const char* caller;  // the frame after the first, when it has a name
    };
    const Case cases[] = {
        {[] { AssertTestAllocatesTooMuch(); },
         "libs/systemheap/CRTHeapAllocatorProxy\\(37\\): mem != nullptr - Failed to allocate 9223372036854775807 bytes",
         "operator new\\(unsigned long\\)", "AssertTestAllocatesTooMuch\\(\\)"},
        {[] {
             // The argument is evaluated first, so the new allocator's own memory comes from the
             // allocators already in place. It is not popped or deleted, because the child process
             // aborts.
             GetAllocatorStack()->PushAllocator(new EmptyAllocator);
             AssertTestAllocatesFromAFailingAllocator();
         },
         "libs/heap/NewCustom\\(105\\): pMem - Failed to allocate 64 bytes with alignment 16",
         "operator new\\(unsigned long\\)", "AssertTestAllocatesFromAFailingAllocator\\(\\)"},
        {[] { AssertTestReportsPoolMisuse(); },
         "libs/heap/SmallBlockPool\\(121\\): used bit set - Small block released twice",
         "AssertTestReportsPoolMisuse\\(\\)", nullptr},
    };
    for (const Case& c : cases) {
        // Excluding the line break keeps the module part from running on into the next frame's
        // line.
        const std::string frame = "\\| [0-9A-F]{12}, [^:\n]*: ";
        std::string pattern =
            std::string(c.message) + "\n,-- callstack [^\n]*\n" + frame + c.firstFrame + " \\+ [0-9]+\n";
        // The pool case gives no caller, because the frame below it is a lambda that may have no
        // name.
        if (c.caller != nullptr) {
            pattern += frame + c.caller;
        }
        EXPECT_EXIT(UnderLoggerPresenter(c.report), testing::KilledBySignal(SIGABRT), pattern) << c.message;
    }
}

TEST(LoggerPresenterDeathTest, FatalWithoutReporterAbortsWithoutOutput)
{
    // The empty pattern between ^ and $ demands that stderr stays silent. The reporter is cleared
    // inside the child, whatever was installed before.
    EXPECT_EXIT(
        {
            SetErrorReporter(nullptr);
            LoggerAssertionPresenter presenter(&Logger::Instance());
            ScopedAssertionPresenter scope(&presenter);
            ReportFatalError("pMem", "libs/heap/NewCustom", 105, 0, "Failed");
        },
        testing::KilledBySignal(SIGABRT), "^$");
}

TEST(LoggerPresenterDeathTest, BreakTrapsIntoTheCrashHandler)
{
    if (!MRV_RUNTIME_FLOOR) {
        GTEST_SKIP() << "needs the crash handlers of the runtime floor";
    }
    // The text comes from the crash handler, not from Break's arguments: the trap raises SIGILL,
    // and the handler passes that signal to the installed reporter.
    EXPECT_EXIT(UnderLoggerPresenter([] {
                    va_list none{};
                    GetActiveAssertPresenter()->Break("b", "f", 1, nullptr, none);
                }),
                testing::KilledBySignal(SIGILL), "MESSAGE\\[Signal Illegal instruction \\(Illegal instruction\\)\\]");
}

TEST(LoggerPresenter, NonFatalReportBecomesALogEntryWithTheCallStack)
{
    Logger& logger = Logger::Instance();
    // The output switch belongs to the shared logger, so its old state is remembered for the tests
    // that follow.
    const bool was = logger.OutputEnabled();
    logger.SetOutputEnabled(true);
    std::string text;
    {
        LoggerAssertionPresenter presenter(&logger);
        ScopedAssertionPresenter scope(&presenter);
        test::StderrCapture capture;
        AssertTestReportsHere();
        // Read while the capture still exists, as it ends with this block.
        text = capture.Text();
    }
    // Restored before the first ASSERT, so an early return cannot leave the output switched on.
    logger.SetOutputEnabled(was);
    const std::vector<std::string> lines = test::SplitLines(text);
    // The least possible entry has four lines: the message, the header, one frame and the footer.
    ASSERT_GE(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], "[MAIN] x > 0 - x is -1");
    EXPECT_EQ(lines[1].rfind(",-- callstack (Thread: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[2].find(": AssertTestReportsHere() + "), std::string::npos) << lines[2];
    EXPECT_EQ(text.find("file.cpp"), std::string::npos) << "the location is not part of the entry";
}

TEST(HeapHooks, HeapFatalReportsGoThroughTheActivePresenter)
{
    if (!MRV_RUNTIME_FLOOR) {
        GTEST_SKIP() << "the first initialiser registers the heap's hooks";
    }
    // No scope is installed, so the default presenter answers with the same banner layout as a
    // direct fatal report.
    EXPECT_EXIT(HeapReportFatal("mem != nullptr", "libs/systemheap/CRTHeapAllocatorProxy", 37, 0,
                                "Failed to allocate 99 bytes"),
                testing::KilledBySignal(SIGABRT),
                "^\\*\\* FATAL ERROR \\*\\*Failed to allocate 99 bytes\n"
                "libs/systemheap/CRTHeapAllocatorProxy\\(37\\): mem != nullptr\n$");
    EXPECT_TRUE(HeapIsMainThread());
    // Starts as true, so the check below passes only if the thread really stored false.
    bool onOther = true;
    std::thread([&] { onOther = HeapIsMainThread(); }).join();
    EXPECT_FALSE(onOther);
}

}  // namespace
}  // namespace mrv

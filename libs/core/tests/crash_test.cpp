// The crash road end to end: a child program crashes and must print the signal line and the
// resolved call-stack report through its error reporter, without allocating, and die by the
// signal; crash guards in this process; the signal table and handler installation.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include "core/crash/CrashException.h"
#include "core/crash/CrashGuard.h"
#include "core/crash/CrashHandler.h"
#include "core/thread/Thread.h"
#include "core/tests/RuntimeTestSupport.h"

namespace mrv {
namespace {

using test::ChildResult;
using test::NmSymbolValue;
using test::RunChild;
using test::SplitLines;

// Runs a probe program in a chosen crash mode and checks how it dies and what it writes to its
// error stream. The text is split into a message line, a header, frame lines and a footer, and the
// tests compare these with the child's process id and with symbol addresses taken from nm. The
// guard tests crash inside this process instead: a guard is pushed, setjmp marks the return point,
// and the filter's answer decides between resuming there and dying by the signal. The remaining
// tests check the signal texts and the installed handlers, which the last one removes and must put
// back.
const std::string kProbe = MRV_RUNTIME_PROBE;
// One backtick and 78 dashes make 79 characters, the same width ParseHeader demands of the header
// line.
const std::string kFooter = "`" + std::string(78, '-');

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would end only the helper and the test would go on.
#define SKIP_WITHOUT_FLOOR()                                                          \
    if (!MRV_RUNTIME_FLOOR) {                                                         \
        GTEST_SKIP() << "needs the runtime floor (crash handlers, thread creation)"; \
    }

struct Header {
    unsigned long long thread = 0;
    std::string name;
    unsigned long long mainFunction = 0;
};

// Accepts a header such as ",-- callstack (Thread: 123 Worker-7) (Main function: 401220) ---" when
// dashes pad it to exactly 79 characters. The thread number is read as decimal and the main
// address as upper-case hex. The name ends at the first closing parenthesis, so it cannot contain
// one.
bool ParseHeader(const std::string& line, Header& header)
{
    static const std::regex pattern(R"(^,-- callstack \(Thread: (\d+) ([^)]*)\) \(Main function: ([0-9A-F]+)\) -+$)");
    std::smatch m;
    if (line.size() != 79 || !std::regex_match(line, m, pattern)) {
        return false;
    }
    header.thread = std::stoull(m[1]);
    header.name = m[2];
    header.mainFunction = std::stoull(m[3], nullptr, 16);
    return true;
}

// Module and symbol are empty when the line lacks them, and offset is -1, which no parsed line can
// give because the pattern takes digits without a sign.
struct FrameLine {
    unsigned long long address = 0;
    std::string module;
    std::string symbol;
    long long offset = -1;
};

// Splits "| 000000401234, probe: Run(int) + 20" into address 0x401234, module "probe", symbol
// "Run(int)" and offset 20. The address is hex with at least 12 digits, the offset decimal. The
// module stops at the first colon, so a symbol may contain "::", and the symbol matches as little
// as possible so that a trailing " + 20" goes to the offset.
bool ParseFrame(const std::string& line, FrameLine& frame)
{
    static const std::regex pattern(R"(^\| ([0-9A-F]{12,})(?:, ([^:]+))?(?:: (.*?))?(?: \+ (\d+))?$)");
    std::smatch m;
    if (!std::regex_match(line, m, pattern)) {
        return false;
    }
    frame.address = std::stoull(m[1], nullptr, 16);
    frame.module = m[2];
    frame.symbol = m[3];
    frame.offset = m[4].matched ? std::stoll(m[4]) : -1;
    return true;
}

// The report of a child: the message line, the header, the frames and the footer.
struct Report {
    std::string message;
    Header header;
    std::vector<FrameLine> frames;
};

// Returns its result through the reference because gtest's ASSERT macros need a void function.
// Zero frames are accepted here; a test that needs some asks for them itself.
void ParseReport(const std::string& text, Report& report)
{
    const std::vector<std::string> lines = SplitLines(text);
    ASSERT_GE(lines.size(), 3u) << text;
    report.message = lines[0];
    ASSERT_TRUE(ParseHeader(lines[1], report.header)) << lines[1];
    size_t i = 2;
    for (; i < lines.size() && lines[i].rfind("| ", 0) == 0; ++i) {
        FrameLine frame;
        ASSERT_TRUE(ParseFrame(lines[i], frame)) << lines[i];
        report.frames.push_back(frame);
    }
    // Guards the next line's index: a report cut off before its footer ends the loop with i equal
    // to the line count.
    ASSERT_LT(i, lines.size()) << text;
    EXPECT_EQ(lines[i], kFooter);
}

// Runs the probe in mode, which must die by signal after printing a whole report.
void RunReportingProbe(const char* mode, int signal, ChildResult& child, Report& report)
{
    child = RunChild({kProbe, mode});
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(child.err.find("TRIPWIRE"), std::string::npos) << child.err;
    EXPECT_TRUE(child.KilledBy(signal)) << "status " << child.status << "\n" << child.err;
    // A failed ASSERT in ParseReport leaves only that function, so the wrapper is needed to stop
    // here too. The tests wrap their calls to this function for the same reason.
    ASSERT_NO_FATAL_FAILURE(ParseReport(child.err, report));
}

TEST(CrashRoad, NullDereferenceIsReportedWithResolvedFramesAndEndsBySignal)
{
    SKIP_WITHOUT_FLOOR();
    ChildResult child;
    Report report;
    ASSERT_NO_FATAL_FAILURE(RunReportingProbe("null", SIGSEGV, child, report));
    EXPECT_EQ(report.message, "Signal Segmentation fault (Invalid pointer access)");
    // On Linux the main thread's id equals the process id, so this shows that the crash was
    // attributed to the main thread.
    EXPECT_EQ(report.header.thread, static_cast<unsigned long long>(child.pid));
    EXPECT_EQ(report.header.name, "OS Main");
    unsigned long long mainValue = 0;
    ASSERT_TRUE(NmSymbolValue(kProbe, "main", mainValue));
    // nm lists the address from the symbol table, so the two agree only if the report counts its
    // addresses from the same base.
    EXPECT_EQ(report.header.mainFunction, mainValue);

    // The report starts at the faulting function and stops before main.
    ASSERT_GE(report.frames.size(), 2u);
    const FrameLine& top = report.frames[0];
    EXPECT_EQ(top.symbol, "crashprobe::DereferenceNull(int volatile*)");
    EXPECT_NE(top.module.find("core_runtime_probe"), std::string::npos);
    unsigned long long functionValue = 0;
    ASSERT_TRUE(NmSymbolValue(kProbe, "_ZN10crashprobe15DereferenceNullEPVi", functionValue));
    // An offset of -1 means none was printed; cast to unsigned in the subtraction below it would
    // give a meaningless address.
    ASSERT_GE(top.offset, 0);
    // Going back by the offset must land on the function's start: address 0x401234 with offset 20
    // gives 0x401220. The symbol is looked up by its mangled name because nm is asked for the raw
    // symbol, while the report prints the demangled one.
    EXPECT_EQ(top.address - static_cast<unsigned long long>(top.offset), functionValue);
    EXPECT_EQ(report.frames[1].symbol, "crashprobe::Run(char const*)");
    for (const FrameLine& frame : report.frames) {
        EXPECT_NE(frame.symbol, "main");
    }
}

// The thread's own stack is used up when the fault arrives, so the handler can run only on an
// alternate stack. A handler without one would die before it printed anything.
TEST(CrashRoad, StackOverflowOnACreatedThreadIsReportedOnTheAlternateStack)
{
    SKIP_WITHOUT_FLOOR();
    ChildResult child;
    Report report;
    ASSERT_NO_FATAL_FAILURE(RunReportingProbe("overflow", SIGSEGV, child, report));
    EXPECT_EQ(report.message, "Signal Segmentation fault (Invalid pointer access)");
    EXPECT_EQ(report.header.name, "Overflow");
    EXPECT_NE(report.header.thread, static_cast<unsigned long long>(child.pid));
    // A full record: 100 captured addresses less the handler's own frames.
    ASSERT_GE(report.frames.size(), 90u);
    for (const FrameLine& frame : report.frames) {
        EXPECT_EQ(frame.symbol, "crashprobe::Recurse(int)");
    }
}

TEST(CrashRoad, FatalReportReachesTheReporterAndAborts)
{
    SKIP_WITHOUT_FLOOR();
    ChildResult child;
    Report report;
    ASSERT_NO_FATAL_FAILURE(RunReportingProbe("fatal", SIGABRT, child, report));
    // 1099511627776 is 2 to the power of 40, one tebibyte in a single request.
    EXPECT_EQ(report.message,
              "libs/heap/NewCustom(105): pMem - Failed to allocate 1099511627776 bytes with alignment 16");
    ASSERT_GE(report.frames.size(), 1u);
    // The failing function must come first, so the frames of the reporting code itself may not
    // appear above it.
    EXPECT_EQ(report.frames[0].symbol, "crashprobe::FailAllocation()");
}

// Also without the runtime floor: the probe installs the crash handling itself.
TEST(CrashRoad, ExceptionLeavingAWorkerThreadIsReportedWithItsTypeTextAndThreadAndAborts)
{
    ChildResult child;
    Report report;
    ASSERT_NO_FATAL_FAILURE(RunReportingProbe("uncaught", SIGABRT, child, report));
    EXPECT_EQ(report.message, "Uncaught exception std::system_error (Invalid argument)");
    EXPECT_EQ(report.header.name, "Worker-7");
    EXPECT_NE(report.header.thread, static_cast<unsigned long long>(child.pid));
    // The stack is the throwing thread's, taken before any unwinding.
    bool thrower = false;
    // Runtime frames for throwing may lie above the thrower, so it is searched for at any position
    // rather than expected on top.
    for (const FrameLine& frame : report.frames) {
        thrower = thrower || frame.symbol == "crashprobe::ThrowFromWorker()";
    }
    EXPECT_TRUE(thrower) << child.err;
}

TEST(CrashRoad, FatalReportWithoutReporterAbortsWithoutOutput)
{
    SKIP_WITHOUT_FLOOR();
    const ChildResult child = RunChild({kProbe, "fatal-silent"});
    ASSERT_FALSE(child.timedOut);
    EXPECT_TRUE(child.KilledBy(SIGABRT)) << "status " << child.status;
    EXPECT_EQ(child.err, "");
}

TEST(CrashRoad, FaultInsideTheReporterEndsTheProcessInsteadOfLockingAgain)
{
    SKIP_WITHOUT_FLOOR();
    const ChildResult child = RunChild({kProbe, "reporter-crash"}, {}, 10000);
    // A handler that waited for a lock it already holds would hang, and the hang shows up as a
    // timeout instead of an exit status.
    ASSERT_FALSE(child.timedOut) << "the handler must not wait for its own lock";
    EXPECT_TRUE(child.KilledBy(SIGSEGV)) << "status " << child.status;
    // An exact match: the message line appears once, and no call stack follows it.
    EXPECT_EQ(child.err, "Signal Segmentation fault (Invalid pointer access)\n");
}

// The pointer itself is volatile, so the compiler has to load it and cannot assume that it is null
// and drop or replace the store in Crash.
int* volatile g_null = nullptr;

__attribute__((noinline)) void Crash() { *g_null = 7; }

struct GuardLog {
    int calls = 0;
    std::string message;
    bool accept = true;
};

// The return value decides what happens to the crash: true resumes at the guard's setjmp, false
// lets the signal end the process. The context check shows that the number given to Push arrives
// unchanged.
bool RecordingFilter(const CrashException& exception, void* userData, int64_t context)
{
    auto* log = static_cast<GuardLog*>(userData);
    ++log->calls;
    log->message = exception.Message();
    EXPECT_EQ(context, 42);
    return log->accept;
}

// Runs Crash() under a guard; returns setjmp's second value.
int CrashUnderGuard(GuardLog& log)
{
    CrashGuard guard;
    CrashGuard::Push(guard, &RecordingFilter, &log, 42);
    // setjmp returns 0 when called directly and 1 when the crash handling jumps back. Crash must
    // run only in the first case, otherwise the resumed code would crash again.
    const int taken = setjmp(guard.jumpBuffer);
    if (taken == 0) {
        Crash();
    }
    // Reached with or without a jump. The guard is a local that the chain refers to by address, so
    // it has to be off the chain before this function returns.
    CrashGuard::Pop(guard);
    return taken;
}

TEST(CrashGuardTest, AcceptingGuardResumesAtSetjmpAndLeavesTheRoadFree)
{
    SKIP_WITHOUT_FLOOR();
    GuardLog log;
    EXPECT_EQ(CrashUnderGuard(log), 1);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.message, "Signal Segmentation fault (Invalid pointer access)");
    EXPECT_EQ(CrashGuard::Innermost(), nullptr);
    // The crash road lock was given back: a second crash, on another thread, is handled too.
    GuardLog second;
    std::thread([&] { EXPECT_EQ(CrashUnderGuard(second), 1); }).join();
    EXPECT_EQ(second.calls, 1);
}

TEST(CrashGuardTest, InnermostGuardTakesTheCrash)
{
    SKIP_WITHOUT_FLOOR();
    GuardLog outerLog;
    CrashGuard outer;
    CrashGuard::Push(outer, &RecordingFilter, &outerLog, 42);
    GuardLog innerLog;
    EXPECT_EQ(CrashUnderGuard(innerLog), 1);
    // Popping the inner guard makes the outer one innermost again, even though the inner one was
    // left through a jump.
    EXPECT_EQ(CrashGuard::Innermost(), &outer);
    CrashGuard::Pop(outer);
    EXPECT_EQ(innerLog.calls, 1);
    EXPECT_EQ(outerLog.calls, 0);
}

TEST(CrashGuardTest, DecliningGuardLetsTheSignalEndTheProcess)
{
    SKIP_WITHOUT_FLOOR();
    // EXPECT_EXIT runs the block in a child process, so the signal ends that child and not the
    // test program.
    EXPECT_EXIT(
        {
            GuardLog log;
            log.accept = false;
            CrashUnderGuard(log);
        },
        testing::KilledBySignal(SIGSEGV), "");
}

TEST(CrashSignals, DescriptionsAreKeyedBySignalName)
{
    struct Case {
        int signal;
        const char* description;
    };
    const Case cases[] = {
        {SIGHUP, "Hangup detected"},
        {SIGILL, "Illegal instruction"},
        {SIGFPE, "Floating point exception"},
        {SIGBUS, "Bus error (bad memory access)"},
        {SIGSEGV, "Invalid pointer access"},
        {SIGSYS, "Bad system call"},
        // Linux numbers 10 and 12 are the user signals, not SIGBUS and SIGSYS.
        {10, "Unknown"},
        {12, "Unknown"},
        {SIGABRT, "Unknown"},
        {13, "Unknown"},
        {0, "Unknown"},
        {64, "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(CrashSignalDescription(c.signal), c.description) << c.signal;
    }
    EXPECT_STREQ(CrashSignalText(13), strsignal(13));
    // Text and description together form the message seen above: "Signal " plus "Segmentation
    // fault" plus " (Invalid pointer access)".
    EXPECT_STREQ(CrashSignalText(SIGSEGV), "Segmentation fault");
}

TEST(CrashSignals, HandlerIsInstalledOnTheAlternateStackAndRestoredToDefault)
{
    SKIP_WITHOUT_FLOOR();
    const int signals[] = {SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGHUP, SIGSYS};
    for (int s : signals) {
        struct sigaction current{};
        ASSERT_EQ(sigaction(s, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, &OnCrashSignal) << s;
        // SA_NODEFER leaves the signal unblocked while its handler runs, so a fault inside the
        // handler enters it again. Masking lets other flags be set without failing the check.
        EXPECT_EQ(current.sa_flags & (SA_ONSTACK | SA_NODEFER), SA_ONSTACK | SA_NODEFER) << s;
    }
    struct sigaction user{};
    ASSERT_EQ(sigaction(SIGUSR1, nullptr, &user), 0);
    // SIGUSR1 stands for the signals that crash handling must leave alone.
    EXPECT_EQ(user.sa_handler, SIG_DFL);

    RestoreDefaultSignalHandlers();
    for (int s : signals) {
        struct sigaction current{};
        ASSERT_EQ(sigaction(s, nullptr, &current), 0);
        EXPECT_EQ(current.sa_handler, SIG_DFL) << s;
    }
    // Handlers belong to the whole process, so they are put back for the tests that run after this
    // one.
    InstallCrashSignalHandlers();
    struct sigaction again{};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &again), 0);
    EXPECT_EQ(again.sa_handler, &OnCrashSignal);
}

}  // namespace
}  // namespace mrv

// Fatal and non-fatal reports and the two presenters.
#include "core/assert/Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/crash/CallStack.h"
#include "core/crash/CrashException.h"
#include "core/crash/CrashHandler.h"
#include "core/crash/ErrorReporter.h"
#include "core/log/Logger.h"
#include "core/text/TextBuffer.h"

namespace mrv {

namespace {

// Sends failed assertions and fatal errors to whichever presenter is active: one prints to stderr,
// the other builds a report with a call stack. The Report functions at the end collect their
// variable arguments and pass them on through g_activePresenter, which ScopedAssertionPresenter
// swaps for the length of a scope. Both ReportFatal methods end the process, while both
// ReportAssert methods return to the caller. The stack reports skip a fixed number of frames, so
// the functions on that path are kept out of line.
constinit StderrAssertPresenter g_stderrPresenter;
// Initialised from a constant address, so a report made while other globals are still being
// constructed already finds a presenter. The pointer does not own its target.
std::atomic<IAssertPresenter*> g_activePresenter{&g_stderrPresenter};

// Frames of the fatal road to leave out, so the report starts at ReportFatalError's caller:
// the capture, ReportFatal and ReportFatalError.
constexpr int kFatalRoadFrames = 3;
// The non-fatal road: the capture, ReportAssert, ReportAssertion.
constexpr int kAssertRoadFrames = 3;

// The expression "count > 0" with format "got %d" and 3 gives "count > 0 - got 3"; with a null
// format the fallback takes the place of the message. The args are used up by the formatting, so a
// caller must not format them again.
void ComposeHeadline(TextBuffer& out, const char* expression, const char* format, va_list args, const char* fallback)
{
    if (expression != nullptr) {
        out.Append(expression);
        out.Append(" - ");
    }
    if (format != nullptr) {
        out.AppendFormatV(format, args);
    } else {
        out.Append(fallback);
    }
}

// The message gets its own line before the location, as in "got 3" and then "a.cpp(12): count >
// 0". Without a format, only the location line is written.
void WriteStderrReport(const char* expression, const char* sourcePath, int line, const char* format, va_list args)
{
    if (format != nullptr) {
        std::vfprintf(stderr, format, args);
        std::fputc('\n', stderr);
    }
    if (expression != nullptr) {
        std::fprintf(stderr, "%s(%d): %s\n", sourcePath, line, expression);
    } else {
        std::fprintf(stderr, "%s(%d)\n", sourcePath, line);
    }
}

}  // namespace

IAssertPresenter* GetActiveAssertPresenter() { return g_activePresenter.load(std::memory_order_acquire); }

StderrAssertPresenter* GetDefaultAssertPresenter() { return &g_stderrPresenter; }

// The swap affects the whole process, not just this thread, and the presenter must outlive the
// scope. Scopes have to end in reverse order: if A replaced D and B replaced A, ending A first
// installs D, and ending B then brings A back.
ScopedAssertionPresenter::ScopedAssertionPresenter(IAssertPresenter* presenter)
    : m_previous(g_activePresenter.exchange(presenter, std::memory_order_acq_rel))
{
}

ScopedAssertionPresenter::~ScopedAssertionPresenter() { g_activePresenter.store(m_previous, std::memory_order_release); }

void StderrAssertPresenter::ReportAssert(const char* expression, const char* sourcePath, int line, const char* format,
                                         va_list args)
{
    WriteStderrReport(expression, sourcePath, line, format, args);
}

void StderrAssertPresenter::ReportFatal(const char* expression, const char* sourcePath, int line, int,
                                        const char* format, va_list args)
{
    std::fputs("** FATAL ERROR **", stderr);
    WriteStderrReport(expression, sourcePath, line, format, args);
    // abort need not flush open streams, so the text is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Prints and returns, so execution goes on, whereas LoggerAssertionPresenter::Break traps.
void StderrAssertPresenter::Break(const char* expression, const char* sourcePath, int line, const char* format,
                                  va_list args)
{
    ReportAssert(expression, sourcePath, line, format, args);
}

__attribute__((noinline)) void LoggerAssertionPresenter::ReportFatal(const char* expression, const char* sourcePath,
                                                                     int line, int skipFrames, const char* format,
                                                                     va_list args)
{
    IErrorReporter* reporter = GetErrorReporter();
    // With no reporter to take it, the report is not even composed and the process ends here.
    if (reporter == nullptr) {
        std::abort();
    }
    // The report is built in the crash reserve: a fatal report may come from inside the heap.
    // A thread already on the crash road (its reporter failed) builds it on the heap instead.
    const bool locked = LockCrashRoad();
    CallStackRecord record;
    // The caller's extra frames are added to the fixed ones: a skipFrames of 2 skips 5 in all,
    // while 0 or a negative value skips 3.
    record.count = CaptureCallStack(kFatalRoadFrames + (skipFrames > 0 ? skipFrames : 0), kCallStackCapacity,
                                    record.addresses);
    InlineText<1024> headline{TextBuffer::FixedTag{}};
    ComposeHeadline(headline, expression, format, args, "Fatal error occured!");
    if (locked) {
        CrashException exception(CrashException::Reserved{}, CrashException::FinishedText{}, record, sourcePath, line,
                                 headline.c_str());
        reporter->ReportError(exception);
    } else {
        CrashException exception(CrashException::FinishedText{}, record, sourcePath, line, headline.c_str());
        reporter->ReportError(exception);
    }
    // Done before abort so that its SIGABRT gets the default handling and does not start another
    // report.
    RestoreDefaultSignalHandlers();
    std::abort();
}

// The source path and line are ignored; the resolved call stack shows where the assertion failed.
// Unlike the fatal path, this one puts its frames in a heap-allocated vector.
__attribute__((noinline)) void LoggerAssertionPresenter::ReportAssert(const char* expression, const char*, int,
                                                                      const char* format, va_list args)
{
    InlineText<1024> entry;
    ComposeHeadline(entry, expression, format, args, "Assertion failed!");
    entry.AppendChar('\n');
    CallStackRecord record;
    // Captured directly in this method, because a helper in between would add a frame that
    // kAssertRoadFrames does not count.
    record.count = CaptureCallStack(kAssertRoadFrames, kCallStackCapacity, record.addresses);
    std::vector<StackFrame> frames;
    ResolveCallStack(record, frames);
    FormatCallStack(frames.data(), frames.size(), entry);
    if (m_logger != nullptr) {
        m_logger->Write(entry.c_str());
    }
}

void LoggerAssertionPresenter::Break(const char*, const char*, int, const char*, va_list) { __builtin_trap(); }

// A presenter's ReportFatal must never return: the compiler assumes the point after the call is
// not reached, so returning would be undefined behaviour.
__attribute__((noinline)) void ReportFatalError(const char* expression, const char* sourcePath, int line,
                                                int skipFrames, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    GetActiveAssertPresenter()->ReportFatal(expression, sourcePath, line, skipFrames, format, args);
    __builtin_unreachable();
}

// Calls the presenter directly and not through ReportFatalError, which keeps the path at the three
// frames that kFatalRoadFrames skips.
__attribute__((noinline)) void ReportFatalMessage(const char* sourcePath, int line, int skipFrames,
                                                  const char* format, ...)
{
    va_list args;
    va_start(args, format);
    GetActiveAssertPresenter()->ReportFatal(nullptr, sourcePath, line, skipFrames, format, args);
    __builtin_unreachable();
}

// The presenter may return here, so the argument list is closed and the caller carries on.
__attribute__((noinline)) void ReportAssertion(const char* expression, const char* sourcePath, int line,
                                               const char* format, ...)
{
    va_list args;
    va_start(args, format);
    GetActiveAssertPresenter()->ReportAssert(expression, sourcePath, line, format, args);
    va_end(args);
}

}  // namespace mrv

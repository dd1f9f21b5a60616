// The one fatal-report entry of the memory floor. The layers above register their reporter
// here (through the heap's hooks); until then a report goes to stderr and the process aborts.
#pragma once

namespace mrv {

// Ends the process with a fatal report; never returns.
using SystemHeapFatalFn = void (*)(const char* expression, const char* file, int line, int skipFrames,
                                   const char* message);

void SetSystemHeapFatalReporter(SystemHeapFatalFn fn);

// Calls the registered reporter, or writes "** FATAL ERROR **", the message and the location
// line to stderr; then aborts. Takes no lock and does not allocate. Callers reach it through one
// reporting function of their own, which the reporter leaves out of the call stack together with
// this one.
[[noreturn]] void SystemHeapReportFatal(const char* expression, const char* file, int line, int skipFrames,
                                        const char* message);

}  // namespace mrv

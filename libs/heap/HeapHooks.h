// Services the heap needs from the core runtime above it. The core registers them from its
// first static initialiser; until then the heap falls back to plain stderr + abort and to
// "no thread is the main thread".
#pragma once

#include <cstdint>

namespace mrv {

// Ends the process with a fatal report; never returns.
using HeapFatalReportFn = void (*)(const char* expression, const char* file, int line, int skipFrames,
                                   const char* message);
// True on the thread that currently holds the main-thread identity.
using HeapIsMainThreadFn = bool (*)();

void SetHeapFatalReporter(HeapFatalReportFn fn);
void SetHeapMainThreadTest(HeapIsMainThreadFn fn);

// The report's call stack starts at this function's caller.
[[noreturn]] void HeapReportFatal(const char* expression, const char* file, int line, int skipFrames,
                                  const char* message);
bool HeapIsMainThread();

}  // namespace mrv

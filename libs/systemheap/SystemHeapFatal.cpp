// Fatal-report hook of the memory floor and its stderr fallback.
#include "systemheap/SystemHeapFatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace mrv {
namespace {

// Constant-initialised, so it is usable from the first allocation of the process.
std::atomic<SystemHeapFatalFn> g_fatalReporter{nullptr};

void WriteAll(const char* text, size_t length) {
  while (length > 0) {
    ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written <= 0) {
      return;
    }
    text += written;
    length -= static_cast<size_t>(written);
  }
}

}  // namespace

void SetSystemHeapFatalReporter(SystemHeapFatalFn fn) { g_fatalReporter.store(fn, std::memory_order_release); }

__attribute__((noinline)) void SystemHeapReportFatal(const char* expression, const char* file, int line,
                                                     int skipFrames, const char* message) {
  if (SystemHeapFatalFn fn = g_fatalReporter.load(std::memory_order_acquire)) {
    fn(expression, file, line, skipFrames, message);
  }
  // Either no reporter yet, or one that returned against its contract: the heap cannot go on.
  // A stack buffer and write(2) keep this path free of allocation.
  char text[1024];
  int length;
  if (expression != nullptr) {
    length = std::snprintf(text, sizeof text, "** FATAL ERROR **%s\n%s(%d): %s\n", message ? message : "", file,
                           line, expression);
  } else {
    length = std::snprintf(text, sizeof text, "** FATAL ERROR **%s\n%s(%d)\n", message ? message : "", file, line);
  }
  if (length > 0) {
    WriteAll(text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1);
  }
  std::abort();
}

}  // namespace mrv

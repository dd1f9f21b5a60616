// Steady clock reading with an injectable source.
#include "core/time/SteadyClock.h"

#include <atomic>
#include <chrono>

namespace mrv {
namespace {

// Routes each clock reading through an optional replacement function, falling back to the steady
// clock while none is installed.
std::atomic<SteadyClockSource> g_source{nullptr};

}  // namespace

uint64_t SteadyNowNs() {
  // One load serves both test and call, so a concurrent swap cannot null the pointer in between.
  if (SteadyClockSource source = g_source.load(std::memory_order_acquire)) return source();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void SetSteadyClockSource(SteadyClockSource source) { g_source.store(source, std::memory_order_release); }

}  // namespace mrv

// Frame clock updates: restarts on the first update and whenever time would run backwards.
#include "core/time/FrameClock.h"

#include "core/time/SteadyClock.h"

namespace mrv {

FrameClock::UpdateResult FrameClock::Update() { return UpdateAt(SteadyNowNs()); }

FrameClock::UpdateResult FrameClock::UpdateAt(uint64_t t) {
  const int64_t ms = static_cast<int64_t>(t / 1000000u);
  if (NowMs() != 0 && t >= s_nowNs) {
    s_deltaNs = t - s_nowNs;
    // Two updates in the same nanosecond still advance time, so nobody divides by a zero delta.
    s_deltaSeconds = s_deltaNs == 0 ? 1e-6 : static_cast<double>(static_cast<long double>(s_deltaNs) * 1e-9L);
    s_nowMs.store(ms, std::memory_order_relaxed);
    s_nowNs = t;
  } else {
    s_nowNs = s_startNs = t;
    s_nowMs.store(ms, std::memory_order_relaxed);
    s_startMs = ms;
    s_deltaSeconds = 1e-6;
  }
  s_secondsSinceStart = static_cast<float>(static_cast<double>(t - s_startNs) * 1e-9);
  return {s_startNs, s_secondsSinceStart};
}

void FrameClock::Reset() {
  s_nowMs.store(0, std::memory_order_relaxed);
  s_startMs = 0;
  s_deltaSeconds = 0.0;
  s_nowNs = s_startNs = s_deltaNs = 0;
  s_secondsSinceStart = 0.0f;
}

}  // namespace mrv

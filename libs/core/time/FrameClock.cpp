// Frame clock updates: restarts on the first update and whenever time would run backwards.
#include "core/time/FrameClock.h"

#include "core/time/SteadyClock.h"

namespace mrv {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}  // namespace

FrameClock::UpdateResult FrameClock::Update() { return UpdateAt(SteadyNowNs()); }

// Only the main thread writes, so reading back its own stores needs no ordering.
FrameClock::UpdateResult FrameClock::UpdateAt(uint64_t t) {
  const int64_t ms = static_cast<int64_t>(t / 1000000u);
  const uint64_t lastNs = s_nowNs.load(kRelaxed);
  uint64_t startNs = s_startNs.load(kRelaxed);
  if (NowMs() != 0 && t >= lastNs) {
    const uint64_t deltaNs = t - lastNs;
    s_deltaNs.store(deltaNs, kRelaxed);
    // Two updates in the same nanosecond still advance time, so nobody divides by a zero delta.
    s_deltaSeconds.store(
        deltaNs == 0 ? 1e-6 : static_cast<double>(static_cast<long double>(deltaNs) * 1e-9L), kRelaxed);
    s_nowMs.store(ms, kRelaxed);
    s_nowNs.store(t, kRelaxed);
  } else {
    startNs = t;
    s_nowNs.store(t, kRelaxed);
    s_startNs.store(t, kRelaxed);
    s_nowMs.store(ms, kRelaxed);
    s_startMs.store(ms, kRelaxed);
    s_deltaSeconds.store(1e-6, kRelaxed);
  }
  const float seconds = static_cast<float>(static_cast<double>(t - startNs) * 1e-9);
  s_secondsSinceStart.store(seconds, kRelaxed);
  return {startNs, seconds};
}

void FrameClock::Reset() {
  s_nowMs.store(0, kRelaxed);
  s_startMs.store(0, kRelaxed);
  s_deltaSeconds.store(0.0, kRelaxed);
  s_nowNs.store(0, kRelaxed);
  s_startNs.store(0, kRelaxed);
  s_deltaNs.store(0, kRelaxed);
  s_secondsSinceStart.store(0.0f, kRelaxed);
}

}  // namespace mrv

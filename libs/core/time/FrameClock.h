// The process-wide frame clock: its milliseconds are what every subsystem reads as the
// current time. The main thread updates it once per rendered frame, just before rendering.
#pragma once

#include <atomic>
#include <cstdint>

namespace mrv {

class FrameClock {
 public:
  struct UpdateResult {
    uint64_t startNs;
    float secondsSinceStart;
  };

  // Reads the steady clock (SteadyNowNs) and advances the clock. Main thread only.
  static UpdateResult Update();
  // Advances the clock to t nanoseconds; a t below the last update restarts it.
  static UpdateResult UpdateAt(uint64_t t);
  // Back to "not started". For tests.
  static void Reset();

  // Milliseconds of the last update, 0 before the first. Readable on any thread.
  static int64_t NowMs() { return s_nowMs.load(std::memory_order_relaxed); }
  static int64_t StartMs() { return s_startMs; }
  static double DeltaSeconds() { return s_deltaSeconds; }
  static uint64_t NowNs() { return s_nowNs; }
  static uint64_t StartNs() { return s_startNs; }
  static uint64_t DeltaNs() { return s_deltaNs; }
  static float SecondsSinceStart() { return s_secondsSinceStart; }

 private:
  static inline std::atomic<int64_t> s_nowMs{0};
  static inline int64_t s_startMs = 0;
  static inline double s_deltaSeconds = 0.0;
  static inline uint64_t s_nowNs = 0;
  static inline uint64_t s_startNs = 0;
  static inline uint64_t s_deltaNs = 0;
  static inline float s_secondsSinceStart = 0.0f;
};

}  // namespace mrv

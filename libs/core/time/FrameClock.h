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

  // Values of the last update, 0 before the first. Readable on any thread (the render thread
  // reads them while the main thread updates): each value is atomic on its own, so a reader
  // on another thread may see one value of this frame beside another of the last.
  static int64_t NowMs() { return s_nowMs.load(std::memory_order_relaxed); }
  static int64_t StartMs() { return s_startMs.load(std::memory_order_relaxed); }
  static double DeltaSeconds() { return s_deltaSeconds.load(std::memory_order_relaxed); }
  static uint64_t NowNs() { return s_nowNs.load(std::memory_order_relaxed); }
  static uint64_t StartNs() { return s_startNs.load(std::memory_order_relaxed); }
  static uint64_t DeltaNs() { return s_deltaNs.load(std::memory_order_relaxed); }
  static float SecondsSinceStart() { return s_secondsSinceStart.load(std::memory_order_relaxed); }

 private:
  static inline std::atomic<int64_t> s_nowMs{0};
  static inline std::atomic<int64_t> s_startMs{0};
  static inline std::atomic<double> s_deltaSeconds{0.0};
  static inline std::atomic<uint64_t> s_nowNs{0};
  static inline std::atomic<uint64_t> s_startNs{0};
  static inline std::atomic<uint64_t> s_deltaNs{0};
  static inline std::atomic<float> s_secondsSinceStart{0.0f};
};

}  // namespace mrv

// A linear move of N doubles (3 for an offset, 4 for a rotation quaternion) over frame-clock
// milliseconds.
#pragma once

#include <array>
#include <cstdint>

namespace mrv {

template <int N>
struct TimedTransition {
  using Value = std::array<double, N>;

  uint64_t startTime = 0;
  Value start{};
  uint64_t endTime = 0;  // 0: no transition runs
  Value target{};

  // The target once the end time is reached (or none runs), the start value before the start
  // time, else the linear blend; the four-component form rounds the fraction to a float.
  Value ValueAt(uint64_t now) const {
    if (endTime == 0 || now >= endTime) return target;
    if (now < startTime) return start;
    double t = double(now - startTime) / double(endTime - startTime);
    if constexpr (N == 4) t = double(float(t));
    Value out;
    for (int i = 0; i < N; ++i) out[i] = start[i] + (target[i] - start[i]) * t;
    return out;
  }

  // Starts a move from the value at now; a duration of 0 or less jumps.
  void SetTarget(const Value& value, int32_t durationMs, uint64_t now) {
    if (durationMs > 0) {
      start = ValueAt(now);
      startTime = now;
      target = value;
      endTime = now + uint64_t(durationMs);
    } else {
      target = value;
      endTime = 0;
    }
  }
};

}  // namespace mrv

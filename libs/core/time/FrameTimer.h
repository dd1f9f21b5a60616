// Frame statistics over a sliding window of frames: frame rate, logic tick rate, render and
// idle times. The frame loop owns one and the render thread another.
#pragma once

#include <cstdint>
#include <vector>

namespace mrv {

// The rates a frame-rate display shows, copied from a timer as one value.
struct FrameRates {
  float fps = 0.0f;
  uint64_t interval = 0;
  int32_t averageFps = 0;
  int32_t maximumFps = 0;
  int32_t minimumFps = 0;
  uint32_t window = 0;
};

class FrameTimer {
 public:
  static constexpr uint32_t kDefaultWindow = 15;

  FrameTimer();

  // Clears the since-reset averages and extremes; the rings stay.
  void Reset();
  void BeginFrame(uint64_t nowNs);
  void EndFrame(uint64_t nowNs);
  // Records the current frame's interval, render and idle times.
  void AddSample();
  // Records ticksThisFrame and clears it.
  void AddTickSample();
  // Resizes the rings to n entries, filled from the current averages. n must be at least 1;
  // false (nothing changed) otherwise.
  bool SetSampleCount(uint32_t n);
  FrameRates Rates() const { return {fps, interval, averageFps, maximumFps, minimumFps, window}; }

  float fps = 0.0f;
  float logicRate = 0.0f;
  int32_t averageFps = 0;
  int32_t minimumFps = 0;
  int32_t maximumFps = 0;
  uint32_t ticksThisFrame = 0;
  std::vector<uint64_t> intervals;
  std::vector<uint64_t> renderTimes;
  std::vector<uint64_t> idleTimes;
  std::vector<uint32_t> ticksPerFrame;
  uint32_t samplePosition = 0;
  uint32_t tickPosition = 0;
  uint32_t window = kDefaultWindow;
  float averageIntervalMs = 0.0f;
  uint32_t averageCount = 0;
  uint64_t frameStart = 0;
  uint64_t renderEnd = 0;
  uint64_t renderTime = 0;
  uint64_t idleTime = 0;
  float averageRenderMs = 0.0f;
  float averageIdleMs = 0.0f;
  uint64_t previousFrameStart = 0;
  uint64_t interval = 0;
};

}  // namespace mrv

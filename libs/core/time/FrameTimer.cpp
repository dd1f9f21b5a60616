// Frame statistics.
#include "core/time/FrameTimer.h"

#include <numeric>

namespace mrv {
namespace {

// Turns timestamps supplied by the caller into frame statistics smoothed over rings of window
// entries. BeginFrame and EndFrame leave one frame's interval, render and idle times in members,
// which AddSample then stores in the rings and averages. AddTickSample does the same for logic
// ticks but divides into the intervals ring, so both must run once per frame for the two rings to
// cover the same span.
template <typename T>
uint64_t Sum(const std::vector<T>& ring) {
  return std::accumulate(ring.begin(), ring.end(), uint64_t{0});
}

}  // namespace

FrameTimer::FrameTimer()
    : intervals(kDefaultWindow, 0), renderTimes(kDefaultWindow, 0), idleTimes(kDefaultWindow, 0),
      ticksPerFrame(kDefaultWindow, 0) {}

void FrameTimer::Reset() {
  averageFps = 0;
  // Starts at the int32 maximum so that the first measured rate can lower it.
  minimumFps = 2147483647;
  maximumFps = 0;
  averageIntervalMs = 0.0f;
  averageCount = 0;
}

void FrameTimer::BeginFrame(uint64_t now) {
  previousFrameStart = frameStart;
  frameStart = now;
  interval = now - previousFrameStart;
  idleTime = now - renderEnd;
}

void FrameTimer::EndFrame(uint64_t now) {
  renderEnd = now;
  renderTime = now - frameStart;
}

void FrameTimer::AddSample() {
  intervals[samplePosition] = interval;
  renderTimes[samplePosition] = renderTime;
  idleTimes[samplePosition] = idleTime;
  samplePosition = (samplePosition + 1) % window;

  const uint64_t count = intervals.size();
  averageRenderMs = static_cast<float>(Sum(renderTimes) / count) * 1e-6f;
  averageIdleMs = static_cast<float>(Sum(idleTimes) / count) * 1e-6f;

  const uint64_t intervalSum = Sum(intervals);
  // A smaller sum would give an integer mean of 0 ns and a division by zero.
  if (intervalSum >= count) {
    fps = 1e9f / static_cast<float>(intervalSum / count);
    if (fps > static_cast<float>(maximumFps)) maximumFps = static_cast<int32_t>(fps);
    if (fps < static_cast<float>(minimumFps)) minimumFps = static_cast<int32_t>(fps);
  } else if (minimumFps > maximumFps) {
    maximumFps = static_cast<int32_t>(fps);
  }

  // Whole milliseconds feed a running mean: after two frames averaging 16, a 19 ms frame gives (19
  // + 2 * 16) / 3 = 17, and averageFps becomes 1000 / 17 = 58.
  const float intervalMs = static_cast<float>(interval / 1000000u);
  averageIntervalMs = (intervalMs + static_cast<float>(averageCount) * averageIntervalMs) /
                      static_cast<float>(averageCount + 1);
  ++averageCount;
  if (averageIntervalMs >= 1.0f) averageFps = 1000 / static_cast<int32_t>(averageIntervalMs);
}

void FrameTimer::AddTickSample() {
  ticksPerFrame[tickPosition] = ticksThisFrame;
  tickPosition = (tickPosition + 1) % window;
  ticksThisFrame = 0;
  const uint64_t tickSum = Sum(ticksPerFrame);
  if (tickSum == 0) {
    logicRate = 0.0f;
    return;
  }
  // Nanoseconds per tick: 300,000,000 ns over 15 ticks gives 20,000,000, hence a rate of 50.
  const float r = static_cast<float>(Sum(intervals)) / static_cast<float>(tickSum);
  if (r >= 1.0f) logicRate = 1e9f / r;
}

bool FrameTimer::SetSampleCount(uint32_t n) {
  if (n == 0) return false;
  const uint64_t frameNs = fps > 0.0f ? static_cast<uint64_t>(1e9f / fps) : 0;
  const uint64_t renderNs = static_cast<uint64_t>(averageRenderMs * 1e6f);
  const uint64_t idleNs = static_cast<uint64_t>(averageIdleMs * 1e6f);
  const float meanTicks = static_cast<float>(Sum(ticksPerFrame)) / static_cast<float>(window);

  intervals.assign(n, frameNs);
  renderTimes.assign(n, renderNs);
  idleTimes.assign(n, idleNs);
  ticksPerFrame.resize(n);
  // Carrying the fraction forward preserves the mean: 0.5 ticks per frame fills the ring with 0,
  // 1, 0, 1.
  float carry = 0.0f;
  for (uint32_t& entry : ticksPerFrame) {
    entry = static_cast<uint32_t>(carry + meanTicks);
    carry = carry + meanTicks - static_cast<float>(entry);
  }
  // The old positions could lie beyond the end of a smaller ring.
  samplePosition = 0;
  tickPosition = 0;
  window = n;
  return true;
}

}  // namespace mrv

/*
 * Maps elapsed time to a frame and a fraction through it, using a table of frame start ticks.
 * SetDurations builds that table and has to run before the lookups, which otherwise find no
 * frames. PairNow reads the clock, has FrameAt place the time and NextFrame choose the frame that
 * follows, passing both the same loop settings.
 */
#include "client/scene/animation/FrameSetLoadTask.h"

#include <algorithm>
#include <cmath>

#include "client/renderer/core/AnimationClock.h"

#include "client/scene/animation/KeyframeSet.h"

namespace mrv {

// Durations 3, 5, 2 give starts 0, 3, 8 and a total of 10.
void FrameSetLoadTask::SetDurations(const std::vector<int32_t>& ticks)
{
    durations = ticks;
    frameCount = uint32_t(ticks.size());
    startTicks.assign(ticks.size(), 0);
    uint32_t at = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
        startTicks[i] = at;
        at += uint32_t(ticks[i]);
    }
    totalTicks = int32_t(at);
}

// Counted in ticks with a keyframe set, in frames without one.
uint32_t FrameSetLoadTask::Length() const
{
    if (keyframeSet) return uint32_t(keyframeSet->endTick) - uint32_t(keyframeSet->startTick);
    return frameCount;
}

// loopBack counts frames from the end; outside 1 to the frame count it means no loop, -1.
int32_t FrameSetLoadTask::LoopSection(int32_t loopBack) const
{
    const uint32_t n = uint32_t(startTicks.size());
    return loopBack >= 1 && uint32_t(loopBack) <= n ? loopBack : -1;
}

FramePosition FrameSetLoadTask::FrameAt(uint64_t elapsedNs, int32_t loopBack, int32_t mode) const
{
    const uint32_t n = uint32_t(startTicks.size());
    if (n == 0) return {};
    // Saturates, because converting a float beyond the uint32_t range is undefined.
    const auto truncate = [](float v) { return v >= 4294967040.0f ? 0xFFFFFFFFu : uint32_t(v); };
    // One tick is 20 ms.
    float t = float(elapsedNs) * 5e-8f;
    uint32_t k = truncate(t);
    const int32_t lb = LoopSection(loopBack);
    const uint32_t total = uint32_t(totalTicks);
    if (lb == -1 || mode == 2) {
        if (k >= total) return {n - 1, 1.0f};
    } else {
        const uint32_t loopStart = startTicks[n - uint32_t(lb)];
        if (k > loopStart) {
            const uint32_t loopLength = total - loopStart;
            // With durations 3, 5, 2 and loopBack 2, tick 12 becomes 3 + 9 mod 7 = 5: frame 1,
            // fraction 0.4. A zero-length loop would make fmod return NaN.
            t = loopLength == 0 ? float(loopStart)
                                : float(loopStart) + std::fmod(t - float(loopStart), float(loopLength));
            k = truncate(t);
        }
    }
    uint32_t i = 1;
    while (i < n && k >= startTicks[i]) ++i;
    const uint32_t f = i - 1;
    const uint32_t a = startTicks[f];
    const uint32_t b = f < n - 1 ? startTicks[f + 1] : total;
    if (b == a) return {f, 0.0f};
    return {f, (t - float(a)) / float(b - a)};
}

int32_t FrameSetLoadTask::NextFrame(uint32_t f, int32_t loopBack, int32_t mode, bool wrapToStart) const
{
    const uint32_t n = uint32_t(startTicks.size());
    if (f + 1 < n) return int32_t(f + 1);
    const int32_t lb = LoopSection(loopBack);
    // wrapToStart counts only without a valid loop section.
    if (lb == -1) return wrapToStart && n > 0 ? 0 : kNoNextFrame;
    if (mode == 2) return kNoNextFrame;
    return int32_t(n - uint32_t(lb));
}

FramePairPosition FrameSetLoadTask::PairNow(uint64_t startTimeNs, int32_t loopBack, int32_t mode,
                                            bool wrapToStart) const
{
    const uint64_t now = AnimationClock::NowNs();
    FramePairPosition pair;
    // A start time still ahead counts as zero elapsed instead of wrapping the unsigned difference.
    pair.at = FrameAt(std::max(now, startTimeNs) - startTimeNs, loopBack, mode);
    pair.next = NextFrame(pair.at.frame, loopBack, mode, wrapToStart);
    return pair;
}

}  // namespace mrv

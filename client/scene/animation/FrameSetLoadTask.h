// A loaded animation sequence: its frame timing (durations, start ticks, total), the two bytes
// it hands the Animator, its frames (decoded, or baked for data version 21 on) or, for skeletal
// data, its keyframe set and per-tick samples; and the time-to-frame sampling of the layers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/scene/animation/KeyframeSet.h"

namespace mrv {

class BakedFrame;
class Frame;

// A frame index and the fraction of the way to the frame after it.
struct FramePosition {
    uint32_t frame = 0;
    float fraction = 0.0f;
};
// The position and the frame after it (FrameSetLoadTask::kNoNextFrame for none).
struct FramePairPosition {
    FramePosition at;
    int32_t next = -1;
};

class FrameSetLoadTask {
public:
    static constexpr int32_t kNoNextFrame = -1;
    // Data of this version and later is baked.
    static constexpr int32_t kFirstBakedVersion = 21;

    // Stores the durations and derives the frame count, the start ticks and the total.
    void SetDurations(const std::vector<int32_t>& ticks);
    // Duration of frame i in ticks; 0 beyond the durations.
    uint32_t Duration(uint32_t i) const { return i < durations.size() ? uint32_t(durations[i]) : 0u; }
    bool IsSkeletal() const { return keyframeSet != nullptr; }
    // The sequence's length: last - first keyframe for skeletal data, else the frame count.
    uint32_t Length() const;
    // Frame and fraction at elapsedNs on the animation clock. A loop-back count outside 1..n
    // counts as no loop section; a loop section of zero length holds at its start.
    FramePosition FrameAt(uint64_t elapsedNs, int32_t loopBack, int32_t mode) const;
    // The frame after f, or kNoNextFrame.
    int32_t NextFrame(uint32_t f, int32_t loopBack, int32_t mode, bool wrapToStart) const;
    // Both at the animation clock's current time for a sequence started at startTimeNs (a time
    // after the clock gives elapsed 0).
    FramePairPosition PairNow(uint64_t startTimeNs, int32_t loopBack, int32_t mode, bool wrapToStart) const;
    // loopBack when it names a loop section of this sequence's frames, else -1.
    int32_t LoopSection(int32_t loopBack) const;

    uint32_t frameCount = 0;
    std::vector<int32_t> durations;
    std::vector<uint32_t> startTicks;
    int32_t totalTicks = 0;
    uint8_t partFlag = 0;
    uint8_t partBlendMode = 2;
    // Per frame; null where a frame has no data. Decoded frames below kFirstBakedVersion.
    std::vector<std::shared_ptr<Frame>> frames;
    std::vector<std::shared_ptr<BakedFrame>> bakedFrames;
    int32_t dataVersion = 0;
    std::shared_ptr<KeyframeSet> keyframeSet;
    // Skeletal data: sample k holds the bone poses at tick k.
    std::vector<std::vector<BonePose>> samples;
};

using SequenceAnimData = FrameSetLoadTask;
using LoadedSequence = FrameSetLoadTask;

}  // namespace mrv

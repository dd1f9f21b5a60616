// A loaded animation sequence: its frame timing (durations, start ticks, total), the two bytes
// it hands the Animator, its frames (decoded, or baked for data version 21 on) or, for skeletal
// data, its keyframe set and per-tick samples; the time-to-frame sampling of the layers; and its
// preparation on an asset worker: frames baked serially, or a keyframe set sampled per tick on
// the shared thread pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "client/animation/KeyframeSet.h"
#include "client/renderer/lighting/AnimatorState.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

class BakedFrame;
class Frame;
class ThreadPool;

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
    static constexpr int32_t kPoolCapacity = 4096;

    FrameSetLoadTask() = default;
    // Waits for every sampling job posted for the task before anything is freed.
    ~FrameSetLoadTask();
    FrameSetLoadTask(const FrameSetLoadTask&) = delete;
    FrameSetLoadTask& operator=(const FrameSetLoadTask&) = delete;

    // Without a keyframe set the frames are baked here (DecodeSerially); with one the set is
    // sampled per tick on the shared pool (PrepareParallel, PostParallelJobs).
    static void Run(FrameSetLoadTask& task, const std::vector<std::shared_ptr<Frame>>& frames,
                    const std::vector<int32_t>& counts, const LabelCentroids& centroids,
                    const std::shared_ptr<KeyframeSet>& keyframeSet);
    // One baked frame per frame, each built with the running total including it; the result is
    // marked as baked data (kFirstBakedVersion) and its two animator bytes come from the frames
    // (alpha: every part; colour: HSL colour animation, else none).
    static void DecodeSerially(FrameSetLoadTask& task, const std::vector<std::shared_ptr<Frame>>& frames,
                               const std::vector<int32_t>& counts, const LabelCentroids& centroids);
    static void PrepareParallel(FrameSetLoadTask& task, const std::vector<std::shared_ptr<Frame>>& frames,
                                const std::vector<int32_t>& counts);
    // Samples ticks 0 to the set's end tick, one range per pool thread, and returns when every
    // range is done. A range the pool refuses (it is stopping) is sampled on this thread. pool:
    // null for "TPSingleton" (made on first use).
    static void PostParallelJobs(FrameSetLoadTask& task, const std::shared_ptr<KeyframeSet>& keyframeSet,
                                 ThreadPool* pool = nullptr);
    // The bones each tick of the set samples: its bind pose's; 0 without skeleton or bind pose.
    static uint32_t SampledBoneCount(const KeyframeSet& keyframeSet);

    // Test hooks: on the preparing thread as DecodeSerially or PrepareParallel starts, and
    // after each range PostParallelJobs posts (index of the range).
    static inline void (*s_onPrepare)(const FrameSetLoadTask&) = nullptr;
    static inline void (*s_afterPost)(size_t range) = nullptr;

    // Set last by either preparation.
    uint8_t done = 0;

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
    // The Animator's two bytes (0 and 2: nothing to hand on).
    uint8_t partFlag = 0;
    uint8_t partBlendMode = 2;
    // Per frame; null where a frame has no data. Baked as well from kFirstBakedVersion on.
    std::vector<std::shared_ptr<Frame>> frames;
    std::vector<std::shared_ptr<BakedFrame>> bakedFrames;
    int32_t dataVersion = 0;
    std::shared_ptr<KeyframeSet> keyframeSet;
    // Skeletal data: sample k holds the bone poses at tick k.
    std::vector<std::vector<BonePose>> samples;
    uint8_t hasAlpha = 0;
    uint8_t colourless = 1;
    int32_t largestTransformLabel = -1;
    std::vector<std::future<void>> futures;
    // Sampling jobs posted and not finished: counted down with release, read with acquire.
    std::atomic<uint32_t> pendingJobs{0};

private:
    void WaitForJobs();
};

// The live load tasks: 4096 pooled units, then the heap.
SharedObjectPool<FrameSetLoadTask>& FrameSetLoadTaskPool();

using SequenceAnimData = FrameSetLoadTask;
using LoadedSequence = FrameSetLoadTask;

}  // namespace mrv

/*
 * Prepares an animation sequence and finds the frames due at a given time. Run takes one of two
 * routes: without a keyframe set the frames are baked on the calling thread, with one the timing
 * is stored and pool jobs then sample the ticks. Both routes set done as their last step. The time
 * queries work on the start ticks and the total that SetDurations derives, and PairNow combines
 * FrameAt and NextFrame, which share LoopSection's reading of the loop-back count.
 */
#include "client/animation/FrameSetLoadTask.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "client/renderer/core/AnimationClock.h"

#include "client/animation/BakedFrameLayer.h"
#include "client/animation/FrameBaking.h"
#include "client/animation/KeyframeSet.h"
#include "core/log/Logger.h"
#include "core/thread/ThreadPool.h"

namespace mrv {

SharedObjectPool<FrameSetLoadTask>& FrameSetLoadTaskPool()
{
    static SharedObjectPool<FrameSetLoadTask>* pool = new SharedObjectPool<FrameSetLoadTask>("FrameSetLoadTaskPool",
                                                                                     FrameSetLoadTask::kPoolCapacity);
    return *pool;
}

// The jobs hold a plain pointer to the task, so its members must outlive them.
FrameSetLoadTask::~FrameSetLoadTask() { WaitForJobs(); }

void FrameSetLoadTask::WaitForJobs()
{
    for (std::future<void>& f : futures) {
        // Waiting on a future without shared state is undefined, hence the test.
        if (f.valid()) f.wait();
    }
    futures.clear();
}

void FrameSetLoadTask::Run(FrameSetLoadTask& task, const std::vector<std::shared_ptr<Frame>>& frames,
                           const std::vector<int32_t>& counts, const LabelCentroids& centroids,
                           const std::shared_ptr<KeyframeSet>& keyframeSet)
{
    if (!keyframeSet) {
        DecodeSerially(task, frames, counts, centroids);
        return;
    }
    PrepareParallel(task, frames, counts);
    PostParallelJobs(task, keyframeSet);
}

void FrameSetLoadTask::DecodeSerially(FrameSetLoadTask& task, const std::vector<std::shared_ptr<Frame>>& frames,
                                      const std::vector<int32_t>& counts, const LabelCentroids& centroids)
{
    if (s_onPrepare != nullptr) s_onPrepare(task);
    // One duration per frame: missing counts become 0 and surplus ones are dropped, so three
    // frames with counts 4 and 6 get 4, 6 and 0.
    std::vector<int32_t> perFrame(frames.size(), 0);
    std::copy_n(counts.begin(), std::min(counts.size(), frames.size()), perFrame.begin());
    task.SetDurations(perFrame);
    task.bakedFrames.resize(frames.size());
    task.frames = frames;
    int32_t largest = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        // The total includes the frame itself: durations 4, 6 and 5 give 4, 10 and 15.
        const int32_t runningTotal = int32_t(task.startTicks[i] + uint32_t(perFrame[i]));
        std::shared_ptr<BakedFrame> baked = BakedFramePool::Take();
        BakedFrame::Build(*baked, frames[i], runningTotal, centroids);
        // A single frame with alpha or colour is enough to mark the whole sequence.
        task.hasAlpha |= baked->m_hasAlpha;
        if (baked->m_hasColour != 0) task.colourless = 0;
        largest = std::max(largest, baked->m_maxTransformLabel);
        task.bakedFrames[i] = std::move(baked);
    }
    task.largestTransformLabel = largest;
    // Baked data: the baked layer plays it.
    task.dataVersion = kFirstBakedVersion;
    // The animator's bytes: an alpha animation takes every part; a colour animation is in HSL.
    task.partFlag = task.hasAlpha;
    task.partBlendMode = task.colourless != 0 ? 2 : 0;
    // Without a keyframe set, IsSkeletal is false and Length counts frames.
    task.keyframeSet.reset();
    task.done = 1;
}

void FrameSetLoadTask::PrepareParallel(FrameSetLoadTask& task, const std::vector<std::shared_ptr<Frame>>& frames,
                                       const std::vector<int32_t>& counts)
{
    if (s_onPrepare != nullptr) s_onPrepare(task);
    // The caller may pass the task's own list, which then needs no copy.
    if (&frames != &task.frames) task.frames = frames;
    task.SetDurations(counts);
}

uint32_t FrameSetLoadTask::SampledBoneCount(const KeyframeSet& keyframeSet)
{
    const Skeleton* skeleton = keyframeSet.skeleton.get();
    if (skeleton == nullptr || keyframeSet.bindPose >= skeleton->bindPoses.size()) return 0;
    return uint32_t(skeleton->bindPoses[keyframeSet.bindPose].bones.size());
}

void FrameSetLoadTask::PostParallelJobs(FrameSetLoadTask& task, const std::shared_ptr<KeyframeSet>& keyframeSet,
                                        ThreadPool* pool)
{
    // This copy keeps the set alive for the whole call, whatever happens to the caller's pointer.
    const std::shared_ptr<KeyframeSet> set = keyframeSet;
    // Jobs of an earlier post may still be keeping their promises: the entries are theirs
    // until then.
    task.WaitForJobs();
    const KeyframeSet* k = set.get();
    const bool sampleable = k != nullptr && k->skeleton != nullptr && k->bindPose < k->skeleton->bindPoses.size();
    // The end tick is sampled too: an end tick of 30 gives 31 samples, for ticks 0 to 30.
    const size_t n = sampleable ? size_t(k->endTick) + 1 : 0;
    if (!sampleable) {
        Logger::Instance().Printf("FrameSetLoadTask: keyframe set %u has no %s; no ticks sampled",
                                  k != nullptr ? k->groupId : 0u,
                                  k != nullptr && k->skeleton != nullptr ? "bind pose of its number" : "skeleton");
    }
    // The outer vector has its final size before the first job is posted. At an unchanged size the
    // inner vectors are only cleared, which keeps their storage.
    if (task.samples.size() == n) {
        for (std::vector<BonePose>& poses : task.samples) poses.clear();
    } else {
        task.samples.resize(n);
    }
    task.durations.assign(n, 1);
    if (n > 0) {
        if (pool == nullptr) pool = GetSharedThreadPool();
        const std::vector<ThreadPool::Range> ranges = pool->PartitionRange(n);
        // Stored before the first post, since a quick job may count down before the loop has
        // ended.
        task.pendingJobs.store(uint32_t(ranges.size()), std::memory_order_release);
        task.futures.reserve(ranges.size());
        for (size_t r = 0; r < ranges.size(); ++r) {
            std::promise<void> promise;
            // The future has to be taken before the promise moves into the job.
            task.futures.push_back(promise.get_future());
            SampleKeyframeTicksJob job(ranges[r].begin, ranges[r].end, set, &task, std::move(promise));
            // A promise cannot be copied. Sharing the job makes the lambda copyable and keeps the
            // job at hand in case the pool refuses it.
            auto shared = std::make_shared<SampleKeyframeTicksJob>(std::move(job));
            if (!pool->Post([shared] { (*shared)(); })) {
                // A stopping pool takes no jobs: this range is sampled here.
                (*shared)();
            }
            if (s_afterPost != nullptr) s_afterPost(r);
        }
        // The acquire read pairs with the jobs' release, so their samples are visible here once
        // the count is 0. The futures stay in the task for WaitForJobs.
        while (task.pendingJobs.load(std::memory_order_acquire) != 0) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(0));
        }
    }
    task.totalTicks = int32_t(n);
    task.keyframeSet = set;
    task.done = 1;
}

void FrameSetLoadTask::SetDurations(const std::vector<int32_t>& ticks)
{
    durations = ticks;
    frameCount = uint32_t(ticks.size());
    startTicks.assign(ticks.size(), 0);
    // Each start is the sum of the durations before it: 4, 6 and 5 give starts 0, 4 and 10 and a
    // total of 15.
    uint32_t at = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
        startTicks[i] = at;
        at += uint32_t(ticks[i]);
    }
    totalTicks = int32_t(at);
}

uint32_t FrameSetLoadTask::Length() const
{
    if (keyframeSet) return uint32_t(keyframeSet->endTick) - uint32_t(keyframeSet->startTick);
    return frameCount;
}

int32_t FrameSetLoadTask::LoopSection(int32_t loopBack) const
{
    const uint32_t n = uint32_t(startTicks.size());
    // The count runs back from the end: of 5 frames, 2 names the last two, while 0, 6 or a
    // negative count gives -1.
    return loopBack >= 1 && uint32_t(loopBack) <= n ? loopBack : -1;
}

FramePosition FrameSetLoadTask::FrameAt(uint64_t elapsedNs, int32_t loopBack, int32_t mode) const
{
    const uint32_t n = uint32_t(startTicks.size());
    if (n == 0) return {};
    // Converting a float beyond the range of uint32_t is undefined, so large values are capped
    // first.
    const auto truncate = [](float v) { return v >= 4294967040.0f ? 0xFFFFFFFFu : uint32_t(v); };
    // A tick lasts 20 ms, so one second is 50 ticks.
    float t = float(elapsedNs) * 5e-8f;
    uint32_t k = truncate(t);
    const int32_t lb = LoopSection(loopBack);
    const uint32_t total = uint32_t(totalTicks);
    if (lb == -1 || mode == 2) {
        // Past the end the last frame holds, with the fraction at its full value.
        if (k >= total) return {n - 1, 1.0f};
    } else {
        const uint32_t loopStart = startTicks[n - uint32_t(lb)];
        if (k > loopStart) {
            const uint32_t loopLength = total - loopStart;
            // With starts 0, 4 and 10, total 15 and a loop-back of 2, the loop runs from tick 4
            // for 11 ticks. Tick 17.5 becomes 4 + 2.5 = 6.5, which is frame 1 at fraction 2.5 / 6.
            // An empty loop would make fmod return NaN, so it stays at its start.
            t = loopLength == 0 ? float(loopStart)
                                : float(loopStart) + std::fmod(t - float(loopStart), float(loopLength));
            k = truncate(t);
        }
    }
    // Finds the last frame whose start is not after k, which passes over a frame of zero duration
    // when another follows it.
    uint32_t i = 1;
    while (i < n && k >= startTicks[i]) ++i;
    const uint32_t f = i - 1;
    const uint32_t a = startTicks[f];
    const uint32_t b = f < n - 1 ? startTicks[f + 1] : total;
    // A frame without length would divide by zero below.
    if (b == a) return {f, 0.0f};
    return {f, (t - float(a)) / float(b - a)};
}

int32_t FrameSetLoadTask::NextFrame(uint32_t f, int32_t loopBack, int32_t mode, bool wrapToStart) const
{
    const uint32_t n = uint32_t(startTicks.size());
    if (f + 1 < n) return int32_t(f + 1);
    const int32_t lb = LoopSection(loopBack);
    // wrapToStart counts only without a loop section. With one, the last frame leads back to the
    // section's first: of 5 frames with a loop-back of 2, frame 4 is followed by frame 3.
    if (lb == -1) return wrapToStart && n > 0 ? 0 : kNoNextFrame;
    if (mode == 2) return kNoNextFrame;
    return int32_t(n - uint32_t(lb));
}

FramePairPosition FrameSetLoadTask::PairNow(uint64_t startTimeNs, int32_t loopBack, int32_t mode,
                                            bool wrapToStart) const
{
    const uint64_t now = AnimationClock::NowNs();
    FramePairPosition pair;
    // Taking the larger time keeps the unsigned difference from wrapping when the start lies ahead
    // of the clock.
    pair.at = FrameAt(std::max(now, startTimeNs) - startTimeNs, loopBack, mode);
    pair.next = NextFrame(pair.at.frame, loopBack, mode, wrapToStart);
    return pair;
}

}  // namespace mrv

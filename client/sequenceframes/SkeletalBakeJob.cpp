/*
 * Bakes a keyframe set into frames on pool threads and hands them to the sequence record.
 * PostSkeletalBake splits the frame indices into ranges whose tasks share one SkeletalBakeOutput,
 * and keeps their futures on the record. AdoptSkeletalBake moves the frames over only when all
 * futures are ready, so the record's own lists are never touched by a baking thread. Posting again
 * abandons the earlier output, whose remaining tasks then stop early.
 */
#include "client/sequenceframes/SkeletalBakeJob.h"

#include <chrono>
#include <future>
#include <new>

#include "client/animation/Frame.h"
#include "client/animation/KeyframeSet.h"
#include "client/config/records/AnimSequenceType.h"
#include "core/assert/Assert.h"
#include "core/thread/ThreadPool.h"
#include "heap/SmallBlockHeap.h"

namespace mrv {

namespace {

// Zero bytes gives null, as for a track without channels; Run tests for null before freeing.
void* TakeSmallBlock(size_t bytes)
{
    return bytes == 0 ? nullptr : SmallBlockHeap::Allocate(bytes, 16, 0).pointer;
}

}  // namespace

uint32_t BakedFrameCount(const KeyframeSet& keyframeSet) { return keyframeSet.endTick; }

void SkeletalBakeJob::Run()
{
    const KeyframeSet& set = *m_keyframeSet;
    const size_t tracks = set.channels.size();
    // One cursor array per track, in track order, and the list of (count, cursors) over them.
    auto* lists = static_cast<CurveCursorList*>(TakeSmallBlock(tracks * sizeof(CurveCursorList)));
    for (size_t j = 0; j < tracks; ++j) {
        const uint64_t n = set.channels[j].size();
        auto* cursors = static_cast<CurveCursor*>(TakeSmallBlock(n * sizeof(CurveCursor)));
        // The block is raw memory, so each cursor is constructed in place. The blocks are later
        // freed without destructor calls, so these types must not need any.
        for (uint64_t c = 0; c < n; ++c) new (&cursors[c]) CurveCursor();
        new (&lists[j]) CurveCursorList{n, cursors};
    }
    std::vector<std::shared_ptr<Frame>>& frames = m_output->frames;
    for (uint64_t f = m_firstFrame; f < m_endFrame; ++f) {
        // Relaxed order is enough because the flag only saves work; finished frames are published
        // through the futures.
        if (m_output->abandoned.load(std::memory_order_relaxed)) break;
        std::shared_ptr<Frame> frame = FramePool().Create();
        set.BakeFrame(*frame, set.skeleton, lists, tracks, float(f));
        if (s_beforeStore != nullptr) s_beforeStore(*this, f);
        // Needs no lock: the vector already has its full size and each task writes only the
        // indices of its own range.
        frames[size_t(f)] = std::move(frame);
    }
    for (size_t j = 0; j < tracks; ++j) {
        if (lists[j].cursors != nullptr) SmallBlockHeap::Free(lists[j].cursors);
    }
    if (lists != nullptr) SmallBlockHeap::Free(lists);
}

void ResizeFrameList(std::vector<std::shared_ptr<Frame>>& frames, size_t n)
{
    if (n == 0) {
        // Swapping with an empty temporary gives the storage back, which clear() would not.
        std::vector<std::shared_ptr<Frame>>().swap(frames);
    } else if (n == frames.size()) {
        for (std::shared_ptr<Frame>& frame : frames) frame.reset();
    } else {
        // Going from 5 to 3 keeps entries 0 to 2 and releases the others with the old vector;
        // going from 3 to 5 adds two nulls.
        std::vector<std::shared_ptr<Frame>> resized(n);
        for (size_t i = 0; i < n && i < frames.size(); ++i) resized[i] = std::move(frames[i]);
        frames.swap(resized);
    }
}

void PostSkeletalBake(AnimSequenceType& record, const std::shared_ptr<KeyframeSet>& keyframeSet, ThreadPool* pool)
{
    MRV_CHECK(keyframeSet != nullptr);
    const size_t n = BakedFrameCount(*keyframeSet);
    if (std::shared_ptr<SkeletalBakeOutput>& previous = record.PendingBake()) {
        previous->abandoned.store(true, std::memory_order_relaxed);
    }
    // Dropping a packaged_task's future does not block, and running tasks keep their output alive
    // through their own reference.
    record.DecodeFutures().clear();
    auto output = std::make_shared<SkeletalBakeOutput>();
    output->frames.resize(n);
    output->duration = 1;
    record.PendingBake() = output;
    if (n == 0) {
        (void)AdoptSkeletalBake(record);
        return;
    }
    if (pool == nullptr) pool = GetSharedThreadPool();
    for (const ThreadPool::Range& range : pool->PartitionRange(n)) {
        auto task = std::make_shared<std::packaged_task<void()>>(
            [job = SkeletalBakeJob(range.begin, range.end, keyframeSet, output)]() mutable { job.Run(); });
        record.DecodeFutures().push_back(task->get_future());
        // A refused task runs right here, so its future still becomes ready; otherwise
        // AdoptSkeletalBake would answer false forever.
        if (!pool->Post([task] { (*task)(); })) (*task)();
    }
}

bool AdoptSkeletalBake(AnimSequenceType& record)
{
    for (std::future<void>& bake : record.DecodeFutures()) {
        // A zero wait only polls, and returning here leaves the record unchanged.
        if (bake.valid() && bake.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    }
    record.DecodeFutures().clear();
    std::shared_ptr<SkeletalBakeOutput> output = std::move(record.PendingBake());
    record.PendingBake().reset();
    if (output == nullptr) return true;
    const size_t n = output->frames.size();
    // Every task is done: the output is this thread's alone.
    ResizeFrameList(record.ResolvedFrames(), n);
    for (size_t f = 0; f < n; ++f) record.ResolvedFrames()[f] = std::move(output->frames[f]);
    // The durations keep their leading entries.
    (void)record.frameDurations.Resize(n, kArrayReallocate | kArrayKeep);
    for (int32_t& d : record.frameDurations) d = output->duration;
    return true;
}

}  // namespace mrv

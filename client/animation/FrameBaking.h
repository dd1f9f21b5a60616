// Frame baking helpers: the pool the baked frames come from, and the job that samples a range of
// a keyframe set's ticks into a load task's tick poses on the shared thread pool.
#pragma once

#include <cstdint>
#include <future>
#include <memory>

#include "core/container/SharedObjectPool.h"

namespace mrv {

class BakedFrame;
class FrameSetLoadTask;
class KeyframeSet;

// Baked frames with their shared-ownership records, 32,768 pooled units, then the heap. A unit
// goes back to the pool when its last reference goes, on any thread; frames still referenced at
// exit are never destroyed under their holders (the pool's state lasts until its last unit).
class BakedFramePool {
public:
    static constexpr int32_t kCapacity = 32768;
    static constexpr const char* kName = "BakedFramePool";

    // Made on first use.
    static SharedObjectPool<BakedFrame>& Get();
    // An empty frame from the pool (the heap when the pool is full).
    static std::shared_ptr<BakedFrame> Take();
};

// Samples ticks [firstTick, endTick) of the keyframe set into the task's tick poses with its own
// curve caches, then counts the task's pending jobs down and fulfils its promise.
class SampleKeyframeTicksJob {
public:
    SampleKeyframeTicksJob(uint64_t firstTick, uint64_t endTick, std::shared_ptr<KeyframeSet> keyframeSet,
                           FrameSetLoadTask* task, std::promise<void> done)
        : m_firstTick(firstTick), m_endTick(endTick), m_keyframeSet(std::move(keyframeSet)), m_task(task),
          m_done(std::move(done))
    {
    }
    void operator()();

    // Test hook: runs on the sampling thread once the ticks are sampled, before the count-down
    // (countedDown false) and after it, before the promise is kept (true).
    static inline void (*s_hook)(const SampleKeyframeTicksJob&, bool countedDown) = nullptr;

    uint64_t m_firstTick;
    uint64_t m_endTick;
    std::shared_ptr<KeyframeSet> m_keyframeSet;
    FrameSetLoadTask* m_task;
    std::promise<void> m_done;
};

}  // namespace mrv

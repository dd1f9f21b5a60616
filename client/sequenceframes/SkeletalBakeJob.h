// Baking a sequence's keyframe set into one frame per tick on the shared thread pool: the job
// of one contiguous range of frame indices, the posting of one packaged task per range with
// its future kept on the sequence record, and the resize of the record's frame list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mrv {

class AnimSequenceType;
class Frame;
struct SkeletalBakeOutput;
class KeyframeSet;
class ThreadPool;

class SkeletalBakeJob {
public:
    SkeletalBakeJob(uint64_t firstFrame, uint64_t endFrame, std::shared_ptr<KeyframeSet> keyframeSet,
                    std::shared_ptr<SkeletalBakeOutput> output)
        : m_firstFrame(firstFrame), m_endFrame(endFrame), m_keyframeSet(std::move(keyframeSet)),
          m_output(std::move(output))
    {
    }

    // Bakes frames [first, end) in increasing time order with the job's own cursors (from this
    // thread's small-block heap, carried from frame to frame) into the output's frames; stores
    // nothing once the output is abandoned.
    void Run();

    // Test hook: runs on the baking thread before each frame is stored.
    static inline void (*s_beforeStore)(const SkeletalBakeJob&, uint64_t frame) = nullptr;

    uint64_t m_firstFrame;
    uint64_t m_endFrame;
    std::shared_ptr<KeyframeSet> m_keyframeSet;
    std::shared_ptr<SkeletalBakeOutput> m_output;
};

// The frame count a keyframe set bakes to: its end tick.
uint32_t BakedFrameCount(const KeyframeSet& keyframeSet);

// Gives the record a bake output of the set's frame count and posts one packaged task per range
// (PartitionRange) to pool (null: "TPSingleton", made on first use); the futures go on the
// record. The record's frames and durations are left as they are until AdoptSkeletalBake. A set
// of no frames posts nothing and empties them at once.
void PostSkeletalBake(AnimSequenceType& record, const std::shared_ptr<KeyframeSet>& keyframeSet,
                      ThreadPool* pool = nullptr);

// On the game thread, never waiting: false while a future of the record is not ready. Otherwise
// the futures are dropped and a finished bake's frames replace the record's resolved frames, its
// durations sized to the frame count (leading entries kept) and set to the bake's duration.
bool AdoptSkeletalBake(AnimSequenceType& record);

// n equal to the count (and not 0): every entry emptied, the storage kept. Another n above 0:
// the first min(count, n) references kept, the rest released. n = 0: the storage freed.
void ResizeFrameList(std::vector<std::shared_ptr<Frame>>& frames, size_t n);

}  // namespace mrv

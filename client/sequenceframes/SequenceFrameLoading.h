// The non-blocking road from a sequence record to a playable loaded sequence: the request the
// entity code keeps and polls, the request itself (cached loaded forms, outstanding loads, the
// frame sets and keyframe set it needs, skeletal bakes on the shared pool, then the frame-set
// load job on the asset worker pool), the ageing of a record's loaded forms, and the sequence
// list's frame-set and keyframe-set caches. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/lighting/AnimatorState.h"
#include "core/config/ProductTables.h"

namespace mrv {

class AnimSequenceType;
class AnimSequenceTypeList;
class AssetWorkerPool;
class FrameSet;
class FrameSetLoadJob;
class FrameSetLoadTask;
class KeyframeSet;
using LoadedSequence = FrameSetLoadTask;

struct FrameLoadRequest {
    std::shared_ptr<LoadedSequence> result;
    std::shared_ptr<FrameSetLoadJob> job;

    // Whether the request now holds a result; a cancelled job, or one done without a complete
    // result, empties the request.
    static bool Poll(FrameLoadRequest& request);
};

class SequenceFrameLoader {
public:
    static constexpr int32_t kJobPriority = 512;
    // Finished loads looked at per request.
    static constexpr int32_t kLoadsExaminedPerRequest = 6;
    // Uses of the record after which a loaded form nobody else holds goes.
    static constexpr uint32_t kStaleUses = 1000;

    // Ready: the request holds a result (possibly the default loaded sequence) or a running
    // job to poll. Pending: ask again next tick. A sequence of neither frames nor keyframe set
    // (or one of no frames) answers Ready with the default at once.
    static const ArchiveStatus* RequestFrames(AnimSequenceType& sequence, AssetWorkerPool& pool,
                                              FrameLoadRequest& request, uint32_t key, const LabelCentroids& jobInput);
    // Ages the record's loaded forms by one use.
    static void EvictStale(AnimSequenceType& sequence);
    // The loaded frame set of the group, or empty (a load is tried at most once per 5 ms).
    static std::shared_ptr<FrameSet> GetFrameSet(AnimSequenceTypeList& list, int32_t group);
    // The loaded keyframe set of the id, or empty (the same retry rule).
    static std::shared_ptr<KeyframeSet> GetAnimationSet(AnimSequenceTypeList& list, int32_t id);
    // The process-wide loaded sequence of a sequence with nothing to load; never complete.
    static const std::shared_ptr<LoadedSequence>& DefaultLoadedSequence();
};

}  // namespace mrv

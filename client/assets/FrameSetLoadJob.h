// The asset job that prepares one animation sequence's frames off the main thread: its worker
// task hands the sequence's frames, durations and the requester's label centroids to the
// sequence's load task, which bakes them on the asset worker or, with a keyframe set, samples
// the set per tick on the shared thread pool. The prepared task is the job's result.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "client/assets/AssetJob.h"
#include "client/renderer/lighting/AnimatorState.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

class Frame;
class FrameSetLoadTask;
class KeyframeSet;

// Shared by the job and its worker task; the worker holds the mutex for the whole decode.
struct FrameSetLoadState {
    static constexpr int32_t kPoolCapacity = 96;

    std::mutex mutex;
    std::shared_ptr<FrameSetLoadTask> decodeTask;
    std::vector<std::shared_ptr<Frame>> frames;
    std::vector<int32_t> counts;
    std::vector<LabelCentroid> centroids;
    // Present: the parallel decode.
    std::shared_ptr<KeyframeSet> frameBase;
};

struct FrameSetLoadResult {
    static constexpr int32_t kPoolCapacity = 96;

    std::shared_ptr<FrameSetLoadTask> task;
};

class FrameSetLoadWorkerTask : public AssetWorkerTask {
public:
    static constexpr int32_t kPoolCapacity = 192;

    int32_t GetKind() const override { return kFrameSetLoadJobKind; }
    // The decode; always Ready. Without input or decode task it finishes without output.
    const ArchiveStatus* Run(void* context) override;
};

class FrameSetLoadJob : public AssetJob {
public:
    static constexpr int32_t kPriority = 512;
    static constexpr int32_t kPoolCapacity = 96;

    // frames is moved from (left empty); counts and the centroids are copied.
    FrameSetLoadJob(int32_t priority, const std::shared_ptr<FrameSetLoadTask>& decodeTask,
                    std::vector<std::shared_ptr<Frame>>& frames, const std::vector<int32_t>& counts,
                    const LabelCentroids& centroids, const std::shared_ptr<KeyframeSet>& frameBase);
    FrameSetLoadJob(int32_t priority, const std::shared_ptr<FrameSetLoadTask>& decodeTask,
                    std::vector<std::shared_ptr<Frame>>&& frames, const std::vector<int32_t>& counts,
                    const LabelCentroids& centroids, const std::shared_ptr<KeyframeSet>& frameBase)
        : FrameSetLoadJob(priority, decodeTask, frames, counts, centroids, frameBase)
    {
    }
    ~FrameSetLoadJob() override;

    // Never waits: drops the state only when the worker does not hold it; sets the flag.
    void Cancel() override;
    // Missing without load state; else the state becomes the input and the answer is Ready.
    const ArchiveStatus* Update(ArchiveStore* owner, DefinitionManager* context) override;
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override;
    std::shared_ptr<void> TakeResult(const std::shared_ptr<void>& workerOutput) override;
    // The address of the load-state handle.
    const void* GetInput() const override { return &m_loadState; }

    // The decoded task once the job is done (empty until then).
    std::shared_ptr<FrameSetLoadTask> m_decoded;
    std::shared_ptr<FrameSetLoadState> m_loadState;
};

// The pools of the jobs and their records: 96 jobs, 96 states, 192 worker tasks and 96 results,
// then the heap.
SharedObjectPool<FrameSetLoadJob>& FrameSetLoadJobPool();
SharedObjectPool<FrameSetLoadState>& FrameSetLoadStatePool();
SharedObjectPool<FrameSetLoadWorkerTask>& FrameSetLoadWorkerTaskPool();
SharedObjectPool<FrameSetLoadResult>& FrameSetLoadResultPool();

}  // namespace mrv

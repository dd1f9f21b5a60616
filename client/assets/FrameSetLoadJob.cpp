/*
 * Carries the inputs of a frame decode to the asset worker in a state shared by job and worker
 * task, and brings the prepared task back. The constructor fills the state, Update publishes it as
 * the input, Run decodes under its mutex, and TakeResult keeps the decoded task. Cancel may empty
 * the state at any point when the mutex is free, so Run checks what is left before it decodes.
 */
#include "client/assets/FrameSetLoadJob.h"

#include <utility>

#include "client/animation/Frame.h"
#include "client/animation/FrameSetLoadTask.h"
#include "client/animation/KeyframeSet.h"

namespace mrv {

SharedObjectPool<FrameSetLoadJob>& FrameSetLoadJobPool()
{
    // Allocated once and not deleted, so no destructor runs for the pool at exit and objects
    // released late still find it. The other three pools are made the same way.
    static SharedObjectPool<FrameSetLoadJob>* pool =
        new SharedObjectPool<FrameSetLoadJob>("FrameSetLoadJobPool", FrameSetLoadJob::kPoolCapacity);
    return *pool;
}

SharedObjectPool<FrameSetLoadState>& FrameSetLoadStatePool()
{
    static SharedObjectPool<FrameSetLoadState>* pool =
        new SharedObjectPool<FrameSetLoadState>("FrameSetLoadStatePool", FrameSetLoadState::kPoolCapacity);
    return *pool;
}

SharedObjectPool<FrameSetLoadWorkerTask>& FrameSetLoadWorkerTaskPool()
{
    static SharedObjectPool<FrameSetLoadWorkerTask>* pool = new SharedObjectPool<FrameSetLoadWorkerTask>(
        "FrameSetLoadWorkerTaskPool", FrameSetLoadWorkerTask::kPoolCapacity);
    return *pool;
}

SharedObjectPool<FrameSetLoadResult>& FrameSetLoadResultPool()
{
    static SharedObjectPool<FrameSetLoadResult>* pool =
        new SharedObjectPool<FrameSetLoadResult>("FrameSetLoadResultPool", FrameSetLoadResult::kPoolCapacity);
    return *pool;
}

FrameSetLoadJob::FrameSetLoadJob(int32_t priority, const std::shared_ptr<FrameSetLoadTask>& decodeTask,
                                 std::vector<std::shared_ptr<Frame>>& frames, const std::vector<int32_t>& counts,
                                 const LabelCentroids& centroids, const std::shared_ptr<KeyframeSet>& frameBase)
    : AssetJob(kFrameSetLoadJobKind, priority)
{
    m_loadState = FrameSetLoadStatePool().Create();
    FrameSetLoadState& state = *m_loadState;
    state.decodeTask = decodeTask;
    state.frames = std::move(frames);
    // A move assignment leaves the source valid but not certainly empty by the standard; the clear
    // makes it so.
    frames.clear();
    state.counts = counts;
    if (centroids.entries != nullptr) state.centroids.assign(centroids.entries, centroids.entries + centroids.count);
    state.frameBase = frameBase;
}

FrameSetLoadJob::~FrameSetLoadJob()
{
    m_loadState.reset();
    m_decoded.reset();
}

void FrameSetLoadJob::Cancel()
{
    if (m_loadState) {
        // This copy keeps the state, and the mutex in it, alive after m_loadState is reset. It is
        // declared before the lock, so the unlock comes before the copy is released.
        std::shared_ptr<FrameSetLoadState> state = m_loadState;
        // The worker holds the mutex for a whole decode, so waiting here could stall the caller.
        // When the try fails the state stays as it is, and TakeResult drops it once it sees the
        // cancel flag.
        std::unique_lock<std::mutex> lock(state->mutex, std::try_to_lock);
        if (lock.owns_lock()) {
            m_decoded.reset();
            m_loadState.reset();
            state->decodeTask.reset();
            state->frames.clear();
            state->frames.shrink_to_fit();
            state->counts.clear();
            state->counts.shrink_to_fit();
            state->centroids.clear();
            state->centroids.shrink_to_fit();
        }
    }
    AssetJob::Cancel();
}

const ArchiveStatus* FrameSetLoadJob::Update(ArchiveStore*, DefinitionManager*)
{
    // The load state is gone after a Cancel that got the mutex, so there is nothing left to hand
    // to a worker.
    if (!m_loadState) return ArchiveStatus::Missing;
    m_input = m_loadState;
    return ArchiveStatus::Ready;
}

std::shared_ptr<AssetWorkerTask> FrameSetLoadJob::CreateWorkerTask() { return FrameSetLoadWorkerTaskPool().Create(); }

std::shared_ptr<void> FrameSetLoadJob::TakeResult(const std::shared_ptr<void>& workerOutput)
{
    if (workerOutput) {
        // A job cancelled during its decode still gets an output; it drops its own references
        // here, yet the output is returned to the caller either way.
        if (IsCancelled()) {
            m_decoded.reset();
            m_loadState.reset();
        } else {
            // The cast relies on Run storing nothing but a FrameSetLoadResult as output.
            m_decoded = static_cast<const FrameSetLoadResult*>(workerOutput.get())->task;
        }
    }
    return workerOutput;
}

const ArchiveStatus* FrameSetLoadWorkerTask::Run(void*)
{
    if (!m_input) {
        m_output.reset();
        return ArchiveStatus::Ready;
    }
    FrameSetLoadState& state = *static_cast<FrameSetLoadState*>(m_input.get());
    // Held until Run returns, which makes a Cancel during the decode fail its try and leave these
    // fields alone.
    std::lock_guard<std::mutex> lock(state.mutex);
    // An empty decode task means that Cancel emptied the state first. The answer is Ready with a
    // null output, which the service reports as flag 0.
    if (!state.decodeTask) {
        m_output.reset();
        return ArchiveStatus::Ready;
    }
    FrameSetLoadTask& task = *state.decodeTask;
    {
        // The decode works on its own copies: the state's arrays stay the job's.
        const std::vector<std::shared_ptr<Frame>> frames = state.frames;
        const std::vector<int32_t> counts = state.counts;
        const std::shared_ptr<KeyframeSet> frameBase = state.frameBase;
        // A keyframe set selects the parallel path: the task is prepared with the frames and
        // counts before its jobs are posted. Without one, the decode completes here, and only this
        // path uses the centroids.
        if (frameBase) {
            FrameSetLoadTask::PrepareParallel(task, frames, counts);
            FrameSetLoadTask::PostParallelJobs(task, frameBase);
        } else {
            FrameSetLoadTask::DecodeSerially(task, frames, counts,
                                             LabelCentroids{state.centroids.size(), state.centroids.data()});
        }
    }
    std::shared_ptr<FrameSetLoadResult> result = FrameSetLoadResultPool().Create();
    // The result shares ownership of the task, so the task outlives the state when the job lets
    // that go.
    result->task = state.decodeTask;
    m_output = std::move(result);
    return ArchiveStatus::Ready;
}

}  // namespace mrv

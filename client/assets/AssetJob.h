// The job interface of the asset worker pool: a job prepares its input on the main thread, its
// worker task runs on an asset worker, and the job finishes its result on the main thread again.
// The requester keeps a shared reference and polls the cancelled flag, the state and the result.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/config/ProductTables.h"

namespace mrv {

class ArchiveStore;
class DefinitionManager;
class Model;

enum class AssetJobState : int32_t {
    New = 0,             // constructed; in no list
    Submitted = 1,       // pending; Update runs on every pump
    NeedsTask = 2,       // input ready; the pump makes the worker task in the same pass
    Queued = 3,          // a (job, task) entry waits in the worker queue
    Running = 4,         // the task has run at least once
    WorkerFinished = 5,  // worker output and result code recorded; the next pump finishes
    Done = 6,            // result final
};

enum class AssetJobResultCode : int32_t {
    None = -1,     // not finished
    Ok = 0,        // result from TakeResult
    NoOutput = 1,  // no input to give, or the task finished without output
    Failed = 2,    // Update or Run answered Missing
};

// Job kinds, one per job class; a task answers its job's kind.
inline constexpr int32_t kFrameSetLoadJobKind = 0;
inline constexpr int32_t kBatchedLocBuildJobKind = 10;
inline constexpr int32_t kLocModelBuildJobKind = 12;
inline constexpr int32_t kMapSquareGeometryJobKind = 30;
inline constexpr int32_t kMapSquareWaterJobKind = 40;
inline constexpr int32_t kModelAssemblyJobKind = 50;

// Whether a task of this kind takes its job's input reference before its first run.
inline bool TaskTakesJobInput(int32_t kind)
{
    switch (kind) {
    case kFrameSetLoadJobKind:
    case kBatchedLocBuildJobKind:
    case kLocModelBuildJobKind:
    case kMapSquareGeometryJobKind:
    case kMapSquareWaterJobKind:
    case kModelAssemblyJobKind:
        return true;
    default:
        return false;
    }
}

// The next job id of the one process-wide sequence, 0 to 65535 and then 0 again (main thread).
int32_t TakeAssetJobId();

// What one job does on a worker thread. Its input is bound before the first run; Run sets the
// output when it produced something.
class AssetWorkerTask {
public:
    virtual ~AssetWorkerTask() {
        m_output.reset();
        m_input.reset();
    }
    virtual int32_t GetKind() const = 0;
    // context: opaque; the pool passes null.
    virtual const ArchiveStatus* Run(void* context) = 0;

    std::shared_ptr<void> m_input;
    std::shared_ptr<void> m_output;
};

class AssetJob {
public:
    AssetJob(int32_t kind, int32_t priority) : m_kind(kind), m_priority(priority) {}
    virtual ~AssetJob() {
        m_result.reset();
        m_workerOutput.reset();
        m_input.reset();
    }
    AssetJob(const AssetJob&) = delete;
    AssetJob& operator=(const AssetJob&) = delete;

    // A class that overrides it drops its own state and sets the flag too.
    virtual void Cancel() { m_cancelled.store(true, std::memory_order_release); }
    // Main thread: prepares the input. Pending: call again; Ready: prepared (or nothing to
    // prepare when no input was set); Missing: failed.
    virtual const ArchiveStatus* Update(ArchiveStore* owner, DefinitionManager* context) = 0;
    virtual std::shared_ptr<AssetWorkerTask> CreateWorkerTask() = 0;
    // Main thread: the finished result; by default the worker output itself.
    virtual std::shared_ptr<void> TakeResult(const std::shared_ptr<void>& workerOutput) { return workerOutput; }
    // The requester's view of the job's own input record; the pool never asks.
    virtual const void* GetInput() const = 0;

    int32_t Id() const { return m_id; }
    int32_t Kind() const { return m_kind; }
    int32_t Priority() const { return m_priority; }
    bool IsCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    AssetJobState State() const { return m_state.load(std::memory_order_acquire); }
    AssetJobResultCode ResultCode() const { return m_resultCode.load(std::memory_order_acquire); }
    const std::shared_ptr<void>& Result() const { return m_result; }

    int32_t m_id = -1;
    const int32_t m_kind;
    const int32_t m_priority;
    std::atomic<bool> m_cancelled{false};
    // Written on a worker (state last, with release) and read on the main thread (acquire).
    std::atomic<AssetJobState> m_state{AssetJobState::New};
    std::atomic<AssetJobResultCode> m_resultCode{AssetJobResultCode::None};
    std::shared_ptr<void> m_input;
    std::shared_ptr<void> m_workerOutput;
    std::shared_ptr<void> m_result;
};

// A job that builds a model up to a requested build state; requesters poll both through their
// request handles.
class ModelBuildJob : public AssetJob {
public:
    using AssetJob::AssetJob;
    // The model build state the job was asked to reach.
    virtual uint8_t TargetBuildState() const = 0;
    // The model the job builds into; empty once cancelled.
    virtual const std::shared_ptr<Model>& BuiltModel() const = 0;
};

}  // namespace mrv

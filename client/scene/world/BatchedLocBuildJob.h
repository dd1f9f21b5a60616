// The asset job of the batched scenery build of one scenery list: a snapshot of the list's
// ready placements on the main thread, the batching on a worker, and the upload of the merged
// models and creation of the batch and single entities on the main thread again.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/scene/world/BatchedLocBuild.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

class LocEntityManager;
class SceneRenderer;

class BatchedLocBuildJob : public AssetJob {
public:
    BatchedLocBuildJob(SceneRenderer* context, int32_t priority, LocEntityManager& cell, int32_t tier,
                       int32_t squareX, int32_t squareZ);
    ~BatchedLocBuildJob() override;

    const ArchiveStatus* Update(ArchiveStore* owner, DefinitionManager* context) override;
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override;
    // Installs the worker's batches and singles unless cancelled; the result is a
    // BatchedLocResult with the entities made (empty when nothing was installed).
    std::shared_ptr<void> TakeResult(const std::shared_ptr<void>& workerOutput) override;
    const void* GetInput() const override { return &m_state; }
    // Never waits for the worker: the state is dropped only when its mutex is free.
    void Cancel() override;

    // The snapshot of one placement (main thread); false when its model is not ready.
    static bool SnapshotItem(LocBuildItem& item, const LocSetEntry& entry, const LocEntityManager& cell,
                             const Model& model);

    std::vector<std::shared_ptr<LocBatchEntity>> batchEntities;
    std::vector<std::shared_ptr<LocEntity>> singleEntities;
    const std::shared_ptr<BatchedLocBuildState>& State() const { return m_state; }

    // Installs this job kind as the scenery lists' batched build.
    static void InstallFactory();

private:
    SceneRenderer* m_context = nullptr;
    std::shared_ptr<BatchedLocBuildState> m_state;
    LocEntityManager* m_cell = nullptr;
    int32_t m_tier = 0;
    std::unordered_map<uint32_t, std::shared_ptr<Model>> m_groupIndex;
};

// The batched scenery jobs come from this pool of 96 (the heap once it is full).
SharedObjectPool<BatchedLocBuildJob>& BatchedLocJobPool();

}  // namespace mrv

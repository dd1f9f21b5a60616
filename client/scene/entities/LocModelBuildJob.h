// The scenery object's own model: on an asset worker, a copy of its definition's shared model,
// fitted to the ground under the object or given the tilt of the slope when the definition asks.
#pragma once

#include <cstdint>
#include <memory>

#include "client/assets/AssetJob.h"
#include "client/renderer/models/GroundFit.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Matrix.h"

namespace mrv {

class LocType;
class Model;

struct LocModelBuildState {
    std::shared_ptr<const LocType> placedType;  // after the object's transforms: the fit mode
    std::shared_ptr<const LocType> baseType;    // the object's own: the footprint size
    std::shared_ptr<Model> sourceModel;         // the definition's shared model, only read
    int32_t rotation = 0;
    int32_t groundHeight = 0;
    HeightGrid heightsA;
    HeightGrid heightsB;
    // Set by Update.
    int32_t footprintWidth = 0;
    int32_t footprintLength = 0;
    int32_t groundFitMode = 0;
    int32_t groundFitParameter = 0;
};

struct LocModelBuildResult {
    std::shared_ptr<Model> model;
    bool tilted = false;
    Matrix4x4 tiltTransform = Matrix4x4::Zero();
};

class LocModelBuildWorkerTask final : public AssetWorkerTask {
public:
    int32_t GetKind() const override { return kLocModelBuildJobKind; }
    // Always Ready: without input or source model it leaves no output.
    const ArchiveStatus* Run(void* context) override;
};

class LocModelBuildJob final : public AssetJob {
public:
    static constexpr int32_t kPriority = 8192;

    // The height grids are moved in: the caller's are left empty.
    LocModelBuildJob(int32_t priority, std::shared_ptr<const LocType> placedType,
                     std::shared_ptr<const LocType> baseType, std::shared_ptr<Model> sourceModel, int32_t rotation,
                     int32_t groundHeight, HeightGrid& heightsA, HeightGrid& heightsB);
    ~LocModelBuildJob() override;

    // Missing without the state, its source model or either type; else the footprint (swapped
    // for rotations 1 and 3) and the placed type's fit, the state as input, Ready.
    const ArchiveStatus* Update(ArchiveStore* owner, DefinitionManager* context) override;
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override;
    // The copy shares the source model's material sets.
    std::shared_ptr<void> TakeResult(const std::shared_ptr<void>& workerOutput) override;
    const void* GetInput() const override { return &m_state; }
    const std::shared_ptr<LocModelBuildState>& BuildState() const { return m_state; }

private:
    std::shared_ptr<LocModelBuildState> m_state;
};

// The job, its state, its worker task and its result from pools of 160, 160, 128 and 160.
std::shared_ptr<LocModelBuildJob> CreateLocModelBuildJob(int32_t priority, std::shared_ptr<const LocType> placedType,
                                                         std::shared_ptr<const LocType> baseType,
                                                         std::shared_ptr<Model> sourceModel, int32_t rotation,
                                                         int32_t groundHeight, HeightGrid& heightsA,
                                                         HeightGrid& heightsB);
SharedObjectPool<LocModelBuildJob>& LocModelJobPool();
SharedObjectPool<LocModelBuildState>& LocModelBuildStatePool();
SharedObjectPool<LocModelBuildWorkerTask>& LocModelBuildTaskPool();
SharedObjectPool<LocModelBuildResult>& LocModelBuildResultPool();

}  // namespace mrv

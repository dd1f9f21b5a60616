// The map-square water job: its worker task computes, on an asset worker, the local bounds of
// each of a square's water records and answers one render record per record, in their order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/assets/AssetJob.h"
#include "client/assets/WaterBody.h"
#include "client/renderer/core/MeshRenderable.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

struct MapSquareWaterInput {
    int32_t squareX = 0;
    int32_t squareZ = 0;
    int32_t detailLevel = 6;
    std::shared_ptr<const WaterBodyList> waterBodies;
    int32_t gridValue = 0;
};

// One record's water: its local bounds (w 0 and -1), the record itself and the two geometry
// lists the mesh renderable takes (empty from the job).
struct WaterRenderRecord {
    float boundsMin[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float boundsMax[4] = {0.0f, 0.0f, 0.0f, -1.0f};
    WaterBody body;
    uint8_t boundsValid = 1;
    std::vector<uint16_t> indices;
    std::vector<WaterVertex> vertices;
};

struct WaterRenderList {
    std::vector<WaterRenderRecord> records;
};

// The placement a record's water surface has: the record's position (its height as y), sizes,
// orientation and the record's constant box height.
WaterPlacement WaterPlacementOf(const WaterBody& body);

class MapSquareWaterWorkerTask final : public AssetWorkerTask {
public:
    int32_t GetKind() const override { return kMapSquareWaterJobKind; }
    // Always Ready: no input leaves no output; no record list answers an empty list.
    const ArchiveStatus* Run(void* context) override;
};

class MapSquareWaterJob final : public AssetJob {
public:
    static constexpr int32_t kPriority = 32772;
    static constexpr int32_t kVisiblePriority = 32780;
    static constexpr int32_t kGridValue = 64;

    MapSquareWaterJob(int32_t priority, int32_t squareX, int32_t squareZ, int32_t detailLevel,
                      const std::shared_ptr<const WaterBodyList>& waterBodies, int32_t gridValue);
    ~MapSquareWaterJob() override;

    // Missing without input; else the input becomes the job's input and Ready.
    const ArchiveStatus* Update(ArchiveStore* owner, DefinitionManager* context) override;
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override;
    // The address of the job's own input reference.
    const void* GetInput() const override { return &m_state; }

    const std::shared_ptr<MapSquareWaterInput>& Input() const { return m_state; }
    // Drops the input, as a creator that gave up on the square does.
    void DropInput() { m_state.reset(); }

private:
    std::shared_ptr<MapSquareWaterInput> m_state;
};

// The process-wide pools of the water job's shared objects.
SharedObjectPool<MapSquareWaterJob>& LayerJobBlockPool();                // 16
SharedObjectPool<MapSquareWaterInput>& MapSquareWaterInputPool();            // 32
SharedObjectPool<MapSquareWaterWorkerTask>& MapSquareWaterTaskPool();        // 16
SharedObjectPool<WaterRenderList>& WaterRenderListPool();                    // 32

}  // namespace mrv

/*
 * Turns a square's water bodies into render records that carry their bounds. The job packs its
 * arguments into a pooled input, Update publishes it through m_input, and the worker task reads an
 * input of that type and leaves a pooled list in m_output. The pools are function-local statics,
 * so each is built on its first call.
 */
#include "client/assets/MapSquareWaterJob.h"


namespace mrv {

SharedObjectPool<MapSquareWaterJob>& LayerJobBlockPool() {
    static SharedObjectPool<MapSquareWaterJob> pool("MapSquareWaterJob", 16);
    return pool;
}

SharedObjectPool<MapSquareWaterInput>& MapSquareWaterInputPool() {
    static SharedObjectPool<MapSquareWaterInput> pool("MapSquareWaterInput", 32);
    return pool;
}

SharedObjectPool<MapSquareWaterWorkerTask>& MapSquareWaterTaskPool() {
    static SharedObjectPool<MapSquareWaterWorkerTask> pool("MapSquareWaterWorkerTask", 16);
    return pool;
}

SharedObjectPool<WaterRenderList>& WaterRenderListPool() {
    static SharedObjectPool<WaterRenderList> pool("WaterRenderList", 32);
    return pool;
}

// body.height only places the surface in y; the box's vertical extent comes from body.constant.
WaterPlacement WaterPlacementOf(const WaterBody& body) {
    WaterPlacement placement;
    placement.position = {body.x, body.height, body.z};
    placement.sizeX = body.sizeX;
    placement.sizeZ = body.sizeZ;
    placement.sizeY = body.constant;
    placement.orientation = body.orientation;
    placement.material = body.material;
    return placement;
}

const ArchiveStatus* MapSquareWaterWorkerTask::Run(void*) {
    const auto* input = static_cast<const MapSquareWaterInput*>(m_input.get());
    if (input == nullptr) {
        m_output.reset();
        return ArchiveStatus::Ready;
    }
    std::shared_ptr<WaterRenderList> list = WaterRenderListPool().Create();
    if (input->waterBodies) {
        list->records.reserve(input->waterBodies->size());
        for (const WaterBody& body : *input->waterBodies) {
            // A temporary, built only to obtain the box for this placement.
            const MeshRenderable bounds(WaterPlacementOf(body));
            WaterRenderRecord& record = list->records.emplace_back();
            // Three axes only, so the fourth components keep their defaults: 0 in boundsMin, -1 in
            // boundsMax.
            for (int axis = 0; axis < 3; ++axis) {
                record.boundsMin[axis] = bounds.localBounds.min[axis];
                record.boundsMax[axis] = bounds.localBounds.max[axis];
            }
            record.body = body;
            record.boundsValid = 1;
        }
    }
    m_output = std::move(list);
    return ArchiveStatus::Ready;
}

// The body list is shared, not copied, so it must stay unchanged while a worker reads it.
MapSquareWaterJob::MapSquareWaterJob(int32_t priority, int32_t squareX, int32_t squareZ, int32_t detailLevel,
                                     const std::shared_ptr<const WaterBodyList>& waterBodies, int32_t gridValue)
    : AssetJob(kMapSquareWaterJobKind, priority), m_state(MapSquareWaterInputPool().Create()) {
    m_state->squareX = squareX;
    m_state->squareZ = squareZ;
    m_state->detailLevel = detailLevel;
    m_state->waterBodies = waterBodies;
    m_state->gridValue = gridValue;
}

MapSquareWaterJob::~MapSquareWaterJob() { m_state.reset(); }

const ArchiveStatus* MapSquareWaterJob::Update(ArchiveStore*, DefinitionManager*) {
    // m_state is empty once DropInput has run.
    if (!m_state) return ArchiveStatus::Missing;
    // A second reference, so a later DropInput does not free an input already published.
    m_input = m_state;
    return ArchiveStatus::Ready;
}

std::shared_ptr<AssetWorkerTask> MapSquareWaterJob::CreateWorkerTask() { return MapSquareWaterTaskPool().Create(); }

}  // namespace mrv

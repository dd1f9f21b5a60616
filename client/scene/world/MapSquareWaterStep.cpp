// The water step of a map square: the water layer entity, its water job on the asset workers
// and the surface entities made from the job's records.
#include <algorithm>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareWaterJob.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquare.h"

namespace mrv {

namespace {

// 32780 when the layer's local box is outside none of the view planes, else 32772.
int32_t WaterJobPriority(const MapSquareWaterEntity& layer, const Vector4* planes)
{
    // Without planes or a node nothing can be tested, and the layer is treated as visible.
    // Otherwise planes must point to six entries, and lying outside a single one is enough for the
    // other priority.
    if (planes == nullptr || layer.node == nullptr) return MapSquareWaterJob::kVisiblePriority;
    const AABB& box = layer.node->GetLocalBounds();
    const bool outside = std::any_of(planes, planes + 6, [&](const Vector4& p) { return BoxOutsidePlane(box, p); });
    return outside ? MapSquareWaterJob::kPriority : MapSquareWaterJob::kVisiblePriority;
}

}  // namespace

bool MapSquareBuildSteps::Water(MapSquare& square, const MapSquareBuildInput& input)
{
    return square.BuildWaterLayer(square.wantedDetail, input.renderer, input.workers, input.viewPlanes);
}

// The layer is made even when the square has no node; its entity then holds a null node. The owner
// is set last because the entity needs the node in its constructor and the node needs the finished
// entity.
void MapSquare::CreateWaterLayer()
{
    SceneNode* layerNode = nullptr;
    if (node != nullptr) {
        layerNode = new SceneNode(8);
        node->AddChild(layerNode);
    }
    waterLayer = std::make_shared<MapSquareWaterEntity>(layerNode, scene, squareX, squareZ, layerRecords);
    if (layerNode != nullptr) layerNode->SetOwner(waterLayer.get());
}

// Call only with a layer whose surfaceBuild is done. That job is released on both outcomes, so
// after false the next BuildWaterLayer call finds no job and submits a new one.
bool MapSquare::InstallWaterSurfaces(SceneRenderer& renderer)
{
    MapSquareWaterEntity& layer = *waterLayer;
    auto list = std::static_pointer_cast<WaterRenderList>(layer.surfaceBuild->Result());
    layer.surfaceBuild.reset();
    // A landed job without a list is made again, as one that gave no output.
    if (!list) return false;
    layer.surfaces.clear();
    layer.surfaces.reserve(list->records.size());
    for (WaterRenderRecord& record : list->records) {
        const AABB bounds({record.boundsMin[0], record.boundsMin[1], record.boundsMin[2]},
                          {record.boundsMax[0], record.boundsMax[1], record.boundsMax[2]});
        SceneNode* surfaceNode = nullptr;
        if (layer.node != nullptr) {
            // The layer's node places the surface at the record's x and z.
            surfaceNode = new SceneNode();
            surfaceNode->SetPosition({record.body.x, 0.0f, record.body.z});
            surfaceNode->SetLocalBounds(bounds);
            layer.node->AddChild(surfaceNode);
        }
        auto surface = WaterSurfaceEntity::Pool().Create(surfaceNode, scene, nullptr);
        if (surfaceNode != nullptr) surfaceNode->SetOwner(surface.get());
        // The index and vertex arrays are moved out of the record, so a list can be installed only
        // once. The mesh is given the address of the entity's transform, which stays valid below
        // because push_back moves the pointer and not the entity.
        surface->mesh = std::make_shared<MeshRenderable>(renderer, bounds, true, WaterPlacementOf(record.body),
                                                         std::move(record.indices), std::move(record.vertices),
                                                         &surface->transform);
        layer.surfaces.push_back(std::move(surface));
    }
    layer.surfacesReady = 1;
    return true;
}

// Meant to be called repeatedly until it returns true. A first call submits the job and returns
// false, later calls return false until it is done, and the call that finds an Ok result installs
// the surfaces and goes straight on to their draw states.
bool MapSquare::BuildWaterLayer(int32_t detail, SceneRenderer* renderer, AssetWorkerPool* pool,
                                const Vector4* viewPlanes)
{
    if (!layerRecords || layerRecords->empty()) return true;
    if (!waterLayer) CreateWaterLayer();
    MapSquareWaterEntity& layer = *waterLayer;
    layer.wantedDetail = uint8_t(detail);
    if (layer.builtDetail == layer.wantedDetail) return true;
    if (detail >= 2) {
        // Coarse bands show no placed water; what was installed stays.
        layer.builtDetail = uint8_t(detail);
        return true;
    }
    // Installed surfaces serve both details below 2. Going from 0 to 2 and then to 1 finds
    // surfacesReady set and skips the job.
    if (layer.surfacesReady == 0) {
        if (!layer.surfaceBuild) {
            if (pool == nullptr || renderer == nullptr) return false;
            auto job = MapSquareWaterJobPool().Create(WaterJobPriority(layer, viewPlanes), squareX, squareZ, detail,
                                                      layerRecords, MapSquareWaterJob::kGridValue);
            // A refused job is not stored, so the next call makes a fresh one.
            if (!pool->Submit(job)) {
                job->Cancel();
                return false;
            }
            layer.surfaceBuild = std::move(job);
            return false;
        }
        AssetJob& job = *layer.surfaceBuild;
        if (job.IsCancelled()) {
            layer.surfaceBuild.reset();
            return false;
        }
        if (job.State() != AssetJobState::Done) return false;
        switch (job.ResultCode()) {
        case AssetJobResultCode::Ok:
            // The finished job is kept here, so its result waits for a call that has a renderer.
            if (renderer == nullptr) return false;
            if (!InstallWaterSurfaces(*renderer)) return false;
            break;
        case AssetJobResultCode::Failed:
            // No water at this band.
            layer.surfaceBuild.reset();
            // A failed job counts as reaching this detail, or each call would submit it again. As
            // surfacesReady stays 0, a change to another detail below 2 does try again.
            layer.builtDetail = uint8_t(detail);
            return true;
        default:
            layer.surfaceBuild.reset();
            return false;
        }
    }
    if (renderer == nullptr) return false;
    bool ready = true;
    for (const auto& surface : layer.surfaces) {
        // Update stands left of && so that each mesh is updated in this call, even when an earlier
        // one was not ready.
        if (surface->mesh) ready = surface->mesh->drawState.Update(renderer->Textures()) && ready;
    }
    if (!ready) return false;
    layer.surfacesShown = 1;
    layer.builtDetail = uint8_t(detail);
    return true;
}

}  // namespace mrv

// The square-wide layer step of a map square: the layer entity, its build job on the asset
// workers, the piece entities made from the job's piece records and the hand-over from the
// previous layer once the new one's materials are ready.
#include <algorithm>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareWaterJob.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WaterBodySurface.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// 32780 when the layer's local box is outside none of the view planes (the first three, then
// the other three), else 32772.
int32_t LayerJobPriority(const MapSquareLayer& layer, const Vector4* planes)
{
    if (planes == nullptr || layer.node == nullptr) return MapSquareWaterJob::kVisiblePriority;
    const AABB& box = layer.node->GetLocalBounds();
    const bool outside = std::any_of(planes, planes + 3, [&](const Vector4& p) { return BoxOutsidePlane(box, p); }) ||
                         std::any_of(planes + 3, planes + 6, [&](const Vector4& p) { return BoxOutsidePlane(box, p); });
    return outside ? MapSquareWaterJob::kPriority : MapSquareWaterJob::kVisiblePriority;
}

bool HasLevelZeroHeights(const MapSquareGeometryEntity* ground)
{
    return ground != nullptr && !ground->heights.empty() && ground->heights[0] != nullptr;
}

}  // namespace

bool MapSquareBuildSteps::Layer(MapSquare& square, const MapSquareBuildInput& input)
{
    return square.BuildLayer(square.wantedDetail, input.renderer, input.workers, input.viewPlanes);
}

void MapSquare::CreateLayer()
{
    SceneNode* layerNode = nullptr;
    if (node != nullptr) layerNode = new SceneNode(8);
    // Any layer the slot held goes back to its pool with its reference.
    newestLayer = MapSquareLayerPool().Create(layerNode, scene, squareX, squareZ, layerRecords);
    if (layerNode != nullptr) {
        layerNode->SetOwner(newestLayer.get());
        node->AddChild(layerNode);
    }
}

void MapSquare::SubmitLayerJob(AssetWorkerPool& pool, const Vector4* viewPlanes)
{
    MapSquareLayer& layer = *newestLayer;
    layer.job = LayerJobBlockPool().Create(LayerJobPriority(layer, viewPlanes), squareX, squareZ,
                                               int32_t(layer.wantedDetail), layerRecords,
                                               MapSquareWaterJob::kGridValue);
    // The pool gives an accepted job its id and state 1; a refused one is cancelled.
    if (!pool.Submit(layer.job)) layer.job->Cancel();
    if (layer.job->IsCancelled()) layer.job.reset();
}

void MapSquare::InstallLayerPieces(SceneRenderer& renderer)
{
    MapSquareLayer& layer = *newestLayer;
    auto list = std::static_pointer_cast<WaterRenderList>(layer.job->Result());
    layer.job.reset();
    layer.built = 1;
    if (!list) return;
    layer.OnRemove();
    layer.pieces.reserve(list->records.size());
    for (WaterRenderRecord& record : list->records) {
        const AABB bounds({record.boundsMin[0], record.boundsMin[1], record.boundsMin[2]},
                          {record.boundsMax[0], record.boundsMax[1], record.boundsMax[2]});
        SceneNode* pieceNode = nullptr;
        if (layer.node != nullptr) {
            pieceNode = new SceneNode();
            pieceNode->SetLocalBounds(bounds);
            pieceNode->MarkDirty(1);
            pieceNode->SetPosition({record.body.x, 0.0f, record.body.z});
            pieceNode->MarkDirty(7);
        }
        auto piece = LayerPiecePool().Create(pieceNode, scene, nullptr);
        // The job answers bounds only: the surface the body shows is laid here, when there is a
        // device to hold its buffers.
        if (record.indices.empty() && GetRenderDevice() != nullptr) {
            BuildWaterBodySurface(record.body, record.indices, record.vertices);
        }
        piece->mesh = MeshRenderablePool().Create(renderer, bounds, record.boundsValid != 0,
                                                  WaterPlacementOf(record.body), std::move(record.indices),
                                                  std::move(record.vertices), &piece->transform);
        if (pieceNode != nullptr) {
            pieceNode->SetOwner(piece.get());
            // Under the layer's node, whose world position places the piece: the scene's
            // traversal draws only what hangs in the graph.
            layer.node->AddChild(pieceNode);
        }
        if (layer.pieces.size() == layer.pieces.capacity()) {
            layer.pieces.reserve(layer.pieces.empty() ? 1 : layer.pieces.size() * 2);
        }
        layer.pieces.push_back(std::move(piece));
    }
    if (layer.node != nullptr) layer.node->UpdateSubtreeBounds(true);
}

bool MapSquare::BuildLayer(int32_t band, SceneRenderer* renderer, AssetWorkerPool* pool, const Vector4* viewPlanes)
{
    if (!layerRecords || layerRecords->empty()) return true;
    if (!newestLayer) CreateLayer();
    MapSquareLayer& layer = *newestLayer;
    layer.wantedDetail = uint8_t(band);
    if (layer.wantedDetail != layer.builtDetail) {
        if (band >= 2) {
            // Coarse bands show no layer; built pieces stay in place.
            layer.OnRemove();
            layer.builtDetail = uint8_t(band);
        } else {
            bool check = true;
            if (layer.built == 0 && !HasLevelZeroHeights(ReadyGround())) {
                // Nothing to lay over: built and empty.
                if (layer.job) layer.job->Cancel();
                layer.job.reset();
                layer.built = 1;
            } else if (layer.built == 0) {
                check = false;
                if (!layer.job) {
                    if (pool != nullptr) SubmitLayerJob(*pool, viewPlanes);
                } else if (layer.job->IsCancelled()) {
                    layer.job.reset();
                } else if (layer.job->State() == AssetJobState::Done) {
                    switch (layer.job->ResultCode()) {
                    case AssetJobResultCode::Ok:
                        if (renderer != nullptr) {
                            InstallLayerPieces(*renderer);
                            check = true;
                        }
                        break;
                    case AssetJobResultCode::Failed:
                        // Finished with nothing to build at this band.
                        layer.job.reset();
                        layer.OnRemove();
                        layer.builtDetail = uint8_t(band);
                        break;
                    default:
                        layer.job.reset();
                        break;
                    }
                }
            }
            if (check && layer.built != 0) {
                if (layer.ready == 0 && renderer != nullptr) {
                    const bool allReady = std::all_of(layer.pieces.begin(), layer.pieces.end(), [&](const auto& piece) {
                        return !piece->mesh || piece->mesh->drawState.Update(renderer->Textures());
                    });
                    if (allReady) layer.ready = 1;
                }
                if (layer.ready != 0) layer.builtDetail = uint8_t(band);
            }
        }
    }
    if (layer.builtDetail != layer.wantedDetail) return false;
    if (previousLayer) {
        previousLayer->OnRemove();
        if (node != nullptr && previousLayer->node != nullptr && previousLayer->node->GetParent() == node) {
            node->RemoveChild(previousLayer->node);
        }
        previousLayer.reset();
    }
    return true;
}

}  // namespace mrv

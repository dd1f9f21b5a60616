/*
 * Gives the world frame the water pieces of a map square and the height of its nearest level
 * surface. Both queries go through ShownLayer, so they agree on which layer counts and find
 * nothing until that layer is ready.
 */
#include "client/scene/world/SceneWaterSource.h"

#include <cfloat>
#include <cmath>

#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareLayer.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {

const MapSquareLayer* SceneWaterSource::ShownLayer(int32_t squareX, int32_t squareZ) const {
    const MapSquare* square = m_scene != nullptr ? m_scene->SquareAt(squareX, squareZ) : nullptr;
    if (square == nullptr) return nullptr;
    // A previous layer wins whenever there is one. If it then fails a test below, the newest layer
    // is not tried instead.
    const MapSquareLayer* layer = square->previousLayer ? square->previousLayer.get() : square->newestLayer.get();
    if (layer == nullptr || layer->built == 0 || layer->pieces.empty()) return nullptr;
    if (layer->node == nullptr || layer->node->GetParent() == nullptr) return nullptr;
    return layer;
}

// Appends to out without clearing it. True means that a layer is shown, even when no piece had a
// mesh and nothing was added.
bool SceneWaterSource::GetPieces(int32_t squareX, int32_t squareZ, std::vector<WaterPiece>& out) {
    const MapSquareLayer* layer = ShownLayer(squareX, squareZ);
    if (layer == nullptr) return false;
    for (const auto& piece : layer->pieces) {
        if (piece == nullptr || piece->mesh == nullptr) continue;
        const AABB& bounds = piece->mesh->localBounds;
        WaterPiece record;
        record.localBox.centre = (bounds.min + bounds.max) * 0.5f;
        record.localBox.halfExtents = (bounds.max - bounds.min) * 0.5f;
        // The box stays in the mesh's own space, so its axes are the identity and the world matrix
        // places it.
        record.localBox.axes = Matrix3x3::Identity();
        record.world = piece->transform;
        out.push_back(record);
    }
    return true;
}

void SceneWaterSource::Query(int32_t squareX, int32_t squareZ, const Frustum& frustum, const Vector3& camera,
                             bool captureOff, float& height, float& distance) {
    // Set before any return, so FLT_MAX in both means no surface was found.
    height = FLT_MAX;
    distance = FLT_MAX;
    const MapSquareLayer* layer = ShownLayer(squareX, squareZ);
    if (layer == nullptr) return;
    Vector4 planes[6];
    for (int i = 0; i < 6; ++i) {
        const Plane& p = frustum.planes[i];
        planes[i] = Vector4{p.a, p.b, p.c, p.d};
    }
    const auto [surface, gap] = layer->FindNearestLevelSurface(planes, camera, captureOff);
    if (!std::isfinite(surface)) return;
    height = surface;
    distance = gap;
}

}  // namespace mrv

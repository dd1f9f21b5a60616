/*
 * Keeps the pieces of one map square's layer, stamps their water meshes with the current tick and
 * finds the level surface nearest the camera. A layer starts with no pieces; the layer step adds
 * them, each tying a node to a mesh. Update stores the world matrix and sets the mesh's time, and
 * Render then submits the mesh, so Update has to come first for the drawing to show that tick. The
 * surface search reads the nodes' world bounds and the meshes' orientation and height, so those
 * must be current when it is called.
 */
#include "client/scene/world/MapSquareLayer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "client/assets/AssetJob.h"
#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/WorldCoordinates.h"

namespace mrv {

namespace {

// Cosine of about 18 degrees. The search compares it with an absolute value, so a surface turned
// upside down also counts as level.
constexpr float kLevelSurfaceUp = 0.95f;

// The y of (0, 1, 0) turned by the unit quaternion.
float TurnedUpY(const Quaternion& q) { return 1.0f - 2.0f * (q.x * q.x + q.z * q.z); }

float AxisGap(float value, float low, float high) { return value - std::clamp(value, low, high); }

}  // namespace

// The sign of each normal component picks the box face farthest along it, so one corner answers
// for all eight. Plane (0, 1, 0, -5) and a box with max.y 4 give -1: outside. A box that just
// touches the plane gives 0 and is not outside.
bool BoxOutsidePlane(const AABB& box, const Vector4& plane) {
    const float x = plane.x >= 0.0f ? box.max.x : box.min.x;
    const float y = plane.y >= 0.0f ? box.max.y : box.min.y;
    const float z = plane.z >= 0.0f ? box.max.z : box.min.z;
    return plane.x * x + plane.y * y + plane.z * z + plane.w < 0.0f;
}

void SetWaterMeshPhase(MeshRenderable& mesh, float t) {
    mesh.drawState.params.time = t;
    mesh.drawState.params.flowPhase = mesh.drawState.GetFlowPhase(t);
}

MapSquareLayerPiece::MapSquareLayerPiece(SceneNode* n, std::shared_ptr<EntityWorld> s, std::shared_ptr<MeshRenderable> m)
    : SceneEntity(n, std::move(s), kEntityWaterSurface, -1), transform(Matrix4x4::Identity()), mesh(std::move(m)) {}

MapSquareLayerPiece::~MapSquareLayerPiece() { mesh.reset(); }

SharedObjectPool<MapSquareLayerPiece>& MapSquareLayerPiece::Pool() { return LayerPiecePool(); }

SharedObjectPool<MapSquareLayer>& MapSquareLayerPool() {
    static SharedObjectPool<MapSquareLayer> pool("MapSquareLayerPool", MapSquareLayer::kPoolCapacity);
    return pool;
}

SharedObjectPool<MapSquareLayerPiece>& LayerPiecePool() {
    static SharedObjectPool<MapSquareLayerPiece> pool("LayerPiecePool", MapSquareLayer::kPiecePoolCapacity);
    return pool;
}

SharedObjectPool<MeshRenderable>& MeshRenderablePool() {
    static SharedObjectPool<MeshRenderable> pool("MeshRenderablePool", MapSquareLayer::kMeshPoolCapacity);
    return pool;
}

// The mesh is created with the address of transform, so the matrix is written into that member,
// and this happens even while there is no mesh.
void MapSquareLayerPiece::Update(uint64_t, int32_t tick, const Matrix4x4& worldTransform) {
    transform = worldTransform;
    if (mesh == nullptr) return;
    SetWaterMeshPhase(*mesh, float(tick));
    // A body has no fade-in of its own: shown in full, not left at the state's -1 (all fog).
    mesh->drawState.params.fade = 0.0f;
}

void MapSquareLayerPiece::Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4&,
                                RenderViewDesc& view, EffectBlockSet& effects) {
    if (IsVisible()) mesh->Submit(slots, renderer, view, effects);
}

MapSquareLayer::MapSquareLayer(SceneNode* n, std::shared_ptr<EntityWorld> s, int32_t x, int32_t z,
                               std::shared_ptr<const WaterBodyList> records)
    : SceneEntity(n, std::move(s), kEntitySquareWater, -1), squareX(x), squareZ(z), layerSources(std::move(records)) {
    // LayerJobPriority tests these bounds against the view planes before any piece exists.
    if (node != nullptr) {
        const float side = float(world::kSquareUnits);
        node->SetLocalBounds(AABB{{0.0f, 0.0f, 0.0f}, {side, side, side}});
        node->MarkDirty(1);
    }
}

MapSquareLayer::~MapSquareLayer() {
    pieces.clear();
    job.reset();
    layerSources.reset();
}

MapSquareLayer::NearestSurface MapSquareLayer::FindNearestLevelSurface(const Vector4 planes[6],
                                                                                  const Vector3& camera,
                                                                                  bool cull) const {
    float height = std::numeric_limits<float>::infinity();
    float best = FLT_MAX;
    for (const auto& surface : pieces) {
        if (surface == nullptr || surface->mesh == nullptr || surface->Node() == nullptr) continue;
        const AABB& box = surface->Node()->GetWorldBounds();
        // With cull false the planes are never read.
        if (cull && std::any_of(planes, planes + 6, [&](const Vector4& p) { return BoxOutsidePlane(box, p); })) continue;
        if (!(std::fabs(TurnedUpY(surface->mesh->orientation)) > kLevelSurfaceUp)) continue;
        const bool inside = camera.x >= box.min.x && camera.x <= box.max.x && camera.y >= box.min.y &&
                            camera.y <= box.max.y && camera.z >= box.min.z && camera.z <= box.max.z;
        // Height takes no part in the gap, so a camera straight above a box also gets 0. Camera x
        // 600 against a box ending at 512, with z in range, gives 88 * 88 = 7744.
        const float dx = AxisGap(camera.x, box.min.x, box.max.x);
        const float dz = AxisGap(camera.z, box.min.z, box.max.z);
        const float distance = inside ? 0.0f : dx * dx + dz * dz;
        // Strictly less: of two equally near surfaces the earlier piece wins.
        if (distance < best) {
            best = distance;
            height = surface->mesh->position.y;
        }
    }
    return {height, best};
}

}  // namespace mrv

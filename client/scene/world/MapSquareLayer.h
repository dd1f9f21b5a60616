// A map square's square-wide layer: the layer entity holding one piece entity per piece record
// its build job answered, the pools both come from, and the nearest level surface the
// refraction pass asks for.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "client/assets/WaterBody.h"
#include "client/scene/entities/SceneEntity.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Bounds.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"

namespace mrv {

class AssetJob;
class MeshRenderable;

// Whether the box lies wholly on the outer side of the plane (normal, d): the largest value of
// dot(normal, p) + d over the box's corners is negative.
bool BoxOutsidePlane(const AABB& box, const Vector4& plane);

// The flow phase of a mesh at time t (clock seconds or ticks), its triangle wave.
void SetWaterMeshPhase(MeshRenderable& mesh, float t);

class MapSquareLayerPiece : public SceneEntity {
public:
    static constexpr int32_t kPoolCapacity = 128;

    MapSquareLayerPiece(SceneNode* node, std::shared_ptr<EntityWorld> scene, std::shared_ptr<MeshRenderable> mesh);
    ~MapSquareLayerPiece() override;

    // The layer step's pieces come from here (the heap once it is full).
    static SharedObjectPool<MapSquareLayerPiece>& Pool();

    bool IsReady() const override { return true; }
    bool IsSingleObject() const override { return true; }
    bool IsVisible() const override { return mesh != nullptr; }
    // Keeps the node's world matrix; the mesh's time is the tick, its phase the tick's wave, its
    // fade 0 (a body is shown in full at once).
    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform, RenderViewDesc& view,
                EffectBlockSet& effects) override;

    Matrix4x4 transform;
    std::shared_ptr<MeshRenderable> mesh;
};

class MapSquareLayer : public SceneEntity {
public:
    // No surface qualifies: (+infinity, FLT_MAX).
    using NearestSurface = std::pair<float, float>;

    // The node gets one square's bounds in every direction.
    MapSquareLayer(SceneNode* node, std::shared_ptr<EntityWorld> scene, int32_t squareX, int32_t squareZ,
                   std::shared_ptr<const WaterBodyList> records);
    ~MapSquareLayer() override;

    static constexpr int32_t kPoolCapacity = 32;
    static constexpr int32_t kPiecePoolCapacity = MapSquareLayerPiece::kPoolCapacity;
    static constexpr int32_t kMeshPoolCapacity = 196;

    bool IsSingleObject() const override { return false; }
    // A layer counts as built only through its stage pair.
    bool IsReady() const override { return false; }
    // planes: (normal, d), a point p inside where dot(normal, p) + d >= 0. Over the level surfaces
    // (up vector turned by the orientation within 0.95 of vertical), culled by the planes when
    // cull is set: the surface height and the squared horizontal distance of the nearest (0 with
    // the camera inside the box).
    NearestSurface FindNearestLevelSurface(const Vector4 planes[6], const Vector3& camera, bool cull) const;

    int32_t squareX = 0;
    int32_t squareZ = 0;
    std::shared_ptr<const WaterBodyList> layerSources;
    std::shared_ptr<AssetJob> job;
    // Set once the job's result is installed (or there was nothing to build).
    uint8_t built = 0;
    // Set once every piece's material was found ready.
    uint8_t ready = 0;
    std::vector<std::shared_ptr<MapSquareLayerPiece>> pieces;
};

// The process-wide pools of the layer step; a full pool hands out heap objects.
SharedObjectPool<MapSquareLayer>& MapSquareLayerPool();      // 32
SharedObjectPool<MapSquareLayerPiece>& LayerPiecePool();     // 128
SharedObjectPool<MeshRenderable>& MeshRenderablePool();      // 196

}  // namespace mrv

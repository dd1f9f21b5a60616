// Water surfaces: the water renderable with its buffers and draw state, its pooled draw item,
// the renderer-wide water resources (texture units and the water vertex layout) and the test
// of a point against a water rectangle.
#pragma once

#include <cstdint>
#include <vector>

#include "client/renderer/core/MaterialRenderState.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {

class MaterialTable;
class TextureManager;

// One water vertex (16 bytes): position and depth, colour, flow.
struct WaterVertex {
    int16_t positionDepth[4];
    uint8_t colour[4];
    int16_t flow[2];
};
static_assert(sizeof(WaterVertex) == 16);

inline constexpr uint32_t kWaterProgram = 10;
inline constexpr uint8_t kWaterKeyTag = 2;
inline constexpr uint8_t kWaterKeyLayer = 255;

class MeshRenderResources : public SharedRenderResources {
public:
    MeshRenderResources() = default;
    ~MeshRenderResources() override;

    // Units for the four water textures and, when the caustics block is available, the
    // caustics map; builds the water layout.
    void CreateDeviceResources(SceneRenderer& renderer);
    void ReleaseDeviceResources();
    static VertexLayout& WaterVertexLayout();

    // Flow 1, flow 2, foam, mask.
    int32_t waterUnits[4] = {-1, -1, -1, -1};
    int32_t causticsUnit = -1;
};

class MeshRenderable : public Renderable {
public:
    static constexpr int32_t kInitialFlags = 2;

    // Geometry form: takes the index and vertex arrays and makes the GPU buffers.
    MeshRenderable(SceneRenderer& renderer, const AABB& bounds, bool enabled, const WaterPlacement& placement,
                   std::vector<uint16_t> indices, std::vector<WaterVertex> vertices, const Matrix4x4* transform);
    // Placement form (pooled water patches): bounds from the rotated sizes, no geometry.
    explicit MeshRenderable(const WaterPlacement& placement);
    ~MeshRenderable() override;

    void Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                EffectBlockSet& effects) override;
    OrientedBox GetWorldBounds() const;

    AABB localBounds;
    MaterialRenderState drawState;
    bool enabled = true;
    Quaternion orientation;
    Vector3 position;
    const Matrix4x4* transform = nullptr;  // owned elsewhere; null = identity
    std::vector<uint16_t> indices;
    std::vector<WaterVertex> vertices;
    IndexBuffer_OGL indexBuffer;
    VertexBuffer_OGL vertexBuffer;
    RenderGeometry geometry;
    // Byte size of the index buffer; 0 when there is none (nothing is submitted).
    uint32_t indexBytes = 0;
};

class MeshDrawItem : public DrawItem {
public:
    static constexpr uint32_t kPoolSize = 256;

    // From the pool while it has room, else from the heap.
    static MeshDrawItem* Take();
    static uint32_t PooledInUse();
    static uint32_t HeapInUse();
    bool InPool() const;

    void Release() override;
    void Draw(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t passIndex,
              EffectBlockSet& effects) override;
    SharedRenderResources* GetSharedResources(SceneRenderer& renderer) override;

    Matrix4x4 worldTransform;
    MaterialRenderState* drawState = nullptr;
    RenderGeometry* geometry = nullptr;
    const IndexBuffer_OGL* indexBuffer = nullptr;
};

// Whether (x, z) lies in the placement's rotated rectangle: the angles from the point to the
// four corners sum to at least 0.99 of a turn. The sum is written when asked for.
bool IsPointInWaterRect(const WaterPlacement& placement, uint32_t x, uint32_t z, float* angleSum = nullptr);

}  // namespace mrv

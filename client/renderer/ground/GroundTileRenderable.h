// The ground of one level of a map square: built into two CPU vertex streams and a batch map on
// an asset worker, then made drawable on Main with two GPU array buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/renderer/core/MaterialRenderState.h"
#include "client/renderer/core/CallbackSlotPool.h"
#include "client/renderer/core/Renderable.h"
#include "client/renderer/ground/GroundTypes.h"
#include "client/renderer/lighting/SHIrradiance.h"
#include "core/container/InPlaceNodePool.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/GLBuffer_OGL.h"

namespace mrv {

struct MapSquareLightGrid;
class MaterialSet;
class TextureAtlas;

// The GPU vertex (36 bytes). Positions are square-local minus 16383; every vertex carries the
// atlas slots, texture scales and material bytes of all three corners of its triangle.
struct GroundVertex {
    int16_t position[3];
    uint8_t dummy[2];
    uint8_t slots01[4];     // corner 0 slot x, y; corner 1 slot x, y
    uint16_t slot2[2];      // corner 2 slot x, y
    int8_t normalFog[4];    // normal x 127, fog x 127
    uint8_t textureScale[4];
    uint8_t colour[4];      // R, G, B, A
    uint8_t weight[4];      // 1 in this vertex's corner
    uint8_t material[4];    // per corner grey/brightness nibbles; flag byte
};
static_assert(sizeof(GroundVertex) == 36);

// The position-only stream of the shadow pass (8 bytes).
struct GroundPositionVertex {
    int16_t position[3];
    uint8_t dummy[2];
};
static_assert(sizeof(GroundPositionVertex) == 8);

inline VertexLayout& kGroundVertexLayout = GroundTileRenderResources::GroundTileVertexLayout();
inline VertexLayout& kGroundPositionLayout = GroundTileRenderResources::GroundTilePositionLayout();

// One batch: its range of the vertex stream and the tiles it covers (0..N-1 inside the square).
struct GroundBatch {
    int32_t batchNumber = 0;
    int32_t firstVertex = 0;
    int32_t tileCount = 0;
    int32_t triangleCount = 0;
    int32_t minX = 999;
    int32_t maxX = -2;
    int32_t minZ = 999;
    int32_t maxZ = -2;
};

// Batch number to batch; room for 256 records inside the map, the heap beyond.
class GroundBatchMap {
public:
    static constexpr size_t kInlineRecords = 256;
    static constexpr size_t kBuckets = 257;

    GroundBatchMap();
    // Takes the other map's records over; the other map is left empty.
    GroundBatchMap(GroundBatchMap&& other);
    GroundBatchMap& operator=(GroundBatchMap&& other);
    GroundBatchMap(const GroundBatchMap&) = delete;
    GroundBatchMap& operator=(const GroundBatchMap&) = delete;

    // The record of a batch number, created with the new-record values when missing.
    GroundBatch& Get(int32_t batch);
    const GroundBatch* Find(int32_t batch) const;
    std::vector<int32_t> SortedKeys() const;
    // Visits every record in the table's own order.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        for (const auto& entry : m_map) visit(entry.second);
    }
    size_t Size() const { return m_map.size(); }
    size_t InlineInUse() const { return m_pool.InUse(); }
    void Clear() { m_map.clear(); }

private:
    using Value = std::pair<const int32_t, GroundBatch>;
    using Pool = InPlaceNodePool<kHashNodeBytes<Value>, kInlineRecords>;
    using Map = std::unordered_map<int32_t, GroundBatch, std::hash<int32_t>, std::equal_to<int32_t>,
                                   PoolAllocator<Value, Pool>>;
    Pool m_pool;
    Map m_map;
};

// The draw state: the per-pass programs and pass mask, the viewport-map texture and the atlas.
class GroundTileDrawState : public RenderBindings {
public:
    // Draw flag that admits the occlusion-query pass; the map square's ground install sets it.
    static constexpr uint32_t kOcclusionFlag = 0x2000;

    uint32_t drawFlags = 0;
    int32_t viewportMapTextureId = -1;
    // The texture-atlas binding: the level's material set, whose atlas each draw binds as it is
    // then (its textures arrive after the level is made); none for untextured ground.
    std::shared_ptr<MaterialSet> atlas;

    // The binding's atlas; null without a binding or when the set has no atlas.
    TextureAtlas* Atlas() const;
};

// What a triangle's three corners carry into each of its vertices.
struct GroundCornerInfo {
    uint16_t atlasSlot[3];
    uint8_t textureScale[3];
    uint8_t unlitFlag[3];
    uint8_t materialBit[3];
    uint8_t greyBlend[3];
    uint8_t brighten[3];
};

class GroundTileRenderable final : public Renderable {
public:
    static constexpr int32_t kBuildFlags = 2;
    static constexpr uint32_t kPassMask = 0x23D;
    static constexpr int32_t kPositionOffset = 16383;

    // The worker-side form: grid and material map, no GPU buffers. Use Build.
    GroundTileRenderable(int32_t level, std::shared_ptr<const GroundMaterialMap> materials,
                         std::shared_ptr<GroundTileGrid> grid, int32_t tilesPerSide, int32_t tileSize);
    ~GroundTileRenderable() override;

    // Constructs the renderable in storage and builds the CPU geometry on the calling thread,
    // whose tile builders the grid's tiles must carry.
    static GroundTileRenderable* Build(void* storage, int32_t level, std::shared_ptr<const GroundMaterialMap> materials,
                                       std::shared_ptr<GroundTileGrid> grid, int32_t tilesPerSide, int32_t tileSize);
    // Main: constructs the drawable renderable in storage from built arrays (taken over; the
    // caller's are left empty) and uploads them.
    static GroundTileRenderable* CreateFromArrays(void* storage, int32_t level, const float boundsMin[4],
                                                  const float boundsMax[4], std::vector<GroundVertex>& vertices,
                                                  std::vector<GroundPositionVertex>& positions, int32_t tilesPerSide,
                                                  int32_t tileSize, int32_t viewportMapTextureId,
                                                  std::shared_ptr<MaterialSet> atlas,
                                                  GroundBatchMap& batches, const Matrix4x4* nodeMatrix,
                                                  const float* fade);

    // Queues the level in every pass of the view it takes part in; an empty batch list draws
    // the whole level, else the listed batches.
    void Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                EffectBlockSet& effects) override;
    void Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view, EffectBlockSet& effects,
                std::span<const uint8_t> batchList);
    // Passes 3 and 9: the unlit program and its sort key (layer 4).
    void PrepareUnlitDraw(const TextureAtlas* atlas, uint64_t& key, int32_t sortMode, ShaderProgramRef& program,
                          SceneRenderer& renderer, EffectBlockSet& effects, float depth, int32_t passIndex);

    void UploadBuffers();
    void PackVertex(const GroundBuildVertex& v, const GroundCornerInfo& corners, const uint8_t weight[3]);
    void PackPosition(const GroundBuildVertex& v);
    int32_t FirstViewportMapTextureId() const;

    const GroundTileGrid* Grid() const { return m_grid.get(); }
    int32_t TilesPerSide() const { return m_tilesPerSide; }
    int32_t TileSize() const { return m_tileSize; }
    int32_t Level() const { return m_level; }

    float boundsMin[4];
    float boundsMax[4];
    GroundTileDrawState drawState;
    GroundBatchMap batches;
    int32_t triangleCount = 0;
    const Matrix4x4* nodeMatrix = nullptr;  // owner's; none = identity
    const float* fade = nullptr;            // owner's; none = 0
    SHIrradianceTerms irradiance;
    std::shared_ptr<MapSquareLightGrid> pointLights;
    std::shared_ptr<MaterialSet> materialSet;  // keeps the level's materials in their atlas
    // Per cell its raised-surface region id (0 none); none when the level has no region.
    std::shared_ptr<std::vector<std::vector<uint8_t>>> regions;
    int32_t firstBatchValue = -1;  // the first batch number, in key order, that is not -1
    std::vector<GroundVertex> vertices;
    std::vector<GroundPositionVertex> positions;
    Buffer_OGL vertexBuffer;
    Buffer_OGL positionBuffer;
    RenderGeometry vertexBinding;
    RenderGeometry positionBinding;

private:
    struct FromArrays {};
    GroundTileRenderable(FromArrays, int32_t level, const float min[4], const float max[4],
                         const Matrix4x4* nodeMatrix, const float* fade);
    void BuildGeometry();
    void ReleaseGpu();

    int32_t m_level;
    int32_t m_tilesPerSide = 0;
    int32_t m_tileSize = 0;
    std::shared_ptr<GroundTileGrid> m_grid;
    std::shared_ptr<const GroundMaterialMap> m_materials;
};

using GroundRenderResources = GroundTileRenderResources;

// The effect index of a feature define name; kEffectCount for an unknown name.
uint32_t GroundFeatureIndex(const char* name);

// One queued ground draw: the level's whole vertex buffer or the ranges of listed batches.
class GroundTileDrawCallback final : public DrawItem {
public:
    static constexpr size_t kInlineBatches = 256;

    // From the process-wide pool while it has room, else from the heap.
    static GroundTileDrawCallback* Create(GroundTileRenderable& renderable, std::span<const uint8_t> batchList,
                                          const OrientedBox& box, float depth, RenderGeometry* binding);
    ~GroundTileDrawCallback() override;

    void Release() override;
    void Draw(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t passIndex,
              EffectBlockSet& effects) override;
    SharedRenderResources* GetSharedResources(SceneRenderer& renderer) override { return &GetResources(renderer); }
    GroundRenderResources& GetResources(SceneRenderer& renderer);
    // Application seconds brought into [0, 65535) by adding or subtracting 65535.
    static float AnimationTime(float seconds);

    Matrix4x4 worldMatrix;
    float fadeValue = 0.0f;
    GroundTileRenderable* renderable = nullptr;
    RenderItem item;
    RenderGeometry* geometry = nullptr;  // one of the renderable's two bindings
    std::vector<uint8_t> heapBatches;
    uint8_t inlineBatches[kInlineBatches] = {};
    size_t batchCount = 0;

    const uint8_t* Batches() const { return batchCount > kInlineBatches ? heapBatches.data() : inlineBatches; }
};

// The 256 pooled callbacks.
using GroundTileDrawCallbackPool = CallbackSlotPool<GroundTileDrawCallback, 256>;

}  // namespace mrv

// The ground entity of a map square: per level the corner heights and tile flags (with a
// one-tile border), the level-0 upper surface, the tile-group grids and the per-tile height
// offsets that scenery adds, with the height query over them. Its drawing belongs to the ground
// build; this holds and answers the tile data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/scene/entities/SceneEntity.h"
#include "core/config/ProductTables.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Bounds.h"
#include "core/math/Matrix.h"
#include "client/assets/WaterBody.h"
#include "client/renderer/lighting/IrradianceProbe.h"
#include "core/container/InlineList.h"

namespace mrv {

class AssetJob;
class EnvironmentType;
class GpuBufferPool;
class GroundTileRenderable;
class MeshRenderable;
class SceneRenderer;

// The ground-geometry render settings of a square: the fields of the environment record in force,
// copied by position, all but its colour, with word B in two slots.
struct GroundGeometrySettings {
    int32_t idA, idB;
    float scaleA;
    int32_t idC, idD;
    float scaleB;
    int32_t valueA, idE;
    float factorA, percentA;
    int32_t idF;
    float scaleC, scaleD, eighthA, eighthB, scaleE;
    int32_t pairFirst, pairSecond, valueB, valueC, valueD, valueE, valueF;
    uint32_t wordA;
    int32_t valueG;
    uint32_t wordB, wordBCopy;
    int32_t signedValue;
    float scaleF;
    std::array<float, 3> vector;
    int32_t valueH;

    // The settings of a record; none gives those of a record without fields.
    static GroundGeometrySettings Of(const EnvironmentType* record);
};

// 66 rows (corner or tile x -1..64 at index x + 1) of 66 entries (z likewise).
using HeightGrid = std::vector<std::vector<int32_t>>;
using TileByteGrid = std::vector<std::vector<uint8_t>>;

class MapSquareGeometryEntity : public SceneEntity {
public:
    static constexpr int32_t kPoolCapacity = 32;
    static constexpr int32_t kOffsetLevels = 4;
    static constexpr int32_t kOffsetTiles = 64;
    // Offset kinds of GetHeight.
    enum OffsetKind : int32_t { kNoOffset = 0, kFirstOffset = 1, kLargerOffset = 2 };

    // Draw-group selection of a view's pass flags.
    enum class GroupSelection : int32_t { kNone, kSelect, kLevelLimited };
    // A level's group ids; empty draws every group.
    using GroupList = InlineList<uint8_t, 16>;

    // renderer: the lighting block's capture goes back to its pool (none: no pool).
    MapSquareGeometryEntity(SceneNode* node, std::shared_ptr<EntityWorld> scene, SceneRenderer* renderer = nullptr);
    ~MapSquareGeometryEntity() override;

    // A ground entity from the pool of 32, from the heap when the pool is full.
    static std::shared_ptr<MapSquareGeometryEntity> Create(SceneNode* node, std::shared_ptr<EntityWorld> scene,
                                                           SceneRenderer* renderer = nullptr);
    // Lets go of the holder's entity; a pooled one gives its slot back with the last reference.
    static void Release(std::shared_ptr<MapSquareGeometryEntity>& entity);
    static SharedObjectPool<MapSquareGeometryEntity>& Pool();

    // The tile data is usable while the stage pair agrees.
    bool IsReady() const override { return builtDetail == wantedDetail; }

    using SceneEntity::GetHeight;
    // Ready with the interpolated height in out; Missing for a flat square (out 0), a level
    // without a grid or a position before corner -1 (out -1).
    const ArchiveStatus* GetHeight(int32_t& out, int32_t level, int32_t localX, int32_t localZ, bool useSurface,
                                   int32_t offsetKind) const;

    // Add or subtract the two values on a tile rectangle clipped to the square (16-bit wrap);
    // a positive first value leaves the second out.
    void AddTileCounts(int32_t level, int32_t tileX, int32_t tileZ, int32_t width, int32_t length, int32_t first,
                       int32_t second);
    void SubtractTileCounts(int32_t level, int32_t tileX, int32_t tileZ, int32_t width, int32_t length,
                            int32_t first, int32_t second);
    // The offsets of a tile; (0, 0) before any were added.
    std::array<int16_t, 2> TileOffsets(int32_t level, int32_t tileX, int32_t tileZ) const;
    int32_t OffsetLevelsHeld() const { return m_offsetLevels; }
    // Copies the other entity's offsets level by level (for each level it holds), making the
    // zeroed offset grid first when this entity has none.
    void CopyTileOffsetsFrom(const MapSquareGeometryEntity& other);

    // Flag byte of a tile (-1..64); -1 outside the stored grids.
    int32_t TileFlags(int32_t level, int32_t tileX, int32_t tileZ) const;

    void UpdateBounds();

    // The union of the level renderables' bounds as the node's local bounds (flags 0x09); with
    // none, only the node's has-bounds flag is cleared.
    void ResetBounds();
    // The fade-in of freshly landed ground (-1 to 0 over 300 ms of the frame clock), the water
    // mesh's time, phase and fade, and the square's lighting on its lit levels.
    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    // Submits each level with its group list, then the water mesh.
    void Render(RenderPassSlot* slots, SceneRenderer& renderer, const Matrix4x4& worldTransform, RenderViewDesc& view,
                EffectBlockSet& effects) override;
    // Drops the level renderables and the first two per-level resource lists.
    void OnRemove() override;

    // Levels lit and drawn in full around the focus square: 0 away from it (more than one
    // square) or built at detail 3 or coarser, else the scene's visible-level limit.
    int32_t LitLevelCount() const;
    // The selection a view's pass flags ask for, with the level limit of a level-limited pass.
    static GroupSelection SelectionOf(const RenderViewDesc& view, int32_t& levelLimit);
    // The group list of a level (its renderable non-null); false when the level is not drawn.
    bool BuildGroupList(int32_t level, GroupSelection selection, int32_t levelLimit, int32_t litLevels,
                        GroupList& out) const;
    bool IsVisible() const override { return !levelRenderables.empty() && !hidden; }
    // Restarts the fade-in at the frame clock's now, as a landed build does.
    void StartFade();

    static constexpr float kFadeMilliseconds = 300.0f;

    bool flat = false;
    // Filled by the ground build: empty until a result is installed, four entries after.
    std::vector<std::shared_ptr<HeightGrid>> heights;
    std::vector<std::shared_ptr<TileByteGrid>> tileFlags;
    std::shared_ptr<HeightGrid> upperSurface;
    std::vector<std::shared_ptr<TileByteGrid>> tileGroups;

    AABB bounds;
    Matrix4x4 worldTransform;
    int32_t squareX = 0;
    int32_t squareZ = 0;
    // Index = level 0-3 once a build has landed; null where a level has no ground.
    std::vector<std::shared_ptr<GroundTileRenderable>> levelRenderables;
    int64_t fadeStart = 0;
    uint8_t jobDetail = 6;
    bool fadeActive = false;
    float fadeValue = 0.0f;
    bool hidden = false;

    std::shared_ptr<void> squareContext;
    std::shared_ptr<const WaterBodyList> waterRecords;
    // The square's tile water; none when the build made none (noTileWater).
    std::shared_ptr<MeshRenderable> waterMesh;
    bool noTileWater = false;
    // What the ground build hands over with the levels; only kept alive here.
    std::vector<std::shared_ptr<void>> levelResources;
    std::shared_ptr<void> groundResourceA;
    std::vector<std::shared_ptr<void>> levelResourcesB;
    std::vector<std::shared_ptr<void>> levelResourcesC;
    std::shared_ptr<void> groundResourceB;
    std::shared_ptr<AssetJob> pendingBuild;
    // The square's build option the ground job is asked with.
    uint8_t buildOption = 1;
    // Taken from the square's environment record when the ground step finishes.
    GroundGeometrySettings geometrySettings = GroundGeometrySettings::Of(nullptr);
    // 1 while the square shows this entity as a placeholder, 0 once its ground is ready.
    uint8_t placeholder = 1;
    // Per level whether its renderable's material set was found ready.
    std::vector<uint8_t> levelMaterialsReady;
    // The square's lighting constants: both term sets start at the default ambient terms.
    IrradianceProbe lightingBlock;
    SceneRenderer* renderer = nullptr;
    GpuBufferPool* capturePool = nullptr;

private:
    void ApplyTileCounts(int32_t level, int32_t tileX, int32_t tileZ, int32_t width, int32_t length,
                         int32_t first, int32_t second, int32_t sign);

    // level x 4096 + x x 64 + z pairs of (first, second); null until first used.
    int16_t* m_offsets = nullptr;
    int32_t m_offsetLevels = 0;
};

}  // namespace mrv

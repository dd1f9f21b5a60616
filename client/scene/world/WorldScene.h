// The world of one loaded area: the grid of map squares inside its bounds, the scene root the
// squares and entities attach to, the environment blend state at the camera, the light map,
// the pickable entities and footprints of a tick, and the embedded draw context.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/PointLight.h"
#include "client/renderer/lighting/Transitions.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/EnvironmentParameters.h"
#include "client/scene/world/IrradianceCache.h"
#include "client/scene/world/SceneCameraGround.h"
#include "client/scene/world/SceneDrawContext.h"
#include "client/scene/world/SceneTileQueries.h"
#include "client/scene/world/SceneWaterSource.h"
#include "client/scene/world/SceneJobSet.h"
#include "core/config/ProductTables.h"
#include "core/math/Vector.h"

namespace mrv {

class ArchiveStore;
class AssetWorkerPool;
class ChunkGridSource;
class DefinitionManager;
class EnvironmentOverride;
class EnvironmentPlacementType;
class EnvironmentPlacementTypeList;
class LocEntityManager;
class MapSquare;
struct ZoneSourceGrid;
struct ZoneEnvironmentTable;
class SceneRenderer;
class TextureCube_OGL;
class WorldManager;

// A point light of a map square as the scene's light map holds it: its node, the entities that
// use it, the light record and the id the server's light packets name.
class PointLightEntity : public SceneEntity, public IShadowRegionHolder {
public:
    using SceneEntity::SceneEntity;
    // Takes the light's values (range, cull distance, colour, animation word) and links the
    // shadow face of the entity to its node: shadow range = range, offered as a caster only
    // when the light casts shadows.
    void SetLight(std::shared_ptr<PointLight> pointLight, int32_t id);
    void SetInView(bool on) override { inView = on ? 1 : 0; }

    // What the shader takes of the light: world position, range, colour (bytes / 255, red
    // first) and the light record's falloff and wrap.
    struct ShaderLight {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        float range = 0.0f;
        float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float falloff = 0.0f;
        float wrap = 0.0f;
    };

    ~PointLightEntity() override;
    // Once per tick (a repeated tick does nothing): colour and scale transitions, the shadow
    // region's fade, hold and release, and the intensity (flicker x scale).
    void Update(uint64_t clock, int32_t tick, const Matrix4x4& worldTransform) override;
    // The shadow switch the world code sets for the lights it picks as shadow casters.
    void SetHighlight(bool on) override { SetShadowRequested(on); }
    bool HasHighlight() const override { return IsShadowRequested(); }
    void SetShadowRequested(bool on) { castsShadow = on ? 1 : 0; }
    bool IsShadowRequested() const { return castsShadow != 0; }
    // A region other than the current one: the current goes back to its atlas, the fade starts
    // again and the maximum becomes 1; the new region's faces are drawn anew and it takes the
    // light's record at the fade's start (strength 0).
    void SetShadowRegion(std::shared_ptr<ShadowMapAllocation> region) override;
    void GetShaderLight(ShaderLight& out) const;
    // The region takes the light's owner identity, hold time and shadow intensity.
    void CopyShadowRecord();

    std::vector<SceneEntity*> users;
    std::shared_ptr<PointLight> light;
    int32_t lightId = 0;
    uint32_t range = 0;
    int32_t cullDistance = 0;
    // ARGB; colours[1] is the current colour the grid reads.
    uint32_t colours[4] = {0, 0, 0, 0};
    int32_t animationWord = 0;
    uint8_t changed = 0;
    uint32_t changesEachTick = 0;
    float currentIntensity = 0.0f;
    // The timed colour (its current colour is colours[1]) and intensity scale (1 at first).
    ColourTransition transition;
    PercentTransition scale{1.0f, 1.0f, 1.0f};
    // Resolves the flicker's animation definitions.
    DefinitionManager* definitions = nullptr;
    // squareX << 16 | (squareZ << 8 & 0xFFFF00) | index; -1 once destroyed.
    int32_t lightKey = 0;
    int32_t lastTick = -1;
    uint8_t shadowOwner = 1;
    int32_t shadowOwnerId = 1;
    float shadowReleaseDelay = 0.5f;
    float shadowIntensity = 1.0f;
    // The light's region of the point-light shadow atlas: the one the shadow maps draw into
    // (held by the shadow record; empty without a record).
    std::shared_ptr<ShadowMapAllocation> ShadowRegion() const;
    float shadowFadeTime = 0.0f;
    float unusedShadowTime = 0.0f;
    float maxShadowIntensity = 0.0f;
    uint8_t castsShadow = 0;
    // The frame's elapsed seconds; unset reads the frame clock.
    std::function<float()> frameSeconds;
    // Keys (x << 16 | z) of the squares whose grid shows the light as a neighbour's.
    std::vector<uint32_t> referencingSquares;
    // Set by the world render when the light's sphere meets the view.
    uint8_t inView = 0;
    // What the shadow candidates and the point-light shadow maps read of the light.
    std::shared_ptr<ScenePointLight> shadowLight;
};

// The footprints of the scenery placed during one tick, tested and emptied by the world tick.
struct LocFootprint {
    int32_t kind = 0;
    int32_t tileX = 0;
    int32_t tileZ = 0;
    int32_t width = 0;
    int32_t length = 0;
};

class LocFootprintList {
public:
    static constexpr size_t kReserved = 4096;

    LocFootprintList() { m_records.reserve(kReserved); }
    // {0, square x * 64 + min x, square z * 64 + min z, max x - min x, max z - min z}.
    void Add(int32_t squareX, int32_t squareZ, int32_t localMinX, int32_t localMinZ, int32_t localMaxX,
             int32_t localMaxZ);
    // Whether tile (x, z) lies in a record (edges included).
    bool Contains(int32_t tileX, int32_t tileZ) const;
    void Clear() { m_records.clear(); }
    const std::vector<LocFootprint>& Records() const { return m_records; }

private:
    std::vector<LocFootprint> m_records;
};

class WorldScene : public EntityWorld, public std::enable_shared_from_this<WorldScene> {
public:
    static constexpr size_t kDrawItemSlots = 2048;
    static constexpr size_t kMaxPickables = 1024;
    static constexpr size_t kLightBuckets = 4099;  // the smallest prime not below 4097
    static constexpr int32_t kSquareShift = 15;
    static constexpr int32_t kHiddenWindowSide = 256;

    // One square inside the active window.
    struct WantedSquare {
        int32_t x = 0;
        int32_t z = 0;
        int32_t priority = 0;
        int32_t edgeFlags = 0;
    };

    // An empty scene without services or grid (the default holder's); it has a root only while
    // the scene-node registry exists.
    WorldScene();
    // Only the manager makes scenes, inside a shared control block (the weak self-reference
    // comes with it).
    WorldScene(WorldManager* owner, SceneRenderer* renderer, ArchiveStore* store, DefinitionManager* definitions,
               void* loaderContext, AssetWorkerPool* workers, std::shared_ptr<const EnvironmentPlacementType> placement,
               int32_t environmentMode, int32_t minX, int32_t minZ, int32_t maxX, int32_t maxZ,
               std::shared_ptr<const ChunkGridSource> instanceMap);
    WorldScene(const WorldScene&) = delete;
    WorldScene& operator=(const WorldScene&) = delete;

    virtual void Hook() {}
    // Device loss: every owner's models, both environment maps, the environments.
    virtual void ReleaseDeviceResources();
    ~WorldScene() override;

    // Grid queries; Missing and the shared empty cell outside the grid.
    const ArchiveStatus* GetCellState(int32_t squareX, int32_t squareZ) const;
    const SquareCell& GetCellAt(const Vector3& position) const;
    // The map square of a cell, or null.
    MapSquare* SquareAt(int32_t squareX, int32_t squareZ) const;
    // The map square a world tile lies in when it is present inside the grid's bounds, or null.
    MapSquare* FindSquare(int32_t tileX, int32_t tileZ) const;
    // The scenery cell holding the tile: of its square, the cell of 16 tiles (8 with a chunk
    // template) at (tile x & 63, tile z & 63); null without the square or the cell.
    LocEntityManager* FindLocCell(int32_t tileX, int32_t tileZ) const;
    // True without wanted squares or when each exists with tile data at its wanted stage.
    bool AreWantedSquaresReady() const;
    // The ground-blending switch: a change goes to every square of the grid as its build
    // option and starts its builds over, so its ground is made again with the new blend flag;
    // squares made or re-resolved later take the scene's value.
    void SetVisibleLevel(bool visible);
    bool VisibleLevel() const { return m_visibleLevel; }
    // The world view's name for the same switch (the "GroundBlending" preference).
    void SetGroundBlending(bool on) { SetVisibleLevel(on); }
    bool GroundBlending() const { return m_visibleLevel; }
    // Every non-empty cell, columns in x order, cells in z order.
    template <typename Callable>
    void ForEachSquare(Callable&& callable)
    {
        for (int32_t x = gridMinX; x <= gridMaxX; ++x) {
            for (int32_t z = gridMinZ; z <= gridMaxZ; ++z) {
                if (MapSquare* square = SquareAt(x, z)) callable(*square);
            }
        }
    }
    // Detaches every cell's square and sets every cell Missing.
    void DropAllSquares();
    // Empties the scene so that it can be dropped or reused: pickables, squares, a new root,
    // the environments, the focus square, the light map.
    void Reset();
    // A new instance map and mode: every square whose zone source grid changes (each one when
    // forced) is detached and its cell set Missing, so the next upkeep builds it from the new
    // grid. True when any square changed.
    bool SetEnvironmentSource(std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool force);
    // Brightness 0..4: offset (value - 2) * 0.25, the environment marked dirty and the target
    // parameters dropped.
    void SetBrightness(int32_t value);

    // The environment at the camera (level, position; the render's far distance): when the
    // parameters found there differ from the target (or the owner forces it), timed changes of
    // the sunlight, fog and scattering blocks and the sky box towards them (at once the first
    // time; under an active server override its values over its transition time); then the
    // sky box's request and the per-frame uniform updates.
    struct CameraRecord {
        int32_t level = 0;
        Vector3 position;
    };
    void UpdateEnvironment(const CameraRecord& camera, float viewDistance);
    // The tick's sky upkeep: each cached sky of id 0 or more without a first model
    // takes its sky model at once when it and its textures are ready.
    static void FinishPendingSkyBoxes(SceneRenderer& renderer, DefinitionManager& definitions, AssetWorkerPool& pool,
                                      uint64_t now);
    // One slot of that upkeep: a sky of id 0 or more without a first model takes the sky model
    // of its record, without fade, once the model and every material set of it are ready. Cube
    // textures are the scene's own sky's only.
    static void UpdateSkyBoxSlot(SceneRenderer& renderer, int32_t skyBoxId, SkyBox& skyBox,
                                 DefinitionManager& definitions, AssetWorkerPool& pool, uint64_t now);
    // Whether skies come as sky models (else as cube maps), process-wide.
    static bool& SkyModels();
    // The fog distances of the current parameters for another view distance.
    void SetFogViewDistance(int64_t durationMs, float viewDistance);
    // Sets the fog's near and far distances (fog units, 1/256) at once; nothing without a
    // current environment or an active fog block.
    void SetFogDistancesNow(float nearUnits, float farUnits);
    static constexpr int64_t kEnvironmentChangeMs = 5000;

    // The upkeep of one tick around the camera (world units); the loading percentage 0..100.
    // A non-zero progress mode counts the squares' probe requests.
    int32_t UpdateSquares(int32_t tick, const Vector3& camera, const uint64_t* flags, int32_t progressMode);
    // Squares on each side of the camera's square for a band: max(1, ceil(threshold / 32768)).
    static int32_t LoadRadius(uint8_t band);
    // The farthest band whose scenery and lights the squares build: the draw-distance code, or
    // a forced band of 4 or less when that is larger.
    int32_t MaximumSceneryBand(int32_t forcedBand) const;
    // The kept view planes moved into the frame of square (x, z)'s node, under which the ground
    // and layer nodes keep their local boxes; false while no main view has been kept.
    bool SquareViewPlanes(int32_t squareX, int32_t squareZ, std::array<Vector4, 6>& out) const;
    // The squares of a window, priority 0 for the block around the nearest square corner,
    // else the Manhattan distance, stably sorted by priority.
    static std::vector<WantedSquare> BuildWantedList(const std::array<int32_t, 4>& window, const Vector3& camera);
    // The root's weighted load fraction; 1 without weights.
    float RootLoadFraction() const;

    // Objects. The entity's remove operation, its node out of the root, the slot emptied.
    void DetachEntity(std::shared_ptr<SceneEntity>& slot);
    template <typename Entity>
    void DetachEntity(std::shared_ptr<Entity>& slot)
    {
        std::shared_ptr<SceneEntity> held = std::move(slot);
        DetachEntity(held);
    }

    // The light map: key = square x << 16 | square z << 8 | index.
    static int32_t LightKey(int32_t squareX, int32_t squareZ, int32_t index)
    {
        return int32_t((uint32_t(squareX) << 16) | (uint32_t(squareZ) << 8) | uint32_t(index & 0xFF));
    }
    // The light under the key, inserting the given one when there is none.
    std::shared_ptr<PointLightEntity> FindOrInsertLight(int32_t key, const std::shared_ptr<PointLightEntity>& light);
    // Retires the lights that are detached, unused and held only by the map.
    void SweepLightMap();
    // Every light of the map gives its shadow region back (before the atlas is rebuilt); the
    // shadow pass hands out new ones.
    void ReleasePointLightShadows();
    // Once per tick: every light of the light map takes its current intensity at the time from
    // its waveform (an animation definition looked up through the scene's definitions), held at
    // its steady level while steady is set.
    void EvaluateLightIntensities(uint32_t time, bool steady);
    // Once per tick: the grids and intensities of the squares of the 3 x 3 block around the
    // focus square (clipped to the bounds) whose cell is not Missing and that are built at the
    // detail they want.
    void RebuildLightGridsAroundFocus(int32_t tick);
    std::vector<std::shared_ptr<PointLightEntity>> CollectObjectsById(int32_t id) const;
    size_t LightCount() const { return m_lightMap.size(); }

    // The hidden area (RoofRemoval.cpp). Once per stamp the previous result is cleared and the
    // windows are set around the focus tile and the focus square; then, when the focus tile
    // (level, world tile x and z) has flag bit 0x4, the covered region around it and a border of
    // one tile are marked on the levels above the focus level. Calls with the same stamp add to
    // the result. Nothing while the hidden area is disabled.
    void UpdateHiddenArea(int32_t stamp, int32_t level, int32_t tileX, int32_t tileZ);
    // Whether a tile of a level carries the current stamp in the hidden area's grids.
    bool IsTileHidden(int32_t level, int32_t tileX, int32_t tileZ) const override;
    // The group byte of the tile on the level in its square's newest ground: 0 without the
    // square or its ground, -1 where the ground stores none.
    int32_t GetTileHideGroup(int32_t level, int32_t tileX, int32_t tileZ) const override;
    // The visit mask of the current stamp: 1 outside the window.
    const HiddenAreaMask& HiddenAreaVisits() const { return m_hiddenVisits; }
    int32_t HiddenAreaStamp() const { return m_hiddenStamp; }
    const std::array<int32_t, 4>& HiddenAreaSquareWindow() const { return m_hiddenSquareWindow; }

    void AddPickable(const std::shared_ptr<SceneEntity>& entity);
    void ClearPickables() { m_pickables.clear(); }
    const std::vector<std::shared_ptr<SceneEntity>>& Pickables() const { return m_pickables; }
    // The entities under the cursor from the pickable list, over the renderer's "ImmediateTP"
    // (EntityPicking.cpp); the two pick counters are written back. The seventh argument is not
    // read.
    static void PickEntities(std::vector<std::shared_ptr<SceneEntity>>& out, int32_t tick, WorldScene& scene,
                             int32_t cursorX, int32_t cursorY, int32_t pickRadius, int32_t ignored,
                             int32_t viewHeight);

    // Tree walks from the node (the root's when null); children only below flag 0x20.
    void TickNodes(int32_t tick, SceneNode* node = nullptr);
    // From a node stamped with the view id in its view-1 entry: the owner's per-view callback,
    // then the children; a node with another id is skipped with its subtree.
    void DrawNodesForView(int32_t viewId, SceneNode* node = nullptr);
    // Every owner's highlight switched off, before a render.
    void ResetNodeOwners(SceneNode* node = nullptr);
    // Every owner entity of the tree from the root, children only below flag 0x20.
    void ForEachNodeEntity(const std::function<void(SceneEntity&)>& visit);
    // Sets the entity's near-flag and answers whether that is final.
    bool FindNearbyFlaggedLoc(SceneEntity& entity) override;
    // A cell whose tier is built joins the changed-area list, as a first-visited cell does.
    void AddLocFootprint(int32_t squareX, int32_t squareZ, int32_t localMinX, int32_t localMinZ, int32_t localMaxX,
                         int32_t localMaxZ) override
    {
        locFootprints.Add(squareX, squareZ, localMinX, localMinZ, localMaxX, localMaxZ);
    }
    // The kept main view: the view matrix and the view times the projection.
    bool GetViewMatrices(Matrix4x4& view, Matrix4x4& viewProjection) const override;

    // Records one view of the world (or, without a scene, of an interface model view) for the
    // frame (WorldFrame.cpp).
    static void Render(SceneDrawContext& context, RenderTarget_OGL* target, const RenderTargetHandle& sceneTarget,
                       WorldScene* scene, int32_t viewId, int32_t layer, EffectBlockSet& effects, SkyBox* skyBox,
                       const std::vector<std::shared_ptr<PointLightEntity>>* extraLights, uint8_t viewFlag,
                       const ViewCamera& camera, const WorldViewport& viewport, const float clearColour[4],
                       int32_t clearFlags, int32_t renderFlags);
    SceneRoot* RootHolder() { return m_root ? &*m_root : nullptr; }
    // The square lighting's finished read-backs posted and its finished projections applied;
    // nothing while the irradiance capture is off.
    void DispatchJobs();
    // One view of the scene into a target (WorldSceneRenderToTarget.cpp): false without a
    // renderer, without a focus square, without environment parameters or while the sky box is
    // not ready. Flag 0x20 keeps the environment when the scene has parameters. The view's kind
    // is the level it shows (4: every level), kept as visibleLevelLimit for what draws in it.
    bool RenderToTarget(RenderTarget_OGL* target, int32_t frame, const ViewCamera& camera,
                        const WorldViewport& viewport, const CameraRecord& position, float nearDistance,
                        float farDistance, int32_t kind, int32_t viewValue, uint32_t flags);
    SceneRenderer* Renderer() const { return m_renderer; }
    // The cache the square lighting uses: the scene's own with an environment source, else the
    // one the manager set (the scene's own without).
    IrradianceCache& ActiveIrradianceCache();

    SceneNode* RootNode() const { return m_root ? m_root->Root() : nullptr; }
    SceneDrawContext& DrawContext() { return m_drawContext; }
    WorldManager* Owner() const { return m_owner; }
    const std::shared_ptr<const EnvironmentPlacementType>& Placement() const { return m_placement; }
    const std::shared_ptr<const ChunkGridSource>& InstanceMap() const { return m_instanceMap; }
    int32_t EnvironmentMode() const { return environmentMode; }
    std::array<int32_t, 4> Bounds() const { return {gridMinX, gridMinZ, gridMaxX, gridMaxZ}; }
    // Width, height and the larger of the two (max - min each).
    std::array<int32_t, 3> GridSize() const { return m_gridSize; }

    std::map<int32_t, std::shared_ptr<void>> resources;

    // minX, minZ, maxX, maxZ (exclusive) in world tiles around the hidden area's focus tile.
    std::array<int32_t, 4> hiddenAreaWindow{-1, -1, -1, -1};
    std::array<float, 4> fogColour{};
    bool firstEnvironmentUpdate = true;
    std::array<int32_t, 4> activeWindow{};
    bool allSquaresReady = false;
    std::vector<WantedSquare> wantedSquares;
    // The square the view is centred on; its coordinates are the world's focusSquareX and Z.
    std::shared_ptr<MapSquare> focusSquare;
    std::array<int32_t, 2> cameraZone{-1, -1};
    bool hiddenAreaEnabled = false;
    bool hiddenAreaMode = false;
    int32_t environmentMode = 3;
    LocFootprintList locFootprints;
    // The batched-scenery switch: on once a scene installs the batched build job; off, the
    // scenery step builds its objects one by one.
    uint8_t footprintFlag = 0;
    int32_t focusLevel = -1;
    // The parameters applied to the renderer and the ones found at the camera that they
    // blend towards; a brightness change drops the target so the next update applies again.
    std::shared_ptr<const EnvironmentParameters> currentEnvironment;
    std::shared_ptr<const EnvironmentParameters> targetEnvironment;
    std::vector<std::shared_ptr<void>> releaseQueue;
    // The scene's sky (id -1 of the renderer's sky-box cache, taken at construction).
    std::shared_ptr<SkyBox> skyBox;
    // The environment map in use (A, id environmentMapId) and the definitions' default map (B).
    std::shared_ptr<TextureCube_OGL> environmentMapA;
    std::shared_ptr<TextureCube_OGL> environmentMapB;
    int32_t environmentMapId = -1;
    DistanceBands distanceBands;
    // What the cameras ask of the scene.
    const CameraGround& CameraGroundSource() const { return m_cameraGround; }
    bool refreshAllSquares = false;
    float brightnessOffset = 0.0f;
    // The owner's environment-dirty flag (set by the owner; null without one): a brightness change raises it.
    bool* environmentDirty = nullptr;
    // The owner's server override (null: none) and the flag its handler raises with a new one;
    // the environment update applies an active override and clears the flag.
    const std::shared_ptr<const EnvironmentOverride>* environmentOverride = nullptr;
    bool* environmentOverrideChanged = nullptr;
    bool renderedOnce = false;
    Vector3 lastRenderPosition{};
    // The last render's view transforms and world viewport (x, y, width, height), which the
    // picking builds its rays through; the picking's counters: entities that passed the screen
    // test and entities returned.
    Matrix4x4 pickViewTransform;
    Matrix4x4 pickProjection;
    std::array<int32_t, 4> pickViewport{};
    // Set once a main view has been kept.
    bool pickViewKept = false;
    // The six clip planes of the last main view (world units; inside where a x + b y + c z + d
    // is not negative), by which the ground and layer steps rank their jobs; kept with the view.
    std::array<Vector4, 6> viewPlanes{};
    bool viewPlanesKept = false;
    int32_t pickCoarseHits = 0;
    int32_t pickReturned = 0;
    float cameraDistanceFactor = 1.0f;
    // Where the world view centres the scene's work: the local player, else the camera.
    Vector3 focusPosition{};
    // The local player's level as the world view last saw it (-1: no local player), and the
    // switch that hides the ground decoration (set while the GroundDecor preference is 0).
    int32_t playerLevel = -1;
    bool hideGroundDecor = false;
    // The zone the instance map's row and column 0 stand for (region scenes).
    int32_t instanceBaseZoneX = 0;
    int32_t instanceBaseZoneZ = 0;
    // Squares waiting in the irradiance job set; read by the progress under tick flag 0x20.
    int32_t queuedProbes = 0;
    // The square lighting measurement, made with the scene, and the scene's own result cache.
    std::unique_ptr<SceneJobSet> irradianceCapture;
    IrradianceCache irradianceCache;
    IrradianceCache* sharedIrradianceCache = nullptr;
    // The view being rendered: the level of its position record, the level whose environment
    // the camera is in (its kind, the level it shows, is the world's visibleLevelLimit); the
    // position of the last rendered view (picking reads it).
    bool renderingView = false;
    int32_t cameraLevel = 0;
    Vector3 viewPosition{};

protected:
    SceneRenderer* m_renderer = nullptr;
    ArchiveStore* m_store = nullptr;
    DefinitionManager* m_definitions = nullptr;
    AssetWorkerPool* m_workers = nullptr;
    void* m_loaderContext = nullptr;

private:
    SceneCameraGround m_cameraGround{*this};
    // The sky box's request from the current parameters: the sky model or cube map once ready,
    // none when it is missing; nothing while it loads.
    void TakePendingSky(uint64_t now);
    // Step b of the frame's environment work: the environment map and its blend.
    void UpdateEnvironmentMap(EffectBlockSet& effects, uint64_t now);
    EnvironmentPlacementTypeList* PlacementList() const;
    // The square's zone source grid (Pending while its zone table loads); pending is set when
    // the square must wait for its environment.
    const ArchiveStatus* ResolveSourceGrid(int32_t x, int32_t z, std::shared_ptr<ZoneSourceGrid>& grid, bool& pending);
    std::shared_ptr<ZoneSourceGrid> BuildInstanceSourceGrid(int32_t x, int32_t z) const;
    // Null when the placement gives the square no source.
    std::shared_ptr<ZoneSourceGrid> BuildPlacementSourceGrid(int32_t x, int32_t z,
                                                             const ZoneEnvironmentTable* table) const;
    std::shared_ptr<MapSquare> CreateSquare(int32_t x, int32_t z, std::shared_ptr<ZoneSourceGrid> grid);

    WorldManager* m_owner = nullptr;  // not read here: the world library sits below the manager
    std::shared_ptr<const EnvironmentPlacementType> m_placement;
    std::optional<SceneRoot> m_root;
    SceneDrawContext m_drawContext;
    // The squares' water the frame of the draw context reads.
    SceneWaterSource m_water{this};
    std::array<int32_t, 3> m_gridSize{};
    bool m_visibleLevel = true;
    std::shared_ptr<const ChunkGridSource> m_instanceMap;
    std::vector<std::shared_ptr<SceneEntity>> m_pickables;
    std::unordered_multimap<int32_t, std::shared_ptr<PointLightEntity>> m_lightMap;
    // The flood fill of UpdateHiddenArea from one covered focus tile.
    void FillHiddenArea(int32_t level, int32_t tileX, int32_t tileZ);
    // The tile queries over the grid, where the hidden area's tile window reads them.
    const SquareGridView m_tileView{this};
    int32_t m_hiddenStamp = 0;
    std::array<int32_t, 4> m_hiddenSquareWindow{};
    HiddenAreaMask m_hiddenVisits;
    // The per-level stamps of the 3 x 3 squares around the focus square; the rectangles and the
    // count are hiddenArea's.
    TileVisibilityGrid m_hiddenTiles;
};

}  // namespace mrv

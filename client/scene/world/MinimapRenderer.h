// The minimap's renderer: a mosaic target "mb" in which the map squares of a window around the
// player are drawn from above a few tiles per frame, and a composite target "mc" the component
// shows. This part keeps the sizes, the window and its tile lists, the displayed zoom, the
// periodic redraw and the scenery changes that send the squares back to be drawn.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class Batch2D;
class DefinitionManager;
class ITextureManager;
class WorldScene;
class WorldMapAreaList;
class MapElementType;
class RenderTargetManager;
class RenderTarget_OGL;
class Texture_OGL;
struct LocRequest;
class SceneNode;
class MinimapPass;
struct RenderViewDesc;
class VarDomain;
class MapVarDefinitions;

// A map element the minimap draws: world position (tile << 9), element id and cached handles.
struct MinimapElement {
    int32_t x = 0;
    int32_t z = 0;
    int32_t id = -1;
    std::shared_ptr<MapElementType> definition;
    std::shared_ptr<MapElementType> variant;
};

// One map square of the window and the detail bands at which its parts were drawn (5 = not).
struct MinimapTile {
    static constexpr uint8_t kNotDrawn = 5;

    int32_t squareX = -1;
    int32_t squareZ = -1;
    int32_t level = 0;
    uint8_t groundBand = kNotDrawn;
    std::vector<MinimapElement> elements;
    // One per block of 8 x 8 tiles: ((tile x >> 3) & 7) * 8 + ((tile z >> 3) & 7).
    std::array<uint8_t, 64> blockBands;
    // One per tile: (tile x & 63) << 6 | (tile z & 63).
    std::array<uint8_t, 4096> tileBands;
    uint8_t changed = kNotDrawn;

    MinimapTile() { MarkUndrawn(); }
    void MarkUndrawn()
    {
        blockBands.fill(kNotDrawn);
        tileBands.fill(kNotDrawn);
        changed = kNotDrawn;
    }
};

using MinimapTileList = std::list<MinimapTile>;

// A frame of a sprite set the overlay draws: its size and place on the set's texture.
struct MinimapSpriteFrame {
    const Texture_OGL* texture = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    float u = 0.0f, v = 0.0f, du = 1.0f, dv = 1.0f;
};

// The player the minimap follows: level and world position.
struct MinimapPlayer {
    int32_t level = -1;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The window of squares: the level and centre, and its tile and square bounds.
struct MinimapWindow {
    int32_t level = -1;
    float centreX = 0.0f;
    float y = 0.0f;
    float centreZ = 0.0f;
};

struct MinimapWindowBounds {
    int32_t span = 0;
    int32_t zTileMax = 0, zSquareEnd = 0, zTileMin = 0, zSquareStart = 0;
    int32_t xTileMax = 0, xSquareEnd = 0, xTileMin = 0, xSquareStart = 0;
};

// A rectangle of the mosaic's depth to clear, in mosaic pixels.
struct MinimapRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const MinimapRect&, const MinimapRect&) = default;
};

// Drops and re-creates its targets with the device (group 1).
class MinimapRenderer final : public IDeviceListener {
public:
    // Most scenery changes waiting for their loc type; beyond it the oldest is dropped.
    static constexpr size_t kMaxPendingLocChanges = 1024;
    // Tiles drawn fully per frame at most.
    static constexpr int32_t kTilesPerFrame = 9;
    static constexpr int32_t kRefreshTicks = 251;
    static constexpr uint64_t kZoomMs = 200;
    // Colour formats of the targets (8-bit RGB below feature level 4, else 5-6-5) and the depth.
    static constexpr int32_t kLowColourFormat = 16;
    static constexpr int32_t kColourFormat = 18;
    static constexpr int32_t kDepthFormat = 22;

    // Draws over the mosaic in "mc" each composing frame: (renderer, player).
    using Overlay = std::function<void(MinimapRenderer&, const MinimapPlayer&)>;
    // Says whether a tile is complete: (tile, window level, ground pass).
    using TileDrawer = std::function<bool(MinimapTile&, int32_t, bool)>;
    // Loaded, waiting or absent, and the loc's size when loaded.
    struct LocSize {
        enum class State { Loaded, Waiting, Missing } state = State::Missing;
        int32_t sizeX = 1;
        int32_t sizeZ = 1;
    };
    using LocSizeLookup = std::function<LocSize(int32_t locId)>;

    // targets may be null (no render targets); featureLevel is the render device's.
    MinimapRenderer(DefinitionManager* definitions, RenderTargetManager* targets, int32_t featureLevel, int32_t width,
                    int32_t height, int32_t defaultElementSize);
    ~MinimapRenderer();
    MinimapRenderer(const MinimapRenderer&) = delete;
    MinimapRenderer& operator=(const MinimapRenderer&) = delete;

    // The smallest power of two at or above squares x 512 (-1 for 0 squares).
    static int32_t MosaicSizeFor(int32_t squares);
    // The smallest power of two at or above the larger side (a power of two unchanged).
    static int32_t CompositeSizeFor(int32_t width, int32_t height);
    // Squares across for a component of this size, before rounding to the mosaic.
    static int32_t SquaresFor(int32_t width, int32_t height);
    // The window of N squares around (x, z) and its record.
    static MinimapWindowBounds WindowAround(int32_t squares, float x, float z);
    // Where an element at tile (lx, lz) of a chunk lands inside the target chunk turned by
    // `rotation` quarter turns: the tile remap's 7 - coordinate.
    static std::array<int32_t, 2> RotateChunkTile(int32_t lx, int32_t lz, int32_t rotation);

    void SetSize(int32_t width, int32_t height);
    // The per-frame work: nowMs the frame clock, tick the logic-tick counter.
    void RenderTiles(uint64_t nowMs, uint32_t tick, bool sceneRenderedOnce, const MinimapPlayer& player, float angle,
                     float zoom);
    void Reset();
    // A region change: the same reset (ready flag cleared, the window's squares queued around
    // its centre, the extent rederived, the three refresh flags set).
    void ResetForRegion() { Reset(); }
    void ResetSquares(const MinimapWindow& window, int32_t centreSquareX, int32_t centreSquareZ);
    void OnLocChanged(const std::shared_ptr<LocRequest>& change);
    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

    // The 2-D batch "mb" is drawn into and "mc" composed with; none: nothing is drawn.
    void SetBatch(Batch2D* batch) { m_batch = batch; }
    // The composite is about to go back to the pool: the batch must not keep naming it.
    void ForgetCompositeInBatch();
    // Blits the middle of "mc" into the rectangle (x, y, width x height) of the batch's target.
    void Draw(Batch2D& batch, int32_t x, int32_t y);
    void SetTileDrawer(TileDrawer drawer) { m_tileDrawer = std::move(drawer); }
    // The scene whose squares the tiles are drawn from when no tile drawer is set, and the
    // texture manager the map-scene sprites are looked up in (none: no sprites drawn).
    void SetScene(WorldScene* scene) { m_scene = scene; }
    // The application's rendered-frame counter the scene nodes drawn into "mb" are tagged with.
    void SetFrameCounter(uint32_t frame) { m_frame = frame; }
    void SetTextureManager(ITextureManager* textures) { m_textures = textures; }
    // The world-map areas whose element records give the window's world elements.
    void SetWorldMapAreas(WorldMapAreaList* areas) { m_areas = areas; }
    // Whether a map element's record is loaded: Loaded, Waiting or Missing.
    using ElementState = LocSize::State;
    using ElementLookup = std::function<ElementState(int32_t elementId)>;
    void SetElementLookup(ElementLookup lookup) { m_elementLookup = std::move(lookup); }
    // One scan of the window's squares for world elements (MinimapElements.cpp): complete
    // when every square and its area's elements were there; the collected entries replace the
    // world elements then.
    bool CollectWorldElements(WorldScene& scene);
    const std::vector<MinimapElement>& WorldElements() const { return m_worldElements; }
    const std::array<int32_t, 4>& ElementRange() const { return m_elementRange; }
    // One tile into "mb" (MinimapTiles.cpp): the ground pass or the full draw of the square's
    // scenery, sprites, wall lines and map elements; true when the tile is complete.
    bool DrawTile(uint32_t frame, WorldScene& scene, MinimapTile& tile, int32_t level, bool groundPass, bool fullDraw);
    // The mosaic camera of the window: column-major view and projection (the projection maps
    // the window's span onto the mosaic, north up in the batch's rows).
    void SetOverlay(Overlay overlay) { m_overlay = std::move(overlay); }

    // Icons over the mosaic in "mc" (MinimapIcons.cpp), drawn while "mc" is the target.
    // The "mc" pixel of a world point: turned and scaled as the mosaic is, the player at the
    // centre; halves round away from zero.
    std::array<int32_t, 2> ProjectIcon(float x, float z) const;
    // A frame centred on the point at the requested zoom's scale (zoom / 3 + 2 / 3); nothing
    // without a texture.
    void DrawSprite(const MinimapSpriteFrame& frame, float x, float z);
    // The same with the frame's (anchorX, anchorY) on the point.
    void DrawAnchoredSprite(const MinimapSpriteFrame& frame, float x, float z, float anchorX, float anchorY);
    // Whether a world point lies in the component's rectangle as shown (edges included).
    bool IsInView(float x, float z) const;
    // An arrow frame on the border of the visible rectangle towards the target, turned to
    // the direction `t` (radians, atan2 of x then z from the player).
    void DrawEdgeArrow(const MinimapSpriteFrame& frame, float targetX, float targetZ, float t);
    // The local player: a white square at the centre of "mc", 2 x (zoom x 2/3 + 4/3) across.
    void DrawPlayerMarker();
    // Map elements over the mosaic in "mc": the entry's definition looked up once and kept (a
    // failed lookup is tried again next time), then drawn at the entry's position.
    void DrawElement(MinimapElement& entry);
    // The element of this id at (x, z); nothing while the definitions are not ready or the
    // element is not loaded.
    void DrawElementIcon(int32_t elementId, int32_t x, int32_t z);
    // A definition at (x, z): its transform's variant when it has transforms (kept in the entry
    // when one is given), then its polygon or its sprite when it shows on the minimap.
    void DrawMapElement(const std::shared_ptr<MapElementType>& definition, int32_t x, int32_t z,
                        MinimapElement* entry);
    // The player's variables and their definitions the element transforms read.
    void SetVariables(VarDomain* variables, MapVarDefinitions* variableDefinitions)
    {
        m_variables = variables;
        m_variableDefinitions = variableDefinitions;
    }
    VarDomain* Variables() const { return m_variables; }
    MapVarDefinitions* VariableDefinitions() const { return m_variableDefinitions; }
    // The element definition of an id while the definitions are ready; none otherwise. Tests
    // may answer it themselves.
    using ElementDefinitionLookup = std::function<std::shared_ptr<MapElementType>(int32_t elementId)>;
    void SetElementDefinitionLookup(ElementDefinitionLookup lookup) { m_elementDefinitions = std::move(lookup); }
    std::shared_ptr<MapElementType> FindElementDefinition(int32_t elementId) const;
    // The size of elements whose own size is below 1.
    int32_t DefaultElementSize() const { return m_defaultElementSize; }

    const float* MosaicView() const { return m_mosaicView; }
    const float* MosaicProjection() const { return m_mosaicProjection; }
    int32_t DrawCounter() const { return m_drawCounter; }
    void SetDrawCounter(int32_t count) { m_drawCounter = count; }
    const std::vector<MinimapElement>& TileElements() const { return m_tileElements; }
    // Run by the destructor: whoever keeps a pointer to the renderer lets go of it there.
    void SetOnDestroy(std::function<void()> onDestroy) { m_onDestroy = std::move(onDestroy); }
    void SetLocSizeLookup(LocSizeLookup lookup) { m_locSizes = std::move(lookup); }

    int32_t SquaresAcross() const { return m_squares; }
    int32_t MosaicSize() const { return m_mosaicSize; }
    int32_t CompositeSize() const { return m_compositeSize; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    float DisplayedZoom() const { return m_zoom; }
    float RequestedZoom() const { return m_requestedZoom; }
    const MinimapWindow& Window() const { return m_window; }
    const MinimapWindowBounds& Bounds() const { return m_bounds; }
    const MinimapPlayer& Player() const { return m_player; }
    float Angle() const { return m_angle; }
    MinimapTileList& Pending() { return m_pending; }
    MinimapTileList& Finished() { return m_finished; }
    const std::vector<std::shared_ptr<LocRequest>>& PendingLocChanges() const { return m_pendingLocChanges; }
    const std::vector<MinimapRect>& DepthClears() const { return m_depthClears; }
    bool RecentrePending() const { return m_recentrePending != 0; }
    bool Dirty() const { return m_dirty != 0; }
    bool ClearDepthPending() const { return m_clearDepth != 0; }
    bool ClearColourPending() const { return m_clearColour != 0; }
    bool PlayerSquareFirst() const { return m_playerSquareFirst != 0; }
    // Frames that composed "mc" (a recentring frame does not).
    uint32_t Compositions() const { return m_compositions; }
    int32_t ColourFormat() const { return m_lowFormat ? kLowColourFormat : kColourFormat; }
    const std::shared_ptr<RenderTarget_OGL>& MosaicTarget() const { return m_mosaic; }
    const std::shared_ptr<RenderTarget_OGL>& CompositeTarget() const { return m_composite; }
    // Changes dropped: loc absent, or pushed out of the full waiting list.
    uint32_t DroppedLocChanges() const { return m_droppedLocChanges; }

private:
    void CreateMosaicTarget();
    void CreateCompositeTarget();
    void ReleaseTargets();
    // Clears "mb" on the main render context when both exist.
    void ClearMosaic(bool colour, bool depth);
    // Clears "mb"'s depth to 1 inside each waiting rectangle, last first, and empties the list.
    void ClearDepthRects();
    void RederiveSizes();
    float ZoomAt(uint64_t nowMs) const;
    bool HasSquare(int32_t squareX, int32_t squareZ) const;
    void Recentre();
    void DrawTiles();
    void SetMosaicCamera();
    // Tags the node's subtree and renders it into "mb" through the scene's queue set; the
    // number of renderables drawn.
    int32_t DrawNodeIntoMosaic(uint32_t frame, WorldScene& scene, SceneNode* node);
    // "mc": the mosaic turned by the angle about the player and scaled by the zoom.
    void Compose();

    DefinitionManager* m_definitions;
    RenderTargetManager* m_targets;
    Batch2D* m_batch = nullptr;
    TileDrawer m_tileDrawer;
    Overlay m_overlay;
    WorldScene* m_scene = nullptr;
    ITextureManager* m_textures = nullptr;
    WorldMapAreaList* m_areas = nullptr;
    ElementLookup m_elementLookup;
    ElementDefinitionLookup m_elementDefinitions;
    VarDomain* m_variables = nullptr;
    MapVarDefinitions* m_variableDefinitions = nullptr;
    std::array<int32_t, 4> m_elementRange{-1, -1, -1, -1};
    int32_t m_drawCounter = 0;
    std::unique_ptr<MinimapPass> m_pass;
    std::unique_ptr<RenderViewDesc> m_view;
    uint32_t m_frame = 0;
    uint8_t m_drawModels = 1;
    float m_mosaicView[16] = {};
    float m_mosaicProjection[16] = {};
    std::function<void()> m_onDestroy;
    LocSizeLookup m_locSizes;

    uint8_t m_levelChanged = 0;
    uint8_t m_clearDepth = 1;
    uint8_t m_clearColour = 1;
    uint64_t m_zoomStartMs = 0;
    float m_zoomStart = 0.0f;
    uint64_t m_zoomEndMs = 0;
    float m_zoomEnd = 1.0f;
    float m_zoom = 0.0f;
    float m_requestedZoom = 0.0f;
    uint8_t m_playerSquareFirst = 1;
    uint32_t m_lastRefreshTick = 0;
    std::vector<MinimapRect> m_depthClears;
    int32_t m_squares = 0;
    int32_t m_mosaicSize = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_compositeSize = 0;
    int32_t m_defaultElementSize = 0;
    bool m_lowFormat = false;
    bool m_deviceReset = false;
    std::shared_ptr<RenderTarget_OGL> m_mosaic;
    int32_t m_requestedMosaicSize = 0;
    std::shared_ptr<RenderTarget_OGL> m_composite;
    MinimapPlayer m_player;
    float m_angle = 0.0f;
    std::vector<std::shared_ptr<LocRequest>> m_pendingLocChanges;
    MinimapWindow m_window;
    MinimapWindow m_windowCopy;
    MinimapWindowBounds m_bounds;
    uint8_t m_recentrePending = 1;
    uint8_t m_dirty = 0;
    uint8_t m_drawnThisFrame = 0;
    std::vector<MinimapElement> m_worldElements;
    std::vector<MinimapElement> m_tileElements;
    std::vector<MinimapElement> m_collected;
    MinimapTileList m_pending;
    MinimapTileList m_finished;
    uint32_t m_compositions = 0;
    uint32_t m_droppedLocChanges = 0;
};

}  // namespace mrv

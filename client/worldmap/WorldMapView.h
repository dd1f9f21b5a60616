// The world-map view: the current map (area), scroll and zoom with their targets, the loader's
// eight stages that rebuild the map's data one stage per frame (zone grid, walls and sprites per
// zone, revealed zones, placed elements, fonts, overview texture, detail image), the visibility
// slots of the placed elements and their flash lists, and the loading screen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/materials/TextureEntry.h"
#include "client/worldmap/WorldMapArea.h"
#include "core/container/Array.h"
#include "core/container/Packet.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class Batch2D;
class DefinitionManager;
class Font;
class FontRegistry;
class LocType;
class ManagedTextureSource;
class MapElementType;
class SceneRenderer;
class TextRenderer;
class Texture2D_OGL;
class TextureManager;
class VarDomain;

// One wall segment of a zone, in zone units from the zone's lower left corner.
struct WorldMapLine {
    float x0 = 0.0f;
    float z0 = 0.0f;
    float x1 = 0.0f;
    float z1 = 0.0f;
    uint32_t colour = 0;
};

// A loc shown by a map sprite.
struct WorldMapSprite {
    int32_t tileX = 0;
    int32_t tileZ = 0;
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;
    int32_t spriteId = -1;
    int32_t locId = -1;
    uint8_t rotation = 0;
    uint8_t spriteFlag = 0;
};

struct WorldMapLocRecord {
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;
    int32_t locId = -1;
    int32_t shape = 0;
};

struct WorldMapPlacedElement {
    int32_t screenLeft = 0;
    int32_t screenTop = 0;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    uint8_t hover = 0;
    uint8_t hidden = 1;
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;
    int32_t definitionId = 0;
};

struct WorldMapFlashEntry {
    int32_t key = 0;
    int32_t cyclesLeft = 0;
    int32_t timer = 0;
};

// A shaped tile of a 64 x 64-tile square: colours as R, G, B, A bytes.
struct WorldMapShapedTile {
    uint8_t tileX = 0;
    uint8_t tileZ = 0;
    std::array<uint8_t, 4> colourA{};
    std::array<uint8_t, 4> colourB{};
    uint8_t blend = 0;
    uint8_t shape = 0;
};

// 8 shapes x 4 rotations x 4 resolutions (sides 8, 4, 2, 1) of square byte masks.
struct WorldMapShapeMasks {
    std::array<std::array<std::array<Array<uint8_t>, 4>, 4>, 8> masks;
    void Build();
    const Array<uint8_t>& Mask(int32_t shapeIndex, int32_t rotation, int32_t resolution) const
    {
        return masks[size_t(shapeIndex)][size_t(rotation)][size_t(resolution)];
    }
};

// The loader's states; kLoaded once every stage has run.
enum WorldMapLoadState : int32_t {
    kLoadRequest = 0,
    kLoadGeometry = 1,
    kLoadLocs = 2,
    kLoadSquareFlags = 3,
    kLoadElements = 4,
    kLoadFonts = 5,
    kLoadOverview = 6,
    kLoadDetailImage = 7,
    kLoadDone = 8,
};

// Five of the fifteen world-map fonts (one row of the defaults' font table).
struct WorldMapFontSet {
    std::array<std::shared_ptr<Font>, 5> fonts;
};

// One visible zone with map content, recorded by each draw in scan order.
struct VisibleZone {
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t column = 0;
    int32_t row = 0;
    int32_t index = 0;
    uint8_t revealed = 0;
};

// The detail texture of one 64 x 64-tile square in use; built size -1 until the first build.
struct SquareTextureEntry {
    int32_t column = 0;
    int32_t row = 0;
    int64_t lastSeen = 0;
    int16_t builtSize = -1;
    TextureHandle texture;
};

// A per-definition visibility slot: the (possibly transformed) definition when shown.
struct WorldMapElementSlot {
    std::shared_ptr<MapElementType> reference;
    MapElementType* definition = nullptr;
};

class WorldMapView : public IDeviceListener {
public:
    static constexpr int32_t kLoaded = kLoadDone;
    static constexpr uint64_t kRefreshIntervalMs = 10000;
    static constexpr uint32_t kInteractiveWall = 0xCC0000FFu;
    static constexpr uint32_t kWall = 0xCCCCCCFFu;
    static constexpr uint32_t kLoadingBar = 0x8C1111FFu;
    static constexpr int32_t kFontSlots = 15;
    // The steady clock in whole milliseconds.
    using Clock = std::function<uint64_t()>;

    WorldMapView(SceneRenderer* renderer, const IWorldMapAreaSource* areas, DefinitionManager* definitions,
                 ArchiveStore* store, FontRegistry* fonts, TextRenderer* text);
    ~WorldMapView() override;
    WorldMapView(const WorldMapView&) = delete;
    WorldMapView& operator=(const WorldMapView&) = delete;

    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

    void SetMap(int32_t id, int32_t centreX, int32_t centreZ, bool centreRequest);
    void Reset(bool releaseFonts);
    void ResetWithFonts() { Reset(true); }
    std::shared_ptr<WorldMapArea> FindAreaById(int32_t id) const;
    std::shared_ptr<WorldMapArea> FindAreaAt(const WorldMapPosition& world, int32_t& rectIndex) const;
    void FindAreasAt(std::vector<std::shared_ptr<WorldMapArea>>& out, const WorldMapPosition& world) const;
    void SetZoomPercent(int32_t percent);
    int32_t GetZoomPercent() const;

    void Update(const WorldMapPosition& player, VarDomain* variables, bool includeRestricted);
    bool AdvanceLoading(const WorldMapPosition& player, VarDomain* variables, bool includeRestricted);
    int32_t GetLoadProgress() const;
    void DrawLoadingScreen(Batch2D& batch, int32_t x, int32_t y, int32_t width, int32_t height, int32_t language,
                           int32_t fontId);
    // What the world-map component draws until the map is loaded: the loading bar with the
    // loading text of the language, in the font the asset id names (-1: the bar alone).
    void DrawLabels(Batch2D& batch, int32_t x, int32_t y, int32_t width, int32_t height, int32_t language,
                    int32_t assetId)
    {
        DrawLoadingScreen(batch, x, y, width, height, language, assetId);
    }
    // The loaded map into the component rectangle, bottom to top: background, square detail
    // textures, zone lines, zone sprites, the fog (on the default map under the zone filter) and
    // the map elements with their shapes, glow, icons and labels.
    static constexpr uint64_t kSquareTextureKeepMs = 201;
    void Draw(Batch2D& batch, int32_t x, int32_t y, int32_t width, int32_t height, bool showAll);
    // The square texture size for a zoom: 512, 256, 128, 64 or 32 pixels.
    static int32_t SquareTextureSize(float zoom);
    // A square's pixels at size S (RGBA bytes, S x S, texture row 0 the square's top tile row).
    void BuildSquarePixels(Array<uint32_t>& pixels, int32_t column, int32_t row, int32_t size) const;
    // The overview: the map's image fitted into the rectangle, the last drawn area's frame and
    // the dots of flashing elements; only the black fill while loading.
    void DrawImage(Batch2D& batch, int32_t x, int32_t y, int32_t width, int32_t height);

    bool LoadStageRequest();
    bool LoadStageGeometry(const WorldMapPosition& player);
    bool LoadStageLocs(VarDomain* variables);
    bool LoadStageSquareFlags();
    bool LoadStageElements(bool includeRestricted);
    bool LoadStageFonts();
    bool LoadOverviewTexture();
    bool LoadStageDetailImage();

    // The detail file: its PNG's pixels, then the shaped-tile records binned per square.
    void ReadDetailFile(PacketT& file);
    // The tile-data file: zone flags into the zone flag grid and one loc record per loc.
    void ReadTileData(PacketT& file);
    void ReadTile(PacketT& file, int32_t x, int32_t z);
    void AddLocRecord(int32_t level, int32_t x, int32_t z, int32_t id, int32_t shape);
    void AddElement(int32_t definitionId, int32_t level, int32_t x, int32_t z, bool makeLocal);
    void RefreshElementSlots(VarDomain* variables);
    void UpdateFlashList(std::vector<WorldMapFlashEntry>& list);

    // Script settings of the visibility: each forces a slot refresh at the next update.
    void SetElementTypeHidden(int32_t definitionId, uint8_t hidden);
    void SetCategoryHidden(int32_t category, uint8_t hidden);
    // Layer switches: 0 the elements, 1 the zone lines, 2 the zone sprites (non-zero: off).
    bool GetLayerSwitch(uint8_t& out, int32_t index) const;
    bool SetLayerSwitch(int32_t index, uint8_t value);
    // Label-size switches for text sizes 0, 1 and 2 (non-zero: those labelled elements hidden).
    bool GetLabelClassSwitch(uint8_t& out, int32_t index) const;
    bool SetLabelClassSwitch(int32_t index, uint8_t value);
    void FlashElementType(int32_t definitionId);
    void FlashCategory(int32_t category);
    void ClearFlashLists();
    void SetFlashRepeat(uint8_t repeat) { flashRepeat = repeat; }
    // A period below 1 is stored as 1 (the brightness divides by it).
    void SetFlashPeriod(int32_t period) { flashPeriod = period < 1 ? 1 : period; }
    // The highlight's brightness (0..255) of a flash entry with ticksLeft: a triangle wave over
    // the flash period.
    int32_t FlashBrightness(int32_t ticksLeft) const;
    void SetFlashCount(int32_t count) { flashCount = count; }

    // Queries and scrolling. The component rectangle is {x, y, width, height} in screen pixels;
    // map-plane points are destination coordinates (before the origin is taken off).
    bool ScreenToMap(WorldMapPosition& out, int32_t sx, int32_t sy, int32_t rx, int32_t ry, int32_t rw,
                     int32_t rh) const;
    // 0 with out = {level, map-local x, z} of the nearest element of the id, -1 none, -2 while loading.
    int32_t FindNearestElement(WorldMapPosition& out, int32_t definitionId, const WorldMapPosition& point) const;
    void ScrollToPoint(const WorldMapPosition& point, bool immediate);
    // A drag from the pointer at (px, py): both scrolls follow the pointer from the scroll at
    // BeginDrag, x against it and z with it, each kept in 0 .. size - 1.
    void BeginDrag(int32_t px, int32_t py);
    void DragTo(int32_t px, int32_t py);
    // The definition of an element id (none while the definitions load).
    std::shared_ptr<MapElementType> ElementDefinition(int32_t definitionId) const;

    void SetClock(Clock clock) { m_clock = std::move(clock); }
    DefinitionManager* Definitions() const { return m_definitions; }

    // Loading screen texts by language index.
    static const char* LoadingText(int32_t language);

    // State read by the drawing, the scripts and the tests.
    int32_t loadState = 0;
    int32_t tileDataGroup = -1;
    int32_t currentMapId = -1;
    std::shared_ptr<WorldMapArea> area;
    uint8_t defaultMap = 1;
    uint8_t scriptFlag = 0;
    int32_t centreRequestX = -1, centreRequestZ = -1;
    uint8_t centreRequest = 0;
    int32_t scrollX = -1, scrollZ = -1;
    int32_t targetScrollX = -1, targetScrollZ = -1;
    int32_t extentX = -1, extentZ = -1;
    int32_t zonesX = -1, zonesZ = -1;
    int32_t originX = -1, originZ = -1;
    int32_t playerX = -1, playerZ = -1;
    float zoom = 0.8f;
    float targetZoom = 0.8f;
    std::array<int32_t, 2> halfScaleSize{};
    std::array<WorldMapFontSet, 3> fontSets;
    // Font slot k of the fifteen (font id: the defaults' cell 7 + k).
    std::shared_ptr<Font>& FontSlot(int32_t k) { return fontSets[size_t(k / 5)].fonts[size_t(k % 5)]; }
    std::vector<std::vector<WorldMapSprite>> zoneSprites;
    std::vector<std::vector<WorldMapLine>> zoneLines;
    std::vector<WorldMapPlacedElement> elements;
    int32_t elementCursor = -1;
    // Scroll x, z and pointer x, y where the drag began.
    std::array<int32_t, 4> dragAnchor{};
    Array<uint8_t> hiddenElementTypes;
    std::map<int32_t, uint8_t> hiddenCategories;
    std::vector<WorldMapFlashEntry> elementTypeFlashes;
    std::vector<WorldMapFlashEntry> categoryFlashes;
    uint8_t flashRepeat = 0;
    int32_t flashPeriod = 50;
    int32_t flashCount = 3;
    std::array<uint8_t, 3> labelSizeSwitches{};
    std::array<uint8_t, 3> layerSwitches{};
    std::vector<WorldMapLocRecord> locRecords;
    int32_t nextLocRecord = 0;
    Array<uint8_t> zoneGrid;
    Array<VisibleZone> visibleZones;
    int32_t visibleZoneCount = 0;
    // Left, top, width and height of the last drawn area as fractions of the map.
    std::array<float, 4> visibleArea{};
    std::vector<WorldMapElementSlot> elementSlots;
    uint64_t lastElementRefresh = 0;
    Array<uint8_t> detailPixels;
    int32_t detailWidth = 0, detailHeight = 0, detailColumns = 0, detailRows = 0;
    std::vector<std::vector<WorldMapShapedTile>> shapedTiles;
    WorldMapShapeMasks shapeMasks;
    std::shared_ptr<Texture2D_OGL> overviewTexture;
    Array<uint8_t> zoneFlags;
    Array<uint8_t> squareFlags;
    // The square detail textures in use, unordered.
    std::vector<SquareTextureEntry> squareTextures;
    // The fog's working triangle (3 points) and quad (4 points) with their fixed indices.
    std::vector<int32_t> fogTrianglePoints = std::vector<int32_t>(6, 0);
    std::vector<uint16_t> fogTriangleIndices{0, 1, 2};
    std::vector<int32_t> fogQuadPoints = std::vector<int32_t>(8, 0);
    std::vector<uint16_t> fogQuadIndices{0, 1, 2, 0, 2, 3};

    static const WorldMapPlacedElement& EndOfElements();

private:
    const WorldMapAreaList* AreaList() const { return m_areas ? &m_areas->WorldMapAreas() : nullptr; }
    bool DefinitionsReady() const;
    int32_t DefaultsCell(size_t cell) const;
    void ReleaseOverview();
    // The map-local position of a world position through the area's rectangles, or false.
    bool ToMapLocal(const WorldMapPosition& world, int32_t& x, int32_t& z) const;
    void ClampScroll();
    // The fog over unrevealed zones and wholly unrevealed squares (zone filter on).
    void DrawFog(Batch2D& batch, int32_t rx, int32_t ry, int32_t rw, int32_t rh, int32_t a, int32_t x0, int32_t y0);
    void DrawSquares(Batch2D& batch, int32_t rx, int32_t ry, int32_t rw, int32_t rh, int32_t a, int32_t x0, int32_t y0,
                     uint64_t now, int32_t size);
    void ReleaseSquareTextures();
    void DrawZoneSprites(Batch2D& batch, int32_t a, bool zoneFilter);
    void DrawElements(Batch2D& batch, int32_t rx, int32_t ry, int32_t rw, int32_t rh, int32_t a, int32_t x0, int32_t y0,
                      bool zoneFilter);

    SceneRenderer* m_renderer;
    const IWorldMapAreaSource* m_areas;
    DefinitionManager* m_definitions;
    ArchiveStore* m_store;
    FontRegistry* m_fontRegistry;
    TextRenderer* m_text;
    // The definitions' face of the renderer's texture manager (none without a renderer).
    std::unique_ptr<ManagedTextureSource> m_textureSource;
    // Shape definitions whose index lists point outside their points or colours (logged once).
    std::vector<int32_t> m_badShapes;
    bool m_tileDataRead = false;
    Clock m_clock;
};

// Steps through the placed elements whose definitions are listed and whose display condition
// passes; the end is the view's end marker (level -1), returned again until First.
class WorldMapElementIterator {
public:
    explicit WorldMapElementIterator(WorldMapView& view) : m_view(view) {}
    const WorldMapPlacedElement& First(VarDomain* variables);
    const WorldMapPlacedElement& Next(VarDomain* variables);

private:
    WorldMapView& m_view;
};

}  // namespace mrv

/*
 * Loads one world map area in stages and draws it with pan, zoom, flashing markers and fog over
 * unrevealed zones. SetMap picks the area and Reset sets the load state back to 0; each Update
 * then tries one stage until the map is loaded, and from then on eases zoom and scroll and
 * refreshes the marker slots. Positions are tiles relative to originX and originZ, with 8 tiles to
 * a zone and 64 to a square, and z grows upwards while screen y grows downwards. Draw lists the
 * visible zones first, because the line, sprite and fog passes all read that list. It also leaves
 * the visible part of the map in visibleArea, which DrawImage needs for its frame.
 */
#include "client/worldmap/WorldMapView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/LocType.h"
#include "client/config/records/MapElementType.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/materials/ManagedTextureSource.h"
#include "client/renderer/materials/Texture2D.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/text/Batch2D.h"
#include "client/text/Font.h"
#include "client/text/FontRegistry.h"
#include "client/text/TextRenderer.h"
#include "core/image/Image.h"
#include "core/image/Png.h"
#include "core/log/Logger.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

constexpr int32_t kMapElementOrdinal = 36;
constexpr int32_t kMapSpriteOrdinal = 34;

// Monotonic time, so a change of the wall clock can't make an age negative. RefreshElementSlots
// and DrawSquares subtract unsigned times and would see a huge age if the clock ran backwards.
uint64_t SteadyMilliseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count()) /
           1000000u;
}

// Tells whether cell (r, c) of an n by n mask takes the second colour of a shaped tile. rr and cc
// count from the opposite edges, so the four entries of each table are one test turned by quarter
// turns; rotation indexes that table and must be 0 to 3. For shape 1, rotation 0 and n = 8, row 0
// sets one cell and row 7 sets all eight. With n = 1 each test compares 0 with 0, so the single
// cell is set for every shape and rotation.
bool MaskBit(int32_t shape, int32_t rotation, int32_t r, int32_t c, int32_t n)
{
    const int32_t rr = n - 1 - r;
    const int32_t cc = n - 1 - c;
    const int32_t h = n / 2;
    switch (shape) {
        case 1: {
            const bool v[4] = {c <= r, c <= rr, c >= r, c >= rr};
            return v[rotation];
        }
        case 2: {
            // Halving in two entries and doubling in the other two describe the same slope once
            // rows and columns swap. With n = 8 each of the four rotations sets 20 of the 64
            // cells, so a change to one entry needs the matching change in the other three.
            const bool v[4] = {c <= rr / 2, c >= 2 * r, r / 2 >= cc, cc >= 2 * rr};
            return v[rotation];
        }
        case 3: {
            const bool v[4] = {rr / 2 >= cc, c >= 2 * rr, r / 2 >= c, cc >= 2 * r};
            return v[rotation];
        }
        case 4: {
            const bool v[4] = {c >= rr / 2, 2 * r >= c, cc >= r / 2, 2 * rr >= cc};
            return v[rotation];
        }
        case 5: {
            const bool v[4] = {cc >= rr / 2, 2 * rr >= c, c >= r / 2, 2 * r >= cc};
            return v[rotation];
        }
        case 6: {
            // With n = 8, h is 4: rotation 0 sets columns 0 to 4 and rotation 2 sets columns 4 to
            // 7, so column 4 belongs to both halves.
            const bool v[4] = {c <= h, r <= h, c >= h, r >= h};
            return v[rotation];
        }
        case 7: {
            // A small corner triangle: with n = 8 and rotation 0, rows 4 to 7 set one, two, three
            // and four cells, and the rows above set none because r - h is negative.
            const bool v[4] = {c <= r - h, c <= rr - h, cc <= rr - h, cc <= r - h};
            return v[rotation];
        }
        default: {
            // The corner test of shape 7 with the comparison reversed. Both include the case of
            // equality, so the cells on the diagonal are set in both shapes. Any shape number
            // outside 1 to 7 lands here, and Build passes 8.
            const bool v[4] = {c >= r - h, c >= rr - h, cc >= rr - h, cc >= r - h};
            return v[rotation];
        }
    }
}

// Null when there is no manager or when the list at this ordinal has another type, so a caller has
// to test the result before using it.
MapElementTypeList* ElementList(DefinitionManager* definitions)
{
    return definitions ? dynamic_cast<MapElementTypeList*>(definitions->GetList(kMapElementOrdinal)) : nullptr;
}

MapSpriteTypeList* SpriteList(DefinitionManager* definitions)
{
    return definitions ? dynamic_cast<MapSpriteTypeList*>(definitions->GetList(kMapSpriteOrdinal)) : nullptr;
}

// Pending while the archive's index is on its way; false (with group -1) when there is none.
const ArchiveStatus* FindNamedGroup(ArchiveStore& store, uint32_t archive, const std::string& name, int32_t& group)
{
    // Set before the first return, since the caller passes a member that may still hold the group
    // of the map shown before.
    group = -1;
    const ArchiveInfo* info = GetArchiveInfo(archive);
    if (info == nullptr) return ArchiveStatus::Missing;
    const MasterIndex* master = store.GetMasterIndex();
    // A master index that has no entry for the archive settles the question at once. Without this
    // test the code would go on to request the index and report Pending.
    if (master != nullptr && master->GetEntry(archive) == nullptr) return ArchiveStatus::Missing;
    if (!store.IsIndexReady(*info)) {
        store.RequestIndex(archive, *info);
        return ArchiveStatus::Pending;
    }
    uint32_t found = 0;
    auto& index = const_cast<ArchiveIndex&>(store.GetIndex(archive));
    if (ArchiveIndex::FindGroupByNameHash(index, found, WorldMapNameHash(name)) != ArchiveStatus::Ready) {
        return ArchiveStatus::Missing;
    }
    group = int32_t(found);
    return ArchiveStatus::Ready;
}

// Puts the bytes in the order of the image pixels, so that BuildSquarePixels can copy a colour
// over a pixel as four bytes. 0x80FF0010 becomes FF, 00, 10, 80, with alpha last.
std::array<uint8_t, 4> ArgbToRgba(uint32_t argb)
{
    return {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}

}  // namespace

// Builds one mask for each of 8 shapes, 4 rotations and 4 sizes, with sides 8, 4, 2 and 1 for k =
// 0 to 3. Index s holds shape number s + 1, which is why the lookup in BuildSquarePixels subtracts
// 1.
void WorldMapShapeMasks::Build()
{
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t n = 8 >> k;
        for (int32_t s = 0; s < 8; ++s) {
            for (int32_t rot = 0; rot < 4; ++rot) {
                Array<uint8_t>& mask = masks[size_t(s)][size_t(rot)][size_t(k)];
                (void)mask.Resize(0, 0);
                (void)mask.Resize(size_t(n * n), 0);
                for (int32_t r = 0; r < n; ++r) {
                    for (int32_t c = 0; c < n; ++c) mask[size_t(r * n + c)] = MaskBit(s + 1, rot, r, c, n) ? 1 : 0;
                }
            }
        }
    }
}

// Marks the end of an iteration by its level of -1; the loading stages add elements with levels 0
// to 3. It is a function static, so the reference stays valid after the call and its address is
// the same each time.
const WorldMapPlacedElement& WorldMapView::EndOfElements()
{
    static const WorldMapPlacedElement end = [] {
        WorldMapPlacedElement e;
        e.level = -1;
        return e;
    }();
    return end;
}

WorldMapView::WorldMapView(SceneRenderer* renderer, const IWorldMapAreaSource* areas, DefinitionManager* definitions,
                           ArchiveStore* store, FontRegistry* fontRegistry, TextRenderer* text)
    : m_renderer(renderer),
      m_areas(areas),
      m_definitions(definitions),
      m_store(store),
      m_fontRegistry(fontRegistry),
      m_text(text),
      m_clock(SteadyMilliseconds)
{
    // With no renderer the texture source stays null, and the sprite getters are then called with
    // a null source.
    if (renderer != nullptr) m_textureSource = std::make_unique<ManagedTextureSource>(renderer->Textures());
    // The view listens to the device so that OnDeviceLost can drop its textures while the device
    // still calls back; with no device there is nothing to listen to.
    if (GetRenderDevice() != nullptr) IDeviceListener::Register(kDeviceGroupDefault);
    shapeMasks.Build();
}

// Textures are dropped first, along the same path as for a lost device. The listener link is cut
// afterwards, so that no device callback can reach a destroyed view.
WorldMapView::~WorldMapView()
{
    OnDeviceLost();
    Unregister();
}

// Does nothing when no overview is held, which lets Reset, OnDeviceLost and LoadOverviewTexture
// call it without a check.
void WorldMapView::ReleaseOverview()
{
    if (overviewTexture) {
        overviewTexture->Release();
        overviewTexture.reset();
    }
}

void WorldMapView::ReleaseSquareTextures() { squareTextures.clear(); }

void WorldMapView::OnDeviceLost()
{
    // Nothing is rebuilt here. DrawSquares makes a new entry for each visible square, and both
    // DrawSquares and DrawImage load the overview again when they find none.
    ReleaseOverview();
    ReleaseSquareTextures();
}

void WorldMapView::OnDeviceReset(int32_t phase)
{
    // Phase 0 repeats the release, and the other phases need no work because textures are rebuilt
    // on demand while drawing.
    if (phase == 0) OnDeviceLost();
}

std::shared_ptr<WorldMapArea> WorldMapView::FindAreaById(int32_t id) const
{
    const WorldMapAreaList* list = AreaList();
    return list ? list->FindById(id) : nullptr;
}

std::shared_ptr<WorldMapArea> WorldMapView::FindAreaAt(const WorldMapPosition& world, int32_t& rectIndex) const
{
    // Set before the list is looked up, so that the index has a defined value even when there is
    // no area list.
    rectIndex = -1;
    const WorldMapAreaList* list = AreaList();
    return list ? list->FindAt(world, rectIndex) : nullptr;
}

void WorldMapView::FindAreasAt(std::vector<std::shared_ptr<WorldMapArea>>& out, const WorldMapPosition& world) const
{
    if (const WorldMapAreaList* list = AreaList()) list->FindAreasAt(out, world);
}

// Gives -1 when the defaults are not there yet. The cell number is not checked here, so callers
// must pass a valid one. For the colour callers, the -1 cast to unsigned is 0xFFFFFFFF, opaque
// white.
int32_t WorldMapView::DefaultsCell(size_t cell) const
{
    if (m_definitions == nullptr || !m_definitions->Defaults().colours) return -1;
    return m_definitions->Defaults().colours->cells[cell];
}

bool WorldMapView::DefinitionsReady() const
{
    return m_definitions != nullptr && m_definitions->State() == DefinitionLoadState::Ready;
}

// An unknown id, or the area that is already shown, leaves the map as it is and records only the
// centre request. LoadStageGeometry takes that request up, so it has its effect during the next
// load.
void WorldMapView::SetMap(int32_t id, int32_t centreX, int32_t centreZ, bool request)
{
    const int32_t previous = currentMapId;
    std::shared_ptr<WorldMapArea> found = FindAreaById(id);
    if (found && found != area) {
        currentMapId = id;
        area = std::move(found);
        // Only the area named by defaults cell 0 counts as the default map. Draw hides unrevealed
        // zones and paints fog on that map alone.
        defaultMap = (m_definitions != nullptr && m_definitions->Defaults().colours &&
                      area->id == m_definitions->Defaults().colours->cells[0])
                         ? 1
                         : 0;
        // Loading starts again only when the id changes. A new area object with the same id
        // replaces the pointer and keeps the loaded data.
        if (previous != id) Reset(false);
    }
    centreRequestX = centreX;
    centreRequestZ = centreZ;
    centreRequest = request ? 1 : 0;
}

// Drops what belongs to the loaded map and returns to load state 0, so the next Update starts
// loading again. The area, the scroll and zoom values and the category hides are kept. Fonts come
// from the defaults and not from the area, so they stay unless the caller asks for their release.
void WorldMapView::Reset(bool releaseFonts)
{
    loadState = 0;
    elementTypeFlashes.clear();
    categoryFlashes.clear();
    (void)zoneFlags.Resize(0, 0);
    zoneSprites.clear();
    zoneLines.clear();
    (void)visibleZones.Resize(0, 0);
    visibleZoneCount = 0;
    locRecords.clear();
    nextLocRecord = 0;
    // Must be cleared together with the records; otherwise LoadStageLocs would take the next map's
    // tile file as already read and skip it.
    m_tileDataRead = false;
    (void)zoneGrid.Resize(0, 0);
    halfScaleSize = {0, 0};
    if (releaseFonts) {
        for (WorldMapFontSet& set : fontSets) {
            for (auto& f : set.fonts) f.reset();
        }
    }
    elements.clear();
    elementCursor = -1;
    shapedTiles.clear();
    (void)detailPixels.Resize(0, 0);
    detailWidth = detailHeight = detailColumns = detailRows = 0;
    ReleaseOverview();
    ReleaseSquareTextures();
    elementSlots.clear();
    // Zero makes the elements refresh on the first Update after loading, without waiting out the
    // interval.
    lastElementRefresh = 0;
    (void)squareFlags.Resize(0, 0);
}

// Maps 25 to 200 percent linearly to a zoom of 2.0 to 16.0; 100 percent gives 75 * 0.08 + 2 = 8.0.
// Values outside the range are clamped. Update eases the current zoom towards the result.
void WorldMapView::SetZoomPercent(int32_t percent)
{
    const int32_t q = std::clamp(percent, 25, 200);
    targetZoom = float(q - 25) * 0.08f + 2.0f;
    // A new zoom target ends any scroll under way, so the map doesn't slide sideways while it
    // changes scale.
    if (targetZoom != zoom) {
        targetScrollX = scrollX;
        targetScrollZ = scrollZ;
    }
}

// The inverse of SetZoomPercent, read from the target so that it gives the final value while the
// zoom is still easing. A factor slightly above 12.5 keeps round-off from pushing a whole
// percentage just below itself, where floor would lose one: 8.0 comes back as 100 and 2.0 as 25.
int32_t WorldMapView::GetZoomPercent() const
{
    const float product = targetZoom * 12.500001f;
    const float sum = product - 1.9073486e-6f;
    return int32_t(std::floor(sum));
}

// The percentage for each load state. DrawLoadingScreen turns it into the width of its bar, and
// states outside the table count as 0.
int32_t WorldMapView::GetLoadProgress() const
{
    static constexpr int32_t kProgress[9] = {0, 10, 20, 50, 60, 70, 80, 90, 100};
    return loadState >= 0 && loadState <= 8 ? kProgress[loadState] : 0;
}

// Moves the target along with the current value. If only the current value were clamped, Update
// would pull it past the edge again on the next call.
void WorldMapView::ClampScroll()
{
    if (scrollX < 0) {
        scrollX = targetScrollX = 0;
    } else if (scrollX > extentX) {
        scrollX = targetScrollX = extentX;
    }
    if (scrollZ < 0) {
        scrollZ = targetScrollZ = 0;
    } else if (scrollZ > extentZ) {
        scrollZ = targetScrollZ = extentZ;
    }
}

// Runs at most one loading stage per call. AdvanceLoading returns false even on the call that
// completes the last stage, so easing, flashes and element slots start one call later. The easing
// steps are per call and not per unit of time, so their speed follows how often this is called.
void WorldMapView::Update(const WorldMapPosition& player, VarDomain* variables, bool includeRestricted)
{
    if (!AdvanceLoading(player, variables, includeRestricted)) return;
    bool changed = false;
    // Ten percent per call, set to the target as soon as a step passes it. From 2.0 to a target of
    // 2.5 the values are 2.2, 2.42 and then 2.5 in place of 2.662. Without that the zoom would
    // swing around the target.
    if (zoom > targetZoom) {
        zoom *= 0.9f;
        if (zoom < targetZoom) {
            zoom = targetZoom;
            changed = true;
        }
    } else if (zoom < targetZoom) {
        zoom *= 1.1f;
        if (zoom > targetZoom) {
            zoom = targetZoom;
            changed = true;
        }
    }
    for (auto [current, target] : {std::pair{&scrollX, &targetScrollX}, std::pair{&scrollZ, &targetScrollZ}}) {
        // Covers an eighth of the distance per call and at least one tile: 100 tiles give a step
        // of 12, and -5 gives -5 / 5 = -1. The divisor is capped at the distance itself, so
        // integer division can't yield 0 and the scroll reaches its target.
        const int32_t d = *target - *current;
        if (d != 0) {
            *current += d / std::min(std::abs(d), 8);
            changed = true;
        }
    }
    // ScrollToPoint can set a target outside the map; clamping after each move stops the scroll at
    // the edge and pulls the target back with it.
    if (changed) ClampScroll();
    UpdateFlashList(elementTypeFlashes);
    UpdateFlashList(categoryFlashes);
    RefreshElementSlots(variables);
}

// Tries the current stage and moves on when it succeeds; a stage that waits for data returns false
// and is tried again on the next call. The order matters: geometry sets the origin and zone arrays
// that the tile data is placed in, the square flags summarise the zone flags read from the tile
// data, and the detail image unpacks its positions with extentX. Returns true only when the map
// was already loaded on entry.
bool WorldMapView::AdvanceLoading(const WorldMapPosition& player, VarDomain* variables, bool includeRestricted)
{
    if (loadState == kLoaded) return true;
    if (!area) return false;
    switch (loadState) {
        case 0:
            if (LoadStageRequest()) loadState = 1;
            break;
        case 1:
            LoadStageGeometry(player);
            loadState = 2;
            break;
        case 2:
            if (LoadStageLocs(variables)) loadState = 3;
            break;
        case 3:
            LoadStageSquareFlags();
            loadState = 4;
            break;
        case 4:
            if (LoadStageElements(includeRestricted)) loadState = 5;
            break;
        case 5:
            if (LoadStageFonts()) loadState = 6;
            break;
        case 6:
            if (LoadOverviewTexture()) loadState = 7;
            break;
        case 7:
            if (LoadStageDetailImage()) loadState = 8;
            break;
        // A state that matches no stage starts the load from the beginning.
        default: loadState = 0; break;
    }
    return false;
}

bool WorldMapView::LoadStageRequest()
{
    if (m_fontRegistry != nullptr) {
        // The results are ignored here; the calls only ask for the fonts early, and LoadStageFonts
        // collects them later.
        for (int32_t k = 0; k < kFontSlots; ++k) (void)m_fontRegistry->GetFont(DefaultsCell(size_t(7 + k)), nullptr);
    }
    // Without a store this stage keeps returning false, so loading stays at state 0.
    if (m_store == nullptr) return false;
    // No group of this map's name: the map has no tile data (never another map's group).
    const ArchiveStatus* status = FindNamedGroup(*m_store, kWorldMapTileDataArchive, area->internalName, tileDataGroup);
    // Only the wait for the archive index holds the stage up. A missing group leaves tileDataGroup
    // at -1, and loading goes on without tile data.
    if (status == ArchiveStatus::Pending) return false;
    // Asks for file 0 of the group without waiting for it. LoadStageLocs fetches the same file and
    // does the waiting.
    if (tileDataGroup >= 0) {
        if (const ArchiveInfo* info = GetArchiveInfo(kWorldMapTileDataArchive)) {
            (void)m_store->GetFileStatus(*info, uint32_t(tileDataGroup), 0, info->requestClass, true);
        }
    }
    const ArchiveInfo* maps = GetArchiveInfo(kWorldMapAreaArchive);
    if (maps != nullptr) {
        (void)m_store->GetFileStatus(*maps, kWorldMapImageGroup, uint32_t(area->id), maps->requestClass, true);
    }
    MapElementTypeList* list = ElementList(m_definitions);
    // Until the definitions are ready the whole stage runs again on each call, repeating the
    // requests above.
    if (!DefinitionsReady() || list == nullptr) return false;
    // Sized by the end of the id range, because both arrays are indexed by element definition id.
    // Refilling them also drops hides of single element types set for an earlier map, while
    // category hides live in a map that is not touched here.
    const int32_t n = std::max(list->IdEnd(), 0);
    elementSlots.assign(size_t(n), WorldMapElementSlot{});
    (void)hiddenElementTypes.Resize(0, 0);
    (void)hiddenElementTypes.Resize(size_t(n), 0);
    if (maps != nullptr) {
        (void)m_store->GetFileStatus(*maps, kWorldMapOverviewGroup, uint32_t(area->id), maps->requestClass, true);
    }
    return true;
}

// Converts a world position to tiles relative to the loaded map's origin. When the area doesn't
// cover the position it returns false and leaves x and z unchanged.
bool WorldMapView::ToMapLocal(const WorldMapPosition& world, int32_t& x, int32_t& z) const
{
    WorldMapPosition map;
    if (!area || !area->WorldToMap(world, map)) return false;
    x = map.x - originX;
    z = map.z - originZ;
    return true;
}

bool WorldMapView::LoadStageGeometry(const WorldMapPosition& player)
{
    const WorldMapBounds& d = area->destBounds;
    // Rounds down to a multiple of 64, also for negative values, so that squares and zones line up
    // with the grid. With minX = 3210 and an extentX of 130, the origin is 3200, the last square
    // starts at 3328, and the extent is 3328 - 3200 + 64 = 192 tiles: 3 squares or 24 zones.
    originX = d.minX & ~63;
    originZ = d.minZ & ~63;
    extentX = ((d.minX + d.extentX) & ~63) - originX + 64;
    extentZ = ((d.minZ + d.extentZ) & ~63) - originZ + 64;
    zonesX = extentX / 8;
    zonesZ = extentZ / 8;
    // Clamped before the cast, since a negative count would turn into an enormous size.
    const size_t n = size_t(std::max(zonesX, 0)) * size_t(std::max(zonesZ, 0));
    zoneSprites.assign(n, {});
    zoneLines.assign(n, {});

    // Stays at -1 when the area doesn't cover the player, which also makes the player test for the
    // start position fail.
    playerX = playerZ = -1;
    int32_t x = 0;
    int32_t z = 0;
    if (ToMapLocal(player, x, z)) {
        playerX = x;
        playerZ = z;
    }
    // The start position is the requested centre, else the player when inside the map, else the
    // area's default centre. A request is used once and then cleared. One that can't be placed on
    // this map leaves the scroll where it was, and ClampScroll below brings it into range.
    if (centreRequest != 0) {
        if (ToMapLocal({0, centreRequestX, centreRequestZ}, x, z)) {
            scrollX = x;
            scrollZ = z;
        }
        centreRequestX = centreRequestZ = -1;
        centreRequest = 0;
    } else if (playerX >= 0 && playerX < extentX && playerZ >= 0 && playerZ < extentZ) {
        scrollX = playerX;
        scrollZ = playerZ;
    } else if (ToMapLocal(area->defaultCentre, x, z)) {
        scrollX = x;
        scrollZ = z;
    }
    targetScrollX = scrollX;
    targetScrollZ = scrollZ;
    // The same mapping as in SetZoomPercent. Current and target zoom are set together, so the map
    // opens at its default scale without easing.
    zoom = targetZoom = 2.0f + float(std::clamp(area->defaultZoomPercent, 25, 200) - 25) * 0.08f;
    ClampScroll();

    // The grid has one byte per zone, hence the origin in zones. It marks where the map has
    // content, while zoneFlags marks what is revealed; the two share the same row by column
    // layout.
    WorldMapArea::RasteriseCells(*area, zoneGrid, originX >> 3, originZ >> 3, zonesX, zonesZ);
    size_t covered = 0;
    // The sum is at least the number of zones with content, so visibleZones gets room for all of
    // them here and Draw doesn't have to grow it.
    for (const uint8_t b : zoneGrid) covered += b;
    (void)visibleZones.Resize(0, 0);
    (void)visibleZones.Resize(covered, 0);
    visibleZoneCount = 0;
    (void)zoneFlags.Resize(0, 0);
    (void)zoneFlags.Resize(n, 0);
    return true;
}

// Only queues the loc. LoadStageLocs resolves it later, as its definition may still be on the way.
void WorldMapView::AddLocRecord(int32_t level, int32_t x, int32_t z, int32_t id, int32_t shape)
{
    locRecords.push_back({level, x, z, id, shape});
}

// Reads one tile and keeps only its locs; the other values are read to stay in step with the file.
// With bit 0 clear the tile has no locs and takes at most two more values. With bit 0 set, bits 1
// and 2 give the level count less one, bit 3 adds a value and a byte per level, and bit 4 adds a
// loc list per level. A flag byte of 19 means two levels, each with a loc list and without the
// extra pair.
void WorldMapView::ReadTile(PacketT& file, int32_t x, int32_t z)
{
    const uint32_t f = file.ReadU8();
    if ((f & 1) == 0) {
        // Nothing follows this value, not even when bit 1 is set. Reading on here would shift each
        // tile after it.
        if (f / 4 == 62) return;
        if (f / 4 == 63) {
            (void)file.ReadSmart();
            if ((f & 2) != 0) (void)file.ReadSmart();
            return;
        }
        if ((f & 2) != 0) (void)file.ReadSmart();
        return;
    }
    const int32_t levels = int32_t((f / 2) & 3) + 1;
    for (int32_t level = 0; level < levels; ++level) {
        (void)file.ReadSmart();
        if ((f & 8) != 0) {
            (void)file.ReadSmart();
            (void)file.ReadU8();
        }
        if ((f & 16) != 0) {
            const uint32_t count = file.ReadU8();
            // The count comes from the file, so a truncated file has to end the loop early.
            for (uint32_t i = 0; i < count && !file.Failed(); ++i) {
                const int32_t id = file.ReadBigSmart();
                const int32_t shape = file.ReadI8();
                // Tested after both reads, so that a half-read record isn't queued.
                if (file.Failed()) return;
                AddLocRecord(level, x, z, id, shape);
            }
        }
    }
}

// Skips two leading lists, then reads blocks to the end of the file. A nonzero kind is followed by
// a single zone with its own revealed byte, and kind 0 by a whole square with a bit for each zone.
// The tiles of both are stored column by column, x outside and z inside, and the loops must keep
// that order to give each loc its right position.
void WorldMapView::ReadTileData(PacketT& file)
{
    for (int part = 0; part < 2; ++part) {
        const uint32_t count = file.ReadU8();
        for (uint32_t i = 0; i < count; ++i) (void)file.ReadSmart();
    }
    const int32_t zoneOriginX = originX >> 3;
    const int32_t zoneOriginZ = originZ >> 3;
    // Takes zone coordinates on the map plane and ignores zones outside the loaded grid, since a
    // block may lie beyond the area. Zones the file doesn't mention keep the 0 set by
    // LoadStageGeometry and count as unrevealed.
    const auto setFlag = [&](int32_t planeZoneX, int32_t planeZoneZ, bool on) {
        const int32_t col = planeZoneX - zoneOriginX;
        const int32_t row = planeZoneZ - zoneOriginZ;
        if (col < 0 || row < 0 || col >= zonesX || row >= zonesZ) return;
        zoneFlags[size_t(row) * size_t(zonesX) + size_t(col)] = on ? 1 : 0;
    };
    while (file.Remaining() > 0 && !file.Failed()) {
        const uint32_t kind = file.ReadU8();
        if (kind != 0) {
            const int32_t sx = file.ReadU8();
            const int32_t sz = file.ReadU8();
            const int32_t zx = file.ReadU8();
            const int32_t zz = file.ReadU8();
            const uint32_t revealed = file.ReadU8();
            if (file.Failed()) return;
            // With sx = 50 and zx = 3 the zone column is 403, and its first tile is 50 * 64 + 3 *
            // 8 = 3224, which equals 403 * 8.
            setFlag(sx * 8 + zx, sz * 8 + zz, revealed != 0);
            for (int32_t x = 0; x < 8 && !file.Failed(); ++x) {
                for (int32_t z = 0; z < 8 && !file.Failed(); ++z) {
                    ReadTile(file, sx * 64 + zx * 8 + x - originX, sz * 64 + zz * 8 + z - originZ);
                }
            }
        } else {
            const int32_t sx = file.ReadU8();
            const int32_t sz = file.ReadU8();
            uint8_t flags[8] = {};
            if (!file.ReadBytes(flags, 8) || file.Failed()) return;
            for (int32_t i = 0; i < 8; ++i) {
                // One byte per zone column and one bit per zone row: bit 5 of flags[2] is the zone
                // in column 2, row 5 of the square.
                for (int32_t j = 0; j < 8; ++j) setFlag(sx * 8 + i, sz * 8 + j, ((flags[i] >> j) & 1) != 0);
            }
            for (int32_t x = 0; x < 64 && !file.Failed(); ++x) {
                for (int32_t z = 0; z < 64 && !file.Failed(); ++z) {
                    ReadTile(file, sx * 64 + x - originX, sz * 64 + z - originZ);
                }
            }
        }
    }
}

// Turns the queued locs into wall lines, zone sprites and elements. It can stop and resume: the
// file is read once, and nextLocRecord moves on only after a record is finished. A pending
// definition returns false and the same record is tried again, so the Pending tests have to come
// before anything is added for the record; otherwise a retry would add it twice.
bool WorldMapView::LoadStageLocs(VarDomain* variables)
{
    if (!m_tileDataRead) {
        if (tileDataGroup >= 0 && m_store != nullptr) {
            const ArchiveInfo* info = GetArchiveInfo(kWorldMapTileDataArchive);
            std::shared_ptr<PacketT> file;
            const ArchiveStatus* status =
                info ? m_store->GetFile(file, *info, uint32_t(tileDataGroup), 0, info->requestClass, true, false, false)
                     : ArchiveStatus::Missing;
            if (status == ArchiveStatus::Pending) return false;
            if (status == ArchiveStatus::Ready && file) {
                // A separate reader, so that the read position of the packet handed out by the
                // store doesn't move.
                PacketT reader;
                reader.bytes = file->bytes;
                ReadTileData(reader);
            }
        }
        // Set also when the file is missing, which lets a map without tile data continue with no
        // records.
        m_tileDataRead = true;
    }
    LocTypeList* locs = m_definitions ? m_definitions->Locs() : nullptr;
    MapElementTypeList* elementList = ElementList(m_definitions);
    MapSpriteTypeList* spriteList = SpriteList(m_definitions);
    // Without definitions no record can be resolved, so the stage completes only if there are none
    // left.
    if (!DefinitionsReady() || locs == nullptr) return size_t(nextLocRecord) >= locRecords.size();
    while (size_t(nextLocRecord) < locRecords.size()) {
        const WorldMapLocRecord& r = locRecords[size_t(nextLocRecord)];
        std::shared_ptr<LocType> loc;
        if (r.locId >= 0) {
            const ArchiveStatus* status = nullptr;
            loc = *locs->Get(r.locId, &status);
            if (status == ArchiveStatus::Pending) return false;
        }
        if (loc) {
            // The variant picked by the variables replaces just the element id. Lines and sprites
            // below still come from the base loc. The choice is made once, while loading, and
            // isn't followed when a variable changes later.
            int32_t elementId = loc->mapElementId;
            if (!loc->transformIds.Empty()) {
                std::shared_ptr<LocType> variant;
                const ArchiveStatus* status = loc->ResolveTransform(variant, variables, m_definitions);
                if (status == ArchiveStatus::Pending) return false;
                if (variant) elementId = variant->mapElementId;
            }
            std::shared_ptr<MapElementType> element;
            if (elementId != -1 && elementList != nullptr) {
                const ArchiveStatus* status = nullptr;
                element = *elementList->Get(elementId, &status);
                if (status == ArchiveStatus::Pending) return false;
            }
            if (r.x >= 0 && r.x < extentX && r.z >= 0 && r.z < extentZ) {
                // Row by column within the zone grid; the range test above is what keeps this
                // index inside the arrays.
                const size_t zone = size_t(r.z / 8) * size_t(zonesX) + size_t(r.x / 8);
                // The byte holds the rotation in its top two bits and the shape number in the
                // lower six. It was read as signed, so it is cast back before the shift: byte 0x82
                // arrives as -126, and gives rotation 2 and shape 2.
                const int32_t rho = (uint8_t(r.shape) >> 6) & 3;
                if (loc->mapSpriteId == -1) {
                    const int32_t s = r.shape & 0x3F;
                    const uint32_t colour = loc->interactive == 1 ? kInteractiveWall : kWall;
                    // Line ends are fractions of a zone, a tile being 0.125, so Draw can scale
                    // them to any zoom. A tile at column 3 spans 0.375 to 0.5.
                    const float v = float(r.x % 8) * 0.125f;
                    const float w = float(r.z % 8) * 0.125f;
                    const float V = v + 0.125f;
                    const float W = w + 0.125f;
                    const WorldMapLine west{v, w, v, W, colour}, north{v, W, V, W, colour}, east{V, w, V, W, colour},
                        south{v, w, V, w, colour};
                    auto& lines = zoneLines[zone];
                    // Shape 0 is one tile edge chosen by the rotation, shape 2 two edges meeting
                    // at a corner, and shape 9 a diagonal. Other shapes draw no line.
                    if (s == 0) {
                        const WorldMapLine edges[4] = {west, north, east, south};
                        lines.push_back(edges[rho]);
                    } else if (s == 2) {
                        const WorldMapLine northDown{v, W, V, W, colour};
                        const WorldMapLine eastDown{V, W, V, w, colour};
                        switch (rho) {
                            case 0: lines.push_back(west); lines.push_back(northDown); break;
                            case 1: lines.push_back(north); lines.push_back(eastDown); break;
                            case 2: lines.push_back(east); lines.push_back(south); break;
                            default: lines.push_back(south); lines.push_back(west); break;
                        }
                    } else if (s == 9) {
                        // Half a turn gives the same diagonal again, so only the lowest rotation
                        // bit counts.
                        if ((rho & 1) == 0) {
                            lines.push_back({v, w, V, W, colour});
                        } else {
                            lines.push_back({V, w, v, W, colour});
                        }
                    }
                } else {
                    WorldMapSprite sprite;
                    sprite.tileX = r.x % 8;
                    sprite.tileZ = r.z % 8;
                    sprite.level = r.level;
                    sprite.x = r.x;
                    sprite.z = r.z;
                    sprite.spriteId = loc->mapSpriteId;
                    sprite.locId = r.locId;
                    // Wraps to a quarter turn: rotation 3 with an offset of 2 gives 5 & 3 = 1.
                    // DrawZoneSprites uses its lowest bit to swap the loc's width and depth.
                    sprite.rotation = loc->mapSpriteRotates ? uint8_t((rho + loc->mapSpriteRotationOffset) & 3) : 0;
                    sprite.spriteFlag = loc->flag105 ? 1 : 0;
                    zoneSprites[zone].push_back(sprite);
                    // The result isn't used yet; asking now means the definition may already be
                    // there at the first draw.
                    if (spriteList != nullptr) (void)spriteList->Get(loc->mapSpriteId, nullptr);
                }
            }
            // The record's position is already relative to the origin, so AddElement must not
            // subtract it again.
            if (element && element->shownOnWorldMap) AddElement(element->Id(), r.level, r.x, r.z, false);
        }
        ++nextLocRecord;
    }
    // DrawElements hides all elements while records remain, and DrawImage leaves out its flash
    // marks, so the emptied list is also the sign that markers may appear.
    locRecords.clear();
    nextLocRecord = 0;
    return true;
}

// Sets a square's flag when no zone in it, or in a border one zone wide around it, is revealed.
// DrawFog can cover such a square with one quad, because none of its zones needs an edge against a
// revealed neighbour. It reads zoneFlags and so must run after the tile data is in.
bool WorldMapView::LoadStageSquareFlags()
{
    const int32_t columns = std::max(extentX / 64, 0);
    const int32_t rows = std::max(extentZ / 64, 0);
    (void)squareFlags.Resize(0, 0);
    (void)squareFlags.Resize(size_t(columns) * size_t(rows), 0);
    for (int32_t j = 0; j < rows; ++j) {
        for (int32_t i = 0; i < columns; ++i) {
            bool any = false;
            // For j = 1 this covers zone rows 7 to 16: the square's own 8 to 15 and one on each
            // side, cut off at the grid's edges.
            for (int32_t zr = std::max(8 * j - 1, 0); zr <= std::min(8 * j + 8, zonesZ - 1) && !any; ++zr) {
                for (int32_t zc = std::max(8 * i - 1, 0); zc <= std::min(8 * i + 8, zonesX - 1); ++zc) {
                    if (zoneFlags[size_t(zr) * size_t(zonesX) + size_t(zc)] != 0) {
                        any = true;
                        break;
                    }
                }
            }
            squareFlags[size_t(j) * size_t(columns) + size_t(i)] = any ? 0 : 1;
        }
    }
    return true;
}

// Ignores an element that matches an existing one in level, position and definition. Tile data and
// the area's placement list may both name the same marker, and a second copy would be drawn twice.
// The comparison needs relative positions, so the origin is taken off first.
void WorldMapView::AddElement(int32_t definitionId, int32_t level, int32_t x, int32_t z, bool makeLocal)
{
    if (makeLocal) {
        x -= originX;
        z -= originZ;
    }
    for (const WorldMapPlacedElement& e : elements) {
        if (e.level == level && e.x == x && e.z == z && e.definitionId == definitionId) return;
    }
    WorldMapPlacedElement e;
    e.level = level;
    e.x = x;
    e.z = z;
    e.definitionId = definitionId;
    elements.push_back(e);
}

// Adds the area's own list of markers. The first pass only checks that all the needed definitions
// have arrived, and the second adds the elements in a single call, so a wait can't leave the list
// half built.
bool WorldMapView::LoadStageElements(bool includeRestricted)
{
    if (area->elements.loaded == 0) {
        WorldMapDataGroup::Load(*area);
        return false;
    }
    const auto& placements = area->elements.placements;
    if (placements.empty()) return true;
    MapElementTypeList* list = ElementList(m_definitions);
    if (!DefinitionsReady() || list == nullptr) return false;
    // Placements with a nonzero flag are left out unless the caller asked for restricted ones.
    const auto taken = [&](const WorldMapElementPlacement& p) { return includeRestricted || p.flag == 0; };
    for (const WorldMapElementPlacement& p : placements) {
        if (!taken(p)) continue;
        const ArchiveStatus* status = nullptr;
        (void)list->Get(p.definitionId, &status);
        if (status == ArchiveStatus::Pending) return false;
    }
    for (const WorldMapElementPlacement& p : placements) {
        if (!taken(p)) continue;
        const std::shared_ptr<MapElementType> d = *list->Get(p.definitionId, nullptr);
        if (!d || !d->shownOnWorldMap || area->rects.empty()) continue;
        for (const WorldMapAreaRect& r : area->rects) {
            // The first rectangle that contains the placement decides where it goes on the map
            // plane, and the break keeps it from being placed twice. With sourceX 3200 and destX
            // 3264, x = 3210 moves to 3274. The result is in plane coordinates, so AddElement
            // takes off the origin.
            if (r.level <= p.level && r.SourceContains(p.x, p.z)) {
                AddElement(d->Id(), 0, p.x - r.sourceX + r.destX, p.z - r.sourceZ + r.destZ, true);
                break;
            }
        }
    }
    return true;
}

// Decides, per definition id, what DrawElements and DrawImage may show; a slot with a null
// definition hides all the elements of that id. The conditions depend on variables, so the slots
// are rebuilt at intervals and not each frame. Setting lastElementRefresh to 0 brings the next
// rebuild forward.
void WorldMapView::RefreshElementSlots(VarDomain* variables)
{
    const uint64_t now = m_clock();
    if (now - lastElementRefresh < kRefreshIntervalMs) return;
    lastElementRefresh = now;
    // Emptied first, so that an element whose condition no longer holds disappears.
    for (WorldMapElementSlot& slot : elementSlots) slot = {};
    MapElementTypeList* list = DefinitionsReady() ? ElementList(m_definitions) : nullptr;
    for (const WorldMapPlacedElement& e : elements) {
        if (e.definitionId < 0 || size_t(e.definitionId) >= elementSlots.size()) continue;
        WorldMapElementSlot& slot = elementSlots[size_t(e.definitionId)];
        // One filled slot serves all placements of the same id, so the remaining ones skip the
        // checks.
        if (slot.definition != nullptr || list == nullptr) continue;
        std::shared_ptr<MapElementType> d = *list->Get(e.definitionId, nullptr);
        if (!d) continue;
        // The resolved definition may have another id. The slot stays at the placed id, where the
        // draw code looks it up, while the hidden test below uses the resolved id.
        if (!d->transforms.empty()) {
            d = d->ResolveTransformShared(variables, m_definitions);
            if (!d) continue;
        }
        if (!d->shownOnWorldMap) continue;
        bool shown = false;
        if (d->CheckDisplayCondition(shown, variables, m_definitions) != ArchiveStatus::Ready || !shown) continue;
        if (d->Id() >= 0 && size_t(d->Id()) < hiddenElementTypes.Count() && hiddenElementTypes[size_t(d->Id())] != 0) {
            continue;
        }
        // Adds the category as shown if it is new and leaves an existing switch as it is.
        const auto [category, inserted] = hiddenCategories.try_emplace(d->category, uint8_t(0));
        (void)inserted;
        if (category->second != 0) continue;
        // Applies to elements with text of size 0 to 2 and hides the whole element, its sprite
        // included. Elements without text pass.
        if (!d->text.empty() && d->textSize >= 0 && d->textSize <= 2 && labelSizeSwitches[size_t(d->textSize)] != 0) {
            continue;
        }
        // The raw pointer must be taken before the move, which leaves d empty. The reference keeps
        // the definition alive for as long as the slot points to it.
        slot.definition = d.get();
        slot.reference = std::move(d);
    }
}

// Counts each entry down by one per call. At the end of a cycle it starts another or marks the
// entry as ended; with a count of 2 and a period of 3 an entry lasts 6 calls. A nonzero
// flashRepeat keeps entries going whatever their count.
void WorldMapView::UpdateFlashList(std::vector<WorldMapFlashEntry>& list)
{
    std::vector<int32_t> ended;
    for (WorldMapFlashEntry& e : list) {
        const int32_t before = e.timer;
        e.timer = before - 1;
        if (before > 1) continue;
        if (e.cyclesLeft > 1 || flashRepeat != 0) {
            e.cyclesLeft -= 1;
            e.timer = flashPeriod;
        } else {
            ended.push_back(e.key);
        }
    }
    // Erased after the walk, since erasing inside it would invalidate the loop. The binary search
    // relies on the list being sorted by key, as StartFlash keeps it.
    for (const int32_t key : ended) {
        const auto at = std::lower_bound(list.begin(), list.end(), key,
                                         [](const WorldMapFlashEntry& e, int32_t k) { return e.key < k; });
        if (at != list.end() && at->key == key) list.erase(at);
    }
}

namespace {

// Inserts at the sorted position, which the binary searches in FindFlash, DrawImage and
// UpdateFlashList depend on. A key that is already flashing is restarted and doesn't get a second
// entry.
void StartFlash(std::vector<WorldMapFlashEntry>& list, int32_t key, int32_t count, int32_t period)
{
    auto at = std::lower_bound(list.begin(), list.end(), key,
                               [](const WorldMapFlashEntry& e, int32_t k) { return e.key < k; });
    if (at == list.end() || at->key != key) at = list.insert(at, WorldMapFlashEntry{key, 0, 0});
    at->cyclesLeft = count;
    at->timer = period;
}

}  // namespace

// Rises and falls once over a period. With a period of 50, both 10 and 40 ticks left give 10 * 255
// / 50 = 51, the peak at 25 is 127, and both ends give 0. The lower bound of 1 avoids a division
// by zero.
int32_t WorldMapView::FlashBrightness(int32_t ticksLeft) const
{
    const int32_t period = std::max(flashPeriod, 1);
    const int32_t t = ticksLeft <= period / 2 ? ticksLeft : period - ticksLeft;
    return t * 255 / period;
}

void WorldMapView::FlashElementType(int32_t definitionId)
{
    StartFlash(elementTypeFlashes, definitionId, flashCount, flashPeriod);
}

void WorldMapView::FlashCategory(int32_t category) { StartFlash(categoryFlashes, category, flashCount, flashPeriod); }

void WorldMapView::ClearFlashLists()
{
    elementTypeFlashes.clear();
    categoryFlashes.clear();
}

// Takes effect at the next Update, because clearing the refresh time forces a rebuild of the
// slots. Ids outside the array are ignored. LoadStageRequest zeroes the array, so a hide set
// before that stage is lost.
void WorldMapView::SetElementTypeHidden(int32_t definitionId, uint8_t hidden)
{
    lastElementRefresh = 0;
    if (definitionId >= 0 && size_t(definitionId) < hiddenElementTypes.Count()) {
        hiddenElementTypes[size_t(definitionId)] = hidden;
    }
}

// Accepts any category number, as the switches are kept in a map, and the setting outlasts a
// change of area.
void WorldMapView::SetCategoryHidden(int32_t category, uint8_t hidden)
{
    lastElementRefresh = 0;
    hiddenCategories[category] = hidden;
}

// Returns false and leaves out unchanged for an index outside 0 to 2.
bool WorldMapView::GetLayerSwitch(uint8_t& out, int32_t index) const
{
    if (index < 0 || index > 2) return false;
    out = layerSwitches[size_t(index)];
    return true;
}

// Index 0 stands for the elements, 1 for the wall lines and 2 for the zone sprites. A nonzero
// value turns the layer off, and Draw reads the switches directly on each call.
bool WorldMapView::SetLayerSwitch(int32_t index, uint8_t value)
{
    lastElementRefresh = 0;
    if (index < 0 || index > 2) return false;
    layerSwitches[size_t(index)] = value;
    return true;
}

bool WorldMapView::GetLabelClassSwitch(uint8_t& out, int32_t index) const
{
    if (index < 0 || index > 2) return false;
    out = labelSizeSwitches[size_t(index)];
    return true;
}

// The index is the text size of a label, 0 to 2, and a nonzero value hides the elements with that
// size when the slots are next rebuilt.
bool WorldMapView::SetLabelClassSwitch(int32_t index, uint8_t value)
{
    lastElementRefresh = 0;
    if (index < 0 || index > 2) return false;
    labelSizeSwitches[size_t(index)] = value;
    return true;
}

// The reverse of the placement in Draw: the same pixels per zone and the same corner x0, y0, so a
// change to one formula needs the same change in the other. Returns false outside the map, or
// where the area has no world position for the point.
bool WorldMapView::ScreenToMap(WorldMapPosition& out, int32_t sx, int32_t sy, int32_t rx, int32_t ry, int32_t rw,
                               int32_t rh) const
{
    if (!area) return false;
    // Whole pixels per zone, rounded up: zoom 2.0 gives 8, or one pixel per tile, and zoom 8.0
    // gives 32, or four per tile.
    const int32_t a = int32_t(std::ceil(zoom * 4.0f));
    const int32_t x0 = int32_t(float(rw) * 0.5f - float(scrollX) * 0.125f * float(a)) + rx;
    if (x0 > sx) return false;
    // 0.0625 of a zone is half a tile, which puts the middle of the scrolled tile at mid-height.
    // y0 is the lower edge of the map, as z grows upwards.
    const int32_t y0 = int32_t((float(scrollZ) * 0.125f + 0.0625f) * float(a) + float(rh) * 0.5f) + ry;
    if (sy > y0) return false;
    if (x0 + int32_t(float(extentX) * 0.125f) * a < sx || y0 - int32_t(float(extentZ) * 0.125f) * a > sy) {
        return false;
    }
    // Tiles per pixel. With 32 pixels per zone this is 0.25, so a point 10 pixels from the left
    // edge gives 2.5, which rounds to tile 3.
    const float k = (1.0f / float(a)) * 8.0f;
    const int32_t mx = int32_t(std::floor(float(sx - x0) * k + 0.5f));
    const int32_t mz = int32_t(std::floor(float(y0 - sy) * k + 0.5f));
    return area->MapToWorld(mx + originX, mz + originZ, out);
}

// Returns -2 while the map is loading, -1 when no such element exists and 0 on success. The point
// is in map plane coordinates, and out receives the element's level with a position relative to
// the origin. Level plays no part in the distance, and of equally near elements the one placed
// first wins. out is left alone unless 0 is returned.
int32_t WorldMapView::FindNearestElement(WorldMapPosition& out, int32_t definitionId,
                                         const WorldMapPosition& point) const
{
    if (loadState != kLoaded) return -2;
    if (elements.empty()) return -1;
    // Squared in 64 bits: a far point would overflow 32.
    const int64_t px = int64_t(point.x) - originX;
    const int64_t pz = int64_t(point.z) - originZ;
    int64_t best = INT64_MAX;
    bool found = false;
    for (const WorldMapPlacedElement& e : elements) {
        if (e.definitionId != definitionId) continue;
        const int64_t dx = px - e.x;
        const int64_t dz = pz - e.z;
        const int64_t d = dx * dx + dz * dz;
        if (d < best) {
            best = d;
            out = {e.level, e.x, e.z};
            found = true;
        }
    }
    return found ? 0 : -1;
}

// Takes map plane coordinates. Without immediate only the target is set, and Update eases towards
// it and clamps on the way. With immediate the position is clamped here, and the target is set to
// it so that no easing follows.
void WorldMapView::ScrollToPoint(const WorldMapPosition& point, bool immediate)
{
    targetScrollX = point.x - originX;
    targetScrollZ = point.z - originZ;
    if (!immediate) return;
    scrollX = std::clamp(targetScrollX, 0, std::max(extentX, 0));
    scrollZ = std::clamp(targetScrollZ, 0, std::max(extentZ, 0));
    targetScrollX = scrollX;
    targetScrollZ = scrollZ;
}

// Remembers the scroll and pointer at the start of the drag. DragTo measures from this anchor and
// not from the previous move, so rounding errors don't add up along the way.
void WorldMapView::BeginDrag(int32_t px, int32_t py) { dragAnchor = {scrollX, scrollZ, px, py}; }

void WorldMapView::DragTo(int32_t px, int32_t py)
{
    // In floats: at some zooms a double product lands a tile further.
    const float k = 1.0f / (std::ceil(zoom * 4.0f) * 0.125f);
    // Floor rounds towards minus infinity: at zoom 8.0 a tile is 4 pixels, so 10 pixels to the
    // left give 2 tiles and 10 to the right give -3.
    const int32_t dx = int32_t(std::floor(float(dragAnchor[2] - px) * k));
    const int32_t dz = int32_t(std::floor(float(dragAnchor[3] - py) * k));
    const int32_t x = std::clamp(dragAnchor[0] + dx, 0, std::max(extentX - 1, 0));
    // Subtracted because screen y and map z run in opposite directions. The target is set with the
    // current value, so Update doesn't pull the map back after the drag.
    const int32_t z = std::clamp(dragAnchor[1] - dz, 0, std::max(extentZ - 1, 0));
    scrollX = targetScrollX = x;
    scrollZ = targetScrollZ = z;
}

std::shared_ptr<MapElementType> WorldMapView::ElementDefinition(int32_t definitionId) const
{
    MapElementTypeList* list = DefinitionsReady() ? ElementList(m_definitions) : nullptr;
    return list != nullptr ? *list->Get(definitionId, nullptr) : nullptr;
}

// The cursor is a member of the view, so two iterators over one view share a position, and Next
// has to step once from -1 to reach the first element.
const WorldMapPlacedElement& WorldMapElementIterator::First(VarDomain* variables)
{
    m_view.elementCursor = -1;
    return Next(variables);
}

const WorldMapPlacedElement& WorldMapElementIterator::Next(VarDomain* variables)
{
    while (true) {
        // Stops at the element count, so further calls after the end keep returning the end
        // marker. The comparison is signed because the cursor starts at -1, which as a size would
        // exceed any count.
        if (m_view.elementCursor < int32_t(m_view.elements.size())) ++m_view.elementCursor;
        if (size_t(m_view.elementCursor) >= m_view.elements.size()) return WorldMapView::EndOfElements();
        const WorldMapPlacedElement& e = m_view.elements[size_t(m_view.elementCursor)];
        const std::shared_ptr<MapElementType> d = m_view.ElementDefinition(e.definitionId);
        // Skips definitions that are unlisted or not there yet. The display condition below must
        // also be ready and true, so an element whose condition is still pending is passed over
        // for this run.
        if (!d || !d->listed) continue;
        bool passes = false;
        if (d->CheckDisplayCondition(passes, variables, m_view.Definitions()) == ArchiveStatus::Ready && passes) {
            return e;
        }
    }
}

// Fills the empty font slots and keeps the filled ones, so a retry asks only for what is still
// missing. It waits just for fonts whose metrics are known but which have not arrived.
bool WorldMapView::LoadStageFonts()
{
    for (int32_t k = 0; k < kFontSlots; ++k) {
        std::shared_ptr<Font>& slot = FontSlot(k);
        if (slot) continue;
        const int32_t id = DefaultsCell(size_t(7 + k));
        if (m_fontRegistry != nullptr) slot = m_fontRegistry->GetFont(id, nullptr);
        if (slot) continue;
        // A font the fonts archive lacks never arrives: that size and level draw no text.
        if (m_definitions == nullptr || m_definitions->GetFontMetrics(id) == nullptr) continue;
        return false;
    }
    return true;
}

// True means that there is nothing to wait for, not that a texture exists: a missing file, a
// failed decode or a failed texture all return true and leave the overview as it was. DrawSquares
// and DrawImage also call it outside the loading stages when no overview is held.
bool WorldMapView::LoadOverviewTexture()
{
    const ArchiveInfo* info = GetArchiveInfo(kWorldMapAreaArchive);
    if (m_store == nullptr || info == nullptr || !area) return true;
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status =
        m_store->GetFile(file, *info, kWorldMapOverviewGroup, uint32_t(area->id), info->requestClass, true, false, false);
    if (status == ArchiveStatus::Pending) return false;
    if (status != ArchiveStatus::Ready || !file) return true;
    Image image;
    if (!DecodePng(image, file->bytes)) return true;
    auto texture = std::make_shared<Texture2D_OGL>("TextureManager GetHALTexture 2D");
    const int32_t w = image.Width();
    const int32_t h = image.Height();
    if (!Texture2D::Create(*texture, w, h, image.Pixels(), 1, uint64_t(w) * uint64_t(h) * 4, false, true, false, 0x20,
                           0)) {
        return true;
    }
    // The old texture goes only after the new one has been made.
    ReleaseOverview();
    overviewTexture = std::move(texture);
    return true;
}

// Returns as LoadOverviewTexture does: false only while the file is pending. Without a detail
// image there are no detail columns or rows, so DrawSquares has nothing to draw.
bool WorldMapView::LoadStageDetailImage()
{
    const ArchiveInfo* info = GetArchiveInfo(kWorldMapAreaArchive);
    if (m_store == nullptr || info == nullptr || !area) return true;
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status =
        m_store->GetFile(file, *info, kWorldMapImageGroup, uint32_t(area->id), info->requestClass, true, false, false);
    if (status == ArchiveStatus::Pending) return false;
    if (status != ArchiveStatus::Ready || !file) return true;
    PacketT reader;
    reader.bytes = file->bytes;
    ReadDetailFile(reader);
    return true;
}

// The file holds a 32-bit length, a PNG of that many bytes and then records of 14 bytes up to the
// end: position, two colours, blend and shape. The image has one pixel per tile, with its first
// row at the lowest z.
void WorldMapView::ReadDetailFile(PacketT& reader)
{
    const uint32_t length = reader.ReadU32();
    // A length past the end of the file gives no detail image.
    if (reader.Failed() || length == 0 || length > reader.Remaining()) return;
    Array<uint8_t> pngBytes;
    (void)pngBytes.Resize(length, kArrayNoZero);
    if (!reader.ReadBytes(pngBytes.Data(), length)) return;
    Image image;
    if (!DecodePng(image, pngBytes)) return;
    detailWidth = image.Width();
    detailHeight = image.Height();
    (void)detailPixels.Resize(size_t(detailWidth) * size_t(detailHeight) * 4, kArrayNoZero);
    std::memcpy(detailPixels.Data(), image.Pixels(), detailPixels.Count());
    // Counts whole squares only; an image 200 pixels wide gives 3 columns and its last 8 pixels
    // are not used. BuildSquarePixels can therefore read a full 64 by 64 block for each square.
    detailColumns = int32_t(uint32_t(detailWidth) / 64u);
    detailRows = int32_t(uint32_t(detailHeight) / 64u);
    shapedTiles.assign(size_t(detailColumns) * size_t(detailRows), {});
    // Positions are packed as z * extentX + x, so the extent from LoadStageGeometry must be in
    // place by now. With an extent of 192, position 1000 is x = 40, z = 5. The lower bound of 1
    // avoids a division by zero.
    const uint32_t across = uint32_t(std::max(extentX, 1));
    // A trailing remainder shorter than a full record is left unread.
    while (reader.Remaining() >= 14) {
        const uint32_t p = reader.ReadU32();
        const uint32_t a = reader.ReadU32();
        const uint32_t b = reader.ReadU32();
        const uint8_t blend = reader.ReadU8() != 0 ? 1 : 0;
        const uint8_t shape = reader.ReadU8();
        const uint32_t x = p % across;
        const uint32_t z = p / across;
        const uint32_t column = x / 64;
        const uint32_t row = z / 64;
        if (column >= uint32_t(detailColumns) || row >= uint32_t(detailRows)) continue;
        // Shapes without a mask (0, and above 8) are skipped.
        const uint32_t number = shape & 0x3F;
        if (number == 0 || number > 8) continue;
        WorldMapShapedTile t;
        t.tileX = uint8_t(x % 64);
        t.tileZ = uint8_t(z % 64);
        t.colourA = ArgbToRgba(a);
        t.colourB = ArgbToRgba(b);
        t.blend = blend;
        t.shape = shape;
        // Grouped by square in the order BuildSquarePixels looks them up. File order is kept
        // within a square, so a later tile paints over an earlier one at the same place.
        shapedTiles[size_t(row) * size_t(detailColumns) + column].push_back(t);
    }
}

// The result is never null, as DrawLoadingScreen passes it straight to strlen.
const char* WorldMapView::LoadingText(int32_t language)
{
    static const char* const kTexts[7] = {"Loading...", "Lade...", "Chargement en cours...", "Carregando...", "", "",
                                          "Cargando..."};
    return language >= 0 && language < 7 ? kTexts[language] : "";
}

void WorldMapView::DrawLoadingScreen(Batch2D& batch, int32_t x, int32_t y, int32_t w, int32_t h, int32_t language,
                                     int32_t fontId)
{
    halfScaleSize[0] = int32_t(float(2 * w) * (1.0f / zoom));
    halfScaleSize[1] = int32_t(float(2 * h) * (1.0f / zoom));
    // Reset empties the zone grid, so nothing is drawn until LoadStageGeometry has run for the new
    // area.
    if (!area || zoneGrid.Empty()) return;
    batch.DrawQuad(x, y, x + w, y + h, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, batch.Opaque());
    const int32_t cx = (2 * x + w) / 2;
    const int32_t cy = (2 * y + h) / 2;
    // The frame is 304 pixels wide with a line of 2, which leaves 300 inside for the bar.
    batch.DrawRectOutline(cx - 152, cy - 17, 304, 34, 2, kLoadingBar, true);
    // Three pixels per percent: a progress of 50 gives 150 pixels, half the bar.
    const int32_t fill = 3 * GetLoadProgress();
    batch.DrawQuad(cx - 150, cy - 15, cx - 150 + fill, cy + 16, kLoadingBar, 0.0f, 0.0f, 1.0f, 1.0f, nullptr,
                   batch.Opaque());
    if (fontId == -1 || m_fontRegistry == nullptr || m_text == nullptr) return;
    const std::shared_ptr<Font>& font = m_fontRegistry->GetFont(fontId, nullptr);
    if (!font) return;
    const char* text = LoadingText(language);
    m_text->DrawWrappedText(reinterpret_cast<const uint8_t*>(text), std::strlen(text), cx - 152, cy - 17, *font, 304, 34,
                            1, 1, 0, std::nullopt, 0xFFFFFFFFu, std::nullopt, false);
}

// Paints from back to front: background, square textures, wall lines, zone sprites, fog and
// elements. Fog comes after the lines and sprites so that it covers them, and elements come last
// so that fog doesn't hide them; DrawElements leaves out those in unrevealed zones itself.
void WorldMapView::Draw(Batch2D& batch, int32_t rx, int32_t ry, int32_t rw, int32_t rh, bool showAll)
{
    halfScaleSize[0] = int32_t(float(2 * rw) * (1.0f / zoom));
    halfScaleSize[1] = int32_t(float(2 * rh) * (1.0f / zoom));
    // Only a loaded map has its grids (the component draws the loading screen until then).
    if (!area || loadState != kLoaded) return;
    const uint32_t background = area->colour;
    // A translucent colour blends; an opaque one keeps the batch's state (no new batch).
    batch.DrawQuad(rx, ry, rx + rw, ry + rh, background, 0.0f, 0.0f, 1.0f, 1.0f, nullptr,
                   (background & 0xFF) == 0xFF && batch.Opaque());

    // Rounded up to whole pixels, so that neighbouring zones meet without gaps. A zoom of 2.1
    // gives 9 pixels per zone, not 8.4.
    const int32_t a = int32_t(std::ceil(zoom * 4.0f));
    // x0 and y0 are the screen position of the map's lower left corner. With a width of 800,
    // scrollX = 400 and 32 pixels per zone, x0 is rx + 400 - 1600, which puts the scrolled tile at
    // the middle. ScreenToMap repeats both formulas.
    const int32_t x0 = rx + int32_t(float(rw) * 0.5f - float(scrollX) * 0.125f * float(a));
    const int32_t y0 = ry + int32_t((float(scrollZ) * 0.125f + 0.0625f) * float(a) + 0.5f * float(rh));
    const float wpx = float(a * std::max(zonesX, 1));
    const float hpx = float(a * std::max(zonesZ, 1));
    // Left, top, width and height of the visible part as fractions of the whole map, measured from
    // its upper edge. DrawImage multiplies them by its own size to place the frame.
    visibleArea = {float(rx - x0) / wpx, (float(ry) + hpx - float(y0)) / hpx, float(rw) / wpx, float(rh) / hpx};

    // The visible zones with map content, row by row upwards from the first row and column
    // inside the component.
    visibleZoneCount = 0;
    int32_t firstX = x0;
    int32_t firstColumn = 0;
    // Skips columns that end at or before the left edge of the component; the first one kept
    // reaches at least one pixel inside.
    while (rx - a >= firstX) {
        firstX += a;
        ++firstColumn;
    }
    int32_t y = y0;
    int32_t row = 0;
    // y is the lower edge of a row and rows go upwards, so this skips the rows that lie wholly
    // below the component.
    while (y >= ry + rh + a) {
        y -= a;
        ++row;
    }
    if (row < zonesZ && y > ry && firstColumn < zonesX && firstX < rx + rw) {
        for (; y > ry && row < zonesZ; y -= a, ++row) {
            for (int32_t x = firstX, column = firstColumn; x < rx + rw && column < zonesX; x += a, ++column) {
                const int32_t index = row * zonesX + column;
                // Zones without content take no entry. The test against the array size guards the
                // capacity set by LoadStageGeometry.
                if (zoneGrid[size_t(index)] == 0 || size_t(visibleZoneCount) >= visibleZones.Count()) continue;
                visibleZones[size_t(visibleZoneCount++)] = {x, y, column, row, index, zoneFlags[size_t(index)]};
            }
        }
    }

    // The clock is read once per draw. DrawSquares recognises the squares seen in this draw by an
    // age of exactly 0, which needs one time for all of them.
    DrawSquares(batch, rx, ry, rw, rh, a, x0, y0, m_clock(), SquareTextureSize(zoom));

    // Unrevealed zones are held back only on the default map, and not when the caller wants
    // everything shown.
    const bool zoneFilter = !showAll && defaultMap != 0;
    if (visibleZoneCount != 0 && layerSwitches[1] == 0) {
        for (int32_t i = 0; i < visibleZoneCount; ++i) {
            const VisibleZone& zone = visibleZones[size_t(i)];
            if (zoneFilter && zone.revealed == 0) continue;
            for (const WorldMapLine& line : zoneLines[size_t(zone.index)]) {
                batch.DrawLine(line.colour, true, true, float(zone.left) + line.x0 * float(a),
                               float(zone.bottom) - line.z0 * float(a), float(zone.left) + line.x1 * float(a),
                               float(zone.bottom) - line.z1 * float(a), 1.0f);
            }
        }
    }
    // Ends the batch of wall lines before the sprites start. The sprites are flushed on their own
    // below, with the point clamp sampler, so the other layers keep theirs.
    batch.Flush();
    if (visibleZoneCount != 0 && layerSwitches[2] == 0) DrawZoneSprites(batch, a, zoneFilter);
    batch.Flush(&GetDefaultRenderStates()->m_pointClampSampler);
    if (zoneFilter) DrawFog(batch, rx, ry, rw, rh, a, x0, y0);
    if (layerSwitches[0] == 0) DrawElements(batch, rx, ry, rw, rh, a, x0, y0, zoneFilter);
}

// Picks the texture side for a square, which covers 8 * ceil(4 * zoom) pixels: at 8.0 that is 256
// pixels with a 256 texture, at 16.0 it is 512 with a 512. The upper limits are exclusive, while
// 3.0 itself already gives 64. A changed result makes DrawSquares rebuild the visible squares.
int32_t WorldMapView::SquareTextureSize(float zoom)
{
    if (zoom > 8.0f) return 512;
    if (zoom > 6.0f) return 256;
    if (zoom > 4.0f) return 128;
    if (zoom >= 3.0f) return 64;
    return 32;
}

// Makes the pixels of one square: first its 64 by 64 block of the detail image, turned upside down
// because image rows follow z upwards and texture rows go down, then the shaped tiles on top.
// column and row must lie inside the detail image, as they do for the entries of DrawSquares.
void WorldMapView::BuildSquarePixels(Array<uint32_t>& pixels, int32_t column, int32_t row, int32_t size) const
{
    (void)pixels.Resize(0, 0);
    (void)pixels.Resize(size_t(size) * size_t(size), 0);
    uint8_t* out = reinterpret_cast<uint8_t*>(pixels.Data());
    const auto image = [&](int32_t imageRow, int32_t imageColumn) {
        return detailPixels.Data() + (size_t(imageRow) * size_t(detailWidth) + size_t(imageColumn)) * 4;
    };
    const auto texel = [&](int32_t i, int32_t j) { return out + (size_t(i) * size_t(size) + size_t(j)) * 4; };
    // Texture pixels per tile side: 8 at 512 and 1 at 64. At 32 two tiles share a pixel, and that
    // size has a branch of its own.
    const int32_t p = size >= 64 ? size / 64 : 1;
    if (size == 32) {
        for (int32_t i = 0; i < 32; ++i) {
            // Each pixel averages two rows and two columns of tiles; the first texture row takes
            // image rows 63 and 62 of the square. Four bytes per pixel make 8 * j the left column
            // of the pair.
            const uint8_t* upper = image(64 * row + 63 - 2 * i, 64 * column);
            const uint8_t* lower = image(64 * row + 62 - 2 * i, 64 * column);
            for (int32_t j = 0; j < 32; ++j) {
                uint8_t* t = texel(i, j);
                for (int32_t c = 0; c < 3; ++c) {
                    t[c] = uint8_t((upper[8 * j + c] + upper[8 * j + 4 + c] + lower[8 * j + c] + lower[8 * j + 4 + c]) / 4);
                }
                t[3] = 255;
            }
        }
    } else {
        for (int32_t i = 0; i < 64; ++i) {
            const uint8_t* source = image(64 * row + 63 - i, 64 * column);
            for (int32_t j = 0; j < 64; ++j) {
                for (int32_t bi = 0; bi < p; ++bi) {
                    for (int32_t bj = 0; bj < p; ++bj) std::memcpy(texel(i * p + bi, j * p + bj), source + 4 * j, 4);
                }
            }
        }
    }
    // Mask side 8 at 512, 4 at 256, 2 at 128, 1 at 64 and 32.
    const int32_t resolution = size == 512 ? 0 : size == 256 ? 1 : size == 128 ? 2 : 3;
    // The mask is as wide as a tile is in texture pixels, so each mask cell sets one pixel.
    const int32_t side = 8 >> resolution;
    const size_t square = size_t(row) * size_t(detailColumns) + size_t(column);
    if (square >= shapedTiles.size()) return;
    for (const WorldMapShapedTile& tile : shapedTiles[square]) {
        const int32_t number = tile.shape & 0x3F;
        if (number < 1 || number > 8) continue;
        const Array<uint8_t>& mask = shapeMasks.Mask(number - 1, tile.shape >> 6, resolution);
        // Rows are flipped here as well: a tile at z = 63 goes to the top. At size 32 the tiles at
        // 63 and 62 both land on row 0, and the later one in the list wins or blends over the
        // other.
        const int32_t blockRow = size == 32 ? (63 - tile.tileZ) / 2 : (63 - tile.tileZ) * p;
        const int32_t blockColumn = size == 32 ? tile.tileX / 2 : tile.tileX * p;
        for (int32_t a = 0; a < side; ++a) {
            for (int32_t b = 0; b < side; ++b) {
                const std::array<uint8_t, 4>& colour = mask[size_t(a * side + b)] != 0 ? tile.colourB : tile.colourA;
                uint8_t* t = texel(blockRow + a, blockColumn + b);
                if (tile.blend == 0) {
                    std::memcpy(t, colour.data(), 4);
                    continue;
                }
                const uint32_t alpha = colour[3];
                // Mixes by the colour's alpha: 100 under 200 with alpha 128 gives (12700 + 25600)
                // >> 8 = 149. The shift divides by 256 and not 255, so results come out slightly
                // low.
                for (int32_t c = 0; c < 3; ++c) t[c] = uint8_t((t[c] * (255u - alpha) + colour[size_t(c)] * alpha) >> 8);
                t[3] = 255;
            }
        }
    }
}

// Works in three steps: marks the visible squares with this draw's time, drops old entries and
// builds pixels where the size changed, then draws. A square without a ready texture of its own
// shows its part of the overview.
void WorldMapView::DrawSquares(Batch2D& batch, int32_t rx, int32_t ry, int32_t rw, int32_t rh, int32_t a, int32_t x0,
                               int32_t y0, uint64_t now, int32_t size)
{
    const int32_t q = 8 * a;
    const int64_t time = int64_t(now);
    // Requests: the visible squares with map content. Squares of a detail image larger than the
    // map lie outside the zone grid and are skipped.
    if (!zoneGrid.Empty()) {
        for (int32_t r = 0; r < detailRows; ++r) {
            const int32_t bottom = y0 - q * r;
            // Rows go upwards, so once one lies above the component the rest do too. A row below
            // it is only skipped, since a later one may still be visible.
            if (bottom < ry) break;
            if (bottom - q > ry + rh) continue;
            for (int32_t c = 0; c < detailColumns; ++c) {
                const int32_t left = x0 + q * c;
                if (left > rx + rw) break;
                if (left + q < rx) continue;
                if (8 * c + 8 > zonesX || 8 * r + 8 > zonesZ) continue;
                bool any = false;
                for (int32_t zr = 8 * r; zr < 8 * r + 8 && !any; ++zr) {
                    for (int32_t zc = 8 * c; zc < 8 * c + 8; ++zc) {
                        if (zoneGrid[size_t(zr) * size_t(zonesX) + size_t(zc)] != 0) {
                            any = true;
                            break;
                        }
                    }
                }
                if (!any) continue;
                bool found = false;
                for (SquareTextureEntry& e : squareTextures) {
                    if (e.column == c && e.row == r) {
                        e.lastSeen = time;
                        found = true;
                    }
                }
                // A built size of -1 matches no real size, which makes the upkeep below build the
                // new entry in this same draw.
                if (!found) squareTextures.push_back({c, r, time, -1, nullptr});
            }
        }
    }
    // Upkeep: entries out of view for the keep time go; those seen now at another size are built.
    std::vector<std::pair<size_t, Array<uint32_t>>> queued;
    for (size_t i = 0; i < squareTextures.size();) {
        SquareTextureEntry& e = squareTextures[i];
        const uint64_t age = now - uint64_t(e.lastSeen);
        if (age >= kSquareTextureKeepMs) {
            // Erasing moves only the entries after i. The indexes already queued are smaller, so
            // they still point to the right entries, and i must not advance because the next entry
            // has moved into its place.
            squareTextures.erase(squareTextures.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (age == 0 && e.builtSize != size) {
            // Recorded before the texture exists, so a creation that fails isn't repeated on each
            // draw; the overview stands in until the size changes.
            e.builtSize = int16_t(size);
            queued.emplace_back(i, Array<uint32_t>());
            BuildSquarePixels(queued.back().second, e.column, e.row, size);
        }
        ++i;
    }
    // Textures after the walk; the manager frees each as soon as only it holds it.
    TextureManager* textures = m_renderer != nullptr ? &m_renderer->Textures() : nullptr;
    for (auto& [index, pixels] : queued) {
        TextureHandle made;
        if (textures != nullptr) {
            made = textures->CreateTexture(reinterpret_cast<const uint8_t*>(pixels.Data()), size, size, 0, {});
            if (made) made->evictAtOnce = 1;
        }
        squareTextures[index].texture = std::move(made);
        (void)pixels.Resize(0, 0);
    }
    const float columns = float(detailColumns);
    const float rows = float(detailRows);
    for (const SquareTextureEntry& e : squareTextures) {
        if (e.lastSeen != time) continue;
        const int32_t left = x0 + q * e.column;
        const int32_t bottom = y0 - q * e.row;
        const TextureEntry* t = e.texture.get();
        // A new texture may not be on its page yet, which is why the overview below can take its
        // place for some frames.
        if (t != nullptr && t->IsReady() && t->page->PageTexture()) {
            const TextureSlotRecord& slot = t->page->GetSlot(t->slot);
            batch.DrawQuad(left, bottom - q, left + q, bottom, 0xFFFFFFFFu, slot.u, slot.v, slot.u + slot.du,
                           slot.v + slot.dv, t->page->PageTexture().get(), false);
            continue;
        }
        if (!overviewTexture) (void)LoadOverviewTexture();
        if (!overviewTexture) continue;
        // The overview's first row is the lowest z, so the upper edge of the quad takes the larger
        // v, from row + 1.
        batch.DrawQuad(left, bottom - q, left + q, bottom, 0xFFFFFFFFu, float(e.column) / columns,
                       float(e.row + 1) / rows, float(e.column + 1) / columns, float(e.row) / rows,
                       overviewTexture.get(), false);
    }
}

namespace {

// A sprite handle's placed texture: its record when ready (page, slot and id) with a page texture.
const TextureEntry* ReadySprite(const TextureKeepHandle& handle)
{
    // The returned pointer is borrowed from the handle, so a caller has to keep the handle alive
    // until it has finished drawing.
    const auto* entry = static_cast<const TextureEntry*>(handle.reference.get());
    if (entry == nullptr || !entry->IsReady() || !entry->page->PageTexture()) return nullptr;
    return entry;
}

void DrawSprite(Batch2D& batch, const TextureEntry& entry, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                uint32_t colour)
{
    const TextureSlotRecord& slot = entry.page->GetSlot(entry.slot);
    batch.DrawQuad(x0, y0, x1, y1, colour, slot.u, slot.v, slot.u + slot.du, slot.v + slot.dv,
                   entry.page->PageTexture().get(), false);
}

// A shape value in 1/512 of a tile as pixels at A pixels per zone.
int32_t Scaled(int64_t value, int32_t a) { return int32_t((value * a) >> 12); }

// Null when the key isn't flashing. The pointer leads into the list and is valid until the list
// next changes.
const WorldMapFlashEntry* FindFlash(const std::vector<WorldMapFlashEntry>& list, int32_t key)
{
    const auto at = std::lower_bound(list.begin(), list.end(), key,
                                     [](const WorldMapFlashEntry& e, int32_t k) { return e.key < k; });
    return at != list.end() && at->key == key ? &*at : nullptr;
}

}  // namespace

// Draws the loc sprites of the visible zones. Sprites whose definition, loc or texture isn't ready
// are left out of this frame and tried again on the next.
void WorldMapView::DrawZoneSprites(Batch2D& batch, int32_t a, bool zoneFilter)
{
    MapSpriteTypeList* list = DefinitionsReady() ? SpriteList(m_definitions) : nullptr;
    LocTypeList* locs = m_definitions != nullptr ? m_definitions->Locs() : nullptr;
    if (list == nullptr) return;
    for (int32_t i = 0; i < visibleZoneCount; ++i) {
        const VisibleZone& zone = visibleZones[size_t(i)];
        if (zoneFilter && zone.revealed == 0) continue;
        for (const WorldMapSprite& s : zoneSprites[size_t(zone.index)]) {
            const std::shared_ptr<MapSpriteType> d = *list->Get(s.spriteId, nullptr);
            if (!d || d->spriteId == -1) continue;
            const TextureKeepHandle handle = d->GetSprite(m_textureSource.get());
            const TextureEntry* sprite = ReadySprite(handle);
            if (sprite == nullptr) continue;
            // Pixels from the zone's lower edge up to the top of the tile: tileZ = 2 at 32 pixels
            // per zone gives 12.
            int32_t e = ((s.tileZ + 1) * a) >> 3;
            int32_t w = 0;
            int32_t h = 0;
            if (d->scaleToLocSize) {
                const std::shared_ptr<LocType> loc = locs != nullptr && s.locId >= 0 ? *locs->Get(s.locId, nullptr) : nullptr;
                if (!loc) continue;
                // An odd number of quarter turns swaps the loc's two sides. A loc of 2 by 1 tiles
                // at 32 pixels per zone is 8 by 4 pixels, or 4 by 8 when turned.
                const bool turned = (s.rotation & 1) != 0;
                w = ((turned ? loc->sizeZ : loc->sizeX) * a) >> 3;
                h = ((turned ? loc->sizeX : loc->sizeZ) * a) >> 3;
                e += int32_t(float(h) * 0.35f);
            } else {
                const TextureSlotRecord& slot = sprite->page->GetSlot(sprite->slot);
                // Two pixels come off the slot size, and the factor is 2/7. A slot 16 wide at 32
                // pixels per zone gives 14 * 32 / 8 = 56, and 56 * 2/7 = 16 pixels.
                w = int32_t(float(((slot.width - 2) * a) >> 3) * 0.2857143f);
                h = int32_t(float(((slot.height - 2) * a) >> 3) * 0.2857143f);
            }
            const int32_t x = zone.left + ((s.tileX * a) >> 3) - 1;
            // e sets the height of the sprite's middle above the zone's lower edge, so half of h
            // is taken off to reach its top.
            const int32_t y = zone.bottom + 2 - e - (h >> 1);
            DrawSprite(batch, *sprite, x, y, x + w, y + h, 0xFFFFFFFFu);
        }
    }
}

// Places each element's shape, sprite and label, stores the rectangle around them in the element,
// and draws it if that rectangle touches the component. It reads the slots filled by
// RefreshElementSlots, so switches and conditions are not checked again here.
void WorldMapView::DrawElements(Batch2D& batch, int32_t rx, int32_t ry, int32_t rw, int32_t rh, int32_t a, int32_t x0,
                                int32_t y0, bool zoneFilter)
{
    const auto fillOpaque = [&](uint32_t colour) { return (colour & 0xFF) == 0xFF && batch.Opaque(); };
    // Picks the font for labels by the target zoom and not the current one, so text doesn't change
    // size step by step while the map eases. Below 2.0 there is no level and no label.
    const int32_t level = targetZoom >= 8.0f ? 4
                          : targetZoom >= 6.0f ? 3
                          : targetZoom >= 4.0f ? 2
                          : targetZoom >= 3.0f ? 1
                          : targetZoom >= 2.0f ? 0
                                               : -1;
    const uint32_t shadow = uint32_t(DefaultsCell(6));
    for (WorldMapPlacedElement& element : elements) {
        // Elements stay hidden while tile records are waiting to be resolved.
        if (!locRecords.empty()) {
            element.hidden = 1;
            continue;
        }
        if (element.definitionId < 0 || size_t(element.definitionId) >= elementSlots.size() ||
            elementSlots[size_t(element.definitionId)].definition == nullptr) {
            element.hidden = 1;
            continue;
        }
        // A reference of its own keeps the definition alive until the end of the loop body.
        const std::shared_ptr<MapElementType> held = elementSlots[size_t(element.definitionId)].reference;
        MapElementType& d = *elementSlots[size_t(element.definitionId)].definition;
        element.hidden = 0;
        if (zoneFilter) {
            const size_t zone = size_t(element.z / 8) * size_t(std::max(zonesX, 0)) + size_t(element.x / 8);
            if (element.x < 0 || element.z < 0 || zone >= zoneFlags.Count() || zoneFlags[zone] == 0) continue;
        }
        const int32_t sx = x0 + (element.x * a) / 8;
        const int32_t sy = y0 - (element.z * a) / 8;
        // Starts inverted so that the first widen sets all four sides. An element with nothing to
        // show stays inverted and fails the visibility test below.
        int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        const auto widen = [&](int32_t x, int32_t y) {
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        };
        const MapElementShape* shape = d.Shape();
        const bool hasShape = shape != nullptr && !shape->points.empty();
        if (hasShape) {
            // Bounds are in whole tiles and points in 1/512 of a tile, hence the factor. 3 tiles
            // at 32 pixels per zone give 1536 * 32 >> 12 = 12 pixels.
            left = sx + Scaled(int64_t(shape->minX) * 512, a);
            right = sx + Scaled(int64_t(shape->maxX) * 512, a);
            top = sy - Scaled(int64_t(shape->maxY) * 512, a);
            bottom = sy - Scaled(int64_t(shape->minY) * 512, a);
        }
        TextureKeepHandle spriteHandle;
        const TextureEntry* sprite = nullptr;
        int32_t w = 0, h = 0, ph = 0, ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
        if (d.spriteId != -1) {
            spriteHandle = d.GetSprite(m_textureSource.get(), element.hover != 0);
            sprite = ReadySprite(spriteHandle);
        }
        if (sprite != nullptr) {
            const TextureSlotRecord& slot = sprite->page->GetSlot(sprite->slot);
            w = slot.width;
            h = slot.height;
            // The height with the margins around the packed image, so that the label clears the
            // full sprite and not just its drawn part.
            ph = h + slot.margins[1] + slot.margins[3];
            // 2 ends the sprite at the point, 1 centres it and 0 starts it there. Centring rounds
            // an odd size up on both sides: a width of 9 becomes 5 + 5 = 10 pixels.
            switch (d.horizontalAlign) {
                case 2: ix0 = sx - w; ix1 = sx; break;
                case 1: ix0 = sx - (w + 1) / 2; ix1 = sx + (w + 1) / 2; break;
                case 0: ix0 = sx; ix1 = sx + w; break;
                default: break;
            }
            switch (d.verticalAlign) {
                case 2: iy0 = sy - h; iy1 = sy; break;
                case 1: iy0 = sy - (h + 1) / 2; iy1 = sy + (h + 1) / 2; break;
                case 0: iy0 = sy; iy1 = sy + h; break;
                default: break;
            }
            widen(ix0, iy0);
            widen(ix1, iy1);
        }
        Font* font = nullptr;
        int32_t tw = 0, th = 0, lx = 0, ly = 0;
        if (!d.text.empty() && level >= 0 && d.textSize >= 0 && d.textSize <= 2) {
            font = fontSets[size_t(d.textSize)].fonts[size_t(level)].get();
        }
        const auto* text = reinterpret_cast<const uint8_t*>(d.text.data());
        if (font != nullptr && font->Face()) {
            th = Font::MeasureWrappedHeight(text, d.text.size(), rw, 0, *font->Face(), false);
            tw = Font::MeasureWrappedWidth(text, d.text.size(), rw, *font->Face(), false);
            lx = sx - (tw >> 1);
            // With a sprite the label sits above it: a padded height of 20 and a text height of 12
            // put its top 22 pixels above the point. Without one it is centred on the point.
            ly = d.spriteId != -1 ? sy - ((ph >> 1) + th) : sy - (th >> 1);
            widen(lx, ly);
            widen(lx + tw, ly + th);
        } else {
            // Clearing the pointer also turns off the label drawing further down, which would
            // otherwise use sizes that were not measured.
            font = nullptr;
        }
        element.screenLeft = left;
        element.screenTop = top;
        // Subtracted as unsigned, because the inverted start values would overflow a signed
        // subtraction when the element has no extent.
        element.screenWidth = int32_t(uint32_t(right) - uint32_t(left));
        element.screenHeight = int32_t(uint32_t(bottom) - uint32_t(top));
        if (!(right > rx && bottom > ry && left < rx + rw && top < ry + rh)) continue;

        if (hasShape) {
            std::vector<int32_t> points(shape->points.size() * 2);
            for (size_t i = 0; i < shape->points.size(); ++i) {
                points[2 * i] = sx + Scaled(shape->points[i].x, a);
                points[2 * i + 1] = sy - Scaled(shape->points[i].y, a);
            }
            // Indices outside the points or colours skip their triangle or edge (logged once).
            bool bad = false;
            std::vector<uint16_t> indices;
            for (size_t t = 0; t + 2 < shape->triangles.size(); t += 3) {
                bool inside = true;
                for (size_t k = 0; k < 3; ++k) {
                    const int32_t v = shape->triangles[t + k];
                    inside = inside && v >= 0 && size_t(v) < shape->points.size();
                }
                if (!inside) {
                    bad = true;
                    continue;
                }
                for (size_t k = 0; k < 3; ++k) indices.push_back(uint16_t(shape->triangles[t + k]));
            }
            if (!indices.empty()) {
                batch.DrawIndexedTriangles(points, indices, 0, shape->fillColour, nullptr, 0.0f, 0.0f,
                                           fillOpaque(shape->fillColour), true);
            }
            // Sends the fill before the outline is queued, so that the edges end up on top of it.
            batch.Flush();
            const size_t n = shape->points.size();
            for (size_t i = 0; i < n; ++i) {
                // Wraps at the last point, so the final edge closes the outline.
                const size_t j = (i + 1) % n;
                const int32_t colourIndex = i < shape->edgeColourIndex.size() ? shape->edgeColourIndex[i] : -1;
                if (colourIndex < 0 || size_t(colourIndex) >= shape->edgePalette.size()) {
                    bad = true;
                    continue;
                }
                batch.DrawLine(shape->edgePalette[size_t(colourIndex)], false, true, float(points[2 * i]),
                               float(points[2 * i + 1]), float(points[2 * j]), float(points[2 * j + 1]), 1.0f);
            }
            if (bad && std::find(m_badShapes.begin(), m_badShapes.end(), d.Id()) == m_badShapes.end()) {
                m_badShapes.push_back(d.Id());
                Logger::Instance().Printf("World map element %d: a shape index outside its points or colours",
                                          d.Id());
            }
        }
        if (sprite != nullptr) {
            // A flash on the element's own type takes precedence over one on its category.
            const WorldMapFlashEntry* flash = FindFlash(elementTypeFlashes, d.Id());
            if (flash == nullptr) flash = FindFlash(categoryFlashes, d.category);
            // Colours hold alpha in the lowest byte, so this is yellow with the flash brightness
            // as its alpha; a brightness of 51 gives 0xFFFF0033.
            const uint32_t flashColour =
                flash != nullptr ? 0xFFFF0000u | uint32_t(std::clamp(FlashBrightness(flash->timer), 0, 255)) : 0;
            // Without a second sprite the flash is a glow behind the main one: five growing
            // squares over each other, so their alpha adds up in the middle and fades towards the
            // rim. The glow has side w in both directions, which is why w also sets the vertical
            // offset.
            if (flash != nullptr && d.secondarySpriteId == -1) {
                const int32_t ox = d.horizontalAlign == 2 ? w : d.horizontalAlign == 1 ? w >> 1 : 0;
                const int32_t oy = d.verticalAlign == 2 ? w : d.verticalAlign == 1 ? w >> 1 : 0;
                const int32_t gx = sx - ox;
                const int32_t gy = sy - oy;
                for (const int32_t grow : {0, 1, 3, 5, 7}) {
                    batch.DrawQuad(gx - grow, gy - grow, gx + w + grow, gy + w + grow, flashColour, 0.0f, 0.0f, 1.0f,
                                   1.0f, nullptr, fillOpaque(flashColour));
                }
            }
            DrawSprite(batch, *sprite, ix0, iy0, ix1, iy1, 0xFFFFFFFFu);
            if (flash != nullptr && d.secondarySpriteId != -1) {
                const TextureKeepHandle secondHandle = d.GetSecondarySprite(m_textureSource.get());
                if (const TextureEntry* second = ReadySprite(secondHandle)) {
                    const TextureSlotRecord& slot = second->page->GetSlot(second->slot);
                    const int32_t w2 = slot.width;
                    const int32_t h2 = slot.height;
                    const int32_t pw2 = w2 + slot.margins[0] + slot.margins[2];
                    const int32_t ph2 = h2 + slot.margins[1] + slot.margins[3];
                    // The offsets use padded sizes, margins included. Centred vertically, a second
                    // sprite 20 high over a main one 16 high starts (10 + 16) >> 1 = 13 pixels
                    // above the point.
                    const int32_t ox2 = d.horizontalAlign == 0 ? pw2 : d.horizontalAlign == 1 ? pw2 >> 1 : 0;
                    const int32_t oy2 = d.verticalAlign == 2   ? (ph2 + ph) >> 1
                                        : d.verticalAlign == 1 ? ((ph2 >> 1) + ph) >> 1
                                                               : 0;
                    DrawSprite(batch, *second, sx - ox2, sy - oy2, sx - ox2 + w2, sy - oy2 + h2, flashColour);
                }
            }
        }
        if (font != nullptr) {
            // A colour of 0 means no background, and likewise no outline below.
            if (d.labelBackgroundColour != 0) {
                batch.DrawQuad(lx - 5, ly + 2, lx + tw + 5, ly + th + 1, d.labelBackgroundColour, 0.0f, 0.0f, 1.0f,
                               1.0f, nullptr, fillOpaque(d.labelBackgroundColour));
            }
            if (d.labelOutlineColour != 0) {
                batch.DrawRectOutline(lx - 5, ly + 2, tw + 10, th - 1, 1, d.labelOutlineColour, false);
            }
            // The alternate colour applies under the pointer, and the value 0xFFFFFFFF stands for
            // having none.
            const uint32_t colour =
                element.hover != 0 && d.alternateTextColour != 0xFFFFFFFFu ? d.alternateTextColour : d.textColour;
            if (m_text != nullptr) {
                m_text->DrawWrappedText(text, d.text.size(), lx, ly, *font, tw, th, 1, 0, 0, 0, colour, shadow, false);
            }
        }
    }
}

// Covers unrevealed zones and draws an edge where they meet revealed ones. Visible zones are
// handled one by one, with rounded corners, and squares flagged by LoadStageSquareFlags are filled
// whole at the end.
void WorldMapView::DrawFog(Batch2D& batch, int32_t rx, int32_t ry, int32_t rw, int32_t rh, int32_t a, int32_t x0,
                           int32_t y0)
{
    const uint32_t fog = uint32_t(DefaultsCell(1));
    const uint32_t edge = uint32_t(DefaultsCell(2));
    const auto fill = [&](uint32_t colour) { return (colour & 0xFF) == 0xFF && batch.Opaque(); };
    const auto rect = [&](int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint32_t colour) {
        batch.DrawQuad(xa, ya, xb, yb, colour, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, fill(colour));
    };
    // The corners are copied into member buffers that are reused for each call. std::copy doesn't
    // enlarge them, so they must already hold 6 values here and 8 in quad.
    const auto triangle = [&](std::array<int32_t, 6> p, uint32_t colour) {
        std::copy(p.begin(), p.end(), fogTrianglePoints.begin());
        batch.DrawIndexedTriangles(fogTrianglePoints, fogTriangleIndices, 0, colour, nullptr, 0.0f, 0.0f, fill(colour),
                                   true);
    };
    const auto quad = [&](std::array<int32_t, 8> p, uint32_t colour) {
        std::copy(p.begin(), p.end(), fogQuadPoints.begin());
        batch.DrawIndexedTriangles(fogQuadPoints, fogQuadIndices, 0, colour, nullptr, 0.0f, 0.0f, fill(colour), true);
    };
    // t is the side of a corner piece and l the edge thickness. 32 pixels per zone give 8 and 2,
    // 64 give the cap of 10 and 2, and 8 give 2 and the minimum of 1.
    const int32_t t = std::min(a / 4, 10);
    const int32_t l = std::max(t / 4, 1);
    const int32_t squaresX = extentX / 64;
    const int32_t squaresZ = extentZ / 64;
    // Zones outside the grid count as unrevealed, so the fog gets no edge along the border of the
    // map.
    const auto revealed = [&](int32_t row, int32_t column) {
        if (row < 0 || column < 0 || row >= zonesZ || column >= zonesX) return false;
        return zoneFlags[size_t(row) * size_t(zonesX) + size_t(column)] != 0;
    };
    for (int32_t i = 0; i < visibleZoneCount; ++i) {
        const VisibleZone& z = visibleZones[size_t(i)];
        if (z.revealed != 0) continue;
        const int32_t square = (z.row / 8) * squaresX + z.column / 8;
        // These zones are covered by the square quads below; painting them here too would apply a
        // translucent fog twice.
        if (square >= 0 && size_t(square) < squareFlags.Count() && squareFlags[size_t(square)] != 0) continue;
        const int32_t X = z.left;
        const int32_t Yb = z.bottom;
        const int32_t Yt = Yb - a;
        const bool n = revealed(z.row + 1, z.column), ne = revealed(z.row + 1, z.column + 1),
                   e = revealed(z.row, z.column + 1), se = revealed(z.row - 1, z.column + 1),
                   s = revealed(z.row - 1, z.column), sw = revealed(z.row - 1, z.column - 1),
                   w = revealed(z.row, z.column - 1), nw = revealed(z.row + 1, z.column - 1);
        // Without a revealed neighbour there is no edge or corner to shape, and one quad is
        // enough.
        if (!(n || ne || e || se || s || sw || w || nw)) {
            rect(X, Yt, X + a, Yb, fog);
            continue;
        }
        // The three quads form a cross and leave out the four corner pieces of side t, which are
        // filled further down according to their neighbours. None of them overlap, so a
        // translucent fog keeps an even tone.
        rect(X + t, Yt, X + a - t, Yb, fog);
        rect(X + a - t, Yt + t, X + a, Yb - t, fog);
        rect(X, Yt + t, X + t, Yb - t, fog);
        if (n) rect(X + t, Yt, X + a - t, Yt + l, edge);
        if (e) rect(X + a - l, Yt + t, X + a, Yb - t, edge);
        if (s) rect(X + t, Yb - l, X + a - t, Yb, edge);
        if (w) rect(X, Yt + t, X + l, Yb - t, edge);
        // Holds the three neighbours that touch one corner, and the coordinates for each way the
        // corner can be drawn, so that a single loop can handle all four.
        struct Corner {
            bool vertical, horizontal, diagonal;
            std::array<int32_t, 4> square;
            std::array<int32_t, 6> inner;
            std::array<int32_t, 8> band;
            std::array<int32_t, 4> dot, verticalLine, horizontalLine;
        };
        const Corner corners[4] = {
            {n, w, nw, {X, Yt, X + t, Yt + t}, {X, Yt + t, X + t, Yt, X + t, Yt + t},
             {X, Yt + t, X + t, Yt, X + t, Yt + l, X + l, Yt + t}, {X, Yt, X + l, Yt + l}, {X, Yt, X + t, Yt + l},
             {X, Yt, X + l, Yt + t}},
            {n, e, ne, {X + a - t, Yt, X + a, Yt + t}, {X + a - t, Yt, X + a, Yt + t, X + a - t, Yt + t},
             {X + a - t, Yt, X + a, Yt + t, X + a - l, Yt + t, X + a - t, Yt + l}, {X + a - l, Yt, X + a, Yt + l},
             {X + a - t, Yt, X + a, Yt + l}, {X + a - l, Yt, X + a, Yt + t}},
            {s, e, se, {X + a - t, Yb - t, X + a, Yb}, {X + a, Yb - t, X + a - t, Yb, X + a - t, Yb - t},
             {X + a, Yb - t, X + a - t, Yb, X + a - t, Yb - l, X + a - l, Yb - t}, {X + a - l, Yb - l, X + a, Yb},
             {X + a - t, Yb - l, X + a, Yb}, {X + a - l, Yb - t, X + a, Yb}},
            {s, w, sw, {X, Yb - t, X + t, Yb}, {X + t, Yb, X, Yb - t, X + t, Yb - t},
             {X + t, Yb, X, Yb - t, X + l, Yb - t, X + t, Yb - l}, {X, Yb - l, X + l, Yb}, {X, Yb - l, X + t, Yb},
             {X, Yb - t, X + l, Yb}},
        };
        for (const Corner& c : corners) {
            const auto box = [&](const std::array<int32_t, 4>& r, uint32_t colour) { rect(r[0], r[1], r[2], r[3], colour); };
            // No revealed neighbour fills the corner. Both sides revealed cut it off diagonally,
            // with a band along the cut. Only the diagonal one revealed adds a small dot, and one
            // side revealed continues that side's edge line to the corner. The diagonal counts
            // only when neither side is revealed.
            if (!c.vertical && !c.horizontal && !c.diagonal) {
                box(c.square, fog);
            } else if (c.vertical && c.horizontal) {
                triangle(c.inner, fog);
                quad(c.band, edge);
            } else if (!c.vertical && !c.horizontal) {
                box(c.square, fog);
                box(c.dot, edge);
            } else {
                box(c.square, fog);
                box(c.vertical ? c.verticalLine : c.horizontalLine, edge);
            }
        }
    }
    // Squares unrevealed throughout, border included: one quad each.
    const int32_t q = 8 * a;
    // Steps to the first visible square as Draw does for zones, but 8 zones at a time.
    int32_t x = x0;
    int32_t column = 0;
    while (rx - q >= x) {
        x += q;
        ++column;
    }
    int32_t y = y0;
    int32_t row = 0;
    while (y >= ry + rh + q) {
        y -= q;
        ++row;
    }
    if (!(y > ry && row < squaresZ && column < squaresX)) return;
    for (; y > ry && row < squaresZ; y -= q, ++row) {
        for (int32_t sx = x, c = column; sx < rx + rw && c < squaresX; sx += q, ++c) {
            // The quad covers the entire square, also those zones that have no map content.
            if (squareFlags[size_t(row) * size_t(squaresX) + size_t(c)] != 0) rect(sx, y - q, sx + q, y, fog);
        }
    }
}

// Draws the whole map as a small picture, with a frame around the part last shown by Draw and
// marks for flashing elements. Draw has to run first for the frame to be current, as it is what
// sets visibleArea.
void WorldMapView::DrawImage(Batch2D& batch, int32_t rx, int32_t ry, int32_t rw, int32_t rh)
{
    batch.DrawQuad(rx, ry, rx + rw, ry + rh, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, batch.Opaque());
    if (loadState != kLoaded || extentX <= 0 || extentZ <= 0) return;
    const float aspect = float(extentZ) / float(extentX);
    int32_t dw = rw;
    int32_t dh = rh;
    // The longer side of the map fills the component and the other follows the aspect. A map of
    // 192 by 384 tiles in a 200 by 200 component is drawn 100 by 200, starting 50 pixels in.
    if (aspect >= 1.0f) {
        dh = rh;
        dw = int32_t(float(rh) / aspect);
    } else {
        dw = rw;
        dh = int32_t(aspect * float(rw));
    }
    const int32_t ox = rx + ((rw - dw) >> 1);
    const int32_t oy = ry + ((rh - dh) >> 1);
    if (!overviewTexture) (void)LoadOverviewTexture();
    if (overviewTexture) {
        // v runs from 1 to 0, since the first row of the overview is the lowest z and has to end
        // up at the bottom.
        batch.DrawQuad(ox, oy, ox + dw, oy + dh, 0xFFFFFFFFu, 0.0f, 1.0f, 1.0f, 0.0f, overviewTexture.get(), false);
    }
    const int32_t fx = int32_t(float(ox) + visibleArea[0] * float(dw));
    const int32_t fy = int32_t(float(oy) + visibleArea[1] * float(dh));
    const int32_t fw = int32_t(visibleArea[2] * float(dw));
    const int32_t fh = int32_t(visibleArea[3] * float(dh));
    constexpr uint32_t kFrame = 0xFF000088u;
    batch.DrawQuad(fx, fy, fx + fw, fy + fh, kFrame, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, false);
    batch.DrawRectOutline(fx, fy, fw, fh, 1, kFrame, false);
    // While tile records are pending the elements are not complete, and a period below 1 has no
    // brightness curve to show.
    if (!locRecords.empty() || flashPeriod < 1) return;
    const auto find = [](const std::vector<WorldMapFlashEntry>& list, int32_t key) -> const WorldMapFlashEntry* {
        const auto at = std::lower_bound(list.begin(), list.end(), key,
                                         [](const WorldMapFlashEntry& e, int32_t k) { return e.key < k; });
        return at != list.end() && at->key == key ? &*at : nullptr;
    };
    for (const WorldMapPlacedElement& e : elements) {
        if (e.definitionId < 0 || size_t(e.definitionId) >= elementSlots.size()) continue;
        const MapElementType* d = elementSlots[size_t(e.definitionId)].definition;
        if (d == nullptr) continue;
        const WorldMapFlashEntry* entry = find(elementTypeFlashes, e.definitionId);
        if (entry == nullptr) entry = find(categoryFlashes, d->category);
        if (entry == nullptr) continue;
        const uint32_t v = uint32_t(std::clamp(FlashBrightness(entry->timer), 0, 255));
        // Takes 2 off to centre the 4 pixel mark on the element: x = 96 of 192 in a picture 100
        // wide gives ox + 48. The vertical position is inverted because z grows upwards.
        const int32_t cx = ox - 2 + int32_t(float(e.x) / float(extentX) * float(dw));
        const int32_t cy = oy - 2 + int32_t((1.0f - float(e.z) / float(extentZ)) * float(dh));
        const uint32_t colour = 0xFFFF0000u | v;
        batch.DrawQuad(cx, cy, cx + 4, cy + 4, colour, 0.0f, 0.0f, 1.0f, 1.0f, nullptr,
                       (colour & 0xFF) == 0xFF && batch.Opaque());
    }
}

}  // namespace mrv

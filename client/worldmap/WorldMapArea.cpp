/*
 * Decodes world map areas from their archive files and translates positions between the world and
 * the flat map through pairs of source and destination rectangles. WorldMapAreaLoader::Run returns
 * Pending until the files of both groups have settled, then fills the list in one call. The
 * elements of an area load separately, in WorldMapDataGroup::Load, which finds its group by the
 * internalName that Decode has read. Lookups take the first match, so the order of areas and
 * rectangles decides between overlapping ones. The zone rotations at the end are plain arithmetic
 * and share no state with the rest.
 */
#include "client/worldmap/WorldMapArea.h"

#include <algorithm>

#include "client/content/ArchiveIndex.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "core/text/TextConvert.h"

namespace mrv {

namespace {

// The bytes up to a NUL (or the end), the position after the NUL.
std::string ReadCp1252Name(PacketT& in)
{
    const size_t size = in.Size();
    size_t at = size_t(in.position);
    const size_t start = at;
    while (at < size && in.Data()[at] != 0) ++at;
    std::string out;
    if (at > start) DecodeCp1252ToUtf8(in.Data() + start, at - start, out);
    // Without a NUL the position stops at the size and not one past it, so the packet simply
    // counts as used up.
    in.position = at < size ? at + 1 : size;
    return out;
}

}  // namespace

// Level has two bits (0 to 3), x and z have 14 each (0 to 16383), and the top two bits are
// ignored. 0x13200C80 gives level 1, x 3200, z 3200. The test for none has to come first, because
// its bits would otherwise decode to level 3 at (16383, 16383).
WorldMapPosition UnpackWorldMapPosition(uint32_t packed)
{
    if (packed == 0xFFFFFFFFu) return {-1, 0, 0};
    return {int32_t((packed >> 28) & 3), int32_t((packed >> 14) & 0x3FFF), int32_t(packed & 0x3FFF)};
}

// The sum is unsigned so that overflow wraps in a defined way. Bytes from 0x80 up count as
// negative: 0xC3 adds -61. "ab" gives 97 * 31 + 98 = 3105.
int32_t WorldMapNameHash(const std::string& name)
{
    uint32_t h = 0;
    for (const char c : name) h = h * 31u + uint32_t(int32_t(int8_t(c)));
    return int32_t(h);
}

// Lowering the minimum adds the same amount to the extent, so the maximum stays where it was. The
// areas start with an inverted box, minimum 12800 and extent -12800, so maximum 0. Growing it by
// 3200..3263 first gives minimum 3200 and extent -3200, then extent 63. This needs values between
// 0 and the starting minimum.
void WorldMapBounds::Grow(int32_t& minimum, int32_t& extent, int32_t v, int32_t e)
{
    if (v < minimum) {
        extent += minimum - v;
        minimum = v;
    }
    if (minimum + extent < e) extent = e - minimum;
}

// Keeps the store as a plain pointer without owning it. WorldMapDataGroup::Load uses it later, so
// the store must still exist then.
WorldMapArea::WorldMapArea(ArchiveStore* archiveStore, int32_t areaId) : store(archiveStore), id(areaId) {}

// The reads follow the layout of the two files, so their order cannot change. Call it once on a
// new area: the bounds grow from their starting values and are not reset here, so a second call
// would keep the earlier extent too.
void WorldMapArea::Decode(PacketT& detail, PacketT& composition)
{
    internalName = ReadCp1252Name(detail);
    displayName = ReadCp1252Name(detail);
    defaultCentre = UnpackWorldMapPosition(detail.ReadU32());
    const uint32_t storedColour = detail.ReadU32();
    // 0xFFFFFFFF keeps the default colour. Any other value moves up one byte and gets 0xFF as its
    // lowest: 0x00112233 becomes 0x112233FF.
    if (storedColour != 0xFFFFFFFFu) colour = (storedColour << 8) | 0xFFu;
    shown = detail.ReadU8() == 1 ? 1 : 0;
    defaultZoomPercent = detail.ReadU8();
    // This byte is not used, but it must be passed over or the rectangle count would be read from
    // the wrong place.
    detail.Skip(1);
    const uint32_t rectCount = detail.ReadU8();
    rects.assign(rectCount, WorldMapAreaRect{});
    for (WorldMapAreaRect& r : rects) {
        r.level = detail.ReadU8();
        r.sourceX = detail.ReadU16();
        r.sourceZ = detail.ReadU16();
        // The file stores the last coordinate, not a width. 3200 to 3263 gives 63 although 64
        // tiles are covered, which is why the containment tests include both ends.
        r.sourceWidth = int32_t(detail.ReadU16()) - r.sourceX;
        r.sourceHeight = int32_t(detail.ReadU16()) - r.sourceZ;
        r.destX = detail.ReadU16();
        r.destZ = detail.ReadU16();
        r.destWidth = int32_t(detail.ReadU16()) - r.destX;
        r.destHeight = int32_t(detail.ReadU16()) - r.destZ;
    }

    // Each record takes 11 bytes here and 15 in the zone list below; the fields must be read in
    // this order to stay aligned.
    squareMappings.assign(composition.ReadU16(), WorldMapSquareMapping{});
    for (WorldMapSquareMapping& m : squareMappings) {
        m.a = composition.ReadU8();
        m.b = composition.ReadU8();
        m.firstX = composition.ReadU16();
        m.firstZ = composition.ReadU16();
        m.e = composition.ReadU8();
        m.squareX = composition.ReadU16();
        m.squareZ = composition.ReadU16();
    }
    zoneMappings.assign(composition.ReadU16(), WorldMapZoneMapping{});
    for (WorldMapZoneMapping& m : zoneMappings) {
        m.a = composition.ReadU8();
        m.b = composition.ReadU8();
        m.firstX = composition.ReadU16();
        m.firstZ = composition.ReadU16();
        m.firstZoneX = composition.ReadU8();
        m.firstZoneZ = composition.ReadU8();
        m.g = composition.ReadU8();
        m.squareX = composition.ReadU16();
        m.squareZ = composition.ReadU16();
        m.zoneX = composition.ReadU8();
        m.zoneZ = composition.ReadU8();
    }
    // The tail is optional: with fewer than two bytes left, both values keep their default of 1.
    if (composition.Remaining() >= 2) {
        trailingA = composition.ReadU8();
        trailingB = composition.ReadU8();
    }

    for (const WorldMapAreaRect& r : rects) {
        WorldMapBounds::Grow(sourceBounds.minX, sourceBounds.extentX, r.sourceX, r.sourceX + r.sourceWidth);
        WorldMapBounds::Grow(sourceBounds.minZ, sourceBounds.extentZ, r.sourceZ, r.sourceZ + r.sourceHeight);
        WorldMapBounds::Grow(destBounds.minX, destBounds.extentX, r.destX, r.destX + r.destWidth);
        WorldMapBounds::Grow(destBounds.minZ, destBounds.extentZ, r.destZ, r.destZ + r.destHeight);
    }
    // This is (minimum + maximum) / 2, as the maximum is minimum + extent: 3200 with extent 63
    // gives 3231. Without rectangles the untouched starting box gives 6400.
    sourceCentreX = (sourceBounds.extentX + 2 * sourceBounds.minX) / 2;
    sourceCentreZ = (sourceBounds.extentZ + 2 * sourceBounds.minZ) / 2;
    for (const WorldMapSquareMapping& m : squareMappings) {
        // A square is 8 zones wide, so square 50 covers zones 400 to 407.
        WorldMapBounds::Grow(zoneBounds.minX, zoneBounds.extentX, m.squareX * 8, m.squareX * 8 + 7);
        WorldMapBounds::Grow(zoneBounds.minZ, zoneBounds.extentZ, m.squareZ * 8, m.squareZ * 8 + 7);
    }
    for (const WorldMapZoneMapping& m : zoneMappings) {
        // A zone mapping adds a single zone: square 50 with zone 3 is zone 403, passed as both
        // ends.
        const int32_t zx = m.squareX * 8 + m.zoneX;
        const int32_t zz = m.squareZ * 8 + m.zoneZ;
        WorldMapBounds::Grow(zoneBounds.minX, zoneBounds.extentX, zx, zx);
        WorldMapBounds::Grow(zoneBounds.minZ, zoneBounds.extentZ, zz, zz);
    }
    // The extent runs to the first tile of the last zone, and the 7 adds the rest of that zone.
    // Zones 400 to 407 give tile 3200 with extent 7 * 8 + 7 = 63.
    tileBounds = {zoneBounds.minX * 8, zoneBounds.minZ * 8, zoneBounds.extentX * 8 + 7, zoneBounds.extentZ * 8 + 7};
}

bool WorldMapArea::WorldToMap(const WorldMapPosition& world, WorldMapPosition& map) const
{
    for (const WorldMapAreaRect& r : rects) {
        if (world.level >= r.level && r.SourceContains(world.x, world.z)) {
            // With sourceX 3200 and destX 64, world x 3210 becomes 74. When no rectangle matches,
            // the output is left as it was.
            map = {0, world.x - r.sourceX + r.destX, world.z - r.sourceZ + r.destZ};
            return true;
        }
    }
    return false;
}

// Not an exact inverse of WorldToMap: the level comes from the rectangle, so a position on level 2
// that went through a level 0 rectangle returns on level 0.
bool WorldMapArea::MapToWorld(int32_t mx, int32_t mz, WorldMapPosition& world) const
{
    for (const WorldMapAreaRect& r : rects) {
        if (r.DestContains(mx, mz)) {
            world = {r.level, mx - r.destX + r.sourceX, mz - r.destZ + r.sourceZ};
            return true;
        }
    }
    return false;
}

// As the level is ignored, this can find a rectangle that WorldToMap passes over, such as one of
// level 1 for a position on level 0.
int32_t WorldMapArea::FindSourceRect(int32_t x, int32_t z) const
{
    for (size_t i = 0; i < rects.size(); ++i) {
        if (rects[i].SourceContains(x, z)) return int32_t(i);
    }
    return -1;
}

void WorldMapArea::RasteriseCells(const WorldMapArea& area, Array<uint8_t>& grid, int32_t x0, int32_t z0,
                                  int32_t width, int32_t height)
{
    (void)grid.Resize(0, 0);
    // Returns with the grid emptied, before the casts to size_t would turn a negative size into a
    // huge one.
    if (width <= 0 || height <= 0) return;
    (void)grid.Resize(size_t(width) * size_t(height), 0);
    for (const WorldMapAreaRect& r : area.rects) {
        // Converts tiles to zones of 8. The widths are one less than the tiles covered, hence the
        // + 1: 63 gives 8 zones, while 12 gives just 1 because a partly covered zone does not
        // count. The start is expected to be a multiple of 8.
        const int32_t zx = r.destX / 8;
        const int32_t zz = r.destZ / 8;
        const int32_t cw = (r.destWidth + 1) / 8;
        const int32_t ch = (r.destHeight + 1) / 8;
        if (!(zx < x0 + width && zz < z0 + height && zx + cw >= x0 && zz + ch >= z0)) continue;
        // Clips the rectangle to the window, with the end column and row excluded. For x0 10,
        // width 5, zx 8 and cw 4, the columns run from 0 up to 2, which are zones 10 and 11. A
        // rectangle that merely touches the window gives an empty range.
        const int32_t c0 = std::max(zx - x0, 0);
        const int32_t c1 = std::min(width, zx + cw - x0);
        const int32_t r0 = std::max(zz - z0, 0);
        const int32_t r1 = std::min(height, zz + ch - z0);
        for (int32_t row = r0; row < r1; ++row) {
            for (int32_t col = c0; col < c1; ++col) grid[size_t(row) * size_t(width) + size_t(col)] = 1;
        }
    }
}

void WorldMapDataGroup::Decode(WorldMapElementGroup& group, PacketT& file)
{
    const uint32_t count = file.ReadU16();
    // An equal count keeps the present entries, which is fine because the loop below overwrites
    // every one of them.
    if (count != group.count) {
        group.placements.assign(count, WorldMapElementPlacement{});
        group.count = count;
    }
    for (WorldMapElementPlacement& p : group.placements) {
        // A record is 4 + 2 + 1 = 7 bytes. Checking first avoids half-read records, and once the
        // data is too short all later entries are cleared as well.
        if (file.Remaining() < 7) {
            p = {};
            continue;
        }
        const WorldMapPosition at = UnpackWorldMapPosition(file.ReadU32());
        p.level = at.level;
        p.x = at.x;
        p.z = at.z;
        p.definitionId = file.ReadU16();
        p.flag = file.ReadU8() == 1 ? 1 : 0;
    }
}

// False means that something is still on its way and the call should be repeated. Every other
// outcome sets loaded, even when there are no elements, so later calls return at once.
bool WorldMapDataGroup::Load(WorldMapArea& area)
{
    WorldMapElementGroup& group = area.elements;
    if (group.loaded != 0) return true;
    ArchiveStore* store = area.store;
    const ArchiveInfo* info = GetArchiveInfo(kWorldMapElementArchive);
    if (store == nullptr || info == nullptr) {
        group.loaded = 1;
        return true;
    }
    // A master index without the archive: no index will come, the area has no elements. Without
    // a master index yet the group waits.
    const MasterIndex* master = store->GetMasterIndex();
    if (master != nullptr && master->GetEntry(kWorldMapElementArchive) == nullptr) {
        group.loaded = 1;
        return true;
    }
    if (!store->IsIndexReady(*info)) {
        // The next call starts again from the top and gets past this point once the index is
        // ready.
        store->RequestIndex(kWorldMapElementArchive, *info);
        return false;
    }
    uint32_t groupId = 0;
    auto& index = const_cast<ArchiveIndex&>(store->GetIndex(kWorldMapElementArchive));
    if (ArchiveIndex::FindGroupByNameHash(index, groupId, WorldMapNameHash(area.internalName)) !=
        ArchiveStatus::Ready) {
        group.loaded = 1;
        return true;
    }
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status = store->GetFile(file, *info, groupId, 0, info->requestClass, true, false, false);
    // Only a pending file is retried. Any other failure falls through and settles the group
    // without placements.
    if (status == ArchiveStatus::Pending) return false;
    if (status == ArchiveStatus::Ready && file) {
        // Reading through a packet of its own leaves the position of the store's file object
        // unmoved.
        PacketT reader;
        reader.bytes = file->bytes;
        Decode(group, reader);
    }
    group.loaded = 1;
    return true;
}

void WorldMapAreaList::Init(ArchiveStore* store)
{
    m_store = store;
    // An empty list is what makes WorldMapAreaLoader::Run build the areas, so Init also allows a
    // fresh load.
    m_areas.clear();
}

void WorldMapAreaList::FindAreasAt(std::vector<std::shared_ptr<WorldMapArea>>& out,
                                   const WorldMapPosition& world) const
{
    for (const auto& area : m_areas) {
        // Matches are appended, so the caller must clear the output if it holds older results.
        // Slots can be null where an area could not be read.
        if (area && area->shown != 0 && area->FindSourceRect(world.x, world.z) >= 0) out.push_back(area);
    }
}

std::shared_ptr<WorldMapArea> WorldMapAreaList::FindById(int32_t id) const
{
    for (const auto& area : m_areas) {
        if (area && area->id == id) return area;
    }
    return {};
}

std::shared_ptr<WorldMapArea> WorldMapAreaList::FindAt(const WorldMapPosition& world, int32_t& rectIndex) const
{
    // Set first, so the index is defined even when no area matches.
    rectIndex = -1;
    for (const auto& area : m_areas) {
        if (!area || area->shown == 0) continue;
        const int32_t at = area->FindSourceRect(world.x, world.z);
        if (at >= 0) {
            rectIndex = at;
            return area;
        }
    }
    return {};
}

namespace {

void GroupFileIds(const ArchiveIndex& index, uint32_t group, std::vector<uint32_t>& ids)
{
    ids.clear();
    ArchiveIndex::GetFileIds(index, ids, group);
    // If the index lists no ids, they are taken as 0 to count - 1: a count of 3 gives 0, 1, 2.
    // Without a count either, the list stays empty and the group has nothing to wait for.
    if (!ids.empty()) return;
    uint32_t count = 0;
    if (!index.GetGroupFileCount(group, count)) return;
    ids.resize(count);
    for (uint32_t i = 0; i < count; ++i) ids[i] = i;
}

bool AllReady(ArchiveStore& store, const ArchiveInfo& info, uint32_t group, const std::vector<uint32_t>& ids)
{
    bool ready = true;
    // The loop does not stop at the first pending file, so each file is asked for in one pass.
    for (const uint32_t id : ids) {
        // A file the archive cannot give is skipped; only one on its way is waited for.
        if (store.GetFileStatus(info, group, id, info.requestClass, true) == ArchiveStatus::Pending) ready = false;
    }
    return ready;
}

}  // namespace

const ArchiveStatus* WorldMapAreaLoader::Run(WorldMapAreaList& list)
{
    // A list with slots counts as built, even if some are null. A list that stayed empty goes
    // through the checks again on each call.
    if (list.Count() != 0) return ArchiveStatus::Ready;
    ArchiveStore* store = list.Store();
    const ArchiveInfo* info = GetArchiveInfo(kWorldMapAreaArchive);
    if (store == nullptr || info == nullptr) return ArchiveStatus::Ready;
    // A master index without the archive, or one that lists it with no groups: there are no
    // areas to wait for.
    const MasterIndex* master = store->GetMasterIndex();
    if (master != nullptr) {
        const MasterIndexEntry* entry = master->GetEntry(kWorldMapAreaArchive);
        if (entry == nullptr || entry->groupSlots == 0) return ArchiveStatus::Ready;
    }
    if (!store->IsIndexReady(*info)) {
        store->RequestIndex(kWorldMapAreaArchive, *info);
        return ArchiveStatus::Pending;
    }
    const ArchiveIndex& index = store->GetIndex(kWorldMapAreaArchive);
    std::vector<uint32_t> details;
    std::vector<uint32_t> compositions;
    GroupFileIds(index, kWorldMapDetailGroup, details);
    GroupFileIds(index, kWorldMapCompositionGroup, compositions);
    if (!AllReady(*store, *info, kWorldMapDetailGroup, details)) return ArchiveStatus::Pending;
    if (!AllReady(*store, *info, kWorldMapCompositionGroup, compositions)) return ArchiveStatus::Pending;

    auto& areas = list.Areas();
    // From here Count is no longer 0 if there are any details, and later calls return Ready at
    // once. This must therefore stay after both readiness checks, or a half-arrived set would
    // never be completed.
    areas.assign(details.size(), nullptr);
    for (size_t i = 0; i < details.size(); ++i) {
        // An area without its composition file at the same position stays an empty slot.
        if (i >= compositions.size()) continue;
        std::shared_ptr<PacketT> detail;
        std::shared_ptr<PacketT> composition;
        const ArchiveStatus* a =
            store->GetFile(detail, *info, kWorldMapDetailGroup, details[i], info->requestClass, true, false, false);
        // The two files are paired by their position in the id lists, not by equal ids.
        const ArchiveStatus* b = store->GetFile(composition, *info, kWorldMapCompositionGroup, compositions[i],
                                                info->requestClass, true, false, false);
        // One unreadable pair leaves its slot null and the other areas still load, so lookups have
        // to test each slot.
        if (a != ArchiveStatus::Ready || b != ArchiveStatus::Ready || !detail || !composition) continue;
        PacketT detailReader;
        detailReader.bytes = detail->bytes;
        PacketT compositionReader;
        compositionReader.bytes = composition->bytes;
        // The id of the detail file becomes the area's id, the one FindById looks for.
        auto area = std::make_shared<WorldMapArea>(store, int32_t(details[i]));
        area->Decode(detailReader, compositionReader);
        areas[i] = std::move(area);
    }
    return ArchiveStatus::Ready;
}

// One turn takes (x, z) to (z, 7 - x): (1, 5) becomes (5, 6), then (6, 2) after two turns and (2,
// 1) after three. r is not reduced, so any value above 2 counts as three turns.
int32_t ZoneRotateX(int32_t x, int32_t z, uint8_t r)
{
    switch (r) {
        case 0: return x;
        case 1: return z;
        case 2: return 7 - x;
        default: return 7 - z;
    }
}

// Needs the original x and z. Passing in the result of ZoneRotateX would mix rotated and unrotated
// coordinates.
int32_t ZoneRotateZ(int32_t x, int32_t z, uint8_t r)
{
    switch (r) {
        case 0: return z;
        case 1: return 7 - x;
        case 2: return 7 - z;
        default: return x;
    }
}

// The same turns in fine units: 4096 units over 8 tiles make 512 per tile, so the far edge is 4095
// instead of 7.
int32_t ZoneRotateFineX(int32_t x, int32_t z, uint8_t r)
{
    switch (r) {
        case 0: return x;
        case 1: return z;
        case 2: return 4095 - x;
        default: return 4095 - z;
    }
}

// One turn is undone by three: (x, z) becomes (z, 4095 - x), and three turns of that give (x, z)
// again.
int32_t ZoneRotateFineZ(int32_t x, int32_t z, uint8_t r)
{
    switch (r) {
        case 0: return z;
        case 1: return 4095 - x;
        case 2: return 4095 - z;
        default: return x;
    }
}

// A turn makes a different corner the lowest one, so the object's size is subtracted as well. A 2
// x 1 object at (1, 5) with orientation 0 lands at (5, 2) after two turns. An odd orientation
// swaps the sizes first. For a 1 x 1 object the result equals ZoneRotateX.
int32_t ZoneRotateObjectX(int32_t x, int32_t z, int32_t r, int32_t sizeX, int32_t sizeZ, int32_t orientation)
{
    const bool odd = (orientation & 1) != 0;
    const int32_t s1 = odd ? sizeZ : sizeX;
    const int32_t s2 = odd ? sizeX : sizeZ;
    switch (r & 3) {
        case 0: return x;
        case 1: return z;
        case 2: return 8 - x - s1;
        default: return 8 - z - s2;
    }
}

int32_t ZoneRotateObjectZ(int32_t x, int32_t z, int32_t r, int32_t sizeX, int32_t sizeZ, int32_t orientation)
{
    const bool odd = (orientation & 1) != 0;
    const int32_t s1 = odd ? sizeZ : sizeX;
    const int32_t s2 = odd ? sizeX : sizeZ;
    // Unlike the tile versions, r is reduced to 0..3, so 4 means no turn. The result can be
    // negative for an object reaching over the zone's edge: x 7 with size 3 gives 8 - 7 - 3 = -2.
    switch (r & 3) {
        case 0: return z;
        case 1: return 8 - x - s1;
        case 2: return 8 - z - s2;
        default: return x;
    }
}

}  // namespace mrv

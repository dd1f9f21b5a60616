// The world map's areas: each maps rectangles of the world (source regions, in tiles) onto a
// flat map plane (destination regions), read from archive 23 at start-up into the area list the
// world manager holds; an area's element group (archive 42), the zone grid over its destination
// regions, and the zone rotation helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/container/Array.h"
#include "core/container/Packet.h"

namespace mrv {

class ArchiveStore;
struct ArchiveStatus;

// Content archives of the world map.
constexpr uint32_t kWorldMapAreaArchive = 23;
constexpr uint32_t kWorldMapTileDataArchive = 41;
constexpr uint32_t kWorldMapElementArchive = 42;
// Groups of archive 23.
constexpr uint32_t kWorldMapDetailGroup = 0;
constexpr uint32_t kWorldMapCompositionGroup = 1;
constexpr uint32_t kWorldMapOverviewGroup = 2;
constexpr uint32_t kWorldMapImageGroup = 4;

struct WorldMapPosition {
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;
};

// A packed tile position (level << 28 | x << 14 | z); 0xFFFFFFFF is none: level -1 at (0, 0).
WorldMapPosition UnpackWorldMapPosition(uint32_t packed);

// h = h * 31 + b over the name's bytes, each a signed byte, 32-bit wrap-around.
int32_t WorldMapNameHash(const std::string& name);

struct WorldMapAreaRect {
    int32_t level = 0;
    int32_t sourceX = 0;
    int32_t sourceZ = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t destX = 0;
    int32_t destZ = 0;
    int32_t destWidth = 0;
    int32_t destHeight = 0;

    bool SourceContains(int32_t x, int32_t z) const
    {
        return sourceX <= x && x <= sourceX + sourceWidth && sourceZ <= z && z <= sourceZ + sourceHeight;
    }
    bool DestContains(int32_t x, int32_t z) const
    {
        return destX <= x && x <= destX + destWidth && destZ <= z && z <= destZ + destHeight;
    }
};

struct WorldMapSquareMapping {
    int32_t a = 0, b = 0, firstX = 0, firstZ = 0, e = 0, squareX = 0, squareZ = 0;
};

struct WorldMapZoneMapping {
    int32_t a = 0, b = 0, firstX = 0, firstZ = 0, firstZoneX = 0, firstZoneZ = 0, g = 0, squareX = 0, squareZ = 0,
            zoneX = 0, zoneZ = 0;
};

// A (minimum, extent) box per axis; extent = maximum - minimum.
struct WorldMapBounds {
    int32_t minX = 0;
    int32_t minZ = 0;
    int32_t extentX = 0;
    int32_t extentZ = 0;

    // Grows the axis box to hold v .. e.
    static void Grow(int32_t& minimum, int32_t& extent, int32_t v, int32_t e);
};

struct WorldMapElementPlacement {
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;
    int32_t definitionId = 0;
    uint8_t flag = 0;
};

struct WorldMapElementGroup {
    uint8_t loaded = 0;
    uint64_t count = 0;
    std::vector<WorldMapElementPlacement> placements;
};

class WorldMapArea {
public:
    static constexpr uint32_t kDefaultColour = 0x000000FFu;

    // Every field at its default, id and store set.
    WorldMapArea(ArchiveStore* store, int32_t id);

    // Reads the detail file (names, centre, colour, shown flag, zoom, rectangles) and the
    // composition file (square and zone mappings, trailing values) and derives the bounds.
    // No read passes the end of either buffer.
    void Decode(PacketT& detail, PacketT& composition);

    // Through the first rectangle whose level is at most the position's and whose source region
    // holds (x, z): the map position {0, mx, mz}.
    bool WorldToMap(const WorldMapPosition& world, WorldMapPosition& map) const;
    // Through the first rectangle whose destination region holds (mx, mz): the world position
    // with the rectangle's level.
    bool MapToWorld(int32_t mx, int32_t mz, WorldMapPosition& world) const;
    // The index of the first rectangle whose source region holds (x, z), level not tested; -1.
    int32_t FindSourceRect(int32_t x, int32_t z) const;

    // Rebuilds the zone grid for zones (x0, z0) .. (x0 + W - 1, z0 + H - 1): one byte per zone, 1
    // where a destination region covers the whole zone.
    static void RasteriseCells(const WorldMapArea& area, Array<uint8_t>& grid, int32_t x0, int32_t z0, int32_t width,
                               int32_t height);

    ArchiveStore* store = nullptr;
    int32_t id = 0;
    std::string internalName;
    std::string displayName;
    std::vector<WorldMapAreaRect> rects;
    WorldMapPosition defaultCentre{};
    uint32_t colour = kDefaultColour;
    uint8_t shown = 1;
    int32_t defaultZoomPercent = -1;
    std::vector<WorldMapSquareMapping> squareMappings;
    std::vector<WorldMapZoneMapping> zoneMappings;
    int32_t trailingA = 1;
    int32_t trailingB = 1;
    WorldMapBounds zoneBounds{1600, 1600, -1600, -1600};
    WorldMapBounds tileBounds{12800, 12800, -12800, -12800};
    WorldMapElementGroup elements;
    WorldMapBounds sourceBounds{12800, 12800, -12800, -12800};
    WorldMapBounds destBounds{12800, 12800, -12800, -12800};
    int32_t sourceCentreX = 0;
    int32_t sourceCentreZ = 0;
};

// One loading step of the area's element group (archive 42, the group of the area's name
// hash, file 0): true once loaded or known absent.
class WorldMapDataGroup {
public:
    static bool Load(WorldMapArea& area);
    // Reads a group file into the area's element group; a short file leaves zeroed placements.
    static void Decode(WorldMapElementGroup& group, PacketT& file);
};

// The areas, in the order of the file ids of archive 23 group 0; a slot may be empty.
class WorldMapAreaList {
public:
    void Init(ArchiveStore* store);
    ArchiveStore* Store() const { return m_store; }
    uint64_t Count() const { return m_areas.size(); }
    const std::vector<std::shared_ptr<WorldMapArea>>& Areas() const { return m_areas; }
    std::vector<std::shared_ptr<WorldMapArea>>& Areas() { return m_areas; }

    // Every shown area with a rectangle whose source region holds (x, z), once each, in order.
    void FindAreasAt(std::vector<std::shared_ptr<WorldMapArea>>& out, const WorldMapPosition& world) const;
    // The first area with this id (shown or not), or empty.
    std::shared_ptr<WorldMapArea> FindById(int32_t id) const;
    // The first shown area with a rectangle whose source region holds (x, z), and that
    // rectangle's index; empty and -1 without one.
    std::shared_ptr<WorldMapArea> FindAt(const WorldMapPosition& world, int32_t& rectIndex) const;

private:
    ArchiveStore* m_store = nullptr;
    std::vector<std::shared_ptr<WorldMapArea>> m_areas;
};

// Builds the area list from archive 23 groups 0 and 1 once every file of both has arrived.
class WorldMapAreaLoader {
public:
    static const ArchiveStatus* Run(WorldMapAreaList& list);
};

// What the world-map view asks of the world manager.
class IWorldMapAreaSource {
public:
    virtual const WorldMapAreaList& WorldMapAreas() const = 0;

protected:
    ~IWorldMapAreaSource() = default;
};

// Zone rotations of a tile (0..7) or fine position (0..4095) inside a zone by r quarter turns.
int32_t ZoneRotateX(int32_t x, int32_t z, uint8_t r);
int32_t ZoneRotateZ(int32_t x, int32_t z, uint8_t r);
int32_t ZoneRotateFineX(int32_t x, int32_t z, uint8_t r);
int32_t ZoneRotateFineZ(int32_t x, int32_t z, uint8_t r);
// The corner tile of an object of sizeX x sizeZ with its own orientation after r quarter turns.
int32_t ZoneRotateObjectX(int32_t x, int32_t z, int32_t r, int32_t sizeX, int32_t sizeZ, int32_t orientation);
int32_t ZoneRotateObjectZ(int32_t x, int32_t z, int32_t r, int32_t sizeX, int32_t sizeZ, int32_t orientation);

}  // namespace mrv

// The zone source grid builders over a region's instance map and over a placement record.
#include <array>

#include "client/config/ZoneEnvironmentTable.h"
#include "client/config/records/EnvironmentTypes.h"
#include "client/scene/ChunkGridSource.h"
#include "client/renderer/core/WorldCoordinates.h"

namespace mrv {

namespace {

// Source square (x | z << 16) to its position in the grid's list, in place (open addressing);
// sized for the most squares one grid can name.
template <size_t Slots>
class SourceSquareIndex {
public:
    // The grid's square list must be empty at this point, since the index starts with no keys and
    // would list known squares twice. m_positions needs no fill: a position is read only where its
    // key was set.
    explicit SourceSquareIndex(ZoneSourceGrid& grid) : m_grid(grid) { m_keys.fill(kFree); }

    // Eight zones make a square side, so zones (403, 402) fall in square (50, 50) with key 50 | 50
    // << 16 = 3276850. The first zone of a square appends it to the list; later ones get the same
    // position.
    int32_t Of(int32_t zoneX, int32_t zoneZ)
    {
        const int32_t sx = zoneX >> 3;
        const int32_t sz = zoneZ >> 3;
        const uint32_t key = uint32_t(sx) | uint32_t(sz) << 16;
        size_t slot = (key * 2654435761u) % Slots;
        // The probe stops at the key or at a free slot, so there must be fewer distinct squares
        // than Slots.
        while (m_keys[slot] != kFree) {
            if (m_keys[slot] == key) return m_positions[slot];
            slot = (slot + 1) % Slots;
        }
        m_keys[slot] = key;
        // Taken before the append, so the size is the index the new entry will have.
        m_positions[slot] = int32_t(m_grid.sourceSquares.size());
        m_grid.sourceSquares.emplace_back(sx, sz);
        return m_positions[slot];
    }

private:
    static constexpr uint32_t kFree = 0xFFFFFFFFu;
    ZoneSourceGrid& m_grid;
    std::array<uint32_t, Slots> m_keys;
    std::array<int32_t, Slots> m_positions;
};

// Cells and list are cleared together because a cell's sourceIndex points into the list.
void Reset(ZoneSourceGrid& grid)
{
    for (auto& level : grid.cells) {
        for (auto& row : level) {
            for (SquareChunkCell& cell : row) cell = SquareChunkCell{};
        }
    }
    grid.sourceSquares.clear();
}

template <size_t Slots>
void Put(ZoneSourceGrid& grid, SourceSquareIndex<Slots>& squares, int32_t level, int32_t row, int32_t column,
         int32_t sourceLevel, int32_t zoneX, int32_t zoneZ, int32_t rotation)
{
    SquareChunkCell& cell = grid.cells[level][row][column];
    cell.sourceLevel = sourceLevel;
    cell.sourceZoneX = zoneX;
    cell.sourceZoneZ = zoneZ;
    cell.rotation = rotation;
    cell.sourceIndex = squares.Of(zoneX, zoneZ);
}

}  // namespace

// Covers the square and a border of neighbouring zones, hence the - 1 in row and column. With
// squareX 50 and baseZoneX 400, r = 1 is map row 0 and r = 0 is row -1, outside the map.
void ZoneSourceGrid::BuildFromInstanceMap(ZoneSourceGrid& grid, const ChunkGridSource& map, int32_t baseZoneX,
                                          int32_t baseZoneZ, int32_t squareX, int32_t squareZ)
{
    Reset(grid);
    SourceSquareIndex<1024> squares(grid);
    for (int32_t level = 0; level < world::kLevels; ++level) {
        for (int32_t r = 0; r < kSide; ++r) {
            for (int32_t c = 0; c < kSide; ++c) {
                const int32_t row = squareX * 8 + r - 1 - baseZoneX;
                const int32_t column = squareZ * 8 + c - 1 - baseZoneZ;
                // At answers -1 outside the map.
                const ZoneRef ref = map.At(level, row, column);
                // The cell keeps its state from Reset.
                if (ref == kNoZoneRef) continue;
                Put(grid, squares, level, r, c, ZoneRefLevel(ref), ZoneRefX(ref), ZoneRefZ(ref), ZoneRefRotation(ref));
            }
        }
    }
    grid.instanced = 1;
}

// Fills the inner 8 x 8 zones and leaves the border at its Reset state. For each zone the first
// match wins: the table's key, then a square copy, then a zone reference.
bool ZoneSourceGrid::BuildFromPlacement(ZoneSourceGrid& grid, const EnvironmentPlacementType& record,
                                        const ZoneEnvironmentTable* table, int32_t squareX, int32_t squareZ)
{
    Reset(grid);
    SourceSquareIndex<512> squares(grid);
    bool any = false;
    for (int32_t level = 0; level < world::kLevels; ++level) {
        for (int32_t r = 1; r <= 8; ++r) {
            for (int32_t c = 1; c <= 8; ++c) {
                const int32_t x = squareX * 8 + r - 1;
                const int32_t z = squareZ * 8 + c - 1;
                // Keys run along z first: r = 2, c = 3 reads key 10. The same 64 keys serve every
                // level.
                if (table != nullptr && uint32_t(table->keys[size_t((r - 1) * 8 + (c - 1))]) == record.zoneKey) {
                    Put(grid, squares, level, r, c, level, x, z, 0);
                } else if (auto copy = record.squareCopies.find(EnvironmentPosition{0, x * 8 & ~63, z * 8 & ~63});
                           copy != record.squareCopies.end()) {
                    // The copy is looked up at level 0, so it holds for all levels. Zone x = 405
                    // looks up 3240 & ~63 = 3200; a copy at x = 6400 gives 6400 / 64 * 8 + 5 =
                    // 805, the same place within the source square.
                    Put(grid, squares, level, r, c, level, copy->second.x / 64 * 8 + x % 8,
                        copy->second.z / 64 * 8 + z % 8, 0);
                } else if (auto zone = record.zoneReferences.find(EnvironmentPosition{level, x * 8, z * 8});
                           zone != record.zoneReferences.end()) {
                    // A reference is looked up per level and may name another level and a
                    // rotation, unlike the two cases above.
                    Put(grid, squares, level, r, c, ZoneRefLevel(zone->second), ZoneRefX(zone->second),
                        ZoneRefZ(zone->second), ZoneRefRotation(zone->second));
                } else {
                    continue;
                }
                any = true;
            }
        }
    }
    grid.instanced = 0;
    return any;
}

}  // namespace mrv

// World units, map squares, tiles and levels: the conversions every world query uses, the packed
// tile position scripts and records carry, the content group of a square and the chunk layout
// of squares assembled from chunks of other squares.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace mrv {

namespace world {

inline constexpr int32_t kTileUnits = 512;        // world units per tile
inline constexpr int32_t kTileShift = 9;
inline constexpr int32_t kSquareTiles = 64;       // tiles per square side
inline constexpr int32_t kSquareUnits = 0x8000;   // world units per square side
inline constexpr int32_t kSquareShift = 15;
inline constexpr int32_t kLevels = 4;
inline constexpr int32_t kCornerCount = 66;       // corners -1..64, stored at corner + 1
inline constexpr int32_t kBorderTileCount = 66;   // tiles -1..64, stored at tile + 1
inline constexpr int32_t kMapArchive = 5;         // archive of the map squares' groups
inline constexpr int32_t kChunkTiles = 8;
inline constexpr int32_t kChunksPerSide = 8;

// Files of a square's group in the map archive.
inline constexpr int32_t kFileSceneryA = 0;
inline constexpr int32_t kFileSceneryB = 1;
inline constexpr int32_t kFileTerrain = 5;
inline constexpr int32_t kFileEnvironment = 6;
inline constexpr int32_t kFileLights = 7;
inline constexpr int32_t kFileLayerRecords = 8;

// For non-negative coordinates.
constexpr int32_t SquareOf(int32_t coordinate) { return coordinate >> kSquareShift; }
constexpr int32_t WorldTileOf(int32_t coordinate) { return coordinate >> kTileShift; }
constexpr int32_t TileInSquare(int32_t coordinate) { return (coordinate >> kTileShift) & (kSquareTiles - 1); }
constexpr int32_t LocalOf(int32_t coordinate) { return coordinate & (kSquareUnits - 1); }

// Square and local position of a height query, both rounding toward zero: a negative coordinate
// gives square 0 and a negative local position.
struct SquareLocal {
    int32_t square;
    int32_t local;
};
constexpr SquareLocal SplitForHeight(int32_t coordinate)
{
    const int32_t square = coordinate / kSquareUnits;
    return {square, coordinate - square * kSquareUnits};
}

// Tile of an entity position for render-level and flag lookups: truncated, divided by 512
// toward zero; the square is tile >> 6 (arithmetic), the tile inside it tile & 63.
struct SquareTile {
    int32_t square;
    int32_t tile;
};
inline SquareTile SplitEntityPosition(float position)
{
    const int32_t tile = static_cast<int32_t>(position) / kTileUnits;
    return {tile >> 6, tile & (kSquareTiles - 1)};
}

// Corner index and fraction of a local position inside a height grid.
struct CornerFraction {
    int32_t corner;
    int32_t fraction;
};
constexpr CornerFraction SplitLocal(int32_t local) { return {local / kTileUnits, local & (kTileUnits - 1)}; }

// level << 28 | tile x << 14 | tile z, level in 2 bits, tiles in 14.
constexpr uint32_t PackTilePosition(int32_t level, int32_t tileX, int32_t tileZ)
{
    return (static_cast<uint32_t>(level) & 3u) << 28 | (static_cast<uint32_t>(tileX) & 0x3FFFu) << 14 |
           (static_cast<uint32_t>(tileZ) & 0x3FFFu);
}
inline uint32_t PackWorldPosition(int32_t level, float x, float z)
{
    return PackTilePosition(level, static_cast<int32_t>(std::trunc(x * (1.0f / 512.0f))),
                            static_cast<int32_t>(std::trunc(z * (1.0f / 512.0f))));
}
constexpr int32_t PackedLevel(uint32_t packed) { return static_cast<int32_t>(packed >> 28 & 3u); }
constexpr int32_t PackedTileX(uint32_t packed) { return static_cast<int32_t>(packed >> 14 & 0x3FFFu); }
constexpr int32_t PackedTileZ(uint32_t packed) { return static_cast<int32_t>(packed & 0x3FFFu); }

// Group of square (x, z) in the map archive.
constexpr int32_t SquareGroupId(int32_t squareX, int32_t squareZ) { return squareX | squareZ << 7; }

// World placement of a square's scene node; its local box is 0..32768 on each axis.
struct SquareOrigin {
    int32_t x, y, z;
};
constexpr SquareOrigin SquareNodeOrigin(int32_t squareX, int32_t squareZ)
{
    return {squareX << kSquareShift, 0, squareZ << kSquareShift};
}

// A tile (t, o) inside a chunk (0..7 each) turned by a rotation of quarter turns.
constexpr std::pair<int32_t, int32_t> RotateChunkTile(int32_t t, int32_t o, int32_t rotation)
{
    switch (rotation & 3) {
    case 1:
        return {o, 7 - t};
    case 2:
        return {7 - t, 7 - o};
    case 3:
        return {7 - o, t};
    default:
        return {t, o};
    }
}

}  // namespace world

class ChunkGridSource;
class EnvironmentPlacementType;
struct ZoneEnvironmentTable;

// One cell of a zone source grid: the zone whose content and environment a zone of the square
// takes.
struct SquareChunkCell {
    int32_t sourceLevel = -1;  // -1: empty cell
    int32_t sourceZoneX = 0;   // world zone (8 x 8 tiles); its chunk in its square is & 7
    int32_t sourceZoneZ = 0;
    int32_t rotation = 0;      // quarter turns 0..3
    int32_t sourceIndex = 0;   // into the grid's source squares
};

// Where each zone of a square comes from: per level a 10 x 10 table whose rows and columns
// 1..8 are the square's zones (row = zone x in the square + 1, column = zone z + 1) and 0 and 9
// the one-zone border, with the distinct squares the sources lie in, in order of first use.
struct ZoneSourceGrid {
    static constexpr int32_t kSide = 10;

    SquareChunkCell cells[world::kLevels][kSide][kSide];
    std::vector<std::pair<int32_t, int32_t>> sourceSquares;
    // 1 when built from an instance map, 0 from a placement record.
    uint8_t instanced = 0;

    // Every cell (border included) from the region's instance map, whose rows and columns are
    // zones relative to the scene's base zone; cells outside the map or -1 stay empty.
    static void BuildFromInstanceMap(ZoneSourceGrid& grid, const ChunkGridSource& map, int32_t baseZoneX,
                                     int32_t baseZoneZ, int32_t squareX, int32_t squareZ);
    // The inner cells from the placement record and the square's zone table (may be null): the
    // zone itself where the table has the record's key, else a square copy, else a zone
    // reference. True when any cell got a source.
    static bool BuildFromPlacement(ZoneSourceGrid& grid, const EnvironmentPlacementType& record,
                                   const ZoneEnvironmentTable* table, int32_t squareX, int32_t squareZ);

    // Cell of the square's chunk (chunkX, chunkZ) on a level; null outside 0..7 or 0..3.
    const SquareChunkCell* CellAt(int32_t level, int32_t chunkX, int32_t chunkZ) const
    {
        if (level < 0 || level >= world::kLevels || chunkX < 0 || chunkX >= world::kChunksPerSide || chunkZ < 0 ||
            chunkZ >= world::kChunksPerSide) {
            return nullptr;
        }
        return &cells[level][chunkX + 1][chunkZ + 1];
    }
    SquareChunkCell* CellAt(int32_t level, int32_t chunkX, int32_t chunkZ)
    {
        return const_cast<SquareChunkCell*>(std::as_const(*this).CellAt(level, chunkX, chunkZ));
    }
    // Cell of row and column 0..9 (the border included); null outside.
    const SquareChunkCell* GridCell(int32_t level, int32_t row, int32_t column) const
    {
        if (level < 0 || level >= world::kLevels || row < 0 || row >= kSide || column < 0 || column >= kSide) {
            return nullptr;
        }
        return &cells[level][row][column];
    }

    // A source tile moved into target chunk (chunkX, chunkZ) by the rotation: the new tile and
    // that tile's centre in local units.
    struct Remapped {
        int32_t tileX, tileZ;
        float localX, localZ;
    };
    static Remapped RemapTile(int32_t sourceTileX, int32_t sourceTileZ, int32_t rotation, int32_t chunkX,
                              int32_t chunkZ)
    {
        const int32_t t = ((sourceTileX % 8) + 8) % 8;
        const int32_t o = ((sourceTileZ % 8) + 8) % 8;
        const auto [first, second] = world::RotateChunkTile(t, o, rotation);
        const int32_t tileX = chunkX * world::kChunkTiles + first;
        const int32_t tileZ = chunkZ * world::kChunkTiles + second;
        return {tileX, tileZ, static_cast<float>(tileX * world::kTileUnits + 256),
                static_cast<float>(tileZ * world::kTileUnits + 256)};
    }
};
// The name the map-square code knows the grid by.
using SquareChunkTemplate = ZoneSourceGrid;

}  // namespace mrv

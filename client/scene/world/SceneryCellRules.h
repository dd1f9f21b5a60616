// The rules a map square's static scenery is gathered and shown by, as plain functions over
// placement and cell values: the wall index key and the decoration shapes, the bridge level
// shift, the chunk rotation of templated squares, the cell grid and a cell's share of the
// placements, the detail list a placement goes to (with the enclosure test), and per cell the
// camera distance, the detail band, the cell window of an edge mask and which detail lists a
// visit builds or clears.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "core/math/Bounds.h"
#include "core/math/Vector.h"

namespace mrv {

namespace scenery {

// Detail bands 0 (nearest) to 4; a cell beyond the last threshold, or emptied, has none.
inline constexpr int32_t kBandCount = 5;
inline constexpr int32_t kBeyondBand = 5;
inline constexpr int32_t kNoBand = 6;
inline constexpr int32_t kDetailLists = 5;
// The detail list byte of a placement in no list.
inline constexpr uint8_t kNoDetailList = 6;

// Walls (0, 1, 2, 3, 9, 23) go into the wall index, decorations (5, 6, 8) take the offset of
// the wall at their spot.
bool IsWallShape(int32_t shape);
bool IsDecorationShape(int32_t shape);
// The wall index key of a spot: level x 163840000 + x x 12800 + z.
int32_t WallIndexKey(int32_t level, int32_t x, int32_t z);

// The walls of a gathering by spot, the first one decoded at a spot kept; decorations find
// the wall at theirs.
template <typename Wall>
class WallIndex {
public:
    // False when a wall already holds the spot (the new one is not kept).
    bool Add(int32_t level, int32_t x, int32_t z, Wall wall)
    {
        return m_walls.try_emplace(WallIndexKey(level, x, z), std::move(wall)).second;
    }
    const Wall* Find(int32_t level, int32_t x, int32_t z) const
    {
        const auto found = m_walls.find(WallIndexKey(level, x, z));
        return found == m_walls.end() ? nullptr : &found->second;
    }
    size_t Size() const { return m_walls.size(); }
    void Clear() { m_walls.clear(); }

private:
    std::unordered_map<int32_t, Wall> m_walls;
};

// The level a placement ends on: one lower when the tile's level-1 flags (-1 for none) carry
// the bridge bit 0x02, without a lower bound.
int32_t BridgeLevel(int32_t level, int32_t levelOneFlags);

// A loc's footprint (x and z extent in tiles) at its rotation: the sizes swap on odd turns.
std::array<int32_t, 2> Footprint(int32_t sizeX, int32_t sizeZ, int32_t rotation);

// Where a placement at (sx, sz) of its source chunk lands in the target chunk turned by r
// quarter turns; w, l: its footprint.
std::array<int32_t, 2> RotateInChunk(int32_t r, int32_t sx, int32_t sz, int32_t w, int32_t l);
// Whether a rotated copy is kept: objects of shape 10 and 11 always, others inside the chunk.
bool KeepsRotatedCopy(int32_t shape, int32_t newX, int32_t newZ);

// Cells per side and tiles per cell side: 4 x 16 on a plain square, 8 x 8 on a templated one.
int32_t CellsPerSide(bool templated);
int32_t TilesPerCell(bool templated);

// A cell's inclusive tile range in its square.
struct CellTiles {
    int32_t minX = 0, minZ = 0, maxX = 0, maxZ = 0;
};
CellTiles CellTileRange(int32_t row, int32_t column, bool templated);
// Whether a placement at (x, z) belongs to the cell; the first cell along an axis also takes
// the positions below it.
bool InCell(const CellTiles& cell, int32_t x, int32_t z);

// What the detail list choice reads of a placement and its loc type.
struct DetailChoice {
    int32_t detailClass = 5;
    int32_t detailSelector = 0;
    int32_t shape = 0;
    int32_t sizeX = 1;
    int32_t sizeZ = 1;
};
// The detail list (0, 2 or 4) a placement goes to; enclosed is asked only when the table ends
// at the enclosure test.
int32_t ChooseDetailList(const DetailChoice& choice, const std::function<bool()>& enclosed);

// The enclosure test's tile range around a placement: x from max(x - 1, 0) to
// min(x + w + 1, 63) exclusive, z likewise.
struct TileRange {
    int32_t x0 = 0, x1 = 0, z0 = 0, z1 = 0;
    bool Empty() const { return x0 >= x1 || z0 >= z1; }
};
TileRange EnclosureRange(int32_t x, int32_t z, int32_t w, int32_t l);
// flagsAt: the tile flags on the placement's level (-1 counts as having the flag), or nullopt-
// like -2 for a grid slot without a square (not enclosed). An empty range is enclosed.
bool IsEnclosed(const TileRange& range, const std::function<int32_t(int32_t x, int32_t z)>& flagsAt);
inline constexpr int32_t kNoSquareThere = -2;

// The horizontal distance from the camera to the cell's world box, truncated; 0 when the
// camera lies inside the box on all three axes.
uint32_t CellDistance(const Vector3& camera, const AABB& box);

// The band thresholds of the scene.
struct BandThresholds {
    std::array<uint32_t, kBandCount> limits{};
    int32_t maximumBand = 4;
    int32_t forcedBand = 5;  // 5 or more: not forced
};
// The forced band when below 5; else the first band whose threshold lies above the distance,
// kBeyondBand past the last.
int32_t CellBand(uint32_t distance, const BandThresholds& thresholds);

// The cell window of a square: rows and columns from start to end (exclusive).
struct CellWindow {
    int32_t startRow = 0, startColumn = 0, endRow = 0, endColumn = 0;
    bool Empty() const { return startRow >= endRow || startColumn >= endColumn; }
};
// Bit 0x1 drops the last column, 0x4 the first, 0x2 the last row, 0x8 the first.
CellWindow WindowForEdgeMask(int32_t cellsPerSide, int32_t edgeMask);

// What a re-evaluation does with a cell's new band.
struct BandDecision {
    bool empty = false;      // emptied (OnRemove) and its requested band set to none
    bool near = false;       // the cell is a near cell (band 0)
    int32_t requested = kNoBand;
};
// retain: the scene keeps what it built (nothing emptied); current: the cell's requested band.
BandDecision DecideBand(int32_t band, int32_t maximumBand, bool retain, int32_t current);

// What a visit does with each detail list for band b.
enum class ListAction : uint8_t { kNothing, kClear, kCreate, kBuildBatched };
std::array<ListAction, kDetailLists> PlanDetailLists(int32_t band, bool batched, bool retain);
// The batched build priority of a list: 32768 for lists 0 and 1, 16384 for 2 and 3, 4096 for 4.
int32_t BatchedListPriority(int32_t list);

}  // namespace scenery

}  // namespace mrv

namespace mrv {

class SceneEntity;

// What the band phase hands a square's scenery cells: the camera, the edge mask, the scene's
// retain and batched modes and its thresholds.
struct SceneryBandInput {
    Vector3 camera{};
    int32_t edgeMask = 0;
    bool retain = false;
    bool batched = false;
    scenery::BandThresholds thresholds;
};

// The operations of a scenery cell the band phase calls; a cell's requested and current band
// are its entity's stage pair.
class SceneryCellOps {
public:
    virtual ~SceneryCellOps() = default;
    // Empties the cell (its current and cleared bands become none, its first visit is undone).
    virtual void Remove(SceneEntity& cell) = 0;
    // Marks the first visit; true when it had not been made.
    virtual bool MarkFirstVisit(SceneEntity& cell) = 0;
    // Adds the cell's tile rectangle to the scene's changed-area list.
    virtual void AddChangedArea(SceneEntity& cell) = 0;
    virtual bool ChangedAreasEmpty() const = 0;
    // Whether the scene reports all near scenery complete.
    virtual bool NearSceneryComplete() const = 0;
    // Drops list L and raises the cell's cleared band to L.
    virtual void ClearLevel(SceneEntity& cell, int32_t list) = 0;
    virtual void CreateLocEntities(SceneEntity& cell, int32_t list) = 0;
    // True when the list's batched build is done.
    virtual bool BuildBatchedLocs(SceneEntity& cell, int32_t list, int32_t priority) = 0;
    // Builds the cell's entities; true when every one is built.
    virtual bool BuildEntities(SceneEntity& cell) = 0;
    // The cell's lists are complete for band: its current and cleared bands become band.
    virtual void Complete(SceneEntity& cell, int32_t band) = 0;
};

}  // namespace mrv

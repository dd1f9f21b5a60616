/*
 * Holds the rules for placing static scenery into cells and detail lists and for choosing what a
 * cell shows. When gathering, a placement is turned within its chunk, matched to a cell and given
 * a detail list. When showing, the camera distance gives a band, DecideBand settles whether the
 * cell keeps it, and PlanDetailLists turns it into an action per list. The functions keep no
 * state; all they use comes in as arguments.
 */
#include "client/scene/world/SceneryCellRules.h"

#include <algorithm>
#include <cmath>

namespace mrv {

namespace scenery {

namespace {

constexpr int32_t kChunkTiles = 8;
// The enclosure range ends before local tile 63.
constexpr int32_t kEnclosureEnd = 63;
constexpr uint8_t kBridgeFlag = 0x02;
constexpr int32_t kEnclosedFlag = 0x04;

}  // namespace

bool IsWallShape(int32_t shape)
{
    switch (shape) {
    case 0: case 1: case 2: case 3: case 9: case 23:
        return true;
    default:
        return false;
    }
}

bool IsDecorationShape(int32_t shape) { return shape == 5 || shape == 6 || shape == 8; }

// Keys stay distinct while x and z are in 0..12799, as 163840000 is 12800 x 12800. Level 1 at (2,
// 3) gives 163840000 + 25600 + 3 = 163865603.
int32_t WallIndexKey(int32_t level, int32_t x, int32_t z) { return level * 163840000 + x * 12800 + z; }

int32_t BridgeLevel(int32_t level, int32_t levelOneFlags)
{
    // -1 has every bit set, so it must be ruled out before the bridge bit is tested.
    return levelOneFlags != -1 && (levelOneFlags & kBridgeFlag) != 0 ? level - 1 : level;
}

std::array<int32_t, 2> Footprint(int32_t sizeX, int32_t sizeZ, int32_t rotation)
{
    return (rotation & 1) == 0 ? std::array<int32_t, 2>{sizeX, sizeZ} : std::array<int32_t, 2>{sizeZ, sizeX};
}

// The result is the lowest corner of the turned footprint, which is why the extent is subtracted
// on a flipped axis. With r 1, a 2 x 1 placement at (1, 2) lands at (2, 8 - 1 - 2) = (2, 5).
std::array<int32_t, 2> RotateInChunk(int32_t r, int32_t sx, int32_t sz, int32_t w, int32_t l)
{
    switch (r & 3) {
    case 0:
        return {sx, sz};
    case 1:
        return {sz, kChunkTiles - sx - w};
    case 2:
        return {kChunkTiles - sx - w, kChunkTiles - sz - l};
    default:
        return {kChunkTiles - sz - l, sx};
    }
}

bool KeepsRotatedCopy(int32_t shape, int32_t newX, int32_t newZ)
{
    if (shape == 10 || shape == 11) return true;
    return newX >= 0 && newX < kChunkTiles && newZ >= 0 && newZ < kChunkTiles;
}

int32_t CellsPerSide(bool templated) { return templated ? 8 : 4; }

int32_t TilesPerCell(bool templated) { return templated ? 8 : 16; }

CellTiles CellTileRange(int32_t row, int32_t column, bool templated)
{
    const int32_t size = TilesPerCell(templated);
    // Rows run along x and columns along z: row 1, column 2 of a plain square covers x 16..31 and
    // z 32..47.
    return {row * size, column * size, (row + 1) * size - 1, (column + 1) * size - 1};
}

bool InCell(const CellTiles& cell, int32_t x, int32_t z)
{
    const bool inX = x <= cell.maxX && (x >= cell.minX || cell.minX == 0);
    const bool inZ = z <= cell.maxZ && (z >= cell.minZ || cell.minZ == 0);
    return inX && inZ;
}

// The first rule that matches decides: detail class, then selector 1, then shape, then size and
// enclosure. A 2 x 2 placement of shape 10 with the default class and selector goes to list 0 when
// enclosed and to list 2 otherwise.
int32_t ChooseDetailList(const DetailChoice& c, const std::function<bool()>& enclosed)
{
    if (c.detailClass == 0 || c.detailClass == 1) return 0;
    if (c.detailClass == 2 || c.detailClass == 3) return 2;
    if (c.detailClass == 4) return 4;
    if (c.detailSelector == 1) return 0;
    if (IsWallShape(c.shape)) return 2;
    switch (c.shape) {
    case 4: case 5: case 6: case 7: case 8: case 22: case 24:
        return 0;
    default:
        break;
    }
    if (c.shape >= 12 && c.shape <= 21) return 2;
    const bool single = c.sizeX * c.sizeZ == 1;
    if (c.detailSelector == 2) return single ? 0 : 2;
    if (enclosed && enclosed()) return 0;
    return single ? 0 : 2;
}

TileRange EnclosureRange(int32_t x, int32_t z, int32_t w, int32_t l)
{
    // One tile of margin on each side, cut at the square's edge: x 61 with w 3 gives 60 to 63, not
    // 65.
    return {std::max(x - 1, 0), std::min(x + w + 1, kEnclosureEnd), std::max(z - 1, 0), std::min(z + l + 1, kEnclosureEnd)};
}

bool IsEnclosed(const TileRange& range, const std::function<int32_t(int32_t, int32_t)>& flagsAt)
{
    if (range.Empty() || !flagsAt) return true;
    for (int32_t x = range.x0; x < range.x1; ++x) {
        for (int32_t z = range.z0; z < range.z1; ++z) {
            const int32_t flags = flagsAt(x, z);
            // Tested before the flag because -2 also has bit 0x4 set and would pass as enclosed.
            if (flags == kNoSquareThere) return false;
            if (flags != -1 && (flags & kEnclosedFlag) == 0) return false;
        }
    }
    return true;
}

uint32_t CellDistance(const Vector3& camera, const AABB& box)
{
    const bool inside = camera.x >= box.min.x && camera.x <= box.max.x && camera.y >= box.min.y &&
                        camera.y <= box.max.y && camera.z >= box.min.z && camera.z <= box.max.z;
    if (inside) return 0;
    // Height adds nothing here, so a camera straight above the box also gets 0. Offsets of 300 and
    // 400 give 500.
    const double dx = double(camera.x) - std::clamp(double(camera.x), double(box.min.x), double(box.max.x));
    const double dz = double(camera.z) - std::clamp(double(camera.z), double(box.min.z), double(box.max.z));
    return uint32_t(std::sqrt(dx * dx + dz * dz));
}

int32_t CellBand(uint32_t distance, const BandThresholds& thresholds)
{
    if (thresholds.forcedBand < kBeyondBand) return thresholds.forcedBand;
    for (int32_t band = 0; band < kBandCount; ++band) {
        // A distance equal to a limit falls into the next band. The first match wins, so the
        // limits need to ascend for every band to be reachable.
        if (distance < thresholds.limits[size_t(band)]) return band;
    }
    return kBeyondBand;
}

CellWindow WindowForEdgeMask(int32_t n, int32_t mask)
{
    CellWindow window{0, 0, n, n};
    if ((mask & 0x1) != 0) window.endColumn = n - 1;
    if ((mask & 0x4) != 0) window.startColumn = 1;
    if ((mask & 0x2) != 0) window.endRow = n - 1;
    if ((mask & 0x8) != 0) window.startRow = 1;
    return window;
}

BandDecision DecideBand(int32_t band, int32_t maximumBand, bool retain, int32_t current)
{
    BandDecision decision;
    decision.requested = current;
    if (band >= kBeyondBand || band > maximumBand) {
        // Emptied; it waits for a band in range before it is built again.
        if (!retain) {
            decision.empty = true;
            decision.requested = kNoBand;
        }
        return decision;
    }
    decision.requested = band;
    decision.near = band == 0;
    return decision;
}

std::array<ListAction, kDetailLists> PlanDetailLists(int32_t band, bool batched, bool retain)
{
    std::array<ListAction, kDetailLists> plan{};
    for (int32_t list = kDetailLists - 1; list >= 0; --list) {
        ListAction& action = plan[size_t(list)];
        // A band needs its own list and all higher ones: band 2 builds lists 2 to 4 and clears 0
        // and 1, and band 5 builds none.
        if (band <= list) {
            action = batched ? ListAction::kBuildBatched : ListAction::kCreate;
        } else {
            action = retain ? ListAction::kNothing : ListAction::kClear;
        }
    }
    return plan;
}

int32_t BatchedListPriority(int32_t list)
{
    if (list <= 1) return 32768;
    if (list <= 3) return 16384;
    return 4096;
}

}  // namespace scenery

}  // namespace mrv

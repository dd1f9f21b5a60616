// The ground under a placed loc: its mean height, the height grids of its contour mode, the
// flatness test and the level below it.
#include "client/definitionmodels/LocFootprint.h"

#include <cmath>

#include "client/config/records/LocType.h"

namespace mrv {
namespace {

constexpr int32_t kTileUnits = 512;

// Grid of rows x columns of ground heights at tile corners from (x0, z0); false (grid
// emptied) at the first pending sample.
bool SampleGrid(OwnedBufferList& grid, LocFootprintGround& world, int32_t level, int32_t x0, int32_t z0, int32_t rows,
                int32_t columns, bool heightFlag)
{
    // Rows run along x and columns along z, so grid[i][j] is the corner (x0 + i, z0 + j).
    grid.resize(size_t(rows));
    for (int32_t i = 0; i < rows; ++i) {
        std::vector<int32_t>& row = grid[size_t(i)];
        row.assign(size_t(columns), 0);
        for (int32_t j = 0; j < columns; ++j) {
            int32_t height = 0;
            const ArchiveStatus* status =
                world.GetGroundHeightAt(height, level, (x0 + i) * kTileUnits, (z0 + j) * kTileUnits, heightFlag);
            // Pending alone ends the sampling. Where there is no ground the loop goes on, with the
            // height starting from 0.
            if (status == ArchiveStatus::Pending) {
                grid.clear();
                return false;
            }
            row[size_t(j)] = height;
        }
    }
    return true;
}

}  // namespace

// Averages the tile corners around the footprint's centre. At tileX 10 a size of 3 puts the centre
// at 11.5 and samples corners 11 and 12; a size of 2 puts it at 11, and the same corner is taken
// twice, which leaves the mean unchanged. Corners without ground are left out, and with none ready
// the result is 0. One pending corner gives -1.
int32_t LocType::GetFootprintGroundHeight(LocFootprintGround& world, int32_t level, int32_t tileX, int32_t tileZ,
                                          int32_t rotation, bool heightFlag) const
{
    const float cx = float(tileX) + float(GetRotatedSizeX(rotation)) * 0.5f;
    const float cz = float(tileZ) + float(GetRotatedSizeZ(rotation)) * 0.5f;
    const int32_t x0 = int32_t(std::floor(cx)), x1 = int32_t(std::ceil(cx));
    const int32_t z0 = int32_t(std::floor(cz)), z1 = int32_t(std::ceil(cz));
    const int32_t corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    int64_t sum = 0;
    int32_t ready = 0;
    for (const auto& corner : corners) {
        int32_t height = 0;
        const ArchiveStatus* status =
            world.GetGroundHeightAt(height, level, corner[0] * kTileUnits, corner[1] * kTileUnits, heightFlag);
        if (status == ArchiveStatus::Pending) return -1;
        if (status == ArchiveStatus::Ready) {
            sum += height;
            ++ready;
        }
    }
    return ready != 0 ? int32_t(sum / ready) : 0;
}

bool LocType::SampleFootprintHeights(OwnedBufferList& gridA, OwnedBufferList& gridB, const LocType& size,
                                     LocFootprintGround& world, int32_t level, int32_t tileX, int32_t tileZ,
                                     int32_t rotation, bool upper) const
{
    // A footprint of n tiles has n + 1 corners, and one more is added on either side: size 2 at
    // tile 10 covers corners 9 to 13, five rows.
    const int32_t rows = size.GetRotatedSizeX(rotation) + 3;
    const int32_t columns = size.GetRotatedSizeZ(rotation) + 3;
    // Modes 1, 2 and 3 fill gridA, mode 4 fills gridB and mode 5 both. Any other mode leaves the
    // grids as they were and still answers true.
    if (contourMode == 1 || contourMode == 2 || contourMode == 3 || contourMode == 5) {
        if (!SampleGrid(gridA, world, level, tileX - 1, tileZ - 1, rows, columns, upper)) return false;
    }
    // The limit keeps level + 1 at 3 or below.
    if (level <= 2 && (contourMode == 4 || contourMode == 5)) {
        if (!SampleGrid(gridB, world, upper ? level + 1 : level, tileX - 1, tileZ - 1, rows, columns, true)) {
            // Drops the first grid as well, so that a caller is not left with one half of mode 5's
            // pair.
            gridA.clear();
            return false;
        }
    }
    return true;
}

// Looks for a contradiction rather than proof: samples that are not ready, or not above 0, are
// passed over. True can therefore also mean that no usable height was found, for instance while
// the ground is still pending.
bool LocType::IsFootprintFlat(const LocType& loc, int32_t height, LocFootprintGround& world, int32_t level,
                              int32_t tileX, int32_t tileZ, int32_t rotation, bool heightFlag)
{
    const int32_t ex = loc.GetRotatedSizeX(rotation), ez = loc.GetRotatedSizeZ(rotation);
    // Starts one corner before the footprint, except at the map's edge, where tile 0 would give
    // -1.
    for (int32_t x = tileX == 0 ? 0 : tileX - 1; x <= tileX + ex + 1; ++x) {
        for (int32_t z = tileZ == 0 ? 0 : tileZ - 1; z <= tileZ + ez + 1; ++z) {
            int32_t sample = 0;
            if (world.GetGroundHeightAt(sample, level, x * kTileUnits, z * kTileUnits, heightFlag) ==
                    ArchiveStatus::Ready &&
                sample > 0 && sample != height) {
                return false;
            }
        }
    }
    return true;
}

// Searches downwards from the level below, one tile beyond the footprint on each side, and the
// first flagged tile settles the answer. From level 0 there is nothing to search, and the result
// is -1.
int8_t LocType::ScanFootprintLevels(LocFootprintGround& world, LocFootprintSquares* squares, int8_t level,
                                    int32_t tileX, int32_t tileZ, int32_t rotation) const
{
    const int32_t ex = GetRotatedSizeX(rotation), ez = GetRotatedSizeZ(rotation);
    for (int32_t e = level - 1; e >= 0; --e) {
        for (int32_t x = tileX - 1; x <= tileX + ex; ++x) {
            for (int32_t z = tileZ - 1; z <= tileZ + ez; ++z) {
                if (!world.GetTileFlagBit4(e, x, z)) continue;
                // Squares are 64 tiles wide: tile 3222 is tile 22 of square 50. The flags are read
                // on level 1 whichever level is being searched.
                const int32_t flags = squares != nullptr ? squares->GetTileFlags(x >> 6, z >> 6, 1, x & 63, z & 63) : -1;
                // -1 has every bit set, so it must be ruled out before the bridge bit is tested. A
                // bridge raises the answer by one level.
                if (flags != -1 && (flags & LocFootprintSquares::kBridgeFlag) != 0) return int8_t(e + 1);
                return int8_t(e);
            }
        }
    }
    return -1;
}

}  // namespace mrv

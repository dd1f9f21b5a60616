// The loc footprint queries over a height field given by the test: the mean height under the
// centre, the contour grids with their margin, the flatness test and the level scan with its
// bridge flag. Expected values are worked out by hand from the field h(x, z) = x + 1000 z
// (world units over 512-unit tiles).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "client/config/records/LocType.h"
#include "client/definitionmodels/LocFootprint.h"

namespace mrv {
namespace {

class HeightField final : public LocFootprintGround, public LocFootprintSquares {
public:
    // Corner (tile x, tile z) -> (status, height); corners not listed answer the field.
    std::map<std::pair<int32_t, int32_t>, std::pair<const ArchiveStatus*, int32_t>> corners;
    std::set<std::tuple<int32_t, int32_t, int32_t>> bit4;  // (level, x, z)
    std::map<std::pair<int32_t, int32_t>, int32_t> tileFlags;  // level 1 flags by tile; -1 absent
    std::set<std::tuple<int32_t, int32_t, int32_t>> pending;  // (level, tile x, tile z)
    std::vector<std::tuple<int32_t, int32_t, int32_t, bool>> asked;  // (level, x, z, flag)

    const ArchiveStatus* GetGroundHeightAt(int32_t& height, int32_t level, int32_t x, int32_t z, bool flag) override
    {
        asked.emplace_back(level, x, z, flag);
        if (pending.count({level, x / 512, z / 512}) != 0) return ArchiveStatus::Pending;
        auto it = corners.find({x / 512, z / 512});
        if (it != corners.end()) {
            height = it->second.second;
            return it->second.first;
        }
        height = x / 512 + 1000 * (z / 512) + 100000 * level;
        return ArchiveStatus::Ready;
    }
    bool GetTileFlagBit4(int32_t level, int32_t x, int32_t z) override { return bit4.count({level, x, z}) != 0; }
    int32_t GetTileFlags(int32_t squareX, int32_t squareZ, int32_t level, int32_t x, int32_t z) override
    {
        EXPECT_EQ(level, 1);
        auto it = tileFlags.find({squareX * 64 + x, squareZ * 64 + z});
        return it != tileFlags.end() ? it->second : -1;
    }
};

std::unique_ptr<LocType> Sized(int32_t x, int32_t z, int32_t contourMode = 0)
{
    auto loc = std::make_unique<LocType>(nullptr, 0);
    loc->sizeX = x;
    loc->sizeZ = z;
    loc->contourMode = contourMode;
    return loc;
}

TEST(LocFootprint, GroundHeightAveragesTheReadyCornersAndWaitsForPendingOnes)
{
    HeightField world;
    // A 2 x 1 loc at rotation 1 at tile (10, 20): extents 1 and 2, centre (10.5, 21), so the
    // corners are x 10 and 11 at z 21 (each asked twice), in world units.
    const auto wide = Sized(2, 1);
    EXPECT_EQ(wide->GetRotatedSizeX(1), 1);
    EXPECT_EQ(wide->GetRotatedSizeZ(1), 2);
    EXPECT_EQ(wide->GetFootprintGroundHeight(world, 0, 10, 20, 1, true), (21010 + 21011 + 21011 + 21010) / 4);
    ASSERT_EQ(world.asked.size(), 4u);
    EXPECT_EQ(world.asked[0], std::make_tuple(0, 10 * 512, 21 * 512, true));
    EXPECT_EQ(world.asked[1], std::make_tuple(0, 11 * 512, 21 * 512, true));
    EXPECT_EQ(world.asked[2], std::make_tuple(0, 11 * 512, 21 * 512, true));
    // Rotation 0: centre (11, 20.5), corners (11, 20) and (11, 21).
    EXPECT_EQ(wide->GetFootprintGroundHeight(world, 0, 10, 20, 0, false), (20011 * 2 + 21011 * 2) / 4);

    // A 1 x 1 loc: corners (10, 20), (11, 20), (11, 21), (10, 21); two ready, two missing.
    const auto loc = Sized(1, 1);
    world.corners[{10, 20}] = {ArchiveStatus::Ready, 100};
    world.corners[{11, 20}] = {ArchiveStatus::Ready, 101};
    world.corners[{11, 21}] = {ArchiveStatus::Missing, 500};
    world.corners[{10, 21}] = {ArchiveStatus::Missing, 500};
    EXPECT_EQ(loc->GetFootprintGroundHeight(world, 0, 10, 20, 0, false), 100);
    world.corners[{10, 20}] = {ArchiveStatus::Missing, 0};
    world.corners[{11, 20}] = {ArchiveStatus::Missing, 0};
    EXPECT_EQ(loc->GetFootprintGroundHeight(world, 0, 10, 20, 0, false), 0) << "no ready corner";
    world.corners[{11, 21}] = {ArchiveStatus::Pending, 0};
    EXPECT_EQ(loc->GetFootprintGroundHeight(world, 0, 10, 20, 0, false), -1);
}

TEST(LocFootprint, ContourGridsCoverTheFootprintWithAMarginAndEmptyOnPending)
{
    HeightField world;
    const auto size = Sized(2, 1);
    OwnedBufferList a{{9, 9}}, b;
    // Mode 1: grid A only, (1 + 3) x (2 + 3) at rotation 1 from tile (4, 6), on the same level.
    ASSERT_TRUE(Sized(1, 1, 1)->SampleFootprintHeights(a, b, *size, world, 1, 5, 7, 1, false));
    ASSERT_EQ(a.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(a[i].size(), 5u);
        for (size_t j = 0; j < 5; ++j) EXPECT_EQ(a[i][j], int32_t(4 + i + 1000 * (6 + j) + 100000));
    }
    EXPECT_TRUE(b.empty());
    // Mode 5 with the upper flag: grid B from the level above with the height flag set.
    world.asked.clear();
    ASSERT_TRUE(Sized(1, 1, 5)->SampleFootprintHeights(a, b, *size, world, 1, 5, 7, 0, true));
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b[0][0], 4 + 6000 + 200000);
    EXPECT_EQ(std::get<3>(world.asked.back()), true);
    // Mode 4 above level 2 samples nothing; mode 0 touches neither grid.
    OwnedBufferList untouchedA{{1}}, untouchedB{{2}};
    EXPECT_TRUE(Sized(1, 1, 4)->SampleFootprintHeights(untouchedA, untouchedB, *size, world, 3, 5, 7, 0, false));
    EXPECT_TRUE(Sized(1, 1, 0)->SampleFootprintHeights(untouchedA, untouchedB, *size, world, 0, 5, 7, 0, false));
    EXPECT_EQ(untouchedA, (OwnedBufferList{{1}}));
    EXPECT_EQ(untouchedB, (OwnedBufferList{{2}}));
    // A pending corner in grid B's pass (the level above) empties both.
    world.pending.insert({1, 6, 9});
    EXPECT_FALSE(Sized(1, 1, 5)->SampleFootprintHeights(a, b, *size, world, 0, 5, 7, 0, true));
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
}

TEST(LocFootprint, FlatnessIgnoresZeroAndUnreadyCorners)
{
    HeightField world;
    const auto loc = Sized(1, 1);
    // Tile (0, 0): corners 0..2 in x and z; every corner at 50 but one missing and one at 0.
    for (int32_t x = 0; x <= 2; ++x) {
        for (int32_t z = 0; z <= 2; ++z) world.corners[{x, z}] = {ArchiveStatus::Ready, 50};
    }
    world.corners[{1, 1}] = {ArchiveStatus::Missing, 7};
    world.corners[{2, 2}] = {ArchiveStatus::Ready, 0};
    EXPECT_TRUE(LocType::IsFootprintFlat(*loc, 50, world, 0, 0, 0, 0, false));
    EXPECT_EQ(world.asked.size(), 9u) << "x and z from 0, not -1";
    world.corners[{2, 0}] = {ArchiveStatus::Ready, 51};
    EXPECT_FALSE(LocType::IsFootprintFlat(*loc, 50, world, 0, 0, 0, 0, false));
}

TEST(LocFootprint, LevelScanFindsTheFirstMarkedTileBelowAndLiftsOverBridges)
{
    HeightField world;
    const auto loc = Sized(2, 1);
    EXPECT_EQ(loc->ScanFootprintLevels(world, &world, 3, 100, 200, 0), -1) << "no tile marked";
    world.bit4.insert({1, 102, 201});  // the far corner of the margin at rotation 0
    EXPECT_EQ(loc->ScanFootprintLevels(world, &world, 3, 100, 200, 0), 1) << "no square there";
    EXPECT_EQ(loc->ScanFootprintLevels(world, nullptr, 3, 100, 200, 0), 1) << "no grid";
    world.tileFlags[{102, 201}] = 2;
    EXPECT_EQ(loc->ScanFootprintLevels(world, &world, 3, 100, 200, 0), 2) << "a bridge lifts it";
    world.tileFlags[{102, 201}] = 1;
    EXPECT_EQ(loc->ScanFootprintLevels(world, &world, 3, 100, 200, 0), 1);
    EXPECT_EQ(loc->ScanFootprintLevels(world, &world, 3, 100, 200, 1), -1) << "rotated, x reaches only 101";
    EXPECT_EQ(loc->ScanFootprintLevels(world, &world, 1, 100, 200, 0), -1) << "only levels below are scanned";
    world.bit4.insert({2, 99, 199});
    EXPECT_EQ(loc->ScanFootprintLevels(world, &world, 3, 100, 200, 0), 2) << "the highest level first";
}

}  // namespace
}  // namespace mrv

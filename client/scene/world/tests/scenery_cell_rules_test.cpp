// The scenery rules of a square: 500 random placements distributed over the cells and detail
// lists as scenery_distribution_reference.py distributes them; by hand the chunk rotation, the
// copies kept outside their chunk, the bridge shift, the wall key, the first cell's share of
// positions below the square, the camera distance, the bands with their thresholds, the edge
// mask's window and the lists a visit builds, creates or clears.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/scene/world/SceneryCellRules.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using namespace scenery;

struct RandomPlacement {
    int32_t index, level, x, z, shape, rotation, detailClass, selector, sizeX, sizeZ, alternatives;
};

TEST(SceneryCellRules, RandomPlacementsFillTheCellListsAsTheScriptDoes)
{
    int status = -1;
    std::istringstream out(test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                "/tests/scenery_distribution_reference.py 99 500",
                                            &status));
    ASSERT_EQ(status, 0);
    std::string word;
    ASSERT_TRUE(out >> word);
    ASSERT_EQ(word, "flags");
    std::vector<std::array<std::array<int32_t, 64>, 64>> flags(4);
    for (auto& level : flags) {
        for (auto& row : level) {
            for (int32_t& v : row) out >> v;
        }
    }
    std::vector<RandomPlacement> placements(500);
    for (RandomPlacement& p : placements) {
        out >> p.index >> p.level >> p.x >> p.z >> p.shape >> p.rotation >> p.detailClass >> p.selector >> p.sizeX >>
            p.sizeZ >> p.alternatives;
    }
    ASSERT_TRUE(out);
    // The script's lists by (cell row, cell column, list name).
    std::map<std::string, std::vector<int32_t>> expected;
    std::string line;
    std::getline(out, line);
    while (std::getline(out, line)) {
        std::istringstream fields(line);
        std::string tag, i, j, list;
        fields >> tag >> i >> j >> list;
        ASSERT_EQ(tag, "cell");
        std::vector<int32_t>& indices = expected[i + " " + j + " " + list];
        int32_t v;
        while (fields >> v) indices.push_back(v);
    }
    ASSERT_EQ(expected.size(), 64u);

    int distributed = 0, enclosureAsked = 0;
    for (int32_t row = 0; row < CellsPerSide(false); ++row) {
        for (int32_t column = 0; column < CellsPerSide(false); ++column) {
            const CellTiles cell = CellTileRange(row, column, false);
            std::map<std::string, std::vector<int32_t>> lists;
            for (const RandomPlacement& p : placements) {
                if (!InCell(cell, p.x, p.z)) continue;
                ++distributed;
                if (p.alternatives != 0) {
                    lists["special"].push_back(p.index);
                    continue;
                }
                const auto [w, l] = Footprint(p.sizeX, p.sizeZ, p.rotation);
                const TileRange range = EnclosureRange(p.x, p.z, w, l);
                const int32_t list = ChooseDetailList(
                    {p.detailClass, p.selector, p.shape, p.sizeX, p.sizeZ}, [&] {
                        ++enclosureAsked;
                        return IsEnclosed(range, [&](int32_t x, int32_t z) {
                            return flags[size_t(p.level)][size_t(x)][size_t(z)];
                        });
                    });
                lists[std::to_string(list)].push_back(p.index);
            }
            for (const char* name : {"special", "0", "2", "4"}) {
                const std::string key = std::to_string(row) + " " + std::to_string(column) + " " + name;
                EXPECT_EQ(lists[name], expected[key]) << key;
            }
        }
    }
    // Every placement lands in exactly one cell; the enclosure test decided some of them.
    EXPECT_EQ(distributed, 500);
    EXPECT_GT(enclosureAsked, 10);
}

TEST(SceneryCellRules, TemplatedChunksTurnTheirPlacements)
{
    // A 2 x 1 loc of rotation 0 at (3, 5) of its chunk, the chunk turned once: (5, 3).
    const auto [w, l] = Footprint(2, 1, 0);
    EXPECT_EQ(RotateInChunk(1, 3, 5, w, l), (std::array<int32_t, 2>{5, 3}));
    EXPECT_EQ(RotateInChunk(0, 3, 5, w, l), (std::array<int32_t, 2>{3, 5}));
    EXPECT_EQ(RotateInChunk(2, 3, 5, w, l), (std::array<int32_t, 2>{3, 2}));
    EXPECT_EQ(RotateInChunk(3, 3, 5, w, l), (std::array<int32_t, 2>{2, 3}));
    // Rotation 1 swaps the footprint.
    EXPECT_EQ(Footprint(2, 1, 1), (std::array<int32_t, 2>{1, 2}));
    // At (7, 0), two wide, turned twice: x = 8 - 7 - 2 = -1, outside the chunk.
    const auto out = RotateInChunk(2, 7, 0, 2, 1);
    EXPECT_EQ(out[0], -1);
    EXPECT_TRUE(KeepsRotatedCopy(10, out[0], out[1]));
    EXPECT_TRUE(KeepsRotatedCopy(11, out[0], out[1]));
    EXPECT_FALSE(KeepsRotatedCopy(0, out[0], out[1]));
    EXPECT_TRUE(KeepsRotatedCopy(0, 7, 7));
    EXPECT_FALSE(KeepsRotatedCopy(22, 3, 8));
}

TEST(SceneryCellRules, PlacementsOfDetailClassFiveAndShapeTen)
{
    const auto never = [] { return false; };
    const auto always = [] { return true; };
    // A 1 x 1 one lands in list 0 either way; a 2 x 2 one only when enclosed.
    EXPECT_EQ(ChooseDetailList({5, 0, 10, 1, 1}, never), 0);
    EXPECT_EQ(ChooseDetailList({5, 0, 10, 1, 1}, always), 0);
    EXPECT_EQ(ChooseDetailList({5, 0, 10, 2, 2}, never), 2);
    EXPECT_EQ(ChooseDetailList({5, 0, 10, 2, 2}, always), 0);
    // The 2 x 2 one at (10, 20): tiles 9..12 by 19..22 are tested.
    const TileRange range = EnclosureRange(10, 20, 2, 2);
    EXPECT_EQ(range.x0, 9);
    EXPECT_EQ(range.x1, 13);
    EXPECT_EQ(range.z0, 19);
    EXPECT_EQ(range.z1, 23);
    int tested = 0;
    EXPECT_TRUE(IsEnclosed(range, [&](int32_t, int32_t) { return ++tested, 0x04 | 0x01; }));
    EXPECT_EQ(tested, 16);
    EXPECT_FALSE(IsEnclosed(range, [](int32_t x, int32_t z) { return x == 12 && z == 22 ? 0x01 : 0x04; }));
    // -1 counts as having the flag, a slot without a square as not enclosed.
    EXPECT_TRUE(IsEnclosed(range, [](int32_t, int32_t) { return -1; }));
    EXPECT_FALSE(IsEnclosed(range, [](int32_t, int32_t) { return kNoSquareThere; }));
    // At the far edge the range ends before tile 63; at the near edge it starts at 0.
    const TileRange edge = EnclosureRange(62, 0, 1, 1);
    EXPECT_EQ(edge.x0, 61);
    EXPECT_EQ(edge.x1, 63);
    EXPECT_EQ(edge.z0, 0);
    EXPECT_EQ(edge.z1, 2);
    // An empty range (a copy past the square) counts as enclosed.
    EXPECT_TRUE(EnclosureRange(64, 5, 1, 1).Empty());
    EXPECT_TRUE(IsEnclosed(EnclosureRange(64, 5, 1, 1), [](int32_t, int32_t) { return 0; }));
}

TEST(SceneryCellRules, ADecorationTakesTheOffsetOfTheFirstWallAtItsSpot)
{
    // Walls as decoded: (level, x, z, decoration offset).
    struct Wall {
        int32_t level, x, z;
        uint16_t offset;
    };
    WallIndex<uint16_t> index;
    for (const Wall& wall : {Wall{0, 10, 12, 16}, Wall{0, 10, 12, 40}, Wall{1, 10, 12, 24}, Wall{0, 12, 10, 8}}) {
        index.Add(wall.level, wall.x, wall.z, wall.offset);
    }
    EXPECT_EQ(index.Size(), 3u);
    ASSERT_NE(index.Find(0, 10, 12), nullptr);
    EXPECT_EQ(*index.Find(0, 10, 12), 16) << "the first wall at a spot wins";
    EXPECT_EQ(*index.Find(1, 10, 12), 24);
    EXPECT_EQ(*index.Find(0, 12, 10), 8);
    EXPECT_EQ(index.Find(0, 11, 12), nullptr);
    EXPECT_EQ(index.Find(2, 10, 12), nullptr);
}

TEST(SceneryCellRules, BridgesWallsAndCells)
{
    EXPECT_EQ(BridgeLevel(2, 0x02), 1);
    EXPECT_EQ(BridgeLevel(0, 0x06), -1);
    EXPECT_EQ(BridgeLevel(1, 0x04), 1);
    EXPECT_EQ(BridgeLevel(1, -1), 1);
    // 3 x 163840000 + 63 x 12800 + 63.
    EXPECT_EQ(WallIndexKey(3, 63, 63), 492326463);
    for (int32_t shape = 0; shape < 32; ++shape) {
        const bool wall = shape <= 3 || shape == 9 || shape == 23;
        EXPECT_EQ(IsWallShape(shape), wall) << shape;
        EXPECT_EQ(IsDecorationShape(shape), shape == 5 || shape == 6 || shape == 8) << shape;
    }
    EXPECT_EQ(CellsPerSide(false), 4);
    EXPECT_EQ(CellsPerSide(true), 8);
    const CellTiles first = CellTileRange(0, 0, true);
    EXPECT_EQ(first.maxX, 7);
    EXPECT_EQ(first.maxZ, 7);
    // x = -1 of a templated square belongs to the first cell along x, not to the next.
    EXPECT_TRUE(InCell(first, -1, 3));
    EXPECT_TRUE(InCell(first, 2, -1));
    EXPECT_FALSE(InCell(CellTileRange(1, 0, true), -1, 3));
    EXPECT_FALSE(InCell(first, 8, 3));
    const CellTiles plain = CellTileRange(2, 3, false);
    EXPECT_EQ(plain.minX, 32);
    EXPECT_EQ(plain.maxX, 47);
    EXPECT_EQ(plain.minZ, 48);
    EXPECT_EQ(plain.maxZ, 63);
}

TEST(SceneryCellRules, DistancesAndBands)
{
    const AABB box({300.0f, 0.0f, 400.0f}, {500.0f, 1000.0f, 800.0f});
    EXPECT_EQ(CellDistance({400.0f, 10.0f, 500.0f}, box), 0u);
    // Above the box: the horizontal distance, 0 inside its rectangle.
    EXPECT_EQ(CellDistance({400.0f, 2000.0f, 500.0f}, box), 0u);
    // (0, 0) to the corner (300, 400): 500.
    EXPECT_EQ(CellDistance({0.0f, 5000.0f, 0.0f}, box), 500u);
    // sqrt(2) x 100 = 141.42, truncated.
    EXPECT_EQ(CellDistance({600.0f, 0.0f, 900.0f}, box), 141u);

    BandThresholds thresholds;
    thresholds.limits = {1000, 2000, 3000, 4000, 5000};
    struct Case {
        uint32_t distance;
        int32_t band;
    };
    for (const Case c : {Case{0, 0}, Case{999, 0}, Case{1000, 1}, Case{1999, 1}, Case{2000, 2}, Case{4999, 4},
                         Case{5000, kBeyondBand}}) {
        EXPECT_EQ(CellBand(c.distance, thresholds), c.band) << c.distance;
    }
    thresholds.forcedBand = 2;
    EXPECT_EQ(CellBand(0, thresholds), 2);
    EXPECT_EQ(CellBand(999999, thresholds), 2);
    thresholds.forcedBand = 5;
    EXPECT_EQ(CellBand(0, thresholds), 0);
}

TEST(SceneryCellRules, EdgeMasksNarrowTheWindow)
{
    struct Case {
        int32_t n, mask, startRow, endRow, startColumn, endColumn;
    };
    for (const Case c : {Case{4, 0x1 | 0x8, 1, 4, 0, 3}, Case{4, 0, 0, 4, 0, 4}, Case{8, 0xF, 1, 7, 1, 7},
                         Case{4, 0x2 | 0x4, 0, 3, 1, 4}}) {
        const CellWindow window = WindowForEdgeMask(c.n, c.mask);
        EXPECT_EQ(window.startRow, c.startRow) << c.mask;
        EXPECT_EQ(window.endRow, c.endRow) << c.mask;
        EXPECT_EQ(window.startColumn, c.startColumn) << c.mask;
        EXPECT_EQ(window.endColumn, c.endColumn) << c.mask;
    }
    EXPECT_TRUE(WindowForEdgeMask(1, 0x1).Empty());
}

TEST(SceneryCellRules, BandDecisionsAndListPlans)
{
    // Beyond the bands or above the maximum: emptied with no band unless the scene retains.
    for (const auto& [band, maximum] : {std::pair{kBeyondBand, 4}, std::pair{3, 2}}) {
        const BandDecision off = DecideBand(band, maximum, false, 1);
        EXPECT_TRUE(off.empty);
        EXPECT_EQ(off.requested, kNoBand);
        const BandDecision on = DecideBand(band, maximum, true, 1);
        EXPECT_FALSE(on.empty);
        EXPECT_EQ(on.requested, 1);
    }
    const BandDecision near = DecideBand(0, 4, false, 3);
    EXPECT_TRUE(near.near);
    EXPECT_EQ(near.requested, 0);
    EXPECT_FALSE(DecideBand(2, 4, false, 0).near);
    EXPECT_EQ(DecideBand(2, 4, false, 0).requested, 2);

    using A = ListAction;
    // Band 2: lists 2 to 4 made, 0 and 1 cleared; band 3 clears 0 to 2 unless the scene retains.
    EXPECT_EQ(PlanDetailLists(2, false, false), (std::array<A, 5>{A::kClear, A::kClear, A::kCreate, A::kCreate, A::kCreate}));
    EXPECT_EQ(PlanDetailLists(3, false, false), (std::array<A, 5>{A::kClear, A::kClear, A::kClear, A::kCreate, A::kCreate}));
    EXPECT_EQ(PlanDetailLists(3, false, true),
              (std::array<A, 5>{A::kNothing, A::kNothing, A::kNothing, A::kCreate, A::kCreate}));
    EXPECT_EQ(PlanDetailLists(0, true, false),
              (std::array<A, 5>{A::kBuildBatched, A::kBuildBatched, A::kBuildBatched, A::kBuildBatched, A::kBuildBatched}));
    EXPECT_EQ(PlanDetailLists(4, true, false), (std::array<A, 5>{A::kClear, A::kClear, A::kClear, A::kClear, A::kBuildBatched}));
    const std::array<int32_t, 5> priorities = {32768, 32768, 16384, 16384, 4096};
    for (int32_t list = 0; list < 5; ++list) EXPECT_EQ(BatchedListPriority(list), priorities[size_t(list)]) << list;
}

}  // namespace
}  // namespace mrv

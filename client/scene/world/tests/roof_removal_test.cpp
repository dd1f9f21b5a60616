// Roof removal over a scene whose square (0, 0) has hand-set tile flags and level-3 heights: the
// walk's tile order against roof_walk_reference.py, the tiles mode 2 hands the hidden area with
// and without the close test and with a fixed place, the visible levels of mode 3 (bridge, roof,
// look-at, detached, fixed place, empty grid), mode 1 and the cases without a scene or a local
// player.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/RoofRemoval.h"
#include "client/scene/world/WorldScene.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using Tile = std::pair<int32_t, int32_t>;
// A tile mode 2 hands over: level and world tile.
struct Seed {
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;
    bool operator==(const Seed&) const = default;
};

std::vector<Tile> Walk(int32_t cx, int32_t cz, int32_t tx, int32_t tz, size_t stopAfter = SIZE_MAX)
{
    std::vector<Tile> tiles;
    roof::WalkRoofTiles(cx, cz, tx, tz, [&](int32_t x, int32_t z) {
        tiles.emplace_back(x, z);
        return tiles.size() >= stopAfter;
    });
    return tiles;
}

TEST(RoofWalk, TheFiveByTwoWalkTestsTheListedTilesInOrder)
{
    // The order listed with the rule (dx 5, dz 2, step 204): the accumulator passes 512 after
    // x 12 (664 -> 152) and after x 14 (560 -> 48). Seventeen tiles.
    const std::vector<Tile> listed = {{11, 10}, {11, 11}, {11, 9},  {12, 10}, {12, 11}, {12, 9},
                                      {12, 12}, {13, 11}, {13, 12}, {13, 10}, {14, 11}, {14, 12},
                                      {14, 10}, {14, 13}, {15, 12}, {15, 13}, {15, 11}};
    EXPECT_EQ(Walk(10, 10, 15, 12), listed);
}

TEST(RoofWalk, EveryDirectionMatchesTheReference)
{
    // Both axes, both signs, the diagonal (dx = dz walks along z), single steps and long walks.
    const std::vector<std::array<int32_t, 4>> walks = {
        {10, 10, 15, 12}, {15, 12, 10, 10}, {20, 20, 18, 25}, {3, 3, 0, 0},   {7, 7, 7, 12},
        {7, 12, 7, 7},    {30, 5, 2, 9},    {4, 40, 9, 1},    {10, 10, 11, 10}, {10, 10, 10, 9},
        {0, 0, 63, 17},   {50, 2, 41, 60},  {8, 8, 9, 9},
    };
    std::string command = std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/roof_walk_reference.py";
    for (const auto& w : walks) {
        for (int32_t v : w) command += " " + std::to_string(v);
    }
    int status = -1;
    std::istringstream in(test::RunCommand(command, &status));
    ASSERT_EQ(status, 0);
    std::vector<std::vector<Tile>> expected;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "walk") {
            expected.emplace_back();
            continue;
        }
        ASSERT_FALSE(expected.empty());
        int32_t z = 0;
        fields >> z;
        expected.back().emplace_back(std::stoi(first), z);
    }
    ASSERT_EQ(expected.size(), walks.size());
    for (size_t i = 0; i < walks.size(); ++i) {
        const auto& w = walks[i];
        SCOPED_TRACE(testing::Message() << w[0] << " " << w[1] << " -> " << w[2] << " " << w[3]);
        EXPECT_FALSE(expected[i].empty());
        EXPECT_EQ(Walk(w[0], w[1], w[2], w[3]), expected[i]);
    }
    EXPECT_TRUE(Walk(6, 6, 6, 6).empty());
}

TEST(RoofWalk, AVisitAnsweringTrueEndsTheWalk)
{
    EXPECT_EQ(Walk(10, 10, 15, 12, 5), (std::vector<Tile>{{11, 10}, {11, 11}, {11, 9}, {12, 10}, {12, 11}}));
    // The tile two ahead is a stop too: nothing after (12, 12).
    EXPECT_EQ(Walk(10, 10, 15, 12, 7).back(), (Tile{12, 12}));
    EXPECT_EQ(Walk(10, 10, 15, 12, 7).size(), 7u);
}

// A scene of squares (0..1, 0..1) of which only (0, 0) is present, with flags and heights set by
// the test; four levels, level 3's ground at 1000 everywhere.
struct RoofRig {
    std::shared_ptr<WorldScene> scene = std::make_shared<WorldScene>();
    std::shared_ptr<MapSquare> square = std::make_shared<MapSquare>(nullptr, nullptr, 0, 0, nullptr);

    RoofRig()
    {
        auto ground = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
        for (int i = 0; i < 4; ++i) {
            ground->tileFlags.push_back(std::make_shared<TileByteGrid>(66, std::vector<uint8_t>(66, 0)));
            ground->heights.push_back(std::make_shared<HeightGrid>(66, std::vector<int32_t>(66, i == 3 ? 1000 : 0)));
        }
        square->newestGround = ground;
        scene->SetGridBounds(0, 0, 1, 1);
        scene->MutableCell(0, 0)->square = square;
        scene->squaresInRange.push_back({0, 0, 0});
    }
    void Flag(int32_t level, int32_t x, int32_t z, uint8_t bits)
    {
        (*square->newestGround->tileFlags[size_t(level)])[size_t(x + 1)][size_t(z + 1)] = bits;
    }
    // The roof removal with the tiles it hands over recorded in order.
    int32_t Apply(const roof::RoofView& view)
    {
        return roof::ApplyRoofRemoval(scene.get(), view,
                                      [this](int32_t level, int32_t x, int32_t z) { seeds.push_back({level, x, z}); });
    }
    const std::vector<Seed>& Seeds() const { return seeds; }
    std::vector<Seed> seeds;
};

// Centre of tile (x, z) at height y.
Vector3 At(int32_t x, int32_t z, float y = 0.0f) { return {x * 512.0f + 256.0f, y, z * 512.0f + 256.0f}; }

// A local player on level 1 at tile (5, 5), the eye over tile (10, 10), the look-at over (15, 12).
roof::RoofView WalkView(int32_t removeRoof)
{
    roof::RoofView view;
    view.removeRoof = removeRoof;
    view.hasLocalPlayer = true;
    view.playerLevel = 1;
    view.playerPosition = At(5, 5);
    view.cameraKnown = true;
    view.eye = At(10, 10, 2000.0f);
    view.lookAt = At(15, 12, 100.0f);
    view.direction = {0.0f, -1.0f, 0.0f};
    view.tick = 77;
    return view;
}

TEST(RoofRemovalMarks, EyeAndLookAtInOneTileMarkThePlayersTileAndThatTileOnly)
{
    RoofRig rig;
    rig.Flag(1, 10, 10, 0x4);
    rig.Flag(1, 11, 10, 0x4);  // a neighbour: no walk reaches it
    roof::RoofView view = WalkView(2);
    view.lookAt = Vector3{10 * 512.0f + 100.0f, 0.0f, 10 * 512.0f + 400.0f};
    EXPECT_EQ(rig.Apply(view), 4);
    EXPECT_TRUE(rig.scene->hiddenArea.active);
    EXPECT_EQ(rig.Seeds(), (std::vector<Seed>{{1, 5, 5}, {1, 10, 10}}));

    RoofRig close;
    close.Flag(1, 10, 10, 0x4);
    view.close = true;
    EXPECT_EQ(close.Apply(view), 4);
    EXPECT_TRUE(close.Seeds().empty());
}

TEST(RoofRemovalMarks, TheWalkHandsOverItsRoofTilesOnThePlayersLevelInOrder)
{
    // Every tile of square (0, 0) a roof on level 1; level 0 and 2 roofs elsewhere do not count.
    RoofRig rig;
    for (int32_t x = 0; x < 64; ++x) {
        for (int32_t z = 0; z < 64; ++z) rig.Flag(1, x, z, 0x4 | 0x8);
    }
    const roof::RoofView view = WalkView(2);
    EXPECT_EQ(rig.Apply(view), 4);
    std::vector<Seed> expected = {{1, 5, 5}, {1, 10, 10}, {1, 15, 12}};
    for (const Tile& t : Walk(10, 10, 15, 12)) expected.push_back({1, t.first, t.second});
    EXPECT_EQ(rig.Seeds().size(), 20u);
    EXPECT_EQ(rig.Seeds(), expected);

    // Only (12, 12) and (14, 10) are roofs on level 1; (13, 11) is one on level 0 and (11, 10)
    // has the bridge bit only.
    RoofRig some;
    some.Flag(1, 12, 12, 0x4);
    some.Flag(1, 14, 10, 0x4 | 0x2);
    some.Flag(0, 13, 11, 0x4);
    some.Flag(1, 11, 10, 0x2);
    some.Flag(2, 11, 11, 0x4);
    EXPECT_EQ(some.Apply(view), 4);
    EXPECT_EQ(some.Seeds(), (std::vector<Seed>{{1, 5, 5}, {1, 10, 10}, {1, 15, 12}, {1, 12, 12}, {1, 14, 10}}));
}

TEST(RoofRemovalMarks, TheCloseTestKeepsTheLookAtTileAndTheFirstRoofOnly)
{
    RoofRig rig;
    rig.Flag(1, 12, 12, 0x4);
    rig.Flag(1, 14, 10, 0x4);
    roof::RoofView view = WalkView(2);
    view.close = true;
    EXPECT_EQ(rig.Apply(view), 4);
    EXPECT_EQ(rig.Seeds(), (std::vector<Seed>{{1, 15, 12}, {1, 12, 12}}));
}

TEST(RoofRemovalMarks, AFixedPlaceIsTheOnlyTileAndAWalkOffTheGridMarksNothingOnIt)
{
    RoofRig rig;
    rig.Flag(1, 12, 12, 0x4);
    roof::RoofView view = WalkView(2);
    view.focusLevel = 2;
    view.focusX = 300;
    view.focusZ = 301;
    EXPECT_EQ(rig.Apply(view), 4);
    EXPECT_EQ(rig.Seeds(), (std::vector<Seed>{{2, 300, 301}}));

    // Eye and look-at in the absent square (1, 0): only the unconditional tiles.
    RoofRig off;
    view = WalkView(2);
    view.eye = At(70, 10);
    view.lookAt = At(74, 11);
    EXPECT_EQ(off.Apply(view), 4);
    EXPECT_EQ(off.Seeds(), (std::vector<Seed>{{1, 5, 5}, {1, 70, 10}, {1, 74, 11}}));
}

TEST(RoofRemovalLevels, ModeThreeFollowsTheBridgeTheRoofAndTheLookAt)
{
    struct Case {
        const char* name;
        uint8_t eyeFlags;
        uint8_t lookAtFlags;
        float eyeY;
        Vector3 direction;
        int32_t expected;
    };
    // Level 3's ground is at 1000. acos(0.95) = 0.3176 is below pi/8 = 0.3927, acos(0.9) = 0.4510
    // above it.
    const float s95 = std::sqrt(1.0f - 0.95f * 0.95f), s90 = std::sqrt(1.0f - 0.9f * 0.9f);
    const Case cases[] = {
        {"under a bridge", 0x2, 0, 999.0f, {0, -1, 0}, 1},
        {"on the bridge's ground", 0x2, 0, 1000.0f, {0, -1, 0}, 3},
        {"over a bridge", 0x2, 0, 1001.0f, {0, -1, 0}, 3},
        {"bridge before roof", 0x2 | 0x4, 0, 5000.0f, {s90, -0.9f, 0}, 3},
        {"roof, steep view", 0x4, 0, 5000.0f, {s95, -0.95f, 0}, 3},
        {"roof, tilted view", 0x4, 0, 5000.0f, {s90, -0.9f, 0}, 1},
        {"roof, looking up", 0x4, 0, 5000.0f, {0, 1, 0}, 1},
        {"other flags", 0x8 | 0x1, 0, 5000.0f, {s90, -0.9f, 0}, 3},
        {"no bits", 0, 0, 5000.0f, {s90, -0.9f, 0}, 3},
        {"roof at the look-at", 0, 0x4, 5000.0f, {0, -1, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoofRig rig;
        rig.Flag(1, 10, 10, c.eyeFlags);
        rig.Flag(1, 15, 12, c.lookAtFlags);
        rig.Flag(2, 10, 10, 0x4);  // another level's roof does not count
        roof::RoofView view = WalkView(3);
        view.eye.y = c.eyeY;
        view.direction = c.direction;
        EXPECT_EQ(rig.Apply(view), c.expected);
        EXPECT_FALSE(rig.scene->hiddenArea.active);
        EXPECT_TRUE(rig.Seeds().empty());
    }
}

TEST(RoofRemovalLevels, ModeThreeWithoutAGroundTheFixedPlaceOrADetachedView)
{
    RoofRig rig;
    rig.Flag(1, 10, 10, 0x4);
    rig.Flag(1, 40, 40, 0x4);
    roof::RoofView view = WalkView(3);
    view.direction = {0.6f, -0.8f, 0.0f};
    EXPECT_EQ(rig.Apply(view), 1);

    // The eye off the grid or in the absent square: 3.
    view.eye = At(-3, 10, 5000.0f);
    EXPECT_EQ(rig.Apply(view), 3);
    view.eye = At(70, 10, 5000.0f);
    EXPECT_EQ(rig.Apply(view), 3);

    // A fixed place: W whatever the camera.
    view.focusSet = true;
    EXPECT_EQ(rig.Apply(view), 1);

    // Detached: the tile of the camera's world position decides, before the fixed place.
    view.detached = true;
    view.worldPosition = At(40, 40, 9000.0f);
    EXPECT_EQ(rig.Apply(view), 1);
    view.worldPosition = At(41, 40, 9000.0f);
    EXPECT_EQ(rig.Apply(view), 4);
    view.worldPosition = At(100, 40, 9000.0f);  // absent square: no flags
    EXPECT_EQ(rig.Apply(view), 4);
    view.worldPosition = At(40, 40, 9000.0f);
    view.cameraKnown = false;  // no position: no flags
    EXPECT_EQ(rig.Apply(view), 4);
    view.cameraKnown = true;

    // A scene without a square grid: 3 (W with the fixed place).
    auto empty = std::make_shared<WorldScene>();
    view = WalkView(3);
    EXPECT_EQ(roof::ApplyRoofRemoval(empty.get(), view), 3);
    view.focusSet = true;
    EXPECT_EQ(roof::ApplyRoofRemoval(empty.get(), view), 1);
}

TEST(RoofRemovalLevels, ModeOneGivesThePlayersLevelAndNoPlayerGivesFourEverywhere)
{
    for (int32_t level : {0, 2, 3}) {
        roof::RoofView view = WalkView(1);
        view.playerLevel = level;
        EXPECT_EQ(roof::ApplyRoofRemoval(nullptr, view), level);
        RoofRig rig;
        EXPECT_EQ(rig.Apply(view), level);
        EXPECT_FALSE(rig.scene->hiddenArea.active);
    }
    for (int32_t mode : {0, 2, 3, 7, -1}) {
        SCOPED_TRACE(mode);
        roof::RoofView view = WalkView(mode);
        EXPECT_EQ(roof::ApplyRoofRemoval(nullptr, view), 4) << "no scene";
        view.hasLocalPlayer = false;
        RoofRig rig;
        for (int32_t x = 0; x < 64; ++x) rig.Flag(1, x, 10, 0x4 | 0x2);
        rig.scene->hiddenArea.active = mode != 2;
        EXPECT_EQ(rig.Apply(view), 4);
        EXPECT_TRUE(rig.Seeds().empty());
        EXPECT_EQ(rig.scene->hiddenArea.active, mode == 2) << "the switch follows the preference";
    }
    roof::RoofView view = WalkView(1);
    view.hasLocalPlayer = false;
    EXPECT_EQ(roof::ApplyRoofRemoval(nullptr, view), 4);
}

TEST(RoofRemovalLevels, TileFlagsReadMinusOneOffTheGridAndInAbsentSquares)
{
    RoofRig rig;
    rig.Flag(2, 63, 0, 0x96);
    EXPECT_EQ(roof::TileFlags(*rig.scene, 2, 63, 0), 0x96);
    EXPECT_EQ(roof::TileFlags(*rig.scene, 2, 64, 0), -1);   // square (1, 0) is absent
    EXPECT_EQ(roof::TileFlags(*rig.scene, 2, -1, 0), -1);   // square -1
    EXPECT_EQ(roof::TileFlags(*rig.scene, 2, 0, 128), -1);  // beyond the grid
    EXPECT_EQ(roof::TileFlags(*rig.scene, 4, 1, 1), -1);    // a level the ground does not hold
    EXPECT_EQ(roof::TileOf(-100.0f), 0);                    // toward zero
    EXPECT_EQ(roof::TileOf(-600.0f), -1);
    EXPECT_EQ(roof::TileOf(1023.9f), 1);
    EXPECT_EQ(roof::TileOf(NAN), -roof::kFarTile);
    EXPECT_EQ(roof::TileOf(1.0e30f), roof::kFarTile);
}

}  // namespace
}  // namespace mrv

// The scene's hidden area over fixture tile-flag grids: each fixture's commands build the scene
// and run its updates here, and go to hidden_area_expected.py, whose flood fill gives the
// expected count, rectangles, visit mask and stamped tiles.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/RoofRemoval.h"
#include "client/scene/world/WorldScene.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using Tile = std::tuple<int32_t, int32_t, int32_t>;  // level, x, z

struct AreaState {
    int32_t stamp = 0, count = 0;
    std::vector<std::array<int32_t, 4>> rects;
    std::set<Tile> visits, hidden, stamped;
};

AreaState Expected(const std::string& commands)
{
    // One file per process: the cases may run side by side.
    const std::string path = testing::TempDir() + "hidden_area_fixture_" + std::to_string(getpid()) + ".txt";
    FILE* out = std::fopen(path.c_str(), "w");
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return {};
    std::fputs((commands + "dump\n").c_str(), out);
    std::fclose(out);
    int status = -1;
    struct Remove {
        const std::string& path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{path};
    std::istringstream in(test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                               "/tests/hidden_area_expected.py < " + path,
                                           &status));
    EXPECT_EQ(status, 0);
    AreaState state;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string op;
        words >> op;
        if (op == "stamp") {
            std::string countWord;
            words >> state.stamp >> countWord >> state.count;
        } else if (op == "rect") {
            int32_t level = 0;
            std::array<int32_t, 4> r{};
            words >> level >> r[0] >> r[1] >> r[2] >> r[3];
            state.rects.push_back(r);
        } else {
            int32_t level = 0, x = 0, z = 0;
            words >> level >> x >> z;
            (op == "visit" ? state.visits : op == "stamped" ? state.stamped : state.hidden).insert({level, x, z});
        }
    }
    return state;
}

// The scene built from the same commands, after its updates.
struct FixtureScene {
    std::shared_ptr<WorldScene> scene = std::make_shared<WorldScene>();

    explicit FixtureScene(const std::string& commands) { Run(commands); }
    void Run(const std::string& commands)
    {
        scene->hiddenAreaEnabled = true;
        std::istringstream in(commands);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string op;
            words >> op;
            std::vector<int32_t> a;
            for (int64_t v; words >> v;) a.push_back(int32_t(v));
            if (op == "grid") {
                scene->SetGridBounds(a[0], a[1], a[2], a[3]);
                for (int32_t x = a[0]; x <= a[2]; ++x) {
                    for (int32_t z = a[1]; z <= a[3]; ++z) AddSquare(x, z);
                }
            } else if (op == "missing") {
                scene->MutableCell(a[0], a[1])->square = nullptr;
            } else if (op == "focus-square") {
                scene->focusSquareX = a[0];
                scene->focusSquareZ = a[1];
            } else if (op == "flag") {
                MapSquare* square = scene->FindSquare(a[1], a[2]);
                ASSERT_NE(square, nullptr) << line;
                (*square->newestGround->tileFlags[size_t(a[0])])[size_t((a[1] & 63) + 1)][size_t((a[2] & 63) + 1)] =
                    uint8_t(a[3]);
            } else if (op == "update") {
                scene->UpdateHiddenArea(a[0], a[1], a[2], a[3]);
            }
        }
    }
    void AddSquare(int32_t x, int32_t z)
    {
        auto square = std::make_shared<MapSquare>(nullptr, nullptr, x, z, nullptr);
        auto ground = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
        for (int i = 0; i < 4; ++i) {
            ground->tileFlags.push_back(std::make_shared<TileByteGrid>(66, std::vector<uint8_t>(66, 0)));
            ground->heights.push_back(std::make_shared<HeightGrid>(66, std::vector<int32_t>(66, 0)));
        }
        square->newestGround = ground;
        scene->MutableCell(x, z)->square = square;
    }
    AreaState State() const
    {
        AreaState state;
        state.stamp = scene->HiddenAreaStamp();
        state.count = scene->hiddenArea.markedTiles;
        for (const auto& r : scene->hiddenArea.bounds) state.rects.push_back({r[0], r[1], r[2], r[3]});
        const std::array<int32_t, 4>& w = scene->hiddenAreaWindow;
        const HiddenAreaMask& mask = scene->HiddenAreaVisits();
        for (int32_t level = 0; level < 4; ++level) {
            // One tile past each side of the window too: those must read as outside.
            for (int32_t x = w[0] - 1; x <= w[2]; ++x) {
                for (int32_t z = w[1] - 1; z <= w[3]; ++z) {
                    const bool inside = x >= w[0] && x < w[2] && z >= w[1] && z < w[3];
                    if (inside && mask.TestBit(level, x, z) != 0) state.visits.insert({level, x, z});
                }
            }
            const std::array<int32_t, 4> sw = scene->HiddenAreaSquareWindow();
            const TileVisibilityGrid* tiles = scene->hiddenArea.tiles;
            for (int32_t x = sw[0] * 64 - 2; x < (sw[1] + 1) * 64 + 2; ++x) {
                for (int32_t z = sw[2] * 64 - 2; z < (sw[3] + 1) * 64 + 2; ++z) {
                    if (scene->IsTileHidden(level, x, z)) state.hidden.insert({level, x, z});
                    if (tiles == nullptr || state.count <= 0 || state.stamp == 0) continue;
                    const int32_t* cell = const_cast<TileVisibilityGrid*>(tiles)->StampAt(level, x, z);
                    if (cell != nullptr && *cell == state.stamp) state.stamped.insert({level, x, z});
                }
            }
        }
        return state;
    }
};

// A covered 6 x 4 building on level 0 around the focus, a tile of it drawn on level 0 for level
// 2, two tiles reached only diagonally, and a bridge on level 1 reading level 0's flags.
const char* const kBuilding =
    "grid 0 0 2 2\nfocus-square 1 1\n"
    "flag 0 90 90 4\nflag 0 91 90 4\nflag 0 92 90 4\nflag 0 93 90 4\nflag 0 94 90 4\nflag 0 95 90 4\n"
    "flag 0 90 91 4\nflag 0 91 91 4\nflag 0 92 91 4\nflag 0 93 91 4\nflag 0 94 91 4\nflag 0 95 91 4\n"
    "flag 0 90 92 4\nflag 0 91 92 4\nflag 0 92 92 4\nflag 0 93 92 4\nflag 0 94 92 4\nflag 0 95 92 4\n"
    "flag 0 90 93 4\nflag 0 91 93 4\nflag 0 92 93 4\nflag 0 93 93 4\nflag 0 94 93 4\nflag 0 95 93 4\n"
    "flag 2 92 92 8\n"
    "flag 0 96 94 4\nflag 0 97 95 4\n"
    "flag 0 89 94 4\nflag 0 89 93 0\n";

struct Case {
    const char* name;
    std::string commands;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class HiddenArea : public testing::TestWithParam<Case> {};

TEST_P(HiddenArea, EqualsTheReferenceFill)
{
    const Case& c = GetParam();
    const AreaState want = Expected(c.commands);
    const AreaState got = FixtureScene(c.commands).State();
    EXPECT_EQ(got.stamp, want.stamp);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.rects, want.rects);
    EXPECT_EQ(got.visits, want.visits);
    EXPECT_EQ(got.hidden, want.hidden);
    EXPECT_EQ(got.stamped, want.stamped);
    EXPECT_EQ(size_t(got.count), got.stamped.size()) << "one stamped cell per count";
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, HiddenArea,
    testing::Values(
        Case{"building", std::string(kBuilding) + "update 7 0 92 91\n"},
        // The same from level 1 over a bridge: level 1 reads level 0's cover, levels 2 and 3 marked.
        Case{"bridge", std::string(kBuilding) + "flag 1 92 91 2\nflag 1 91 91 2\nupdate 7 1 92 91\n"},
        // Focus on level 3: the fill walks level 3 but marks no level.
        Case{"level3", "grid 0 0 2 2\nfocus-square 1 1\nflag 3 100 100 4\nflag 3 101 100 4\nupdate 9 3 100 100\n"},
        // Stamp 0 after a stamped fill: a rebuild that only marks the visit mask.
        Case{"stamp0", std::string(kBuilding) + "update 7 0 92 91\nupdate 0 0 92 91\n"},
        // A focus without bit 0x4 after a stamp change: the cleared state.
        Case{"uncovered", std::string(kBuilding) + "update 7 0 92 91\nupdate 8 0 80 80\n"},
        // Two fills with one stamp add up; the second focus lies in another building.
        Case{"twofills", std::string(kBuilding) + "flag 0 120 120 4\nflag 0 121 121 4\nupdate 7 0 92 91\n"
                                                  "update 7 0 120 120\n"},
        // A covered row from the focus to beyond the window's last column (fx + 127).
        Case{"windowedge", [] {
                 std::string s = "grid 0 0 4 4\nfocus-square 1 1\n";
                 for (int x = 100; x <= 240; ++x) s += "flag 0 " + std::to_string(x) + " 70 4\n";
                 for (int z = 60; z <= 240; ++z) s += "flag 0 150 " + std::to_string(z) + " 4\n";
                 return s + "update 3 0 100 70\n";
             }()},
        // A covered block across the tile window's edge at x 192 (squares 3.. are outside it),
        // with an absent square in the grid.
        Case{"tilewindow", [] {
                 std::string s = "grid 0 0 4 2\nmissing 2 2\nfocus-square 1 1\n";
                 for (int x = 185; x <= 200; ++x) {
                     for (int z = 120; z <= 124; ++z) s += "flag 0 " + std::to_string(x) + " " + std::to_string(z) + " 4\n";
                 }
                 return s + "update 11 0 186 122\n";
             }()}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(HiddenAreaRules, HandPickedEdges)
{
    // Focus on level 3: nothing stamped.
    FixtureScene top("grid 0 0 2 2\nfocus-square 1 1\nflag 3 100 100 4\nupdate 9 3 100 100\n");
    EXPECT_EQ(top.scene->hiddenArea.markedTiles, 0);
    // The window: 255 tiles wide, its last row and column outside.
    FixtureScene edge("grid 0 0 6 2\nfocus-square 1 1\nupdate 3 0 100 70\n");
    EXPECT_EQ(edge.scene->hiddenAreaWindow, (std::array<int32_t, 4>{-28, -58, 227, 197}));
    EXPECT_EQ(edge.scene->HiddenAreaVisits().TestBit(0, 226, 196), 0);
    EXPECT_EQ(edge.scene->HiddenAreaVisits().TestBit(0, 227, 100), 1);
    EXPECT_EQ(edge.scene->HiddenAreaVisits().TestBit(0, 100, 197), 1);
    // Disabled: nothing changes, not even the stamp.
    FixtureScene off("grid 0 0 2 2\nfocus-square 1 1\n");
    off.scene->hiddenAreaEnabled = false;
    off.scene->UpdateHiddenArea(4, 0, 90, 90);
    EXPECT_EQ(off.scene->HiddenAreaStamp(), 0);
    EXPECT_EQ(off.scene->hiddenArea.tiles, nullptr);
}

TEST(HiddenAreaRules, RoofRemovalModeTwoGrowsTheAreaFromTheFixedPlace)
{
    FixtureScene rig{std::string(kBuilding)};
    roof::RoofView view;
    view.removeRoof = 2;
    view.hasLocalPlayer = true;
    view.focusLevel = 0;
    view.focusX = 92;
    view.focusZ = 91;
    view.tick = 21;
    EXPECT_EQ(roof::ApplyRoofRemoval(rig.scene.get(), view), 4);
    EXPECT_TRUE(rig.scene->hiddenAreaEnabled);
    EXPECT_TRUE(rig.scene->IsTileHidden(1, 92, 91));
    EXPECT_TRUE(rig.scene->IsTileHidden(2, 92, 92)) << "drawn on level 0 for level 2: level 1's stamp";
    EXPECT_TRUE(rig.scene->IsTileHidden(3, 92, 92));
    EXPECT_FALSE(rig.scene->IsTileHidden(0, 92, 91)) << "the focus level itself";
    // Mode 0 switches the area off; the next update leaves the stamp as it was.
    view.removeRoof = 0;
    roof::ApplyRoofRemoval(rig.scene.get(), view);
    EXPECT_FALSE(rig.scene->hiddenAreaEnabled);
    rig.scene->UpdateHiddenArea(22, 0, 92, 91);
    EXPECT_EQ(rig.scene->HiddenAreaStamp(), 21);
}

}  // namespace
}  // namespace mrv

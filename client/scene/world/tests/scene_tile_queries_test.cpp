// The scene's tile queries on a hand-built grid of squares: flags, group bytes, the hidden flag
// under bridges, drawn levels, the highest flagged level, tile visibility and the hidden-area
// mask, with levels outside 0..3 reading as outside.
#include <gtest/gtest.h>

#include <memory>

#include "client/scene/world/MapSquare.h"
#include "client/scene/world/SceneTileQueries.h"

namespace mrv {
namespace {

// A grid of squares (10..11, 20): (10, 20) with ready ground, (11, 20) an empty cell.
struct GridRig {
    // The view keeps reading this world, so it is declared first and destroyed last.
    EntityWorld world;
    SquareGridView view{&world};
    std::shared_ptr<MapSquare> square = std::make_shared<MapSquare>(nullptr, nullptr, 10, 20, nullptr);

    GridRig()
    {
        // Each level's grids are 66 by 66: the square's 64 by 64 tiles with a border of one on
        // every side, so tile t sits at index t + 1.
        auto ground = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
        for (int i = 0; i < 4; ++i) {
            ground->tileFlags.push_back(std::make_shared<TileByteGrid>(66, std::vector<uint8_t>(66, 0)));
            ground->tileGroups.push_back(std::make_shared<TileByteGrid>(66, std::vector<uint8_t>(66, 0)));
        }
        square->newestGround = ground;
        // The bounds are inclusive, two columns by one row, and are set before a cell is asked
        // for. Cell (11, 20) gets no square.
        world.SetGridBounds(10, 20, 11, 20);
        world.MutableCell(10, 20)->square = square;
    }
    // World tile of square (10, 20)'s tile (x, z).
    static int32_t X(int32_t x) { return 10 * 64 + x; }
    // Z(4) is 20 * 64 + 4 = 1284. Offsets outside 0..63 step into the neighbours: X(64) = 704 is
    // the first tile of square 11, X(-1) = 639 the last of square 9.
    static int32_t Z(int32_t z) { return 20 * 64 + z; }
    // Replaces the whole byte, so bits from an earlier call at the same tile are gone unless
    // passed again.
    void Flag(int32_t level, int32_t x, int32_t z, uint8_t bits)
    {
        (*square->newestGround->tileFlags[size_t(level)])[size_t(x + 1)][size_t(z + 1)] = bits;
    }
};

TEST(SceneTileQueries, FlagsAndGroupBytes)
{
    GridRig rig;
    rig.Flag(2, 3, 4, 0x91);
    EXPECT_EQ(rig.view.GetTileFlags(2, GridRig::X(3), GridRig::Z(4)), 0x91);
    // A cell in the grid without a square gives 0, while a place outside the grid, or a view
    // without a world, gives -1.
    EXPECT_EQ(rig.view.GetTileFlags(2, GridRig::X(64 + 3), GridRig::Z(4)), 0);  // empty cell
    EXPECT_EQ(rig.view.GetTileFlags(2, GridRig::X(-1), GridRig::Z(4)), -1);     // square 9
    EXPECT_EQ(rig.view.GetTileFlags(2, GridRig::X(3), GridRig::Z(64)), -1);
    SquareGridView none;
    EXPECT_EQ(none.GetTileFlags(0, 0, 0), -1);

    (*rig.square->newestGround->tileGroups[1])[4][6] = 0x33;
    rig.square->newestGround->wantedDetail = 0;  // read whether ready or not
    // Index [4][6] less the border is tile (3, 5).
    EXPECT_EQ(rig.view.GetTileGroupByte(1, GridRig::X(3), GridRig::Z(5)), 0x33);
    EXPECT_EQ(rig.view.GetTileGroupByte(4, GridRig::X(3), GridRig::Z(5)), -1);
    EXPECT_EQ(rig.view.GetTileGroupByte(-1, GridRig::X(3), GridRig::Z(5)), -1);
    // Unlike the flags, group bytes read 0 outside the grid as well as in an empty cell; -1 is for
    // a square that has no group grid for the level.
    EXPECT_EQ(rig.view.GetTileGroupByte(1, GridRig::X(64), GridRig::Z(5)), 0);
    EXPECT_EQ(rig.view.GetTileGroupByte(1, 0, 0), 0);
    rig.square->newestGround->tileGroups[1].reset();
    EXPECT_EQ(rig.view.GetTileGroupByte(1, GridRig::X(3), GridRig::Z(5)), -1);
}

TEST(SceneTileQueries, HiddenFlagUnderBridges)
{
    GridRig rig;
    const int32_t x = GridRig::X(7), z = GridRig::Z(9);
    // Bit 0x2 on level 1 makes the tile a bridge, and levels 1 and 2 then read the flags one level
    // down. Bit 0x4 is the one the query returns as 0 or 1.
    rig.Flag(1, 7, 9, 0x2 | 0x4);
    rig.Flag(0, 7, 9, 0x2);
    EXPECT_EQ(rig.view.GetTileFlagBit4(2, x, z), 1);  // level 2 reads level 1
    EXPECT_EQ(rig.view.GetTileFlagBit4(1, x, z), 0);  // level 1 reads level 0
    EXPECT_EQ(rig.view.GetTileFlagBit4(0, x, z), 0);  // level 0 never shifts
    rig.Flag(0, 7, 9, 0x4);
    EXPECT_EQ(rig.view.GetTileFlagBit4(0, x, z), 1);
    EXPECT_EQ(rig.view.GetTileFlagBit4(1, x, z), 1);
    EXPECT_EQ(rig.view.GetTileFlagBit4(1, GridRig::X(64), z), 0);
    EXPECT_EQ(rig.view.GetTileFlagBit4(5, x, z), 0);  // a level without flags
    EXPECT_TRUE(rig.view.IsBridge(x, z));
    EXPECT_EQ(rig.world.GetBridgeFlag(x, z), 1);
    EXPECT_FALSE(rig.view.IsBridge(x + 1, z));
    EXPECT_FALSE(rig.view.IsBridge(GridRig::X(64 + 7), z));  // empty cell
    EXPECT_FALSE(rig.view.IsBridge(GridRig::X(-1), z));      // outside
    rig.Flag(1, 7, 9, 0x4 | 0x1);                             // no bridge bit
    EXPECT_FALSE(rig.view.IsBridge(x, z));
    EXPECT_EQ(rig.view.GetTileFlagBit4(1, x, z), 1);  // level 1 reads itself
    // Puts the bridge back for the area search, which goes through the same shift.
    rig.Flag(1, 7, 9, 0x2 | 0x4);

    EXPECT_EQ(rig.view.FindHighestFlaggedLevel(4, GridRig::X(0), GridRig::Z(0), 64, 64), 2);  // level 2 reads the flagged level 1
    GridRig plain;
    // 4 means that no level has the flag.
    EXPECT_EQ(plain.view.FindHighestFlaggedLevel(4, GridRig::X(0), GridRig::Z(0), 64, 64), 4);
    plain.Flag(0, 63, 63, 0x4);
    EXPECT_EQ(plain.view.FindHighestFlaggedLevel(4, GridRig::X(0), GridRig::Z(0), 64, 64), 0);
    // The sizes are tile counts: 63 along x covers 0..62 and misses the flagged tile at 63.
    EXPECT_EQ(plain.view.FindHighestFlaggedLevel(4, GridRig::X(0), GridRig::Z(0), 63, 64), 4);
    // The first argument is an exclusive bound on the levels. With 0 even the flagged level 0 is
    // not searched, and the answer is still 4, so it is not the argument handed back.
    EXPECT_EQ(plain.view.FindHighestFlaggedLevel(0, GridRig::X(0), GridRig::Z(0), 64, 64), 4);
    EXPECT_EQ(plain.view.FindHighestFlaggedLevel(4, GridRig::X(0), GridRig::Z(0), 64, 0), 4);
}

TEST(SceneTileQueries, DrawnLevels)
{
    GridRig rig;
    const int32_t x = GridRig::X(1), z = GridRig::Z(2);
    // The first argument is the level drawn, the second the tile's own. Bit 0x2 on level 1 draws
    // this tile on level 0.
    rig.Flag(1, 1, 2, 0x2);
    EXPECT_TRUE(rig.view.IsTileOnLevel(0, 1, x, z));
    EXPECT_FALSE(rig.view.IsTileOnLevel(1, 1, x, z));
    // Without 0x2 there is no bridge now; 0x8 on the tile's own level lowers it instead.
    rig.Flag(1, 1, 2, 0x8);
    EXPECT_TRUE(rig.view.IsTileOnLevel(0, 1, x, z));
    EXPECT_FALSE(rig.view.IsTileOnLevel(1, 1, x, z));
    rig.Flag(0, 1, 2, 0x2);  // no shift on level 0
    EXPECT_TRUE(rig.view.IsTileOnLevel(0, 0, x, z));
    EXPECT_TRUE(rig.view.IsTileOnLevel(2, 2, x, z));
    EXPECT_FALSE(rig.view.IsTileOnLevel(1, 2, x, z));
    // Where the flags read -1 the tile counts as on whichever level is asked, here 3 for a tile of
    // level 1. An empty cell reads 0 and so keeps to its own level.
    EXPECT_TRUE(rig.view.IsTileOnLevel(3, 1, GridRig::X(-1), z));       // outside
    EXPECT_TRUE(rig.view.IsTileOnLevel(3, 3, GridRig::X(64), z));       // empty cell
    EXPECT_FALSE(rig.view.IsTileOnLevel(2, 3, GridRig::X(64), z));
    EXPECT_TRUE(rig.view.IsTileOnLevel(3, 7, x, z));                    // flags -1
    SquareGridView none;
    EXPECT_TRUE(none.IsTileOnLevel(1, 0, 0, 0));
}

TEST(SceneTileQueries, TileVisibility)
{
    GridRig rig;
    TileVisibilityGrid visible;
    visible.view = &rig.view;
    visible.firstX = GridRig::X(0);
    visible.firstZ = GridRig::Z(0);
    // The window is 192 tiles a side, three squares, with exclusive ends. It reaches past the two
    // squares of the grid.
    visible.endX = visible.firstX + 192;
    visible.endZ = visible.firstZ + 192;
    const int32_t x = GridRig::X(5), z = GridRig::Z(6);
    *visible.StampAt(2, x, z) = 40;
    *visible.StampAt(2, visible.endX - 1, z) = 40;
    EXPECT_FALSE(visible.IsTileVisible(2, x, z));  // no frame stamp, no count yet
    visible.frameStamp = 40;
    EXPECT_FALSE(visible.IsTileVisible(2, x, z));
    // A tile is visible when its stamp equals the frame's, and only once the count is no longer 0.
    visible.count = 1;
    EXPECT_TRUE(visible.IsTileVisible(2, x, z));
    EXPECT_FALSE(visible.IsTileVisible(1, x, z));
    // This tile is x = 831, in square 12 outside the grid. Its flags read -1, which has the 0x8
    // bit set, yet the level is not lowered and the level-2 stamp counts.
    EXPECT_TRUE(visible.IsTileVisible(2, visible.endX - 1, z));
    EXPECT_FALSE(visible.IsTileVisible(2, visible.endX, z));
    EXPECT_FALSE(visible.IsTileVisible(2, x, visible.endZ));
    EXPECT_FALSE(visible.IsTileVisible(2, visible.firstX - 1, z));
    rig.Flag(2, 5, 6, 0x8);  // level 2 with 0x8 reads the level-1 stamps
    // The level-2 stamp is still 40, but level 1 has none here yet.
    EXPECT_FALSE(visible.IsTileVisible(2, x, z));
    *visible.StampAt(1, x, z) = 40;
    EXPECT_TRUE(visible.IsTileVisible(2, x, z));
    for (int32_t level : {-1, 4, 31, 100}) EXPECT_FALSE(visible.IsTileVisible(level, x, z)) << level;
    // Null for a level outside 0..3, so the direct writes above must stay within the levels and
    // the window.
    EXPECT_EQ(visible.StampAt(4, x, z), nullptr);
}

TEST(SceneTileQueries, HiddenAreaMask)
{
    HiddenAreaMask mask;
    // The window is 1000..1255 by 2000..2255, the ends exclusive. Inside it a bit is 0 until set;
    // outside it everything reads 1, as hidden.
    mask.Reset(1000, 2000, 1256, 2256);
    EXPECT_EQ(mask.TestBit(0, 1000, 2000), 0);
    mask.SetBit(2, 1000, 2000);
    mask.SetBit(0, 1255, 2255);
    EXPECT_EQ(mask.TestBit(2, 1000, 2000), 1);
    EXPECT_EQ(mask.TestBit(1, 1000, 2000), 0);
    EXPECT_EQ(mask.TestBit(0, 1255, 2255), 1);
    // One point just past each of the four sides.
    for (auto [x, z] : {std::pair{1256, 2100}, std::pair{1100, 2256}, std::pair{999, 2100}, std::pair{1100, 1999}}) {
        EXPECT_EQ(mask.TestBit(0, x, z), 1) << x << "," << z;
        mask.SetBit(0, x, z);  // changes nothing inside
    }
    // Looks for stray bits left by the writes outside. x takes 1000 to 1255 in steps of 51 and z
    // 2000 to 2222 in steps of 37, so the bit set at (1255, 2255) is never sampled.
    for (int32_t x = 1000; x < 1256; x += 51) {
        for (int32_t z = 2000; z < 2256; z += 37) {
            if (x != 1000 || z != 2000) {
                EXPECT_EQ(mask.TestBit(0, x, z), 0) << x << "," << z;
            }
        }
    }
    for (int32_t level : {-1, 4, 33}) {
        EXPECT_EQ(mask.TestBit(level, 1100, 2100), 1) << level;
        mask.SetBit(level, 1100, 2100);
    }
    // The writes to levels -1, 4 and 33 must not have landed in a real level at the same tile.
    for (int32_t level = 0; level < 4; ++level) EXPECT_EQ(mask.TestBit(level, 1100, 2100), 0) << level;
    // Moves the window to 0..255 on both axes, so the 1 at (1000, 2000) now comes from lying
    // outside, not from the bit set there before.
    mask.Reset(0, 0, 256, 256);
    EXPECT_EQ(mask.TestBit(2, 1000, 2000), 1);  // outside the new window
    EXPECT_EQ(mask.TestBit(0, 0, 0), 0);
}

}  // namespace
}  // namespace mrv

// A square's tile data: the ground height query against height_reference.py, flat squares,
// height offsets and their rectangles, tile flags at the border, the scene's ground query over
// newest and previous ground entities, and the bridge rule of the render level.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "client/scene/world/MapSquare.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Both axes have 66 entries because index i stands for coordinate i - 1: the square's 64 tiles
// need corners 0 to 64, and corner -1 adds a border.
std::shared_ptr<HeightGrid> Grid(int32_t fill = 0)
{
    return std::make_shared<HeightGrid>(66, std::vector<int32_t>(66, fill));
}

// Uses the same layout as the height grid, so tile (x, z) sits at [x + 1][z + 1] and the
// neighbouring tiles at -1 and 64 have entries too.
std::shared_ptr<TileByteGrid> Flags()
{
    return std::make_shared<TileByteGrid>(66, std::vector<uint8_t>(66, 0));
}

// A ready ground entity with four levels of height grids and flag grids.
std::shared_ptr<MapSquareGeometryEntity> Ground()
{
    // A fresh entity counts as ready. Tests make one look unfinished by setting wantedDetail to
    // something other than its builtDetail.
    auto ground = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
    for (int i = 0; i < 4; ++i) {
        ground->heights.push_back(Grid());
        ground->tileFlags.push_back(Flags());
    }
    return ground;
}

// Takes corner coordinates, not indices: (-1, -1) lands in [0][0] and 64 in [65]. Anything further
// out is dropped, so callers may pass tx + 1 without checking the edge first.
void SetCorner(HeightGrid& grid, int32_t x, int32_t z, int32_t h)
{
    if (x + 1 >= 0 && x + 1 < 66 && z + 1 >= 0 && z + 1 < 66) grid[size_t(x + 1)][size_t(z + 1)] = h;
}

TEST(MapSquareTileData, HeightsMatchReference)
{
    // Starts at a failing value, so a run that never sets the status cannot pass the check below.
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/height_reference.py", &status));
    ASSERT_EQ(status, 0);
    auto ground = Ground();
    HeightGrid& grid = *ground->heights[2];
    int cases = 0;
    // Each record holds a position, four corner heights and the expected result. The loop ends
    // when the next position can't be read, and a case is counted only after its checks have
    // passed.
    for (int32_t lx, lz; out >> lx >> lz; ++cases) {
        int32_t c[4], want;
        out >> c[0] >> c[1] >> c[2] >> c[3] >> want;
        // A tile is 512 units wide, so lx = 1300 falls in tile 2, between corners 2 and 3.
        const int32_t tx = lx / 512, tz = lz / 512;
        // The one grid serves all cases. The corners around the queried tile are rewritten each
        // time, so heights left by earlier records don't affect the result. The order is the near
        // corner, +x, +z, then both.
        SetCorner(grid, tx, tz, c[0]);
        SetCorner(grid, tx + 1, tz, c[1]);
        SetCorner(grid, tx, tz + 1, c[2]);
        SetCorner(grid, tx + 1, tz + 1, c[3]);
        int32_t height = 0;
        ASSERT_EQ(ground->GetHeight(height, 2, lx, lz, false, 0), ArchiveStatus::Ready) << lx << " " << lz;
        ASSERT_EQ(height, want) << lx << " " << lz;
    }
    // Without this count, empty or shortened output would end the loop early and still pass.
    EXPECT_EQ(cases, 10000);
}

TEST(MapSquareTileData, CornersFlatSquaresAndSurface)
{
    auto ground = Ground();
    SetCorner(*ground->heights[0], 2, 0, 700);
    SetCorner(*ground->heights[0], 0, 0, 3);
    SetCorner(*ground->heights[0], 1, 0, -6);
    int32_t h = 0;
    // 1024 is exactly corner 2, so its height comes back unblended.
    EXPECT_EQ(ground->GetHeight(h, 0, 1024, 0, false, 0), ArchiveStatus::Ready);
    EXPECT_EQ(h, 700);
    // 256 is half a tile, so corners 0 and 1 weigh the same.
    ground->GetHeight(h, 0, 256, 0, false, 0);
    EXPECT_EQ(h, -1);  // (3 + -6) / 2 toward zero
    // Level 0 with the surface flag reads the upper surface; without one there it is missing.
    EXPECT_EQ(ground->GetHeight(h, 0, 1024, 0, true, 0), ArchiveStatus::Missing);
    EXPECT_EQ(h, -1);
    ground->upperSurface = Grid(44);
    ground->GetHeight(h, 0, 1024, 0, true, 0);
    EXPECT_EQ(h, 44);
    ground->GetHeight(h, 1, 1024, 0, true, 0);  // other levels ignore the flag
    EXPECT_EQ(h, 0);
    EXPECT_EQ(ground->GetHeight(h, 4, 0, 0, false, 0), ArchiveStatus::Missing);
    EXPECT_EQ(ground->GetHeight(h, -1, 0, 0, false, 0), ArchiveStatus::Missing);
    // The grid reaches only corner -1, at -512, and this position is more than two tiles before
    // the square.
    EXPECT_EQ(ground->GetHeight(h, 0, -1025, 0, false, 0), ArchiveStatus::Missing);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(ground->GetHeight(h, 0, 40000, 0, false, 0), ArchiveStatus::Missing);  // past the border
    ground->flat = true;
    for (int32_t level = -1; level < 5; ++level) {
        // Reset on each pass so that the 0 must come from the call. A flat square reports Missing
        // with height 0, for invalid levels too, whereas the other Missing answers give -1.
        h = 9;
        EXPECT_EQ(ground->GetHeight(h, level, 1024, 0, false, 0), ArchiveStatus::Missing);
        EXPECT_EQ(h, 0);
    }
}

TEST(MapSquareTileData, HeightOffsets)
{
    auto ground = Ground();
    int32_t h = 0;
    ground->GetHeight(h, 1, 5 * 512 + 100, 6 * 512, false, 2);
    EXPECT_EQ(h, 0);  // no offset grid yet
    EXPECT_EQ(ground->OffsetLevelsHeld(), 0);
    ground->AddTileCounts(1, 5, 6, 1, 1, -5, 7);
    // The first add creates the offset storage for all four levels, not just the one it touches.
    EXPECT_EQ(ground->OffsetLevelsHeld(), 4);
    struct Case {
        int32_t kind, want;
    };
    // The terrain here is 0, so the result is the offset alone: kind 1 picks the first value, kind
    // 2 the second, and 0 and 3 add nothing.
    for (const Case c : {Case{0, 0}, Case{1, -5}, Case{2, 7}, Case{3, 0}}) {
        ground->GetHeight(h, 1, 5 * 512 + 100, 6 * 512, false, c.kind);
        EXPECT_EQ(h, c.want) << c.kind;
    }
    // Corner -1 clamps to tile 0.
    ground->AddTileCounts(0, 0, 0, 1, 1, 11, 0);
    ground->GetHeight(h, 0, -100, 0, false, 1);
    EXPECT_EQ(h, 11);

    auto counts = Ground();
    counts->AddTileCounts(0, 1, 1, 1, 1, 3, 9);
    // Beside this positive first value the second one, 9, is not stored. With the negative first
    // value below, both are kept.
    EXPECT_EQ(counts->TileOffsets(0, 1, 1), (std::array<int16_t, 2>{3, 0}));
    counts->AddTileCounts(0, 2, 2, 1, 1, -2, 9);
    EXPECT_EQ(counts->TileOffsets(0, 2, 2), (std::array<int16_t, 2>{-2, 9}));
    // Subtracting takes the same rectangle and values as the add it undoes, which brings the tile
    // back to zero.
    counts->SubtractTileCounts(0, 2, 2, 1, 1, -2, 9);
    EXPECT_EQ(counts->TileOffsets(0, 2, 2), (std::array<int16_t, 2>{0, 0}));
    // Ten tiles from x = 60 would reach 69, so only 60 to 63 are changed.
    counts->AddTileCounts(3, 60, 0, 10, 1, 4, 0);
    for (int32_t x = 56; x < 64; ++x) EXPECT_EQ(counts->TileOffsets(3, x, 0)[0], x >= 60 ? 4 : 0) << x;
    EXPECT_EQ(counts->TileOffsets(3, 60, 1)[0], 0);
    counts->AddTileCounts(2, 0, 0, 1, 1, 32767, 0);
    counts->AddTileCounts(2, 0, 0, 1, 1, 1, 0);  // 16-bit wrap
    EXPECT_EQ(counts->TileOffsets(2, 0, 0)[0], -32768);
    for (int32_t level : {4, -1}) counts->AddTileCounts(level, 0, 0, 1, 1, 5, 0);  // ignored
    // Four tiles from x = -3 end at 0 and five from z = -3 end at 1, so (0, 0) and (0, 1) change
    // while (1, 0) does not.
    counts->AddTileCounts(1, -3, -3, 4, 5, 6, 0);  // the part inside the square only
    EXPECT_EQ(counts->TileOffsets(1, 0, 0)[0], 6);
    EXPECT_EQ(counts->TileOffsets(1, 0, 1)[0], 6);
    EXPECT_EQ(counts->TileOffsets(1, 1, 0)[0], 0);
    // An empty or negative width changes nothing.
    for (int32_t width : {0, -1}) counts->AddTileCounts(1, 30, 30, width, 1, 6, 0);
    counts->AddTileCounts(1, 64, 0, 1, 1, 6, 0);
    EXPECT_EQ(counts->TileOffsets(1, 30, 30)[0], 0);
}

TEST(MapSquareTileData, TileFlagsAndLevelHeights)
{
    MapSquare square(nullptr, nullptr, 2, 3, nullptr);
    // Having no ready ground gives 0, which differs from the -1 returned further down for a tile
    // or level out of range.
    EXPECT_EQ(square.GetTileFlags(0, 5, 5), 0);  // no ground entity
    EXPECT_EQ(square.GetLevelHeights(0), nullptr);
    square.newestGround = Ground();
    square.newestGround->wantedDetail = 0;  // building
    EXPECT_EQ(square.GetTileFlags(0, 5, 5), 0);
    square.previousGround = Ground();
    (*square.previousGround->tileFlags[1])[0][0] = 0x55;
    (*square.previousGround->tileFlags[1])[65][65] = 0x66;
    EXPECT_EQ(square.GetTileFlags(1, -1, -1), 0x55);
    EXPECT_EQ(square.GetTileFlags(1, 64, 64), 0x66);
    // Tiles -1 and 64 are still answered from the border; -2 and 65 lie beyond it.
    EXPECT_EQ(square.GetTileFlags(1, -2, 0), -1);
    EXPECT_EQ(square.GetTileFlags(1, 0, -2), -1);
    EXPECT_EQ(square.GetTileFlags(1, 65, 0), -1);
    EXPECT_EQ(square.GetTileFlags(4, 0, 0), -1);
    EXPECT_EQ(square.GetTileFlags(-1, 0, 0), -1);
    // This compares pointers, so the caller gets the entity's own grid rather than a copy.
    EXPECT_EQ(square.GetLevelHeights(2), square.previousGround->heights[2]);
    EXPECT_EQ(square.GetLevelHeights(4), nullptr);
    // Offsets go to the newest entity only.
    square.AddTileCounts(0, 1, 1, 1, 1, 8, 0);
    // The newest entity collects offsets even while it is building, although flags and heights are
    // still read from the previous one.
    EXPECT_EQ(square.newestGround->TileOffsets(0, 1, 1)[0], 8);
    EXPECT_EQ(square.previousGround->OffsetLevelsHeld(), 0);
    square.SubtractTileCounts(0, 1, 1, 1, 1, 8, 0);
    EXPECT_EQ(square.newestGround->TileOffsets(0, 1, 1)[0], 0);
}

TEST(MapSquareTileData, SquareHeightPrefersTheReadyEntity)
{
    MapSquare square(nullptr, nullptr, 0, 0, nullptr);
    int32_t h = 5;
    EXPECT_EQ(square.GetHeight(h, 0, 0, 0, false, 0), ArchiveStatus::Pending);
    EXPECT_EQ(h, -1);
    square.previousGround = Ground();
    square.previousGround->heights[0] = Grid(120);
    square.newestGround = Ground();
    square.newestGround->heights[0] = Grid(900);
    square.newestGround->wantedDetail = 2;  // still building
    EXPECT_EQ(square.GetHeight(h, 0, 100, 100, false, 0), ArchiveStatus::Ready);
    EXPECT_EQ(h, 120);
    // While the newest entity is unfinished, a level the previous one lacks is reported as
    // Pending. Once the newest is ready, the same query gives Missing.
    EXPECT_EQ(square.GetHeight(h, 7, 100, 100, false, 0), ArchiveStatus::Pending);  // previous has no level 7
    square.newestGround->wantedDetail = square.newestGround->builtDetail;
    square.GetHeight(h, 0, 100, 100, false, 0);
    EXPECT_EQ(h, 900);
    EXPECT_EQ(square.GetHeight(h, 7, 100, 100, false, 0), ArchiveStatus::Missing);
}

TEST(MapSquareTileData, SceneGroundQueryAndRenderLevel)
{
    auto world = std::make_shared<EntityWorld>();
    world->SetGridBounds(1, 1, 2, 2);
    auto square = std::make_shared<MapSquare>(nullptr, world, 1, 1, nullptr);
    square->previousGround = Ground();
    square->previousGround->heights[0] = Grid(321);
    square->newestGround = Ground();
    square->newestGround->wantedDetail = 3;  // rebuilding
    (*square->previousGround->tileFlags[1])[5 + 1][7 + 1] = 0x2;
    SquareCell* cell = world->MutableCell(1, 1);
    ASSERT_NE(cell, nullptr);
    cell->square = square;
    cell->status = ArchiveStatus::Ready;
    world->squaresInRange.push_back({1, 1, 0});

    // A square spans 64 * 512 = 32768 units, so x = 100 lies in square 0, outside the bounds set
    // above.
    const GroundHeightResult outside = GetGroundHeightAt(world.get(), 0, 100, 40000, 0, 0);
    EXPECT_EQ(outside.status, ArchiveStatus::Missing);
    EXPECT_EQ(outside.height, 0);
    // Scene positions include the square's origin; inside square (1, 1) this is local (1000,
    // 2000).
    const GroundHeightResult inside = GetGroundHeightAt(world.get(), 0, 32768 + 1000, 32768 + 2000, 0, 0);
    EXPECT_EQ(inside.status, ArchiveStatus::Ready);
    EXPECT_EQ(inside.height, 321);

    SceneEntity entity(nullptr, world, kEntityNpc, 0);
    // The 0x2 flag on level 1 at tile (5, 7) raises the result to 1. It is set only on the
    // previous ground, which is the one read during the rebuild. Tile (6, 7) has no flag and gives
    // 0.
    EXPECT_EQ(entity.GetRenderLevelAt(32768 + 5 * 512 + 10, 32768 + 7 * 512 + 10), 1);
    EXPECT_EQ(entity.GetRenderLevelAt(32768 + 6 * 512, 32768 + 7 * 512), 0);
    // The world's cell holds the square, and the square was built with that world. Emptying the
    // cell keeps the two from holding on to each other after the test.
    cell->square.reset();
}

// The scene query answers with the ready newest entity's own status, and with Pending for a
// listed slot whose square is not there yet.
TEST(MapSquareTileData, SceneGroundQueryAnswersTheReadyEntitysStatus)
{
    auto world = std::make_shared<EntityWorld>();
    world->SetGridBounds(1, 1, 2, 2);
    auto square = std::make_shared<MapSquare>(nullptr, world, 1, 1, nullptr);
    square->newestGround = Ground();
    SquareCell* cell = world->MutableCell(1, 1);
    ASSERT_NE(cell, nullptr);
    cell->square = square;
    cell->status = ArchiveStatus::Ready;
    world->squaresInRange.push_back({1, 1, 0});
    // This slot is in range but has no square, so a query there must not rely on the pointer being
    // set.
    SquareCell* empty = world->MutableCell(2, 1);
    ASSERT_NE(empty, nullptr);
    empty->status = ArchiveStatus::Pending;
    world->squaresInRange.push_back({2, 1, 0});

    const int32_t x = 32768 + 1000, z = 32768 + 2000;
    struct Case {
        const char* what;
        bool flat;
        int32_t level;
        int32_t x;
        // Statuses are pointers to fixed objects, so comparing them checks identity.
        const ArchiveStatus* status;
        int32_t height;
    };
    const Case cases[] = {
        {"terrain", false, 0, x, ArchiveStatus::Ready, 0},
        {"a square without terrain", true, 0, x, ArchiveStatus::Missing, 0},
        {"a level without heights", false, 7, x, ArchiveStatus::Missing, -1},
        {"a listed slot without its square", false, 0, 2 * 32768 + 1000, ArchiveStatus::Pending, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every case, so the flat one does not carry over into those after it.
        square->newestGround->flat = c.flat;
        const GroundHeightResult got = GetGroundHeightAt(world.get(), c.level, c.x, z, 0, 0);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.height, c.height);
    }
    cell->square.reset();
}

}  // namespace
}  // namespace mrv

// World addressing against the reference table of addressing_reference.py: squares, tiles and
// local positions with each conversion's rounding, packed tile positions, content groups, square
// node origins and the chunk remapping of assembled squares.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "client/renderer/core/WorldCoordinates.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Runs the Python script and checks each line it prints. A line is a kind word, then the inputs,
// then the expected results, and the kind selects the functions under test.
TEST(WorldCoordinates, MatchesReferenceTable)
{
    // Starts at a failing value, so a run that never reports a status does not pass.
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/addressing_reference.py", &status));
    ASSERT_EQ(status, 0);
    int lines = 0;
    for (std::string line; std::getline(out, line); ++lines) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        SCOPED_TRACE(line);
        if (kind == "split") {
            int32_t x, square, tile, local;
            in >> x >> square >> tile >> local;
            EXPECT_EQ(world::SquareOf(x), square);
            EXPECT_EQ(world::TileInSquare(x), tile);
            EXPECT_EQ(world::LocalOf(x), local);
        } else if (kind == "height") {
            int32_t x, square, local;
            in >> x >> square >> local;
            EXPECT_EQ(world::SplitForHeight(x).square, square);
            EXPECT_EQ(world::SplitForHeight(x).local, local);
        } else if (kind == "entity") {
            float p;
            int32_t square, tile;
            in >> p >> square >> tile;
            EXPECT_EQ(world::SplitEntityPosition(p).square, square);
            EXPECT_EQ(world::SplitEntityPosition(p).tile, tile);
        } else if (kind == "pack") {
            int32_t level, tx, tz;
            uint32_t packed;
            in >> level >> tx >> tz >> packed;
            EXPECT_EQ(world::PackTilePosition(level, tx, tz), packed);
            // Points inside a tile must pack like the tile itself. For tz = 3 the z is 3 * 512 +
            // 511 = 2047, still short of 2048, where tile 4 begins.
            EXPECT_EQ(world::PackWorldPosition(level, tx * 512.0f + 100.5f, tz * 512.0f + 511.0f), packed);
            EXPECT_EQ(world::PackedLevel(packed), level);
            EXPECT_EQ(world::PackedTileX(packed), tx);
            EXPECT_EQ(world::PackedTileZ(packed), tz);
        } else if (kind == "group") {
            int32_t x, z, group;
            in >> x >> z >> group;
            EXPECT_EQ(world::SquareGroupId(x, z), group);
        } else if (kind == "node") {
            int32_t x, z, ox, oy, oz;
            in >> x >> z >> ox >> oy >> oz;
            const world::SquareOrigin origin = world::SquareNodeOrigin(x, z);
            EXPECT_EQ(origin.x, ox);
            EXPECT_EQ(origin.y, oy);
            EXPECT_EQ(origin.z, oz);
        } else if (kind == "remap") {
            int32_t sx, sz, r, cx, cz, tx, tz;
            float px, pz;
            in >> sx >> sz >> r >> cx >> cz >> tx >> tz >> px >> pz;
            const auto remapped = SquareChunkTemplate::RemapTile(sx, sz, r, cx, cz);
            EXPECT_EQ(remapped.tileX, tx);
            EXPECT_EQ(remapped.tileZ, tz);
            // Local positions are compared without a tolerance, so the table has to print values
            // that read back to exactly the same float.
            EXPECT_EQ(remapped.localX, px);
            EXPECT_EQ(remapped.localZ, pz);
        } else {
            // A kind this test does not know fails instead of being skipped, so a new sort of row
            // needs a branch here.
            ADD_FAILURE() << "unknown line";
        }
    }
    // Catches a script that exits with 0 after printing too little. Adding or removing a row means
    // changing this count.
    EXPECT_EQ(lines, 40);
}

TEST(WorldCoordinates, ChunkTemplateCells)
{
    SquareChunkTemplate chunks;
    EXPECT_EQ(chunks.CellAt(0, 0, 0)->sourceLevel, -1);
    chunks.CellAt(2, 3, 4)->sourceLevel = 1;
    // The array has a border of one cell in x and z that CellAt hides: CellAt(2, 3, 4) is
    // cells[2][3 + 1][4 + 1].
    EXPECT_EQ(chunks.cells[2][4][5].sourceLevel, 1);
    EXPECT_EQ(chunks.CellAt(4, 0, 0), nullptr);
    EXPECT_EQ(chunks.CellAt(-1, 0, 0), nullptr);
    EXPECT_EQ(chunks.CellAt(0, 8, 0), nullptr);
    // Under that offset z = -1 would land on a border cell that exists in the array, yet CellAt
    // still refuses it.
    EXPECT_EQ(chunks.CellAt(0, 0, -1), nullptr);
}

}  // namespace
}  // namespace mrv

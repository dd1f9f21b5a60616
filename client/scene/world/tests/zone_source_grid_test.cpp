// Zone source grids from instance maps and from placement records against python3's reference
// of the same rules, cell by cell.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/config/ZoneEnvironmentTable.h"
#include "client/config/records/EnvironmentTypes.h"
#include "client/scene/ChunkGridSource.h"
#include "client/renderer/core/WorldCoordinates.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Runs a Python script that prints one case per line and checks that the two ZoneSourceGrid
// builders reach the same integers. The test reads a case's inputs from the line, builds a grid
// and flattens it with Grid, while Rest collects the numbers after the bar as the expected list.
// The order in which Grid writes its values is therefore part of the format shared with the
// script: cells, count of squares, squares, instanced flag.
std::vector<int64_t> Grid(const ZoneSourceGrid& g)
{
    std::vector<int64_t> out;
    for (const auto& level : g.cells) {
        for (const auto& row : level) {
            for (const SquareChunkCell& cell : row) {
                if (cell.sourceLevel < 0) {
                    // A cell without a source still takes five numbers, and its other fields are
                    // left out of the comparison.
                    out.insert(out.end(), {-1, 0, 0, 0, 0});
                } else {
                    out.insert(out.end(), {cell.sourceLevel, cell.sourceZoneX, cell.sourceZoneZ, cell.rotation,
                                           cell.sourceIndex});
                }
            }
        }
    }
    out.push_back(int64_t(g.sourceSquares.size()));
    for (const auto& [x, z] : g.sourceSquares) out.insert(out.end(), {x, z});
    out.push_back(g.instanced);
    return out;
}

std::vector<int64_t> Rest(std::istringstream& in)
{
    std::vector<int64_t> out;
    for (int64_t v; in >> v;) out.push_back(v);
    return out;
}

TEST(ZoneSourceGridTest, BuildersMatchReference)
{
    int status = -1;
    const std::string text = test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/zone_grid_reference.py 11 200", &status);
    ASSERT_EQ(status, 0);
    std::istringstream lines(text);
    int instanceCases = 0, placementCases = 0, unbuilt = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string kind, bar;
        in >> kind;
        ZoneSourceGrid grid;
        // Stale contents must not survive a build.
        grid.sourceSquares = {{99, 99}};
        grid.cells[0][0][0].sourceLevel = 3;
        // The flag is the last number Grid writes, so a start value that a builder failed to
        // replace would show there.
        grid.instanced = kind == "I" ? 0 : 1;
        std::vector<int64_t> got;
        if (kind == "I") {
            int32_t sx, sz, bx, bz, rows, cols;
            in >> sx >> sz >> bx >> bz >> rows >> cols;
            ChunkGridSource map(rows, cols);
            // References come level by level, then row by row: a map of 2 rows and 3 columns takes
            // 4 * 2 * 3 = 24 numbers.
            for (int32_t level = 0; level < 4; ++level) {
                for (int32_t r = 0; r < rows; ++r) {
                    for (int32_t c = 0; c < cols; ++c) {
                        int32_t ref;
                        in >> ref;
                        map.Set(level, r, c, ref);
                    }
                }
            }
            ZoneSourceGrid::BuildFromInstanceMap(grid, map, bx, bz, sx, sz);
            got = Grid(grid);
            ++instanceCases;
        } else {
            ASSERT_EQ(kind, "P");
            int32_t sx, sz, hasTable;
            uint32_t key;
            in >> sx >> sz >> key >> hasTable;
            EnvironmentPlacementType record(nullptr, 0);
            record.zoneKey = key;
            ZoneEnvironmentTable table;
            // With hasTable at 0 nothing is read here, and the next number on the line is already
            // the count of copies.
            for (size_t i = 0; hasTable && i < 64; ++i) in >> table.keys[i];
            int32_t copies, refs;
            in >> copies;
            for (int32_t i = 0; i < copies; ++i) {
                EnvironmentPosition from, to;
                in >> from.level >> from.x >> from.z >> to.level >> to.x >> to.z;
                record.squareCopies[from] = to;
            }
            in >> refs;
            for (int32_t i = 0; i < refs; ++i) {
                EnvironmentPosition at;
                ZoneRef ref;
                in >> at.level >> at.x >> at.z >> ref;
                record.zoneReferences[at] = ref;
            }
            const bool built = ZoneSourceGrid::BuildFromPlacement(grid, record, hasTable ? &table : nullptr, sx, sz);
            got = Grid(grid);
            // The expected list starts with the build result, and the grid is compared even when
            // the build answers false.
            got.insert(got.begin(), built ? 1 : 0);
            unbuilt += built ? 0 : 1;
            ++placementCases;
        }
        in >> bar;
        // The bar shows that exactly the inputs were consumed; one number too many or too few
        // fails here, before the lists are compared.
        ASSERT_EQ(bar, "|");
        const std::vector<int64_t> want = Rest(in);
        ASSERT_EQ(got, want) << line.substr(0, 80);
    }
    // Without these counts, empty output from the script would run no case and still pass.
    EXPECT_EQ(instanceCases, 100);
    EXPECT_EQ(placementCases, 101);
    EXPECT_GE(unbuilt, 1) << "the last case matches no rule";
}

}  // namespace
}  // namespace mrv

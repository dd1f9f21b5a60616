// The cell grid's search, scan memory, release and resize, and the layout choice for a device.
#include <gtest/gtest.h>

#include "client/renderer/materials/AtlasCellGrid.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

// Dimension 256, border 2, cells of 16 texels (preset 0).
AtlasCellGrid MakeGrid(int32_t border = 2, int32_t cellsPerRow = 256)
{
    // Preset 0 supplies the 16-texel cells; only the first border width and the cells per row are
    // overridden, and both must be set before Init, which sizes the grid from the layout.
    TextureAtlasLayout layout = TextureAtlasLayout::Preset(0);
    layout.m_borderCells[0] = border;
    layout.m_cellsPerRow = cellsPerRow;
    AtlasCellGrid grid;
    grid.Init(layout, nullptr, 0);
    return grid;
}

// A position counted in cells, as the grid reports it; multiply by 16 for texels.
struct Pos {
    uint32_t x, y;
};

TEST(AtlasCellGrid, InitSizesTheGridAndItsTexture)
{
    AtlasCellGrid grid = MakeGrid();
    EXPECT_EQ(grid.Dimension(), 256u);
    EXPECT_EQ(grid.CellCount(), 65536u);
    EXPECT_EQ(grid.AllocatedCells(), 65536u);
    // 256 cells of 16 texels give 4096. Preset 0's level shift of 2 is not applied here, unlike in
    // TextureSide, which gives 1024 for the same preset.
    EXPECT_EQ(grid.TextureSize(), 4096);
    // 64 texels are 4 cells, plus a border of 2 cells on both sides: 4 + 2 * 2 = 8.
    EXPECT_EQ(grid.Span(64), 8u);
    AtlasCellGrid odd = MakeGrid(2, 100);  // 1600 texels round up
    EXPECT_EQ(odd.TextureSize(), 2048);
    // A grid without cells has no texture size, and a search in it must fail cleanly with an
    // invalid region.
    AtlasCellGrid none = MakeGrid(2, 0);
    EXPECT_EQ(none.TextureSize(), -1);
    EXPECT_FALSE(none.FindFreeSquare(64).IsValid());
}

TEST(AtlasCellGrid, ScanMemoryFollowsRunsOfOneSize)
{
    AtlasCellGrid grid = MakeGrid();
    // Each step: (size, expected x, y) after the previous steps.
    struct Step {
        const char* what;
        int32_t size;
        Pos at;
    };
    // The steps share one grid, so their order matters. A 64-texel region spans 8 cells and a
    // 32-texel one 2 + 4 = 6, so the fourth step occupies columns 24 to 29 and the fifth lands at
    // 30.
    const Step steps[] = {
        {"first of a run", 64, {0, 0}},
        {"a repeat skips past the last success", 64, {8, 0}},
        {"and again", 64, {16, 0}},
        {"another size starts at (0, 0) and skips the run", 32, {24, 0}},
        {"the run's size after another size rescans from (0, 0)", 64, {30, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const AtlasRegion r = grid.Allocate(s.size, 7);
        ASSERT_TRUE(r.IsValid());
        EXPECT_EQ(r.x, s.at.x);
        EXPECT_EQ(r.y, s.at.y);
        EXPECT_EQ(r.size, s.size);
        EXPECT_EQ(grid.LastSize(), s.size);
        // The memory holds where the last success was placed, not the next free column; the search
        // does the skipping.
        EXPECT_EQ(grid.LastX(), s.at.x);
    }
    // Every cell of a span carries the region's size and flag 1.
    EXPECT_EQ(grid.Cell(15, 7).size, 64);
    // (15, 7) is the far corner of the second region, which covers columns 8 to 15 and rows 0 to
    // 7. (15, 8) lies just below it and must still be empty.
    EXPECT_EQ(grid.Cell(15, 7).flag, 1);
    EXPECT_EQ(grid.Cell(15, 7).ownerId, 7);
    EXPECT_EQ(grid.Cell(15, 8).size, 0);
}

TEST(AtlasCellGrid, FreeingMovesTheMemoryBackOrClearsIt)
{
    AtlasCellGrid grid = MakeGrid();
    const AtlasRegion a = grid.Allocate(64, 1);
    const AtlasRegion b = grid.Allocate(64, 2);
    const AtlasRegion c = grid.Allocate(64, 3);
    ASSERT_EQ(c.x, 16u);
    // The freed region has the remembered size, so the memory moves back from column 16 to 8. Left
    // at 16, it would make the next search for 64 start beyond the hole.
    grid.Free(b);
    EXPECT_EQ(grid.LastSize(), 64);
    EXPECT_EQ(grid.LastX(), 8u);
    EXPECT_EQ(grid.Cell(9, 1).size, 0);
    const AtlasRegion again = grid.Allocate(64, 4);
    EXPECT_EQ(again.x, b.x);
    EXPECT_EQ(again.y, b.y);

    // A region of another size clears the memory: the next request scans from (0, 0).
    const AtlasRegion small = grid.Allocate(32, 5);
    ASSERT_TRUE(small.IsValid());
    grid.Allocate(64, 6);  // memory: 64 at the end of the run
    grid.Free(small);
    // Size 0 stands for no memory, because the freed 32 differs from the remembered 64.
    EXPECT_EQ(grid.LastSize(), 0);
    const AtlasRegion reuse = grid.Allocate(32, 7);
    EXPECT_EQ(reuse.x, small.x);
    (void)a;
}

TEST(AtlasCellGrid, A64TexelRegionFits32ToARowAnd1024ToTheGrid)
{
    // With a span of 8, the 256 x 256 cells hold 32 x 32 regions. Index 33, for example, goes to
    // (8, 8): rows fill from left to right, then downwards.
    AtlasCellGrid grid = MakeGrid();
    for (int i = 0; i < 1024; ++i) {
        const AtlasRegion r = grid.Allocate(64, i);
        ASSERT_TRUE(r.IsValid()) << i;
        EXPECT_EQ(r.x, uint32_t(i % 32) * 8u);
        EXPECT_EQ(r.y, uint32_t(i / 32) * 8u);
    }
    // Saved before the failing request so that the checks below can show it changed nothing.
    const int32_t lastSize = grid.LastSize();
    const uint32_t lastX = grid.LastX();
    const AtlasRegion full = grid.Allocate(64, 2000);
    EXPECT_FALSE(full.IsValid());
    EXPECT_EQ(full.x, AtlasRegion::kNone);
    EXPECT_EQ(full.y, AtlasRegion::kNone);
    EXPECT_EQ(full.size, 0);
    EXPECT_EQ(grid.LastSize(), lastSize);  // a failure leaves the memory
    EXPECT_EQ(grid.LastX(), lastX);
}

TEST(AtlasCellGrid, ZeroBordersPackEdgeToEdge)
{
    // Without borders a 64-texel region spans just 4 cells, so a grid of 8 x 8 cells takes exactly
    // four: (0, 0), (4, 0), (0, 4) and (4, 4). The fifth request finds no room.
    AtlasCellGrid grid = MakeGrid(0, 8);
    for (uint32_t i = 0; i < 4; ++i) {
        const AtlasRegion r = grid.Allocate(64, 0);
        ASSERT_TRUE(r.IsValid());
        EXPECT_EQ(r.x, (i % 2) * 4);
        EXPECT_EQ(r.y, (i / 2) * 4);
    }
    EXPECT_FALSE(grid.Allocate(64, 0).IsValid());
}

TEST(AtlasCellGrid, ResizeWithTheSameCountEmptiesUnlessKeeping)
{
    struct Case {
        uint32_t flags;
        bool kept;
    };
    // Each case needs a fresh grid with one region at (0, 0), since a resize may empty it. Flags 6
    // keep the cells, while 2 alone does not.
    for (const Case c : {Case{0, false}, Case{6, true}, Case{2, false}, Case{1, false}}) {
        SCOPED_TRACE(c.flags);
        AtlasCellGrid grid = MakeGrid();
        grid.Allocate(64, 1);
        grid.ResizeCells(grid.CellCount(), c.flags);
        EXPECT_EQ(grid.Cell(0, 0).size != 0, c.kept);
    }
    AtlasCellGrid grid = MakeGrid();
    grid.ResizeCells(100, 0);  // another count without flag 1: nothing
    EXPECT_EQ(grid.AllocatedCells(), 65536u);
    grid.Allocate(64, 1);
    // Growing with both flags carries the old cells over and leaves the added ones empty, hence
    // the checks of the first and the last cell.
    grid.ResizeCells(70000, AtlasCellGrid::kReallocate | AtlasCellGrid::kKeepContents);
    EXPECT_EQ(grid.AllocatedCells(), 70000u);
    EXPECT_EQ(grid.Cells()[0].size, 64);
    EXPECT_EQ(grid.Cells()[69999].size, 0);
    // A count of zero is the exception to the rule above: it drops the cells even without flags,
    // and later searches fail.
    grid.ResizeCells(0, 0);
    EXPECT_EQ(grid.AllocatedCells(), 0u);
    EXPECT_FALSE(grid.FindFreeSquare(64).IsValid());
}

TEST(TextureAtlasLayout, PresetsAndTheirChoiceForADevice)
{
    struct Case {
        const char* what;
        int32_t tier;
        GpuVendor vendor;
        bool s3tc, etc2;
        int32_t maxTexture;
        int32_t preset;
        int32_t side;
    };
    // The side is cells per row times 16, shifted right by the preset's level shift: 4096 >> 2 =
    // 1024 for preset 0, 4096 >> 1 = 2048 for preset 1, and 512 * 16 = 8192 for preset 3. While
    // the side exceeds the device maximum, the choice steps down one preset, stopping at 0 even if
    // 1024 is still too large.
    const Case cases[] = {
        {"tier 0 with S3TC", 0, GpuVendor::Amd, true, false, 16384, 1, 2048},
        {"tier 0 with ETC2 only", 0, GpuVendor::Amd, false, true, 16384, 1, 2048},
        {"tier 0 without compression", 0, GpuVendor::Amd, false, false, 16384, 0, 1024},
        {"tier 3 of vendor 1", 3, GpuVendor::Intel, true, false, 16384, 2, 4096},
        {"tier 4", 4, GpuVendor::Nvidia, true, false, 16384, 3, 8192},
        {"tier 4 with a 4096 maximum steps down", 4, GpuVendor::Nvidia, true, false, 4096, 2, 4096},
        {"a 1024 maximum steps down to 0", 4, GpuVendor::Nvidia, true, false, 1024, 0, 1024},
        {"never below preset 0", 4, GpuVendor::Nvidia, true, false, 512, 0, 1024},
    };
    // One device serves all cases, so each case sets every field that the choice is tested
    // against.
    RenderDevice_OGL device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device.m_videoMemoryLevel = c.tier;
        device.m_gpuVendor = c.vendor;
        device.m_hasS3TC = c.s3tc;
        device.m_hasETC2 = c.etc2;
        device.m_maxTextureSize = c.maxTexture;
        // Entries 0 to 3 receive the presets and entry 4 the chosen layout.
        TextureAtlasLayout row[5];
        EXPECT_EQ(TextureAtlasLayout::SelectForDevice(row, &device), c.preset);
        EXPECT_EQ(row[4].TextureSide(), c.side);
        EXPECT_EQ(row[4].m_cellsPerRow, c.preset == 3 ? 512 : 256);
    }
    TextureAtlasLayout row[5];
    TextureAtlasLayout::SelectForDevice(row, &device);
    // Each row lists the fields in the order in which got collects them below. Presets 0 to 2
    // differ only in the last one, the level shift; preset 3 also doubles the cells per row.
    const int32_t expected[4][9] = {{16, 256, 2, 2, 5, 5, 4, 4, 2}, {16, 256, 2, 2, 5, 5, 4, 4, 1},
                                    {16, 256, 2, 2, 5, 5, 4, 4, 0}, {16, 512, 2, 2, 5, 5, 4, 4, 0}};
    for (int i = 0; i < 4; ++i) {
        const TextureAtlasLayout& l = row[i];
        const int32_t got[9] = {l.m_cellSize, l.m_cellsPerRow, l.m_borderCells[0], l.m_borderCells[1],
                                l.m_levelLimits[0], l.m_levelLimits[1], l.m_levelLimitsAlt[0], l.m_levelLimitsAlt[1],
                                l.m_levelShift};
        for (int f = 0; f < 9; ++f) EXPECT_EQ(got[f], expected[i][f]) << "preset " << i << " field " << f;
    }
}

}  // namespace
}  // namespace mrv

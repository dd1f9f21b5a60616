// The ground job's worker half after the grids: raised-surface regions over bridges, one ground
// renderable per level and the water of level 0's tiles.
#include <algorithm>
#include <cmath>
#include <deque>

#include "client/assets/MapSquareGeometryJob.h"
#include "client/renderer/ground/GroundTileBuilders.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/ground/GroundTypes.h"
#include "core/container/Packet.h"

namespace mrv {
namespace {

constexpr int kSide = GroundLevelGrid::kSide;
// Regions leave out the grid's last row and column, which keep the region they were built with.
constexpr int kRegionSide = 65;
// Must stay a power of two, 2 to the 9th: the surface lookup masks with kCellSize - 1 and shifts
// by 9.
constexpr int kCellSize = 512;
constexpr int32_t kTileSize = 512;

bool IsEmptyFullTile(const GroundCellLayer& base) {
    // A missing builder does not count as a full tile, so such a cell is not treated as empty.
    return base.texture == -1 && base.builder != nullptr && base.builder->Shape() == 0;
}

// Square-local position (x + 16383 or z + 16383) to its grid row or column.
int GridIndex(int32_t local) { return std::clamp(local / kCellSize + 1, 0, kSide - 1); }

// Level 0's top height at a vertex, bilinear over its cell's corners in integer steps.
int32_t SurfaceAt(const GroundLevelGrid& grid, int32_t lx, int32_t lz) {
    // The + 1 in the index skips the border row. A local x of 1000 falls in row 2 with 488 of 512
    // parts towards row 3. At the far edge the next corner is clamped to the last one, which makes
    // the surface flat there.
    const int r = GridIndex(lx);
    const int c = GridIndex(lz);
    const int r1 = std::min(r + 1, kSide - 1);
    const int c1 = std::min(c + 1, kSide - 1);
    const int32_t fx = lx & (kCellSize - 1);
    const int32_t fz = lz & (kCellSize - 1);
    const auto& top = grid.topHeights;
    // Blends along x on both z sides first, then between the two results: corners 0 and 512 at fx
    // 128 give 128.
    const int32_t a = (top[r][c] * (kCellSize - fx) + top[r1][c] * fx) >> 9;
    const int32_t b = (top[r][c1] * (kCellSize - fx) + top[r1][c1] * fx) >> 9;
    return (a * (kCellSize - fz) + b * fz) >> 9;
}

// Raises the channel to the power 2.2 and cuts off the fraction, so 0 and 255 stay and 128 becomes
// 55.
uint8_t LinearChannel(uint32_t c) { return uint8_t(std::pow(double(c) / 255.0, 2.2) * 255.0); }

}  // namespace

SharedObjectPool<GroundWaterSurface>& GroundWaterSurfacePool() {
    static SharedObjectPool<GroundWaterSurface> pool("GroundWaterSurface", 32);
    return pool;
}

// Looks down from level for the highest raised-surface flag, then up from it for the nearest level
// with a grid, whose cell alone gives the answer. A flag on the top level yields false because
// nothing can lie above it, and level -1, which labelling passes for level 0, yields false too.
bool MapSquareGeometryTask::HasSurfaceAboveBridge(int level, int row, int column) const {
    if (level < 0 || row < 0 || column < 0 || row >= kSide || column >= kSide) return false;
    int bridge = -1;
    for (int l = std::min(level, kGroundLevels - 1); l >= 0; --l) {
        const GroundLevelGrid* grid = m_levelGrids[l].get();
        if (grid != nullptr && (grid->tileFlags[row][column] & kRaisedSurfaceTileFlag) != 0) {
            bridge = l;
            break;
        }
    }
    if (bridge < 0 || bridge > 2) return false;
    for (int above = bridge + 1; above < kGroundLevels; ++above) {
        const GroundLevelGrid* grid = m_levelGrids[above].get();
        if (grid != nullptr) return grid->cells[row][column].Exists();
    }
    return false;
}

// Gives connected raised tiles of each level a common region number by a breadth-first fill. Cells
// with a surface above a bridge spread the region to their four neighbours; a cell without one is
// labelled but spreads no further, so a region includes the rim around the covered area.
void MapSquareGeometryTask::LabelRegions() {
    std::vector<uint8_t> visited(size_t(kRegionSide) * kRegionSide, 0);
    std::deque<std::pair<int, int>> queue;
    for (int level = 0; level < kGroundLevels; ++level) {
        GroundLevelGrid* grid = m_levelGrids[level].get();
        if (grid == nullptr) continue;
        m_regionCounter = 2;
        // One visited byte per cell serves all levels, each with its own bit, so nothing has to be
        // cleared in between.
        const uint8_t bit = uint8_t(1u << level);
        auto seen = [&](int r, int c) -> uint8_t& { return visited[size_t(r) * kRegionSide + c]; };
        for (int row = 0; row < kRegionSide; ++row) {
            for (int column = 0; column < kRegionSide; ++column) {
                const GroundCellLayer& start = grid->cells[row][column].Base();
                if (start.present == 0 || start.kind != 1 || start.region != -1 || (seen(row, column) & bit) != 0) {
                    continue;
                }
                int labelled = 0;
                queue.clear();
                queue.emplace_back(row, column);
                while (!queue.empty()) {
                    const auto [r, c] = queue.front();
                    queue.pop_front();
                    const bool covered = HasSurfaceAboveBridge(level - 1, r, c);
                    GroundCellLayer& base = grid->cells[r][c].Base();
                    // A start cell rejected here leaves labelled at 0, and the number is not used
                    // up.
                    if (base.present == 0 || IsEmptyFullTile(base)) continue;
                    base.region = m_regionCounter;
                    seen(r, c) |= bit;
                    ++labelled;
                    if (!covered) continue;
                    static constexpr int kSides[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
                    for (const auto& d : kSides) {
                        const int nr = r + d[0];
                        const int nc = c + d[1];
                        if (nr < 0 || nc < 0 || nr >= kRegionSide || nc >= kRegionSide || (seen(nr, nc) & bit) != 0) {
                            continue;
                        }
                        // Marked when queued rather than when taken out, so two neighbours cannot
                        // queue the same cell twice.
                        seen(nr, nc) |= bit;
                        queue.emplace_back(nr, nc);
                    }
                }
                if (labelled > 0) ++m_regionCounter;
            }
        }
    }
}

// Builds the water surface over the triangles of the ground bed and tints that bed. The bed
// colours are changed in place, so a second pass over the same vertices would darken them again.
void ExtractGroundWater(const GroundLevelGrid& grid, std::vector<GroundVertex>& vertices,
                        const WaterFlowAreas* flowAreas, GroundWaterSurface& surface) {
    for (size_t first = 0; first + 2 < vertices.size(); first += 3) {
        const GroundVertex& lead = vertices[first];
        const int32_t lx = int32_t(lead.position[0]) + GroundTileRenderable::kPositionOffset;
        const int32_t lz = int32_t(lead.position[2]) + GroundTileRenderable::kPositionOffset;
        const GroundCell& cell = grid.cells[GridIndex(lx)][GridIndex(lz)];
        const GroundCellLayer& water = cell.layers[GroundCell::kWater];
        // The first vertex decides for the whole triangle: its cell must have a water layer and it
        // must lie below the surface. The other two may then be shore corners at or above it.
        if (water.present == 0 || int32_t(lead.position[1]) >= SurfaceAt(grid, lx, lz)) continue;
        const uint8_t linear[3] = {LinearChannel((water.colour >> 24) & 0xFF), LinearChannel((water.colour >> 16) & 0xFF),
                                   LinearChannel((water.colour >> 8) & 0xFF)};
        for (size_t k = first; k < first + 3; ++k) {
            GroundVertex& v = vertices[k];
            const int32_t x = int32_t(v.position[0]) + GroundTileRenderable::kPositionOffset;
            const int32_t z = int32_t(v.position[2]) + GroundTileRenderable::kPositionOffset;
            const int32_t top = SurfaceAt(grid, x, z);
            // Measured per vertex, so depth can be zero or negative on a shore corner; the surface
            // vertex is written all the same to complete the triangle.
            const int32_t depth = top - int32_t(v.position[1]);
            GroundWaterVertex out;
            out.x = v.position[0];
            out.surface = int16_t(top);
            out.z = v.position[2];
            out.depth = int16_t(depth);
            for (int i = 0; i < 3; ++i) out.colour[i] = linear[i];
            out.colour[3] = uint8_t(water.colour & 0xFF);
            // A vertex on or above the surface (a shore corner) keeps its colour and shore 0.
            v.colour[3] = depth > 0 ? uint8_t(std::min(depth / 2, 127)) : 0;
            if (depth > 0) {
                for (int i = 0; i < 3; ++i) {
                    // Deeper water dims each channel by its own share of the water colour, and the
                    // factor never brightens. At depth 2048 with a linear value of 51 it is 2 *
                    // 0.2 = 0.4, so a channel of 200 becomes 80.
                    const double factor = std::min(1.0, 4096.0 / double(depth) * (double(linear[i]) / 255.0));
                    v.colour[i] = uint8_t(double(v.colour[i]) * factor);
                }
            }
            float flow[2] = {0.0f, 0.0f};
            // Flow applies only inside the square, without its border cells. Overlapping areas are
            // averaged, and an area with no flow is left out so that it does not weaken the
            // others.
            if (flowAreas != nullptr && x >= 512 && z >= 512 && x < 32768 && z < 32768) {
                int32_t count = 0;
                for (const WaterFlowArea& area : flowAreas->areas) {
                    if ((area.flow[0] == 0.0f && area.flow[1] == 0.0f) || !area.Contains(float(x), float(z))) continue;
                    flow[0] += area.flow[0];
                    flow[1] += area.flow[1];
                    ++count;
                }
                if (count > 0) {
                    flow[0] /= float(count);
                    flow[1] /= float(count);
                }
            }
            // A flow of 1 is stored as 2047, and fractions are cut off: 0.5 gives 1023.
            out.flowU = int16_t(flow[0] * 2047.0f);
            out.flowV = int16_t(flow[1] * 2047.0f);
            const float at[3] = {float(out.x), float(out.surface), float(out.z)};
            for (int i = 0; i < 3; ++i) {
                surface.boundsMin[i] = std::min(surface.boundsMin[i], at[i]);
                surface.boundsMax[i] = std::max(surface.boundsMax[i], at[i]);
            }
            // Taken before the push, so it is the index of the vertex added next. Vertices are not
            // shared between triangles.
            surface.indices.push_back(uint16_t(surface.vertices.size()));
            surface.vertices.push_back(out);
        }
    }
}

// Decodes the input's files once and keeps the records for later runs. The builders are set up
// before the early return because building the grids needs them on this thread as well.
void MapSquareGeometryTask::DecodeFiles(const MapSquareGeometryInput& input) {
    GroundTileBuilders::InitThreadLocal();
    const size_t fileCount = input.groundFiles.size();
    // Only the number of files is compared, not their content. The nonzero m_cellsPerSide tells a
    // finished decode of zero files from a first run.
    if (m_files.size() == fileCount && m_cellsPerSide != 0) return;
    m_cellsPerSide = 64;
    m_cellStep = 1;
    m_files.clear();
    m_files.resize(fileCount);
    for (size_t i = 0; i < fileCount; ++i) {
        const std::shared_ptr<PacketT>& file = input.groundFiles[i];
        // A missing or empty file keeps its slot with empty levels, so the zones' file indices
        // still match. A file cut short still supplies the tiles before the cut.
        if (file && file->Size() > 0) {
            DecodeGroundFile(file->Data(), file->Size(), m_files[i]);
        }
    }
    m_gridsBuilt = false;
}

// Produces the finished ground of one map square: decode, grids, regions, then a renderable per
// level and the water. Decoded files and grids are reused by a later run, while the result is made
// anew each time. Without an input the output is null, yet the status is still Ready.
const ArchiveStatus* MapSquareGeometryTask::Run(void*) {
    auto input = std::static_pointer_cast<MapSquareGeometryInput>(m_input);
    if (!input) {
        m_output.reset();
        return ArchiveStatus::Ready;
    }
    DecodeFiles(*input);
    // Labelling belongs with the build, since it only starts from cells whose region is still -1.
    if (!m_gridsBuilt) {
        BuildLevelGrids(*input);
        LabelRegions();
    }
    auto result = MapSquareGeometryResultPool().Create();
    for (int level = 0; level < kGroundLevels; ++level) {
        const std::shared_ptr<GroundLevelGrid>& grid = m_levelGrids[level];
        if (!grid) continue;
        auto renderable = MakeGroundRenderable(level, input->levelLookups[level], grid);
        bool anyRegion = false;
        for (const auto& row : grid->cells) {
            for (const GroundCell& cell : row) anyRegion |= cell.Base().region > 0;
        }
        // The region map is made only if some cell has a region; in it 0 stands for none, and real
        // numbers start at 2.
        if (anyRegion) {
            auto regions = std::make_shared<std::vector<std::vector<uint8_t>>>(kSide, std::vector<uint8_t>(kSide, 0));
            for (int r = 0; r < kSide; ++r) {
                for (int c = 0; c < kSide; ++c) {
                    const int32_t region = grid->cells[r][c].Base().region;
                    (*regions)[r][c] = region > 0 ? uint8_t(region) : 0;
                }
            }
            renderable->regions = std::move(regions);
        }
        // The smallest-sorted key other than -1 is kept; if there is none, the field stays
        // untouched.
        for (const int32_t key : renderable->batches.SortedKeys()) {
            if (key != -1) {
                renderable->firstBatchValue = key;
                break;
            }
        }
        result->renderables[level] = std::move(renderable);
    }
    if (result->renderables[0]) {
        auto water = GroundWaterSurfacePool().Create();
        // Needs level 0's finished vertices and alters their colours, so it runs before the result
        // is handed over.
        ExtractGroundWater(*m_levelGrids[0], result->renderables[0]->vertices, input->flowAreas.get(), *water);
        result->water = std::move(water);
    }
    m_output = std::move(result);
    return ArchiveStatus::Ready;
}

GroundRenderableSlot::GroundRenderableSlot(int32_t level, std::shared_ptr<const GroundMaterialLookup> lookup,
                                           std::shared_ptr<GroundLevelGrid> grid)
    : renderable(GroundTileRenderable::Build(storage, level, std::move(lookup), std::move(grid), 64, kTileSize)) {}

// The renderable was built inside the slot's own storage, so only its destructor is run and no
// memory is freed here.
GroundRenderableSlot::~GroundRenderableSlot() { renderable->~GroundTileRenderable(); }

SharedObjectPool<GroundRenderableSlot>& GroundRenderablePool() {
    static SharedObjectPool<GroundRenderableSlot> pool("GroundTileRenderable", 64);
    return pool;
}

std::shared_ptr<GroundTileRenderable> MakeGroundRenderable(int32_t level, std::shared_ptr<const GroundMaterialLookup> lookup,
                                                           std::shared_ptr<GroundLevelGrid> grid) {
    auto slot = GroundRenderablePool().Create(level, std::move(lookup), std::move(grid));
    GroundTileRenderable* renderable = slot->renderable;
    // The returned pointer shares ownership of the slot but points at the renderable inside it, so
    // the slot lives until the last user lets go. The raw pointer is read beforehand because slot
    // is empty after the move.
    return std::shared_ptr<GroundTileRenderable>(std::move(slot), renderable);
}

}  // namespace mrv

// A templated square's new chunk template: the comparison with the template it was built
// from, and the restart of its build that keeps the previous ground, layer and environment
// record shown and releases only the scenery cells of changed chunks.
#include "client/assets/AssetJob.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquare.h"

namespace mrv {

namespace {

bool InsideTable(int32_t level, int32_t row, int32_t column)
{
    return level < world::kLevels && row < ZoneSourceGrid::kSide && column < ZoneSourceGrid::kSide;
}

}  // namespace

bool MapSquare::SameChunkCell(const SquareChunkTemplate& current, const SquareChunkTemplate& next, int32_t level,
                              int32_t row, int32_t column)
{
    if (level < 0 || row < 0 || column < 0) return true;
    // Both tables have the same extent, so an index is inside both or neither.
    if (!InsideTable(level, row, column)) return true;
    const SquareChunkCell& a = current.cells[level][row][column];
    const SquareChunkCell& b = next.cells[level][row][column];
    if (a.sourceLevel == -1) return b.sourceLevel == -1;
    return b.sourceLevel != -1 && a.sourceLevel == b.sourceLevel && a.sourceZoneX == b.sourceZoneX &&
           a.sourceZoneZ == b.sourceZoneZ && (a.rotation & 0xFF) == (b.rotation & 0xFF);
}

bool MapSquare::IsEnvironmentUnchanged(const std::shared_ptr<SquareChunkTemplate>& next) const
{
    // A plain square, or a source giving none, counts as changed.
    if (chunkTemplate == nullptr || next == nullptr) return false;
    for (int32_t level = 0; level < world::kLevels; ++level) {
        for (int32_t row = 1; row <= world::kChunksPerSide; ++row) {
            for (int32_t column = 1; column <= world::kChunksPerSide; ++column) {
                if (!SameChunkCell(*chunkTemplate, *next, level, row, column)) return false;
            }
        }
    }
    return true;
}

void MapSquare::ApplyEnvironment(std::shared_ptr<SquareChunkTemplate> next, bool releaseAll)
{
    if (newestEnvironment) previousEnvironment = std::move(newestEnvironment);
    newestEnvironment.reset();
    if (newestGround) {
        // The older previous entity leaves the square node with its slot.
        RemoveChildEntity(previousGround);
        previousGround = std::move(newestGround);
        newestGround.reset();
        completionReported = false;
    }
    if (newestLayer) {
        if (previousLayer && previousLayer->job) previousLayer->job->Cancel();
        RemoveChildEntity(previousLayer);
        previousLayer = std::move(newestLayer);
        newestLayer.reset();
        // A job still running for the moved layer is never installed.
        if (previousLayer->job) {
            previousLayer->job->Cancel();
            previousLayer->job.reset();
        }
    }
    ReleaseLights();
    reevaluateCells = 1;
    sceneryDistributed = false;
    // Caches indexed by the old template's source squares.
    sceneryGathering.reset();
    sourceEnvironments.clear();
    groundFileChecks.clear();

    // The per-chunk release needs both templates and the 8 x 8 grid of a templated square.
    const bool perChunk = !releaseAll && chunkTemplate != nullptr && next != nullptr &&
                          sceneryCells.size() == size_t(world::kChunksPerSide);
    if (!perChunk) {
        ClearScenery();
    } else {
        for (int32_t i = 0; i < world::kChunksPerSide; ++i) {
            auto& row = sceneryCells[size_t(i)];
            for (int32_t j = 0; j < world::kChunksPerSide && size_t(j) < row.size(); ++j) {
                bool changed = false;
                for (int32_t level = 0; level < world::kLevels && !changed; ++level) {
                    changed = !SameChunkCell(*chunkTemplate, *next, level, i + 1, j + 1);
                }
                if (changed && row[size_t(j)]) ReleaseSceneryCell(row[size_t(j)]);
            }
        }
        placements.clear();
    }

    chunkTemplate = std::move(next);
    builtDetail = kNothingBuilt;
}

}  // namespace mrv

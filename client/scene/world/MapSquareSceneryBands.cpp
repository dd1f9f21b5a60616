// The per-call band phase of a square's static scenery: the cells' detail bands from the
// camera distance, and per visited cell the detail lists built, made or dropped for its band,
// near cells before any far one.
#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquare.h"

namespace mrv {

namespace {

SceneEntity* CellAt(std::vector<std::vector<std::shared_ptr<SceneEntity>>>& grid, int32_t row, int32_t column)
{
    if (row < 0 || size_t(row) >= grid.size() || column < 0 || size_t(column) >= grid[size_t(row)].size()) {
        return nullptr;
    }
    return grid[size_t(row)][size_t(column)].get();
}

}  // namespace

// Returns 1 when no visited cell held the call back, else 0 to ask for another call. Bands are
// chosen only while reevaluateCells is set; every call then moves the cells from builtDetail
// towards wantedDetail, so work that cannot finish now is resumed later from those two fields.
int32_t MapSquare::BuildSceneryBands(const SceneryBandInput& input, SceneryCellOps& cells)
{
    int32_t result = 1;
    if (reevaluateCells != 0) {
        const scenery::CellWindow window =
            scenery::WindowForEdgeMask(scenery::CellsPerSide(chunkTemplate != nullptr), input.edgeMask);
        // The window is kept in members because later calls skip this block and go on with the
        // same cells.
        cellStartRow = window.startRow;
        cellStartColumn = window.startColumn;
        cellEndRow = window.endRow;
        cellEndColumn = window.endColumn;
        hasNearCells = 0;
        nearCellsComplete = 0;
        for (int32_t row = cellStartRow; row < cellEndRow; ++row) {
            for (int32_t column = cellStartColumn; column < cellEndColumn; ++column) {
                SceneEntity* cell = CellAt(sceneryCells, row, column);
                if (cell == nullptr) continue;
                // A cell without a node has no bounds to measure, so it counts as distance 0.
                const uint32_t distance =
                    cell->node != nullptr ? scenery::CellDistance(input.camera, cell->node->GetWorldBounds()) : 0;
                const scenery::BandDecision decision =
                    scenery::DecideBand(scenery::CellBand(distance, input.thresholds), input.thresholds.maximumBand,
                                        input.retain, cell->wantedDetail);
                // The decision was made from the previous wantedDetail, so that field may only be
                // overwritten after it.
                if (decision.empty) cells.Remove(*cell);
                cell->wantedDetail = uint8_t(decision.requested);
                if (decision.near) hasNearCells = 1;
            }
        }
        reevaluateCells = 0;
    }
    if (cellStartRow >= cellEndRow || cellStartColumn >= cellEndColumn) {
        if (hasNearCells != 0) nearCellsComplete = 1;
        return result;
    }
    bool allNearComplete = true;
    for (int32_t row = cellStartRow; row < cellEndRow; ++row) {
        for (int32_t column = cellStartColumn; column < cellEndColumn; ++column) {
            SceneEntity* cell = CellAt(sceneryCells, row, column);
            if (cell == nullptr) continue;
            const int32_t band = cell->wantedDetail;
            // Far detail waits until the scene's near scenery is complete.
            if (band != 0 && !cells.NearSceneryComplete()) {
                result = 0;
                continue;
            }
            // This comes before the band comparison so that a cell already at its band still
            // reports its area on its first visit. A far cell that is waiting has not got this far
            // and stays unmarked.
            if (cells.MarkFirstVisit(*cell)) cells.AddChangedArea(*cell);
            if (band == cell->builtDetail) continue;
            const auto plan = scenery::PlanDetailLists(band, input.batched, input.retain);
            bool listsDone = true;
            for (int32_t list = scenery::kDetailLists - 1; list >= 0; --list) {
                switch (plan[size_t(list)]) {
                case scenery::ListAction::kClear:
                    cells.ClearLevel(*cell, list);
                    break;
                case scenery::ListAction::kCreate:
                    cells.CreateLocEntities(*cell, list);
                    break;
                case scenery::ListAction::kBuildBatched:
                    // The build call stands left of && so that it runs for each batched list, even
                    // after another one reported unfinished. Swapped round, the first unfinished
                    // list would stop the rest from being started.
                    listsDone = cells.BuildBatchedLocs(*cell, list, scenery::BatchedListPriority(list)) && listsDone;
                    break;
                case scenery::ListAction::kNothing:
                    break;
                }
            }
            // Batched lists still building keep the cell at its old band.
            if (listsDone && cells.BuildEntities(*cell)) {
                cell->builtDetail = uint8_t(band);
                cells.Complete(*cell, band);
            }
            // Even a cell that has just reached its band keeps the result at 0 while changed areas
            // are left.
            if (cell->wantedDetail != cell->builtDetail || !cells.ChangedAreasEmpty()) result = 0;
            if (cell->wantedDetail == 0 && cell->builtDetail != 0) allNearComplete = false;
        }
    }
    // The flag is only raised here and is cleared when the bands are chosen again. Without near
    // cells it stays 0, although allNearComplete is true.
    if (allNearComplete && hasNearCells != 0) nearCellsComplete = 1;
    return result;
}

}  // namespace mrv

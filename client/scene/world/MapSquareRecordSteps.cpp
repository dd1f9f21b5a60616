// The first two build steps of a map square: its environment record and its layer (water)
// records, from its own files or, for a square assembled from chunks, from its source squares.
#include <cmath>

#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareEnvironmentRecord.h"
#include "client/scene/world/SquareFiles.h"

namespace mrv {

// The pool is a function-local static, so it is built on the first call and every record made
// through Create comes from this one instance.
SharedObjectPool<MapSquareEnvironmentRecord>& MapSquareEnvironmentRecord::Pool()
{
    static SharedObjectPool<MapSquareEnvironmentRecord> pool("MapSquareEnvironmentRecordPool", kPoolCapacity);
    return pool;
}

std::shared_ptr<MapSquareEnvironmentRecord> MapSquareEnvironmentRecord::Create(int32_t x, int32_t z,
                                                                               std::shared_ptr<const ZoneSourceGrid> grid)
{
    return Pool().Create(x, z, std::move(grid));
}

// The coordinates are units local to the square. Each path writes out: a position outside the
// square clears it and answers Missing, while a record with neither a table nor a single
// environment yet clears it and answers Pending, so a caller can tell "ask again" from "nothing
// there".
const ArchiveStatus* MapSquareEnvironmentRecord::GetParametersAt(Parameters& out, int32_t level, int32_t x,
                                                                 int32_t z) const
{
    if (level < 0 || level >= world::kLevels || x < 0 || z < 0 || x >= world::kSquareUnits ||
        z >= world::kSquareUnits) {
        out.reset();
        return ArchiveStatus::Missing;
    }
    if (zoneTable) {
        // Dividing by kTileUnits gives the tile, and the shift by three gives its chunk of eight
        // tiles: tile 21 lies in chunk 2, because 21 >> 3 is 2. A table entry without parameters
        // ends up as Missing below.
        out = (*zoneTable)[size_t(level)][size_t((x / world::kTileUnits >> 3) & 7)]
                                  [size_t((z / world::kTileUnits >> 3) & 7)];
    } else if (squareEnvironment) {
        // A square built from its own files has one environment for all levels and tiles, so the
        // position only matters for the range check.
        out = squareEnvironment;
    } else {
        out.reset();
        return ArchiveStatus::Pending;
    }
    return out ? ArchiveStatus::Ready : ArchiveStatus::Missing;
}

bool MapSquareBuildSteps::Environment(MapSquare& square, const MapSquareBuildInput& input)
{
    return input.store != nullptr && square.LoadEnvironment(*input.store) == 1;
}

const ArchiveStatus* MapSquareBuildSteps::LayerRecords(MapSquare& square, const MapSquareBuildInput& input)
{
    if (input.store == nullptr) return ArchiveStatus::Pending;
    return square.LoadLayerRecords(*input.store, input.layerDefinitions);
}

// Returns 0 while an environment it needs is still absent and 1 once the record is ready. It can
// be called again after a 0, because the record and the answers gathered so far are kept in
// members.
int32_t MapSquare::LoadEnvironment(ArchiveStore& store)
{
    if (!newestEnvironment) newestEnvironment = MapSquareEnvironmentRecord::Create(squareX, squareZ, chunkTemplate);
    MapSquareEnvironmentRecord& record = *newestEnvironment;
    if (!record.IsReady()) {
        if (!chunkTemplate) {
            LoadSquareEnvironment(record.squareEnvironment, store, squareX, squareZ);
            if (!record.squareEnvironment) return 0;
        } else {
            const auto& sources = chunkTemplate->sourceSquares;
            // Answers are kept, so each source file is read (and a bad one logged) once.
            std::vector<MapSquareEnvironmentRecord::Parameters>& answers = sourceEnvironments;
            answers.resize(sources.size());
            bool all = true;
            for (size_t i = 0; i < sources.size(); ++i) {
                // Only gaps are asked for again, since resize keeps the answers of earlier calls.
                // The loop does not stop at the first gap, so all outstanding sources are
                // requested in the same call.
                if (!answers[i]) LoadSquareEnvironment(answers[i], store, sources[i].first, sources[i].second);
                all = all && answers[i] != nullptr;
            }
            if (!all) return 0;
            auto table = std::make_shared<MapSquareEnvironmentRecord::ChunkTable>();
            for (int32_t level = 0; level < world::kLevels; ++level) {
                for (int32_t cx = 0; cx < world::kChunksPerSide; ++cx) {
                    for (int32_t cz = 0; cz < world::kChunksPerSide; ++cz) {
                        const SquareChunkCell& cell = *chunkTemplate->CellAt(level, cx, cz);
                        // A chunk without a source takes the default parameters, as does one whose
                        // index lies past the list: with two sources, index 2 fails the last test.
                        const bool sourced = cell.sourceLevel >= 0 && cell.sourceIndex >= 0 &&
                                             size_t(cell.sourceIndex) < answers.size();
                        (*table)[size_t(level)][size_t(cx)][size_t(cz)] =
                            sourced ? answers[size_t(cell.sourceIndex)] : DefaultEnvironmentParameters();
                    }
                }
            }
            // The table is attached only when completely filled, so GetParametersAt answers
            // Pending until then and never reads a half-built one.
            record.zoneTable = std::move(table);
            sourceEnvironments.clear();
        }
    }
    // The previous environment is let go only here. The early returns above leave it in place
    // while the new one is still loading.
    previousEnvironment.reset();
    return 1;
}

namespace {

// Moves the records a source square appended into the chunks that take that square's zones:
// the first cell (levels in order, chunks by x then z) of that source whose source chunk holds
// the record's tile; each record once.
void MoveIntoChunks(WaterBodyList& records, size_t first, const ZoneSourceGrid& grid, int32_t source)
{
    for (size_t j = first; j < records.size(); ++j) {
        WaterBody& r = records[j];
        // Rounding down keeps a slightly negative position out of chunk 0: it becomes tile -1,
        // whose chunk is -1 and matches no cell, where truncation would give tile 0.
        const int32_t tileX = int32_t(std::floor(r.x / float(world::kTileUnits)));
        const int32_t tileZ = int32_t(std::floor(r.z / float(world::kTileUnits)));
        bool moved = false;
        for (int32_t level = 0; level < world::kLevels && !moved; ++level) {
            for (int32_t cx = 0; cx < world::kChunksPerSide && !moved; ++cx) {
                for (int32_t cz = 0; cz < world::kChunksPerSide && !moved; ++cz) {
                    const SquareChunkCell& cell = *grid.CellAt(level, cx, cz);
                    if (cell.sourceLevel < 0 || cell.sourceIndex != source) continue;
                    // Both sides are reduced to a chunk number within the source square: tile 21
                    // gives 2, and a source zone of 50 gives 50 & 7, also 2.
                    if ((tileX >> 3) != (cell.sourceZoneX & 7) || (tileZ >> 3) != (cell.sourceZoneZ & 7)) continue;
                    const auto to = ZoneSourceGrid::RemapTile(tileX, tileZ, cell.rotation, cx, cz);
                    r.x = to.localX;
                    r.z = to.localZ;
                    moved = true;
                }
            }
        }
    }
}

}  // namespace

// Works in two stages: the records are loaded until layerRecordStatus is Ready, then their
// materials are looked up. The first stage is not repeated after that, but the second runs on each
// later call.
const ArchiveStatus* MapSquare::LoadLayerRecords(ArchiveStore& store, LayerDefinitionSource* definitions)
{
    WaterBodyList& records = *layerRecords;
    if (layerRecordStatus != ArchiveStatus::Ready) {
        if (!chunkTemplate) {
            if (LoadSquareWaterRecords(records, layerRecordIds, store, squareX, squareZ, referenceDirection)) {
                layerRecordStatus = ArchiveStatus::Ready;
            }
        } else if (chunkTemplate->sourceSquares.empty()) {
            layerRecordStatus = ArchiveStatus::Ready;
        } else {
            const auto& sources = chunkTemplate->sourceSquares;
            sourceLoaded.resize(sources.size(), 0);
            bool all = true;
            for (size_t i = 0; i < sources.size(); ++i) {
                // Loading appends to the shared list, so a source that already succeeded must be
                // skipped or its records would appear twice.
                if (sourceLoaded[i] != 0) continue;
                const size_t before = records.size();
                sourceLoaded[i] = LoadSquareWaterRecords(records, layerRecordIds, store, sources[i].first,
                                                         sources[i].second, referenceDirection)
                                      ? 1
                                      : 0;
                // Only the records this source appended are moved: if the list held 5 and grew to
                // 8, entries 5 to 7 are examined. Positions of earlier sources are already in the
                // square's own frame and must not be mapped again.
                MoveIntoChunks(records, before, *chunkTemplate, int32_t(i));
                all = all && sourceLoaded[i] != 0;
            }
            layerRecordStatus = all ? ArchiveStatus::Ready : ArchiveStatus::Pending;
        }
        if (layerRecordStatus != ArchiveStatus::Ready) return layerRecordStatus;
    }
    bool found = true;
    // Records and ids are paired by index, so neither list may be reordered alone. A square
    // without records is Ready even when there is no definition source.
    for (size_t j = 0; j < records.size() && j < layerRecordIds.size(); ++j) {
        WaterMaterialParams params;
        if (definitions != nullptr && definitions->Find(layerRecordIds[j], params) == ArchiveStatus::Ready) {
            records[j].material = params;
        } else {
            found = false;
        }
    }
    return found ? ArchiveStatus::Ready : ArchiveStatus::Pending;
}

}  // namespace mrv

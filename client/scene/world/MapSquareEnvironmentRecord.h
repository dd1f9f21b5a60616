// The environment of one generation of a map square: its own environment parameters (a plain
// square's file 6) or, for a square assembled from other squares, the parameters of every
// level's chunk from its source squares. From a pool of 48, the heap when that is full.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/content/ArchiveRegistration.h"
#include "client/scene/world/EnvironmentParameters.h"
#include "client/renderer/core/WorldCoordinates.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

struct MapSquareEnvironmentRecord {
    static constexpr int32_t kPoolCapacity = 48;
    using Parameters = std::shared_ptr<const EnvironmentParameters>;
    // [level][chunk x][chunk z]
    using ChunkTable = std::array<std::array<std::array<Parameters, world::kChunksPerSide>, world::kChunksPerSide>,
                                  world::kLevels>;

    MapSquareEnvironmentRecord(int32_t x, int32_t z, std::shared_ptr<const ZoneSourceGrid> grid)
        : squareX(x), squareZ(z), chunkTemplate(std::move(grid))
    {
    }
    static std::shared_ptr<MapSquareEnvironmentRecord> Create(int32_t x, int32_t z,
                                                              std::shared_ptr<const ZoneSourceGrid> grid);
    static SharedObjectPool<MapSquareEnvironmentRecord>& Pool();

    bool IsReady() const { return squareEnvironment != nullptr || zoneTable != nullptr; }
    // The parameters at local position (x, z) of a level: its chunk's for a templated square,
    // the own ones for a plain square; Pending before either is there, Missing outside (out is
    // cleared for both).
    const ArchiveStatus* GetParametersAt(Parameters& out, int32_t level, int32_t x, int32_t z) const;

    int32_t squareX;
    int32_t squareZ;
    std::shared_ptr<const ZoneSourceGrid> chunkTemplate;
    Parameters squareEnvironment;
    std::shared_ptr<const ChunkTable> zoneTable;
};

}  // namespace mrv

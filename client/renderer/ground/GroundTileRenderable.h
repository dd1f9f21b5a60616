// The ground of one level of a map square: the tile grid it is built from, its tiles per side
// and tile size, as the tile builders read them.
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/ground/GroundTypes.h"

namespace mrv {

class GroundTileRenderable {
public:
    GroundTileRenderable(int32_t level, std::shared_ptr<const GroundMaterialMap> materials,
                         std::shared_ptr<GroundTileGrid> grid, int32_t tilesPerSide, int32_t tileSize)
        : m_level(level), m_tilesPerSide(tilesPerSide), m_tileSize(tileSize), m_grid(std::move(grid)),
          m_materials(std::move(materials)) {}

    const GroundTileGrid* Grid() const { return m_grid.get(); }
    int32_t TilesPerSide() const { return m_tilesPerSide; }
    int32_t TileSize() const { return m_tileSize; }
    int32_t Level() const { return m_level; }

private:
    int32_t m_level;
    int32_t m_tilesPerSide;
    int32_t m_tileSize;
    std::shared_ptr<GroundTileGrid> m_grid;
    std::shared_ptr<const GroundMaterialMap> m_materials;
};

}  // namespace mrv

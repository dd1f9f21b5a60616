// A loaded square for the entity tests: 64 x 64 tiles on four levels, its current data whole, at
// height 0, with no entries; tile counts are not kept. Tests override what their square differs in.
#pragma once

#include <cstdint>

#include "client/scene/entities/EntityWorld.h"

namespace mrv::test {

class FlatSquare : public SquareGround {
public:
    int32_t GetTileFlags(int32_t level, int32_t x, int32_t z) const override
    {
        return level < 0 || level > 3 || x < 0 || x > 63 || z < 0 || z > 63 ? -1 : 0;
    }
    bool HasTileData(TileData which) const override { return which == kCurrent; }
    bool IsTileDataComplete(TileData) const override { return true; }
    bool HasNoHeights(TileData) const override { return false; }
    int32_t GetHeight(TileData, int32_t, int32_t, int32_t, int32_t, int32_t) const override { return 0; }
    const TileDataEntry* GetEntry(TileData, int32_t) const override { return nullptr; }
    void AddTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void SubtractTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
};

}  // namespace mrv::test

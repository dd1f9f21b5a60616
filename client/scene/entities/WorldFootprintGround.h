// The scenery footprint queries over the entity world: ground heights of the loaded squares and
// bit 4 of their tile flags.
#pragma once

#include <cstdint>

#include "client/definitionmodels/LocFootprint.h"
#include "client/scene/entities/EntityWorld.h"

namespace mrv {

class WorldFootprintGround final : public LocFootprintGround {
public:
    explicit WorldFootprintGround(const EntityWorld* w) : world(w) {}

    const ArchiveStatus* GetGroundHeightAt(int32_t& height, int32_t level, int32_t x, int32_t z,
                                           bool heightFlag) override
    {
        const GroundHeightResult ground = mrv::GetGroundHeightAt(world, level, x, z, heightFlag ? 1 : 0, 0);
        height = ground.height;
        return ground.status;
    }

    bool GetTileFlagBit4(int32_t level, int32_t tileX, int32_t tileZ) override
    {
        return world != nullptr && world->Tiles().GetTileFlagBit4(level, tileX, tileZ) != 0;
    }

private:
    const EntityWorld* world;
};

}  // namespace mrv

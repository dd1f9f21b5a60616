// The scenery placements of a map square as its placement files give them: pooled placement
// records, the decoder of the file layout, and the wall map and decoration list the scenery
// build keeps beside the list.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/scene/entities/LocEntity.h"
#include "core/config/ProductTables.h"
#include "core/container/Packet.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

// One placed scenery object of a square as the placement files give it.
struct LocPlacementRecord {
    int32_t locId = -1;
    uint8_t level = 0;
    uint8_t tileX = 0;
    uint8_t tileZ = 0;
    // Shape, rotation and the placement's rotation, offset and scale.
    LocShapeBlock transform;
    uint8_t isShape2 = 0;
    uint8_t onGround = 0;
    int8_t supportLevel = 0;
    int16_t decorOffset = 0;
    uint8_t isShape8 = 0;
    uint8_t tier = 6;
    // Held for linked objects; null at decoding.
    std::shared_ptr<void> handle;
    std::shared_ptr<LocType> locType;
};

using LocPlacementList = std::vector<std::shared_ptr<LocPlacementRecord>>;

// What the scenery build keeps beside the placement list: the first wall-class placement of
// each tile and the wall decorations.
struct LocPlacementIndex {
    std::unordered_map<int32_t, std::shared_ptr<LocPlacementRecord>> walls;
    LocPlacementList decorations;

    static int32_t WallKey(int32_t level, int32_t tileX, int32_t tileZ) { return (level * 12800 + tileX) * 12800 + tileZ; }
};

inline constexpr int32_t kLocPlacementPoolCapacity = 98304;

// The process-wide placement pool, made on first use; a full pool hands out heap blocks.
SharedObjectPool<LocPlacementRecord>& LocPlacementPool();

// The map archive group of a square.
inline uint32_t MapSquareGroup(int32_t squareX, int32_t squareZ) { return uint32_t(squareX) | uint32_t(squareZ) << 7; }

// Decodes the bytes of a placement file into the list and the index; the placements of the
// second list are not on the ground. A file that ends inside an entry (or whose loc id leaves
// 32 bits) is refused whole: nothing is added, the refusal is logged with archive, group and
// file, and false returned. Placements above level 3 are dropped (logged once per file).
bool DecodePlacements(LocPlacementIndex& sceneryBuild, LocPlacementList& placements, PacketT& file, uint32_t group,
                      uint32_t fileId, bool secondList);

// A new pooled placement equal to placement but for its shape and rotation.
void SplitPlacement(std::shared_ptr<LocPlacementRecord>& out, const LocPlacementRecord& placement, uint8_t shape,
                    uint8_t rotation);

// The loc id deltas of the placement files: one byte below 128; else two bytes less 0x8000,
// where FF FF stands for 0x7FFF and more pieces follow. False when the file ends inside.
bool ReadIncrementalSmart(PacketT& file, int64_t& value);

}  // namespace mrv

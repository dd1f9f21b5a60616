// The zone packets: the current zone (80), the zone clear (56) and the zone batch (6), and the
// zone tile offset byte the scenery and item packets name their tile with.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"
#include "core/crypto/IsaacRandom.h"

namespace mrv {

struct ZoneTile {
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;
};

// Bits 4-6 are the x offset, bits 0-2 the z offset into the current zone, on its level.
inline ZoneTile ZoneTileOf(const CurrentZone& zone, uint8_t offsetByte)
{
    return ZoneTile{zone.level, zone.x + ((offsetByte >> 4) & 7), zone.z + (offsetByte & 7)};
}

const HandlerStatus& HandleZoneBase(HandlerContext& context, PacketT& in, int32_t length);
// Sets the zone, then drops the item piles, remembered scenery changes and queued scenery
// requests in it.
const HandlerStatus& HandleZoneClear(HandlerContext& context, PacketT& in, int32_t length);
// Sets the zone from the three header bytes, then walks the sub-packets.
const HandlerStatus& HandleZoneBatch(HandlerContext& context, PacketT& in, int32_t length, IsaacRandom* cipher);

}  // namespace mrv

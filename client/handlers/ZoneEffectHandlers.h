// The zone group's effect and area sound packets: projectiles from a tile (123, sub-packet 8)
// and from an entity (163, sub-packet 1), the tile effect (121, sub-packet 5) and the area
// sound (7, sub-packet 12; sub-packet 4 with a bus selector) and the tile text (194, sub-packet
// 6), all relative to the current zone.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

// The entity reference of a projectile without a source: type 255.
constexpr int32_t kNoEntityReference = 0xFF0000;

const HandlerStatus& HandleTileProjectile(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleProjectileFromEntity(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleTileEffect(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleAreaSound(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleAreaSoundOnBus(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleTileText(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

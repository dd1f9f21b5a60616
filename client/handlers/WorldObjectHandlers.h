// The world object packets: scenery animation (48), projectile (53), spot effect (109), NPC
// animation (35), character model release (118), path overlay (34), environment override
// (156) and the scene lights' colour (171) and intensity (158) fades.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

class IWorldObjects;

// The client's tick length in milliseconds.
constexpr int32_t kTickLengthMs = 20;

// The level whose ground a tile's effect stands on: one up on a bridge tile (bit 0x2 of its
// level-1 tile flags) below the top level.
int32_t TileGroundLevel(IWorldObjects& world, int32_t level, int32_t tileX, int32_t tileZ);
// The tick-sync table's current tick; 0 without a table.
int32_t CurrentSyncTick();
// The application's logic tick counter; 0 without one.
inline int32_t LogicTick(const HandlerContext& context) { return context.logicTicks ? *context.logicTicks : 0; }

const HandlerStatus& HandleLocAnimation(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleProjectile(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleSpotEffect(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleNpcAnimation(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleReleaseCharacterModels(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandlePathOverlay(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleEnvironmentOverride(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleLightColour(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleLightIntensity(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

// The appearance packets outside the player update: the local player's appearance (160), a
// display player's appearance (146) and a display player's removal (137).
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

// Display player a (0 to 255) lives in the preview players under id -2 - a.
constexpr int32_t DisplayPlayerId(int32_t number) { return -2 - number; }

const HandlerStatus& HandleLocalPlayerAppearance(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleDisplayPlayerAppearance(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleRemoveDisplayPlayer(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

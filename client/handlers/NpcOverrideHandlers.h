// The NPC model override packet (168): one entry of an NPC's override table.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

const HandlerStatus& HandleNpcModelOverride(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

// The packets that start client scripts: a script event with typed arguments (1) and the two
// tracked values whose changes run triggers 19 (152) and 21 (159).
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

const HandlerStatus& HandleScriptEvent(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleTrackedValueA(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleTrackedValueB(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

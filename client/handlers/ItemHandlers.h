// The ground item packets: add (117), add unless the local player is excluded (105), remove
// (98) and quantity change (68), stand-alone or as zone sub-packets.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

const HandlerStatus& HandleItemAdd(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleItemAddForOthers(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleItemRemove(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleItemQuantity(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

// The inventory packets: a full update that replaces an inventory's slots (108), a partial
// update of the listed slots (49) and a removal (67). Each posts the inventory id on the
// inventory ring of the change tracker.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

const HandlerStatus& HandleInventoryFull(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleInventoryPartial(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleInventoryRemove(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

// The group channel packets: snapshot or leave (153), numbered update (179), one member's
// variables (149).
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

const HandlerStatus& HandleGroupChannelSnapshot(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupChannelUpdate(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupMemberVariables(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

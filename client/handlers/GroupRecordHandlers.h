// The group settings packets (full 3, update 37) and the group roster packets (full 124,
// update 30).
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

const HandlerStatus& HandleGroupSettingsFull(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupSettingsUpdate(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupRosterFull(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleGroupRosterUpdate(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

// Four small packets: the console's completion reply (140), the server colours of a range of
// components (0), the walk entry's verb and cursor (4) and the countdown (60).
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

const HandlerStatus& HandleConsoleCompletion(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleComponentColours(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleWalkOption(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleCountdown(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

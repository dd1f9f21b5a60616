// Server packets whose handlers do nothing: 136 (its payload is dropped with the packet) and the
// payload-free 191.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

// Handled without reading.
const HandlerStatus& HandleIgnoredPayload(HandlerContext& context, PacketT& in, int32_t length);
const HandlerStatus& HandleNoPayload(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

// Server packet 54: one target-marker slot cleared and, for a nonzero kind, its request written.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

// Reads the whole packet first; a cut one changes nothing. Then clears the slot's entities;
// Retry while the marker sprite set has no frames, Handled without a request for a frame
// beyond its count.
const HandlerStatus& HandleTargetMarker(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

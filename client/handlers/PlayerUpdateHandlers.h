// Server packet 36, the players near the local player: the four passes over the in-view and
// outside players, then the update blocks of the players the passes listed.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

// The list half is read and checked before any slot changes; a cut or bad list changes nothing
// and answers Failed. Without a player decoder or a block reader in the context the payload is
// passed over and the packet answers Handled, changing nothing.
const HandlerStatus& HandlePlayerUpdate(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

// Server packet 31, the NPCs in view: the kept NPCs' moves, the NPCs leaving and coming into view,
// then the update blocks of the NPCs that have more to say.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

// The whole list half, then every listed NPC's update blocks, are read and checked before the
// NPC list changes; a cut or bad list or group changes nothing and answers Failed ("NPC <index>:
// <reason>" for a group). A group whose model override needs a definition still loading answers
// Retry: the packet is read again, whole, once it has loaded. Without an NPC list or a block
// reader in the context the payload is passed over and the packet answers Handled, changing
// nothing.
const HandlerStatus& HandleNpcUpdate(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

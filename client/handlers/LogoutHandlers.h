// Server packets 122 (logout) and 100 (logout with the saved login forgotten).
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

// Reason 20: the login screen; any other: the login module's logout with its return-to-lobby flag.
const HandlerStatus& HandleLogout(HandlerContext& context, PacketT& in, int32_t length);
// Forgets the saved login unless the launcher handed over the tokens, then the login screen.
const HandlerStatus& HandleLogoutForget(HandlerContext& context, PacketT& in, int32_t length);

}  // namespace mrv

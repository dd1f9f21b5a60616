// The objects the server packet handlers touch, as pointers (null where the client has none).
// The application fills it while it creates its subsystems; the registered handlers hold a
// pointer to it, so this library never links the application's.
#pragma once

#include "client/protocol/PacketTables.h"

namespace mrv {

class GroupSlots;
class LoginModule;
class PacketDispatcher;

using HandlerStatus = PacketHandlerResult;

struct HandlerContext {
    PacketDispatcher* dispatcher = nullptr;
    LoginModule* login = nullptr;
    GroupSlots* groupSlots = nullptr;
};

// Handler rule: every field is read through the bounded packet and checked before anything
// changes; a cut payload or a bad value changes nothing, is logged with the packet id and the
// reason, and the packet is consumed as Failed.
const HandlerStatus& RejectPacket(int32_t opcode, const char* reason);

}  // namespace mrv

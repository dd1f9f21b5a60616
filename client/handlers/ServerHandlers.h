// Registration of the handler bodies of this library into the server packet table: one table
// of (opcode, body); the dispatcher's own group asks it for each of its rows.
#pragma once

#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"

namespace mrv {

using HandlerBody = const HandlerStatus& (*)(HandlerContext& context, PacketT& in, int32_t length);

// The body of a server opcode, or null while none is built.
HandlerBody FindHandlerBody(int32_t opcode);
// The body of a zone sub-packet (the same as its stand-alone packet's), or null.
HandlerBody FindZoneHandlerBody(int32_t subOpcode);

// Makes the handlers that the next PacketDispatcher stores capture context (which must outlive
// the table's handlers: they stay registered until the next dispatcher replaces them).
void InstallServerHandlers(HandlerContext* context);

}  // namespace mrv

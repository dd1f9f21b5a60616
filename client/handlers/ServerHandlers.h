// Registration of the handler bodies of this library into the server packet table. The body of
// each row is named in the handler column of the packet list; every group's registrar asks the
// maker here for its rows, so the list is the one table of ids.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/handlers/HandlerContext.h"
#include "core/container/Packet.h"
#include "core/crypto/IsaacRandom.h"

namespace mrv {

using HandlerBody = const HandlerStatus& (*)(HandlerContext& context, PacketT& in, int32_t length);
// A body that also reads the connection's inbound cipher (or gets null).
using CipherHandlerBody = const HandlerStatus& (*)(HandlerContext& context, PacketT& in, int32_t length,
                                                   IsaacRandom* cipher);

// One row's body: none, a plain one or one with the cipher.
struct HandlerBodyEntry {
    constexpr HandlerBodyEntry(std::nullptr_t) {}
    constexpr HandlerBodyEntry(HandlerBody plain) : body(plain) {}
    constexpr HandlerBodyEntry(CipherHandlerBody ciphered) : cipherBody(ciphered) {}
    constexpr bool Empty() const { return body == nullptr && cipherBody == nullptr; }

    HandlerBody body = nullptr;
    CipherHandlerBody cipherBody = nullptr;
};

// The body of a server opcode or zone sub-packet; empty while none is built (or out of range).
HandlerBodyEntry FindHandlerBody(int32_t opcode);
HandlerBodyEntry FindZoneHandlerBody(int32_t subOpcode);

// Makes the handlers that the next PacketDispatcher stores capture context (which must outlive
// the table's handlers: they stay registered until the next dispatcher replaces them). Null
// makes the next dispatcher store none.
void InstallServerHandlers(HandlerContext* context);

}  // namespace mrv

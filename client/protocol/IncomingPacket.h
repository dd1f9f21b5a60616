// The record of one server packet dispatch: its opcode, payload length, descriptor and a small
// buffer holding the opcode byte. The payload itself stays in the connection's inbound buffer.
// Records come from a pool of 16 shared units and spill over to the heap.
#pragma once

#include <cstdint>
#include <memory>

#include "client/protocol/PacketTables.h"
#include "core/container/Packet.h"
#include "core/container/PooledShared.h"

namespace mrv {

class IncomingPacket {
public:
    static constexpr int32_t kPoolCapacity = 16;

    // A record for descriptor and a payload of length bytes, from the pool.
    static std::shared_ptr<IncomingPacket> Create(const ServerPacketDescriptor& descriptor, int32_t length);

    IncomingPacket() = default;
    IncomingPacket(const IncomingPacket&) = delete;
    IncomingPacket& operator=(const IncomingPacket&) = delete;

    // Opcode from the descriptor, size = length, a buffer sized by the outgoing packets'
    // capacity rule holding the opcode's low byte (position 0).
    IncomingPacket& Init(const ServerPacketDescriptor& descriptor, int32_t length);

    int32_t m_opcode = -1;
    int32_t m_size = 0;
    PacketT m_buffer;
    int32_t m_length = 0;
    const ServerPacketDescriptor* m_descriptor = nullptr;
};

// The pool behind IncomingPacket::Create, made on first use.
PooledShared<IncomingPacket>& IncomingPacketPool();

}  // namespace mrv

// The record of one server packet dispatch: its opcode, payload length, descriptor and a small
// body holding the opcode byte. The payload itself stays in the connection's inbound buffer.
// Records come from a pool of 16 shared units and spill over to the heap.
#pragma once

#include <cstdint>
#include <memory>

#include "client/protocol/PacketTables.h"
#include "core/container/Packet.h"

namespace mrv {

class IncomingPacket {
public:
    IncomingPacket() = default;
    ~IncomingPacket();
    IncomingPacket(const IncomingPacket&) = delete;
    IncomingPacket& operator=(const IncomingPacket&) = delete;

    // Body capacity for a payload length or size kind: -1 260, -2 10000, below 19 20, up to 98
    // 98, else 260 (the body only ever holds the opcode byte).
    static size_t CapacityFor(int32_t size);
    // A record for descriptor and a payload of length bytes, from the pool.
    static std::shared_ptr<IncomingPacket> Create(const ServerPacketDescriptor& descriptor, int32_t length);

    // Opcode from the descriptor, size = length, a body of CapacityFor(length) bytes holding the
    // opcode's low byte (byte count 1, position 0).
    IncomingPacket& Init(const ServerPacketDescriptor& descriptor, int32_t length);

    int32_t m_opcode = -1;
    int32_t m_size = 0;
    PacketT m_buffer;
    // Bytes of the body in use.
    int32_t m_length = 0;
    const ServerPacketDescriptor* m_descriptor = nullptr;
    // Unit of the pool holding the record, -1 for a heap record.
    int32_t m_poolIndex = -1;
};

// The process-wide pool of 16 records behind IncomingPacket::Create, made on first use and
// torn down at exit. A record held when all 16 are live comes from the heap and never enters
// the pool.
class IncomingPacketPool {
public:
    static constexpr int32_t kCapacity = 16;

    static std::shared_ptr<IncomingPacket> Acquire(const ServerPacketDescriptor& descriptor, int32_t size);
    // Frees the bodies of the live records; the record block stays. A record still held keeps
    // its unit until its last holder lets it go (its unit holds the holder's shared state).
    static void Reset();
    // At exit: the bodies of the live records freed, as Reset.
    static void Destroy();

    static int32_t PooledLive();
    static int64_t HeapLive();
    // Unit index of a pooled record, -1 for a heap record.
    static int32_t UnitIndex(const IncomingPacket* record);
};

}  // namespace mrv

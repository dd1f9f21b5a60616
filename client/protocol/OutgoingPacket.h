// One client-to-server packet being built: the opcode byte (offset by the connection's next
// cipher output), then what the sender writes. Packets come from a pool of 16 shared units and
// spill over to the heap. Every write stays within the kind's payload room (255 for VarByte,
// 9,997 for VarShort, else the fixed size): texts are cut to it, any other write past it is an
// assertion, because a packet dropped now would already have used a cipher output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "client/protocol/PacketTables.h"
#include "core/container/Packet.h"
#include "core/container/SharedObjectPool.h"
#include "core/crypto/IsaacRandom.h"

namespace mrv {

class OutgoingPacket {
public:
    static constexpr int32_t kPoolCapacity = 16;
    static constexpr size_t kVarByteRoom = 255;
    static constexpr size_t kVarShortRoom = 9997;

    // A packet for descriptor with the given size kind (senders pass the descriptor's own), its
    // opcode byte drawn from cipher when there is one.
    static std::shared_ptr<OutgoingPacket> Create(const PacketDescriptor& descriptor, int32_t size,
                                                  IsaacRandom* cipher);

    OutgoingPacket(const PacketDescriptor& descriptor, int32_t size, IsaacRandom* cipher);

    // The whole buffer size for a size kind, opcode and length field included.
    static size_t CapacityFor(int32_t size);

    void WriteU8(uint8_t value);
    void WriteU16(uint16_t value);
    void WriteU24(uint32_t value);
    void WriteU32(uint32_t value);
    void WriteU64(uint64_t value);
    void WriteBytes(const void* data, size_t count);
    // The text in code page 1252 with its terminating 0, cut to the room left (the 0 is kept).
    void WriteText(std::string_view utf8);

    // A zero length field after the opcode, then, once the payload is written, its length.
    void BeginLength();
    void EndLength();

    // Payload bytes the packet can still take.
    size_t RoomLeft() const;

    int32_t Opcode() const { return m_opcode; }
    int32_t Size() const { return m_size; }
    const PacketDescriptor& Descriptor() const { return *m_descriptor; }
    // The bytes to send, fixed by the connection when it queues the packet.
    int32_t Length() const { return m_length; }
    PacketT& Buffer() { return m_buffer; }
    const PacketT& Buffer() const { return m_buffer; }

    // Called by the connection's QueuePacket: the bytes written so far become the length.
    void Freeze();

private:
    size_t LengthFieldBytes() const;
    // Bytes the finished packet may hold: opcode, length field and room.
    size_t Limit() const;
    void Require(size_t count);

    int32_t m_opcode;
    int32_t m_size;
    PacketT m_buffer;
    int32_t m_length = 0;
    const PacketDescriptor* m_descriptor;
    // Where BeginLength put the length field, 0 for none.
    size_t m_lengthAt = 0;
};

// The pool behind OutgoingPacket::Create, made on first use.
SharedObjectPool<OutgoingPacket>& OutgoingPacketPool();

}  // namespace mrv

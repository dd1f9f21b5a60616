// Outgoing packets: pooled creation, the ciphered opcode byte and bounded payload writes.
#include "client/protocol/OutgoingPacket.h"

#include "client/protocol/Cp1252Text.h"
#include "core/assert/Assert.h"

namespace mrv {

// Builds one packet in a buffer sized for its kind. Construction writes the opcode byte, drawing
// one cipher output if there is a cipher; the writers then go through Require, which compares
// their byte count with RoomLeft, itself derived from Limit. A variable-size packet calls
// BeginLength straight after construction and EndLength after its payload. Freeze comes last, once
// the bytes are complete.
SharedObjectPool<OutgoingPacket>& OutgoingPacketPool()
{
    static SharedObjectPool<OutgoingPacket> pool("OutgoingPacketPool", OutgoingPacket::kPoolCapacity);
    return pool;
}

std::shared_ptr<OutgoingPacket> OutgoingPacket::Create(const PacketDescriptor& descriptor, int32_t size,
                                                       IsaacRandom* cipher)
{
    return OutgoingPacketPool().Create(descriptor, size, cipher);
}

// The brackets leave space for the opcode and length field: a fixed 18 needs 19 of 20 bytes, 97
// needs 98 of 98, and VarShort needs 1 + 2 + 9997 = 10000 exactly. The largest fixed size that
// meets the constructor's check is 259.
size_t OutgoingPacket::CapacityFor(int32_t size)
{
    if (size == VarByte) return 260;
    if (size == VarShort) return 10000;
    if (size <= 18) return 20;
    if (size <= 97) return 98;
    return 260;
}

OutgoingPacket::OutgoingPacket(const PacketDescriptor& descriptor, int32_t size, IsaacRandom* cipher)
    : m_opcode(descriptor.m_opcode), m_size(size), m_buffer(CapacityFor(size)), m_descriptor(&descriptor)
{
    MRV_CHECK_MSG(size >= VarShort && Limit() <= m_buffer.Size(), "packet %d: size kind %d has no room",
                  m_opcode, size);
    uint32_t opcode = uint32_t(m_opcode);
    if (cipher != nullptr) {
        // The sum is cut to its low byte when written: opcode 200 plus an output of 100 is 300,
        // which goes out as 44.
        opcode += cipher->Next();
    }
    m_buffer.WriteU8(uint8_t(opcode));
}

size_t OutgoingPacket::LengthFieldBytes() const
{
    return m_size == VarByte ? 1 : m_size == VarShort ? 2 : 0;
}

size_t OutgoingPacket::Limit() const
{
    const size_t room = m_size == VarByte ? kVarByteRoom : m_size == VarShort ? kVarShortRoom : size_t(m_size);
    return 1 + LengthFieldBytes() + room;
}

size_t OutgoingPacket::RoomLeft() const
{
    // Before BeginLength the result still counts the length field: a new VarByte packet has 257 -
    // 1 = 256, and 255 afterwards.
    const size_t limit = Limit();
    return m_buffer.position < limit ? limit - size_t(m_buffer.position) : 0;
}

void OutgoingPacket::Require(size_t count)
{
    MRV_CHECK_MSG(count <= RoomLeft(), "packet %d: write of %zu bytes with %zu left", m_opcode, count, RoomLeft());
}

void OutgoingPacket::WriteU8(uint8_t value)
{
    Require(1);
    m_buffer.WriteU8(value);
}

void OutgoingPacket::WriteU16(uint16_t value)
{
    Require(2);
    m_buffer.WriteU16(value);
}

void OutgoingPacket::WriteU24(uint32_t value)
{
    Require(3);
    m_buffer.WriteU8(uint8_t(value >> 16));
    m_buffer.WriteU16(uint16_t(value));
}

void OutgoingPacket::WriteU32(uint32_t value)
{
    Require(4);
    m_buffer.WriteU32(value);
}

void OutgoingPacket::WriteU64(uint64_t value)
{
    Require(8);
    m_buffer.WriteU64(value);
}

void OutgoingPacket::WriteBytes(const void* data, size_t count)
{
    Require(count);
    m_buffer.WriteBytes(data, count);
}

void OutgoingPacket::WriteText(std::string_view utf8)
{
    // The terminator must fit; the characters take what is left before it.
    Require(1);
    // With 4 bytes left, "abcdef" is written as "abc" and the 0.
    size_t room = RoomLeft() - 1;
    size_t position = 0;
    while (room > 0) {
        const uint8_t b = NextCp1252Byte(utf8, position);
        if (b == 0) {
            break;
        }
        m_buffer.WriteU8(b);
        --room;
    }
    m_buffer.WriteU8(0);
}

void OutgoingPacket::BeginLength()
{
    const size_t field = LengthFieldBytes();
    MRV_CHECK_MSG(field != 0 && m_buffer.position == 1, "packet %d: length field of a size kind %d packet",
                  m_opcode, m_size);
    m_lengthAt = 1;
    if (field == 1) {
        m_buffer.WriteU8(0);
    } else {
        m_buffer.WriteU16(0);
    }
}

void OutgoingPacket::EndLength()
{
    MRV_CHECK_MSG(m_lengthAt != 0, "packet %d: EndLength without BeginLength", m_opcode);
    const size_t field = LengthFieldBytes();
    // Opcode and field are not counted: 10 payload bytes in a VarByte packet leave position at 12,
    // and 12 - 1 - 1 = 10.
    const size_t length = size_t(m_buffer.position) - m_lengthAt - field;
    uint8_t* at = m_buffer.Data() + m_lengthAt;
    if (field == 1) {
        at[0] = uint8_t(length);
    } else {
        at[0] = uint8_t(length >> 8);
        at[1] = uint8_t(length);
    }
}

void OutgoingPacket::Freeze()
{
    m_length = int32_t(m_buffer.position);
    // A write after this would land on the opcode byte.
    m_buffer.position = 0;
}

}  // namespace mrv

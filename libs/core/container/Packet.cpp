// Bounded big-endian reads and writes of PacketT.
#include "core/container/Packet.h"

#include <cstring>

namespace mrv {

// Take is the one place where bytes are claimed: it checks the count, hands out a pointer and
// moves the position past them. ReadBigEndian and WriteBigEndian build the fixed widths on it, and
// the variable-width readers peek at the byte under the position to pick one of those. Reads and
// writes share one position and one failure flag, so a packet just written needs a Seek back
// before it is read.
PacketT::PacketT(size_t size)
{
    if (size != 0) {
        (void)bytes.Resize(size, 0);
    }
}

bool PacketT::Take(size_t count, uint8_t*& at)
{
    // Comparing with Remaining, not position + count, cannot wrap for a huge count.
    if (count > Remaining()) {
        m_failed = true;
        at = nullptr;
        return false;
    }
    at = bytes.Data() + position;
    position += count;
    return true;
}

bool PacketT::Seek(uint64_t newPosition)
{
    // Seeking to exactly Size() is allowed and leaves nothing remaining.
    if (newPosition > Size()) {
        m_failed = true;
        return false;
    }
    position = newPosition;
    return true;
}

bool PacketT::Skip(size_t count)
{
    uint8_t* at;
    return Take(count, at);
}

uint64_t PacketT::ReadBigEndian(size_t count)
{
    uint8_t* at;
    if (!Take(count, at)) {
        return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value = (value << 8) | at[i];
    }
    return value;
}

bool PacketT::WriteBigEndian(uint64_t value, size_t count)
{
    uint8_t* at;
    if (!Take(count, at)) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        // Fills from the last byte back: 0x1234 with count 2 puts 0x34 in at[1], then 0x12 in
        // at[0].
        at[count - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return true;
}

uint8_t PacketT::ReadU8() { return static_cast<uint8_t>(ReadBigEndian(1)); }
uint16_t PacketT::ReadU16() { return static_cast<uint16_t>(ReadBigEndian(2)); }
uint32_t PacketT::ReadU32() { return static_cast<uint32_t>(ReadBigEndian(4)); }
uint64_t PacketT::ReadU64() { return ReadBigEndian(8); }

bool PacketT::ReadBytes(void* out, size_t count)
{
    uint8_t* at;
    if (!Take(count, at)) {
        return false;
    }
    // memcpy must not get a null pointer even for zero bytes, and an empty packet may have no
    // data.
    if (count != 0) {
        std::memcpy(out, at, count);
    }
    return true;
}

// The first byte decides the width; a value cut by the end fails without moving.
uint16_t PacketT::ReadSmart()
{
    if (Remaining() == 0) {
        m_failed = true;
        return 0;
    }
    if (bytes[position] < 0x80) {
        return ReadU8();
    }
    // Bytes 0x81 0x05 give 0x8105 & 0x7FFF = 261.
    return ReadU16() & 0x7FFF;
}

int32_t PacketT::ReadSignedSmart()
{
    if (Remaining() == 0) {
        m_failed = true;
        return 0;
    }
    if (bytes[position] < 0x80) {
        return int32_t(ReadU8()) - 64;
    }
    // Checked before reading, since the 0 of a failed ReadU16 would come out as -16384.
    if (Remaining() < 2) {
        m_failed = true;
        return 0;
    }
    return int32_t(ReadU16() & 0x7FFF) - 16384;
}

float PacketT::ReadFloat()
{
    const uint32_t bits = ReadU32();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t PacketT::ReadLargeSmart()
{
    if (Remaining() == 0) {
        m_failed = true;
        return 0;
    }
    if (bytes[position] < 0x80) {
        return ReadU16();
    }
    return ReadU32() & 0x7FFFFFFFu;
}

int32_t PacketT::ReadBigSmart()
{
    if (Remaining() != 0 && bytes[position] < 0x80) {
        const uint16_t value = ReadU16();
        // Bytes 0x7F 0xFF give -1; the long form can still carry a real 32767.
        return value == 0x7FFF ? -1 : value;
    }
    return static_cast<int32_t>(ReadLargeSmart());
}

bool PacketT::WriteU8(uint8_t value) { return WriteBigEndian(value, 1); }
bool PacketT::WriteU16(uint16_t value) { return WriteBigEndian(value, 2); }
bool PacketT::WriteU32(uint32_t value) { return WriteBigEndian(value, 4); }
bool PacketT::WriteU64(uint64_t value) { return WriteBigEndian(value, 8); }

bool PacketT::WriteBytes(const void* data, size_t count)
{
    uint8_t* at;
    if (!Take(count, at)) {
        return false;
    }
    if (count != 0) {
        std::memcpy(at, data, count);
    }
    return true;
}

}  // namespace mrv

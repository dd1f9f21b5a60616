// Update-block field reads.
#include "client/scene/entities/UpdateBlockReader.h"

#include <algorithm>
#include <cstring>

#include "client/scene/entities/FieldVariantTable.h"
#include "core/text/TextConvert.h"

namespace mrv {

// Reads work on a copy of the packet's remaining bytes, so the packet's own position stays put
// until Finish. firstEntry is the table index of the first field's code.
UpdateBlockReader::UpdateBlockReader(PacketT& packet, int32_t firstEntry)
    : m_packet(&packet), m_start(packet.position), m_cursor(firstEntry)
{
    const size_t count = packet.Remaining();
    if (count != 0 && m_copy.bytes.Resize(count, kArrayNoZero)) {
        std::memcpy(m_copy.Data(), packet.Data() + packet.position, count);
    }
}

// Each call uses up one table entry, so fields must be read in the table's order. An index outside
// the table gives 255, which the readers take as an absent field: zero or empty, with no bytes
// consumed.
uint8_t UpdateBlockReader::NextCode()
{
    const int32_t at = m_cursor++;
    return at >= 0 && size_t(at) < FieldVariantTable.size() ? FieldVariantTable[size_t(at)] : 255;
}

uint8_t UpdateBlockReader::ReadByte()
{
    const uint8_t code = NextCode();
    if (code > 3) return 0;
    const uint8_t b = m_copy.ReadU8();
    // The value 5 arrives as 5, 133, 251 or 123 for codes 0 to 3.
    switch (code) {
    case 0: return b;
    case 1: return uint8_t(b - 128);
    case 2: return uint8_t(-b);
    default: return uint8_t(128 - b);
    }
}

uint16_t UpdateBlockReader::ReadInt16()
{
    const uint8_t code = NextCode();
    if (code > 3) return 0;
    uint8_t b[2] = {};
    if (!m_copy.ReadBytes(b, 2)) return 0;
    // 0x1234 arrives as 12 34, 34 12, 12 B4 or B4 12. The inner casts keep a negative difference
    // from spilling into the high byte.
    switch (code) {
    case 0: return uint16_t(b[0] << 8 | b[1]);
    case 1: return uint16_t(b[1] << 8 | b[0]);
    case 2: return uint16_t(b[0] << 8 | uint8_t(b[1] - 128));
    default: return uint16_t(b[1] << 8 | uint8_t(b[0] - 128));
    }
}

uint32_t UpdateBlockReader::ReadInt24()
{
    const uint8_t code = NextCode();
    if (code > 3) return 0;
    uint8_t b[3] = {};
    if (!m_copy.ReadBytes(b, 3)) return 0;
    auto join = [](uint32_t hi, uint32_t mid, uint32_t lo) { return hi << 16 | mid << 8 | lo; };
    // 0x123456 arrives as 12 34 56, 56 34 12, 12 56 34 or 34 12 56.
    switch (code) {
    case 0: return join(b[0], b[1], b[2]);
    case 1: return join(b[2], b[1], b[0]);
    case 2: return join(b[0], b[2], b[1]);
    default: return join(b[1], b[0], b[2]);
    }
}

int32_t UpdateBlockReader::ReadInt32()
{
    const uint8_t code = NextCode();
    if (code > 3) return 0;
    uint8_t b[4] = {};
    if (!m_copy.ReadBytes(b, 4)) return 0;
    auto join = [](uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
        // Joined unsigned and cast last, so a set top bit gives a negative value without a signed
        // shift.
        return int32_t(b0 << 24 | b1 << 16 | b2 << 8 | b3);
    };
    // For codes 2 and 3, 0x12345678 arrives as 56 78 12 34 and 34 12 78 56.
    switch (code) {
    case 0: return join(b[0], b[1], b[2], b[3]);
    case 1: return join(b[3], b[2], b[1], b[0]);
    case 2: return join(b[2], b[3], b[0], b[1]);
    default: return join(b[1], b[0], b[3], b[2]);
    }
}

bool UpdateBlockReader::ReadByteArray(size_t count, std::vector<uint8_t>& out)
{
    const uint8_t code = NextCode();
    if (code > 3) {
        out.clear();
        return true;
    }
    // Checked before anything is allocated, so an oversized count costs nothing and leaves out as
    // it was.
    if (count > m_copy.Remaining()) {
        Fail();
        return false;
    }
    const uint8_t* at = m_copy.Data() + m_copy.position;
    std::vector<uint8_t> bytes(at, at + count);
    // Code 1 reverses, code 2 shifts each byte by 128, code 3 does both: 81 82 becomes 02 01.
    if (code == 1 || code == 3) std::reverse(bytes.begin(), bytes.end());
    if (code == 2 || code == 3) {
        for (uint8_t& b : bytes) b = uint8_t(b - 128);
    }
    m_copy.Skip(count);
    out = std::move(bytes);
    return true;
}

// Takes no code, so the table cursor stays where it is. A string without a terminating zero in the
// remaining bytes fails and leaves out untouched.
bool UpdateBlockReader::ReadString(std::string& out)
{
    const size_t remaining = m_copy.Remaining();
    const uint8_t* at = m_copy.Data() + (remaining != 0 ? m_copy.position : 0);
    const void* zero = remaining != 0 ? std::memchr(at, 0, remaining) : nullptr;
    if (zero == nullptr) {
        Fail();
        return false;
    }
    const size_t length = size_t(static_cast<const uint8_t*>(zero) - at);
    DecodeCp1252ToUtf8(at, length, out);
    // The terminator is consumed too: 41 42 00 has length 2 and moves on by 3.
    m_copy.Skip(length + 1);
    return true;
}

void UpdateBlockReader::Fail()
{
    // A read past the end sets the copy's sticky flag.
    m_copy.Seek(m_copy.Size() + 1);
}

// Call it after the last field; until then the packet does not show what was read.
void UpdateBlockReader::Finish() { m_packet->position = PacketPosition(); }

}  // namespace mrv

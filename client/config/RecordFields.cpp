// Field readers of records.
#include "client/config/RecordFields.h"

#include <cstring>
#include <string>

#include "core/text/TextConvert.h"

namespace mrv {

// Reads the small field formats that record decoders share, moving the packet's position past each
// field. Failure is reported through the packet's own flag, which this code raises by asking to
// skip one byte more than remains. Callers can therefore read several fields and test Failed once.
bool CountFits(PacketT& packet, uint64_t count, uint64_t bytesEach)
{
    const uint64_t remaining = packet.Remaining();
    // Dividing avoids the overflow that count * bytesEach could have.
    if (bytesEach != 0 && count > remaining / bytesEach) {
        (void)packet.Skip(remaining + 1);  // sets the failure flag, moves nothing
        return false;
    }
    return true;
}

int32_t ReadU16OrNone(PacketT& packet)
{
    const uint16_t v = packet.ReadU16();
    return v == 0xFFFF ? -1 : int32_t(v);
}

int32_t ReadU24(PacketT& packet)
{
    uint8_t b[3];
    if (!packet.ReadBytes(b, 3)) {
        return 0;
    }
    // Most significant byte first: 01 02 03 gives 66051. The result is never negative.
    return int32_t(uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2]);
}

int32_t ReadSmart(PacketT& packet) { return packet.ReadSmart(); }

int32_t ReadSmartMinusOne(PacketT& packet) { return ReadSmart(packet) - 1; }

int32_t ReadSignedSmart(PacketT& packet)
{
    return packet.ReadSignedSmart();
}

int32_t ReadBigSmart(PacketT& packet) { return packet.ReadBigSmart(); }

int32_t ReadBigSmartValue(PacketT& packet) { return int32_t(packet.ReadLargeSmart()); }

// Seven bits per byte, lowest group first, with the high bit meaning more follow: E5 8E 26 gives
// 101 + 1792 + 622592 = 624485.
uint32_t ReadLeb128(PacketT& packet)
{
    const uint64_t start = packet.position;
    uint32_t value = 0;
    for (uint32_t shift = 0;; shift += 7) {
        if (packet.Remaining() == 0) {
            // Rewinds before the skip, so a cut number consumes nothing.
            packet.position = start;
            (void)packet.Skip(packet.Remaining() + 1);  // sets the failure flag, moves nothing
            return 0;
        }
        const uint8_t byte = packet.ReadU8();
        // Shifting by 32 or more is undefined, so bytes past the fifth are consumed but ignored.
        if (shift < 32) value |= uint32_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
    }
}

namespace {

void ClearText(ByteString& text) { text.Clear(); }
void ClearText(std::string& text) { text.clear(); }

template <typename Text>
bool ReadText(PacketT& packet, Text& out)
{
    const size_t remaining = packet.Remaining();
    const uint8_t* start = packet.Data() + (remaining != 0 ? packet.position : 0);
    const void* zero = remaining != 0 ? std::memchr(start, 0, remaining) : nullptr;
    if (zero == nullptr) {
        (void)packet.Skip(remaining + 1);  // sets the failure flag, moves nothing
        return false;
    }
    const size_t length = size_t(static_cast<const uint8_t*>(zero) - start);
    // Cleared only once the terminator is found, so a failed read leaves the old text.
    ClearText(out);
    for (size_t i = 0; i < length; ++i) {
        // The output can be longer than the input: byte E9 becomes C3 A9.
        AppendUtf8CodePoint(Cp1252CodePoint(start[i]), out);
    }
    packet.position += length + 1;
    return true;
}

}  // namespace

bool ReadString(PacketT& packet, ByteString& out) { return ReadText(packet, out); }
bool ReadString(PacketT& packet, std::string& out) { return ReadText(packet, out); }

bool ReadOptionalString(PacketT& packet, std::string& out)
{
    const int32_t marker = ReadU8(packet);
    if (packet.Failed()) {
        return false;
    }
    // Zero means a string follows; any other marker gives an empty text and reads no further.
    if (marker == 0) {
        return ReadString(packet, out);
    }
    out.clear();
    return true;
}

}  // namespace mrv

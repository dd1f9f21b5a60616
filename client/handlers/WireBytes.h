// The byte encodings of the server packets: A (v + 128), N (-v) and S (128 - v) bytes,
// mixed-order 32-bit values, packed tile positions and 0-terminated texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "core/container/Packet.h"
#include "core/text/TextConvert.h"

namespace mrv::wire {

inline uint8_t A(uint8_t b) { return uint8_t(b ^ 0x80); }
inline uint8_t N(uint8_t b) { return uint8_t(0 - b); }
inline uint8_t S(uint8_t b) { return uint8_t(128 - b); }

inline uint8_t ReadA(PacketT& in) { return A(in.ReadU8()); }
inline uint8_t ReadN(PacketT& in) { return N(in.ReadU8()); }
inline uint8_t ReadS(PacketT& in) { return S(in.ReadU8()); }

inline uint16_t ReadU16LE(PacketT& in)
{
    const uint16_t low = in.ReadU8();
    return uint16_t(low | uint16_t(in.ReadU8()) << 8);
}
// Low byte A-encoded, low byte first.
inline uint16_t ReadU16LEA(PacketT& in)
{
    const uint16_t low = ReadA(in);
    return uint16_t(low | uint16_t(in.ReadU8()) << 8);
}
// Low byte A-encoded, high byte first.
inline uint16_t ReadU16BEA(PacketT& in)
{
    const uint16_t high = in.ReadU8();
    return uint16_t(high << 8 | ReadA(in));
}
inline uint32_t ReadU32LE(PacketT& in)
{
    uint32_t v = 0;
    for (int shift = 0; shift < 32; shift += 8) v |= uint32_t(in.ReadU8()) << shift;
    return v;
}
// A 24-bit value (an entity reference), big-endian or little-endian.
inline int32_t ReadU24(PacketT& in, bool littleEndian = false)
{
    uint8_t b[3] = {};
    in.ReadBytes(b, 3);
    return littleEndian ? int32_t(b[0] | b[1] << 8 | b[2] << 16) : int32_t(b[0] << 16 | b[1] << 8 | b[2]);
}
// Wire bytes carry bits 8-15, 0-7, 24-31, 16-23 in that order.
inline uint32_t ReadU32Order8_0_24_16(PacketT& in)
{
    uint8_t b[4] = {};
    in.ReadBytes(b, 4);
    return uint32_t(b[0]) << 8 | b[1] | uint32_t(b[2]) << 24 | uint32_t(b[3]) << 16;
}
// Wire bytes carry bits 16-23, 24-31, 0-7, 8-15 in that order.
inline uint32_t ReadU32Order16_24_0_8(PacketT& in)
{
    uint8_t b[4] = {};
    in.ReadBytes(b, 4);
    return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 24 | b[2] | uint32_t(b[3]) << 8;
}

// A 0-terminated Windows-1252 string of the payload as UTF-8, the position past its 0 byte;
// false (out empty, position kept) when no 0 byte ends it inside the payload.
inline bool ReadText(PacketT& in, std::string& out)
{
    out.clear();
    const size_t left = in.Remaining();
    if (left == 0) return false;
    const uint8_t* start = in.Data() + in.position;
    const void* terminator = std::memchr(start, 0, left);
    if (terminator == nullptr) return false;
    const size_t count = size_t(static_cast<const uint8_t*>(terminator) - start);
    DecodeCp1252ToUtf8(start, count, out);
    in.Skip(count + 1);
    return true;
}

// A packed tile: level bits 28-29, x bits 14-27, z bits 0-13; -1 is none (level -1, tile 0 0).
struct PackedTile {
    int32_t level = -1;
    int32_t x = 0;
    int32_t z = 0;
    bool none = true;
};
inline PackedTile UnpackTile(uint32_t v)
{
    if (v == 0xFFFFFFFFu) return PackedTile{};
    return PackedTile{int32_t(v >> 28 & 3), int32_t(v >> 14 & 0x3FFF), int32_t(v & 0x3FFF), false};
}

// World units of a tile's centre.
inline int32_t TileCentre(int32_t tile) { return tile * 512 + 256; }

}  // namespace mrv::wire

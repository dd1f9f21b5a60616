// Tile coordinate packing and the world position wire form.
#include "core/world/TileCoord.h"

#include <cmath>
#include <limits>

namespace mrv {

namespace {

// Truncation toward zero, clamped: a float outside int32 would otherwise be undefined.
int32_t ToFineUnits(float v)
{
    // NaN fails both range comparisons below and would reach the cast, so it is caught first.
    if (std::isnan(v)) {
        return 0;
    }
    // As a float this constant rounds up to 2147483648, the first value too large for int32.
    if (v >= 2147483647.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v <= -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return int32_t(v);
}

}  // namespace

void TileCoord::Unpack(uint32_t packed)
{
    // Tested before decoding, since the masks would turn it into level 3, x 16383, z 16383.
    if (packed == kNoPosition) {
        level = -1;
        x = 0;
        z = 0;
        return;
    }
    level = int32_t((packed >> 28) & 3);
    x = (packed >> 14) & 0x3FFF;
    z = packed & 0x3FFF;
}

void WorldPos::FromTile(const TileCoord& tile, bool centre)
{
    // Tile 3 starts at 3 * 512 = 1536 and has its centre at 1792; the product is formed in 64 bits
    // so a large index cannot wrap.
    const uint32_t add = centre ? kUnitsPerTile / 2 : 0;
    level = tile.level;
    x = float(uint64_t(tile.x) * kUnitsPerTile + add);
    y = 0.0f;
    z = float(uint64_t(tile.z) * kUnitsPerTile + add);
}

bool WorldPos::Read(PacketT& packet)
{
    // One check covers the level byte and three 4-byte values, so no field is assigned from a
    // short packet.
    if (packet.Remaining() < kWireBytes) {
        return false;
    }
    level = packet.ReadU8();
    x = float(packet.ReadI32());
    y = float(packet.ReadI32());
    z = float(packet.ReadI32());
    return true;
}

bool WorldPos::Write(PacketT& packet) const
{
    if (packet.Remaining() < kWireBytes) {
        return false;
    }
    packet.WriteU8(uint8_t(level));
    packet.WriteI32(ToFineUnits(x));
    packet.WriteI32(ToFineUnits(y));
    packet.WriteI32(ToFineUnits(z));
    return true;
}

}  // namespace mrv

// Places in the world: a tile on a level, with its packed 32-bit form, and a point in fine
// world units (512 per tile) with a height, with its 13-byte wire form.
#pragma once

#include <cstdint>

#include "core/container/Packet.h"

namespace mrv {

struct TileCoord {
    static constexpr uint32_t kNoPosition = 0xFFFFFFFFu;

    int32_t level = 0;
    uint32_t x = 0;
    uint32_t z = 0;

    // Level in bits 28 and up, x in bits 14 to 27, z in bits 0 to 13; no masking (the caller
    // keeps level 0..3 and x, z below 16384).
    uint32_t Pack() const { return (uint32_t(level) << 28) | (x << 14) | z; }
    // kNoPosition gives level -1, x 0, z 0.
    void Unpack(uint32_t packed);
    static TileCoord FromPacked(uint32_t packed)
    {
        TileCoord t;
        t.Unpack(packed);
        return t;
    }

    bool operator<(const TileCoord& other) const
    {
        if (level != other.level) return level < other.level;
        if (x != other.x) return x < other.x;
        return z < other.z;
    }
    bool operator==(const TileCoord& other) const
    {
        return level == other.level && x == other.x && z == other.z;
    }
};

struct WorldPos {
    static constexpr uint32_t kUnitsPerTile = 512;
    static constexpr uint32_t kWireBytes = 13;

    int32_t level = 0;
    float x = 0;
    float y = 0;  // height
    float z = 0;

    void Set(int32_t newLevel, float newX, float newY, float newZ)
    {
        level = newLevel;
        x = newX;
        y = newY;
        z = newZ;
    }
    void Set(int32_t newLevel, float newX, float newZ) { Set(newLevel, newX, 0.0f, newZ); }
    void Set(int32_t newLevel, const float xyz[3]) { Set(newLevel, xyz[0], xyz[1], xyz[2]); }

    // The tile's corner, or its centre (256 units in) when centre is set; height 0.
    void FromTile(const TileCoord& tile, bool centre);

    // Level byte, then x, y, z as big-endian signed 32-bit fine units. False, with nothing
    // read or written and the position unchanged, when fewer than 13 bytes remain.
    bool Read(PacketT& packet);
    bool Write(PacketT& packet) const;
};

}  // namespace mrv

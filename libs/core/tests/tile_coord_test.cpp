// Tile coordinate packing and the 13-byte world position wire form.
#include <gtest/gtest.h>

#include "core/world/TileCoord.h"

namespace mrv {
namespace {

// Pins the packed 32-bit layout of tile coordinates, their ordering, the step from tile to world
// position and the 13-byte form written to packets. The packing test traces values in both
// directions. The position tests work with tiles 512 units wide, then send one position out, read
// it back and try a packet that is one byte too short.
TEST(TileCoord, PackAndUnpack)
{
    const TileCoord t{3, 48, 10};
    // Level sits at bit 28, x at bit 14 and z at bit 0: 3 * 268435456 + 48 * 16384 + 10 =
    // 806092810.
    EXPECT_EQ(t.Pack(), 806092810u);
    EXPECT_EQ(TileCoord::FromPacked(806092810u), t);
    const TileCoord high = TileCoord::FromPacked(1074528266u);  // level field 4
    EXPECT_EQ(high.level, 0);
    EXPECT_EQ(high.x, 48u);
    EXPECT_EQ(high.z, 10u);
    const TileCoord none = TileCoord::FromPacked(0xFFFFFFFFu);
    EXPECT_EQ(none.level, -1);
    EXPECT_EQ(none.x, 0u);
    EXPECT_EQ(none.z, 0u);
    const TileCoord max{3, 16383, 16383};
    EXPECT_EQ(TileCoord::FromPacked(max.Pack()), max);

    EXPECT_TRUE((TileCoord{0, 5, 5} < TileCoord{1, 0, 0}));
    EXPECT_TRUE((TileCoord{-1, 9, 9} < TileCoord{0, 0, 0}));
    EXPECT_TRUE((TileCoord{1, 2, 9} < TileCoord{1, 3, 0}));
    EXPECT_TRUE((TileCoord{1, 3, 0} < TileCoord{1, 3, 1}));
    EXPECT_FALSE((TileCoord{1, 3, 1} < TileCoord{1, 3, 1}));
}

TEST(WorldPos, FromTileAndSet)
{
    WorldPos p;
    // The flag picks the tile's centre: 3200 * 512 + 256 = 1638656. Without it the corner comes
    // out, as in 2 * 512 = 1024.
    p.FromTile(TileCoord{1, 3200, 3200}, true);
    EXPECT_EQ(p.level, 1);
    EXPECT_EQ(p.x, 1638656.0f);
    EXPECT_EQ(p.z, 1638656.0f);
    EXPECT_EQ(p.y, 0.0f);
    p.FromTile(TileCoord{0, 2, 3}, false);
    EXPECT_EQ(p.x, 1024.0f);
    EXPECT_EQ(p.z, 1536.0f);
    const float xyz[3] = {1, 2, 3};
    p.Set(2, xyz);
    EXPECT_EQ(p.y, 2.0f);
    p.Set(3, 5.0f, 6.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 6.0f);
}

TEST(WorldPos, WireForm)
{
    WorldPos p;
    p.Set(2, -1.9f, 300.7f, 1638656.0f);
    PacketT packet(13);
    ASSERT_TRUE(p.Write(packet));
    EXPECT_EQ(packet.position, 13u);
    // The level byte, then x, y and z as big-endian 32-bit integers cut towards zero: -1.9 becomes
    // -1 (FF FF FF FF) and 300.7 becomes 300 (00 00 01 2C).
    const uint8_t expected[13] = {2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0x2C, 0x00, 0x19, 0x01, 0x00};
    EXPECT_EQ(std::memcmp(packet.Data(), expected, 13), 0);

    packet.position = 0;
    WorldPos back;
    ASSERT_TRUE(back.Read(packet));
    EXPECT_EQ(packet.position, 13u);
    EXPECT_EQ(back.level, 2);
    EXPECT_EQ(back.x, -1.0f);
    EXPECT_EQ(back.y, 300.0f);
    EXPECT_EQ(back.z, 1638656.0f);

    packet.Data()[0] = 200;
    packet.position = 0;
    ASSERT_TRUE(back.Read(packet));
    EXPECT_EQ(back.level, 200);

    // Fewer than 13 bytes left: nothing moves.
    PacketT shortPacket(12);
    EXPECT_FALSE(p.Write(shortPacket));
    EXPECT_FALSE(back.Read(shortPacket));
    EXPECT_EQ(shortPacket.position, 0u);
    EXPECT_EQ(back.level, 200);
}

}  // namespace
}  // namespace mrv

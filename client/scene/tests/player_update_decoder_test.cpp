// The world-entry block's local player start: 2 bits level, 14 bits tile x, 14 bits tile z from
// the most significant bit, padded to 4 bytes; the local slot gets an entity at that tile.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"

namespace mrv {
namespace {

PacketT Bytes(const std::vector<uint8_t>& bytes)
{
    PacketT p(bytes.size());
    std::memcpy(p.Data(), bytes.data(), bytes.size());
    return p;
}

TEST(PlayerUpdateDecoder, ReadsTheLocalStartAndPlacesTheLocalPlayer)
{
    struct Row {
        std::vector<uint8_t> bytes;
        int32_t level, x, z;
    };
    // ((level << 28) | (x << 14) | z) << 2, big-endian, then a byte that is not read.
    const Row rows[] = {
        {{0x8c, 0x80, 0xc0, 0xe4, 0x55}, 2, 3200, 12345},
        {{0xff, 0xff, 0x00, 0x00, 0x55}, 3, 16383, 0},
        {{0x00, 0x00, 0xff, 0xfc, 0x55}, 0, 0, 16383},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        PlayerUpdateDecoder players;
        PlayerUpdateDecoder decoder(&players);
        decoder.SetLocalIndex(5);
        PacketT block = Bytes(row.bytes);
        ASSERT_TRUE(decoder.ReadLocalPlayerStart(block));
        EXPECT_EQ(block.position, 4u);
        EXPECT_EQ(decoder.Start().level, row.level);
        EXPECT_EQ(decoder.Start().tileX, row.x);
        EXPECT_EQ(decoder.Start().tileZ, row.z);
        const std::shared_ptr<PlayerEntity>& local = players.Get(5);
        ASSERT_TRUE(local);
        EXPECT_EQ(local->level, row.level);
        EXPECT_EQ(local->tileX, row.x);
        EXPECT_EQ(local->tileZ, row.z);
    }
}

TEST(PlayerUpdateDecoder, AShortBlockChangesNothing)
{
    PlayerUpdateDecoder players;
    PlayerUpdateDecoder decoder(&players);
    decoder.SetLocalIndex(5);
    PacketT block = Bytes({0x8c, 0x80, 0xc0});
    EXPECT_FALSE(decoder.ReadLocalPlayerStart(block));
    EXPECT_EQ(block.position, 0u);
    EXPECT_FALSE(players.Get(5));
}

}  // namespace
}  // namespace mrv

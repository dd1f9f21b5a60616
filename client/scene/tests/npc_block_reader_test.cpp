// The block reader's NPC half: one NPC's blocks, in bytes worked by hand from the layout (entry
// n of the variant table holds code n mod 4), read and applied at once; blocks that do not
// parse leave the NPC unchanged and give the reason.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/scene/EntityLists.h"
#include "client/scene/PlayerBlockReader.h"
#include "client/scene/entities/NpcEntity.h"

namespace mrv {
namespace {

PacketT PacketOf(const std::vector<uint8_t>& bytes)
{
    PacketT packet(bytes.size());
    std::copy(bytes.begin(), bytes.end(), packet.Data());
    return packet;
}

TEST(NpcBlockReader, ReadsOneNpcsBlocksAndLeavesTheNextUnread)
{
    NpcEntityList npcs;
    auto npc = std::make_shared<NpcEntity>();
    PlayerBlockReader reader(nullptr, nullptr, nullptr);
    EntityBlockTimes times{100, 7};
    // Face point (mask 01): x 0x0105 under code 2, z 0x0203 under code 3; then the next NPC's bytes.
    PacketT packet = PacketOf({0x01, 0x01, 0x85, 0x83, 0x02, 0xAA});
    EXPECT_TRUE(reader.ReadNpcBlocks(npcs, *npc, 3, times, packet));
    EXPECT_EQ(packet.position, 5u);
    EXPECT_FLOAT_EQ(npc->turnState.facePointX, 130.0f);
    EXPECT_FLOAT_EQ(npc->turnState.facePointZ, 257.0f);
}

TEST(NpcBlockReader, BadBlocksChangeNothingAndSayWhy)
{
    NpcEntityList npcs;
    auto npc = std::make_shared<NpcEntity>();
    PlayerBlockReader reader(nullptr, nullptr, nullptr);
    EntityBlockTimes times{100, 7};
    struct Case {
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        // Face point and name (40 04 02 | 01): the name has no terminating zero.
        {{0x41, 0x04, 0x02, 0x01, 0x85, 0x83, 0x02, 0x42}, "update blocks cut short"},
        // Custom slot 6 (FA under code 2).
        {{0x40, 0x04, 0x20, 0x01, 0xFA, 0, 0, 0, 0, 0, 0, 0}, "custom slot 6 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        PacketT packet = PacketOf(c.bytes);
        EXPECT_FALSE(reader.ReadNpcBlocks(npcs, *npc, 3, times, packet));
        EXPECT_EQ(reader.LastFailure(), c.reason);
        EXPECT_FLOAT_EQ(npc->turnState.facePointX, CharacterTurnState::kUnset);
        EXPECT_EQ(npc->customSlots[0][5], 0);
    }
}

}  // namespace
}  // namespace mrv

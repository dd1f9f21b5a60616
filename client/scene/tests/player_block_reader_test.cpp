// The player block reader over groups the game server's block writers make: a packet's groups
// are read without changing anything, applied in packet order on the players the slots hold
// at apply time, or dropped when a later group does not parse; the next packet reads intact.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/PlayerBlockReader.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/PlayerEntity.h"

namespace mrv {
namespace {

// Joins named groups from a fixture file into packets and runs them through a PlayerBlockReader in
// two steps: reading, which only queues a group, and applying, which changes players. The slots
// map is the shared state between them. The reader's first callback looks an index up there, so a
// test decides what a group lands on by filling the map before or after the read. The second
// callback records effects in effectCalls instead of making them. After a failed read the tests
// call DiscardPlayerBlocks before going on with the same reader.
constexpr float kPi = 3.14159265f;

// The fixture groups without the marker byte the block tests put after most of them.
std::vector<uint8_t> Group(const std::string& name)
{
    // Parsed once, on the first call, as pairs of a name and a hex string parted by white space.
    // If the file does not open the map stays empty and the lookup below throws.
    static const std::map<std::string, std::vector<uint8_t>> groups = [] {
        std::map<std::string, std::vector<uint8_t>> out;
        std::ifstream in(MRV_PLAYER_BLOCK_FIXTURES);
        std::string key, hex;
        while (in >> key >> hex) {
            std::vector<uint8_t> bytes;
            // Two digits make one byte, and a last odd digit is dropped: "0102F" gives 01 02.
            for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
            out[key] = bytes;
        }
        return out;
    }();
    // A copy, so that taking the marker off below leaves the stored group whole for the next call.
    // An unknown name throws std::out_of_range.
    std::vector<uint8_t> bytes = groups.at(name);
    static const char* const unmarked[] = {"variablesType4", "headIconsShort", "cutInsideBlock", "maskPastPayload",
                                           "maskCut"};
    bool marked = true;
    for (const char* u : unmarked) marked = marked && name != u;
    // The next group has to start right after this one's last byte, so a marker left in would be
    // read as the start of the next group.
    if (marked) bytes.pop_back();
    return bytes;
}

// The packet holds no player indexes. The caller gives them to Read in the same order as the names
// here.
PacketT PacketOf(const std::vector<std::string>& names)
{
    std::vector<uint8_t> all;
    for (const std::string& name : names) {
        const std::vector<uint8_t> bytes = Group(name);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    PacketT packet(all.size());
    std::copy(all.begin(), all.end(), packet.Data());
    return packet;
}

// A slot without an entity stands for a player outside view; its two byte vectors can still
// receive what a group carries.
struct Slot {
    std::shared_ptr<PlayerEntity> entity;
    std::vector<uint8_t> appearance, headIcons;
};

class PlayerBlockReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        decoder.SetLocalIndex(3);
        reader = std::make_unique<PlayerBlockReader>(
            [this](PlayerUpdateDecoder&, int32_t index) {
                auto it = slots.find(index);
                if (it == slots.end()) return PlayerBlockSlot();
                // These pointers lead into the map's own element. Adding other slots does not move
                // it, since std::map keeps its nodes in place.
                return PlayerBlockSlot{it->second.entity.get(), &it->second.appearance, &it->second.headIcons};
            },
            [this](int32_t slot, CharacterEntity&, const EffectPlacement&, const EffectSpawn& spawn) {
                effectCalls.push_back({slot, spawn.effectId});
            },
            nullptr);
    }
    void TearDown() override
    {
        // The reader's callbacks use slots, and the players in slots hold scene nodes, so the
        // registry goes last.
        reader.reset();
        slots.clear();
        SceneNodeRegistry::Destroy();
    }
    std::shared_ptr<PlayerEntity> NewPlayer(int32_t index)
    {
        // The creation record is shared by all players of a test; only the index differs between
        // them.
        creation.index = uint32_t(index);
        return CreatePlayerEntity(creation, &client, new SceneNode(0), nullptr, 0);
    }
    // Reads the groups for the indexes in order; false at the first that does not parse.
    bool Read(PacketT& packet, const std::vector<int32_t>& indexes)
    {
        for (int32_t index : indexes) {
            // Each call takes one group and leaves the packet's position at the next, so an index
            // may come up more than once.
            if (!reader->ReadPlayerBlocks(decoder, index, {500, 9}, packet)) return false;
        }
        return true;
    }

    CharacterCreation creation;
    CharacterClient client;
    PlayerUpdateDecoder decoder;
    std::map<int32_t, Slot> slots;
    std::vector<std::array<int32_t, 2>> effectCalls;
    std::unique_ptr<PlayerBlockReader> reader;
};

TEST_F(PlayerBlockReaderTest, GroupsApplyInPacketOrderOnlyOnceApplied)
{
    slots[3].entity = NewPlayer(3);
    slots[7].entity = NewPlayer(7);
    PacketT packet = PacketOf({"stateA", "effect2", "facing"});
    ASSERT_TRUE(Read(packet, {3, 7, 3}));
    // Ending exactly at the size shows that no group was read too short or too long.
    EXPECT_EQ(packet.position, packet.Size());
    EXPECT_EQ(reader->PendingCount(), 3u);
    // Nothing changed while reading.
    EXPECT_EQ(slots[3].entity->stateFlagA, 0);
    EXPECT_TRUE(effectCalls.empty());

    reader->ApplyPlayerBlocks(decoder);
    EXPECT_EQ(reader->PendingCount(), 0u);
    EXPECT_EQ(slots[3].entity->stateFlagA, 200);
    EXPECT_NEAR(slots[3].entity->turnState.instantFaceAngle, kPi, 1e-6f);
    ASSERT_EQ(effectCalls.size(), 1u);
    // The one recorded call comes from the group read for player 7; the pair is the effect slot,
    // 2, and the effect id, -1.
    EXPECT_EQ(effectCalls[0], (std::array<int32_t, 2>{2, -1}));
    EXPECT_EQ(slots[7].entity->stateFlagA, 0);
}

TEST_F(PlayerBlockReaderTest, AFailedGroupDropsThePacketsGroupsAndTheNextPacketReads)
{
    slots[3].entity = NewPlayer(3);
    // A known starting value, so that head icons applied by mistake would show as a change.
    slots[3].headIcons = {0x00};
    struct Case {
        const char* bad;
        const char* reason;
    };
    const Case cases[] = {
        {"cutInsideBlock", "update blocks cut short"},
        {"variablesType4", "variables value type 4 has no reader"},
        {"headIconsShort", "head icons shorter than their flags"},
        {"maskPastPayload", "update blocks cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        // Two good groups come before the bad one and are already queued when the read fails.
        PacketT packet = PacketOf({"stateA", "headIcons", c.bad});
        EXPECT_FALSE(Read(packet, {3, 3, 3}));
        EXPECT_EQ(reader->LastFailure(), c.reason);
        reader->DiscardPlayerBlocks();
        // Applying after the discard must find an empty queue; otherwise stateA would set the flag
        // to 200.
        reader->ApplyPlayerBlocks(decoder);
        EXPECT_EQ(slots[3].entity->stateFlagA, 0);
        EXPECT_EQ(slots[3].headIcons, (std::vector<uint8_t>{0x00}));
        EXPECT_EQ(slots[3].entity->headIconSprites[0], -1);
    }
    PacketT next = PacketOf({"stateA"});
    ASSERT_TRUE(Read(next, {3}));
    reader->ApplyPlayerBlocks(decoder);
    EXPECT_EQ(slots[3].entity->stateFlagA, 200);
}

TEST_F(PlayerBlockReaderTest, PendingGroupsAreBoundedByTheSlots)
{
    // 2048 facing groups pend; a 2049th cannot belong to the same packet.
    std::vector<std::string> names(PlayerBlockReader::kMaxPending + 1, "facing");
    PacketT packet = PacketOf(names);
    std::vector<int32_t> indexes(PlayerBlockReader::kMaxPending, 1);
    ASSERT_TRUE(Read(packet, indexes));
    EXPECT_EQ(reader->PendingCount(), 2048u);
    // The queue is full, so this group is refused for its number and not for its bytes.
    EXPECT_FALSE(Read(packet, {1}));
    EXPECT_EQ(reader->LastFailure(), "more update block groups than player slots");
    reader->DiscardPlayerBlocks();
    // The same last group is read again, so the refusal has to leave the packet's position in
    // front of it.
    EXPECT_TRUE(Read(packet, {1}));
}

TEST_F(PlayerBlockReaderTest, SlotsAreResolvedWhenApplied)
{
    PacketT packet = PacketOf({"appearance", "headIcons", "stateA"});
    // Neither index has a slot yet, and reading succeeds all the same.
    ASSERT_TRUE(Read(packet, {9, 9, 11}));
    // Player 11 enters view with the list half, after its group was read.
    slots[11].entity = NewPlayer(11);
    // Player 9 stays outside view: only its slot's copies follow.
    slots[9];
    reader->ApplyPlayerBlocks(decoder);
    EXPECT_EQ(slots[11].entity->stateFlagA, 200);
    EXPECT_EQ(slots[9].appearance, (std::vector<uint8_t>{0x01, 0x02, 0xFF}));
    EXPECT_EQ(slots[9].headIcons, (std::vector<uint8_t>{0x05, 0x01, 0x00, 0x02, 0x03, 0xFF, 0xFF}));
}

TEST_F(PlayerBlockReaderTest, CachedBytesForAPlayerEnteringView)
{
    std::shared_ptr<PlayerEntity> player = NewPlayer(4);
    // Cached bytes go straight onto the given player, with no packet, queue or slot lookup in
    // between.
    reader->ApplyCachedAppearance(*player, {0x07, 0x08});
    ASSERT_NE(player->appearanceUpdate, nullptr);
    EXPECT_EQ(player->appearanceUpdate->bytes, (std::vector<uint8_t>{0x07, 0x08}));
    EXPECT_FALSE(player->appearanceUpdate->synchronised);
    // The first byte is a set of flags: 0x02 has only bit 1 set, so the three bytes after it fill
    // icon 1 and icon 0 keeps -1.
    reader->ApplyCachedHeadIcons(*player, {0x02, 0x04, 0x00, 0x09});
    EXPECT_EQ(player->headIconSprites[1], 4);
    EXPECT_EQ(player->headIconFrames[1], 9);
    EXPECT_EQ(player->headIconSprites[0], -1);
}

}  // namespace
}  // namespace mrv

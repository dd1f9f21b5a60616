// The player update blocks over groups the game server's block writers make
// (player_blocks_fixtures.py through gamesrv/blocks.py): the field reads of every value kind
// under every code, each block on its own, all 21 in one group, the masks and the read order,
// and the groups that must not parse. Expected values are worked by hand from the layout.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/tests/FlatSquare.h"
#include "client/scene/entities/tests/RecordingTimedEntries.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/FieldVariantTable.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/entities/PlayerUpdateBlocks.h"
#include "client/scene/entities/UpdateBlockReader.h"
#include "client/scene/entities/tests/UpdateBlockBytes.h"
#include "client/state/ChatHistory.h"
#include "client/values/ValueKind.h"
#include "core/math/Colour.h"

namespace mrv {
namespace {

constexpr float kPi = 3.14159265f;
// Unequal to kSyncTick, so an expectation that gets the sync tick where it wants the tick fails
// instead of passing by chance.
constexpr int32_t kTick = 1000;
constexpr int32_t kSyncTick = 77;
// The groups that Apply reads end with this byte. A reader that stops early or runs on misses it.
constexpr uint8_t kMarker = 0xAA;

using test::FromHex;

const std::map<std::string, std::vector<uint8_t>>& Fixtures()
{
    // Built on the first call and shared by all later ones. The file is read as pairs of words
    // split by whitespace, a name and then its hex bytes, and a repeated name keeps the last
    // entry. A file that can't be opened leaves the map empty, which SetUp turns into a failure.
    static const std::map<std::string, std::vector<uint8_t>> fixtures = [] {
        std::map<std::string, std::vector<uint8_t>> out;
        std::ifstream in(MRV_PLAYER_BLOCK_FIXTURES);
        std::string name, hex;
        while (in >> name >> hex) out[name] = FromHex(hex);
        return out;
    }();
    return fixtures;
}

using test::PacketOfBytes;

// One recorded call of the setCharacterEffect target. Placement and spawn are copied because the
// callback gets them by reference. The character stays a plain pointer, compared only for
// identity.
struct EffectCall {
    int32_t slot;
    CharacterEntity* character;
    EffectPlacement placement;
    EffectSpawn spawn;
};

// The history's messages, oldest first.
std::vector<ChatMessage> Lines(const ChatHistory& chat)
{
    std::vector<ChatMessage> lines;
    // Walks from the newest id to older ones until -1 and puts each message at the front, which
    // gives the oldest-first order. The messages are copied, so a result doesn't change when a
    // later block adds a line.
    for (int32_t id = chat.NewestId(); id != -1; id = chat.PreviousId(id)) lines.insert(lines.begin(), *chat.FindMessage(id));
    return lines;
}

// The calls a player's timed entries get, as text.
std::vector<std::string> g_timedCalls;

// Gives each test one player in a one-cell world, with every output of the update blocks
// redirected to a member or to g_timedCalls. A test applies a named group and then checks the
// player, the recorded effects, the chat history and the cached bytes.
class PlayerBlocksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Fixtures().empty()) << "no fixtures in " << MRV_PLAYER_BLOCK_FIXTURES;
        // The value kinds and the node registry come before the world and the player, because the
        // player's variables use the kinds and the player gets a scene node. TearDown undoes this
        // in reverse.
        CreateValueKinds();
        SceneNodeRegistry::Create();
        world = std::make_shared<EntityWorld>();
        world->SetGridBounds(0, 0, 0, 0);
        *world->MutableCell(0, 0) = {std::make_shared<test::FlatSquare>(), ArchiveStatus::Ready};
        world->squaresInRange.push_back({0, 0, 1});
        view.currentScene = world;
        creation.worldView = &view;
        creation.clock = [] { return uint64_t(0); };
        // Differs from localPlayerIndex (3) below, so by default this player is not the local one.
        // Tests that need the local player set localPlayerIndex to 12.
        creation.index = 12;
        player = CreatePlayerEntity(creation, &client, new SceneNode(0), world, 1);
        // The middle of square (5, 6) at 512 units a square: x 2816, z 3328.
        player->SetPosition(5 * 512 + 256, 0, 6 * 512 + 256);
        // The two names differ only in case, which lets a test tell which of them was used.
        player->name = "Ann";
        player->listName = "ann";
        // The log lives at namespace scope and outlasts the fixture, so entries of an earlier test
        // have to go first.
        g_timedCalls.clear();
        // The factory is static and captures nothing; it can reach the log only because that is
        // not a fixture member. TearDown sets it back to null so that it doesn't leak into other
        // tests.
        TimedEntries::s_factory = [] { return std::make_unique<test::RecordingTimedEntries>(g_timedCalls); };
        targets.setCharacterEffect = [this](int32_t slot, CharacterEntity& character, const EffectPlacement& placement,
                                            const EffectSpawn& spawn) {
            effects.push_back({slot, &character, placement, spawn});
        };
        // The targets hold addresses of fixture members, so a test sees the results directly in
        // chat, cachedAppearance and cachedHeadIcons.
        targets.chat = &chat;
        targets.localPlayerIndex = 3;
        targets.tick = kTick;
        targets.syncTick = kSyncTick;
        targets.cachedAppearance = &cachedAppearance;
        targets.cachedHeadIcons = &cachedHeadIcons;
    }
    void TearDown() override
    {
        TimedEntries::s_factory = nullptr;
        // The player goes first, then both shared references to the world, the view's and the
        // fixture's. Only then may the registry and the value kinds be destroyed, since nodes and
        // variables still depend on them until that point.
        player.reset();
        view.currentScene.reset();
        world.reset();
        SceneNodeRegistry::Destroy();
        DestroyValueKinds();
    }

    // Reads and applies the named group; the reader must stop right before the marker byte.
    void Apply(const std::string& name)
    {
        SCOPED_TRACE(name);
        auto it = Fixtures().find(name);
        ASSERT_NE(it, Fixtures().end());
        PacketT packet = PacketOfBytes(it->second);
        std::string reason;
        // A fatal assertion ends only this helper, not the calling test, so the caller's own
        // expectations still run and may report follow-up failures. The trace above names the
        // group.
        ASSERT_TRUE(ReadPlayerUpdateBlocks(packet, *player, targets, reason)) << reason;
        // Exactly one byte must be left. A block that reads one byte too many or too few fails
        // here even if the values it gave look right.
        ASSERT_EQ(packet.position + 1, packet.Size());
        EXPECT_EQ(packet.Data()[packet.position], kMarker);
    }
    // Only parses: neither the player nor the targets are touched, so a test can inspect the raw
    // group. The position is stored on failure too. An unknown fixture name throws from at()
    // rather than failing an assertion.
    bool Parse(const std::string& name, PlayerBlockGroup& group, std::string& reason, uint64_t* position = nullptr)
    {
        PacketT packet = PacketOfBytes(Fixtures().at(name));
        const bool ok = ParsePlayerUpdateBlocks(packet, group, reason);
        if (position != nullptr) *position = packet.position;
        return ok;
    }

    std::shared_ptr<EntityWorld> world;
    CharacterWorldView view;
    CharacterCreation creation;
    CharacterClient client;
    std::shared_ptr<PlayerEntity> player;
    // Filled in the order the calls arrive, which is what the read order tests compare.
    std::vector<EffectCall> effects;
    ChatHistory chat{nullptr, nullptr};
    std::vector<uint8_t> cachedAppearance, cachedHeadIcons;
    PlayerBlockTargets targets;
};

// Field reads ------------------------------------------------------------------------------

TEST(UpdateBlockReader, EveryValueKindUnderEveryCode)
{
    // The wire bytes of test_blocks.py's hand table: byte 0x05, 16-bit 0x1234, 24-bit
    // 0x123456, 32-bit 0x12345678, array 01 02 83, under codes 0 to 3 (entries 0 to 3 hold codes
    // 0 to 3).
    const std::array<std::vector<uint8_t>, 4> bytes = {{{0x05}, {0x85}, {0xFB}, {0x7B}}};
    // Codes 0 and 1 are high byte first and low byte first. Codes 2 and 3 are the same two orders
    // with 128 added to the low byte: 0x34 + 0x80 = 0xB4.
    const std::array<std::vector<uint8_t>, 4> shorts = {{{0x12, 0x34}, {0x34, 0x12}, {0x12, 0xB4}, {0xB4, 0x12}}};
    // Code 0 is high byte first and code 1 low byte first. Code 2 swaps the lower two bytes of
    // code 0, code 3 its upper two.
    const std::array<std::vector<uint8_t>, 4> triples = {
        {{0x12, 0x34, 0x56}, {0x56, 0x34, 0x12}, {0x12, 0x56, 0x34}, {0x34, 0x12, 0x56}}};
    // Code 2 sends the low half first with each half high byte first. Code 3 sends the high half
    // first with each half low byte first.
    const std::array<std::vector<uint8_t>, 4> words = {{{0x12, 0x34, 0x56, 0x78},
                                                        {0x78, 0x56, 0x34, 0x12},
                                                        {0x56, 0x78, 0x12, 0x34},
                                                        {0x34, 0x12, 0x78, 0x56}}};
    // Code 1 reverses the array, code 2 adds 128 to each byte modulo 256 (0x83 becomes 0x03), and
    // code 3 does both.
    const std::array<std::vector<uint8_t>, 4> arrays = {
        {{0x01, 0x02, 0x83}, {0x83, 0x02, 0x01}, {0x81, 0x82, 0x03}, {0x03, 0x82, 0x81}}};
    for (int32_t code = 0; code < 4; ++code) {
        SCOPED_TRACE(code);
        // The cursor is an index into this table, not a code. The loop can use one number for both
        // only while entries 0 to 3 hold 0 to 3, so that is checked first.
        ASSERT_EQ(FieldVariantTable[size_t(code)], code);
        std::vector<uint8_t> all;
        for (const auto* table : {&bytes, &shorts, &triples, &words, &arrays}) {
            all.insert(all.end(), (*table)[size_t(code)].begin(), (*table)[size_t(code)].end());
        }
        all.push_back(kMarker);
        PacketT packet = PacketOfBytes(all);
        UpdateBlockReader reader(packet, code);
        // The value 5 is sent as 5, as 5 + 128 = 0x85, as 256 - 5 = 0xFB and as 128 - 5 = 0x7B
        // under codes 0 to 3.
        EXPECT_EQ(reader.ReadByte(), 0x05);
        EXPECT_EQ(reader.Cursor(), code + 1);
        // A coded read moves the cursor on by one, as the line above shows. Without setting it
        // back, the next read would decode with the following entry's code.
        reader.SetCursor(code);
        EXPECT_EQ(reader.ReadInt16(), 0x1234);
        reader.SetCursor(code);
        EXPECT_EQ(reader.ReadInt24(), 0x123456u);
        reader.SetCursor(code);
        EXPECT_EQ(reader.ReadInt32(), 0x12345678);
        reader.SetCursor(code);
        std::vector<uint8_t> array;
        ASSERT_TRUE(reader.ReadByteArray(3, array));
        EXPECT_EQ(array, (std::vector<uint8_t>{0x01, 0x02, 0x83}));
        EXPECT_FALSE(reader.Failed());
        reader.Finish();
        // 1 + 2 + 3 + 4 + 3 = 13 bytes are read out of 14, which leaves the packet at the marker.
        EXPECT_EQ(packet.position, all.size() - 1);
    }
}

TEST(UpdateBlockReader, FixedEncodingsAndBounds)
{
    // 05 | 80 80 | 7F FF | 80 00 9C 40 | 00 (smart - 1) | 61 80 00 ("a€") | 00 ("")
    PacketT packet = PacketOfBytes({0x05, 0x80, 0x80, 0x7F, 0xFF, 0x80, 0x00, 0x9C, 0x40, 0x00, 0x61, 0x80, 0x00, 0x00});
    packet.position = 0;
    UpdateBlockReader reader(packet, 0);
    // A first byte below 0x80 is the value itself. Otherwise two bytes are taken less 0x8000, so
    // 80 80 gives 128.
    EXPECT_EQ(reader.ReadSmart(), 5);
    EXPECT_EQ(reader.ReadSmart(), 128);
    // 7F FF is the two-byte form's way to say -1. A set top bit means four bytes with that bit
    // removed: 80 00 9C 40 gives 0x9C40 = 40000.
    EXPECT_EQ(reader.ReadBigSmart(), -1);
    EXPECT_EQ(reader.ReadBigSmart(), 40000);
    EXPECT_EQ(reader.ReadSmartMinusOne(), -1);
    std::string text;
    ASSERT_TRUE(reader.ReadString(text));
    // The single byte 0x80 is the euro sign in the wire's character set and comes out as three
    // bytes of UTF-8.
    EXPECT_EQ(text, "a\xE2\x82\xAC");
    ASSERT_TRUE(reader.ReadString(text));
    // An empty string is a successful read, and it overwrites the text left by the read before.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(reader.Failed());
    // Past the end: 0, and the failure sticks.
    EXPECT_EQ(reader.ReadInt32(), 0);
    EXPECT_TRUE(reader.Failed());

    // A string without its zero byte consumes nothing and fails.
    PacketT open = PacketOfBytes({0x61, 0x62});
    UpdateBlockReader unterminated(open, 0);
    EXPECT_FALSE(unterminated.ReadString(text));
    EXPECT_TRUE(unterminated.Failed());
    EXPECT_EQ(unterminated.Position(), 0u);

    // The copy starts at the packet's position and the packet moves only at Finish.
    PacketT later = PacketOfBytes({0xEE, 0x01, 0x02});
    later.position = 1;
    UpdateBlockReader fromOne(later, 0);
    // Starts at index 1, so the bytes are 01 02. Had the copy started at 0, this would give
    // 0xEE01.
    EXPECT_EQ(fromOne.ReadPlainInt16(), 0x0102);
    EXPECT_EQ(later.position, 1u);
    fromOne.Finish();
    EXPECT_EQ(later.position, 3u);
}

// The blocks one by one -------------------------------------------------------------------

TEST_F(PlayerBlocksTest, EffectSlotTwo)
{
    // Moved off the level the player was created on, so the placement's level has to come from the
    // player as it is now.
    player->level = 2;
    Apply("effect2");
    ASSERT_EQ(effects.size(), 1u);
    const EffectCall& call = effects[0];
    EXPECT_EQ(call.slot, 2);
    EXPECT_EQ(call.character, player.get());
    // Placement 0xFFFE0005: height (0xFFFE >> 16, arithmetic) x 4 = -8, delay 5.
    EXPECT_EQ(call.placement.x, 0);
    EXPECT_EQ(call.placement.y, -8);
    EXPECT_EQ(call.placement.z, 0);
    // Rotation 0x83: 3 eighths of a turn, flag set.
    EXPECT_NEAR(call.placement.angle, 3.0f * kPi / 4.0f, 1e-6f);
    EXPECT_EQ(call.placement.level, 2);
    EXPECT_EQ(call.spawn.effectId, -1);
    EXPECT_EQ(call.spawn.delay, 5);
    EXPECT_EQ(call.spawn.persistent, 1);
    // Both ticks come from the targets, not from the block. The block's delay is kept apart and
    // isn't added to the start tick.
    EXPECT_EQ(call.spawn.startTick, kTick);
    EXPECT_EQ(call.spawn.ticketTick, kSyncTick);
}

TEST_F(PlayerBlocksTest, TheOtherEffectSlotsInReadOrder)
{
    Apply("effects");
    // Read order: slot 4, slot 1, slot 0, slot 3.
    struct Expected {
        int32_t slot, id, height, delay;
        float rotation;
        int32_t flag;
    };
    // Heights are the sent value times 4, so slot 4 sends 4 and gets 16. Effect rotations are not
    // wrapped: 7 eighths stays 7 pi / 4, while PlayerBlockAngle would give a negative angle past
    // half a turn.
    const Expected expected[] = {
        {4, 14, 16, 4, 7.0f * kPi / 4.0f, 1},
        {1, 11, 8, 2, 2.0f * kPi / 4.0f, 0},
        {0, 10, 4, 1, 1.0f * kPi / 4.0f, 0},
        {3, 13, 12, 3, 4.0f * kPi / 4.0f, 0},
    };
    ASSERT_EQ(effects.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(effects[i].slot, expected[i].slot);
        EXPECT_EQ(effects[i].spawn.effectId, expected[i].id);
        EXPECT_EQ(effects[i].placement.y, expected[i].height);
        EXPECT_EQ(effects[i].spawn.delay, expected[i].delay);
        EXPECT_NEAR(effects[i].placement.angle, expected[i].rotation, 1e-5f);
        EXPECT_EQ(effects[i].spawn.persistent, expected[i].flag);
    }
}

TEST_F(PlayerBlocksTest, AppearanceGoesPendingAndToTheSlot)
{
    // Set up only so that the block has something to clear: a new appearance drops an action that
    // is still pending.
    player->pendingAction = std::make_unique<PlayerEntity::PendingAction>();
    Apply("appearance");
    ASSERT_NE(player->appearanceUpdate, nullptr);
    EXPECT_EQ(player->appearanceUpdate->bytes, (std::vector<uint8_t>{0x01, 0x02, 0xFF}));
    EXPECT_EQ(player->appearanceUpdate->tick, kTick);
    EXPECT_EQ(player->appearanceUpdate->syncTick, kSyncTick);
    EXPECT_TRUE(player->appearanceUpdate->synchronised);
    EXPECT_TRUE(player->pendingAppearance);
    EXPECT_EQ(player->pendingAction, nullptr);
    EXPECT_EQ(cachedAppearance, (std::vector<uint8_t>{0x01, 0x02, 0xFF}));

    // An empty block replaces the pending appearance and empties the slot's bytes.
    Apply("emptyAppearance");
    // Empty bytes still make an update object. No appearance block at all would leave the pointer
    // as it was.
    ASSERT_NE(player->appearanceUpdate, nullptr);
    EXPECT_TRUE(player->appearanceUpdate->bytes.empty());
    EXPECT_TRUE(cachedAppearance.empty());

    // Without a slot only the player changes.
    targets.cachedAppearance = nullptr;
    Apply("appearance");
    EXPECT_EQ(player->appearanceUpdate->bytes.size(), 3u);
    EXPECT_TRUE(cachedAppearance.empty());
}

TEST_F(PlayerBlocksTest, StatesAndIgnoredBlocks)
{
    Apply("stateA");
    // 200 is above 127, so a signed byte read would show up as -56.
    EXPECT_EQ(player->stateFlagA, 200);
    Apply("stateB1");
    EXPECT_EQ(player->stateFlagB, 1);
    Apply("stateB2");
    // Comes after the case that gives 1, so the 0 is really written and not just the initial
    // value.
    EXPECT_EQ(player->stateFlagB, 0);
    // The skipped blocks take their bytes; the facing after them reads right (8192: pi).
    for (const char* name : {"ignored7", "ignored4"}) {
        // Reset for each name. Otherwise the second group could pass on the angle left by the
        // first.
        player->turnState.instantFaceAngle = 0.0f;
        Apply(name);
        EXPECT_NEAR(player->turnState.instantFaceAngle, kPi, 1e-6f) << name;
    }
}

TEST_F(PlayerBlocksTest, ForcedMove)
{
    // Taken before the blocks are applied, since the sent square offsets count from where the
    // player stands at that moment. From x 2816, an offset of -1 starts the move at 2304 and +3
    // ends it at 4352.
    const Vector3 at = player->node->GetPosition();
    Apply("forcedMove");
    const ForcedMove& move = player->forcedMove;
    // The block sends ticks relative to the current one, here 10 and 30, and levels relative to
    // the player's level 1, here +1 and -1.
    EXPECT_EQ(move.startTick, kTick + 10);
    EXPECT_EQ(move.endTick, kTick + 30);
    EXPECT_EQ(move.startLevel, 1 + 1);
    EXPECT_EQ(move.endLevel, 1 - 1);
    EXPECT_FLOAT_EQ(move.startX, at.x - 512.0f);
    EXPECT_FLOAT_EQ(move.startZ, at.z + 2 * 512.0f);
    EXPECT_FLOAT_EQ(move.endX, at.x + 3 * 512.0f);
    EXPECT_FLOAT_EQ(move.endZ, at.z - 4 * 512.0f);
    // 0xC000 | 8193 sent: the top two bits go, 8193 x 2 pi / 16384 - 2 pi.
    EXPECT_NEAR(move.angle, 8193.0f * 2.0f * kPi / 16384.0f - 2.0f * kPi, 1e-5f);
}

TEST_F(PlayerBlocksTest, ChatAndOwnChat)
{
    player->titleTemplate = "Sir <name>!";
    // The index of the "<name>" marker in the template. The title code takes it from this field,
    // so template and position have to be set together.
    player->titleNamePos = 4;
    Apply("chat");
    ASSERT_EQ(Lines(chat).size(), 1u);
    const ChatMessage line = Lines(chat)[0];
    EXPECT_EQ(line.type, 2);
    EXPECT_EQ(line.value, 1);
    EXPECT_EQ(line.name1, "Sir Ann!");
    EXPECT_EQ(line.name2, "ann");
    EXPECT_EQ(line.name3, "Ann");
    // The server's text as sent, markup and all.
    EXPECT_EQ(line.text, "a<b>");
    // The player has no icon record, so the line must carry -1 here.
    EXPECT_EQ(line.iconEntry, -1) << "no icon record";
    EXPECT_EQ(line.name4, "");
    EXPECT_EQ(line.value2, -1);
    EXPECT_EQ(player->overheadText.text, "a<b>");

    // Flags without bit 0: only the text above the head.
    Apply("chatQuiet");
    EXPECT_EQ(Lines(chat).size(), 1u);
    EXPECT_EQ(player->overheadText.text, "hi");

    // Own chat: above the head always, in the history only for the local player.
    Apply("ownChat");
    EXPECT_EQ(Lines(chat).size(), 1u);
    EXPECT_EQ(player->overheadText.text, "x>y");
    // Now equal to the index the player was created with, which makes it the local player. The
    // same group as before then adds a second line.
    targets.localPlayerIndex = 12;
    Apply("ownChat");
    ASSERT_EQ(Lines(chat).size(), 2u);
    EXPECT_EQ(Lines(chat)[1].type, 2);
    EXPECT_EQ(Lines(chat)[1].value, 0);
    EXPECT_EQ(Lines(chat)[1].text, "x>y");
    EXPECT_EQ(Lines(chat)[1].name1, "Sir Ann!");
}

TEST_F(PlayerBlocksTest, HeadIcons)
{
    Apply("headIcons");
    // Flags 0x05: slot 0 (group 1, index 2) and slot 2 (group 3, index 0xFFFF = -1).
    const std::array<int32_t, 8> groups = {1, -1, 3, -1, -1, -1, -1, -1};
    const std::array<int32_t, 8> indexes = {2, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(player->headIconSprites, groups);
    EXPECT_EQ(player->headIconFrames, indexes);
    // The cached bytes are the block's string unchanged: one flag byte, then for each set flag one
    // byte of group and two of index, 1 + 3 + 3 = 7.
    EXPECT_EQ(cachedHeadIcons, (std::vector<uint8_t>{0x05, 0x01, 0x00, 0x02, 0x03, 0xFF, 0xFF}));
    // Length 0 changes neither the icons nor the slot's bytes.
    Apply("headIconsEmpty");
    EXPECT_EQ(player->headIconSprites, groups);
    EXPECT_EQ(player->headIconFrames, indexes);
    EXPECT_EQ(cachedHeadIcons.size(), 7u);
    // An empty string clears every slot.
    EXPECT_TRUE(player->SetHeadIcons({}));
    EXPECT_EQ(player->headIconSprites, (std::array<int32_t, 8>{-1, -1, -1, -1, -1, -1, -1, -1}));
}

TEST_F(PlayerBlocksTest, ActionAnimation)
{
    Apply("action");
    ASSERT_NE(player->pendingAction, nullptr);
    // One id is above a byte and one above 32767, and the last is -1, so a read that is too narrow
    // or loses the sign would show.
    EXPECT_EQ(player->pendingAction->ids, (std::array<int32_t, 4>{1, 300, 40000, -1}));
    EXPECT_EQ(player->pendingAction->delay, 5);
    EXPECT_FALSE(player->pendingAction->keepQueue);
    EXPECT_EQ(player->pendingAction->startTick, kTick);
    EXPECT_EQ(player->pendingAction->syncTick, kSyncTick);
}

TEST_F(PlayerBlocksTest, TimedEntries)
{
    // A removal alone on a player without entries does nothing.
    Apply("timedRemoveOnly");
    EXPECT_TRUE(g_timedCalls.empty());
    EXPECT_EQ(player->timedEntries, nullptr);

    // The entries object is made when there is something to add, so the log opens with "init".
    Apply("timed");
    // The 1000 in the add lines is kTick. The bar lines hold kTick plus the sent offset: 1002 and
    // 1001.
    const std::vector<std::string> expected = {
        "init",
        // 0x7FFE: type -1, a one-byte value, no second pair.
        "add -1 9 -1 -1 1000 3",
        // 0x7FFF: four smarts.
        "add 1 200 3 4 1000 6",
        "add 5 129 -1 -1 1000 0",
        // FF FF: removed, nothing more read.
        "remove 2",
        // Duration 0: one value for both.
        "bar 3 1002 7 7 0",
        "bar 4 1001 20 30 10",
    };
    EXPECT_EQ(g_timedCalls, expected);
}

TEST_F(PlayerBlocksTest, VariablesMergeAndReplace)
{
    Variant old;
    old.SetInt(99);
    // A key that the merge doesn't send. It must survive the merge and disappear with the replace.
    player->variables.SetById(50, old);
    Apply("variablesMerge");
    // The old key 50 plus the four sent keys 7, 8, 9 and 65535.
    EXPECT_EQ(player->variables.Count(), 5u);
    EXPECT_EQ(player->variables.FindCopy(50).AsInt(), 99);
    const Variant integer = player->variables.FindCopy(7);
    EXPECT_EQ(integer.Kind(), GetIntValueKind());
    EXPECT_EQ(integer.AsInt(), -2);
    const Variant wide = player->variables.FindCopy(8);
    EXPECT_EQ(wide.Kind(), GetLongValueKind());
    // Needs 33 bits, so it would be cut if it went through a 32-bit read.
    EXPECT_EQ(wide.AsInt64(), 0x123456789ll);
    const Variant text = player->variables.FindCopy(9);
    EXPECT_EQ(text.Kind(), GetStringValueKind());
    EXPECT_EQ(text.AsString(), "caf\xC3\xA9");
    // The highest 16-bit key. If keys were read as signed, this one would be stored as -1 and not
    // be found here.
    const Variant vector = player->variables.FindCopy(65535);
    EXPECT_EQ(vector.Kind(), GetRecordValueKind());
    EXPECT_EQ(vector.AsVector().tag, 4);
    EXPECT_FLOAT_EQ(vector.AsVector().x, 1.0f);
    EXPECT_FLOAT_EQ(vector.AsVector().y, -2.0f);
    EXPECT_FLOAT_EQ(vector.AsVector().z, 3.0f);

    // Replace empties the map first.
    Apply("variablesReplace");
    EXPECT_EQ(player->variables.Count(), 1u);
    EXPECT_EQ(player->variables.FindCopy(1).AsInt(), 5);
    EXPECT_FALSE(player->variables.FindCopy(50).HasValue());
}

TEST_F(PlayerBlocksTest, FaceTarget)
{
    CharacterTurnState& turn = player->turnState;
    Apply("face1");
    EXPECT_EQ(turn.faceTargetKind, 1);
    EXPECT_EQ(turn.faceTargetIndex, 77);
    // Kinds 0 and 3-254 change nothing, the resolved target stays.
    SceneEntity* resolved = player.get();
    turn.faceTarget = resolved;
    for (const char* name : {"face0", "face3", "face254"}) {
        Apply(name);
        EXPECT_EQ(turn.faceTargetKind, 1) << name;
        EXPECT_EQ(turn.faceTargetIndex, 77) << name;
        EXPECT_EQ(turn.faceTarget, resolved) << name;
    }
    // The same target keeps its handle.
    Apply("face1");
    // The handle is dropped only when the kind or index changes. Sending the same pair again must
    // not force a new lookup.
    EXPECT_EQ(turn.faceTarget, resolved);
    // Kind 255 gives (-1, 255) whatever index it carries, and drops the handle.
    Apply("face255");
    EXPECT_EQ(turn.faceTargetKind, 255);
    EXPECT_EQ(turn.faceTargetIndex, -1);
    EXPECT_EQ(turn.faceTarget, nullptr);
}

TEST_F(PlayerBlocksTest, Tint)
{
    const uint32_t* table = GetHslToRgbTable();
    ASSERT_NE(table, nullptr);
    struct Case {
        const char* name;
        uint32_t index;  // by hand: hue << 10 | saturation << 7 | lightness, modulo 65536
        float strength;
        uint32_t start, end;
    };
    // In the signed case -2 << 7 is -256, whose low 16 bits are 0xFF00. The hue's 0x2800 lies
    // wholly inside those bits and vanishes in the OR. Adding the parts instead would give 10240 -
    // 256 + 5 = 9989, a different colour.
    const Case cases[] = {
        // 10 << 10 | 3 << 7 | 50 = 10240 + 384 + 50.
        {"tint", 10674, 0.5f, kTick + 5, kTick + 25},
        // Saturation -2 and lightness 5 as signed: (10240 | -256 | 5) mod 65536 = 0xFF05.
        {"tintSigned", 0xFF05, 0.0f, kTick, kTick + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Apply(c.name);
        // The table entry holds red, green and blue from the high byte down, and the tint keeps
        // them as fractions of 255.
        const uint32_t rgb = table[c.index];
        EXPECT_FLOAT_EQ(player->tint.red, float(rgb >> 16 & 0xFF) / 255.0f);
        EXPECT_FLOAT_EQ(player->tint.green, float(rgb >> 8 & 0xFF) / 255.0f);
        EXPECT_FLOAT_EQ(player->tint.blue, float(rgb & 0xFF) / 255.0f);
        EXPECT_FLOAT_EQ(player->tint.strength, c.strength);
        EXPECT_EQ(player->tint.startTick, c.start);
        EXPECT_EQ(player->tint.endTick, c.end);
    }
}

TEST_F(PlayerBlocksTest, Facing)
{
    Apply("facing");
    EXPECT_NEAR(player->turnState.instantFaceAngle, kPi, 1e-6f);
    // The result lies above -pi and up to pi: 8192 stays at pi, and 8193 is the first to have 2 pi
    // taken off. Only the low 14 bits count, so 0x4000 | 4096 equals 4096.
    const struct {
        uint32_t v;
        float angle;
    } angles[] = {{0, 0.0f}, {4096, kPi / 2.0f}, {8192, kPi}, {8193, 8193.0f * 2.0f * kPi / 16384.0f - 2.0f * kPi},
                  {16383, -2.0f * kPi / 16384.0f}, {0x4000 | 4096, kPi / 2.0f}};
    for (const auto& a : angles) EXPECT_NEAR(PlayerBlockAngle(a.v), a.angle, 1e-5f) << a.v;
}

TEST_F(PlayerBlocksTest, AllTwentyOneBlocksInOneGroup)
{
    // Makes the own chat block reach the history too; with index 3 only one line would be there.
    targets.localPlayerIndex = 12;
    Apply("all");
    PlayerBlockGroup group;
    std::string reason;
    // The same bytes are parsed a second time without applying them, because the mask can be seen
    // only in the group.
    ASSERT_TRUE(Parse("all", group, reason)) << reason;
    // 23 bits are set. Two of them, 0x04 and 0x1000, announce further mask bytes, which leaves 21
    // blocks.
    EXPECT_EQ(group.mask, 0xFFFEFFu);
    // Effects in read order 2, 4, 1, 0, 3.
    ASSERT_EQ(effects.size(), 5u);
    const int32_t slots[] = {2, 4, 1, 0, 3};
    const int32_t ids[] = {-1, 14, 11, 10, 13};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(effects[i].slot, slots[i]);
        EXPECT_EQ(effects[i].spawn.effectId, ids[i]);
    }
    EXPECT_EQ(effects[0].spawn.delay, 5);
    EXPECT_EQ(cachedAppearance, (std::vector<uint8_t>{0x01, 0x02}));
    EXPECT_EQ(player->stateFlagA, 3);
    EXPECT_EQ(player->forcedMove.startTick, kTick + 2);
    EXPECT_NEAR(player->forcedMove.angle, kPi / 2.0f, 1e-6f);
    ASSERT_EQ(Lines(chat).size(), 2u);
    EXPECT_EQ(Lines(chat)[0].text, "hello");
    EXPECT_EQ(Lines(chat)[1].text, "me");
    // Both chat blocks write the text above the head, and own chat is applied last.
    EXPECT_EQ(player->overheadText.text, "me");
    EXPECT_EQ(player->headIconSprites[0], 5);
    EXPECT_EQ(player->headIconFrames[0], 6);
    EXPECT_EQ(player->stateFlagB, 1);
    // Set by the action block after the appearance cleared the pending action.
    ASSERT_NE(player->pendingAction, nullptr);
    EXPECT_EQ(player->pendingAction->ids, (std::array<int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(player->pendingAction->delay, 2);
    EXPECT_EQ(g_timedCalls, (std::vector<std::string>{"init", "add 5 6 -1 -1 1000 0"}));
    EXPECT_EQ(player->turnState.faceTargetKind, 2);
    EXPECT_EQ(player->turnState.faceTargetIndex, 9);
    EXPECT_FLOAT_EQ(player->tint.strength, 1.0f);
    EXPECT_EQ(player->tint.endTick, uint32_t(kTick + 3));
    // The merge's key 1 went with the replace.
    EXPECT_EQ(player->variables.Count(), 1u);
    EXPECT_EQ(player->variables.FindCopy(2).AsInt(), 2);
    EXPECT_NEAR(player->turnState.instantFaceAngle, kPi / 2.0f, 1e-6f);
}

// Masks and order --------------------------------------------------------------------------

TEST_F(PlayerBlocksTest, MasksAndReadOrder)
{
    // One group object is used for all three parses. That the second gives 0x2004 and not 0x2044
    // shows that the mask starts afresh.
    PlayerBlockGroup group;
    std::string reason;
    uint64_t position = 0;
    // A mask byte without 0x04 is the whole mask: the 20 00 after it is the facing block.
    ASSERT_TRUE(Parse("maskOneByte", group, reason, &position)) << reason;
    EXPECT_EQ(group.mask, 0x40u);
    // Two skipped bytes, one mask byte, exactly two bytes of facing.
    EXPECT_EQ(position, 5u);
    EXPECT_NEAR(group.facing, kPi, 1e-6f);
    // 0x04 without 0x1000: two mask bytes.
    ASSERT_TRUE(Parse("maskTwoBytes", group, reason, &position)) << reason;
    EXPECT_EQ(group.mask, 0x2004u);
    EXPECT_EQ(group.stateA, 5);
    // Two skipped bytes, two mask bytes and the single byte of state A.
    EXPECT_EQ(position, 5u);
    // Effect slot 2 is read before the action animation, though its bit is the higher.
    ASSERT_TRUE(Parse("effectThenAction", group, reason)) << reason;
    EXPECT_EQ(group.effects[2].effectId, 7);
    EXPECT_EQ(group.actionIds, (std::array<int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(group.actionDelay, 9);
}

TEST_F(PlayerBlocksTest, MalformedGroupsDoNotParse)
{
    struct Case {
        const char* name;
        const char* reason;
    };
    // The cases stop at different points: within the mask, within a block, on an unknown value
    // type, and on a string whose length disagrees with its own flags.
    const Case cases[] = {
        {"cutInsideBlock", "update blocks cut short"},
        {"variablesType4", "variables value type 4 has no reader"},
        {"headIconsShort", "head icons shorter than their flags"},
        {"maskPastPayload", "update blocks cut short"},
        {"maskCut", "update blocks cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketT packet = PacketOfBytes(Fixtures().at(c.name));
        std::string reason;
        const int32_t stateA = player->stateFlagA;
        // Called directly, as Apply demands success. The whole group has to parse before the first
        // change is made, so a late error can't leave the player half updated. All cases share one
        // player, so a change made by one would also fail those after it.
        EXPECT_FALSE(ReadPlayerUpdateBlocks(packet, *player, targets, reason));
        EXPECT_EQ(reason, c.reason);
        // Nothing was applied.
        EXPECT_EQ(player->stateFlagA, stateA);
        EXPECT_EQ(player->appearanceUpdate, nullptr);
        EXPECT_TRUE(effects.empty());
        EXPECT_TRUE(cachedHeadIcons.empty());
        EXPECT_EQ(player->variables.Count(), 0u);
    }
}

TEST_F(PlayerBlocksTest, TitledNames)
{
    struct Case {
        const char* title;
        int64_t position;
        bool plain;
        const char* expected;
    };
    // The plain flag picks the name that is put in: name ("Ann") when true, listName ("ann") when
    // false. The rule holds with and without a title.
    const Case cases[] = {
        {"", 0, true, "Ann"},
        {"", 0, false, "ann"},
        {"<name> the Brave", 0, true, "Ann the Brave"},
        {"Sir <name>", 4, false, "Sir ann"},
        // A short template is no title.
        {"X", 0, true, "Ann"},
        // A template without a marker: the bare name.
        {"Lord", -1, true, "Ann"},
    };
    for (const Case& c : cases) {
        player->titleTemplate = c.title;
        player->titleNamePos = c.position;
        EXPECT_EQ(player->GetTitledName(c.plain), c.expected) << c.title;
    }
}

}  // namespace
}  // namespace mrv

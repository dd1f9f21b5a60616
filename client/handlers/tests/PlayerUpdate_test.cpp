// Server packet 36 and the world-entry block over a ciphered world connection from the loopback
// game server: the server's own encoder (gamesrv/entities.py) writes the packets from JSON
// descriptions; the real dispatcher and handler context read them into the player decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/TickSyncTable.h"
#include "client/handlers/HandlerContext.h"
#include "client/scene/RegionInterfaces.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/tests/HandlerTestSupport.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerBlockReader.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/tests/UnreadEntityBlocks.h"
#include "client/state/ChatHistory.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

constexpr int32_t kLocalIndex = 1;
constexpr int32_t kTick = 99;

// A player's world units on a tile, centred on its 1-tile footprint.
float Centre(int32_t tile) { return float(tile * 512 + 256); }

struct NoCamera final : ICameraControl {
    void ResetCamera(bool) override {}
    void ResolveTargetRefs() override { ++resolves; }
    int resolves = 0;
};

// Every slot and list a failed packet must leave as it was (the skip flags apart, which the
// packet after it sets).
struct PlayerSnapshot {
    struct Slot {
        int32_t index, level, x, z;
        const MoveSpeed* speed;
        const PlayerEntity* entity;
        float px, pz;
        uint64_t steps;
        bool operator==(const Slot&) const = default;
    };
    std::vector<int32_t> inView, outside;
    std::vector<Slot> slots;
    bool operator==(const PlayerSnapshot&) const = default;
};

class PlayerUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        TickSyncTable::Install(new TickSyncTable());
        context.players = &decoder;
        context.npcList = &npcs;
        context.regionEntities = &npcs;
        context.localPlayerIndex = kLocalIndex;
        context.camera = &camera;
        context.logicTicks = &ticks;
        context.entityBlocks = &unread;
        InstallServerHandlers(&context);
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        host.state = 30;
        ASSERT_TRUE(descriptions.MakeFolder());
    }
    void TearDown() override
    {
        dispatcher.reset();
        InstallServerHandlers(nullptr);
        npcs.Clear();
        decoder.OnMainStateChange(30, 10);
        TickSyncTable::DestroyInstance();
        SceneNodeRegistry::Destroy();
    }

    std::string File(const std::string& text)
    {
        return descriptions.WriteFile("d" + std::to_string(++files) + ".json", text);
    }

    // The game server sends script over a connection ciphered with the session key 1 2 3 4,
    // then an NPC packet that keeps nothing; the dispatcher reads until that has come
    // (bounded). enterWorld: the first region packet carries the world-entry block.
    bool Serve(const std::string& script, bool enterWorld = false)
    {
        auto running = std::make_unique<test::GameServerProcess>();
        if (!running->Start("seed 1 2 3 4\n" + script + "packet 31 00\nwait 30000\n")) return false;
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        dispatcher->m_initialWorldUpdatePending = enterWorld;
        std::shared_ptr<ServerConnection> connection = dispatcher->World();
        connection->Connect("127.0.0.1", running->WorldPort());
        test::PollUntil([&] { return !connection->IsConnecting(); });
        if (!connection->IsConnected()) return false;
        const uint32_t key[4] = {1, 2, 3, 4};
        connection->InstallSessionCiphers(key);
        const int32_t marker = npcs.UpdateCounter() + 1;
        return test::PollUntil(
            [&] {
                dispatcher->Process(true);
                return npcs.UpdateCounter() >= marker;
            },
            20000);
    }

    // The first region packet with the world-entry block: the local player at start (L,X,Z),
    // others from a JSON text of {"INDEX": [speed, level, square x, square z]}.
    bool EnterWorld(const std::string& start, const std::string& others = "{}")
    {
        return Serve("region 16 16 5 1 -1 -1 start=" + start + ",local=1,others=" + File(others) + "\n", true);
    }

    // One packet 36 from a description.
    std::string Update(const std::string& json) { return "player-update " + File(json) + "\n"; }

    PlayerSnapshot Snapshot() const
    {
        PlayerSnapshot s;
        for (int32_t index : decoder.InViewIndexes()) s.inView.push_back(index);
        for (int32_t index : decoder.OutsideIndexes()) s.outside.push_back(index);
        for (int32_t index = 0; index < PlayerUpdateDecoder::kSlots; ++index) {
            const PlayerSlot* slot = decoder.Slot(index);
            if (slot == nullptr) continue;
            const PlayerEntity* e = slot->entity.get();
            s.slots.push_back({index, slot->level, slot->x, slot->z, slot->moveSpeed, e, e ? e->position.x : 0.0f,
                               e ? e->position.z : 0.0f, e ? e->mover->Count() : 0});
        }
        return s;
    }

    std::vector<int32_t> InView() const
    {
        std::vector<int32_t> out;
        for (int32_t index : decoder.InViewIndexes()) out.push_back(index);
        return out;
    }

    test::RecordingDispatcherHost host;
    PlayerUpdateDecoder decoder;
    NpcEntityList npcs;
    NoCamera camera;
    int32_t ticks = kTick;
    // The reader the context holds unless a test installs another: it passes over the blocks.
    test::UnreadEntityBlocks unread;
    HandlerContext context;
    // Never started: its scratch folder holds the descriptions.
    test::GameServerProcess descriptions;
    std::unique_ptr<PacketDispatcher> dispatcher;
    int files = 0;
};

TEST_F(PlayerUpdateTest, TheFirstRegionPacketEntersTheWorldWithEveryOtherPlayersSquare)
{
    ASSERT_TRUE(EnterWorld("1,3200,3264", R"({"2": [3, 2, 171, 205], "5": [0, 1, 10, 20]})"));
    const std::shared_ptr<PlayerEntity>& local = decoder.Get(kLocalIndex);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->level, 1);
    EXPECT_FLOAT_EQ(local->position.x, Centre(3200));
    EXPECT_FLOAT_EQ(local->position.z, Centre(3264));
    ASSERT_NE(local->Node(), nullptr);
    EXPECT_EQ(local->Node()->GetOwner(), local.get());
    EXPECT_EQ(InView(), (std::vector<int32_t>{kLocalIndex}));
    ASSERT_EQ(decoder.OutsideIndexes().Size(), 2046u);
    EXPECT_EQ(decoder.OutsideIndexes()[0], 2);
    EXPECT_EQ(decoder.OutsideIndexes()[2045], 2047);
    EXPECT_GE(camera.resolves, 1) << "the camera looks its entities up again";

    struct Row {
        int32_t index, level, x, z;
        const MoveSpeed* speed;
        uint8_t skippedBefore;
    } rows[] = {
        {kLocalIndex, 1, 3200, 3264, &MoveSpeed::Instant, 0},
        {2, 2, 171, 205, &MoveSpeed::Run, 0},
        {5, 1, 10, 20, &MoveSpeed::Instant, 1},
        {3, 0, 0, 0, &MoveSpeed::Instant, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const PlayerSlot* slot = decoder.Slot(r.index);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->level, r.level);
        EXPECT_EQ(slot->x, r.x);
        EXPECT_EQ(slot->z, r.z);
        EXPECT_EQ(slot->moveSpeed, r.speed);
        EXPECT_EQ(slot->skippedBefore, r.skippedBefore);
        EXPECT_EQ(slot->faceTarget, PlayerSlot::kNoFaceTarget);
        EXPECT_EQ(bool(slot->entity), r.index == kLocalIndex);
    }
}

TEST_F(PlayerUpdateTest, AnAllIdlePacketMarksEverySlotAndTheNextPacketVisitsPassesTwoAndThree)
{
    ASSERT_TRUE(EnterWorld("0,3200,3200"));
    // Pass 1 is the local player (skippedBefore 0), pass 3 the 2,046 others (speed code 0).
    ASSERT_TRUE(Serve(Update(R"({"passes": [[{"skip": 0}], [], [{"skip": 2045}], []]})")));
    for (int32_t index = 1; index < PlayerUpdateDecoder::kSlots; ++index) {
        ASSERT_EQ(decoder.Slot(index)->skippedBefore, 1) << index;
        ASSERT_EQ(decoder.Slot(index)->skippedNow, 0) << index;
    }
    // Now the local player is read in pass 2: a one-tile step east (direction 4).
    ASSERT_TRUE(Serve(Update(
        R"({"passes": [[], [{"view": {"blocks": 0, "move": 1, "dir": 4, "first": 0}}], [{"skip": 2045}], []]})")));
    const PlayerEntity& local = *decoder.Get(kLocalIndex);
    ASSERT_EQ(local.mover->Count(), 3u);
    EXPECT_FLOAT_EQ(local.mover->Last().x, Centre(3201));
    EXPECT_FLOAT_EQ(local.mover->Last().z, Centre(3200));
    EXPECT_EQ(decoder.Slot(kLocalIndex)->skippedBefore, 0) << "it had a record";
    EXPECT_EQ(InView(), (std::vector<int32_t>{kLocalIndex}));
}

TEST_F(PlayerUpdateTest, TheLocalPlayerNeverLeavesViewAndAFirstStepQueuesTwoStepsAndSwitchesToRun)
{
    ASSERT_TRUE(EnterWorld("0,3200,3200"));
    // A leave-view record for the local index (moveKind 0, no blocks, no leave bit).
    ASSERT_TRUE(Serve(Update(R"({"passes": [[{"view": {"blocks": 0, "move": 0}}], [], [{"skip": 2045}], []]})")));
    ASSERT_TRUE(decoder.Get(kLocalIndex));
    EXPECT_EQ(InView(), (std::vector<int32_t>{kLocalIndex}));

    // Direction 7 (x + 1, z + 1) with the first step code 2 (x + 1): both from the tile before.
    ASSERT_TRUE(Serve(Update(
        R"({"passes": [[{"view": {"blocks": 0, "move": 1, "dir": 7, "first": 1, "firstCode": 2}}], [],
                       [{"skip": 2045}], []]})")));
    const PlayerEntity& local = *decoder.Get(kLocalIndex);
    ASSERT_EQ(local.mover->Count(), 5u) << "the world entry's step, then two sub-steps a tile";
    EXPECT_FLOAT_EQ(local.mover->At(2).x, Centre(3201));
    EXPECT_FLOAT_EQ(local.mover->At(2).z, Centre(3200));
    EXPECT_FLOAT_EQ(local.mover->At(4).x, Centre(3201));
    EXPECT_FLOAT_EQ(local.mover->At(4).z, Centre(3201));
    EXPECT_EQ(local.mover->At(2).kind, &MoveSpeed::Run);
    EXPECT_EQ(local.mover->At(4).kind, &MoveSpeed::Run);
    EXPECT_EQ(decoder.Slot(kLocalIndex)->moveSpeed, &MoveSpeed::Run);
}

TEST_F(PlayerUpdateTest, TeleportsPlaceAtOnceOrQueueWrapFarAndResetTheSpeedNear)
{
    struct Case {
        const char* name;
        const char* start;
        const char* record;
        int32_t x, z, level;
        bool placed;
        const MoveSpeed* speedAfter;
    } cases[] = {
        {"near, speed Teleport", "0,3200,3200", R"({"move": 3, "far": 0, "speed": 4, "dl": 1, "dx": 3, "dz": -2})", 3203, 3198, 1,
         true, &MoveSpeed::Instant},
        {"far, speed Teleport", "0,16383,100", R"({"move": 3, "far": 1, "speed": 4, "dl": 3, "dx": 2, "dz": 0})", 1, 100, 3, true,
         &MoveSpeed::Walk},
        {"near does not wrap", "2,16383,100", R"({"move": 3, "far": 0, "speed": 4, "dl": 0, "dx": 2, "dz": 1})", 16385, 101, 2, true,
         &MoveSpeed::Instant},
        {"far, speed Run", "0,3200,3200", R"({"move": 3, "far": 1, "speed": 3, "dl": 0, "dx": 16383, "dz": 5})", 3199, 3205, 0, false,
         &MoveSpeed::Run},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        decoder.OnMainStateChange(30, 30);
        ASSERT_TRUE(EnterWorld(c.start));
        decoder.Slot(kLocalIndex)->moveSpeed = &MoveSpeed::Walk;
        ASSERT_TRUE(Serve(Update(std::string(R"({"passes": [[{"view": )") + c.record + R"(}], [], [{"skip": 2045}], []]})")));
        const PlayerEntity& local = *decoder.Get(kLocalIndex);
        EXPECT_FLOAT_EQ(local.mover->Last().x, Centre(c.x));
        EXPECT_FLOAT_EQ(local.mover->Last().z, Centre(c.z));
        EXPECT_EQ(local.level, c.level);
        if (c.placed) {
            EXPECT_EQ(local.mover->Count(), 1u);
            EXPECT_FLOAT_EQ(local.position.x, Centre(c.x));
            EXPECT_FLOAT_EQ(local.position.z, Centre(c.z));
        } else {
            EXPECT_EQ(local.mover->Last().kind, &MoveSpeed::Run);
        }
        EXPECT_EQ(decoder.Slot(kLocalIndex)->moveSpeed, c.speedAfter);
    }
}

TEST_F(PlayerUpdateTest, OutsideRecordsMoveSquaresAndBringPlayersIntoView)
{
    // 2: speed code 1, so pass 4 visits it; the other 2,045 are in pass 3.
    ASSERT_TRUE(EnterWorld("0,3200,3200", R"({"2": [1, 3, 250, 3]})"));
    // A square jump: speed code 2, level + 2, x + 10, z - 1 (255): level and squares wrap.
    ASSERT_TRUE(Serve(Update(
        R"({"passes": [[{"skip": 0}], [], [{"skip": 2044}], [{"outside": {"kind": 3, "speed": 2, "dl": 2, "dx": 10, "dz": 255}}]]})")));
    const PlayerSlot& two = *decoder.Slot(2);
    EXPECT_EQ(two.level, 1);
    EXPECT_EQ(two.x, 4);
    EXPECT_EQ(two.z, 2);
    EXPECT_EQ(two.moveSpeed, &MoveSpeed::Walk);
    EXPECT_FALSE(two.entity);
    EXPECT_EQ(two.skippedBefore, 0);

    // The local player, skipped last time, is in pass 2 now. An entry whose nested entry comes
    // first: the nested one makes the entity, the outer one finds it and only reads its bits.
    ASSERT_TRUE(Serve(Update(
        R"({"passes": [[], [{"skip": 0}], [{"skip": 2044}],
                       [{"outside": {"kind": 0, "nested": {"kind": 0, "x": 5, "z": 6}, "x": 7, "z": 8}}]]})")));
    ASSERT_TRUE(decoder.Get(2));
    const PlayerEntity& entered = *decoder.Get(2);
    EXPECT_EQ(entered.level, 1);
    EXPECT_FLOAT_EQ(entered.position.x, Centre(4 * 64 + 5));
    EXPECT_FLOAT_EQ(entered.position.z, Centre(2 * 64 + 6));
    EXPECT_EQ(InView(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(decoder.Slot(2)->skippedBefore, 1) << "brought into view";
    EXPECT_EQ(decoder.OutsideIndexes().Size(), 2045u);
}

// A player that leaves view and comes back faces as it did: the facing saved on leaving is the
// yaw its node takes again on entering. Each case turns player 2's node (as its turns do),
// sends it out of view, then back in on the same tile; the node's yaw is 2 atan2(y, w).
TEST_F(PlayerUpdateTest, APlayerLeavingViewAndComingBackFacesAsBefore)
{
    constexpr float kPi = 3.14159265f;
    ASSERT_TRUE(EnterWorld("0,3200,3200", R"({"2": [0, 0, 50, 50]})"));
    // Player 2 (pass 3) enters at tile (10, 12) of its square; the rest stay outside.
    ASSERT_TRUE(Serve(Update(R"({"passes": [[{"skip": 0}], [], [{"outside": {"kind": 0, "x": 10, "z": 12}},
                                                                {"skip": 2044}], []]})")));
    ASSERT_TRUE(decoder.Get(2));
    const std::string leave = Update(
        R"({"passes": [[], [{"skip": 0}, {"view": {"blocks": 0, "move": 0, "leave": 0}}], [{"skip": 2044}], []]})");
    const std::string back =
        Update(R"({"passes": [[], [{"skip": 0}], [{"skip": 2044}], [{"outside": {"kind": 0, "x": 10, "z": 12}}]]})");
    struct Case {
        const char* name;
        bool turn;  // false: the node as entering left it
        float yaw;
    } cases[] = {
        {"as it entered", false, 0.0f},
        {"a quarter turn", true, kPi / 2.0f},
        {"three eighths the other way", true, -3.0f * kPi / 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(decoder.Get(2));
        if (c.turn) decoder.Get(2)->Node()->SetRotation(Quaternion(0.0f, std::sin(c.yaw / 2.0f), 0.0f, std::cos(c.yaw / 2.0f)));
        ASSERT_TRUE(Serve(leave));
        ASSERT_FALSE(decoder.Get(2)) << "out of view";
        ASSERT_TRUE(Serve(back));
        ASSERT_TRUE(decoder.Get(2)) << "back in view";
        const Quaternion q = decoder.Get(2)->Node()->GetRotation();
        EXPECT_NEAR(q.x, 0.0f, 1e-6f);
        EXPECT_NEAR(q.z, 0.0f, 1e-6f);
        float yaw = 2.0f * std::atan2(q.y, q.w);
        if (yaw > kPi) yaw -= 2.0f * kPi;
        if (yaw <= -kPi) yaw += 2.0f * kPi;
        EXPECT_NEAR(yaw, c.yaw, 1e-5f);
        EXPECT_FLOAT_EQ(decoder.Get(2)->position.x, Centre(50 * 64 + 10));
    }
}

TEST_F(PlayerUpdateTest, AMainStateChangeRemovesEveryPlayerAndSlot)
{
    ASSERT_TRUE(EnterWorld("0,3200,3200"));
    std::weak_ptr<PlayerEntity> local = decoder.Get(kLocalIndex);
    ASSERT_FALSE(local.expired());
    decoder.OnMainStateChange(30, 10);
    EXPECT_TRUE(local.expired());
    EXPECT_TRUE(decoder.InViewIndexes().Empty());
    EXPECT_TRUE(decoder.OutsideIndexes().Empty());
    for (int32_t index = 0; index < PlayerUpdateDecoder::kSlots; ++index) ASSERT_EQ(decoder.Slot(index), nullptr) << index;
    // A player packet before the next world entry finds empty lists: four empty passes.
    ASSERT_TRUE(Serve(Update(R"({"passes": [[], [], [], []]})")));
    EXPECT_TRUE(decoder.InViewIndexes().Empty());
}

TEST_F(PlayerUpdateTest, MalformedPacketsAreFailedChangeNothingAndTheNextIsReadIntact)
{
    struct Case {
        const char* name;
        std::string packet;
        const char* reason;
    } cases[] = {
        {"a teleport speed code of 5", R"({"passes": [[{"view": {"move": 3, "far": 0, "speed": 5, "dl": 0, "dx": 1, "dz": 1}}]]})",
         "teleport speed code names no speed"},
        {"cut before pass 3", R"({"passes": [[{"view": {"move": 1, "dir": 4, "first": 0}}]]})", "payload cut short"},
        {"an empty payload", R"({"passes": []})", "payload cut short"},
    };
    ASSERT_TRUE(EnterWorld("0,3200,3200"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayerSnapshot before = Snapshot();
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
        const bool served = Serve(Update(c.packet) + Update(R"({"passes": [[{"skip": 0}], [], [{"skip": 2045}], []]})"));
        const std::string logged = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(false);
        ASSERT_TRUE(served);
        EXPECT_NE(logged.find(std::string("Server packet 36: ") + c.reason), std::string::npos) << logged;
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(decoder.Slot(kLocalIndex)->skippedBefore, 1) << "the idle packet after it was read";
        decoder.Slot(kLocalIndex)->skippedBefore = 0;
    }
}

TEST_F(PlayerUpdateTest, UpdateBlocksRunAfterTheListHalfAndABadGroupChangesNothing)
{
    PlayerBlockReader blocks(
        [](PlayerUpdateDecoder& players, int32_t index) {
            PlayerSlot* slot = players.Slot(index);
            if (slot == nullptr) return PlayerBlockSlot();
            return PlayerBlockSlot{slot->entity.get(), &slot->cachedAppearance, &slot->cachedHeadIcons};
        },
        {}, nullptr);
    context.entityBlocks = &blocks;
    ASSERT_TRUE(EnterWorld("0,3200,3200"));
    ASSERT_TRUE(Serve(Update(R"({"passes": [[{"view": {"blocks": 1, "move": 0}}], [], [{"skip": 2045}], []],
                                  "blocks": [{"stateA": 200, "appearance": "0102",
                                              "chat": {"text": "a<b>", "flags": 0}}]})")));
    const PlayerEntity& local = *decoder.Get(kLocalIndex);
    EXPECT_EQ(local.stateFlagA, 200);
    EXPECT_EQ(decoder.Slot(kLocalIndex)->cachedAppearance, (std::vector<uint8_t>{0x01, 0x02}));
    EXPECT_EQ(local.overheadText.text, "a<b>") << "the server's text as sent";

    struct Case {
        const char* name;
        const char* group;
        const char* reason;
    } cases[] = {
        {"a mask naming a block past the payload", R"({"mask": 64})", "update blocks cut short"},
        {"a group cut inside its forced move", R"({"mask": 16, "tail": "0102"})", "update blocks cut short"},
        {"a variables type 4", R"({"variablesMerge": [{"type": 4, "key": 1}], "tail": "00000000"})",
         "variables value type 4 has no reader"},
        {"head icons shorter than their flags", R"({"headIcons": "05 01 0002"})", "head icons shorter than their flags"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayerSnapshot before = Snapshot();
        // The step east of the list half would move the player if anything were applied.
        const std::string bad = std::string(R"({"passes": [[{"view": {"blocks": 1, "move": 1, "dir": 4, "first": 0}}],
                                                [], [{"skip": 2045}], []], "blocks": [)") +
                                c.group + "]}";
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
        const bool served = Serve(Update(bad) + Update(R"({"passes": [[{"skip": 0}], [], [{"skip": 2045}], []]})"));
        const std::string logged = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(false);
        ASSERT_TRUE(served);
        EXPECT_NE(logged.find("Server packet 36: update blocks cut short or bad"), std::string::npos) << logged;
        EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(local.stateFlagA, 200);
        EXPECT_EQ(decoder.Slot(kLocalIndex)->cachedAppearance, (std::vector<uint8_t>{0x01, 0x02}));
        EXPECT_EQ(decoder.Slot(kLocalIndex)->skippedBefore, 1) << "the idle packet after it was read";
        decoder.Slot(kLocalIndex)->skippedBefore = 0;
    }
    context.entityBlocks = &unread;
}

// The chat and own-chat texts are the server's plain strings: markup in them stays markup, in
// the chat history and above the head, and code page 1252 bytes come through as UTF-8.
TEST_F(PlayerUpdateTest, ChatTextsKeepTheServersMarkup)
{
    ChatHistory chat{nullptr, nullptr};
    PlayerBlockReader blocks(
        [](PlayerUpdateDecoder& players, int32_t index) {
            PlayerSlot* slot = players.Slot(index);
            if (slot == nullptr) return PlayerBlockSlot();
            return PlayerBlockSlot{slot->entity.get(), &slot->cachedAppearance, &slot->cachedHeadIcons};
        },
        {}, &chat);
    context.entityBlocks = &blocks;
    ASSERT_TRUE(EnterWorld("0,3200,3200"));
    struct Case {
        const char* name;
        const char* group;
        const char* text;  // the bytes sent, from code page 1252 by hand
    } cases[] = {
        {"chat, flags 1", R"({"chat": {"text": "<col=ff0000>hi", "flags": 1}})", "<col=ff0000>hi"},
        {"own chat of the local player", R"({"ownChat": "<img=3>me"})", "<img=3>me"},
        {"chat with byte 0xE9", R"({"chat": {"text": "caf\u00e9", "flags": 1}})", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t before = chat.NewestId();
        ASSERT_TRUE(Serve(Update(std::string(R"({"passes": [[{"view": {"blocks": 1, "move": 0}}], [], [{"skip": 2045}], []],
                                                  "blocks": [)") + c.group + "]}")));
        EXPECT_EQ(decoder.Get(kLocalIndex)->overheadText.text, c.text);
        ASSERT_NE(chat.NewestId(), before) << "a chat history line";
        EXPECT_EQ(chat.FindMessage(chat.NewestId())->text, c.text);
    }
    context.entityBlocks = &unread;
}

// Without a block reader in the context (before the game modules install theirs, after
// shutdown) both update packets are passed over whole: handled, nothing logged, nothing
// changed. The bytes are the game server's encoding of the descriptions beside them; with the
// reader back, the same bytes change the lists.
TEST_F(PlayerUpdateTest, WithoutABlockReaderBothUpdatePacketsArePassedOverWholeAndHandled)
{
    ASSERT_TRUE(EnterWorld("0,3200,3200"));
    struct Row {
        const char* name;
        int32_t opcode;
        const char* payload;
    } rows[] = {
        // Keeps none; new NPC 5 (dx 1, type 100, dz -1, facing 4), no blocks; the end index.
        {"an NPC coming into view", 31, "00 0005 08064F90 FFFF"},
        // New NPCs 1 and 2 of type 3, both with blocks: the end index, then each one's two
        // bytes and blocks.
        {"NPCs with blocks", 31, "00 0001 00003020 0002 00003020 FFFF 0000 0102 0304 0000 05"},
        // The local player steps east (direction 4), 2,045 outside players skipped.
        {"the local player stepping", 36, "98 7FF4"},
        // The same step with a block group: state flag A 200.
        {"a step with blocks", 36, "D8 7FF4 0000042038"},
    };
    context.entityBlocks = nullptr;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PlayerSnapshot before = Snapshot();
        const int32_t counter = npcs.UpdateCounter();
        const size_t known = npcs.Count();
        PacketT in;
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
        const PacketHandlerResult& result = test::RunServerHandler(row.opcode, row.payload, in);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(false);
        EXPECT_EQ(&result, &HandlerStatus::Handled);
        EXPECT_EQ(in.position, test::HexBytes(row.payload).size()) << "the whole payload is consumed";
        EXPECT_FALSE(in.Failed());
        EXPECT_EQ(logged, "");
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(npcs.UpdateCounter(), counter);
        EXPECT_EQ(npcs.Count(), known);
    }

    // The same bytes with the reader: the NPC comes into view and the local player steps.
    context.entityBlocks = &unread;
    PacketT in;
    EXPECT_EQ(&test::RunServerHandler(31, rows[0].payload, in), &HandlerStatus::Handled);
    EXPECT_TRUE(npcs.Find(5));
    const PlayerSnapshot before = Snapshot();
    EXPECT_EQ(&test::RunServerHandler(36, rows[2].payload, in), &HandlerStatus::Handled);
    EXPECT_NE(Snapshot(), before);
}

TEST_F(PlayerUpdateTest, AWorldEntryBlockWithoutAUsableLocalIndexIsRefusedAndLogged)
{
    context.localPlayerIndex = 0;
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    // Without a usable index the block has 2,047 entries: the server writes it without local=.
    const bool served = Serve("region 16 16 7 1 -1 -1 start=0,3200,3200\n", true);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    ASSERT_TRUE(served);
    EXPECT_NE(logged.find("Server packet 64: local player index outside 1 to 2047"), std::string::npos) << logged;
    EXPECT_EQ(npcs.DeltaBits(), 7) << "the region after the block is read";
    EXPECT_EQ(decoder.Slot(0), nullptr);
    EXPECT_TRUE(decoder.InViewIndexes().Empty());
}

}  // namespace
}  // namespace mrv

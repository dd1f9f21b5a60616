// Server packet 31 over a ciphered world connection from the loopback game server: the bytes are
// written by the server's own encoder (gamesrv/entities.py) from JSON descriptions, or given as
// hex computed by hand; the real dispatcher and handler context read them into the NPC list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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
#include "client/config/records/ModelOverride.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/scene/EntityBlockReader.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerBlockReader.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/tests/UnreadEntityBlocks.h"
#include "client/state/VarDomainStore.h"
#include "client/values/ValueKind.h"
#include "core/log/Logger.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

constexpr int32_t kLocalIndex = 12;
constexpr int32_t kLocalX = 3200;
constexpr int32_t kLocalZ = 3264;
constexpr int32_t kTick = 4321;
constexpr int32_t kSyncTick = 55;

// World units of a tile offset from the local player's tile, centred by c.
float At(int32_t tile, int32_t delta, float c) { return float((tile + delta) * 512) + c; }

struct CountingCamera final : ICameraControl {
    void ResetCamera(bool) override {}
    void ResolveTargetRefs() override { ++resolves; }
    int resolves = 0;
};

// Reads one byte per listed NPC as its blocks and records where each call found the packet.
struct RecordingBlocks final : EntityBlockReader {
    struct Call {
        int32_t index;
        uint64_t position;
        uint8_t value;
        int32_t tick;
        int32_t syncTick;
    };
    EntityBlockRead ReadNpcBlocks(NpcEntityList&, const NpcBlockTarget&, int32_t index, const EntityBlockTimes& times,
                                  PacketT& in, std::string&) override
    {
        const uint64_t position = in.position;
        const uint8_t value = in.ReadU8();
        calls.push_back({index, position, value, times.tick, times.syncTick});
        return in.Failed() ? EntityBlockRead::Failed : EntityBlockRead::Read;
    }
    bool ReadPlayerBlocks(PlayerUpdateDecoder&, int32_t, const EntityBlockTimes&, PacketT&) override { return true; }
    void ApplyCachedAppearance(PlayerEntity&, const std::vector<uint8_t>&) override {}
    void ApplyCachedHeadIcons(PlayerEntity&, const std::vector<uint8_t>&) override {}
    std::vector<Call> calls;
};

// What a failed packet must leave as it was: the in-view list, the counter and every known NPC.
struct NpcSnapshot {
    struct Npc {
        int32_t index;
        const NpcEntity* entity;
        float x, z;
        int32_t level;
        uint64_t steps;
        bool operator==(const Npc&) const = default;
    };
    std::vector<int32_t> inView;
    int32_t counter = 0;
    std::vector<Npc> npcs;
    bool operator==(const NpcSnapshot&) const = default;
};

class NpcUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        TickSyncTable::Install(new TickSyncTable());
        TickSyncTable::Instance()->SetCurrentTick(kSyncTick);
        context.npcList = &npcs;
        context.regionEntities = &npcs;
        context.players = &decoder;
        context.localPlayerIndex = kLocalIndex;
        context.camera = &camera;
        context.logicTicks = &ticks;
        context.entityBlocks = &unread;
        InstallServerHandlers(&context);
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        host.state = 30;
        PlaceLocalPlayer();
        ASSERT_TRUE(descriptions.MakeFolder());
    }
    void TearDown() override
    {
        dispatcher.reset();
        InstallServerHandlers(nullptr);
        npcs.Clear();
        decoder.Clear();
        TickSyncTable::DestroyInstance();
        SceneNodeRegistry::Destroy();
    }

    void PlaceLocalPlayer()
    {
        decoder.SetLocalIndex(kLocalIndex);
        auto local = std::make_shared<PlayerEntity>();
        MoveStepEntry at;
        at.level = 0;
        at.x = float(kLocalX * 512 + 256);
        at.z = float(kLocalZ * 512 + 256);
        local->JumpToStep(0, at, true);
        players.Set(kLocalIndex, local);
    }

    // A JSON description file for the server's entity commands, kept until the test ends.
    std::string Description(const std::string& json)
    {
        return descriptions.WriteFile("d" + std::to_string(++files) + ".json", json);
    }

    // The server sends script over a connection ciphered with the session key 1 2 3 4; the
    // dispatcher reads until done() holds (bounded). Each call is a new connection and
    // dispatcher over the same lists.
    bool Serve(const std::string& script, const std::function<bool()>& done)
    {
        auto running = std::make_unique<test::GameServerProcess>();
        if (!running->Start("seed 1 2 3 4\n" + script + "wait 30000\n")) return false;
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        std::shared_ptr<ServerConnection> connection = dispatcher->World();
        connection->Connect("127.0.0.1", running->WorldPort());
        test::PollUntil([&] { return !connection->IsConnecting(); });
        if (!connection->IsConnected()) return false;
        const uint32_t key[4] = {1, 2, 3, 4};
        connection->InstallSessionCiphers(key);
        return test::PollUntil(
            [&] {
                dispatcher->Process(true);
                return done();
            },
            20000);
    }

    // Serves script and waits until the NPC update counter has grown by packets.
    bool ServeNpcPackets(const std::string& script, int32_t packets)
    {
        const int32_t target = npcs.UpdateCounter() + packets;
        return Serve(script, [&] { return npcs.UpdateCounter() >= target; });
    }

    std::vector<int32_t> InView() const
    {
        std::vector<int32_t> out;
        for (size_t i = 0; i < npcs.IndexCount(); ++i) out.push_back(npcs.IndexAt(i));
        return out;
    }

    NpcSnapshot Snapshot()
    {
        NpcSnapshot s;
        s.inView = InView();
        s.counter = npcs.UpdateCounter();
        for (int32_t index = 0; index <= 0xFFFF; ++index) {
            std::shared_ptr<NpcEntity> npc = npcs.Find(index);
            if (!npc) continue;
            s.npcs.push_back({index, npc.get(), npc->position.x, npc->position.z, npc->level, npc->mover->Count()});
        }
        return s;
    }

    test::RecordingDispatcherHost host;
    PlayerUpdateDecoder decoder;
    PlayerUpdateDecoder& players = decoder;
    NpcEntityList npcs;
    CountingCamera camera;
    int32_t ticks = kTick;
    // The reader the context holds unless a test installs another: it passes over the blocks.
    test::UnreadEntityBlocks unread;
    HandlerContext context;
    // Never started: its scratch folder holds the descriptions.
    test::GameServerProcess descriptions;
    std::unique_ptr<PacketDispatcher> dispatcher;
    int files = 0;
};

TEST_F(NpcUpdateTest, ARegionWidthOfFiveThenANewNpcAtTheLocalTileOffsetCentredAndFacedByItsEighth)
{
    // Index 5 | dx 00001 | type 100 (15 bits) | dz 11111 | force 0 | update 0 | facing 100 |
    // level 00, then the end index FFFF; the second packet keeps 5 and adds 6 with dx 16 (reads
    // -16), dz 15 and facing 0.
    const std::string second = Description(
        R"({"deltaBits": 5, "kept": [{"changed": 0}],
            "new": [{"index": 6, "dx": 16, "type": 7, "dz": 15, "facing": 0, "level": 2, "force": 1}]})");
    ASSERT_TRUE(ServeNpcPackets("region 16 16 5 1 -1 -1\npacket 31 00 0005 08064F90 FFFF\nnpc-update " + second + "\n", 2));
    EXPECT_EQ(npcs.DeltaBits(), 5);
    EXPECT_EQ(InView(), (std::vector<int32_t>{5, 6}));

    std::shared_ptr<NpcEntity> five = npcs.Find(5);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->typeId, 100);
    EXPECT_EQ(five->level, 0);
    EXPECT_FLOAT_EQ(five->position.x, At(kLocalX, 1, 256.0f));
    EXPECT_FLOAT_EQ(five->position.z, At(kLocalZ, -1, 256.0f));
    EXPECT_EQ(five->lastUpdate, 2);
    ASSERT_NE(five->Node(), nullptr);
    EXPECT_EQ(five->Node()->GetOwner(), five.get());
    const Quaternion identity = five->Node()->GetRotation();
    EXPECT_NEAR(identity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(identity.y, 0.0f, 1e-6f);
    EXPECT_NEAR(identity.z, 0.0f, 1e-6f);
    EXPECT_NEAR(identity.w, 1.0f, 1e-6f);

    std::shared_ptr<NpcEntity> six = npcs.Find(6);
    ASSERT_TRUE(six);
    EXPECT_EQ(six->typeId, 7);
    EXPECT_EQ(six->level, 2);
    EXPECT_FLOAT_EQ(six->position.x, At(kLocalX, -16, 256.0f));
    EXPECT_FLOAT_EQ(six->position.z, At(kLocalZ, 15, 256.0f));
    // Facing 0: a half turn about the up axis.
    const Quaternion half = six->Node()->GetRotation();
    EXPECT_NEAR(half.x, 0.0f, 1e-6f);
    EXPECT_NEAR(half.y, 1.0f, 1e-6f);
    EXPECT_NEAR(half.z, 0.0f, 1e-6f);
    EXPECT_NEAR(half.w, 0.0f, 1e-6f);
}

TEST_F(NpcUpdateTest, KeptNpcsStepByTheirDirectionsAndSpeeds)
{
    const std::string enter = Description(
        R"({"deltaBits": 5, "new": [{"index": 1, "type": 3, "force": 1}, {"index": 2, "type": 3, "force": 1},
                                    {"index": 3, "type": 3, "force": 1}]})");
    // 1: walk north-east-south (direction 3: x + 1, z - 1); 2: crawl one step (direction 0,
    // z + 1); 3: run two steps, direction 6 (x - 1) then 5 (x - 1, z - 1).
    const std::string move = Description(
        R"({"deltaBits": 5, "kept": [{"move": 1, "dir": 3}, {"move": 2, "run": 0, "dir": 0},
                                     {"move": 2, "run": 1, "dir": 6, "dir2": 5}]})");
    ASSERT_TRUE(ServeNpcPackets("region 16 16 5 1 -1 -1\nnpc-update " + enter + "\nnpc-update " + move + "\n", 2));
    ASSERT_EQ(InView(), (std::vector<int32_t>{1, 2, 3}));
    struct Step {
        int32_t dx, dz;
        const MoveSpeed* speed;
    };
    const std::vector<std::pair<int32_t, std::vector<Step>>> expected = {
        {1, {{1, -1, &MoveSpeed::Walk}}},
        {2, {{0, 1, &MoveSpeed::Crawl}}},
        {3, {{-1, 0, &MoveSpeed::Run}, {-2, -1, &MoveSpeed::Run}}},
    };
    for (const auto& [index, steps] : expected) {
        SCOPED_TRACE(index);
        std::shared_ptr<NpcEntity> npc = npcs.Find(index);
        ASSERT_TRUE(npc);
        // The smooth mover queues a tile step as two sub-steps of at most 256 units on each axis:
        // entry 2 (i + 1) ends step i.
        const CharacterMover& mover = *npc->mover;
        ASSERT_EQ(mover.Count(), 1 + 2 * steps.size()) << "the jump's step, then the packet's";
        for (size_t i = 0; i < steps.size(); ++i) {
            const MoveStepEntry& step = mover.At(2 * (i + 1));
            EXPECT_FLOAT_EQ(step.x, At(kLocalX, steps[i].dx, 256.0f)) << i;
            EXPECT_FLOAT_EQ(step.z, At(kLocalZ, steps[i].dz, 256.0f)) << i;
            EXPECT_EQ(step.kind, steps[i].speed) << i;
            EXPECT_EQ(mover.At(2 * i + 1).kind, steps[i].speed) << i;
        }
    }
}

TEST_F(NpcUpdateTest, NpcsBeyondTheKeptCountLeaveUnlessListedAgainAndACountOfZeroEmptiesTheList)
{
    const std::string enter = Description(
        R"({"deltaBits": 5, "new": [{"index": 1, "type": 3, "force": 1, "facing": 2},
                                    {"index": 2, "type": 3, "force": 1}, {"index": 3, "type": 3, "force": 1, "facing": 6}]})");
    ASSERT_TRUE(ServeNpcPackets("region 16 16 5 1 -1 -1\nnpc-update " + enter + "\n", 1));
    std::shared_ptr<NpcEntity> three = npcs.Find(3);
    ASSERT_TRUE(three);
    const Quaternion rotation = three->Node()->GetRotation();
    three->size = 2;

    // Keeps 1; 2 and 3 fall beyond K; 3 comes back as new: same entity, jumps, same rotation,
    // centred on its 2-tile footprint.
    const std::string again = Description(
        R"({"deltaBits": 5, "count": 1, "kept": [{"changed": 0}],
            "new": [{"index": 3, "dx": 2, "dz": -3, "type": 3, "force": 1, "facing": 0}]})");
    ASSERT_TRUE(ServeNpcPackets("npc-update " + again + "\n", 1));
    EXPECT_EQ(InView(), (std::vector<int32_t>{1, 3}));
    EXPECT_FALSE(npcs.Find(2)) << "left view and removed at the end of the packet";
    EXPECT_EQ(npcs.Find(3).get(), three.get());
    EXPECT_FLOAT_EQ(three->position.x, At(kLocalX, 2, 512.0f));
    EXPECT_FLOAT_EQ(three->position.z, At(kLocalZ, -3, 512.0f));
    EXPECT_EQ(three->Node()->GetRotation(), rotation) << "an NPC that existed keeps its rotation";
    EXPECT_EQ(camera.resolves, 1) << "something was removed and the payload was read to its end";

    // K = 0 in a one-byte payload.
    ASSERT_TRUE(ServeNpcPackets("packet 31 00\n", 1));
    EXPECT_TRUE(InView().empty());
    EXPECT_EQ(npcs.Count(), 0u);
    EXPECT_EQ(camera.resolves, 2);
}

TEST_F(NpcUpdateTest, AfterARegionRebuildALeavingNpcListedAgainIsMadeAnew)
{
    const std::string enter = Description(R"({"deltaBits": 5, "new": [{"index": 4, "type": 3, "force": 1}]})");
    ASSERT_TRUE(ServeNpcPackets("region 16 16 5 1 -1 -1\nnpc-update " + enter + "\n", 1));
    std::weak_ptr<NpcEntity> before = npcs.Find(4);
    ASSERT_FALSE(before.expired());
    // The dynamic region without a current scene rebuilds the region: removeAtOnce.
    const std::string again = Description(
        R"({"deltaBits": 5, "count": 0, "new": [{"index": 4, "type": 3, "force": 1, "facing": 4}]})");
    ASSERT_TRUE(ServeNpcPackets("dynamic-region 16 16 5 255 0 0 1 1\nnpc-update " + again + "\n", 1));
    std::shared_ptr<NpcEntity> after = npcs.Find(4);
    ASSERT_TRUE(after);
    EXPECT_TRUE(before.expired()) << "removed before the new NPCs were read, then made anew";
    EXPECT_FALSE(npcs.RemoveAtOnce());
    EXPECT_FLOAT_EQ(after->position.x, At(kLocalX, 0, 256.0f));
    EXPECT_EQ(InView(), (std::vector<int32_t>{4}));
}

TEST_F(NpcUpdateTest, TheBlockReaderGetsThePendingIndexesInOrderEachAfterItsTwoSkippedBytes)
{
    RecordingBlocks blocks;
    context.entityBlocks = &blocks;
    const std::string enter = Description(
        R"({"deltaBits": 5, "new": [{"index": 8, "type": 3, "force": 1}, {"index": 9, "type": 3, "force": 1}]})");
    // 8: moveType 0 (blocks follow); 9: walk with update-follows 0; new 10 with update 1.
    // List half after the count byte: 3 + 7 bits (the kept records), 48 (the new entry),
    // 16 (the end index) = 74 bits, 10 bytes: blocks from byte 11, each NPC's after two bytes.
    const std::string update = Description(
        R"({"deltaBits": 5, "kept": [{"move": 0}, {"move": 1, "dir": 2, "update": 0}],
            "new": [{"index": 10, "type": 3, "update": 1, "force": 1}], "blocks": "AAAA 11 BBBB 22"})");
    ASSERT_TRUE(ServeNpcPackets("region 16 16 5 1 -1 -1\nnpc-update " + enter + "\nnpc-update " + update + "\n", 2));
    context.entityBlocks = &unread;
    ASSERT_EQ(blocks.calls.size(), 2u);
    EXPECT_EQ(blocks.calls[0].index, 8);
    EXPECT_EQ(blocks.calls[0].position, 13u);
    EXPECT_EQ(blocks.calls[0].value, 0x11);
    EXPECT_EQ(blocks.calls[1].index, 10);
    EXPECT_EQ(blocks.calls[1].position, 16u);
    EXPECT_EQ(blocks.calls[1].value, 0x22);
    EXPECT_EQ(blocks.calls[0].tick, kTick);
    EXPECT_EQ(blocks.calls[0].syncTick, kSyncTick);
    EXPECT_EQ(camera.resolves, 0) << "nothing was removed";
}

TEST_F(NpcUpdateTest, CameraReferencesAreResolvedOnlyWhenThePayloadWasReadToItsEnd)
{
    const std::string enter = Description(R"({"deltaBits": 5, "new": [{"index": 1, "type": 3}, {"index": 2, "type": 3}]})");
    ASSERT_TRUE(ServeNpcPackets("region 16 16 5 1 -1 -1\nnpc-update " + enter + "\n", 1));
    // Removes 2 but leaves a byte after the end index: no re-resolve.
    const std::string trailing = Description(R"({"deltaBits": 5, "count": 1, "kept": [{"changed": 0}], "blocks": "00"})");
    ASSERT_TRUE(ServeNpcPackets("npc-update " + trailing + "\n", 1));
    EXPECT_FALSE(npcs.Find(2));
    EXPECT_EQ(camera.resolves, 0);
}

TEST_F(NpcUpdateTest, TheInstalledReaderConsumesTheBlocksWithOneLogLine)
{
    const std::string update = Description(
        R"({"deltaBits": 5, "new": [{"index": 1, "type": 3, "update": 1}, {"index": 2, "type": 3, "update": 1}],
            "blocks": "0000 0102 0304 0000 05"})");
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    const bool served = ServeNpcPackets("region 16 16 5 1 -1 -1\nnpc-update " + update + "\n", 1);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    ASSERT_TRUE(served);
    EXPECT_EQ(InView(), (std::vector<int32_t>{1, 2}));
    size_t lines = 0;
    for (size_t at = logged.find("update blocks not read yet"); at != std::string::npos;
         at = logged.find("update blocks not read yet", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << logged;
    EXPECT_EQ(logged.find("Server packet 31"), std::string::npos) << "handled: " << logged;
    EXPECT_EQ(camera.resolves, 0);
}

// Each bad packet answers Failed with its reason, changes nothing, and the packet after it is
// read intact.
TEST_F(NpcUpdateTest, MalformedPacketsAreFailedAndChangeNothing)
{
    const std::string enter = Description(
        R"({"deltaBits": 5, "new": [{"index": 1, "type": 3, "force": 1}, {"index": 2, "type": 3, "force": 1}]})");
    ASSERT_TRUE(ServeNpcPackets("region 16 16 5 1 -1 -1\nnpc-update " + enter + "\n", 1));

    std::string many = R"({"deltaBits": 5, "count": 2, "kept": [{"changed": 0}, {"changed": 0}], "new": [)";
    for (int i = 0; i < 1023; ++i) many += std::string(i ? "," : "") + R"({"index": )" + std::to_string(100 + i) + R"(, "type": 1})";
    many += "]}";
    struct Case {
        const char* name;
        std::string script;
        const char* reason;
    } cases[] = {
        {"a kept count above the list", "packet 31 03 00 FFFF\n", "kept count above the NPCs in view"},
        {"a new entry cut after its index", "packet 31 02 00 0005 08\n", "payload cut short"},
        {"a kept record cut", "packet 31 02\n", "payload cut short"},
        {"more than 1024 in view", "npc-update " + Description(many) + "\n", "more than 1024 NPCs in view"},
        {"blocks missing", "npc-update " + Description(R"({"deltaBits": 5, "count": 2, "kept": [{"move": 0}, {"changed": 0}]})") + "\n",
         "update blocks cut short"},
        {"a delta width above 32", "region 16 16 40 1 -1 -1\npacket 31 02 00 FFFF\nregion 16 16 5 1 -1 -1\n",
         "NPC delta width out of range"},
        {"a new NPC past the map's 16,384 tiles", "region 16 16 32 1 -1 -1\nnpc-update " +
             Description(R"({"deltaBits": 32, "count": 2, "kept": [{"changed": 0}, {"changed": 0}],
                             "new": [{"index": 9, "dx": 13184, "type": 3}]})") + "\nregion 16 16 5 1 -1 -1\n",
         "new NPC outside the map"},
    };
    const std::string good = Description(
        R"({"deltaBits": 5, "count": 2, "kept": [{"changed": 0}, {"changed": 0}], "new": [{"index": 9, "type": 3}]})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NpcSnapshot before = Snapshot();
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
        const bool served = ServeNpcPackets(c.script + "npc-update " + good + "\n", 1);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(false);
        ASSERT_TRUE(served);
        EXPECT_NE(logged.find(std::string("Server packet 31: ") + c.reason), std::string::npos) << logged;
        // The good packet kept 1 and 2 and added 9; everything else is as before the bad one.
        NpcSnapshot after = Snapshot();
        EXPECT_EQ(after.inView, (std::vector<int32_t>{1, 2, 9}));
        EXPECT_EQ(after.counter, before.counter + 1) << "the bad packet did not count";
        std::vector<NpcSnapshot::Npc> kept;
        for (const NpcSnapshot::Npc& npc : after.npcs) {
            if (npc.index != 9) kept.push_back(npc);
        }
        EXPECT_EQ(kept, before.npcs);
        // Back to 1 and 2 for the next case.
        ASSERT_TRUE(ServeNpcPackets("npc-update " + Description(R"({"deltaBits": 5, "count": 2, "kept": [{"changed": 0}, {"changed": 0}]})") + "\n", 1));
    }
}

TEST_F(NpcUpdateTest, AnIndexInViewWithoutAnEntityOrAFullTableIsFailed)
{
    PacketT in;
    // An index listed without its entity.
    npcs.AppendIndex(77);
    const NpcSnapshot before = Snapshot();
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    const PacketHandlerResult& result = test::RunServerHandler(31, "01 00 00", in);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    EXPECT_EQ(&result, &HandlerStatus::Failed);
    EXPECT_NE(logged.find("Server packet 31: an NPC in view has no entity"), std::string::npos) << logged;
    EXPECT_EQ(Snapshot(), before);
    npcs.SetIndexCount(0);

    // 1024 NPCs in view; a packet keeping 255 of them and adding a new index needs a 1025th
    // entity while the others are still known.
    npcs.SetNpcCoordinateWidth(5);
    std::string all = R"({"deltaBits": 5, "new": [)";
    for (int i = 0; i < 1024; ++i) all += std::string(i ? "," : "") + R"({"index": )" + std::to_string(i) + R"(, "type": 1})";
    all += "]}";
    ASSERT_TRUE(ServeNpcPackets("npc-update " + Description(all) + "\n", 1));
    ASSERT_EQ(npcs.Count(), 1024u);
    std::string full = R"({"deltaBits": 5, "count": 255, "kept": [)";
    for (int i = 0; i < 255; ++i) full += std::string(i ? "," : "") + R"({"changed": 0})";
    full += R"(], "new": [{"index": 5000, "type": 1}]})";
    const NpcSnapshot loaded = Snapshot();
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    std::string keep = R"({"deltaBits": 5, "count": 255, "kept": [)";
    for (int i = 0; i < 255; ++i) keep += std::string(i ? "," : "") + R"({"changed": 0})";
    keep += "]}";
    const bool served = Serve("npc-update " + Description(full) + "\nnpc-update " + Description(keep) + "\n",
                              [&] { return npcs.UpdateCounter() == loaded.counter + 1; });
    const std::string failed = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    ASSERT_TRUE(served);
    EXPECT_NE(failed.find("Server packet 31: NPC table full"), std::string::npos) << failed;
    EXPECT_FALSE(npcs.Find(5000));
    EXPECT_EQ(npcs.IndexCount(), 255u) << "the packet after it kept 255 and removed the rest";
}

// The real block reader: every listed NPC's blocks are read before the packet changes anything.
// The blocks come from the server's own encoder (gamesrv/blocks.py); the face point stores
// (value - 1) >> 1, worked by hand.
TEST_F(NpcUpdateTest, ABadGroupOfAnyListedNpcRefusesTheWholePacket)
{
    CreateValueKinds();
    PlayerBlockReader reader(nullptr, nullptr, nullptr);
    context.entityBlocks = &reader;
    const std::string enter = Description(
        R"({"deltaBits": 5, "new": [{"index": 1, "type": 3, "force": 1}, {"index": 2, "type": 3, "force": 1}]})");
    // Both kept with blocks: 1 faces (1025, 2049) -> (512, 1024); 2 sets custom slot 5 and
    // merges variable 3 = 77.
    const std::string good = Description(
        R"({"deltaBits": 5, "kept": [{"move": 0}, {"move": 0}],
            "blocks": [{"facePoint": {"x": 1025, "z": 2049}},
                       {"customSlots": [{"slot": 5, "value32": 70000, "value24": 9}],
                        "variablesMerge": [{"type": 0, "key": 3, "value": 77}]}]})");
    ASSERT_TRUE(ServeNpcPackets("region 16 16 5 1 -1 -1\nnpc-update " + enter + "\nnpc-update " + good + "\n", 2));
    std::shared_ptr<NpcEntity> one = npcs.Find(1);
    std::shared_ptr<NpcEntity> two = npcs.Find(2);
    ASSERT_TRUE(one && two);
    EXPECT_FLOAT_EQ(one->turnState.facePointX, 512.0f);
    EXPECT_FLOAT_EQ(one->turnState.facePointZ, 1024.0f);
    EXPECT_EQ(two->customSlots[0][5], 70000);
    EXPECT_EQ(two->customSlots[1][5], 9);
    ASSERT_EQ(two->variables.Count(), 1u);
    EXPECT_EQ(two->variables.FindCopy(3).AsInt(), 77);
    EXPECT_EQ(reader.PendingNpcCount(), 0u);

    // NPC 1 walks and faces (3, 5) with good blocks, a new NPC 7 has good blocks, and NPC 2's
    // group is bad: nothing of the packet may show.
    struct Case {
        const char* name;
        const char* twoGroup;
        const char* reason;
    } cases[] = {
        {"custom slot 6", R"({"customSlots": [{"slot": 6, "value32": 1, "value24": 1}]})", "NPC 2: custom slot 6 out of range"},
        // Replace empties the variables first, when it applies.
        {"variables type 4", R"({"variablesReplace": [{"type": 0, "key": 4, "value": 1}, {"type": 4, "key": 3}]})",
         "NPC 2: variables value type 4 has no reader"},
        {"a name cut by the payload's end", nullptr, "NPC 2: update blocks cut short"},
        {"an override of a definition that cannot load", R"({"headOverride": {"recolours": [5]}})",
         "NPC 2: model override needs the recolour and retexture counts of a definition that does not exist"},
    };
    const std::string keep = Description(R"({"deltaBits": 5, "kept": [{"changed": 0}, {"changed": 0}]})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad;
        if (c.twoGroup != nullptr) {
            bad = std::string(R"({"deltaBits": 5, "kept": [{"move": 1, "dir": 2, "update": 1}, {"move": 0}],
                "new": [{"index": 7, "type": 3, "update": 1, "force": 1}],
                "blocks": [{"facePoint": {"x": 7, "z": 11}}, )") + c.twoGroup + R"(, {"overheadText": "new"}]})";
        } else {
            // By hand: NPC 1's two skipped bytes and face point (mask 01, x 0x0105 under code 2 as
            // 01 85, z 0x0203 under code 3 as 83 02); NPC 2's two bytes, the name's mask (40 04 02)
            // and "Dog" without its terminating zero at the payload's end.
            bad = R"({"deltaBits": 5, "kept": [{"move": 1, "dir": 2, "update": 1}, {"move": 0}],
                "blocks": "0000 01 0185 8302 0000 400402 446F67"})";
        }
        const std::string script = "npc-update " + Description(bad) + "\n";
        const NpcSnapshot before = Snapshot();
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
        const bool served = ServeNpcPackets(script + "npc-update " + keep + "\n", 1);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(false);
        ASSERT_TRUE(served);
        EXPECT_NE(logged.find(std::string("Server packet 31: ") + c.reason), std::string::npos) << logged;
        // The packet behind it keeps 1 and 2 unmoved: any step, NPC or count is the bad one's.
        const NpcSnapshot after = Snapshot();
        EXPECT_EQ(after.inView, before.inView);
        EXPECT_EQ(after.npcs, before.npcs) << "no step queued, no NPC made";
        EXPECT_EQ(after.counter, before.counter + 1) << "only the packet behind it counted";
        EXPECT_FALSE(npcs.Find(7));
        EXPECT_FLOAT_EQ(one->turnState.facePointX, 512.0f);
        EXPECT_FLOAT_EQ(one->turnState.facePointZ, 1024.0f);
        EXPECT_EQ(two->customSlots[0][5], 70000);
        ASSERT_EQ(two->variables.Count(), 1u);
        EXPECT_EQ(two->variables.FindCopy(3).AsInt(), 77);
        EXPECT_EQ(reader.PendingNpcCount(), 0u) << "the read groups were dropped";
    }
    context.entityBlocks = &unread;
    DestroyValueKinds();
}

// Override blocks count the entries of the NPC's definition: while the definitions still load
// the packet waits in the dispatcher, with the packets behind it, and is applied whole once the
// record is there. The standard set's NPC 1 has one recolour entry; NPC 200 has no record.
TEST_F(NpcUpdateTest, AnOverrideOfADefinitionStillLoadingWaitsAndOneThatCannotLoadFails)
{
    test::ServedDefinitions served;
    ASSERT_TRUE(served.Start(""));
    CharacterCreation creation;
    creation.definitions = served.manager.get();
    CharacterClient client;
    npcs.SetCreation(creation, &client);
    PlayerBlockReader reader(nullptr, nullptr, nullptr);
    context.entityBlocks = &reader;

    const std::string waits = Description(
        R"({"deltaBits": 5, "new": [{"index": 4, "type": 1, "update": 1, "force": 1}],
            "blocks": [{"headOverride": {"models": [12], "recolours": [4660]}}]})");
    const std::string behind = Description(R"({"deltaBits": 5, "kept": [{"changed": 0}], "new": [{"index": 6, "type": 3}]})");
    const int32_t counter = npcs.UpdateCounter();
    int stalledPolls = 0;
    bool appliedEarly = false;
    const bool served4 = Serve("region 16 16 5 1 -1 -1\nnpc-update " + waits + "\nnpc-update " + behind + "\n", [&] {
        if (stalledPolls < 30) {
            // The definitions are not ticked yet: the packet is asked for again on every call.
            if (dispatcher->m_stalled) ++stalledPolls;
            appliedEarly = appliedEarly || npcs.UpdateCounter() != counter || npcs.Find(4) || npcs.Find(6);
            return false;
        }
        served.store->Tick();
        served.manager->Update();
        return npcs.Find(6) != nullptr;
    });
    ASSERT_TRUE(served4);
    EXPECT_FALSE(appliedEarly) << "nothing of the waiting packet or the one behind it before the record loaded";
    EXPECT_EQ(npcs.UpdateCounter(), counter + 2);
    EXPECT_EQ(InView(), (std::vector<int32_t>{4, 6}));
    std::shared_ptr<NpcEntity> four = npcs.Find(4);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->typeId, 1);
    ASSERT_NE(four->headModelOverride, nullptr);
    ASSERT_EQ(four->headModelOverride->models.Size(), 1u);
    EXPECT_EQ(four->headModelOverride->models[0], 12);
    ASSERT_EQ(four->headModelOverride->recolourReplacements.Count(), 1u);
    EXPECT_EQ(four->headModelOverride->recolourReplacements[0], 4660);

    // A change of definition before the override: its entries are the new id's. NPC 0 has no
    // recolour entry, so the override carries no value and the name follows at once; counted
    // with NPC 1's one entry, the name's first byte would be taken for a recolour.
    const std::string changed = Description(
        R"({"deltaBits": 5, "kept": [{"move": 0}, {"changed": 0}],
            "blocks": [{"typeId": 0, "headOverride": {"models": [13], "recolours": []}, "name": "Miller's boy"}]})");
    ASSERT_TRUE(ServeNpcPackets("npc-update " + changed + "\n", 1));
    EXPECT_EQ(four->typeId, 0);
    ASSERT_NE(four->headModelOverride, nullptr);
    ASSERT_EQ(four->headModelOverride->models.Size(), 1u);
    EXPECT_EQ(four->headModelOverride->models[0], 13);
    EXPECT_EQ(four->headModelOverride->recolourReplacements.Count(), 0u);
    EXPECT_EQ(four->name, "Miller's boy");

    // A record that is not there at all fails the packet instead of waiting for ever.
    const std::string never = Description(
        R"({"deltaBits": 5, "kept": [{"changed": 0}, {"changed": 0}], "new": [{"index": 5, "type": 200, "update": 1}],
            "blocks": [{"headOverride": {"recolours": [1]}}]})");
    const NpcSnapshot before = Snapshot();
    Logger::Instance().SetOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    const bool served5 = ServeNpcPackets("npc-update " + never + "\nnpc-update " + behind + "\n", 1);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    Logger::Instance().SetOutputEnabled(false);
    ASSERT_TRUE(served5);
    EXPECT_NE(logged.find("Server packet 31: NPC 5: model override needs the recolour and retexture counts of a "
                          "definition that does not exist"),
              std::string::npos)
        << logged;
    EXPECT_FALSE(npcs.Find(5));
    EXPECT_EQ(npcs.UpdateCounter(), before.counter + 1) << "only the packet behind it";
    context.entityBlocks = &unread;
    npcs.Clear();
    npcs.SetCreation(CharacterCreation{}, nullptr);
}


// An NPC whose definition has variants takes the one the player's variable chooses, set by the
// variable packet before the NPC comes: its record, and the recolour count its override block
// carries. The set (npc_variant_content.py): NPC 6 (one recolour entry) chooses by variable 1
// among 7 (none) and 8 (two); any other value chooses none.
TEST_F(NpcUpdateTest, AnNpcWithVariantsTakesTheOneThePlayersVariableChooses)
{
    const std::string manifest = descriptions.WriteFile("npc_variants.json", "{}");
    const std::string dir = manifest.substr(0, manifest.size() - 5);
    const std::string pack = std::string(MRV_PYTHON) + " -B " + MRV_TEST_SOURCE_DIR + "/tests/npc_variant_content.py " +
                             MRV_CONTENT_STANDARD_DIR + " " + dir + ".json && " + MRV_CONTENTPACK + " --manifest " + dir +
                             ".json --key " + MRV_CONTENT_KEYS_DIR + "/master_index.pem --out " + dir + " > " + dir +
                             ".log 2>&1";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
    test::ServedDefinitions served;
    ASSERT_TRUE(served.Start(dir));
    ASSERT_TRUE(served.LoadUntil([&] {
        for (int32_t id : {6, 7, 8}) {
            const ArchiveStatus* status = nullptr;
            served.manager->Npcs()->Get(id, &status);
            if (status != ArchiveStatus::Ready) return false;
        }
        return true;
    }));
    VarDomainStore playerVars;
    playerVars.AttachDefinitions(served.manager.get());
    context.playerVars = &playerVars;
    context.definitions = served.manager.get();
    CharacterCreation creation;
    creation.definitions = served.manager.get();
    // What the client's start-up hands its characters.
    CharacterClient client;
    client.variables = &playerVars;
    npcs.SetCreation(creation, &client);
    PlayerBlockReader reader(nullptr, nullptr, nullptr);
    context.entityBlocks = &reader;

    struct Case {
        int32_t value;
        int32_t activeId;  // -1: no variant
        const char* activeName;
        const char* blocks;  // the override carries the chosen record's recolour count
        std::vector<int32_t> recolours;
    } cases[] = {
        {0, 7, "Day watch", R"([{"headOverride": {"recolours": []}, "name": "Tail"}])", {}},
        {1, 8, "Night watch", R"([{"headOverride": {"recolours": [4369, 8738]}, "name": "Tail"}])", {4369, 8738}},
        {5, -1, "", "[]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Variable 1 := value (packet 107: the value byte, the id little-endian, its low byte
        // plus 128); the client's tick makes it current.
        char set[64];
        std::snprintf(set, sizeof set, "packet 107 %02X8100\n", c.value);
        ASSERT_TRUE(Serve(set, [&] {
            const auto* entry = playerVars.ServerValues().Find(1);
            return entry != nullptr && entry->value.AsInt() == c.value;
        }));
        // The frame clock the client's frames move on, past the change's time.
        FrameClock::UpdateAt(uint64_t(10000 + c.value) * 1000000u);
        for (int n = 0; n < 10 && playerVars.GetValue(served.manager->GetMapVarType(1)).AsInt() != c.value; ++n) {
            playerVars.CollectChanges();
        }
        ASSERT_EQ(playerVars.GetValue(served.manager->GetMapVarType(1)).AsInt(), c.value);

        // A new NPC each time (the last one leaves): a kept one keeps the variant it took.
        const int32_t index = 4 + c.value;
        const std::string npc = Description(R"({"deltaBits": 5, "new": [{"index": )" + std::to_string(index) +
                                            R"(, "type": 6, "update": )" + (c.activeId != -1 ? "1" : "0") +
                                            R"(}], "blocks": )" + c.blocks + "}");
        ASSERT_TRUE(ServeNpcPackets("region 16 16 5 1 -1 -1\nnpc-update " + npc + "\n", 1));
        const std::shared_ptr<NpcEntity> entity = npcs.Find(index);
        ASSERT_TRUE(entity);
        ASSERT_NE(entity->baseType, nullptr);
        EXPECT_EQ(entity->baseType->Id(), 6);
        if (c.activeId == -1) {
            EXPECT_EQ(entity->activeType, nullptr);
            continue;
        }
        ASSERT_NE(entity->activeType, nullptr);
        EXPECT_EQ(entity->activeType->Id(), c.activeId);
        EXPECT_EQ(std::string(entity->activeType->name.View()), c.activeName);
        ASSERT_NE(entity->headModelOverride, nullptr);
        std::vector<int32_t> recolours;
        for (size_t i = 0; i < entity->headModelOverride->recolourReplacements.Count(); ++i) {
            recolours.push_back(entity->headModelOverride->recolourReplacements[i]);
        }
        EXPECT_EQ(recolours, c.recolours);
        EXPECT_EQ(entity->name, "Tail") << "the block after the override was read whole";
    }
    context.entityBlocks = &unread;
    context.playerVars = nullptr;
    context.definitions = nullptr;
    FrameClock::Reset();
    npcs.Clear();
    npcs.SetCreation(CharacterCreation{}, nullptr);
}

}  // namespace
}  // namespace mrv

// The region packets 64 and 84 and the world-ready packet 130 through the registered handlers:
// hand-computed bytes sent by the loopback game server and read by the dispatcher, and on the
// handlers themselves over recording world, entity and camera faces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/TickSyncTable.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/RegionHandlers.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/tests/HandlerTestSupport.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityLists.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldLoadingModule.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/tests/ItemStackTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// The world-entry block for local index 12: level 1, tile x 3200, tile z 3264 (01 | 3200 in 14
// bits | 3264 in 14 bits), then 20 zero bits for each of the 2,046 other indexes: 40,950 bits,
// 5,119 bytes.
const std::string kPlayerStart = "4C803300" + std::string(5115 * 2, '0') + " ";
// Zc = Xc = 16 (zone base 0, 0), NPC width 5, check 123, environment 1, both corners -1.
constexpr const char* kRegionAtOrigin = "9000 00 0090 85 00 7B 0001 FFFFFFFF FFFFFFFF";
// Zc = 0x1A2 (low byte A2 sent as 22, high 01), Xc = 0x191 (01, then 91 sent as 11), NPC width 7.
constexpr const char* kRegionAway = "2201 00 0111 87 00 7B 0002 FFFFFFFF FFFFFFFF";

// Answers the handlers' questions from its own recording: a scene created by one packet is the
// current scene that the next packet finds.
struct RecordingWorld final : IRegionWorld {
    struct Scene {
        // Tells a scene built from a chunk grid from one built from an environment record; for a
        // grid scene record stays null and the square corners stay 0.
        bool fromGrid = false;
        const EnvironmentPlacementType* record = nullptr;
        int32_t x1 = 0, z1 = 0, x2 = 0, z2 = 0;
        RegionOrigin origin;
        int32_t rows = 0, columns = 0, mode = 0;
        std::shared_ptr<const ChunkGridSource> grid;
    };

    bool HasCurrentScene() const override { return !scenes.empty(); }
    // Returns null both without any scene and when the newest one came from a grid, so a static
    // region after a grid differs from the current record and gets a new scene.
    const EnvironmentPlacementType* CurrentEnvironmentRecord() const override
    {
        return scenes.empty() ? nullptr : scenes.back().record;
    }
    void CreateScene(std::shared_ptr<const EnvironmentPlacementType> record, int32_t x1, int32_t z1, int32_t x2, int32_t z2,
                     bool reset) override
    {
        EXPECT_TRUE(reset);
        // Scene holds just the raw pointer. Sharing ownership here keeps that pointer valid, and
        // keeps a later record from reusing the address, which matters because records are
        // compared by address.
        keep.push_back(record);
        // The 3 is written by this fake, not passed in: it is the region mode that packet 64
        // leaves in the world view.
        scenes.push_back({false, record.get(), x1, z1, x2, z2, {}, 0, 0, 3, nullptr});
    }
    bool CreateSceneWithSource(const RegionOrigin& origin, int32_t rows, int32_t columns,
                               std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool reset) override
    {
        EXPECT_TRUE(reset);
        // Counted before the refusal below, so gridAttempts includes failed calls while scenes
        // holds just the successful ones.
        ++gridAttempts;
        // Counts down once per call: with failGridScenes at 1 the first call returns false and the
        // second records a scene.
        if (failGridScenes > 0) {
            --failGridScenes;
            return false;
        }
        scenes.push_back({true, nullptr, 0, 0, 0, 0, origin, rows, columns, mode, std::move(source)});
        return true;
    }
    bool SetEnvironmentSource(std::shared_ptr<const ChunkGridSource> source, int32_t mode, bool force) override
    {
        EXPECT_FALSE(force);
        updates.push_back({mode, std::move(source)});
        // The test chooses the answer to "did any square change". The scene list is left alone,
        // because an update re-sources the current scene instead of adding one.
        return updateChanges;
    }
    void ResetMinimapForRegion() override { ++minimapResets; }
    void PostponeTextureSweep() override { ++sweepPostponed; }

    std::vector<Scene> scenes;
    std::vector<std::shared_ptr<const EnvironmentPlacementType>> keep;
    std::vector<std::pair<int32_t, std::shared_ptr<const ChunkGridSource>>> updates;
    int failGridScenes = 0;
    int gridAttempts = 0;
    bool updateChanges = true;
    int minimapResets = 0;
    int sweepPostponed = 0;
};

// Keeps the widths in arrival order, so a test can tell which packet gave which value and that a
// failed packet gave none.
struct RecordingEntities final : IRegionEntities {
    void SetNpcCoordinateWidth(int32_t bits) override { widths.push_back(bits); }
    void SetDropRemovedNpcs() override { ++drops; }
    std::vector<int32_t> widths;
    int drops = 0;
};

// Stores the argument of each reset, so one comparison with {false} checks both that exactly one
// reset came and that it did not ask for the free camera.
struct RecordingCamera final : ICameraControl {
    void ResetCamera(bool freeCamera) override { resets.push_back(freeCamera); }
    std::vector<bool> resets;
};

// Tests drive the same installed handlers in two ways: Run hands them payload bytes directly,
// Serve sends whole packets through a socket and the dispatcher.
class RegionHandlersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrameClock::Reset();
        FrameClock::UpdateAt(uint64_t(5000) * 1000000u);
        // The clock is fed nanoseconds: 7000 * 1,000,000 reads back as 7000 ms, the zone time
        // expected below.
        FrameClock::UpdateAt(uint64_t(7000) * 1000000u);
        view.SetLoadedArea(3200, 3200, WorldViewModule::kZoneSize);
        context.worldView = &view;
        context.locRequests = &queue;
        context.itemStacks = &items;
        context.regionWorld = &world;
        context.regionEntities = &entities;
        context.camera = &camera;
        context.players = &decoder;
        context.localPlayerIndex = 12;
        context.worldLoading = &loading;
        context.host = &host;
        context.resendMainState = [this] { ++resends; };
        // The handlers read the context when a packet runs, not at installation. That is why the
        // dispatcher can be filled in two lines further down, and why tests may swap the world or
        // the camera afterwards.
        InstallServerHandlers(&context);
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        // Assigned directly instead of through SetMainState, so the dispatcher's first-region flag
        // is not raised and packets given to Run carry no player start. Tests that want one call
        // EnterWorld.
        host.state = 30;
    }
    void TearDown() override
    {
        // The dispatcher goes first, while the handlers and the context it works with are still in
        // place. The tick table and the frame clock are shared by the whole process and are
        // cleared for the next test.
        dispatcher.reset();
        InstallServerHandlers(nullptr);
        TickSyncTable::DestroyInstance();
        FrameClock::Reset();
    }

    // Runs the registered handler of a server row on exactly these payload bytes; the read
    // position it ends at is kept in endPosition.
    const PacketHandlerResult& Run(int32_t opcode, const std::string& hex)
    {
        PacketT in;
        // The result is kept by reference because callers compare its address with the
        // HandlerStatus constants; a copy would match none of them.
        const PacketHandlerResult& result = test::RunServerHandler(opcode, hex, in);
        endPosition = in.position;
        return result;
    }

    // The game server sends script on the world connection; the dispatcher reads until done()
    // holds (bounded).
    bool Serve(const std::string& script, const std::function<bool()>& done)
    {
        test::GameServerProcess server;
        if (!server.Start(script)) return false;
        std::shared_ptr<ServerConnection> connection = dispatcher->World();
        connection->Connect("127.0.0.1", server.WorldPort());
        // Waits at least two seconds in half-millisecond steps for the connection before giving
        // up.
        for (int i = 0; i < 4000 && connection->IsConnecting(); ++i) usleep(500);
        if (!connection->IsConnected()) return false;
        for (int i = 0; i < 8000; ++i) {
            dispatcher->Process(true);
            // The condition runs after each dispatcher pass, not just at the end, so a test can
            // also use it to capture a state between two passes.
            if (done()) return true;
            usleep(500);
        }
        return false;
    }

    // The main state becomes 30 from the lobby: the dispatcher sets its first-region flag.
    void EnterWorld()
    {
        // Entering from 20 makes the change to 30 a real transition. The modules must be listed
        // before SetMainState, since the dispatcher raises its flag and the loading module shows
        // its overlay in response to it.
        host.state = 20;
        host.modules = {dispatcher.get(), &loading};
        host.SetMainState(30);
    }

    test::RecordingDispatcherHost host;
    // Declared ahead of the queue and the item list, which are built with its address; members are
    // destroyed in reverse, so the view also outlives them.
    WorldViewModule view;
    LocRequestQueue queue{&view};
    ItemStackList items{&view};
    PlayerUpdateDecoder decoder;
    PlayerUpdateDecoder& players = decoder;
    WorldLoadingModule loading;
    RecordingWorld world;
    RecordingEntities entities;
    RecordingCamera camera;
    int resends = 0;
    HandlerContext context;
    std::unique_ptr<PacketDispatcher> dispatcher;
    uint64_t endPosition = 0;
};

TEST_F(RegionHandlersTest, TheFirstRegionAfterEnteringTheWorldReadsThePlayerStartOverLoopbackLaterOnesDoNot)
{
    EnterWorld();
    ASSERT_TRUE(dispatcher->m_initialWorldUpdatePending);
    EXPECT_TRUE(loading.OverlayShown());
    // Zone base x becomes (401 - 16) * 8 = 3080 just with the second packet, so the loop cannot
    // stop after the first one, which gives 0.
    ASSERT_TRUE(Serve(std::string("packet 64 ") + kPlayerStart + kRegionAtOrigin + "\npacket 64 " + kRegionAway + "\n",
                      [&] { return view.BaseX() == (0x191 - 16) * 8; }));
    EXPECT_FALSE(dispatcher->m_initialWorldUpdatePending);
    const std::shared_ptr<PlayerEntity>& player = players.Get(12);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->level, 1);
    // A tile is 512 units wide and the player stands in its middle: 3200 * 512 + 256 = 1,638,656.
    EXPECT_FLOAT_EQ(player->position.x, 3200 * 512 + 256);
    EXPECT_FLOAT_EQ(player->position.z, 3264 * 512 + 256);
    EXPECT_EQ(decoder.OutsideIndexes().Size(), 2046u);
    // Packet 64 sends the width plus 128: 0x85 gives 5 and 0x87 gives 7.
    EXPECT_EQ(entities.widths, (std::vector<int32_t>{5, 7}));
    // The second packet carries no start: its fields from byte 0 give Zc 0x1A2, Xc 0x191.
    EXPECT_EQ(view.BaseX(), (0x191 - 16) * 8);
    EXPECT_EQ(view.BaseZ(), (0x1A2 - 16) * 8);
    EXPECT_EQ(view.RegionMode(), 3);
    EXPECT_EQ(world.scenes.size(), 1u) << "both give the default environment record: one scene";
}

TEST_F(RegionHandlersTest, RegionAroundTheOriginSetsZoneModeBoundsTimeAndCamera)
{
    // Camera target and area mode start at values the packet must replace, so the zeros and the 3
    // expected below cannot be leftovers.
    view.SetPendingCameraTarget({1.0f, 2.0f, 3.0f});
    queue.SetAreaMode(7);
    ASSERT_EQ(&Run(64, kRegionAtOrigin), &HandlerStatus::Handled);
    // The whole payload is read: 2 + 1 + 2 + 1 + 1 + 1 + 2 bytes and two corners of 4 bytes make
    // 18.
    EXPECT_EQ(endPosition, 18u);
    // The base is the centre chunk less 16, in tiles: (16 - 16) * 8 = 0. The centre, tile 128, is
    // then the middle of the 256-tile zone.
    EXPECT_EQ(view.BaseX(), 0);
    EXPECT_EQ(view.BaseZ(), 0);
    EXPECT_EQ(view.RegionMode(), 3);
    EXPECT_TRUE(view.ZoneSet());
    EXPECT_EQ(view.ZoneTime(), 7000u) << "the frame clock's milliseconds";
    EXPECT_TRUE(view.m_entryReportPending);
    EXPECT_EQ(view.m_entryStartMs, 7000u);
    EXPECT_EQ(view.PendingCameraTarget(), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(items.AreaMode(), 3);
    EXPECT_EQ(queue.AreaMode(), 3);
    EXPECT_EQ(items.MaxX(), 256);
    EXPECT_EQ(queue.MaxZ(), 256);
    EXPECT_EQ(camera.resets, (std::vector<bool>{false}));
    ASSERT_EQ(world.scenes.size(), 1u);
    EXPECT_EQ(world.sweepPostponed, 1);
    EXPECT_EQ(world.minimapResets, 1);
    EXPECT_EQ(resends, 0) << "no current scene: no re-announcement";
    EXPECT_EQ(entities.drops, 0);
}

// A corner packs the level above bit 28, tile x in 14 bits and tile z in 14 bits; a square is 64
// tiles, so 3200 / 64 = 50 and 3264 / 64 = 51. The all-ones value -1 is not unpacked but gives
// square 0, 0.
TEST_F(RegionHandlersTest, CornersGiveTheSceneSquaresAndMinusOneIsSquareZero)
{
    struct Case {
        const char* corners;
        int32_t x1, z1, x2, z2;
    } cases[] = {
        {"FFFFFFFF FFFFFFFF", 0, 0, 0, 0},
        // Level 2, tile (3200, 3264) is square (50, 51); level 0, tile (64, 128) square (1, 2).
        {"23200CC0 00100080", 50, 51, 1, 2},
        {"FFFFFFFF 23200CC0", 0, 0, 50, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corners);
        // Without this the second case would find the default record already current and create no
        // scene to look at.
        world.scenes.clear();
        ASSERT_EQ(&Run(64, std::string("9000 00 0090 85 00 7B 0001 ") + c.corners), &HandlerStatus::Handled);
        ASSERT_EQ(world.scenes.size(), 1u);
        const RecordingWorld::Scene& s = world.scenes[0];
        EXPECT_EQ(s.x1, c.x1);
        EXPECT_EQ(s.z1, c.z1);
        EXPECT_EQ(s.x2, c.x2);
        EXPECT_EQ(s.z2, c.z2);
        EXPECT_NE(s.record, nullptr) << "without ready definitions the empty default record";
    }
}

TEST_F(RegionHandlersTest, TheSameEnvironmentRecordMakesNoSceneButZoneBoundsAndCameraStillChange)
{
    ASSERT_EQ(&Run(64, kRegionAtOrigin), &HandlerStatus::Handled);
    ASSERT_EQ(world.scenes.size(), 1u);
    // Forgets the reset of the first packet, so the {false} expected later belongs to the second
    // one.
    camera.resets.clear();
    int removed = 0;
    auto pile = std::make_shared<test::CountedPile>(removed);
    pile->AddEntry(995, 1);
    // Tile 10, 10 lies inside the first zone, 0 to 256 on both axes. The second packet moves just
    // z, to a zone starting at 80, which leaves this pile out and keeps the one at 100.
    items.Entries().Insert(ItemStackKey{0, 10, 10}, pile);
    auto outside = std::make_shared<test::CountedPile>(removed);
    outside->AddEntry(995, 1);
    items.Entries().Insert(ItemStackKey{0, 100, 100}, outside);
    FrameClock::UpdateAt(uint64_t(9000) * 1000000u);

    // Without definitions every id gives the one default record: the current scene's.
    ASSERT_EQ(&Run(64, "9A00 00 0090 85 00 7B 0005 FFFFFFFF FFFFFFFF"), &HandlerStatus::Handled);
    EXPECT_EQ(world.scenes.size(), 1u);
    EXPECT_EQ(world.sweepPostponed, 1);
    EXPECT_EQ(world.minimapResets, 1);
    EXPECT_EQ(resends, 0);
    EXPECT_EQ(view.BaseZ(), 80) << "Zc 0x1A: (26 - 16) * 8";
    EXPECT_EQ(view.ZoneTime(), 9000u);
    EXPECT_EQ(camera.resets, (std::vector<bool>{false}));
    EXPECT_EQ(items.MinZ(), 80);
    EXPECT_EQ(removed, 1) << "the pile at z 10 left the bounds; the one at z 100 stays";
    EXPECT_NE(items.FindPile(0, 100, 100), nullptr);
}

TEST_F(RegionHandlersTest, ANewRecordWithASceneReannouncesDropsNpcsAndClearsPilesAndScenery)
{
    world.scenes.push_back({});  // a scene of a chunk grid: no record
    int removed = 0;
    auto pile = std::make_shared<test::CountedPile>(removed);
    pile->AddEntry(995, 1);
    items.Entries().Insert(ItemStackKey{0, 10, 10}, pile);
    auto request = CreateLocRequest(LocRequestKind::Add, 60, 4, {0, 10, 10}, {10, 2, {}}, false);
    // Marks the request as one already carried out, so the handler meets a tracked placement
    // rather than a waiting request.
    request->pending = false;
    queue.Entries().Insert(PositionKey::Of(*request), request);

    ASSERT_EQ(&Run(64, kRegionAtOrigin), &HandlerStatus::Handled);
    EXPECT_EQ(world.scenes.size(), 2u);
    EXPECT_EQ(resends, 1);
    EXPECT_EQ(entities.drops, 1);
    // The pile at 10, 10 is still within the new bounds of 0 to 256, so its removal comes from the
    // change of scene and not from the bounds check.
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(items.Entries().Empty());
    EXPECT_TRUE(queue.Entries().Empty());
    // The test's own pointer keeps the request alive after the queue has let it go, which allows
    // this look at its final state.
    EXPECT_EQ(request->locId, -1) << "the tracked placement was reset";
}

TEST_F(RegionHandlersTest, FreeCameraModeKeepsTheCamera)
{
    // Puts the world view itself into free camera mode. The handler must then leave the camera
    // face alone but still set up the region.
    view.ResetCamera(true);
    ASSERT_EQ(&Run(64, kRegionAtOrigin), &HandlerStatus::Handled);
    EXPECT_TRUE(camera.resets.empty());
    EXPECT_EQ(view.RegionMode(), 3);
}

TEST_F(RegionHandlersTest, BadCheckBytesModeBytesAndCutPayloadsAreFailedAndChangeNothing)
{
    // Raises the first-region flag, which is why the payloads below begin with a player start.
    EnterWorld();
    // An odd base that no region packet can produce, since those are multiples of 8; any write by
    // a failed packet would show.
    view.SetZoneBase(1111, 2222);
    struct Case {
        int32_t opcode;
        std::string hex;
        const char* why;
    } cases[] = {
        {64, std::string(kPlayerStart) + "9000 00 0090 85 00 7C 0001 FFFFFFFF FFFFFFFF", "check byte 124"},
        {64, std::string(kPlayerStart) + "9000 00 0090 85 00 7B 0001 FFFFFFFF FFFFFF", "second corner cut"},
        {64, "4C80", "player start cut"},
        {84, std::string(kPlayerStart) + "7A 9000 0090 05 00 FF 0010 0020 00 00", "check byte 122"},
        {84, std::string(kPlayerStart) + "7B 9000 0090 05 00 FB 0010 0020 00 00", "mode byte 251"},
        {84, std::string(kPlayerStart) + "7B 9000 0090 05 00 FF 0010 0020 00", "columns missing"},
        // One row, two columns on four levels: eight cells, the first present; 27 + 7 = 34 bits
        // need five bytes, four are there.
        {84, std::string(kPlayerStart) + "7B 9000 0090 05 00 FF 0010 0020 01 02 80000000", "grid runs past the payload"},
    };
    // The cases share one state without a reset between them: each must leave it as found, or the
    // following ones fail too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(&Run(c.opcode, c.hex), &HandlerStatus::Failed);
        EXPECT_EQ(view.BaseX(), 1111);
        EXPECT_EQ(view.BaseZ(), 2222);
        EXPECT_EQ(view.RegionMode(), 0);
        EXPECT_FALSE(view.ZoneSet());
        EXPECT_FALSE(view.m_entryReportPending);
        EXPECT_TRUE(world.scenes.empty());
        EXPECT_EQ(world.gridAttempts, 0);
        EXPECT_TRUE(entities.widths.empty());
        EXPECT_EQ(resends, 0);
        EXPECT_TRUE(camera.resets.empty());
        EXPECT_FALSE(players.Get(12)) << "the player start is applied only with the packet";
        // The flag survives a failed packet, so the next valid region packet still reads the
        // player start.
        EXPECT_TRUE(dispatcher->m_initialWorldUpdatePending);
    }
}

// Read as a signed byte, the mode gives 3 minus its value: 0xFF is -1 and gives 4, 0xFC is -4 and
// gives 7. Modes 4 and 6 make a new scene, 5 and 7 give the current scene a new grid.
TEST_F(RegionHandlersTest, DynamicRegionModeBytesGiveSceneModesFourToSevenNewOrUpdate)
{
    // Supplies a current scene, so the update modes have something to re-source.
    world.scenes.push_back({});
    struct Case {
        const char* mode;
        int32_t sceneMode;
        bool newScene;
    } cases[] = {{"FF", 4, true}, {"FE", 5, false}, {"FD", 6, true}, {"FC", 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The recordings grow through all four cases, so each case compares with the counts taken
        // just before its packet.
        const size_t scenes = world.scenes.size();
        const size_t updates = world.updates.size();
        const int resent = resends;
        // Origin chunk (0x10, 0x20); no rows.
        ASSERT_EQ(&Run(84, std::string("7B 9000 0090 05 00 ") + c.mode + " 0010 0020 00 00"), &HandlerStatus::Handled);
        EXPECT_EQ(world.scenes.size(), scenes + (c.newScene ? 1 : 0));
        EXPECT_EQ(world.updates.size(), updates + (c.newScene ? 0 : 1));
        EXPECT_EQ(resends, resent + (c.newScene ? 1 : 0));
        EXPECT_EQ(view.RegionMode(), c.sceneMode);
        EXPECT_EQ(items.AreaMode(), c.sceneMode);
        EXPECT_EQ(queue.AreaMode(), c.sceneMode);
        if (c.newScene) {
            const RecordingWorld::Scene& s = world.scenes.back();
            EXPECT_EQ(s.mode, c.sceneMode);
            EXPECT_EQ(s.origin.level, 0);
            // The origin arrives in chunks of 8 tiles, x before z: 0x10 * 8 = 0x80 and 0x20 * 8 =
            // 0x100.
            EXPECT_EQ(s.origin.x, 0x80);
            EXPECT_EQ(s.origin.z, 0x100);
        } else {
            EXPECT_EQ(world.updates.back().first, c.sceneMode);
        }
    }
    EXPECT_EQ(view.BaseX(), 0);
    EXPECT_EQ(view.BaseZ(), 0);
    // The texture sweep is put off by all four packets, updates included, whereas NPCs are dropped
    // just for the two new scenes.
    EXPECT_EQ(world.sweepPostponed, 4);
    EXPECT_EQ(entities.drops, 2);
    EXPECT_EQ(entities.widths, (std::vector<int32_t>{5, 5, 5, 5}));
    // An update that changes no square resets no minimap.
    const int minimap = world.minimapResets;
    // Makes the fake report an update whose grid equals the present one.
    world.updateChanges = false;
    ASSERT_EQ(&Run(84, "7B 9000 0090 05 00 FE 0010 0020 00 00"), &HandlerStatus::Handled);
    EXPECT_EQ(world.minimapResets, minimap);
}

TEST_F(RegionHandlersTest, DynamicRegionsThroughTheWorldManagerMakeOrReSourceItsScene)
{
    // The registry must exist before the manager makes scenes and outlast them; the inner block
    // ends the manager's life before Destroy.
    SceneNodeRegistry::Create();
    {
        WorldManager manager(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        context.regionWorld = &manager;
        const struct {
            const char* mode;
            int32_t sceneMode;
            bool newScene;
        } cases[] = {{"FF", 4, true}, {"FE", 5, false}, {"FD", 6, true}, {"FC", 7, false}};
        // A weak pointer watches the previous scene without keeping it alive: expired means it was
        // replaced, not expired means the update kept it. It starts out empty, hence expired,
        // which suits the first case.
        std::weak_ptr<WorldScene> last;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mode);
            // Origin chunk (0x10, 0x20): tiles (0x80, 0x100), square (2, 4); no rows.
            ASSERT_EQ(&Run(84, std::string("7B 9000 0090 05 00 ") + c.mode + " 0010 0020 00 00"),
                      &HandlerStatus::Handled);
            ASSERT_EQ(manager.scenes.size(), 1u);
            EXPECT_EQ(manager.currentIndex, 0);
            EXPECT_EQ(manager.scenes[0]->EnvironmentMode(), c.sceneMode);
            // Tiles (128, 256) divided by 64 give square (2, 4). With no rows the region has no
            // extent, so both corners are that square.
            EXPECT_EQ(manager.scenes[0]->Bounds(), (std::array<int32_t, 4>{2, 4, 2, 4}));
            EXPECT_EQ(last.expired(), c.newScene);
            last = manager.scenes[0];
        }
        manager.ClearScenes();
        // The manager dies at the end of this block, so the context is pointed back at the
        // fixture's world first.
        context.regionWorld = &world;
    }
    SceneNodeRegistry::Destroy();
}

// The grid's size is not sent in bytes: it follows from the bits, 1 per absent and 27 per present
// cell over four levels, rounded up to whole bytes. One present and three absent cells take 27 + 3
// = 30 bits, 4 bytes, so reading ends at 14 + 4 = 18.
TEST_F(RegionHandlersTest, TheChunkGridTakesOneBitPerAbsentCellAndTwentySevenPerPresentOne)
{
    struct Case {
        std::string header;
        std::string grid;
        uint64_t end;
        int32_t rows, columns;
        std::vector<int32_t> cells;  // level-major, row, column
    } cases[] = {
        {"00 00", "", 14, 0, 0, {}},
        {"00 05", "", 14, 0, 5, {}},
        // Four absent cells: 4 bits, one byte.
        {"01 01", "00", 15, 1, 1, {-1, -1, -1, -1}},
        // Level 0 present with 0x2ABCDEF (26 bits), then three absent: 30 bits, four bytes.
        // Bits: 1 10101010111100110111101111 000 (+2 spare) = D5 79 BD E0.
        {"01 01", "D579BDE0", 18, 1, 1, {0x2ABCDEF, -1, -1, -1}},
        // Level 3 present with 1: 000 1 00000000000000000000000001 (+2 spare) = 10 00 00 04.
        {"01 01", "10000004", 18, 1, 1, {-1, -1, -1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header + " " + c.grid);
        world.scenes.clear();
        // The extra byte 99 follows the grid; the handler must stop in front of it and still
        // report success.
        ASSERT_EQ(&Run(84, "7B 9000 0090 05 00 FF 0010 0020 " + c.header + c.grid + " 99"), &HandlerStatus::Handled);
        EXPECT_EQ(endPosition, c.end) << "the byte after the grid";
        ASSERT_EQ(world.scenes.size(), 1u);
        const RecordingWorld::Scene& s = world.scenes[0];
        EXPECT_EQ(s.rows, c.rows);
        EXPECT_EQ(s.columns, c.columns);
        ASSERT_TRUE(s.grid);
        std::vector<int32_t> cells;
        // Walks the cells in the order their bits are sent, level outermost, so the list compares
        // directly with the expected one.
        for (int32_t level = 0; level < 4; ++level)
            for (int32_t row = 0; row < s.grid->Rows(); ++row)
                for (int32_t column = 0; column < s.grid->Columns(); ++column) cells.push_back(s.grid->At(level, row, column));
        EXPECT_EQ(cells, c.cells);
    }
}

// When the world refuses the scene, the dispatcher keeps the packet and runs its handler again
// from the first payload byte. The first-region flag must therefore stay raised until an attempt
// succeeds, or the retry would read the player start as region fields.
TEST_F(RegionHandlersTest, AFailedGridSceneIsRetriedOverLoopbackAndTheRetryReadsThePlayerStartAgain)
{
    EnterWorld();
    world.failGridScenes = 1;
    std::weak_ptr<PlayerEntity> firstPlayer;
    ASSERT_TRUE(Serve(std::string("packet 84 ") + kPlayerStart + "7B 9000 0090 05 00 FF 0010 0020 00 00\n",
                      [&] {
                          // Catches the player placed by the refused attempt. The reference is
                          // weak, so that the expiry checked below shows the retry replaced him.
                          if (world.gridAttempts == 1 && firstPlayer.expired()) firstPlayer = players.Get(12);
                          return !world.scenes.empty();
                      }));
    EXPECT_EQ(world.gridAttempts, 2);
    // No scene is current here, yet both attempts announce: packet 84 does so for a new grid scene
    // regardless, unlike packet 64.
    EXPECT_EQ(resends, 2) << "the announcement is made again on the retry";
    EXPECT_EQ(entities.drops, 2);
    EXPECT_EQ(entities.widths, (std::vector<int32_t>{5, 5}));
    const std::shared_ptr<PlayerEntity>& player = players.Get(12);
    ASSERT_TRUE(player);
    EXPECT_FLOAT_EQ(player->position.x, 3200 * 512 + 256);
    EXPECT_TRUE(firstPlayer.expired()) << "the retry placed the local player anew";
    EXPECT_FALSE(dispatcher->m_initialWorldUpdatePending);
    EXPECT_EQ(view.RegionMode(), 4);
}

// What the world view holds at each camera reset, the last step of a handled region packet.
struct ZoneSnapshotCamera final : ICameraControl {
    struct Zone {
        int32_t baseX, baseZ, mode;
        bool operator==(const Zone&) const = default;
    };
    explicit ZoneSnapshotCamera(const WorldViewModule& view) : m_view(view) {}
    // Copies the values at the moment of the reset, because several packets may be handled before
    // the test looks and each overwrites the zone. A failed packet makes no reset and so leaves no
    // entry.
    void ResetCamera(bool) override { zones.push_back({m_view.BaseX(), m_view.BaseZ(), m_view.RegionMode()}); }
    std::vector<Zone> zones;

private:
    const WorldViewModule& m_view;
};

TEST_F(RegionHandlersTest, HandComputedRegionsOverLoopbackKeepZAndXApartAndFailedOnesChangeNothing)
{
    ZoneSnapshotCamera snapshots(view);
    context.camera = &snapshots;
    // Packet 84: Zc 0x1A2 (A2 sent as 22, then 01), Xc 0x191 (01, then 91 sent as 11); then
    // Zc 0x105 (85 01), Xc 0x203 (02 83) with origin chunk (3, 4) and one present cell.
    const std::string script =
        std::string("packet 64 ") + kRegionAtOrigin + "\n" +
        "packet 84 7A 2201 0111 07 00 FF 0010 0020 00 00\n"
        "packet 84 7B 2201 0111 07 00 FE 0010 0020 00 00\n"
        "packet 84 7B 8501 0283 09 00 FD 0003 0004 01 01 D579BDE0\n"
        "packet 64 2201 00 0111 87 00 7C 0002 FFFFFFFF FFFFFFFF\n"
        "packet 64 " + kRegionAway + "\n";
    // Six packets are sent and two carry a wrong check byte, 7A and 7C, which leaves four zones.
    // The packets after a failed one must still be read from their own first byte.
    ASSERT_TRUE(Serve(script, [&] { return snapshots.zones.size() == 4; }));
    using Zone = ZoneSnapshotCamera::Zone;
    // Unequal x and z in the last three zones expose a swap: (401 - 16) * 8 = 3080 with (418 - 16)
    // * 8 = 3216, and (515 - 16) * 8 = 3992 with (261 - 16) * 8 = 1960.
    EXPECT_EQ(snapshots.zones, (std::vector<Zone>{{0, 0, 3},
                                                  {(0x191 - 16) * 8, (0x1A2 - 16) * 8, 5},
                                                  {(0x203 - 16) * 8, (0x105 - 16) * 8, 6},
                                                  {(0x191 - 16) * 8, (0x1A2 - 16) * 8, 3}}));
    EXPECT_EQ(entities.widths, (std::vector<int32_t>{5, 7, 9, 7})) << "84 sends its width plain, 64 A-encoded";
    // Static, grid and static again: the last packet needs a new scene because the grid scene
    // before it has no record to match. The mode FE packet is the single update.
    ASSERT_EQ(world.scenes.size(), 3u);
    ASSERT_EQ(world.updates.size(), 1u);
    EXPECT_EQ(world.updates[0].first, 5);
    const RecordingWorld::Scene& grid = world.scenes[1];
    EXPECT_EQ(grid.mode, 6);
    EXPECT_EQ(grid.origin.x, 3 * 8);
    EXPECT_EQ(grid.origin.z, 4 * 8);
    ASSERT_TRUE(grid.grid);
    EXPECT_EQ(grid.grid->At(0, 0, 0), 0x2ABCDEF);
    EXPECT_EQ(grid.grid->At(1, 0, 0), -1);
    EXPECT_EQ(resends, 2) << "the new grid scene and the static scene after it re-announce";
    EXPECT_EQ(entities.drops, 2);
}

TEST_F(RegionHandlersTest, TickPacketsAdvanceTheTableDropAStaleBucketAndSetTheReadyFlag)
{
    // The table is handed over here and destroyed in TearDown through DestroyInstance.
    TickSyncTable::Install(new TickSyncTable());
    TickSyncTable* table = TickSyncTable::Instance();
    table->SetCurrentTick(1);
    // A ticket turns ready in tick 2 (firstReadyTick 2); tickets of ticks 3 and 4 are never
    // done, the one of tick 5 is.
    TickTicket ready(0), stale(0), younger(0), done(0);
    TickSyncTable::AddTicket(ready, 1);
    ready.MarkDone(true);
    table->AdvanceTick();
    ASSERT_TRUE(TickSyncTable::IsTicketReady(ready, 1));
    // Taken out once its readiness has been recorded, so that tick 1 has no ticket left; the next
    // advance brings the table to tick 3.
    TickSyncTable::RemoveTicket(ready);
    table->AdvanceTick();
    TickSyncTable::AddTicket(stale, 3);
    TickSyncTable::AddTicket(younger, 4);
    TickSyncTable::AddTicket(done, 5);
    done.MarkDone(true);
    while (table->CurrentTick() < 17) table->AdvanceTick();
    // At tick 17 the bucket of tick 3 is 14 ticks old and still present, so its later absence is
    // the work of the three packets.
    ASSERT_NE(table->FindBucket(3), nullptr);
    EnterWorld();
    ASSERT_FALSE(loading.ReadyReceived());
    // Each packet 130 advances the table by one tick, from 17 to 20. Bucket 3 is then 17 ticks old
    // and bucket 4 exactly 16, one on either side of the limit.
    ASSERT_TRUE(Serve("packet 130\npacket 130\npacket 130\n", [&] { return table->CurrentTick() == 20; }));
    EXPECT_EQ(table->FirstReadyTick(), 2);
    EXPECT_EQ(table->FindBucket(3), nullptr) << "over 16 ticks old at tick 20";
    EXPECT_NE(table->FindBucket(4), nullptr) << "16 ticks old: kept";
    EXPECT_NE(table->FindBucket(5), nullptr);
    EXPECT_TRUE(loading.ReadyReceived());
}

}  // namespace
}  // namespace mrv

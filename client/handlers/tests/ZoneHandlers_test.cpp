// The zone, scenery change and ground item packets through the registered handlers: sent by the
// loopback game server, stand-alone and inside zone batches, and read by the dispatcher; the
// batch results and cut payloads on the handlers themselves; the zone clear's reset of the
// current scene's scenery cell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/TickSyncTable.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/tests/HandlerTestSupport.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/ItemStackList.h"
#include "client/scene/LocRequestQueue.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/tests/ItemStackTestSupport.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

// Tile coordinates of the loaded area's origin. 3200 is 50 * 64 and 3264 is 51 * 64, so the origin
// is also the first tile of map square (50, 51), which the scenery cell test depends on.
constexpr int32_t kBaseX = 3200;
constexpr int32_t kBaseZ = 3264;

// One queue entry as ExpectQueue compares it. The tests fill it positionally, so the field order
// is part of its use; a removal is expected with locId -1.
struct Expected {
    LocRequestKind kind;
    int32_t level, x, z;
    uint8_t shape, rotation;
    int32_t locId;
};

// The scene node registry for the lifetime of a test's scene objects.
struct NodeRegistry {
    NodeRegistry() { SceneNodeRegistry::Create(); }
    ~NodeRegistry() { SceneNodeRegistry::Destroy(); }
    // A copy would run the destructor a second time and destroy the shared registry under the
    // first owner.
    NodeRegistry(const NodeRegistry&) = delete;
    NodeRegistry& operator=(const NodeRegistry&) = delete;
};

class ZoneHandlersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The area must be set before the two UpdateArea calls, since the queue and the item list
        // were built on this view and take their area from it.
        view.SetLoadedArea(kBaseX, kBaseZ, 104);
        items.UpdateArea();
        queue.UpdateArea();
        context.worldView = &view;
        context.locRequests = &queue;
        context.itemStacks = &items;
        context.logicTicks = &ticks;
        // The excluded player index: a packet 105 that names player 7 must add nothing, while
        // other indices add their item.
        context.localPlayerIndex = 7;
        InstallServerHandlers(&context);
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        host.state = 30;
    }
    void TearDown() override
    {
        // The dispatcher goes first, then the handlers let go of the context, because both refer
        // to fixture members that die right after TearDown.
        dispatcher.reset();
        InstallServerHandlers(nullptr);
        // Runs after every test, although only the animation test installs a table; it keeps that
        // table's tick from reaching later tests.
        TickSyncTable::DestroyInstance();
    }

    // The game server sends script; the dispatcher reads until done() holds (bounded).
    bool Serve(const std::string& script, const std::function<bool()>& done)
    {
        test::GameServerProcess server;
        if (!server.Start(script)) return false;
        // Each call gets a new dispatcher and so a new connection. The context has to be pointed
        // at the new one, as the assignment destroys the dispatcher it named before.
        dispatcher = std::make_unique<PacketDispatcher>(host);
        context.dispatcher = dispatcher.get();
        std::shared_ptr<ServerConnection> world = dispatcher->World();
        world->Connect("127.0.0.1", server.WorldPort());
        // The connect finishes in the background, so wait until it is decided either way; the next
        // line tells success from failure.
        test::PollUntil([&] { return !world->IsConnecting(); });
        if (!world->IsConnected()) return false;
        return test::PollUntil(
            [&] {
                dispatcher->Process(true);
                return done();
            },
            20000);
    }
    // Serves script, then a zone packet on level 3 that marks its end.
    bool ServeAll(const std::string& script)
    {
        // The level is first set to a value the end marker cannot give, so a level 3 left by an
        // earlier call does not end the wait at once. The marker's last byte FD is the negated
        // level: 256 - 253 = 3. Packets are handled in order, so once it shows, the script before
        // it has been processed. A script must not select level 3 itself, and the context's zone
        // is the marker's afterwards.
        context.zone.level = -1;
        return Serve(script + "packet 80 8080FD\n", [&] { return context.zone.level == 3; });
    }

    // Runs the registered handler of a server row on exactly these payload bytes.
    const PacketHandlerResult& Run(int32_t opcode, const std::string& hex, PacketT* keep = nullptr)
    {
        // Without keep the packet dies here. The returned reference stays valid because it names
        // one of the shared result objects, which is why the tests compare results by address.
        // Pass keep to look at the read position afterwards.
        PacketT local;
        return test::RunServerHandler(opcode, hex, keep ? *keep : local);
    }

    void ExpectQueue(const std::vector<Expected>& expected)
    {
        // The size is asserted first so that the loop cannot index past the queue. In a helper,
        // ASSERT leaves the helper and not the calling test.
        ASSERT_EQ(queue.Queue().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const LocRequest& r = *queue.Queue()[i];
            const Expected& e = expected[i];
            EXPECT_EQ(r.kind, e.kind);
            EXPECT_EQ(r.level, e.level);
            EXPECT_EQ(r.x, e.x);
            EXPECT_EQ(r.z, e.z);
            EXPECT_EQ(r.shape, e.shape);
            EXPECT_EQ(r.rotation, e.rotation);
            EXPECT_EQ(r.locId, e.locId);
            // Requests made by packets must still be waiting to be applied; Remembered builds the
            // opposite state with pending false.
            EXPECT_TRUE(r.pending);
        }
    }

    // Puts a request straight into the queue with loc id 50 and rotation 0, bypassing the packets,
    // so that a test can see whether a later packet drops it. The caller's pointer also allows a
    // check through use_count.
    std::shared_ptr<LocRequest> Queued(LocRequestKind kind, int32_t level, int32_t x, int32_t z, uint8_t shape)
    {
        auto r = CreateLocRequest(kind, 50, -1, {level, x, z}, {shape, 0, {}}, false);
        queue.Push(r);
        return r;
    }
    // Builds an already applied change and files it in the entry map instead of the queue. Loc id
    // 60, animation 4, rotation 2 and a customisation all differ from the cleared values, so
    // Invalidated cannot hold by accident.
    std::shared_ptr<LocRequest> Remembered(int32_t level, int32_t x, int32_t z, uint8_t shape)
    {
        auto r = CreateLocRequest(LocRequestKind::Add, 60, 4, {level, x, z}, {shape, 2, {}}, false);
        r->customisation = LocCustomisation::Create({1}, {}, {});
        r->pending = false;
        queue.Entries().Insert(PositionKey::Of(*r), r);
        return r;
    }
    // True when a remembered request has been wiped in place. The tests still hold the object
    // after the map has let it go, so they can read these fields.
    static bool Invalidated(const LocRequest& r)
    {
        return r.level == -1 && r.x == 0 && r.z == 0 && r.rotation == 0 && r.locId == -1 && r.animationId == -1 &&
               !r.customisation;
    }

    test::RecordingDispatcherHost host;
    WorldViewModule view;
    // The queue and the item list take the view's address, so the view has to be declared before
    // them and outlive them.
    LocRequestQueue queue{&view};
    ItemStackList items{&view};
    int32_t ticks = 1234;
    HandlerContext context;
    // Declared last, so it is destroyed before the host it was built on, even if TearDown did not
    // reset it.
    std::unique_ptr<PacketDispatcher> dispatcher;
};

// The serials come from a counter for the whole process, so this test has to run before those that
// create customisations, whether through packet 41 or Remembered. With googletest's default order
// that means staying above them.
TEST_F(ZoneHandlersTest, TheFirstTwoCustomisationsOfTheProcessGetSerialsOneAndTwo)
{
    // Customised adds at two tiles; the second list set carries loc id bytes 00 00 00 01.
    ASSERT_TRUE(ServeAll("packet 80 808000\n"
                         "packet 41 80 02 A8 00010000 02 00000064 000000C8\n"
                         "packet 41 81 0C A8 00000001 01 1234 02 0001 0002\n"));
    ASSERT_EQ(queue.Queue().size(), 2u);
    const LocRequest& first = *queue.Queue()[0];
    const LocRequest& second = *queue.Queue()[1];
    // The loc id's bytes are not in plain order: the second byte counts ones and the fourth counts
    // 65536. So 00 01 00 00 is 1 and 00 00 00 01 is 65536.
    EXPECT_EQ(first.locId, 1);
    EXPECT_EQ(second.locId, 65536);
    ASSERT_TRUE(first.customisation);
    ASSERT_TRUE(second.customisation);
    EXPECT_EQ(first.customisation->serial, 1);
    EXPECT_EQ(second.customisation->serial, 2);
    // Flag bit 1 announces the model list, and bits 2 and 3 the recolours and retextures. Flags 02
    // bring two models, 0x64 = 100 and 0xC8 = 200; flags 0C bring one recolour and two retextures.
    EXPECT_EQ(first.customisation->models, (std::vector<int32_t>{100, 200}));
    EXPECT_TRUE(first.customisation->recolours.empty());
    EXPECT_EQ(second.customisation->recolours, (std::vector<uint16_t>{0x1234}));
    EXPECT_EQ(second.customisation->retextures, (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(second.z, kBaseZ + 1);
}

// The three packets encode the same values differently. Packet 80 has x and z as 128 minus the
// byte and a negated level: 7F 81 FF is x +1, z -1, level 1, or +8 and -8 tiles. Packet 6 has x as
// the byte minus 128, then z and level negated: 81 FF 00 is x +1, z +1, level 0. In packet 56 the
// bytes FF, 01 and 7F each decode to 1.
TEST_F(ZoneHandlersTest, ZonePacketsSetTheZoneFromTheAreaOrigin)
{
    struct Case {
        const char* script;
        int32_t level, x, z;
    } cases[] = {
        {"packet 80 808000\n", 0, kBaseX, kBaseZ},
        {"packet 80 7F81FF\n", 1, kBaseX + 8, kBaseZ - 8},
        {"packet 56 000080\n", 0, kBaseX, kBaseZ},
        {"packet 56 FF017F\n", 1, kBaseX + 8, kBaseZ + 8},
        {"packet 6 8000FF\n", 1, kBaseX, kBaseZ},
        {"packet 6 81FF00\n", 0, kBaseX + 8, kBaseZ + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        context.zone = CurrentZone{};
        // Level 9 is in none of the cases, so any change away from it shows that the packet was
        // handled. Serve is used instead of ServeAll, whose end marker would overwrite the zone
        // under test.
        context.zone.level = 9;
        EXPECT_TRUE(Serve(c.script, [&] { return context.zone.level != 9; }));
        EXPECT_EQ(context.zone.level, c.level);
        EXPECT_EQ(context.zone.x, c.x);
        EXPECT_EQ(context.zone.z, c.z);
    }
}

TEST_F(ZoneHandlersTest, ZoneClearDropsPilesChangesAndQueuedRequestsInsideTheZoneOnly)
{
    int removed = 0;
    const auto pile = [&](int32_t level, int32_t x, int32_t z) {
        auto p = std::make_shared<test::CountedPile>(removed);
        p->AddEntry(995, 1);
        items.Entries().Insert(ItemStackKey{level, x, z}, p);
    };
    // The zone covers offsets 0 to 7 on both axes. The first pile is on its last tile, the second
    // one tile beyond it in x, and the third on its first tile but one level up.
    pile(0, kBaseX + 7, kBaseZ + 7);
    pile(0, kBaseX + 8, kBaseZ);
    pile(1, kBaseX, kBaseZ);
    auto inZone = Remembered(0, kBaseX + 1, kBaseZ + 1, 10);
    auto otherLevel = Remembered(1, kBaseX + 1, kBaseZ + 1, 10);
    // q1 and q3 lie inside the zone, an Add and a Change, and both must go. q2 is one tile past
    // the zone in x and q4 one tile before it in z, so both stay and keep their order.
    auto q1 = Queued(LocRequestKind::Add, 0, kBaseX, kBaseZ, 0);
    auto q2 = Queued(LocRequestKind::Add, 0, kBaseX + 8, kBaseZ, 0);
    auto q3 = Queued(LocRequestKind::Change, 0, kBaseX + 3, kBaseZ + 7, 10);
    auto q4 = Queued(LocRequestKind::Add, 0, kBaseX, kBaseZ - 1, 0);
    // A weak pointer, so that the test does not keep the customisation alive itself. It expires
    // only if the clear releases the one held by the remembered request.
    std::weak_ptr<LocCustomisation> custom = inZone->customisation;

    ASSERT_TRUE(ServeAll("packet 56 000080\n"));
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(items.FindPile(0, kBaseX + 7, kBaseZ + 7), nullptr);
    EXPECT_NE(items.FindPile(0, kBaseX + 8, kBaseZ), nullptr);
    EXPECT_NE(items.FindPile(1, kBaseX, kBaseZ), nullptr);
    EXPECT_TRUE(Invalidated(*inZone));
    EXPECT_TRUE(custom.expired());
    EXPECT_EQ(queue.Entries().Size(), 1u);
    EXPECT_EQ(queue.Entries().Find(PositionKey::Of(*otherLevel)), otherLevel);
    EXPECT_EQ(otherLevel->locId, 60);
    EXPECT_EQ(queue.Queue(), (std::vector<std::shared_ptr<LocRequest>>{q2, q4}));
}

TEST_F(ZoneHandlersTest, ZoneClearResetsTheBoxOfTheCurrentScenesCellWithBothEnds)
{
    // Square (50, 51) of a current scene over squares 49 to 51, with its cell of tiles 0 to 15:
    // the zone of the area origin (3200, 3264) is its first 8 x 8 tiles.
    const NodeRegistry registry;
    WorldManager manager{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    view.SetFocusSources(&manager, nullptr, &ticks);
    // A clear with no current scene must still select the zone and return normally.
    Run(56, "000080");
    EXPECT_EQ(context.zone.level, 0) << "without a current scene the clear finds no cell";
    manager.CreateScene(nullptr, 49, 49, 51, 51, true);
    const std::shared_ptr<WorldScene> scene = manager.GetCurrentScene();
    auto square = MapSquare::Create(new SceneNode(8), scene, 50, 51, nullptr);
    scene->MutableCell(50, 51)->square = square;
    auto cell = std::make_shared<LocEntityManager>(new SceneNode(8), scene, nullptr, nullptr, 50, 51, 0, 0, 15, 15);
    square->sceneryCells = {{cell}};
    // Added objects at world (x, z) on a level: the box runs from the zone's first tile corner
    // to 4096 beyond it on both axes, both ends included.
    const int32_t x0 = kBaseX * 512, z0 = kBaseZ * 512;
    struct Placed {
        int32_t level, x, z;
        bool cleared;
    };
    // The second object sits on tile offset 8, since 4096 / 512 = 8, which is outside the zone's
    // tiles 0 to 7. It is cleared all the same because the box includes its far end.
    const Placed placed[] = {{0, x0, z0, true},           {0, x0 + 4096, z0 + 4096, true},
                             {0, x0 + 2000, z0 + 300, true}, {0, x0 + 4097, z0, false},
                             {0, x0, z0 - 1, false},        {1, x0 + 256, z0 + 256, false}};
    for (const Placed& p : placed) {
        auto* node = new SceneNode(0);
        node->SetPosition({float(p.x), 0.0f, float(p.z)});
        auto loc = LocEntity::CreatePooled(node, scene, p.level, 5, LocShapeBlock{}, 0, 0, p.x / 512, p.z / 512, 0, 0,
                                           int8_t(0), -1, 0);
        node->SetOwner(loc.get());
        cell->Node()->AddChild(node);
        cell->addedLocs.push_back(loc);
    }
    // This copy keeps the cleared objects alive, so their nodes can be asked for a parent after
    // the cell has dropped them.
    const std::vector<std::shared_ptr<LocEntity>> before = cell->addedLocs;
    EXPECT_EQ(view.FindLocCell(kBaseX + 7, kBaseZ + 7), cell.get());

    ASSERT_EQ(&Run(56, "000080"), &HandlerStatus::Handled);
    std::vector<std::shared_ptr<LocEntity>> kept;
    for (size_t i = 0; i < std::size(placed); ++i) {
        if (!placed[i].cleared) kept.push_back(before[i]);
        // A cleared object must lose its place in the node tree as well as in the cell's list; a
        // kept one must still have its parent.
        EXPECT_EQ(before[i]->node->GetParent() != nullptr, !placed[i].cleared) << i;
    }
    EXPECT_EQ(cell->addedLocs, kept);

    // Taken down from the inside out: objects leave their nodes' parent, then the cell, the square
    // and the scene's squares go, and the scenes last.
    for (const auto& loc : cell->addedLocs) loc->node->RemoveFromParent();
    cell->addedLocs.clear();
    kept.clear();
    cell->OnRemove();
    cell.reset();
    square->sceneryCells.clear();
    square.reset();
    scene->DropAllSquares();
    manager.ClearScenes();
}

// In packet 8 the shape byte decodes as 128 minus the byte: bit 7 of the result announces a block,
// the bits above the lowest two give the shape and the lowest two the rotation. So 75 gives 0B,
// shape 2 rotation 3, and 00 gives 80, shape 0 with a block. Shape 2 also queues shape 23 with the
// next rotation: 3 wraps to 0.
TEST_F(ZoneHandlersTest, LocAddShapeBytesTransformsAndSecondParts)
{
    // Tile 0: shape byte 80 (no block); tile 11: 00 (block: rotation and uniform scale);
    // tile 22: shape 2 rotation 3; tile 33 with a block of the three offsets.
    ASSERT_TRUE(ServeAll("packet 80 808000\n"
                         "packet 8 00 80 00000007\n"
                         "packet 8 11 00 00000008 11 4000 2000 C000 7FFF 0100\n"
                         "packet 8 22 75 00000009\n"
                         "packet 8 33 00 0000000A 0E 0005 0010 FFFD\n"));
    ExpectQueue({{LocRequestKind::Add, 0, kBaseX, kBaseZ, 0, 0, 7},
                 {LocRequestKind::Add, 0, kBaseX + 1, kBaseZ + 1, 0, 0, 8},
                 {LocRequestKind::Add, 0, kBaseX + 2, kBaseZ + 2, 2, 3, 9},
                 {LocRequestKind::Add, 0, kBaseX + 2, kBaseZ + 2, 23, 0, 9},
                 {LocRequestKind::Add, 0, kBaseX + 3, kBaseZ + 3, 0, 0, 10}});
    const auto& q = queue.Queue();
    EXPECT_FALSE(q[0]->hasTransform);
    EXPECT_EQ(q[0]->transform, LocTransform{});
    EXPECT_TRUE(q[1]->hasTransform);
    LocTransform rotated;
    // Rotation values are signed and divided by 32768, with components 0 and 2 negated: 4000 is
    // 0.5 and becomes -0.5, C000 is -0.5 and becomes 0.5. Scale is divided by 128, so 0100 is 256
    // / 128 = 2.
    rotated.rotation[0] = -0.5f;
    rotated.rotation[1] = 0.25f;
    rotated.rotation[2] = 0.5f;
    rotated.rotation[3] = 32767.0f / 32768.0f;
    rotated.scale[0] = rotated.scale[1] = rotated.scale[2] = 2.0f;
    EXPECT_EQ(q[1]->transform, rotated);
    EXPECT_FALSE(q[3]->hasTransform) << "a second part never uses the transform";
    EXPECT_EQ(q[3]->animationId, -1);
    LocTransform moved;
    // Offsets are whole units with only the middle one negated: 0010 is 16 and becomes -16, while
    // FFFD stays -3.
    moved.offset[0] = 5.0f;
    moved.offset[1] = -16.0f;
    moved.offset[2] = -3.0f;
    EXPECT_EQ(q[4]->transform, moved);
}

TEST_F(ZoneHandlersTest, LocAddCustomFlagsLocIdOrderAndQueuedAddsAtItsPlacement)
{
    context.zone = CurrentZone{0, kBaseX, kBaseZ};
    auto addHere = Queued(LocRequestKind::Add, 0, kBaseX, kBaseZ, 11);
    auto changeHere = Queued(LocRequestKind::Change, 0, kBaseX, kBaseZ, 11);
    auto addSecondPart = Queued(LocRequestKind::Add, 0, kBaseX, kBaseZ, 23);
    // Flags 0F: no lists even though bits 1-3 are set; shape 10 (class 2, as 11).
    ASSERT_TRUE(ServeAll("packet 80 808000\n"
                         "packet 41 80 0F A8 00010000\n"
                         "packet 41 81 02 A8 00010000 00\n"
                         "packet 41 82 00 08 00010000 04 0040\n"));
    const auto& q = queue.Queue();
    ASSERT_EQ(q.size(), 6u);
    // addHere is gone: its shape 11 shares a class with the new shape 10, so the new add replaces
    // it. The Change at the same placement stays, as an add drops only queued adds.
    EXPECT_EQ(q[0], changeHere);
    EXPECT_EQ(q[1], addSecondPart) << "another placement: shape 23 is a second part";
    EXPECT_EQ(q[2]->kind, LocRequestKind::AddCustom);
    EXPECT_FALSE(q[2]->customisation);
    EXPECT_FALSE(q[2]->hasTransform);
    EXPECT_EQ(q[3]->z, kBaseZ + 1);
    EXPECT_FALSE(q[3]->customisation) << "an empty model list attaches none";
    // Bit 7 clear announces the block; shape 2 brings its second part.
    EXPECT_TRUE(q[4]->hasTransform);
    EXPECT_EQ(q[4]->shape, 2);
    // Block flags 04 announce the middle offset alone; 0040 is 64, negated to -64.
    EXPECT_EQ(q[4]->transform.offset[1], -64.0f);
    EXPECT_EQ(q[5]->shape, 23);
    // The second part turns one step further than the first: rotation 0 gives 1.
    EXPECT_EQ(q[5]->rotation, 1);
    EXPECT_EQ(q[5]->kind, LocRequestKind::AddCustom);
}

TEST_F(ZoneHandlersTest, LocAnimateStampsBothTicksAndLocRemoveClearsItsPlacementFirst)
{
    auto* table = new TickSyncTable();
    TickSyncTable::Install(table);
    table->SetCurrentTick(77);
    context.zone = CurrentZone{0, kBaseX, kBaseZ};
    auto add = Queued(LocRequestKind::Add, 0, kBaseX + 4, kBaseZ + 5, 10);
    // Shape 12 is in the same class as the removed shape 10, so this Change must go too. A removal
    // drops queued Adds and Changes, unlike an add.
    auto change = Queued(LocRequestKind::Change, 0, kBaseX + 4, kBaseZ + 5, 12);
    auto elsewhere = Queued(LocRequestKind::Add, 0, kBaseX + 4, kBaseZ + 6, 10);
    auto applied = Remembered(0, kBaseX + 4, kBaseZ + 5, 9);
    auto appliedOther = Remembered(0, kBaseX + 4, kBaseZ + 5, 4);
    // 79: tile 47, parameter 1, shape 10 rotation 1, animation 1; 45: tile 45, shape 10.
    ASSERT_TRUE(ServeAll("packet 80 808000\n"
                         "packet 79 47 7F D7 01000000\n"
                         "packet 45 45 A8\n"));
    const auto& q = queue.Queue();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0], elsewhere);
    const LocRequest& animate = *q[1];
    EXPECT_EQ(animate.kind, LocRequestKind::Change);
    // This animation id is sent lowest byte first, so 01 00 00 00 is 1. The parameter is 128 minus
    // its byte, 7F giving 1, and the shape byte is negated: D7 gives 29, shape 10 rotation 1.
    EXPECT_EQ(animate.animationId, 1);
    EXPECT_EQ(animate.animationParam, 1);
    EXPECT_EQ(animate.shape, 10);
    EXPECT_EQ(animate.rotation, 1);
    EXPECT_EQ(animate.locId, -1);
    // 77 comes from the installed tick table and 1234 from the fixture's tick counter, so mixing
    // up the two sources would show.
    EXPECT_EQ(animate.syncTick, 77);
    EXPECT_EQ(animate.clientTick, 1234);
    EXPECT_EQ(animate.z, kBaseZ + 7);
    EXPECT_EQ(q[2]->kind, LocRequestKind::Remove);
    EXPECT_EQ(q[2]->x, kBaseX + 4);
    EXPECT_EQ(q[2]->z, kBaseZ + 5);
    EXPECT_EQ(q[2]->locId, -1);
    // A count of 1 means that this local pointer is the last owner.
    EXPECT_EQ(add.use_count(), 1) << "the queued Add left the queue";
    EXPECT_EQ(change.use_count(), 1) << "the queued Change left the queue";
    EXPECT_TRUE(Invalidated(*applied));
    EXPECT_EQ(queue.Entries().Size(), 1u);
    EXPECT_EQ(queue.Entries().Find(PositionKey::Of(*appliedOther)), appliedOther) << "shape class 1 stays";
}

TEST_F(ZoneHandlersTest, RemoveReadsItsBlockOnlyInsideABatch)
{
    // Stand-alone: shape 2 with bit 7 clear, and nothing after its two bytes. In the batch the
    // same body is followed by a block (offset y) and an item add (sub-packet 3).
    ASSERT_TRUE(ServeAll("packet 80 808000\n"
                         "packet 45 00 08\n"
                         "packet 6 800000 0E 11 08 04 0010 03 0001 0500 80\n"));
    ExpectQueue({{LocRequestKind::Remove, 0, kBaseX, kBaseZ, 2, 0, -1},
                 {LocRequestKind::Remove, 0, kBaseX, kBaseZ, 23, 1, -1},
                 {LocRequestKind::Remove, 0, kBaseX + 1, kBaseZ + 1, 2, 0, -1},
                 {LocRequestKind::Remove, 0, kBaseX + 1, kBaseZ + 1, 23, 1, -1}});
    const auto& q = queue.Queue();
    EXPECT_EQ(q[0]->transform, LocTransform{});
    EXPECT_EQ(q[1]->transform, LocTransform{});
    // The batch reads the block and fills the transform, but the flag stays false.
    EXPECT_FALSE(q[2]->hasTransform);
    EXPECT_EQ(q[2]->transform.offset[1], -16.0f);
    EXPECT_EQ(q[3]->transform.offset[1], -16.0f);
    auto pile = items.FindPile(0, kBaseX, kBaseZ);
    // Had the block been left unread, its flag byte 04 would have been taken for the next
    // sub-packet's index and this item add lost.
    ASSERT_NE(pile, nullptr) << "the sub-packet after the block was read";
    ASSERT_EQ(pile->entries.size(), 1u);
    EXPECT_EQ(pile->entries[0].itemId, 1);
    EXPECT_EQ(pile->entries[0].quantity, 5);
}

TEST_F(ZoneHandlersTest, ABatchTransformBlockWithUniformScaleReadsOneValue)
{
    // 79 in a batch: shape byte 80 gives s = 80 (block announced); flags F0 read one value, so
    // the item add follows right after it.
    ASSERT_TRUE(ServeAll("packet 6 800000 0B 00 80 80 02000000 F0 0040 03 0002 0100 80\n"));
    ASSERT_EQ(queue.Queue().size(), 1u);
    const LocRequest& r = *queue.Queue()[0];
    EXPECT_EQ(r.animationId, 2);
    EXPECT_FALSE(r.hasTransform);
    // Flag bit 4 means one scale for all axes and wins over the separate axis bits 5 to 7, which
    // F0 also sets. 0040 is 64 / 128 = 0.5.
    EXPECT_EQ(r.transform.scale[0], 0.5f);
    EXPECT_EQ(r.transform.scale[2], 0.5f);
    EXPECT_EQ(r.transform.offset[0], 0.0f);
    auto pile = items.FindPile(0, kBaseX, kBaseZ);
    ASSERT_NE(pile, nullptr);
    EXPECT_EQ(pile->entries[0].itemId, 2);
}

TEST_F(ZoneHandlersTest, ItemAddsRemovalsAndQuantities)
{
    // Counts piles taken out of the map, not destroyed ones: the test still holds the single pile
    // when the count is checked.
    int removed = 0;
    auto twice = std::make_shared<test::CountedPile>(removed);
    twice->entries = {{5, 1}, {5, 2}, {6, 1}};
    items.Entries().Insert(ItemStackKey{0, kBaseX + 1, kBaseZ}, twice);
    auto single = std::make_shared<test::CountedPile>(removed);
    single->entries = {{5, 9}};
    items.Entries().Insert(ItemStackKey{0, kBaseX + 2, kBaseZ}, single);
    auto quantities = std::make_shared<ItemStackEntity>();
    quantities->entries = {{9, 5}, {9, 6}, {9, 5}, {8, 5}};
    quantities->sorted = true;
    items.Entries().Insert(ItemStackKey{0, kBaseX + 3, kBaseZ}, quantities);
    auto noMatch = std::make_shared<ItemStackEntity>();
    noMatch->entries = {{9, 6}};
    noMatch->sorted = true;
    items.Entries().Insert(ItemStackKey{0, kBaseX + 3, kBaseZ + 1}, noMatch);

    ASSERT_TRUE(ServeAll("packet 80 808000\n"
                         "packet 117 0102 0300 80\n"
                         "packet 105 0005 00 0080 8100\n"
                         "packet 105 0007 00 0080 8100\n"
                         "packet 98 0005 70\n"
                         "packet 98 0005 60\n"
                         "packet 68 30 0009 0005 0007\n"
                         "packet 68 31 0009 0005 0007\n"));
    auto first = items.FindPile(0, kBaseX, kBaseZ);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->entries.size(), 2u) << "the excluded local player adds nothing";
    // Packet 117 sends the item highest byte first, 0102 = 258, and the quantity lowest byte
    // first, 0300 = 3. In packet 105 the item's low byte and the quantity's low byte are raised by
    // 128, so 0080 is item 0 and 8100 is quantity 1.
    EXPECT_EQ(first->entries[0].itemId, 258);
    EXPECT_EQ(first->entries[0].quantity, 3);
    EXPECT_EQ(first->entries[1].itemId, 0);
    EXPECT_EQ(first->entries[1].quantity, 1);
    // Packet 98 has its tile as 128 minus the byte: 70 gives 10, x +1 and z +0, and 60 gives 20, x
    // +2.
    ASSERT_EQ(twice->entries.size(), 2u);
    EXPECT_EQ(twice->entries[0].quantity, 2) << "only the first entry of the item went";
    EXPECT_EQ(items.FindPile(0, kBaseX + 2, kBaseZ), nullptr) << "an emptied pile leaves the map";
    EXPECT_EQ(removed, 1);
    // Packet 68 carries the item, the old quantity and the new one. Each entry matching both item
    // 9 and quantity 5 becomes 7; quantity 6 and item 8 stay.
    EXPECT_EQ(quantities->entries[0].quantity, 7);
    EXPECT_EQ(quantities->entries[1].quantity, 6);
    EXPECT_EQ(quantities->entries[2].quantity, 7);
    EXPECT_EQ(quantities->entries[3].quantity, 5);
    // A changed quantity makes the pile's order stale, so the flag is cleared. A packet that
    // matches nothing leaves it set.
    EXPECT_FALSE(quantities->sorted);
    EXPECT_TRUE(noMatch->sorted);
    EXPECT_EQ(noMatch->entries[0].quantity, 6);
}

TEST_F(ZoneHandlersTest, AddsOutsideTheBoundsApplyOnlyInAreaModesSixAndSeven)
{
    for (int32_t mode : {3, 6, 7}) {
        SCOPED_TRACE(mode);
        // Empties the map between rounds, so that a pile from mode 6 cannot satisfy mode 7.
        items.Entries().DestroyNodes();
        items.SetAreaMode(mode);
        // The zone one step west of the origin: its tiles lie outside the bounds.
        ASSERT_TRUE(ServeAll("packet 80 818000\npacket 117 0001 0100 80\npacket 6 7F0000 07 0003 00 0080 8100\n"));
        auto pile = items.FindPile(0, kBaseX - 8, kBaseZ);
        if (mode == 3) {
            EXPECT_EQ(pile, nullptr);
        } else {
            ASSERT_NE(pile, nullptr);
            // One entry from the stand-alone packet and one from the batch. Both select the same
            // zone: 81 in packet 80 is 128 - 129 = -1, and 7F in packet 6 is 127 - 128 = -1.
            EXPECT_EQ(pile->entries.size(), 2u);
        }
    }
}

TEST_F(ZoneHandlersTest, BatchResults)
{
    // Sub-packets are applied as they are read, so a failed batch keeps what came before the
    // failure. In the second case tile bytes 80 and 81 decode to different tiles, which gives two
    // piles; in the third the removal empties the pile just made.
    struct Case {
        const char* payload;
        bool handled;
        size_t piles;
    } cases[] = {
        {"800000", true, 0},
        // Two item adds, then sub-packet 15.
        {"800000 03 0001 0100 80 03 0001 0100 81 0F", false, 2},
        // The last sub-packet (a removal) ends exactly at the payload end.
        {"800000 03 0001 0100 80 0A 0001 80", true, 0},
        // The last sub-packet (20 bytes) has only 10 left.
        {"800000 03 0001 0100 80 08 00010203040506070809", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        items.Entries().DestroyNodes();
        // Reset so that the zone checks below prove that this batch's header was read, even when a
        // later sub-packet fails.
        context.zone = CurrentZone{};
        PacketT in;
        const PacketHandlerResult& result = Run(6, c.payload, &in);
        EXPECT_EQ(&result, c.handled ? &PacketHandlerResult::Handled : &PacketHandlerResult::Failed);
        EXPECT_EQ(context.zone.level, 0);
        EXPECT_EQ(context.zone.x, kBaseX);
        EXPECT_EQ(items.Entries().Size(), c.piles);
        EXPECT_LE(in.position, in.bytes.Count());
    }
}

TEST_F(ZoneHandlersTest, CutBodiesApplyNothingAndStandAloneOnesAreFailedWithALogLine)
{
    context.zone = CurrentZone{0, kBaseX, kBaseZ};
    // The cuts fall at different places: inside a loc id, inside a rotation of four values, after
    // one of two announced models, before the tile byte of an item add, inside the new quantity,
    // and before the last byte of a zone clear.
    struct Case {
        int32_t opcode;
        const char* payload;
    } cases[] = {
        {8, "00 80 000000"},
        {8, "00 00 00000007 01 4000"},
        {41, "80 02 A8 00010000 02 00000064"},
        {41, "80 00 28 000100"},
        {117, "0102 03 00"},
        {68, "00 0009 0005 00"},
        {56, "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // Output has to be on while the handler runs, or there would be no line to capture. It is
        // switched off again before the checks.
        Logger::Instance().SetOutputEnabled(true);
        ::testing::internal::CaptureStderr();
        const PacketHandlerResult& result = Run(c.opcode, c.payload);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        Logger::Instance().SetOutputEnabled(false);
        EXPECT_EQ(&result, &PacketHandlerResult::Failed);
        EXPECT_NE(logged.find("Server packet " + std::to_string(c.opcode) + ": payload cut short"), std::string::npos)
            << logged;
        // The lists are checked after each case, so a handler must read its whole body before it
        // queues or changes anything.
        EXPECT_TRUE(queue.Queue().empty());
        EXPECT_TRUE(items.Entries().Empty());
        EXPECT_EQ(context.zone.x, kBaseX);
    }
    // As the batch's last sub-packet, a cut add applies nothing and reads nothing past the end.
    PacketT in;
    // Sub-packet 0 is a loc add whose loc id has two of its four bytes.
    EXPECT_EQ(&Run(6, "800000 00 00 80 0000", &in), &PacketHandlerResult::Failed);
    EXPECT_TRUE(queue.Queue().empty());
    EXPECT_LE(in.position, in.bytes.Count());
}

}  // namespace
}  // namespace mrv

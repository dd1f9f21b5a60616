// The subject instructions: assembled scripts run by the real interpreter over real NPC, player,
// scenery and item-pile entities, the real option menu and the real highlight table; screen
// positions and rectangles checked against python3's 32-bit steps (subject_screen.py), the
// default styles against subject_styles.py, packets at the loopback game server.
#include <gtest/gtest.h>

#include "client/dev/report/ClientErrorReporter.h"
#include "client/dev/tests/ReportServer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/LocType.h"
#include "client/config/records/NpcType.h"
#include "client/handlers/tests/CipheredSession.h"
#include "client/login/LoginRecords.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/ServerConnection.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/SceneEntity.h"
#include "client/scene/WorldManager.h"
#include "client/scene/entities/CharacterAppearanceModel.h"
#include "client/scene/entities/EntityHighlight.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/script/ScriptSceneAccess.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Components.h"
#include "client/script/instructions/tests/InstructionRun.h"
#include "client/ui/menu/MenuHost.h"
#include "client/ui/menu/Minimenu.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FreeTypeContext.h"
#include "core/tests/TestTools.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using test::InstructionResult;
using test::ReportServer;
using test::TestInfo;

// A world whose last main-view render left fixed matrices.
class ViewedWorld final : public EntityWorld {
public:
    // Returning true tells the caller that matrices exist, so the projecting instructions can run
    // without a renderer.
    bool GetViewMatrices(Matrix4x4& v, Matrix4x4& vp) const override
    {
        v = view;
        vp = viewProjection;
        return true;
    }
    Matrix4x4 view;
    Matrix4x4 viewProjection;
};

// Acts as both the interpreter's host and the scene it asks about. The scripts' questions are
// answered from the public fields below, which a test fills before a run. A null pointer or an
// empty map stands for a world where that thing is absent, and the defaults are mostly of that
// kind.
class SubjectRun : public test::InstructionRun, public ScriptSceneAccess {
public:
    ScriptSceneAccess* SceneAccess() override { return this; }
    const LoginReplyRecord* LoginRecord() override { return login.get(); }
    InterfaceManager* InterfaceRuntime() override { return interfaces; }

    void WorldViewport(int32_t (&out)[4]) override
    {
        for (int i = 0; i < 4; ++i) out[i] = viewport[i];
    }
    // The axis is written even when there is no camera; the return value alone says whether it
    // counts.
    bool CameraAxis(float& vx, float& vz) override
    {
        vx = axis[0];
        vz = axis[1];
        return hasCamera;
    }
    // An unknown index gives null, as do the player and pile lookups below. The tests for missing
    // objects depend on that.
    std::shared_ptr<NpcEntity> FindNpc(int32_t index) override
    {
        auto it = npcs.find(index);
        return it != npcs.end() ? it->second : nullptr;
    }
    std::shared_ptr<PlayerEntity> PlayerAt(int32_t index) override
    {
        auto it = players.find(index);
        return it != players.end() ? it->second : nullptr;
    }
    std::shared_ptr<PlayerEntity> LocalPlayer() override { return localPlayer; }
    // A pile is found by level and tile together, so the key must match all three numbers.
    std::shared_ptr<ItemStackEntity> FindItemStack(int32_t level, int32_t x, int32_t z) override
    {
        auto it = piles.find({level, x, z});
        return it != piles.end() ? it->second : nullptr;
    }
    int32_t NameDisplayMode() override { return nameMode; }
    Minimenu* Menu() override { return menu; }
    MarkerEntityList* Markers() override { return markers; }
    // As the client answers: the dispatcher's connected connection, the world's first.
    std::shared_ptr<ServerConnection> TextConnection() override
    {
        // With no dispatcher there is no connection, which is the state most of these tests run
        // in.
        return dispatcher != nullptr ? dispatcher->GetConnectedConnection() : nullptr;
    }
    const PropertyTableList* PropertyTables() override { return &tables; }
    WorldManager* Scenes() override { return worlds; }

    // Runs text with the subject, scenery and pile references set first.
    InstructionResult RunWith(const std::string& text, std::shared_ptr<SceneEntity> subject,
                              std::shared_ptr<LocEntity> scenery = nullptr, std::shared_ptr<ItemStackEntity> pile = nullptr)
    {
        // The hook sets the three references on the script state before the script runs: A is the
        // character, B the scenery, C the pile. It captures this call's arguments by reference, so
        // it must be cleared before returning, and a later plain Run then starts with no subject.
        prepare = [&](PooledScriptState& state) {
            state.contextA = subject;
            state.contextB = scenery;
            state.contextC = pile;
        };
        InstructionResult r = Run(text);
        prepare = nullptr;
        return r;
    }

    // Left, top, width and height. The left and top of 10 and 20 are not zero, so a result that
    // forgets the viewport's offset shows up.
    int32_t viewport[4] = {10, 20, 1280, 720};
    float axis[2] = {1.0f, 0.0f};
    bool hasCamera = true;
    std::map<int32_t, std::shared_ptr<NpcEntity>> npcs;
    std::map<int32_t, std::shared_ptr<PlayerEntity>> players;
    std::shared_ptr<PlayerEntity> localPlayer;
    std::map<std::array<int32_t, 3>, std::shared_ptr<ItemStackEntity>> piles;
    int32_t nameMode = 0;
    Minimenu* menu = nullptr;
    MarkerEntityList* markers = nullptr;
    PacketDispatcher* dispatcher = nullptr;
    PropertyTableList tables;
    std::unique_ptr<LoginReplyRecord> login;
    InterfaceManager* interfaces = nullptr;
    WorldManager* worlds = nullptr;
};

// The NPC gets a node and a scene but no baseType. Tests that read its definition attach one
// themselves, and others use its absence.
std::shared_ptr<NpcEntity> MakeNpc(int32_t index, const std::shared_ptr<EntityWorld>& world, Vector3 at)
{
    auto npc = std::make_shared<NpcEntity>();
    npc->index = uint32_t(index);
    npc->node = new SceneNode(0);
    npc->node->SetPosition(at);
    npc->scene = world;
    return npc;
}

// There is no node and no scene here, so a test that needs the player's position has to add a node
// first.
std::shared_ptr<PlayerEntity> MakePlayer(int32_t index, const std::string& name)
{
    auto player = std::make_shared<PlayerEntity>();
    player->index = uint32_t(index);
    player->name = name;
    return player;
}

std::shared_ptr<LocEntity> MakeLoc(const std::shared_ptr<EntityWorld>& world, Vector3 at)
{
    auto loc = std::make_shared<LocEntity>(new SceneNode(0), world, 0, 77, LocShapeBlock{}, 0, 0, 3, 4, 0, 0);
    loc->node->SetPosition(at);
    return loc;
}

// Values are pushed in list order, so the last one is on top. Ops({4, 1}, 71) becomes push_int 4,
// push_int 1, op 71, return. Since return is already included, the result cannot be extended with
// more instructions.
std::string Ops(std::initializer_list<int32_t> pushes, int32_t opcode)
{
    std::string text;
    for (int32_t v : pushes) text += "push_int " + std::to_string(v) + "\n";
    return text + "op " + std::to_string(opcode) + "\nreturn\n";
}

// Gives each test a fresh run and a camera with known matrices, and checks screen results against
// the numbers python3 computes from the very same matrices.
class SubjectInstructions : public ::testing::Test {
protected:
    // The entities' nodes come from the node registry, which outlives every fixture.
    static void SetUpTestSuite() { SceneNodeRegistry::Create(); }
    // The registry may go only after the last test's fixture has released its entities and their
    // nodes.
    static void TearDownTestSuite() { SceneNodeRegistry::Destroy(); }
    void SetUp() override
    {
        // A camera at (1000, 2000, -3000) looking along +z, a perspective with f = 1.5.
        world = std::make_shared<ViewedWorld>();
        // The view is a pure translation by the negated camera position, so a point at z = 500 has
        // view depth 3500.
        world->view = Matrix4x4::Translation({-1000.0f, -2000.0f, 3000.0f});
        Matrix4x4 p = Matrix4x4::Zero();
        const float n = 50.0f, f = 20000.0f;
        // The x scale is 1.5 * 720 / 1280 = 0.84375, which keeps squares square in the 1280 by 720
        // viewport of run.
        p(0, 0) = 1.5f * 720.0f / 1280.0f;
        p(1, 1) = 1.5f;
        // Vectors are rows, as view * p implies. With the two entries below, a view depth of 50
        // maps to -1 and one of 20000 to 1, and w receives the view depth itself.
        p(2, 2) = (f + n) / (f - n);
        p(2, 3) = 1.0f;
        p(3, 2) = -2.0f * f * n / (f - n);
        world->viewProjection = world->view * p;
    }
    // The style table is shared by the whole process. The styles test changes style 4, and without
    // this the next reader of the defaults would see that change.
    void TearDown() override { RestoreDefaultHighlightStyles(); }

    // python3's answers for the lines (after the viewport and matrices).
    std::vector<std::vector<int32_t>> Expected(const std::string& lines)
    {
        // The input file holds the viewport, both matrices and then the request lines, one answer
        // row being expected per line. The directory is removed after the answers are parsed.
        const std::string dir = testing::MakeTempDir();
        const std::string in = dir + "/in.txt";
        std::ofstream file(in);
        // Nine significant digits are enough to carry a float through text without loss, so
        // python3 starts from the identical values.
        file.precision(9);
        file << "viewport";
        for (int32_t v : run.viewport) file << " " << v;
        file << "\nview";
        for (float v : world->view.m) file << " " << v;
        file << "\nvp";
        for (float v : world->viewProjection.m) file << " " << v;
        file << "\n" << lines;
        // Closing flushes the stream; the other process must not read a half-written file.
        file.close();
        int status = -1;
        const std::string out = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_SUBJECT_SCREEN + " " + in,
                                           &status);
        EXPECT_EQ(status, 0) << out;
        std::vector<std::vector<int32_t>> rows;
        std::istringstream text(out);
        std::string word;
        while (text >> word) {
            std::vector<int32_t> row;
            // A point answers with three numbers. The other kind, a box, answers with five: a flag
            // and the four edges.
            const int count = word == "point" ? 3 : 5;
            for (int i = 0; i < count; ++i) {
                int32_t v = 0;
                text >> v;
                row.push_back(v);
            }
            rows.push_back(row);
        }
        testing::RemoveTree(dir);
        return rows;
    }

    SubjectRun run;
    std::shared_ptr<ViewedWorld> world;
};

TEST_F(SubjectInstructions, ScreenPositionsFollowTheViewMatrices)
{
    // This NPC is 3500 in front of the camera, while the second one at z = -6000 is 3000 behind
    // it.
    auto npc = MakeNpc(5, world, {1200.0f, 1800.0f, 500.0f});
    auto behind = MakeNpc(6, world, {1000.0f, 2000.0f, -6000.0f});
    auto loc = MakeLoc(world, {900.0f, 2100.0f, 1500.0f});
    auto pile = std::make_shared<ItemStackEntity>();
    pile->node = new SceneNode(0);
    pile->node->SetPosition({1536.0f, 2000.0f, 1024.0f});
    pile->scene = world;
    // The heights already include the pushed offsets: 1800 + 100, 2100 - 50 and 2000 + 40. The
    // pile's node is at a tile corner, so half a tile of 256 is added to x and z: 1536 becomes
    // 1792 and 1024 becomes 1280.
    const auto want = Expected("point 1200 1900 500\npoint 900 2050 1500\npoint 1792 2040 1280\n");
    ASSERT_EQ(want.size(), 3u);

    EXPECT_EQ(run.RunWith(Ops({100}, 493), npc).ints, want[0]);
    EXPECT_EQ(run.RunWith(Ops({-50}, 140), nullptr, loc).ints, want[1]);
    EXPECT_EQ(run.RunWith(Ops({40}, 992), nullptr, nullptr, pile).ints, want[2]) << "the pile's tile centre";
    // Behind the camera: the viewport's top-left and depth 1; without a scene depth -1.
    EXPECT_EQ(run.RunWith(Ops({0}, 493), behind).ints, (std::vector<int32_t>{10, 20, 1}));
    // Losing the scene takes the matrices away, which is reported differently from a point behind
    // the camera.
    behind->scene.reset();
    EXPECT_EQ(run.RunWith(Ops({0}, 493), behind).ints, (std::vector<int32_t>{10, 20, -1}));
}

TEST_F(SubjectInstructions, HeightsAndScreenRectangles)
{
    auto npc = MakeNpc(5, world, {1200.0f, 1800.0f, 500.0f});
    auto loc = MakeLoc(world, {900.0f, 2100.0f, 1500.0f});
    // This pile has neither node nor scene, so its height has to come out as 0 without them.
    auto pile = std::make_shared<ItemStackEntity>();
    EXPECT_EQ(run.RunWith("op 1188\nreturn\n", npc).ints, std::vector<int32_t>{npc->GetHeight()});
    EXPECT_EQ(run.RunWith("op 1011\nreturn\n", nullptr, nullptr, pile).ints, std::vector<int32_t>{0})
        << "a pile without bounds";

    // Empty bounds and no cached rectangle: five zeros; an NPC is never projected.
    EXPECT_EQ(run.RunWith("op 169\nreturn\n", nullptr, loc).ints, std::vector<int32_t>(5, 0));
    EXPECT_EQ(run.RunWith("op 585\nreturn\n", npc).ints, std::vector<int32_t>(5, 0));
    // A cached rectangle, widened by its margin whichever corner is lower.
    npc->screenRect = {300, 200, 280, 150, 7, true};
    // The corners are (300, 200) and (280, 150) with margin 7. The smaller values lose 7 and the
    // larger gain 7: 273, 143, 307, 207. The leading 1 says that a rectangle exists.
    EXPECT_EQ(run.RunWith("op 585\nreturn\n", npc).ints, (std::vector<int32_t>{1, 273, 143, 307, 207}));

    // Up to here the loc had empty bounds and gave five zeros. With these it is 300 high and can
    // be projected.
    loc->node->SetLocalBounds({{-100.0f, 0.0f, -100.0f}, {100.0f, 300.0f, 100.0f}});
    EXPECT_EQ(run.RunWith("op 1455\nreturn\n", nullptr, loc).ints, std::vector<int32_t>{300});
    // The box is the local bounds moved to the node's position (900, 2100, 1500), so x runs from
    // 800 to 1000, y from 2100 to 2400 and z from 1400 to 1600.
    const auto want = Expected("box 800 2100 1400 1000 2400 1600\n");
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(run.RunWith("op 169\nreturn\n", nullptr, loc).ints, want[0]);
}

TEST_F(SubjectInstructions, NamesTargetKeysAndForcedHighlights)
{
    auto player = MakePlayer(7, "Ada");
    auto npc = MakeNpc(5, world, {});
    // Hidden in mode 2, shown in mode 0 and in mode 1 for a player on the name list.
    run.nameMode = 2;
    EXPECT_EQ(run.RunWith("op 724\nreturn\n", player).strings, std::vector<std::string>{""});
    run.nameMode = 1;
    // Mode 1 alone does not show the name; the flag for the name list is what lets it through.
    player->inNameList = 1;
    EXPECT_EQ(run.RunWith("op 724\nreturn\n", player).strings, std::vector<std::string>{"Ada"});
    run.nameMode = 0;
    EXPECT_EQ(run.RunWith("op 362\nreturn\n", player).strings, std::vector<std::string>{"Ada"});

    // The server-set entity key against the subject's target key.
    EXPECT_EQ(run.RunWith("op 1774\nreturn\n", player).ints, std::vector<int32_t>{0}) << "no login record";
    run.login = std::make_unique<LoginReplyRecord>(nullptr);
    // The low half of this key is the index 7 of the player. The NPC has index 5 and another kind,
    // so the same key must not match it.
    run.login->entityReference = 0x20007;
    EXPECT_EQ(run.RunWith("op 1774\nreturn\n", player).ints, std::vector<int32_t>{1});
    EXPECT_EQ(run.RunWith("op 1774\nreturn\n", npc).ints, std::vector<int32_t>{0});

    // Forced highlights: 0 for the wrong kind, set through 89 and 525.
    EXPECT_EQ(run.RunWith("op 756\nreturn\n", player).ints, std::vector<int32_t>{0});
    // 89 works on an NPC only, so a player subject fails the script instead of being ignored.
    EXPECT_TRUE(run.RunWith(Ops({1}, 89), player).failed);
    EXPECT_FALSE(run.RunWith(Ops({3}, 89), npc).failed);
    // The pushed 3 is stored as 1: a nonzero value just means on.
    EXPECT_EQ(npc->highlightForced, 1);
    EXPECT_EQ(run.RunWith("op 756\nreturn\n", npc).ints, std::vector<int32_t>{1});
    auto loc = MakeLoc(world, {});
    // 525 reads the scenery reference. An NPC in the subject reference does not stand in for it.
    EXPECT_TRUE(run.RunWith(Ops({1}, 525), npc).failed) << "no scenery subject";
    EXPECT_FALSE(run.RunWith(Ops({1}, 525), nullptr, loc).failed);
    EXPECT_EQ(run.RunWith("op 824\nreturn\n", nullptr, loc).ints, std::vector<int32_t>{1});
    EXPECT_FALSE(run.RunWith(Ops({0}, 525), nullptr, loc).failed);
    EXPECT_EQ(loc->highlightStyleOverride, 0);

    // The scenery definition's name; none to read fails.
    loc->baseType = std::make_shared<LocType>(nullptr, 77);
    // The length is passed along with the text, three characters here.
    loc->baseType->name.Assign("Oak", 3);
    // The name is the first definition's, not the active variant's.
    loc->activeType = std::make_shared<LocType>(nullptr, 78);
    loc->activeType->name.Assign("Oak stump", 9);
    EXPECT_EQ(run.RunWith("op 686\nreturn\n", nullptr, loc).strings, std::vector<std::string>{"Oak"});
    EXPECT_TRUE(run.RunWith("op 686\nreturn\n", npc).failed);
    // 334 without a scene, with -1 or any id: 0, and the scenery subject stays.
    const InstructionResult found = run.RunWith(Ops({-1, 77}, 334), nullptr, loc);
    EXPECT_EQ(found.ints, std::vector<int32_t>{0});
    // After 334 has answered 0, op 686 still reads Oak, which shows that a failed search leaves
    // the old scenery reference in place.
    const InstructionResult kept = run.RunWith("push_int 1\npush_int 77\nop 334\nop 686\nreturn\n", nullptr, loc);
    EXPECT_EQ(kept.ints, std::vector<int32_t>{0});
    EXPECT_EQ(kept.strings, std::vector<std::string>{"Oak"});
}

// RunWith is given no subject, scenery or pile, so the list can mix instructions that read any of
// the three. New instructions of this kind belong in it.
TEST_F(SubjectInstructions, AnEmptyReferenceFailsEveryInstructionThatReadsIt)
{
    // Instructions that take an argument get a valid one. For 497 the index 0 is in range, so its
    // failure can only come from the missing reference.
    for (const std::string& text :
         {Ops({0}, 493), Ops({0}, 140), Ops({0}, 992), Ops({}, 1188), Ops({}, 1455), Ops({}, 1011), Ops({}, 585),
          Ops({}, 169), Ops({}, 1562), Ops({}, 1774), Ops({}, 724), Ops({}, 362), Ops({}, 756), Ops({}, 824),
          Ops({}, 686), Ops({}, 1048), Ops({}, 1126), Ops({}, 213), Ops({}, 1227), Ops({}, 792), Ops({0}, 497)}) {
        EXPECT_TRUE(run.RunWith(text, nullptr).failed) << text;
    }
}

TEST_F(SubjectInstructions, MovementRequestsAndTheTileAhead)
{
    // A destination is level << 28 | x << 14 | z. -1 is refused, and so is a second argument of 3
    // on the next line, even though its tile is good.
    EXPECT_TRUE(run.Run(Ops({-1, 1}, 798)).failed);
    EXPECT_TRUE(run.Run(Ops({3200 << 14 | 3200, 3}, 798)).failed);
    EXPECT_FALSE(run.Run(Ops({3200 << 14 | 3200, 1}, 798)).failed) << "no connection: nothing sent, no failure";

    // The request goes on the connected connection, the world's before the lobby's.
    test::RecordingDispatcherHost host;
    // Neither of its connections is open yet, so the request below has nowhere to go. It must not
    // be queued for a later connection.
    PacketDispatcher dispatcher(host);
    run.dispatcher = &dispatcher;
    EXPECT_FALSE(run.Run(Ops({3200 << 14 | 3200, 1}, 798)).failed);
    EXPECT_EQ(dispatcher.World()->QueuedPackets(), 0u) << "nothing waits on a world connection never opened";
    test::GameServerProcess server;
    ASSERT_TRUE(server.Start("seed 1 2 3 4\nwait 30000\n", "seed 1 2 3 4\nwait 30000\n"));
    // The order matters. With only the lobby connected the request goes there; once the world is
    // connected too, it must be preferred. Trying the world first would leave the lobby case
    // untested.
    for (const std::string listener : {"lobby", "world"}) {
        const bool lobby = listener == "lobby";
        ServerConnection& connection = lobby ? *dispatcher.Lobby() : *dispatcher.World();
        ASSERT_TRUE(test::ConnectCiphered(connection, lobby ? server.LobbyPort() : server.WorldPort()));
        ASSERT_TRUE(server.WaitForLine(listener + " seed 1 2 3 4", 30000));
        EXPECT_FALSE(run.Run(Ops({1 << 28 | 3200 << 14 | 3200, 1}, 798)).failed);
        // The connection that was not chosen must have nothing queued.
        EXPECT_EQ((lobby ? dispatcher.World() : dispatcher.Lobby())->QueuedPackets(), 0u) << listener;
        // One flush may not send everything, so flushing repeats until the queue is empty or the
        // limit passes.
        ASSERT_TRUE(test::PollUntil(
            [&] {
                connection.FlushSendQueue();
                return connection.QueuedPackets() == 0;
            },
            20000));
        EXPECT_TRUE(server.WaitForLine(listener + " recv 95 5 000C0C0001", 30000)) << listener;
    }
    dispatcher.World()->Close();
    dispatcher.Lobby()->Close();
    // The instructions after this need no connection, and the pointer refers to a local object.
    run.dispatcher = nullptr;

    // The local player in the middle of tile (3200, 3201) on level 1.
    auto player = MakePlayer(3, "Ada");
    // A tile is 512 units wide, so tile * 512 + 256 is its middle. MakePlayer gives no node, hence
    // this one.
    player->node = new SceneNode(0);
    player->node->SetPosition({3200.0f * 512 + 256, 0.0f, 3201.0f * 512 + 256});
    player->level = 1;
    run.localPlayer = player;
    // Packs a tile on level 1, the level given to the player above, in the same layout as the walk
    // destinations.
    const auto tile = [](int32_t x, int32_t z) { return x << 14 | 1 << 28 | z; };
    struct Case {
        float degrees;
        int32_t n;
        int32_t want;
    };
    // 45 degrees: both offsets d; 10 degrees: the small one drops to 0 (2 cos 10 = 1.97 is 1).
    for (const Case& c : {Case{45, 2, tile(3202, 3203)}, Case{10, 2, tile(3200, 3202)}, Case{10, -2, tile(3200, 3200)},
                          Case{45, 0, tile(3200, 3201)}, Case{200, 3, tile(3197, 3198)}}) {
        // The cosine becomes the first axis value. The cases at 10 degrees show that it steers z:
        // from 3201 a count of 2 leads to 3202 and -2 to 3200, while x stays at 3200.
        const double rad = c.degrees * M_PI / 180.0;
        run.axis[0] = float(std::cos(rad));
        run.axis[1] = float(std::sin(rad));
        EXPECT_EQ(run.Run(Ops({c.n}, 211)).ints, std::vector<int32_t>{c.want}) << c.degrees << " " << c.n;
    }
    // An axis one rounding step past unit length (vx times its length 1.0000002) reads as along
    // x or against it: (3200, 3203) and (3200, 3199) by hand, with acos of 1 and -1.
    for (const auto& [vx, want] : {std::pair{1.0000001f, tile(3200, 3203)}, std::pair{-1.0000001f, tile(3200, 3199)}}) {
        // acos of a value above 1 is not a number, so the instruction has to limit its input for
        // these two to give a tile.
        run.axis[0] = vx;
        run.axis[1] = 0.0f;
        EXPECT_EQ(run.Run(Ops({2}, 211)).ints, std::vector<int32_t>{want}) << vx;
    }
    // Both coordinates are exact multiples of 512 here, and the instruction answers -1 in place of
    // a tile.
    player->node->SetPosition({3200.0f * 512, 0.0f, 3201.0f * 512});
    EXPECT_EQ(run.Run(Ops({1}, 211)).ints, std::vector<int32_t>{-1}) << "on a tile corner";
    // Back to the middle of the tile, so that the next -1 can only come from the missing camera.
    // The camera is likewise restored before the player is taken away.
    player->node->SetPosition({3200.0f * 512 + 256, 0.0f, 3201.0f * 512 + 256});
    run.hasCamera = false;
    EXPECT_EQ(run.Run(Ops({1}, 211)).ints, std::vector<int32_t>{-1}) << "no look-at controller";
    run.hasCamera = true;
    run.localPlayer.reset();
    EXPECT_EQ(run.Run(Ops({1}, 211)).ints, std::vector<int32_t>{-1}) << "no local player";
}

TEST_F(SubjectInstructions, MarkerDefaultsAndHighlightStyles)
{
    std::vector<int32_t> icons;
    // The callback stands in for loading an icon: it notes the requested id and returns an empty
    // handle, so the test can see that 399 asked for icon 12 exactly once.
    MarkerEntityList markers(nullptr, nullptr, [&](int32_t id) {
        icons.push_back(id);
        return TextureHandle();
    });
    run.markers = &markers;
    EXPECT_FALSE(run.Run(Ops({12, 34}, 399)).failed);
    EXPECT_EQ(markers.iconId, 12);
    EXPECT_EQ(markers.modelId, 34);
    EXPECT_NE(markers.model, nullptr);
    EXPECT_EQ(icons, std::vector<int32_t>{12});
    // -1 clears the model that the first call created.
    EXPECT_FALSE(run.Run(Ops({-1, -1}, 399)).failed);
    EXPECT_EQ(markers.model, nullptr);

    int status = -1;
    std::istringstream defaults(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_SUBJECT_STYLES, &status));
    ASSERT_EQ(status, 0);
    // Every style's mode, colour and second colour in one run.
    std::string reads;
    // Each style adds seven numbers: its mode, its colour and its second colour. The script prints
    // only one colour because the second starts out equal to the first. Eight styles make 56
    // values compared at once.
    std::vector<int32_t> want;
    for (int32_t style = 0; style < 8; ++style) {
        int32_t mode = 0, r = 0, g = 0, b = 0;
        defaults >> mode >> r >> g >> b;
        for (int32_t opcode : {1665, 1427, 1596}) reads += "push_int " + std::to_string(style) + "\nop " + std::to_string(opcode) + "\n";
        want.insert(want.end(), {mode, r, g, b, r, g, b});
    }
    EXPECT_EQ(run.Run(reads + "return\n").ints, want);
    // 1495 replaces the colour of style 4 and 71 its mode; both changes reach the shared table,
    // which TearDown restores.
    EXPECT_FALSE(run.Run(Ops({4, 255, 128, 0}, 1495)).failed);
    EXPECT_EQ(run.Run(Ops({4}, 1427)).ints, (std::vector<int32_t>{255, 128, 0}));
    EXPECT_FALSE(run.Run(Ops({4, 1}, 71)).failed);
    EXPECT_EQ(GetHighlightStyle(4).mode, 1);
    // Styles run from 0 to 7. These are the nearest values outside, and both readers and writers
    // must fail on them.
    for (int32_t bad : {8, -1}) {
        EXPECT_TRUE(run.Run(Ops({bad}, 1665)).failed) << bad;
        EXPECT_TRUE(run.Run(Ops({bad}, 1427)).failed) << bad;
        EXPECT_TRUE(run.Run(Ops({bad}, 1596)).failed) << bad;
        EXPECT_TRUE(run.Run(Ops({bad, 1}, 71)).failed) << bad;
        EXPECT_TRUE(run.Run(Ops({bad, 1, 2, 3}, 1495)).failed) << bad;
    }
}

// The menu's reach: the press the test sets, its font, the players and the world connection.
class MenuHost final : public IMenuHost {
public:
    // The same state 30 is passed to the menu in SetUp, so the host and the menu agree on it.
    int32_t MainState() const override { return 30; }
    int32_t ModifierKeys() const override { return 0; }
    InterfaceManager* Interfaces() const override { return interfaces; }
    // Without a press the outputs are left untouched. Otherwise it is a single right click at
    // (100, 100), the place where MousePosition also puts the pointer.
    bool PendingMouseEvent(int32_t& button, int32_t& count, float& x, float& y) const override
    {
        if (!press) return false;
        button = 2;
        count = 1;
        x = y = 100.0f;
        return true;
    }
    void MousePosition(float& x, float& y) const override { x = y = 100.0f; }
    void ScreenSize(int32_t& width, int32_t& height) const override
    {
        width = 800;
        height = 600;
    }
    const TaggedValueDefaults* InputConditions() const override { return &conditions; }
    const ClientDefaults* ObjectDefaults() const override { return &objectDefaults; }
    // There is no default font until LoadFont has succeeded; afterwards it is font 0, and GetFont
    // ignores the id because there is only one.
    int32_t DefaultMenuFont() const override { return font != nullptr ? 0 : -1; }
    std::shared_ptr<Font> GetFont(int32_t) const override { return font; }
    // A bare texture entry carrying the id is enough, since the tests look at which sprites are
    // asked for and not at pixels.
    TextureHandle GetSpriteTexture(int32_t spriteId) const override { return MakeTextureEntry(spriteId); }
    std::shared_ptr<ServerConnection> WorldConnection() const override { return world; }
    int32_t LocalPlayerIndex() const override { return localIndex; }
    // Negative and too large indices give null, so a script can name a player who is not there.
    std::shared_ptr<SceneEntity> PlayerEntity(int32_t index) const override
    {
        return index >= 0 && size_t(index) < players.size() ? players[size_t(index)] : nullptr;
    }
    // The list comes out in rising order and leaves out empty slots, since players is indexed by
    // player number and may have gaps.
    void ActivePlayerIndices(std::vector<int32_t>& out) const override
    {
        out.clear();
        for (size_t i = 0; i < players.size(); ++i)
            if (players[i] != nullptr) out.push_back(int32_t(i));
    }
    void SetDestination(const WalkDestination& d) override { destination = d; }

    // Select on a left press, open on a right one (kind conditions 0 and 2).
    MenuHost()
    {
        // The conditions are set before a menu can ask for them; fields not named here keep their
        // defaults.
        conditions.condition1 = Condition(0);
        conditions.condition3 = Condition(2);
        conditions.condition4 = Condition(0);
    }
    static std::unique_ptr<TaggedCondition> Condition(int32_t kind)
    {
        // The condition can only be built by decoding, so a three-byte record is written and then
        // rewound to be read from its start.
        PacketT bytes(3);
        bytes.WriteI8(int8_t(kind));
        bytes.WriteU8(0);
        bytes.WriteU8(0);
        bytes.Seek(0);
        return std::make_unique<KindLevelCondition>(bytes);
    }
    // DejaVu Sans 13 over FreeType.
    bool LoadFont()
    {
        // Returns false when FreeType cannot start or the face record does not decode. SetUp
        // asserts on the result, since no menu test makes sense without a font.
        if (!CreateFreeTypeLibrary(library)) return false;
        auto face = std::make_shared<FontFace>();
        PacketT record(6);
        for (uint8_t b : {2, 0, 0, 0, 0, 13}) record.WriteU8(b);
        record.Seek(0);
        if (!face->Decode(0, record)) return false;
        std::ifstream in(MRV_DEJAVU_SANS, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto bytes = std::make_shared<PacketT>(file.size());
        std::memcpy(bytes->Data(), file.data(), file.size());
        // The order is fixed: the face must be installed before glyphs can be built from it, and
        // the Font is made over the finished face.
        face->InstallFace(FreeTypeFace::Open(library, 0, bytes, 13));
        face->BuildGlyphs();
        font = std::make_shared<Font>(nullptr, face, nullptr);
        return true;
    }

    InterfaceManager* interfaces = nullptr;
    // True only while Build runs with open set.
    bool press = false;
    TaggedValueDefaults conditions;
    ClientDefaults objectDefaults;
    FreeTypeLibrary library;
    std::shared_ptr<Font> font;
    std::shared_ptr<ServerConnection> world;
    int32_t localIndex = -1;
    // Indexed by player number; a test must resize it before filling a slot.
    std::vector<std::shared_ptr<SceneEntity>> players;
    // The last walk the menu asked for. It keeps its value until another is set, so an unchanged
    // copy shows that no walk happened.
    mutable WalkDestination destination;
};

// Adds a working menu to the subject fixture. The host is declared before the menu that points to
// it, so the menu is destroyed first.
class SubjectMenu : public SubjectInstructions {
protected:
    void SetUp() override
    {
        SubjectInstructions::SetUp();
        ASSERT_TRUE(host.LoadFont());
        host.interfaces = &interfaces;
        // Tells the menu that the client went from state 0 to 30 before any entry is filed.
        menu.OnMainStateChange(0, 30);
        run.menu = &menu;
        run.interfaces = &interfaces;
    }
    // Files one entry as the game would. The action number is turned into its action record, and
    // arg1 is the object the entry is about, such as an NPC or player index. The tile matters for
    // piles, which are looked up by it.
    void File(const std::string& verb, const std::string& target, int32_t action, int32_t arg1, int32_t x = 3200,
              int32_t z = 3200, int32_t cursor = -1)
    {
        menu.AddEntry(verb, target, cursor, GetMinimenuAction(action), nullptr, 0, arg1, x, z, true, false, -1, false,
                      false, nullptr, false, 3);
    }
    // One build with the menu's entries filed; open: a right press opens it.
    template <typename F>
    void Build(F&& file, bool open)
    {
        // Entries from the last build are dropped first. The press is visible to the host only
        // during menu.Build and is taken back afterwards, or the next build would open the menu
        // again.
        menu.Clear(false);
        file();
        host.press = open;
        menu.Build();
        host.press = false;
    }

    MenuHost host;
    InterfaceManager interfaces{nullptr, nullptr};
    Minimenu menu{nullptr, &host};
};

TEST_F(SubjectMenu, ReferenceEntriesCountsAndAddressedEntries)
{
    // The two guard entries share a target and so form one group, which gives different numbers
    // for entries and groups.
    const auto entries = [&] {
        File("Walk here", "", 23, 0);
        File("Talk-to", "Guard", 9, 5);
        File("Trade", "Guard", 10, 5);
    };
    // Closed: the default entry is described, the walk entry of kind 0 reads 5.
    Build(entries, false);
    // One run reads both instructions: 1553 leaves the first number, and 1176 the counts of
    // entries and groups.
    const InstructionResult closed = run.Run("op 1553\nop 1176\nreturn\n");
    ASSERT_FALSE(closed.failed);
    ASSERT_EQ(closed.ints.size(), 3u);
    EXPECT_EQ(closed.ints[1], 4) << "the three and Cancel";
    EXPECT_EQ(closed.ints[2], 3) << "the walk's, the guard's and Cancel's groups";
    // Open as the built-in box: 6 and three empty texts.
    Build(entries, true);
    ASSERT_TRUE(menu.IsOpen());
    EXPECT_EQ(run.Run("op 1553\nreturn\n").ints, std::vector<int32_t>{6});
    EXPECT_EQ(run.Run("op 21\nreturn\n").strings, (std::vector<std::string>{"", "", ""}));
    // The built-in box must be closed before the script-driven mode is tried with the same
    // entries.
    menu.Close(false);
    // Script-driven: 0 while open, and the snapshot addressed from the end.
    EXPECT_FALSE(run.Run(Ops({1}, 1384)).failed);
    ASSERT_TRUE(menu.IsScriptDriven());
    Build(entries, true);
    ASSERT_TRUE(menu.IsShown());
    const InstructionResult open = run.Run("op 1553\nreturn\n");
    EXPECT_EQ(open.ints, std::vector<int32_t>{0});
    EXPECT_EQ(open.strings, (std::vector<std::string>{"", "", ""}));
    // Group -1 addresses the whole list, and the index counts back from the entry filed last: 0 is
    // Trade, 1 is Talk-to, 2 is Walk here.
    const InstructionResult last = run.Run(Ops({-1, 0}, 373));
    EXPECT_EQ(last.ints, (std::vector<int32_t>{4, -1}));
    EXPECT_EQ(last.strings, std::vector<std::string>{"Trade Guard"});
    const InstructionResult walk = run.Run(Ops({-1, 2}, 373));
    EXPECT_EQ(walk.ints, (std::vector<int32_t>{5, -1}));
    EXPECT_EQ(walk.strings, std::vector<std::string>{"Walk here"}) << "no trailing space";
    // Missing entries and groups.
    for (const auto& address : {std::vector<int32_t>{-1, 4}, {5, 0}, {0, -1}}) {
        // The three addresses are an index past the four entries, a group that does not exist and
        // a negative index. They answer -1 twice and an empty text, without failing the script.
        const InstructionResult missing = run.Run(Ops({address[0], address[1]}, 373));
        EXPECT_EQ(missing.ints, (std::vector<int32_t>{-1, -1}));
        EXPECT_EQ(missing.strings, std::vector<std::string>{""});
    }
    // There are three groups, 0 to 2, so 3 is the first one missing and gives 0.
    const InstructionResult group = run.Run(Ops({0}, 952));
    EXPECT_EQ(group.ints.size(), 1u);
    EXPECT_EQ(run.Run(Ops({3}, 952)).ints, std::vector<int32_t>{0});
    EXPECT_EQ(run.Run(Ops({-1}, 952)).strings, std::vector<std::string>{""});
    // 1384 with the menu open closes it first.
    EXPECT_FALSE(run.Run(Ops({0}, 1384)).failed);
    // Both must be off: 1384 has closed the open menu and then left the script-driven mode.
    EXPECT_FALSE(menu.IsShown());
    EXPECT_FALSE(menu.IsScriptDriven());
}

TEST_F(SubjectMenu, EntriesMakeTheirObjectsTheSubject)
{
    auto npc = MakeNpc(5, world, {});
    npc->combatLevel = 42;
    run.npcs[5] = npc;
    auto player = MakePlayer(7, "Bob");
    run.players[7] = player;
    auto pile = std::make_shared<ItemStackEntity>();
    // Keyed by level 0 and the tile (3200, 3201), the same tile the Take entry is filed with
    // below.
    run.piles[{0, 3200, 3201}] = pile;
    EXPECT_FALSE(run.Run(Ops({1}, 1384)).failed);
    // Counted from the end, Ghost is 0, Coins 1, Bob 2 and Guard 3. The addresses in the checks
    // below follow from this order, so a new entry would shift them.
    Build(
        [&] {
            File("Talk-to", "Guard", 9, 5);
            File("Trade with", "Bob", 44, 7);
            File("Take", "Coins", 18, 995, 3200, 3201);
            File("Talk-to", "Ghost", 9, 99);
        },
        true);
    ASSERT_TRUE(menu.IsShown());
    // (-1, 3) is the first entry: the NPC, then read through it.
    const InstructionResult took = run.Run(Ops({-1, 3}, 1326));
    EXPECT_EQ(took.ints, std::vector<int32_t>{1});
    // The 1 says that the subject was set and 42 is read through it in the same script. A second
    // run would start with no subject again.
    EXPECT_EQ(run.Run("push_int -1\npush_int 3\nop 1326\nop 1126\nreturn\n").ints, (std::vector<int32_t>{1, 42}));
    EXPECT_EQ(run.Run("push_int -1\npush_int 2\nop 1030\nop 724\nreturn\n").strings, std::vector<std::string>{"Bob"});
    EXPECT_EQ(run.Run("push_int -1\npush_int 1\nop 637\nop 1011\nreturn\n").ints, (std::vector<int32_t>{1, 0}));
    // The entry exists, but its index 99 is in no table. The answer is 0 even though an NPC was
    // already the subject.
    EXPECT_EQ(run.RunWith(Ops({-1, 0}, 1326), npc).ints, std::vector<int32_t>{0}) << "an NPC that is gone";
    EXPECT_EQ(run.Run(Ops({-1, 2}, 1326)).ints, std::vector<int32_t>{0}) << "a player entry is not an NPC";
    // The entry is an NPC's, so asking for a different kind of object answers 0 and does not fail
    // the script.
    EXPECT_EQ(run.Run(Ops({-1, 3}, 254)).ints, std::vector<int32_t>{0}) << "not a loc entry";
    EXPECT_EQ(run.Run(Ops({-1, 3}, 1740)).ints, std::vector<int32_t>{0}) << "not a component entry";
    // Performing an entry by address.
    EXPECT_EQ(run.Run(Ops({-1, 9, 5, 5}, 613)).ints, std::vector<int32_t>{0});
    // Index 3 exists and is performed, while the 9 before it is past the end. The host has no
    // world connection here, and the answer is 1 all the same.
    EXPECT_EQ(run.Run(Ops({-1, 3, 5, 5}, 613)).ints, std::vector<int32_t>{1});
}

// 655 and 85 take the NPC or the player that the default entry of target mode names by its
// argument 1 as the subject: outside target mode, or with the menu open, there is no such entry
// (0, no subject); the hover flag (1635) that hides the reference entries does not hide it.
TEST_F(SubjectMenu, TheDefaultEntryOfTargetModeNamesTheCharacterTaken)
{
    // The NPC has index 5 and the player index 7, the numbers used as argument 1 by the entries
    // below.
    auto npc = MakeNpc(5, world, {});
    npc->combatLevel = 42;
    run.npcs[5] = npc;
    run.players[7] = MakePlayer(7, "Bob");
    auto source = std::make_shared<GraphicComponent>(nullptr, 0);
    source->interfaceId = 3;
    source->componentIndex = 4;
    source->settings = 1u << 12;
    // The entry filed last becomes the default one, so the two orders of the same pair decide
    // whether an NPC or a player is named.
    const auto npcLast = [&] {
        File("Trade with", "Bob", 44, 7);
        File("Talk-to", "Guard", 9, 5);
    };
    const auto playerLast = [&] {
        File("Talk-to", "Guard", 9, 5);
        File("Trade with", "Bob", 44, 7);
    };
    // Index 99 is missing from run.players, so the entry is of the right kind but leads to nobody.
    const auto ghostLast = [&] { File("Trade with", "Ghost", 44, 99); };
    // One row fixes target mode, the hover flag and whether the menu is open. Rows that expect a 1
    // also read a value through the new subject, the level 42 or the name Bob, to show who was
    // taken.
    struct Case {
        const char* what;
        std::function<void()> entries;
        bool target, hover, open;
        const char* text;
        std::vector<int32_t> ints;
        std::vector<std::string> strings;
    };
    const std::vector<Case> cases = {
        {"an NPC's entry outside target mode", npcLast, false, true, false, "op 655\nreturn\n", {0}, {}},
        {"an NPC's entry in target mode", npcLast, true, true, false, "op 655\nop 1126\nreturn\n", {1, 42}, {}},
        {"with the hover flag off", npcLast, true, false, false, "op 655\nop 1126\nreturn\n", {1, 42}, {}},
        {"the menu open", npcLast, true, true, true, "op 655\nreturn\n", {0}, {}},
        {"a player's entry is not an NPC's", playerLast, true, true, false, "op 655\nreturn\n", {0}, {}},
        {"a player's entry outside target mode", playerLast, false, true, false, "op 85\nreturn\n", {0}, {}},
        {"a player's entry in target mode", playerLast, true, false, false, "op 85\nop 724\nreturn\n", {1}, {"Bob"}},
        {"an NPC's entry is not a player's", npcLast, true, true, false, "op 85\nreturn\n", {0}, {}},
        {"an empty player slot", ghostLast, true, true, false, "op 85\nreturn\n", {0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(run.Run(Ops({c.hover ? 1 : 0}, 1635)).failed);
        if (c.target) interfaces.EnterTargetMode(source, nullptr);
        ASSERT_EQ(interfaces.TargetMode(), c.target);
        // Target mode is entered before the build, because the default entry is settled while the
        // menu is being built.
        Build(c.entries, c.open);
        ASSERT_EQ(menu.IsShown(), c.open);
        const InstructionResult took = run.Run(c.text);
        EXPECT_FALSE(took.failed);
        EXPECT_EQ(took.ints, c.ints);
        EXPECT_EQ(took.strings, c.strings);
        // The menu and the interfaces are shared by the rows, so both are put back before the next
        // one sets its own state.
        menu.Close(false);
        interfaces.ExitTargetMode();
    }
}

TEST_F(SubjectMenu, ComponentEntriesStylesAndThreshold)
{
    // The second argument may run from -1 to 64255. The values just outside fail the script, while
    // the two limits answer 0 because there is no such entry.
    EXPECT_TRUE(run.Run(Ops({1 << 16, -2}, 519)).failed);
    EXPECT_TRUE(run.Run(Ops({1 << 16, 64256}, 519)).failed);
    EXPECT_EQ(run.Run(Ops({1 << 16, 64255}, 519)).ints, std::vector<int32_t>{0});
    EXPECT_EQ(run.Run(Ops({1 << 16, -1}, 519)).ints, std::vector<int32_t>{0});

    // The script style: colours, the five frame sprites in field order, two values, the font.
    EXPECT_FALSE(run.Run(Ops({1, 2, 3, 300, 11, 12, 13, 14, 15, 21, 22, -1}, 1334)).failed);
    // The cast is valid because 1334 gives the menu a framed style as its script style.
    auto* style = static_cast<FramedMinimenuStyle*>(menu.ScriptStyle());
    EXPECT_EQ(menu.Style(), menu.ScriptStyle());
    // A colour is stored shifted up by 8 with 255 minus the next argument below it: 1 and 2 give 1
    // << 8 | 253.
    EXPECT_EQ(style->m_colours[0], (1 << 8) | 253);
    // For 300 the low part is 255 - 300 = -45, whose upper bits are all ones. They cover the 3 <<
    // 8 completely, so the stored value is -45.
    EXPECT_EQ(style->m_colours[1], int32_t(3u << 8 | uint32_t(255 - 300))) << "spills into the upper bits";
    // The arguments 11 to 15 are stored with the first two pairs swapped. Passing them in field
    // order would put the wrong sprites on the frame.
    EXPECT_EQ(std::vector<int32_t>(style->m_spriteIds, style->m_spriteIds + 5), (std::vector<int32_t>{12, 11, 14, 13, 15}));
    EXPECT_EQ(style->m_values[0], 21);
    EXPECT_EQ(style->m_values[1], 22);
    EXPECT_NE(style->m_sprites[0], nullptr) << "the sprites are requested";
    EXPECT_FALSE(run.Run("op 188\nreturn\n").failed);
    EXPECT_EQ(menu.Style(), menu.DefaultStyle());

    // Sets the threshold to 2, the exact number of entries the next build files.
    EXPECT_FALSE(run.Run(Ops({2}, 1311)).failed);
    Build([&] { File("Walk here", "", 23, 0); File("Talk-to", "Guard", 9, 5); }, false);
    EXPECT_TRUE(menu.IsGrouped()) << "two entries reach the threshold";

    // Outside target mode 1155 still pushes its full set, a 0 and two texts, so a script's stack
    // stays balanced.
    const InstructionResult target = run.Run("op 1155\nreturn\n");
    EXPECT_EQ(target.ints, std::vector<int32_t>{0});
    EXPECT_EQ(target.strings.size(), 2u);
    EXPECT_FALSE(run.Run("op 91\nreturn\n").failed);
}

TEST_F(SubjectMenu, PlayerOptionsAndTargetUseByName)
{
    auto bob = MakePlayer(7, "Bob");
    bob->node = new SceneNode(0);
    bob->node->SetPosition({1000.0f, 0.0f, 2000.0f});
    auto ada = MakePlayer(3, "Ada");
    // Eight slots make index 7 valid. The slots other than 3 and 7 stay null.
    host.players.resize(8);
    host.players[7] = bob;
    host.players[3] = ada;
    host.localIndex = 3;
    test::GameServerProcess server;
    ASSERT_TRUE(server.Start("seed 1 2 3 4\nwait 30000\n"));
    auto connection = std::make_shared<ServerConnection>();
    ASSERT_TRUE(test::ConnectCiphered(*connection, server.WorldPort()));
    ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4", 30000));
    host.world = connection;
    // The option number is pushed as an int and the name as a string. A call that sends nothing
    // must not fail either, so success alone does not show whether a packet went out; the server's
    // log at the end decides that.
    const auto send = [&](int32_t n, const std::string& name) {
        EXPECT_FALSE(run.Run("push_int " + std::to_string(n) + "\npush_string \"" + name + "\"\nop 1463\nreturn\n").failed);
    };
    // Of these four calls only the last sends a packet: 0 and 11 are no options, and the name must
    // match in case.
    send(0, "Bob");
    send(11, "Bob");
    send(3, "bob");
    send(3, "Bob");
    // Outside target mode nothing; then a target that allows other players but not the local one.
    auto source = std::make_shared<GraphicComponent>(nullptr, 0);
    // The ids of the source component end up in the packets expected at the end, so changing them
    // means changing those strings.
    source->interfaceId = 3;
    source->componentIndex = 4;
    source->childIndex = 5;
    source->objectId = 0x1234;
    source->settings = 1u << 14;
    EXPECT_FALSE(run.Run("push_string \"Bob\"\nop 1744\nreturn\n").failed);
    interfaces.EnterTargetMode(source, nullptr);
    ASSERT_TRUE(interfaces.TargetMode());
    // Settings bit 14 gives mask 8 and bit 15, used further down, gives 16.
    EXPECT_EQ(interfaces.TargetMask(), 8);
    EXPECT_FALSE(run.Run("push_string \"Ada\"\nop 1744\nreturn\n").failed);
    EXPECT_FALSE(run.Run("push_string \"Bob\"\nop 1744\nreturn\n").failed);
    // Copied after the use on Bob, which set off a walk. It is compared again after the calls that
    // should not walk.
    const WalkDestination walked = host.destination;
    // A target that allows the local player: sent, and no walk.
    interfaces.ExitTargetMode();
    // The target has to be left and entered again with the new settings, since the mask was taken
    // from the old ones.
    source->settings = 1u << 15;
    interfaces.EnterTargetMode(source, nullptr);
    EXPECT_EQ(interfaces.TargetMask(), 16);
    EXPECT_FALSE(run.Run("push_string \"Ada\"\nop 1744\nreturn\n").failed);
    EXPECT_FALSE(run.Run("push_string \"Bob\"\nop 1744\nreturn\n").failed) << "other players not allowed";
    EXPECT_EQ(host.destination.x, walked.x);
    EXPECT_EQ(host.destination.z, walked.z);
    // The last packet: option 1 on Ada ends the log.
    send(1, "Ada");
    // Packets are only queued so far; flushing repeats until the queue is empty. The connection
    // keeps their order, so once the server logs the last one the earlier ones are in the log too.
    ASSERT_TRUE(test::PollUntil(
        [&] {
            connection->FlushSendQueue();
            return connection->QueuedPackets() == 0;
        },
        20000));
    ASSERT_TRUE(server.WaitForLine("world recv 48 3 000380", 30000));
    std::vector<std::string> received;
    for (const std::string& line : server.LogLines())
        if (line.rfind("world recv ", 0) == 0) received.push_back(line.substr(11));
    // The exact list also proves that the other calls sent nothing. The two long packets differ
    // only in the last byte: 87 for Bob, who has index 7, and 83 for Ada with index 3.
    EXPECT_EQ(received, (std::vector<std::string>{"41 3 000780", "100 11 8034120005030004000087",
                                                  "100 11 8034120005030004000083", "48 3 000380"}));
    EXPECT_EQ(walked.x, 1000) << "the walk towards the other player";
    EXPECT_EQ(walked.z, 2000);
}

TEST_F(SubjectInstructions, HighlightRadiusSwitchAndCursors)
{
    // It is built with nothing behind it; the highlight radius and switch need no scene.
    WorldManager worlds(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    run.worlds = &worlds;
    // A shrink on an idle manager ends at the next tick: the radius is already 0.
    EXPECT_EQ(run.Run("push_int 0\nop 463\nop 154\nreturn\n").ints, std::vector<int32_t>{0});
    // Mode 2 means shrinking and 1 growing. One tick takes 2 back to 0 because the radius has
    // nothing left to lose.
    EXPECT_EQ(worlds.highlightDistanceMode, 2);
    worlds.AdvanceHighlightDistance(0.02f);
    EXPECT_EQ(worlds.highlightDistanceMode, 0);
    EXPECT_EQ(run.Run("push_int 1\nop 463\nop 154\nreturn\n").ints, std::vector<int32_t>{1});
    EXPECT_EQ(worlds.highlightDistanceMode, 1);
    // The scripts' highlight switch starts on.
    EXPECT_EQ(run.Run("op 335\npush_int 0\nop 1042\nop 335\npush_int 5\nop 1042\nop 335\nreturn\n").ints,
              (std::vector<int32_t>{1, 0, 1}));
    // Switching on with 5 stores a 1, the same as the value the script read back.
    EXPECT_EQ(worlds.highlight.enable[1], 1);

    InterfaceManager interfaces(nullptr, nullptr);
    run.interfaces = &interfaces;
    EXPECT_FALSE(run.Run(Ops({42, 7}, 1679)).failed);
    EXPECT_EQ(interfaces.DefaultCursor(), 42);
    EXPECT_EQ(interfaces.DefaultCursorValue(), 7);
    EXPECT_FALSE(run.Run(Ops({3, 4}, 1294)).failed);
    EXPECT_EQ(interfaces.HeldCursorPair()[0], 3);
    EXPECT_EQ(interfaces.HeldCursorPair()[1], 4);
    // Both objects are local and end before the fixture's run does, so its pointers to them are
    // cleared.
    run.interfaces = nullptr;
    run.worlds = nullptr;
}

TEST_F(SubjectInstructions, NpcSubjectAndItsValues)
{
    auto npc = MakeNpc(5, world, {});
    npc->combatLevel = 42;
    npc->activeVariantId = 9;
    // Two rows of six values. 497 pushes the same position of both rows, so position 5 gives 6 and
    // 16.
    npc->customSlots[0] = {1, 2, 3, 4, 5, 6};
    npc->customSlots[1] = {11, 12, 13, 14, 15, 16};
    run.npcs[5] = npc;
    auto player = MakePlayer(7, "Ada");
    // An index without an NPC keeps the subject.
    const InstructionResult kept = run.RunWith("push_int 6\nop 1421\nop 724\nreturn\n", player);
    // The 0 says that no NPC has index 6. The name that follows is read through the player who was
    // the subject before.
    EXPECT_EQ(kept.ints, std::vector<int32_t>{0});
    EXPECT_EQ(kept.strings, std::vector<std::string>{"Ada"});
    EXPECT_EQ(run.Run("push_int 5\nop 1421\nop 792\nop 1126\nop 213\nop 1227\nreturn\n").ints,
              (std::vector<int32_t>{1, 0, 42, 9, 0}));
    // Until now the NPC had no definition, and 792 and 1227 both answered 0. With one, 792 answers
    // 1 and 1227 gives value140, which is 17.
    npc->baseType = std::make_shared<NpcType>(nullptr, 5);
    npc->baseType->name.Assign("Guard", 5);
    npc->baseType->value140 = 17;
    const InstructionResult typed = run.Run("push_int 5\nop 1421\nop 792\nop 1227\nop 1048\nreturn\n");
    EXPECT_EQ(typed.ints, (std::vector<int32_t>{1, 1, 17}));
    EXPECT_EQ(typed.strings, std::vector<std::string>{"Guard"});
    EXPECT_EQ(run.Run("push_int 5\nop 1421\npush_int 5\nop 497\nreturn\n").ints, (std::vector<int32_t>{1, 6, 16}));
    // Positions run from 0 to 5; these are the neighbours on both sides.
    for (int32_t bad : {-1, 6}) {
        EXPECT_TRUE(run.RunWith(Ops({bad}, 497), npc).failed) << bad;
    }
    // A player is a valid subject but not an NPC, and these instructions fail instead of answering
    // with a default.
    for (int32_t opcode : {1048, 1126, 213, 1227, 792}) {
        EXPECT_TRUE(run.RunWith(Ops({}, opcode), player).failed) << opcode;
    }
    EXPECT_TRUE(run.RunWith(Ops({0}, 497), player).failed);
}

// Builds a table through the real decoder. The record is the parent's id, the number of entries
// and then nine bytes per entry: a zero byte, the key and the value. Two entries take 4 + 18 = 22
// bytes. A parent of -1 means there is none.
std::shared_ptr<PropertyTable> Table(int32_t id, int16_t parent, const std::vector<std::pair<uint32_t, int32_t>>& entries)
{
    PacketT bytes(4 + 9 * entries.size());
    bytes.WriteI16(parent);
    bytes.WriteU16(uint16_t(entries.size()));
    for (const auto& [key, value] : entries) {
        bytes.WriteU8(0);
        bytes.WriteU32(key);
        bytes.WriteI32(value);
    }
    // Writing left the position at the end, and decoding reads from the current position.
    bytes.Seek(0);
    auto table = CreatePropertyTable();
    EXPECT_TRUE(table->Decode(id, bytes));
    return table;
}

TEST_F(SubjectInstructions, PropertyTablesAndTheScriptsOwnReport)
{
    // 'hello' is key 99162322 and the empty name key 0 (python3: h = 31 h + signed byte).
    run.tables.emplace_back(4, Table(4, -1, {{0, 7}, {99162322, 55}}));
    // Table 9 does not hold the key of hello itself, so finding 55 through it proves that the
    // parent is searched.
    run.tables.emplace_back(9, Table(9, 4, {{12, 3}}));
    // The parent is looked up in the list by id, so table 4 has to be in it already. Index 1 is
    // table 9.
    ASSERT_TRUE(run.tables[1].second->ResolveParent(run.tables));
    // 90 takes a fallback between the table and the name, while 700 takes no fallback, so its push
    // is left out. An extra value would stay on the stack and upset the comparison.
    const auto named = [&](int32_t table, int32_t fallback, const std::string& name, int32_t opcode) {
        return run.Run("push_int " + std::to_string(table) + "\n" +
                       (opcode == 90 ? "push_int " + std::to_string(fallback) + "\n" : std::string()) +
                       "push_string \"" + name + "\"\nop " + std::to_string(opcode) + "\nreturn\n");
    };
    EXPECT_EQ(named(9, -5, "hello", 90).ints, std::vector<int32_t>{55}) << "found in the parent";
    EXPECT_EQ(named(4, -5, "", 90).ints, std::vector<int32_t>{7});
    EXPECT_EQ(named(4, -5, "absent", 90).ints, std::vector<int32_t>{-5});
    // A missing table fails the script, yet the fallback is still pushed first. An absent name,
    // one line up, gives the same value without a failure.
    const InstructionResult missing = named(5, -5, "hello", 90);
    EXPECT_TRUE(missing.failed);
    EXPECT_EQ(missing.ints, std::vector<int32_t>{-5});
    EXPECT_EQ(named(9, 0, "hello", 700).ints, std::vector<int32_t>{1});
    EXPECT_EQ(named(9, 0, "absent", 700).ints, std::vector<int32_t>{0});
    const InstructionResult noTable = named(5, 0, "hello", 700);
    EXPECT_TRUE(noTable.failed);
    EXPECT_EQ(noTable.ints, std::vector<int32_t>{-1});
    // 286 tells whether a table has a parent, 1 for table 9 and 0 for table 4, and 821 gives the
    // parent's id.
    EXPECT_EQ(run.Run("push_int 9\nop 286\npush_int 4\nop 286\npush_int 9\nop 821\nreturn\n").ints,
              (std::vector<int32_t>{1, 0, 4}));
    EXPECT_TRUE(run.Run(Ops({5}, 286)).failed);
    EXPECT_TRUE(run.Run(Ops({5}, 821)).failed);

    // 128 reports at once, marked "S", and the script goes on.
    const InstructionResult reported = run.Run("push_string \"x\"\nop 128\npush_int 3\nreturn\n");
    // The report is raised while the script is running, and the 3 pushed after it still arrives.
    ASSERT_EQ(reported.reports.size(), 1u);
    EXPECT_EQ(reported.reports[0].rfind("S 1 128", 0), 0u) << reported.reports[0];
    EXPECT_TRUE(reported.reportFrames[0]);
    EXPECT_EQ(reported.ints, std::vector<int32_t>{3});
}

// 128's report goes through the client's error reporter to the loopback web server, marked "S",
// while the script goes on. It asks for flags 0: no native frames in the stored report, and the
// same report asked for again is sent again.
TEST(ScriptErrorReport, TheReportReachesTheWebServerAndTheScriptGoesOn)
{
    // Passes a report both to the base class, which keeps it in the run's result, and to the real
    // reporter. The test can then compare what the script produced with what the server stored.
    class ReportingRun final : public test::InstructionRun {
    public:
        void ReportScriptError(const char* text, const CallStackRecord* frames, int32_t flags) override
        {
            test::InstructionRun::ReportScriptError(text, frames, flags);
            this->flags.push_back(flags);
            reporter.Report(text, frames, flags);
        }
        std::vector<int32_t> flags;
        // Declared before the reporter, which is given its address.
        TestInfo info;
        ClientErrorReporter reporter{&info};
    };
    ReportServer server;
    ASSERT_GT(server.Port(), 0);
    ReportingRun run;
    // The address is known only once the server runs, and it must be set before the first report
    // is sent.
    run.info.base = server.Base();
    const InstructionResult r = run.Run("push_string \"x\"\nop 128\npush_int 3\nreturn\n");
    EXPECT_EQ(r.ints, std::vector<int32_t>{3});
    ASSERT_EQ(r.reports.size(), 1u);
    ASSERT_TRUE(server.WaitForFiles(1));
    std::string hex;
    // The decoded file shows the text as upper-case hex, so the expected text is converted the
    // same way. The bytes are read as unsigned, or one above 127 would be printed with extra F
    // digits.
    for (unsigned char c : r.reports[0]) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    EXPECT_EQ(r.reports[0].rfind("S ", 0), 0u) << r.reports[0];
    EXPECT_EQ(run.flags, std::vector<int32_t>{0});
    bool found = false;
    for (const std::string& line : ReportServer::Decode(server.Files()[0])) found = found || line == "text " + hex;
    EXPECT_TRUE(found) << "the stored report carries the script's text";

    // The identical script runs a second time. A reporter that dropped repeats would leave the
    // server with one file.
    EXPECT_EQ(run.Run("push_string \"x\"\nop 128\npush_int 3\nreturn\n").ints, std::vector<int32_t>{3});
    ASSERT_TRUE(server.WaitForFiles(2)) << "the repeated report is not held back";
    for (const std::string& file : server.Files()) {
        const std::vector<std::string> lines = ReportServer::Decode(file);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "frames 0"), lines.end()) << file;
    }
}

TEST_F(SubjectInstructions, LocalPlayerAppearanceEdits)
{
    // With no local player there is no appearance to edit, and the script fails although the
    // arguments are valid.
    for (const std::string& text :
         {Ops({2, 5}, 515), Ops({0, 5}, 1118), Ops({0, 5}, 499), Ops({1}, 1321), Ops({0, 5}, 338)}) {
        EXPECT_TRUE(run.Run(text).failed) << "no local player: " << text;
    }
    BodySlotDefaults slotDefaults;
    (void)slotDefaults.slotKinds.Resize(12, kArrayReallocate);
    for (size_t i = 0; i < 12; ++i) slotDefaults.slotKinds[i] = 0;
    AppearanceRecords records;
    // The records hold a pointer to slotDefaults, so both stay in this scope for the rest of the
    // test.
    records.slotDefaults = &slotDefaults;
    auto player = MakePlayer(3, "Ada");
    player->appearance = CreateCharacterAppearanceModel(records, nullptr, nullptr);
    std::array<uint8_t, 10> colours{};
    // Starts from twelve empty slots and ten zero colours with body type 1, so every later value
    // that is not empty comes from a script.
    player->appearance->SetAppearance(std::vector<CharacterAppearanceModel::Slot>(12),
                                      std::vector<std::shared_ptr<ItemCustomisation>>(12), colours, colours, 1, -1);
    run.localPlayer = player;
    CharacterAppearanceModel& look = *player->appearance;
    // Kit index 2 is slot 4 of the model; slots 9 and 2 both reach it.
    EXPECT_FALSE(run.Run(Ops({9, 21}, 515)).failed);
    EXPECT_EQ(look.slots[4].kitPartId, 21);
    EXPECT_FALSE(run.Run(Ops({2, 22}, 515)).failed);
    EXPECT_EQ(look.slots[4].kitPartId, 22);
    EXPECT_FALSE(run.Run(Ops({15, 23}, 515)).failed);
    EXPECT_EQ(look.slots[0].kitPartId, 23) << "kit index 7";
    // Slot numbers 16 and -1 are ignored without failing the script, unlike the bad indices at the
    // end of this test. The copy shows that nothing was written.
    const std::vector<CharacterAppearanceModel::Slot> before = look.slots;
    EXPECT_FALSE(run.Run(Ops({16, 24}, 515)).failed);
    EXPECT_FALSE(run.Run(Ops({-1, 24}, 515)).failed);
    EXPECT_EQ(look.slots, before);
    EXPECT_FALSE(run.Run(Ops({3, 300}, 1118)).failed);
    // The colour is kept in one byte, so 300 becomes 300 - 256 = 44.
    EXPECT_EQ(look.colours[3], 44);
    EXPECT_FALSE(run.Run(Ops({4, 7}, 499)).failed);
    EXPECT_EQ(look.secondaryColours[4], 7);
    EXPECT_FALSE(run.Run(Ops({2}, 1321)).failed);
    // 2 gives body type 0 and 1 gives 1. Starting from 1, the first call makes a real change that
    // the second turns back.
    EXPECT_EQ(look.bodyType, 0);
    EXPECT_FALSE(run.Run(Ops({1}, 1321)).failed);
    EXPECT_EQ(look.bodyType, 1);
    EXPECT_FALSE(run.Run(Ops({6, 4151}, 338)).failed);
    EXPECT_EQ(look.slots[6].wornItemId, 4151);
    EXPECT_FALSE(run.Run(Ops({6, -1}, 338)).failed);
    // -1 takes the worn item off again.
    EXPECT_EQ(look.slots[6].wornItemId, -1);
    // Outside the appearance's lists: the script fails and nothing is written.
    for (const std::string& text : {Ops({10, 5}, 1118), Ops({-1, 5}, 499), Ops({12, 5}, 338), Ops({-1, 5}, 338)}) {
        // There are ten colours and twelve slots, so 10 and 12 are the first indices past the end,
        // and -1 lies before the start.
        EXPECT_TRUE(run.Run(text).failed) << text;
    }
}

}  // namespace
}  // namespace mrv

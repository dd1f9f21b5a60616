// The target-marker slots: packets read into requests, the tick's creation, attachment and
// arrow aim, against hand-computed fields, parents and quaternions.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/WorldTick.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "core/container/Packet.h"

namespace mrv {
namespace {

// Takes a TargetMarkerModule along its whole path: packet bytes become a plan, the plan a pending
// request in a slot, and a tick turns the request into a marker and, when a model id is given, an
// arrow. FakeWorld supplies the local player, the scene and the models, while the NPC list and the
// player decoder hold the targets. A test takes one of these away to see a request wait, or moves
// a node to see an arrow or icon answer. Packets are written as hex strings whose spaces only part
// the fields; two digits make one byte.
PacketT Bytes(const std::string& hex)
{
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    PacketT packet(digits.size() / 2);
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        packet.Data()[i / 2] = uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16));
    return packet;
}

// The module has to cope with each part being absent, so a test can set the player to null, empty
// the scene or hold the models back on its own.
class FakeWorld final : public ITargetMarkerWorld {
public:
    SceneEntity* LocalPlayerEntity() override { return player; }
    std::shared_ptr<EntityWorld> CurrentScene() override { return scene; }
    // One built model per id, handed to every caller, as the client's loader does.
    std::shared_ptr<Model> LoadModel(int32_t id) override
    {
        // Noted before the ready check, so requests that get no model are counted as well.
        asked.push_back(id);
        if (!modelsReady) return nullptr;
        // A reference into the map, so the model made below is stored and the next caller gets the
        // same one.
        std::shared_ptr<Model>& model = built[id];
        if (!model) {
            model = std::make_shared<Model>();
            model->bounds = AABB({-100, 0, -100}, {100, 50, 100});
        }
        return model;
    }
    // Keeps a share of every model made for as long as the fake lives, whatever the arrows do with
    // theirs.
    std::map<int32_t, std::shared_ptr<Model>> built;
    SceneEntity* player = nullptr;
    std::shared_ptr<EntityWorld> scene;
    std::vector<int32_t> asked;
    bool modelsReady = false;
};

// A square whose ground lies at one height everywhere.
class FlatSquare final : public SquareGround {
public:
    int32_t GetTileFlags(int32_t, int32_t, int32_t) const override { return 0; }
    // Only the current tile data exists, and GetEntry has a single entry, at index 0.
    bool HasTileData(TileData which) const override { return which == kCurrent; }
    bool IsTileDataComplete(TileData which) const override { return which == kCurrent; }
    bool HasNoHeights(TileData) const override { return false; }
    // The same height for every tile, so an icon's expected height is 400 plus its own.
    int32_t GetHeight(TileData, int32_t, int32_t, int32_t, int32_t, int32_t) const override { return 400; }
    const TileDataEntry* GetEntry(TileData, int32_t index) const override { return index == 0 ? &entry : nullptr; }
    void AddTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void SubtractTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}

    TileDataEntry entry;
};

class TargetMarkerModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        local->node = new SceneNode(8);
        // Not 0, so that a marker taking over the player's level can be told from one left at 0.
        local->level = 1;
        world.player = local.get();
        world.scene = std::make_shared<EntityWorld>();
        world.scene->entityRoot = new SceneNode(8);
        // The module is given plain pointers to the world and both lists, which therefore have to
        // outlive it.
        module = std::make_unique<TargetMarkerModule>(&world, npcs.get(), players.get());
    }
    void TearDown() override
    {
        // The module goes before the lists and the player, because its markers and arrows hang
        // under their nodes. The registry goes after the last node.
        module.reset();
        npcs.reset();
        players.reset();
        local.reset();
        // The fixture made this root and deletes it itself, while the scene that leads to it is
        // still held.
        delete world.scene->entityRoot;
        world.scene.reset();
        SceneNodeRegistry::Destroy();
    }

    // The list keeps the NPC alive, so a caller may ignore the result. Only the list's key is set;
    // npc->index is left as it was.
    std::shared_ptr<NpcEntity> AddNpc(int32_t index, Vector3 position)
    {
        auto npc = std::make_shared<NpcEntity>();
        npc->node = new SceneNode(8);
        npc->node->SetPosition(position);
        EXPECT_TRUE(npcs->Add(index, npc));
        return npc;
    }

    std::shared_ptr<PlayerEntity> local = std::make_shared<PlayerEntity>();
    std::unique_ptr<NpcEntityList> npcs = std::make_unique<NpcEntityList>();
    std::unique_ptr<PlayerUpdateDecoder> players = std::make_unique<PlayerUpdateDecoder>();
    FakeWorld world;
    std::unique_ptr<TargetMarkerModule> module;
};

// The first byte holds the slot in its top three bits and the kind in the low five: 0x61 is 011
// 00001, slot 3 and kind 1, and 0xEA is 111 01010, slot 7 and kind 10. Kinds 2 to 6 all become
// target type 2 and differ only in the point of the tile: for tile (1, 2) the centre is 1 * 512 +
// 256 = 768 and 2 * 512 + 256 = 1280, the west edge has x 512 and the north edge z 1536.
TEST(TargetMarkerPacket, KindsFillTheRequestFields)
{
    struct Case {
        const char* name;
        const char* hex;
        bool request;
        // The values stand in the order slot, type, icon, arrow model, target index, blink rate,
        // level, x, y, z, range. A field the kind does not carry is expected at its default.
        TargetMarkerRequest want;
    } cases[] = {
        // slot 3 kind 1, frame 2, NPC 17, second 0x0102, model -1
        {"npc", "61 02 0011 0102 00000000 FFFFFFFF", true, {3, 1, 2, -1, 17, 0x0102, -1, 0, 0, 0, -1}},
        // slot 7 kind 10, player 5, second 6, model 300
        {"player", "EA 00 0005 0006 00000000 0000012C", true, {7, 10, 0, 300, 5, 6, -1, 0, 0, 0, -1}},
        // kind 4: level 1, tile (3200, 3201), height 9 * 8, tile value 0xABCD, model 42; east edge
        {"tile east edge", "04 01 01 0C80 0C81 09 ABCD 0000002A", true,
         {0, 2, 1, 42, -1, -1, 1, 3200 * 512 + 512, 72, 3201 * 512 + 256, 0xABCD}},
        // kind 2 centre, kind 3 west, kind 5 south, kind 6 north
        {"tile centre", "22 00 00 0001 0002 00 0000 FFFFFFFF", true, {1, 2, 0, -1, -1, -1, 0, 768, 0, 1280, 0}},
        {"tile west", "23 00 00 0001 0002 00 0000 FFFFFFFF", true, {1, 2, 0, -1, -1, -1, 0, 512, 0, 1280, 0}},
        {"tile south", "25 00 00 0001 0002 00 0000 FFFFFFFF", true, {1, 2, 0, -1, -1, -1, 0, 768, 0, 1024, 0}},
        {"tile north", "26 00 00 0001 0002 00 0000 FFFFFFFF", true, {1, 2, 0, -1, -1, -1, 0, 768, 0, 1536, 0}},
        // kind 7: the model only
        {"other kind", "27 03 01020304 00000000 00000000", true, {1, 7, 3, 0x01020304, -1, -1, -1, 0, 0, 0, -1}},
        {"clear", "A0 00 00000000 00000000 00000000", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketT in = Bytes(c.hex);
        TargetMarkerPlan plan;
        ASSERT_TRUE(TargetMarkerModule::ReadPacket(in, plan));
        // Every kind takes the same 14 bytes, the clear included, so what follows in a stream
        // stays aligned.
        EXPECT_EQ(in.position, 14u);
        // Worked out from the row's own first byte, which also covers the clear: 0xA0 >> 5 is slot
        // 5.
        EXPECT_EQ(plan.slot, int32_t(uint8_t(std::stoul(std::string(c.hex, 2), nullptr, 16)) >> 5));
        EXPECT_EQ(plan.hasRequest, c.request);
        if (!c.request) continue;
        const TargetMarkerRequest& r = plan.request;
        EXPECT_EQ(r.slot, c.want.slot);
        EXPECT_EQ(r.targetType, c.want.targetType);
        EXPECT_EQ(r.iconIndex, c.want.iconIndex);
        EXPECT_EQ(r.arrowModelId, c.want.arrowModelId);
        EXPECT_EQ(r.targetIndex, c.want.targetIndex);
        EXPECT_EQ(r.blinkRate, c.want.blinkRate);
        EXPECT_EQ(r.level, c.want.level);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.z, c.want.z);
        EXPECT_EQ(r.rangeTiles, c.want.rangeTiles);
    }
    // Twelve bytes, two short of the full length. The failed read must leave the position at the
    // start.
    PacketT cut = Bytes("61 02 0011 0102 00000000 FFFF");
    TargetMarkerPlan plan;
    EXPECT_FALSE(TargetMarkerModule::ReadPacket(cut, plan));
    EXPECT_EQ(cut.position, 0u);
}

TEST_F(TargetMarkerModuleTest, ANpcRequestWaitsUntilTheNpcExists)
{
    PacketT in = Bytes("61 02 0011 0102 00000000 FFFFFFFF");
    TargetMarkerPlan plan;
    ASSERT_TRUE(TargetMarkerModule::ReadPacket(in, plan));
    module->Apply(plan);
    EXPECT_EQ(module->Request(3).slot, 3);

    module->Tick();
    EXPECT_EQ(module->Marker(3), nullptr) << "NPC 17 is not in the list";
    EXPECT_EQ(module->Request(3).slot, 3) << "still pending";

    std::shared_ptr<NpcEntity> npc = AddNpc(17, {1000, 0, 2000});
    module->Tick();
    TargetIconEntity* marker = module->Marker(3);
    ASSERT_NE(marker, nullptr);
    // A slot of -1 marks the request as used up, so later ticks do not make the marker again.
    EXPECT_EQ(module->Request(3).slot, -1);
    EXPECT_EQ(marker->node->GetParent(), npc->node);
    EXPECT_EQ(marker->kind, kEntityMarker);
    EXPECT_EQ(marker->level, 1) << "the local player's level for -1";
    EXPECT_EQ(marker->iconIndex, 2);
    EXPECT_EQ(marker->blinkRate, 0x0102);
    EXPECT_EQ(module->Arrow(3), nullptr) << "model -1: no arrow";
    EXPECT_TRUE(marker->IsVisible()) << "shown while its node hangs under the target";
    EXPECT_FALSE(marker->placed);
    EXPECT_EQ(marker->iconImage, nullptr);

    // The NPC's node is replaced: the marker is hung under the new one on the next tick.
    marker->node->RemoveFromParent();
    EXPECT_FALSE(marker->IsVisible());
    // No request is pending any more; this tick works on the marker that already exists.
    module->Tick();
    EXPECT_EQ(marker->node->GetParent(), npc->node);
    EXPECT_TRUE(marker->IsVisible());
}

TEST_F(TargetMarkerModuleTest, WithoutLocalPlayerOrSceneRequestsStayPending)
{
    world.player = nullptr;
    TargetMarkerRequest tile;
    tile.targetType = kTargetTile;
    // SetRequest returns the slot it filled. The request itself needs no slot number set
    // beforehand.
    ASSERT_EQ(module->SetRequest(0, tile), 0);
    module->Tick();
    EXPECT_EQ(module->Marker(0), nullptr);
    world.player = local.get();
    // Holds the scene while the world has none, so the same entity root can be put back below.
    std::shared_ptr<EntityWorld> scene = world.scene;
    world.scene.reset();
    module->Tick();
    EXPECT_EQ(module->Marker(0), nullptr);
    EXPECT_EQ(module->Request(0).slot, 0);
    world.scene = scene;
    module->Tick();
    ASSERT_NE(module->Marker(0), nullptr);
    // A tile has no entity to hang under, so its marker goes under the scene's root.
    EXPECT_EQ(module->Marker(0)->node->GetParent(), scene->entityRoot);
    // The slots run from 0 to 7, and the first number past them is refused with -1.
    EXPECT_EQ(module->SetRequest(8, tile), -1);
}

TEST_F(TargetMarkerModuleTest, ArrowModelMinusOneKeepsTheSlotsArrow)
{
    world.modelsReady = false;
    PacketT first = Bytes("04 01 01 0C80 0C81 09 ABCD 0000002A");
    TargetMarkerPlan plan;
    ASSERT_TRUE(TargetMarkerModule::ReadPacket(first, plan));
    module->SetRequest(plan.slot, plan.request);
    module->Tick();
    TargetArrowEntity* arrow = module->Arrow(0);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->kind, kEntityTargetArrow);
    // The marker stands at the target, but the arrow hangs on the local player and points from
    // there.
    EXPECT_EQ(arrow->node->GetParent(), local->node);
    // The model was asked for although none was ready. The arrow is made without one and stays
    // hidden.
    EXPECT_EQ(world.asked, (std::vector<int32_t>{42}));
    EXPECT_EQ(arrow->modelId, 42);
    EXPECT_EQ(arrow->rangeTiles, 0xABCD);
    EXPECT_FALSE(arrow->IsVisible()) << "no model yet";
    const TargetIconEntity* firstMarker = module->Marker(0);
    EXPECT_EQ(firstMarker->node->GetPosition(), (Vector3{3200 * 512 + 512, 72, 3201 * 512 + 256}));

    // Same slot, no arrow model: a new marker, the old arrow stays.
    TargetMarkerRequest again = plan.request;
    // Here -1 means "leave the arrow as it is". Only ClearSlot or a state change empties the
    // arrow's slot in these tests.
    again.arrowModelId = -1;
    module->SetRequest(0, again);
    world.modelsReady = true;
    module->Tick();
    EXPECT_EQ(module->Arrow(0), arrow);
    ASSERT_TRUE(arrow->model) << "loaded on the tick once ready";
    // The first 42 is the request that got nothing, the second the one that succeeded.
    EXPECT_EQ(world.asked, (std::vector<int32_t>{42, 42}));
    EXPECT_TRUE(arrow->IsVisible());
    module->Tick();
    EXPECT_EQ(world.asked.size(), 2u) << "not asked again once loaded";

    // Removal drops the model and takes the arrow off the player; the slot's clear after it
    // finds nothing more to detach.
    const std::weak_ptr<Model> model = arrow->model;
    // The fake still holds the model it handed out for id 42, so the weak pointer can expire here
    // only because the arrow has a copy of its own.
    arrow->OnRemove();
    EXPECT_TRUE(model.expired());
    EXPECT_FALSE(arrow->IsVisible());
    EXPECT_EQ(arrow->node->GetParent(), nullptr);
    EXPECT_EQ(local->node->ChildCount(), 0u);
    module->ClearSlot(0);
    EXPECT_EQ(module->Marker(0), nullptr);
    EXPECT_EQ(module->Arrow(0), nullptr);
    EXPECT_EQ(local->node->ChildCount(), 0u);
}

TEST_F(TargetMarkerModuleTest, AnArrowCancelsItsParentsTurnForATargetAlongZ)
{
    // The local player faces 90 degrees about the up axis; the NPC is straight along +z.
    const float h = std::sqrt(0.5f);
    local->node->SetPosition({1000, 0, 1000});
    // A turn by 90 degrees about y is (0, sin 45, 0, cos 45), and both of those are h.
    local->node->SetRotation({0, h, 0, h});
    AddNpc(4, {1000, 0, 3000});
    TargetMarkerRequest request;
    request.targetType = kTargetNpc;
    request.targetIndex = 4;
    request.arrowModelId = 9;
    module->SetRequest(2, request);
    module->Tick();
    // The first tick makes the marker and the arrow; the aim is checked after a second one, which
    // starts with both in place.
    module->Tick();
    TargetArrowEntity* arrow = module->Arrow(2);
    ASSERT_NE(arrow, nullptr);
    // Parent row 0 is (0, 0, -1): a = atan2(-1, 0) = -90 degrees, plus atan2(0, 2000) = 0.
    const Quaternion q = arrow->node->GetRotation();
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    // The turn by -90 degrees has the same w as the player's and the opposite y, so the two cancel
    // out.
    EXPECT_NEAR(q.y, -h, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
    EXPECT_NEAR(q.w, h, 1e-6f);
    // Together they face the world's +z: the arrow's world x axis is the world's.
    const Matrix4x4& m = arrow->node->GetWorldTransform();
    EXPECT_NEAR(m(0, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(m(0, 2), 0.0f, 1e-5f);

    // A tile target at +x of the player: atan2(1000, 0) = +90 degrees on top of the -90.
    TargetMarkerRequest tile;
    tile.targetType = kTargetTile;
    tile.arrowModelId = 9;
    // Seen from the player at (1000, 1000) this lies at dx = 1000, dz = 0.
    tile.x = 2000;
    tile.z = 1000;
    module->SetRequest(5, tile);
    module->Tick();
    module->Tick();
    const Quaternion t = module->Arrow(5)->node->GetRotation();
    // +90 and -90 add up to no turn, which is the quaternion (0, 0, 0, 1).
    EXPECT_NEAR(t.y, 0.0f, 1e-6f);
    EXPECT_NEAR(t.w, 1.0f, 1e-6f);
}

// Two arrows of one model id each draw in their own direction: each holds its own model.
TEST_F(TargetMarkerModuleTest, ArrowsOfOneModelIdKeepTheirOwnTransforms)
{
    local->node->SetPosition({1000, 0, 1000});
    world.modelsReady = true;
    TargetMarkerRequest east;
    east.targetType = kTargetTile;
    east.arrowModelId = 7;
    east.x = 2000;
    east.z = 1000;
    // A copy of the first request with only the position changed, so both arrows ask for model 7.
    TargetMarkerRequest north = east;
    north.x = 1000;
    north.z = 2000;
    module->SetRequest(0, east);
    module->SetRequest(1, north);
    module->Tick();
    module->Tick();
    TargetArrowEntity* toEast = module->Arrow(0);
    TargetArrowEntity* toNorth = module->Arrow(1);
    ASSERT_NE(toEast, nullptr);
    ASSERT_NE(toNorth, nullptr);
    ASSERT_TRUE(toEast->model);
    ASSERT_TRUE(toNorth->model);
    // The loader hands the same model to both, so each arrow has to make its own copy.
    EXPECT_NE(toEast->model.get(), toNorth->model.get());
    // Update writes the arrow's transform into its model. Both run before anything is compared,
    // since with a shared model the second would overwrite the first.
    toEast->Update(0, 0, Matrix4x4::Identity());
    toNorth->Update(0, 0, Matrix4x4::Identity());
    // East: atan2(1000, 0) = 90 degrees about up, x axis (0, 0, -1), z axis (1, 0, 0).
    // North: atan2(0, 1000) = 0, the world's axes. Both stand at the player on missing ground.
    const struct {
        const char* name;
        TargetArrowEntity* arrow;
        // The x and z parts of matrix row 0 (the x axis) and of row 2 (the z axis).
        float x0, x2, z0, z2;
    } cases[] = {{"east", toEast, 0, -1, 1, 0}, {"north", toNorth, 1, 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix4x4& m = c.arrow->model->worldTransform;
        EXPECT_NEAR(m(0, 0), c.x0, 1e-5f);
        EXPECT_NEAR(m(0, 2), c.x2, 1e-5f);
        EXPECT_NEAR(m(2, 0), c.z0, 1e-5f);
        EXPECT_NEAR(m(2, 2), c.z2, 1e-5f);
        // Elements 12 to 14 hold the translation, here the player's own position.
        EXPECT_FLOAT_EQ(m.m[12], 1000.0f);
        EXPECT_FLOAT_EQ(m.m[14], 1000.0f);
    }
}

TEST_F(TargetMarkerModuleTest, PlayersByIndexOtherKindsAndStateChanges)
{
    auto other = std::make_shared<PlayerEntity>();
    other->node = new SceneNode(8);
    ASSERT_TRUE(players->Set(12, other));
    TargetMarkerRequest player;
    player.targetType = kTargetPlayer;
    player.targetIndex = 12;
    player.arrowModelId = 3;
    module->SetRequest(1, player);
    TargetMarkerRequest none;
    none.targetType = kTargetPlayer;
    none.targetIndex = -1;
    module->SetRequest(2, none);
    TargetMarkerRequest odd;
    // None of the NPC, player and tile kinds.
    odd.targetType = 7;
    module->SetRequest(4, odd);
    module->Tick();
    ASSERT_NE(module->Marker(1), nullptr);
    EXPECT_EQ(module->Marker(1)->node->GetParent(), other->node);
    EXPECT_EQ(module->Marker(2), nullptr) << "player -1 counts as absent";
    ASSERT_NE(module->Marker(4), nullptr) << "another kind makes a marker";
    EXPECT_EQ(module->Marker(4)->node->GetParent(), nullptr) << "that hangs nowhere";

    // Set after the tick, so it is still pending when the state changes. The request in slot 2 is
    // pending too, because its player was never found.
    module->SetRequest(6, player);
    module->OnMainStateChange(30, 10);
    for (int32_t i = 0; i < TargetMarkerModule::kSlots; ++i) {
        EXPECT_EQ(module->Marker(i), nullptr) << i;
        EXPECT_EQ(module->Arrow(i), nullptr) << i;
    }
    EXPECT_EQ(module->Request(6).slot, 6) << "pending requests stay";
    EXPECT_EQ(module->Request(2).slot, 2);
    // The player outlives the marker made for it, so the marker's node must be taken off the
    // player's.
    EXPECT_EQ(other->node->ChildCount(), 0u);
}

// The NPC the tick hands its update word to.
class WordNpc final : public NpcEntity {
public:
    bool TickUpdate(int32_t tick, bool flag, uint64_t flags) override
    {
        // The word is kept before the base class runs, and the update then goes on as for a plain
        // NPC.
        words.push_back(flags);
        return NpcEntity::TickUpdate(tick, flag, flags);
    }
    std::vector<uint64_t> words;
};

TEST_F(TargetMarkerModuleTest, OnlyAnNpcMarkerOfItsIndexSetsTheNpcsMarkedBit)
{
    auto marked = std::make_shared<WordNpc>();
    auto plain = std::make_shared<WordNpc>();
    // Both NPCs are set up alike, so a difference in their words can come only from the markers.
    for (auto& [index, npc] : {std::pair{17, marked}, std::pair{12, plain}}) {
        npc->node = new SceneNode(8);
        npc->index = uint32_t(index);
        ASSERT_TRUE(npcs->Add(index, npc));
        // This test runs the whole world tick and lists the index as well. The tests using AddNpc
        // call only the module's own Tick and do without this.
        ASSERT_TRUE(npcs->AppendIndex(index));
    }
    // A player marker on index 12 marks no NPC; an NPC marker on 17 does once it exists.
    auto player = std::make_shared<PlayerEntity>();
    player->node = new SceneNode(8);
    // Player 12 has the same number as the plain NPC, so comparing the index without the target
    // type would mark the wrong one.
    ASSERT_TRUE(players->Set(12, player));
    TargetMarkerRequest onPlayer;
    onPlayer.targetType = kTargetPlayer;
    onPlayer.targetIndex = 12;
    module->SetRequest(1, onPlayer);
    TargetMarkerRequest onNpc;
    onNpc.targetType = kTargetNpc;
    onNpc.targetIndex = 17;
    module->SetRequest(6, onNpc);

    WorldViewModule view;
    WorldTickParts parts;
    parts.view = &view;
    parts.npcs = npcs.get();
    parts.players = players.get();
    parts.markers = module.get();
    // First tick: the NPC walk runs before the markers' step makes the markers.
    WorldTick(parts, 1, 0);
    ASSERT_NE(module->Marker(6), nullptr);
    ASSERT_NE(module->Marker(1), nullptr);
    WorldTick(parts, 2, 0);
    // One word per world tick: words[0] is from before the markers were made, words[1] from after.
    ASSERT_EQ(marked->words.size(), 2u);
    ASSERT_EQ(plain->words.size(), 2u);
    EXPECT_EQ(marked->words[0] & kWordMarkedNpc, 0u);
    EXPECT_EQ(marked->words[1] & kWordMarkedNpc, kWordMarkedNpc);
    EXPECT_EQ(plain->words[1] & kWordMarkedNpc, 0u);
    EXPECT_TRUE(NpcHasTargetMarker(module.get(), 17));
    EXPECT_FALSE(NpcHasTargetMarker(module.get(), 12));
    // Without a module the answer is no, not a failure.
    EXPECT_FALSE(NpcHasTargetMarker(nullptr, 17));
    module->ClearSlot(6);
    EXPECT_FALSE(NpcHasTargetMarker(module.get(), 17));
}

TEST_F(TargetMarkerModuleTest, ArrowsDrawOnlyFarFromTheirCharacterAndWithinTheRangeOfAPosition)
{
    // The player (and its arrows) at (1000, 0, 1000); NPC 4 placed per case.
    local->node->SetPosition({1000, 0, 1000});
    std::shared_ptr<NpcEntity> npc = AddNpc(4, {1000, 0, 1000});
    TargetMarkerRequest request;
    request.targetType = kTargetNpc;
    request.targetIndex = 4;
    request.arrowModelId = 9;
    module->SetRequest(0, request);
    TargetMarkerRequest tile;
    tile.targetType = kTargetTile;
    tile.arrowModelId = 9;
    tile.x = 1000;
    tile.z = 1000;
    tile.rangeTiles = 2;
    module->SetRequest(1, tile);
    // The struct is changed and used again, which works because SetRequest keeps a copy: slot 1
    // still has range 2.
    tile.rangeTiles = -1;
    module->SetRequest(2, tile);
    TargetMarkerRequest nobody;
    nobody.targetType = kTargetPlayer;
    nobody.targetIndex = -1;
    nobody.arrowModelId = 9;
    module->SetRequest(3, nobody);
    module->Tick();
    TargetArrowEntity* toNpc = module->Arrow(0);
    TargetArrowEntity* inRange = module->Arrow(1);
    TargetArrowEntity* anyRange = module->Arrow(2);
    ASSERT_NE(toNpc, nullptr);
    ASSERT_NE(inRange, nullptr);
    ASSERT_NE(anyRange, nullptr);
    EXPECT_EQ(toNpc->owner, module.get());
    EXPECT_EQ(module->Arrow(3), nullptr) << "player -1: the request stays pending";

    // NPC offsets: 600 units away or more in the ground plane (squared 360000) is drawn.
    const struct {
        float dx, dz;
        bool drawn;
    } npcCases[] = {{599, 0, false}, {600, 0, true}, {0, -600, true}, {400, 400, false}, {400, 500, true}};
    // The straight distance counts here, not each axis: 400 and 400 give 320000, below 360000 and
    // hidden, while 400 and 500 give 410000 and are drawn.
    for (const auto& c : npcCases) {
        npc->node->SetPosition({1000 + c.dx, 0, 1000 + c.dz});
        npc->node->MarkDirty(kNodePositionChanged);
        EXPECT_EQ(toNpc->InDrawRange(), c.drawn) << c.dx << "," << c.dz;
    }
    // The arrow itself stays in its slot. It only has nothing left to point at.
    npcs->Erase(4);
    EXPECT_FALSE(toNpc->InDrawRange()) << "no NPC: nothing";

    // Range 2 tiles = 1024 units on each axis around (1000, 1000); -1 never hides.
    const struct {
        float px, pz;
        bool drawn;
    } tileCases[] = {{1000, 1000, true}, {2024, 1000, true}, {2025, 1000, false}, {1000, -24, true},
                     {1000, -25, false}, {5000, 5000, false}};
    // This time the player moves and the tile stays. The limit itself is still in range: 2024 -
    // 1000 = 1024 is drawn and 1025 is not, and likewise -24 and -25 on the other axis.
    for (const auto& c : tileCases) {
        local->node->SetPosition({c.px, 0, c.pz});
        local->node->MarkDirty(kNodePositionChanged);
        EXPECT_EQ(inRange->InDrawRange(), c.drawn) << c.px << "," << c.pz;
        EXPECT_TRUE(anyRange->InDrawRange()) << c.px << "," << c.pz;
    }

    // The model stands at the node (on flat or missing ground its axes stay the node's).
    world.modelsReady = true;
    // The arrows were made while no model was ready; this tick gives them theirs.
    module->Tick();
    ASSERT_TRUE(anyRange->model);
    local->node->SetPosition({1500, 20, 700});
    local->node->MarkDirty(kNodePositionChanged);
    anyRange->Update(0, 0, Matrix4x4::Identity());
    const Matrix4x4& m = anyRange->model->worldTransform;
    EXPECT_FLOAT_EQ(m.m[12], 1500.0f);
    EXPECT_FLOAT_EQ(m.m[13], 20.0f);
    EXPECT_FLOAT_EQ(m.m[14], 700.0f);
}

TEST_F(TargetMarkerModuleTest, IconsArePlacedOnTheGroundAndBlinkByTheirRules)
{
    AddNpc(4, {0, 0, 0});
    TargetMarkerRequest onNpc;
    onNpc.targetType = kTargetNpc;
    onNpc.targetIndex = 4;
    module->SetRequest(0, onNpc);
    TargetMarkerRequest tile;
    tile.targetType = kTargetTile;
    tile.x = 768;
    tile.y = 72;
    tile.z = 1280;
    tile.rangeTiles = 2;
    module->SetRequest(1, tile);
    module->Tick();
    TargetIconEntity* npcIcon = module->Marker(0);
    TargetIconEntity* tileIcon = module->Marker(1);
    ASSERT_NE(npcIcon, nullptr);
    ASSERT_NE(tileIcon, nullptr);
    // The icon leads back to its module through owner, as the arrows do.
    EXPECT_EQ(tileIcon->owner, module.get());

    // An NPC icon is placed as it is; a position waits for its ground, then stands on it.
    EXPECT_TRUE(npcIcon->Place());
    EXPECT_TRUE(npcIcon->placed);
    EXPECT_FALSE(tileIcon->Place()) << "no ground yet";
    EXPECT_FALSE(tileIcon->placed);
    // A Place that fails leaves the node at the request's own height.
    EXPECT_EQ(tileIcon->node->GetPosition(), (Vector3{768, 72, 1280}));
    // A grid of the single square (0, 0), which holds the icon's tile: 768 / 512 = 1 and 1280 /
    // 512 = 2.
    world.scene->SetGridBounds(0, 0, 0, 0);
    *world.scene->MutableCell(0, 0) = {std::make_shared<FlatSquare>(), ArchiveStatus::Ready};
    world.scene->squaresInRange.push_back({0, 0, 1});
    EXPECT_TRUE(tileIcon->Place());
    EXPECT_EQ(tileIcon->node->GetPosition(), (Vector3{768, 400 + 72, 1280})) << "ground 400 plus the height";

    // NPC blink: F = 50 ticks x 1000 / rate, shown while tick mod (F & ~1) < F / 2.
    const struct {
        int32_t rate, tick;
        bool shown;
    } blinkCases[] = {
        {0, 37, true},                                         // steady
        {1000, 0, true}, {1000, 24, true}, {1000, 25, false}, {1000, 49, false}, {1000, 50, true},  // F 50
        {4545, 4, true}, {4545, 5, false}, {4545, 9, false}, {4545, 10, true},  // F 11, cycle 10, half 5
        {30000, 1, true},                                                        // F 1: no cycle, steady
    };
    // F is a whole-number division: 50000 / 4545 = 11, so the cycle is 11 & ~1 = 10 and the shown
    // part 11 / 2 = 5, ticks 0 to 4. At rate 30000 F is 1 and the cycle would be 0, which cannot
    // divide the tick, so the icon stays on. Rate 0 cannot be divided by either.
    for (const auto& c : blinkCases) {
        npcIcon->blinkRate = c.rate;
        // An NPC icon needs no player position, so null is passed.
        EXPECT_EQ(npcIcon->ShownAt(c.tick, nullptr), c.shown) << c.rate << " at " << c.tick;
    }

    // A position shows for ticks 0..9 of 20, within 2 tiles (1024 units) on both axes.
    const Vector3 near{768 + 1024, 0, 1280}, far{768 + 1025, 0, 1280};
    const struct {
        int32_t tick;
        const Vector3* player;
        int32_t range;
        bool shown;
    } tileCases[] = {{0, &near, 2, true},  {9, &near, 2, true},   {10, &near, 2, false}, {19, &near, 2, false},
                     {20, &near, 2, true}, {3, &far, 2, false},   {3, nullptr, 2, false}, {3, &far, -1, true},
                     {15, &far, -1, false}};
    // A distance of exactly 1024 still shows and 1025 does not. With a range set, a null player
    // hides the icon. Range -1 drops the distance test but not the blinking, so tick 15 stays
    // hidden.
    for (const auto& c : tileCases) {
        tileIcon->rangeTiles = c.range;
        EXPECT_EQ(tileIcon->ShownAt(c.tick, c.player), c.shown) << c.tick << " range " << c.range;
    }
    // Player icons never blink.
    npcIcon->targetType = kTargetPlayer;
    npcIcon->blinkRate = 1000;
    // Tick 25 at rate 1000 was hidden for the NPC above, so only the target type can make the
    // difference.
    EXPECT_TRUE(npcIcon->ShownAt(25, nullptr));
}

}  // namespace
}  // namespace mrv

// The world object packets from the loopback game server over a ciphered world connection:
// scenery animation, projectiles, spot effects, NPC animations, model release, path overlays,
// the environment override and the scene lights; and the override block's decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "client/scene/world/EnvironmentOverride.h"
#include "client/handlers/tests/WorldPacketsSupport.h"
#include "client/scene/SceneEntity.h"

namespace mrv {
namespace {

using test::WorldPacketsTest;
// Sends world object packets through their handlers and compares what arrives with values worked
// out by hand. Serve runs script lines, where encode takes field values and packet takes the body
// in hex; Run passes one body straight in and returns its status. Results are read from the loc
// request queue, the recording world objects, the player and NPC lists or the world's environment
// override. Cut bodies must fail and leave earlier results as they were. The override block's
// decoder is also tested alone, on a plain packet buffer.
constexpr float kQuarterPi = float(std::numbers::pi / 4.0);

TEST_F(WorldPacketsTest, LocAnimationPlacementShapeClassAndTicks)
{
    // Placement -1; shape byte 5F (shape 23, rotation 3, class 0); then level 1 tile (3, 2)
    // with shape byte 60 (shape 24, class 1); then DF, whose bit 7 has no room for a transform.
    ASSERT_TRUE(Serve("encode 48 0 -1 0x5F 7\n"
                      "encode 48 5 0x1000C002 0x60 0x01020304\n"
                      "encode 48 0 0 0xDF 9\n"));
    // The placement packs level << 28 | x << 14 | z, so 0x1000C002 is level 1, x 3, z 2. The shape
    // byte holds the rotation in bits 0-1 and the shape in bits 2-6: 0x5F is 23 << 2 | 3, and 0xDF
    // reads the same once bit 7 is left out.
    ASSERT_EQ(queue.Queue().size(), 3u);
    struct Want {
        int32_t level, x, z, shape, rotation, classFlag, sequence, parameter;
    } want[] = {{-1, 0, 0, 23, 3, 0, 7, 0}, {1, 3, 2, 24, 0, 1, 0x01020304, 5}, {0, 0, 0, 23, 3, 0, 9, 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const LocRequest& r = *queue.Queue()[i];
        EXPECT_EQ(r.kind, LocRequestKind::Change);
        // Placement -1 is not unpacked into bit fields: it gives level -1 with x and z 0.
        EXPECT_EQ(r.level, want[i].level);
        EXPECT_EQ(r.x, want[i].x);
        EXPECT_EQ(r.z, want[i].z);
        EXPECT_EQ(r.shape, want[i].shape);
        EXPECT_EQ(r.rotation, want[i].rotation);
        EXPECT_EQ(r.classFlag, want[i].classFlag);
        // The packet names a place and a sequence but no loc, so the id stays -1.
        EXPECT_EQ(r.locId, -1);
        EXPECT_EQ(r.animationId, want[i].sequence);
        EXPECT_EQ(r.animationParam, want[i].parameter);
        EXPECT_EQ(r.syncTick, kSyncTick);
        EXPECT_EQ(r.clientTick, kTick);
        EXPECT_FALSE(r.hasTransform);
        EXPECT_EQ(r.transform, LocTransform{});
    }
}

TEST_F(WorldPacketsTest, LocAnimationRequestBeyondThePoolComesFromTheHeap)
{
    if (LocRequestPools::kPlain) GTEST_SKIP() << "pools hand out heap blocks in this build";
    // The pool is a shared instance, so the loop below fills it from whatever is live already
    // instead of counting up from zero.
    SharedObjectPool<LocRequest>& pool = LocRequestPools::Instance().Requests();
    std::vector<std::shared_ptr<LocRequest>> held;
    while (pool.PooledLive() < LocRequestPools::kRequestCapacity)
        held.push_back(CreateLocRequest(LocRequestKind::Add, 1, -1, {0, 1, 1}, {}, false));
    ASSERT_TRUE(Serve("encode 48 0 0 0 1\n"));
    ASSERT_EQ(queue.Queue().size(), 1u);
    EXPECT_FALSE(pool.InPool(queue.Queue()[0].get())) << "the 129th live request";
    // Dropping the last held pointer frees one pooled block, and the next request must take it
    // rather than go to the heap.
    held.pop_back();
    EXPECT_EQ(&Run(48, "80 00000000 00 00000000"), &HandlerStatus::Handled);
    EXPECT_TRUE(pool.InPool(queue.Queue()[1].get()));
    // One byte short of the body above: it fails and queues nothing.
    EXPECT_EQ(&Run(48, "80 00000000 00 000000"), &HandlerStatus::Failed);
    EXPECT_EQ(queue.Queue().size(), 2u);
}

TEST_F(WorldPacketsTest, ProjectileFieldsHeightsSlopesAndNoGraphic)
{
    // Fields: end cycle, dx, graphic, flags, source, source x, level, start height, dz, target,
    // slope, end height, start offset, start cycle, source z.
    ASSERT_TRUE(Serve("encode 53 10 1 100 2 0x020003 40 1 3 -1 0x010004 64 2 5 6 50\n"
                      "encode 53 0 -3 7 1 0 8 0 3 2 0 255 0 0 0 9\n"
                      "encode 53 0 0 0xFFFF 0 0 0 0 0 0 0 0 0 0 0 0\n"));
    // Three packets give two spawns, since graphic 0xFFFF means none.
    ASSERT_EQ(objects.projectiles.size(), 2u);
    const ProjectileSpawn& a = objects.projectiles[0];
    EXPECT_EQ(a.graphicId, 100);
    EXPECT_EQ(a.endCycle, 10);
    EXPECT_EQ(a.startCycle, 6);
    EXPECT_EQ(a.sourceEntity, 0x020003);
    EXPECT_EQ(a.targetEntity, 0x010004);
    // Bit 0 of the flags is follow the ground and bit 1 the fine start height; flags 2 sets only
    // the second.
    EXPECT_FALSE(a.followGround);
    EXPECT_EQ(a.startHeight, 12) << "fine start height: x 4";
    // The end height is in steps of 16 (2 x 16 = 32), even when the start height is fine.
    EXPECT_EQ(a.endHeight, 32);
    // The start offset is in steps of 4: 5 x 4 = 20.
    EXPECT_EQ(a.startOffset, 20);
    EXPECT_EQ(a.slope, 64);
    EXPECT_EQ(a.level, 1);
    EXPECT_EQ(a.sourceX, 40 * 256);
    EXPECT_EQ(a.sourceZ, 50 * 256);
    // dx and dz are signed steps from the source in the same 256-unit half tiles: 40 + 1 = 41 and
    // 50 - 1 = 49.
    EXPECT_EQ(a.targetX, 41 * 256);
    EXPECT_EQ(a.targetZ, 49 * 256);
    const ProjectileSpawn& b = objects.projectiles[1];
    EXPECT_TRUE(b.followGround);
    EXPECT_EQ(b.startHeight, 48) << "coarse start height: x 16";
    EXPECT_EQ(b.slope, -1) << "a slope byte decoding to 255 is no slope";
    EXPECT_EQ(b.targetX, 5 * 256);
    EXPECT_EQ(b.targetZ, 11 * 256);
    EXPECT_EQ(&Run(53, "00"), &HandlerStatus::Failed);
    EXPECT_EQ(objects.projectiles.size(), 2u);
}

TEST_F(WorldPacketsTest, SpotEffectTargetsPlayersNpcsAndTiles)
{
    auto player = std::make_shared<PlayerEntity>();
    player->level = 2;
    ASSERT_TRUE(players.Set(5, player));
    auto npc = std::make_shared<NpcEntity>();
    npc->level = 1;
    ASSERT_TRUE(npcs.Add(9, npc));
    // The flag sits on level 1 for both tiles, also for the one that is targeted on level 3.
    objects.tileFlags[{1, 10, 20}] = 2;
    objects.tileFlags[{1, 11, 20}] = 2;
    // Each level has its own height, so the y of an effect shows which level's ground was used.
    objects.groundByLevel = {{0, 100}, {1, 300}, {2, 500}, {3, 700}};
    // Player 5 with bits 16-28 set; NPC 9 with bits 16-28 set; an absent NPC; tile (0, 0) on
    // level 0; -1; a bridge tile on level 1; the same flag under a level-3 tile; a removal.
    const uint32_t bridge = 1u << 30 | 1u << 28 | 10u << 14 | 20u;
    // Bit 30 marks a tile target; level 3 is in bits 28-29, x 11 from bit 14 and z 20 in the low
    // bits.
    const uint32_t top = 1u << 30 | 3u << 28 | 11u << 14 | 20u;
    ASSERT_TRUE(Serve("encode 109 0x1FFF0005 0x82 3 0x1234 100 5\n"
                      "encode 109 0x3FFF0009 0x01 4 7 0 0\n"
                      "encode 109 0x20000008 0 0 7 0 0\n"
                      "encode 109 0x40000000 0 0 8 10 0\n"
                      "encode 109 -1 0 0 9 10 0\n"
                      "encode 109 " + std::to_string(bridge) + " 3 0 10 10 2\n"
                      "encode 109 " + std::to_string(top) + " 0 0 11 10 0\n"
                      "encode 109 0x40000000 0 0 0xFFFF 0 0\n"));
    // The NPC index 8 is not in the list, so its packet leaves no effect. For the other two only
    // the low 16 bits pick the entity: 0x3FFF0009 is NPC 9.
    ASSERT_EQ(objects.characterEffects.size(), 2u);
    const auto& p = objects.characterEffects[0];
    EXPECT_EQ(p.entity, player.get());
    EXPECT_EQ(p.slot, 3);
    EXPECT_FLOAT_EQ(p.offset.y, 100.0f);
    // 0x82 is bit 7 plus orientation 2, in eighths of a turn: 2 x 45 degrees.
    EXPECT_FLOAT_EQ(p.orientation, 2 * kQuarterPi);
    // A character effect takes its level from the entity, not from the packet.
    EXPECT_EQ(p.level, 2);
    EXPECT_EQ(p.parameters.graphicId, 0x1234);
    EXPECT_EQ(p.parameters.delay, 5);
    EXPECT_EQ(p.parameters.effectFlag, 0) << "bit 7 set";
    EXPECT_EQ(p.parameters.clientTick, kTick);
    EXPECT_EQ(p.parameters.syncTick, kSyncTick);
    EXPECT_EQ(objects.characterEffects[1].entity, npc.get());
    // The flag is the inverse of bit 7: byte 0x01 has it clear and gives 1.
    EXPECT_EQ(objects.characterEffects[1].parameters.effectFlag, 1);
    EXPECT_EQ(objects.characterEffects[1].level, 1);

    ASSERT_EQ(objects.worldEffects.size(), 4u);
    struct Want {
        float x, y, z;
        int32_t level, graphic;
        float orientation;
    } want[] = {{256, 110, 256, 0, 8, 0},
                {256, 10, 256, -1, 9, 0},
                {10 * 512 + 256, 510, 20 * 512 + 256, 1, 10, 3 * kQuarterPi},
                {11 * 512 + 256, 710, 20 * 512 + 256, 3, 11, 0}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& e = objects.worldEffects[i];
        EXPECT_FLOAT_EQ(e.position.x, want[i].x);
        // y is the ground height plus the packet's height: 100 + 10 on level 0, and 500 + 10 for
        // the bridge tile. Target -1 adds nothing to its 10.
        EXPECT_FLOAT_EQ(e.position.y, want[i].y);
        EXPECT_FLOAT_EQ(e.position.z, want[i].z);
        // The bridge changes only the ground lookup; the effect itself stays on level 1.
        EXPECT_EQ(e.level, want[i].level);
        EXPECT_EQ(e.parameters.graphicId, want[i].graphic);
        EXPECT_FLOAT_EQ(e.orientation, want[i].orientation);
    }
    EXPECT_EQ(objects.worldEffects[2].parameters.delay, 2);
    EXPECT_EQ(std::get<0>(objects.groundQueries[2]), 2) << "a bridge tile takes the ground one level up";
    EXPECT_EQ(std::get<0>(objects.groundQueries[3]), 3) << "never above the top level";
    // Graphic 0xFFFF on tile (0, 0) removes effects at the tile's centre, 0 x 512 + 256 on both
    // axes.
    EXPECT_EQ(objects.removedAt, (std::vector<std::pair<int32_t, int32_t>>{{256, 256}}));

    objects.scene = false;
    // Without a scene the effect is dropped and the packet is finished, not retried.
    EXPECT_EQ(&Run(109, "0000 4000 00 00 0800 0000 0000"), &HandlerStatus::Handled);
    EXPECT_EQ(objects.worldEffects.size(), 4u) << "no current scene";
    // The cut body fails even with no scene, so its length still counts when there is nothing to
    // show.
    EXPECT_EQ(&Run(109, "0000 4000 00 00 0800 0000 00"), &HandlerStatus::Failed);
}

TEST_F(WorldPacketsTest, NpcAnimationAndModelRelease)
{
    auto npc = std::make_shared<NpcEntity>();
    ASSERT_TRUE(npcs.Add(5, npc));
    ASSERT_TRUE(Serve("encode 35 5 10 11 -1 13 3\n"
                      "encode 35 6 1 1 1 1 1\n"));
    ASSERT_EQ(objects.animations.size(), 1u) << "an absent NPC plays nothing";
    const auto& a = objects.animations[0];
    EXPECT_EQ(a.entity, npc.get());
    EXPECT_EQ(a.sequences, (std::array<int32_t, 4>{10, 11, -1, 13}));
    EXPECT_EQ(a.delay, 3);
    EXPECT_EQ(a.flag, 1);
    EXPECT_EQ(a.clientTick, kTick);
    EXPECT_EQ(a.syncTick, kSyncTick);

    // Players in the first and last slots; NPC 2 is listed without an entity, and the NPCs
    // after it still release their models.
    auto p0 = std::make_shared<PlayerEntity>();
    auto p1 = std::make_shared<PlayerEntity>();
    ASSERT_TRUE(players.Set(0, p0));
    ASSERT_TRUE(players.Set(PlayerUpdateDecoder::kSlots - 1, p1));
    // A listed index whose entity is null must be skipped without ending the walk over the list.
    ASSERT_TRUE(npcs.Add(2, nullptr));
    auto n3 = std::make_shared<NpcEntity>();
    ASSERT_TRUE(npcs.Add(3, n3));
    ASSERT_TRUE(Serve("packet 118\n"));
    std::vector<SceneEntity*> released = objects.released;
    // Both lists are sorted by pointer because the order of release is not part of what is tested.
    std::sort(released.begin(), released.end());
    // NPC 5 is still listed from the first half of the test, so it is released as well.
    std::vector<SceneEntity*> want = {p0.get(), p1.get(), npc.get(), n3.get()};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(released, want);
}

TEST_F(WorldPacketsTest, PathOverlayRemovesBuildsAndRetriesUntilThePlayerAndSceneExist)
{
    // The first three attempts find no player or scene and answer Retry.
    objects.pathMissing = 3;
    // Slot 2 removed; slot 1 with model 5, count byte 42 (2), base (100, 200) and two offsets.
    ASSERT_TRUE(Serve("packet 34 02 7FFF\n"
                      "packet 34 01 80000005 42 0064 00C8 01FF 0203\n"
                      "packet 34 07 0006 40 0001 0002\n"));
    // Model 7FFF means none: the slot is cleared and the packet ends there, with no count or base
    // to read.
    EXPECT_EQ(objects.removedPaths, (std::vector<int32_t>{2}));
    EXPECT_EQ(objects.pathAttempts, 5) << "three answers of Retry, then both paths";
    ASSERT_EQ(objects.paths.size(), 2u);
    EXPECT_EQ(objects.paths[0].slot, 1);
    // A set top bit marks a four-byte model id, so 80000005 is 5; the clear top bit in 0006 marks
    // the two-byte form.
    EXPECT_EQ(objects.paths[0].model, 5);
    // The offsets are signed bytes, each added to the base and not to the point before: 01 FF
    // gives (100 + 1, 200 - 1), and 02 03 gives (102, 203). Chained, the second would be (103,
    // 202).
    EXPECT_EQ(objects.paths[0].waypoints, (std::vector<TileWaypoint>{{101, 199}, {102, 203}}));
    EXPECT_EQ(objects.paths[1].slot, 7);
    EXPECT_EQ(objects.paths[1].model, 6);
    EXPECT_TRUE(objects.paths[1].waypoints.empty()) << "count 0";

    // Slot 8 is past the last slot, 7, and is refused even for a removal; the others end inside
    // the model, the base and an offset pair.
    for (const char* bad : {"08 7FFF", "01 80", "01 0005 42 0064", "01 0005 42 0064 00C8 01"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(&Run(34, bad), &HandlerStatus::Failed);
    }
    EXPECT_EQ(objects.paths.size(), 2u);
    EXPECT_EQ(objects.removedPaths.size(), 1u);
}

TEST_F(WorldPacketsTest, EnvironmentOverrideInstallsACopyAndSetsTheChangedFlag)
{
    ASSERT_TRUE(Serve("packet 156 0000000000000001 00FF8000 0BB8\n"));
    ASSERT_TRUE(world.environmentOverride);
    EXPECT_TRUE(world.environmentOverrideChanged);
    EXPECT_TRUE(world.environmentOverride->active);
    // The colour 00FF8000 loses its leading byte and gets FF at the end, which makes FF8000FF.
    EXPECT_EQ(world.environmentOverride->rows[0].value, 0xFF8000FFu);
    EXPECT_EQ(world.environmentOverride->transitionTime, 3000);
    const auto first = world.environmentOverride;

    // Cleared by hand, so that only the next packet can set it again.
    world.environmentOverrideChanged = false;
    ASSERT_TRUE(Serve("packet 156 0000000000000000 0BB8\n"));
    ASSERT_TRUE(world.environmentOverride);
    EXPECT_NE(world.environmentOverride, first) << "a new copy";
    // An empty mask still installs a record: it is inactive but carries the transition time.
    EXPECT_FALSE(world.environmentOverride->active);
    EXPECT_EQ(world.environmentOverride->transitionTime, 3000);
    EXPECT_TRUE(world.environmentOverrideChanged);

    world.environmentOverrideChanged = false;
    const auto before = world.environmentOverride;
    // The body ends inside row 0, so the installed override and the flag must both stay as they
    // are.
    EXPECT_EQ(&Run(156, "0000000000000001 00FF80"), &HandlerStatus::Failed);
    EXPECT_EQ(world.environmentOverride, before);
    EXPECT_FALSE(world.environmentOverrideChanged);
}

TEST(EnvironmentOverrideDecode, RowsWidthsAndGroups)
{
    struct Case {
        const char* hex;
        // The 8-byte row mask and the 2-byte transition time always count, so no rows make 10
        // bytes; the rest comes from the rows, such as 4 for row 0 and 12 for row 4.
        size_t consumed;
        std::function<void(const EnvironmentOverride&)> check;
    } cases[] = {
        {"0000000000000000 0BB8", 10,
         [](const EnvironmentOverride& r) {
             EXPECT_FALSE(r.active);
             EXPECT_EQ(r.transitionTime, 3000);
             for (bool g : r.groups) EXPECT_FALSE(g);
         }},
        {"0000000000000001 00FF8000 0000", 14,
         [](const EnvironmentOverride& r) {
             EXPECT_TRUE(r.active);
             EXPECT_TRUE(r.rows[0].present);
             EXPECT_EQ(r.rows[0].value, 0xFF8000FFu);
             EXPECT_TRUE(r.groups[0]);
             EXPECT_FALSE(r.groups[1]);
         }},
        {"0000000000000010 80000000 80000001 7FFFFFFF 0000", 22,
         [](const EnvironmentOverride& r) {
             // Each component is stored with 0x80000000 added: 80000000 is 0, 80000001 is 1 and
             // 7FFFFFFF is -1.
             EXPECT_EQ(r.rows[4].vector, (std::array<int32_t, 3>{0, 1, -1}));
         }},
        // Bits 16 and 17: the 16-bit value, 8 skipped bytes, then the reference.
        {"0000000000030000 1234 1111111111111111 ABCD 01020304 0005", 26,
         [](const EnvironmentOverride& r) {
             EXPECT_EQ(r.rows[16].value, 0x1234u);
             // The 16-bit part lands in the low word and the 32-bit part in the high word of the
             // 64-bit reference.
             EXPECT_EQ(r.rows[17].reference, 0x010203040000ABCDull);
             EXPECT_TRUE(r.groups[3]);
             EXPECT_TRUE(r.groups[4]);
             EXPECT_EQ(r.transitionTime, 5);
         }},
        {"0000000000100000 00000002 0000", 14,
         [](const EnvironmentOverride& r) {
             EXPECT_TRUE(r.rows[20].present);
             // This row is a switch that only 1 turns on: 2 is read as 0, though the row still
             // counts as present.
             EXPECT_EQ(r.rows[20].value, 0u);
         }},
        {"0000000008100000 00000001 00000001 0000", 18,
         [](const EnvironmentOverride& r) {
             EXPECT_EQ(r.rows[20].value, 1u);
             EXPECT_EQ(r.rows[27].value, 1u);
             EXPECT_TRUE(r.groups[6]);
         }},
        {"0000080000000000 AA336699 0000", 14,
         [](const EnvironmentOverride& r) {
             // The leading AA is dropped; the other three bytes become fractions of 255.
             EXPECT_FLOAT_EQ(r.rows[43].colour[0], 0x33 / 255.0f);
             EXPECT_FLOAT_EQ(r.rows[43].colour[1], 0x66 / 255.0f);
             EXPECT_FLOAT_EQ(r.rows[43].colour[2], 0x99 / 255.0f);
             EXPECT_TRUE(r.groups[7]);
         }},
        {"0000000000000080 BEEF 0000", 12, [](const EnvironmentOverride& r) { EXPECT_EQ(r.rows[7].value, 0xBEEFu); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const std::vector<uint8_t> bytes = test::HexBytes(c.hex);
        PacketT in(bytes.size());
        in.WriteBytes(bytes.data(), bytes.size());
        // Writing moved the position to the end, so it goes back to 0 before decoding.
        in.position = 0;
        EnvironmentOverride record;
        ASSERT_TRUE(EnvironmentOverride::Decode(record, in));
        EXPECT_EQ(in.position, c.consumed);
        c.check(record);
    }
}

TEST(EnvironmentOverrideDecode, AllRowsMakeTwoHundredThirtyBytesAndAShortBlockFails)
{
    // 230 is 8 bytes of mask, 220 of row data and 2 of transition time.
    std::vector<uint8_t> bytes(230, 0);
    for (int i = 0; i < 8; ++i) bytes[size_t(i)] = 0xFF;
    bytes[2] = 0x1F;  // bits 0-44
    bytes[0] = 0x00;
    bytes[1] = 0x00;
    PacketT in(bytes.size());
    in.WriteBytes(bytes.data(), bytes.size());
    in.position = 0;
    EnvironmentOverride record;
    ASSERT_TRUE(EnvironmentOverride::Decode(record, in));
    EXPECT_EQ(in.position, 230u);
    // The row data is zero throughout, so a group is set by the presence of its rows and not by
    // their values.
    for (bool g : record.groups) EXPECT_TRUE(g);

    // Only the last byte of the transition time is missing, so the failure comes after the rows
    // have been read.
    PacketT cut(229);
    cut.WriteBytes(bytes.data(), 229);
    cut.position = 0;
    // The record is still filled from the full block, so a failed decode has to reset it for the
    // checks below to hold.
    EXPECT_FALSE(EnvironmentOverride::Decode(record, cut));
    EXPECT_FALSE(record.active);
    EXPECT_FALSE(record.rows[0].present);
}

TEST_F(WorldPacketsTest, LightFadesTicksTargetsAndNoScene)
{
    for (int32_t id = 1; id <= 4; ++id) {
        test::RecordingWorldObjects::SceneLightFade light;
        light.lightId = id;
        light.baseColour = 0xA0B0C0FFu;
        // Each light starts from its own colour, which shows that a fade begins at the current
        // colour and not at the base.
        light.colour = 0x01010101u * uint32_t(id);
        light.intensity.currentValue = 0.7f;
        objects.lights.push_back(light);
    }
    // Durations 0, 1, 20 and 21 ms; light 2 back to its base colour.
    ASSERT_TRUE(Serve("encode 171 1 0 0x11223344\n"
                      "encode 171 2 1 -1\n"
                      "encode 171 3 20 5\n"
                      "encode 171 4 21 6\n"
                      "encode 158 255 1 0\n"
                      "encode 158 100 2 40\n"
                      "encode 158 50 3 41\n"));
    // A duration becomes ticks of 20 ms, rounded up: 0 gives 0, 1 and 20 give 1, and 21 gives 2.
    const int32_t ends[] = {kTick, kTick + 1, kTick + 1, kTick + 2};
    // Colour -1 stands for the light's own base colour, here A0B0C0FF.
    const uint32_t targets[] = {0x11223344u, 0xA0B0C0FFu, 5, 6};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const test::RecordingWorldObjects::SceneLightFade& l = objects.lights[i];
        EXPECT_EQ(l.colourEndTick, ends[i]);
        EXPECT_EQ(l.colourStartTick, kTick);
        EXPECT_EQ(l.colourTick, kTick);
        EXPECT_EQ(l.targetColour, targets[i]);
        EXPECT_EQ(l.startColour, 0x01010101u * uint32_t(i + 1));
    }
    // The byte as a percentage, 255 for 100 percent.
    EXPECT_FLOAT_EQ(objects.lights[0].intensity.targetValue, 1.0f);
    EXPECT_FLOAT_EQ(objects.lights[1].intensity.targetValue, 1.0f);
    EXPECT_FLOAT_EQ(objects.lights[2].intensity.targetValue, 0.5f);
    // The fade starts from the intensity at that moment, 0.7.
    EXPECT_FLOAT_EQ(objects.lights[2].intensity.startValue, 0.7f);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(objects.lights[i].intensity.startTime, uint32_t(kTick)) << i;
        EXPECT_EQ(objects.lights[i].intensity.lastUpdateTime, uint32_t(kTick)) << i;
    }
    EXPECT_EQ(objects.lights[0].intensity.endTime, uint32_t(kTick));
    // 40 ms is exactly 2 ticks, while 41 ms below rounds up to 3.
    EXPECT_EQ(objects.lights[1].intensity.endTime, uint32_t(kTick + 2));
    EXPECT_EQ(objects.lights[2].intensity.endTime, uint32_t(kTick + 3));
    EXPECT_EQ(objects.lights[3].intensity.endTime, 0u) << "untouched";

    // With no scene both light packets are finished without touching a light, yet a cut one still
    // fails.
    objects.scene = false;
    const std::vector<test::RecordingWorldObjects::SceneLightFade> before = objects.lights;
    EXPECT_EQ(&Run(171, "81 00 00 94 00000007"), &HandlerStatus::Handled);
    EXPECT_EQ(&Run(158, "32 0001 0014"), &HandlerStatus::Handled);
    EXPECT_EQ(objects.lights[0].targetColour, before[0].targetColour);
    EXPECT_EQ(objects.lights[0].intensity.endTime, before[0].intensity.endTime);
    EXPECT_EQ(&Run(171, "81 00 00 94 000000"), &HandlerStatus::Failed);
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

using test::WorldPacketsTest;

TEST_F(WorldPacketsTest, NpcModelOverrideEntriesAndRefusals)
{
    auto npc = std::make_shared<NpcEntity>();
    ASSERT_TRUE(npcs.Add(5, npc));
    // Entry 0 of NPC 5; entry 7; entry 8 (Failed, nothing written); an unknown NPC.
    ASSERT_TRUE(Serve("packet 168 80 11223344 FFFE 0005\n"
                      "packet 168 87 00000100 0003 0005\n"
                      "packet 168 88 01010101 0001 0005\n"
                      "packet 168 81 01010101 0001 0009\n"));
    // Serve succeeds although the third packet is refused, so the status of that refusal is
    // checked separately with Run.
    ASSERT_TRUE(npc->headIconOverride);
    // The id's bytes are swapped within each half: 11 22 33 44 becomes 22 11 44 33, and 00 00 01
    // 00 becomes 1. The entry byte has 0x80 added, so 87 is entry 7.
    EXPECT_EQ(npc->headIconOverride->spriteIds[0], 0x22114433);
    // The frame is a signed 16-bit value: FFFE is -2.
    EXPECT_EQ(npc->headIconOverride->frames[0], -2);
    EXPECT_EQ(npc->headIconOverride->spriteIds[7], 0x00000001);
    EXPECT_EQ(npc->headIconOverride->frames[7], 3);
    // Entries no packet has named hold -1 for both sprite and frame.
    for (int i = 1; i < 7; ++i) {
        EXPECT_EQ(npc->headIconOverride->spriteIds[size_t(i)], -1) << i;
        EXPECT_EQ(npc->headIconOverride->frames[size_t(i)], -1) << i;
    }
    EXPECT_EQ(&Run(168, "88 01010101 0001 0005"), &HandlerStatus::Failed);
    // The entry is valid but the NPC index lacks a byte; entry 0 must keep its earlier sprite.
    EXPECT_EQ(&Run(168, "80 01010101 0001 00"), &HandlerStatus::Failed);
    EXPECT_EQ(npc->headIconOverride->spriteIds[0], 0x22114433);
}

}  // namespace
}  // namespace mrv

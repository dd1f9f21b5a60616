// The zone group's projectile, tile effect and area sound packets from the loopback game
// server over a ciphered world connection, stand-alone and inside zone batches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareGeometryJob.h"
#include "client/audio/SoundManager.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/handlers/ZoneEffectHandlers.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/handlers/tests/WorldPacketsSupport.h"
#include "client/scene/world/tests/GroundStepReference.h"
#include "client/scene/world/tests/ServedGroundScene.h"
#include "client/ui/WorldTextList.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

using test::WorldPacketsTest;

int32_t Centre(int32_t tile) { return tile * 512 + 256; }

std::string Hex32(int32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", uint32_t(value));
    return text;
}

TEST_F(WorldPacketsTest, TileProjectileFlagsOffsetsAndBatchLength)
{
    // Zone at the base, level 0. 123: byte 8A (ground-follow, x 1, z 2), dx FF, dz 01, target
    // 010005, graphic 7, heights 2 and 3, cycles 1 and 2, slope 40, offset 3, three reserved.
    const std::string body = "8A FF 01 010005 0007 02 03 0001 0002 40 0003 AABBCC";
    ASSERT_TRUE(Serve("packet 80 808000\n"
                      "packet 123 " + body + "\n"
                      "packet 123 00 00 00 000000 FFFF 00 00 0000 0000 FF 0000 000000\n"
                      "packet 6 800000 08 " + body + " 08 00 00 00 000000 0009 00 00 0000 0000 FF 0000 000000\n"));
    ASSERT_EQ(objects.projectiles.size(), 3u) << "graphic 65535 spawns nothing";
    const ProjectileSpawn& p = objects.projectiles[0];
    EXPECT_TRUE(p.followGround);
    EXPECT_EQ(p.sourceX, Centre(kBaseX + 1));
    EXPECT_EQ(p.sourceZ, Centre(kBaseZ + 2));
    EXPECT_EQ(p.targetX, Centre(kBaseX)) << "dx FF ends one tile west";
    EXPECT_EQ(p.targetZ, Centre(kBaseZ + 3));
    EXPECT_EQ(p.sourceEntity, kNoEntityReference);
    EXPECT_EQ(p.targetEntity, 0x010005);
    EXPECT_EQ(p.graphicId, 7);
    EXPECT_EQ(p.startHeight, 32);
    EXPECT_EQ(p.endHeight, 48);
    EXPECT_EQ(p.startCycle, 1);
    EXPECT_EQ(p.endCycle, 2);
    EXPECT_EQ(p.slope, 64);
    EXPECT_EQ(p.startOffset, 12);
    EXPECT_EQ(p.level, 0);
    EXPECT_EQ(objects.projectiles[1].sourceX, p.sourceX) << "the same body inside a batch";
    EXPECT_EQ(objects.projectiles[2].graphicId, 9) << "the next sub-packet starts 20 bytes after the id";
    EXPECT_EQ(objects.projectiles[2].slope, -1);
    EXPECT_FALSE(objects.projectiles[2].followGround);
}

TEST_F(WorldPacketsTest, EntityProjectileHalfTilePointsAndStartHeights)
{
    view.SetLoadedArea(0, 0, 104);
    // Zone (8, 16); start byte F0: half tiles (31, 32); flags 2 (fine), then 1 (ground, coarse).
    ASSERT_TRUE(Serve("packet 80 7F7E00\n"
                      "packet 163 F0 02 FE 03 020001 010002 0005 0A 01 0003 0004 FF 0002\n"
                      "packet 6 81FE00 01 F0 01 00 00 020001 010002 0006 0A 01 0003 0004 40 0002\n"));
    ASSERT_EQ(objects.projectiles.size(), 2u);
    const ProjectileSpawn& a = objects.projectiles[0];
    EXPECT_EQ(a.sourceX, 7936);
    EXPECT_EQ(a.sourceZ, 8192);
    EXPECT_EQ(a.targetX, 29 * 256);
    EXPECT_EQ(a.targetZ, 35 * 256);
    EXPECT_EQ(a.startHeight, 40);
    EXPECT_EQ(a.endHeight, 16);
    EXPECT_EQ(a.sourceEntity, 0x020001);
    EXPECT_EQ(a.targetEntity, 0x010002);
    EXPECT_EQ(a.slope, -1);
    EXPECT_EQ(a.startOffset, 8);
    EXPECT_FALSE(a.followGround);
    const ProjectileSpawn& b = objects.projectiles[1];
    EXPECT_EQ(b.startHeight, 160);
    EXPECT_TRUE(b.followGround);
    EXPECT_EQ(b.slope, 64);
    EXPECT_EQ(b.level, 0);
}

// A current scene over squares (22, 20) and (23, 20) of the standard set: the first built by the
// real ground step from its packed ground file (the loopback content server, the asset workers
// and a Mesa device), the second an empty cell; the effect list stands its effects on that
// scene. The expected heights and flags are ground_step_reference.py's for that file: square
// (22, 20) has ground on levels 0 and 1 and levels 2 and 3 960 above the level below inside the
// square. Its tiles carry no bridge flag, so the bridge tiles get theirs by hand on the built
// level-1 grid.
class TileEffectTest : public WorldPacketsTest {
protected:
    static constexpr int32_t kSquareX = 22;
    static constexpr int32_t kSquareZ = 20;
    static constexpr int32_t kSide = 66;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(test::InitHalTestProcess());
        s_device = test::MakeDevice(false).release();
        ASSERT_NE(s_device, nullptr);
        InitialiseRenderHAL(HalPoolSizes());
    }
    static void TearDownTestSuite()
    {
        ShutdownRenderHAL();
        delete s_device;
        s_device = nullptr;
    }

    void SetUp() override
    {
        WorldPacketsTest::SetUp();
        view.SetLoadedArea(kSquareX * 64, kSquareZ * 64, 104);
        queue.UpdateArea();
        items.UpdateArea();
        ASSERT_TRUE(served.Start(""));
        SceneNodeRegistry::Create();
        ASSERT_TRUE(ground.Build(served, kSquareX, kSquareZ, kSquareX + 1));
        scene = ground.scene;
        square = ground.square;
        world.scenes.push_back(scene);
        world.currentIndex = 0;
        EffectListContext effectContext;
        effectContext.currentScene = [this]() -> std::shared_ptr<EntityWorld> {
            return world.currentIndex >= 0 ? scene : nullptr;
        };
        effects = std::make_unique<EffectEntityList>(nullptr, std::move(effectContext));
        context.effects = effects.get();
        ReadReference();
    }
    void TearDown() override
    {
        context.effects = nullptr;
        effects.reset();
        world.scenes.clear();
        world.currentIndex = -1;
        square.reset();
        scene.reset();
        ground.Release();
        SceneNodeRegistry::Destroy();
        served.manager.reset();
        WorldPacketsTest::TearDown();
    }

    // The reference script's grids of the square's ground file.
    void ReadReference()
    {
        std::string error;
        test::GroundReference levels;
        ASSERT_TRUE(test::RunGroundStepReference(MRV_PYTHON, MRV_GROUND_STEP_REFERENCE, MRV_GROUND_REFERENCE_DIR,
                                                 MRV_CONTENT_STANDARD_DIR, kSquareX, kSquareZ, levels, error))
            << error;
        for (size_t level = 0; level < levels.size(); ++level) {
            heights[level] = levels[level].heights;
            flags[level] = levels[level].flags;
        }
    }
    // The script's ground at a tile's corner vertex on level, and its level-1 flags; the grids
    // keep a one-tile border.
    int32_t Height(int32_t level, int32_t localX, int32_t localZ) const
    {
        return heights[size_t(level)][size_t(localX + 1)][size_t(localZ + 1)];
    }
    bool Bridge(int32_t localX, int32_t localZ) const
    {
        return !flags[1].empty() && (flags[1][size_t(localX + 1)][size_t(localZ + 1)] & 0x2) != 0;
    }
    std::vector<const EffectEntity*> Effects() const
    {
        std::vector<const EffectEntity*> out;
        for (const EffectEntity& effect : effects->WorldEffects()) out.push_back(&effect);
        return out;
    }

    static inline RenderDevice_OGL* s_device = nullptr;
    test::ServedDefinitions served;
    test::ServedGroundScene ground;
    std::shared_ptr<WorldScene> scene;
    std::shared_ptr<MapSquare> square;
    std::unique_ptr<EffectEntityList> effects;
    std::array<std::vector<std::vector<int32_t>>, 4> heights, flags;
};

TEST_F(TileEffectTest, RemovalBridgeLevelsGroundAndNoScene)
{
    const int32_t baseX = kSquareX * 64;
    const int32_t baseZ = kSquareZ * 64;
    // The tiles, relative to the square's corner: (20, 30) on the content's bridge, (3, 5) and
    // (40, 12) off it, (30, 31) on it for the level-3 packet.
    for (const auto& [x, z, bridge] : {std::tuple{20, 30, true}, std::tuple{30, 31, true}, std::tuple{3, 5, false},
                                       std::tuple{40, 12, false}}) {
        ASSERT_EQ(Bridge(x, z), bridge) << x << ", " << z;
    }
    // Packet 80 sets the zone to the loaded area's base + 8 x (signed) (128 - byte) tiles on
    // level 0 - byte; a batch (6) to base + 8 x (byte - 128) in x, 8 x (signed) (0 - byte) in
    // z. Tile bytes are x << 4 | z inside the zone. Level 1: zone (16, 24) tile (4, 6), i.e.
    // (20, 30), on the bridge; tile (3, 5) of the base zone with direction 3; a batch on zone
    // (40, 8) with tile (0, 4) and direction 7; tile (1, 1) of the base zone, whose effect the
    // removal takes again; level 3 on zone (24, 24) tile (6, 7), the bridge tile (30, 31); level
    // 0 on zone (40, 32) tile (0, 3), the water tile (40, 35) beside the bridge, whose corners
    // differ in height; then zone (64, 0) tile (1, 2): the empty cell (no square, ground -1).
    ASSERT_TRUE(Serve("packet 80 7E7DFF\n"
                      "packet 121 46 0007 0010 0005 02 000000\n"
                      "packet 80 8080FF\n"
                      "packet 121 35 0008 0000 0000 03 000000\n"
                      "packet 6 85FFFF 05 04 000A 0002 0000 07 000000\n"
                      "packet 80 8080FF\n"
                      "packet 121 11 000C 0000 0000 00 000000\n"
                      "packet 80 7D7DFD\n"
                      "packet 121 67 0009 0001 0000 00 000000\n"
                      "packet 80 7B7C00\n"
                      "packet 121 03 000D 0003 0000 00 000000\n"
                      "packet 80 8080FF\n"
                      "packet 121 11 FFFF 0000 0000 00 000000\n"
                      "packet 80 7880FF\n"
                      "packet 121 12 000B 0020 0000 01 000000\n"));
    const std::vector<const EffectEntity*> placed = Effects();
    ASSERT_EQ(placed.size(), 6u) << "tile (1, 1)'s effect removed";
    const EffectEntity& bridge = *placed[0];
    EXPECT_EQ(bridge.x, Centre(baseX + 20));
    EXPECT_EQ(bridge.y, Height(2, 20, 30) + 16) << "the ground of level 2";
    EXPECT_EQ(bridge.z, Centre(baseZ + 30));
    EXPECT_EQ(bridge.placementLevel, 1);
    EXPECT_EQ(bridge.effectId, 7);
    EXPECT_EQ(bridge.delay, 5);
    EXPECT_FLOAT_EQ(bridge.angle, float(2 * std::numbers::pi / 4));
    EXPECT_EQ(bridge.attachKind, EffectEntity::kWorldEffect);
    EXPECT_EQ(bridge.playMode, EffectEntity::kModeUnknown) << "not persistent";
    EXPECT_EQ(bridge.node->GetPosition().y, float(Height(2, 20, 30) + 16));
    EXPECT_EQ(placed[1]->y, Height(1, 3, 5));
    EXPECT_EQ(placed[1]->x, Centre(baseX + 3));
    EXPECT_FLOAT_EQ(placed[1]->angle, float(3 * std::numbers::pi / 4));
    EXPECT_EQ(placed[2]->y, Height(1, 40, 12) + 2);
    EXPECT_FLOAT_EQ(placed[2]->angle, float(7 * std::numbers::pi / 4));
    EXPECT_EQ(placed[2]->effectId, 10);
    EXPECT_EQ(placed[3]->y, Height(3, 30, 31) + 1) << "level 3 never takes the bridge level";
    EXPECT_EQ(placed[3]->placementLevel, 3);
    ASSERT_FALSE(Bridge(40, 35));
    ASSERT_NE(Height(0, 40, 35), Height(0, 40, 34)) << "the tile's own corner is told from its neighbour's";
    EXPECT_EQ(placed[4]->y, Height(0, 40, 35) + 3);
    EXPECT_EQ(placed[4]->effectId, 13);
    EXPECT_EQ(placed[4]->placementLevel, 0);
    const EffectEntity& east = *placed[5];
    EXPECT_EQ(east.x, Centre(baseX + 64 + 1));
    EXPECT_EQ(east.z, Centre(baseZ + 2));
    EXPECT_EQ(east.y, -1 + 32) << "no square: ground -1";
    EXPECT_TRUE(effects->Records().empty());

    // No current scene: a removal still takes place, an effect is not added.
    world.currentIndex = -1;
    context.zone = CurrentZone{1, baseX, baseZ};
    EXPECT_EQ(&Run(121, "35 0007 0000 0000 00 000000"), &HandlerStatus::Handled);
    EXPECT_EQ(Effects().size(), 6u) << "no current scene: no effect";
    EXPECT_EQ(&Run(121, "35 FFFF 0000 0000 00 000000"), &HandlerStatus::Handled);
    ASSERT_EQ(Effects().size(), 5u) << "a removal needs no scene";
    EXPECT_EQ(Effects()[0]->y, Height(2, 20, 30) + 16);
    EXPECT_EQ(&Run(121, "00 FFFF 0000 0000 00 0000"), &HandlerStatus::Failed);
    EXPECT_EQ(Effects().size(), 5u) << "a cut body removes nothing";
}

class AreaSoundTest : public WorldPacketsTest {
protected:
    void SetUp() override
    {
        WorldPacketsTest::SetUp();
        ASSERT_TRUE(sound.StartAudio());
        context.sound = &sound;
        world.scenes.push_back(std::make_shared<WorldScene>());
        world.currentIndex = 0;
    }
    SoundVoice* Voice(int32_t id)
    {
        for (int32_t n = 0; n < sound.ActiveCount(); ++n)
            if (sound.ActiveVoice(n).id == id) return &sound.ActiveVoice(n);
        return nullptr;
    }
    SoundManager sound{nullptr, nullptr, {}, {}, {}};
};

TEST_F(AreaSoundTest, LoopsRangesBusesBoundsAndDelays)
{
    sound.listenerPosition = Vector3(float(kBaseX * 512), 0.0f, float(kBaseZ * 512));
    // 7 at tile 11: loops-and-range 53, delay 3; 08 with delay 0 (range 0: even at the tile's
    // corner, where the listener stands, the listener is at the outer range, so it is refused);
    // sub-packet 4 with selector 1 and 2; then the
    // zone at the bounds' max x: column 0 plays, column 1 does not.
    ASSERT_TRUE(Serve("packet 80 808000\n"
                      "packet 7 11 00000001 53 03 80 0100\n"
                      "packet 7 00 00000002 08 00 80 0000\n"
                      "packet 6 800000 04 00 00000003 50 00 80 0100 01 04 00 00000004 50 00 80 0100 02\n"));
    SoundVoice* a = Voice(1);
    ASSERT_TRUE(a);
    EXPECT_EQ(Voice(2), nullptr);
    EXPECT_EQ(a->loops, 2) << "a play count of 3 loops twice";
    EXPECT_EQ(a->outerRange, 2560);
    EXPECT_EQ(a->rangeType, 0);
    EXPECT_EQ(a->area, 0);
    EXPECT_FLOAT_EQ(a->position.x, float((kBaseX + 1) * 512));
    EXPECT_FLOAT_EQ(a->position.z, float((kBaseZ + 1) * 512));
    EXPECT_EQ(a->bus, 6);
    EXPECT_EQ(a->delay, 3);
    ASSERT_TRUE(Voice(3) && Voice(4));
    EXPECT_EQ(Voice(3)->bus, 8);
    EXPECT_EQ(Voice(4)->bus, 6);

    sound.listenerPosition = Vector3(float((kBaseX + 105) * 512), 0.0f, float(kBaseZ * 512));
    ASSERT_TRUE(Serve("packet 80 738000\n"
                      "packet 7 00 00000005 F0 00 80 0100\n"
                      "packet 7 10 00000006 F0 00 80 0100\n"));
    EXPECT_NE(Voice(5), nullptr) << "the bounds' max x is inside";
    EXPECT_EQ(Voice(6), nullptr) << "one column beyond";

    sound.Update(0.02f);
    sound.Update(0.02f);
    EXPECT_EQ(a->startRequested, 0);
    sound.Update(0.02f);
    EXPECT_EQ(a->startRequested, 1) << "the countdown ran down first";

    // The adds of scenery and items pass the bounds in area modes 6 and 7; sounds never do.
    context.zone = CurrentZone{0, kBaseX + 104, kBaseZ};
    int32_t id = 100;
    for (int32_t mode : {0, 1, 5, 6, 7}) {
        SCOPED_TRACE(mode);
        items.SetAreaMode(mode);
        EXPECT_EQ(&Run(7, "10 " + Hex32(id) + " F0 00 80 0100"), &HandlerStatus::Handled);
        EXPECT_EQ(Voice(id), nullptr) << "one column beyond the max x";
        EXPECT_EQ(&Run(7, "00 " + Hex32(id + 1) + " F0 00 80 0100"), &HandlerStatus::Handled);
        EXPECT_NE(Voice(id + 1), nullptr) << "the max x column";
        id += 2;
    }
    world.currentIndex = -1;
    EXPECT_EQ(&Run(7, "00 00000008 F0 00 80 0100"), &HandlerStatus::Handled);
    EXPECT_EQ(Voice(8), nullptr) << "no current scene";
    EXPECT_EQ(&Run(7, "00 00000008 F0 00 80 01"), &HandlerStatus::Failed);
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

TEST_F(WorldPacketsTest, TileTextsCodePageColourEndTickAndBatchLength)
{
    WorldTextList texts(nullptr);
    context.tileTexts = &texts;
    // Zone at the base on level 1; tile 23, end tick 1234, height 9, colour 12 34 56, text
    // 80 81 E9 "A"; a batch whose first text is empty and whose next one follows 9 bytes after
    // its id; a stand-alone text without its 0 byte.
    ASSERT_TRUE(Serve("packet 80 8080FF\n"
                      "packet 194 00 23 04D2 09 123456 80 81 E9 41 00\n"
                      "packet 6 8000FF 06 00 00 0005 00 000000 00 06 00 11 0006 01 FFFFFF 42 00\n"
                      "packet 194 00 00 0007 00 000000 43 44\n"));
    ASSERT_EQ(texts.Entries().size(), 4u);
    auto it = texts.Entries().begin();
    const WorldTextList::Entry& a = *it++;
    EXPECT_EQ(a.text, "\xE2\x82\xAC\xC3\xA9" "A");
    EXPECT_EQ(a.level, 1);
    EXPECT_FLOAT_EQ(a.x, float((kBaseX + 2) * 512));
    EXPECT_FLOAT_EQ(a.z, float((kBaseZ + 3) * 512));
    EXPECT_FLOAT_EQ(a.height, 9.0f);
    EXPECT_EQ(a.endTick, 1234) << "as sent, not added to the tick";
    EXPECT_EQ(a.colour, 0x123456FFu);
    EXPECT_EQ(it->text, "");
    EXPECT_EQ(it->endTick, 5);
    ++it;
    EXPECT_EQ(it->text, "B");
    EXPECT_EQ(it->colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(it->x, float((kBaseX + 1) * 512));
    ++it;
    EXPECT_EQ(it->text, "CD") << "ends at the payload's end";
    EXPECT_EQ(&Run(194, "00 00 0007 00 0000"), &HandlerStatus::Failed);
    EXPECT_EQ(texts.Entries().size(), 4u);
}

}  // namespace
}  // namespace mrv

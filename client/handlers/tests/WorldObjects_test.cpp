// World object packets from the loopback game server over the ciphered world connection, through
// the real dispatcher and the world objects into the client's lists: the spawned
// projectile's fields and the spot effects' records against the encoder's values worked by hand.
#include <gtest/gtest.h>

#include <memory>

#include "client/handlers/tests/WorldObjectsFixture.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/WorldObjects.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/WorldScene.h"

namespace mrv::test {
namespace {

class WorldObjectsTest : public WorldObjectListsTest {
protected:
    void TearDown() override
    {
        players.Set(kPlayer, nullptr);
        WorldObjectListsTest::TearDown();
    }
    ProjectileEntity* At(size_t i)
    {
        auto& entries = projectiles->Projectiles().Entries();
        auto it = entries.begin();
        for (size_t k = 0; k < i && it != entries.end(); ++k) ++it;
        return it == entries.end() ? nullptr : static_cast<ProjectileEntity*>(it->get());
    }

    static constexpr int32_t kPlayer = 3;
};

TEST_F(WorldObjectsTest, ThePacketFromTheServerSpawnsTheProjectileItDescribes)
{
    // Fields in wire order: end cycle 40, dx 3, graphic 77, flags 2, source NPC 5 (0x010005),
    // source x 20, level 1, start height 10, dz -2, target player 9 (0x020009), slope 16, end
    // height 5, start offset 8, start cycle 12, source z 30. The second packet carries graphic
    // 0xFFFF (none), the third flags 1 (follow the ground) and slope 255 (none).
    ASSERT_TRUE(Serve("encode 53 40 3 77 2 0x010005 20 1 10 -2 0x020009 16 5 8 12 30\n"
                      "encode 53 40 3 0xFFFF 2 0x010005 20 1 10 -2 0x020009 16 5 8 12 30\n"
                      "encode 53 7 0 78 1 0xFF0000 4 0 6 0 0xFF0000 255 0 0 0 4\n"));
    ASSERT_EQ(projectiles->Projectiles().Entries().size(), 2u) << "graphic 0xFFFF spawns nothing";
    ProjectileEntity* p = At(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, kEntityProjectile);
    EXPECT_EQ(p->graphicId, 77);
    EXPECT_EQ(p->startCycle, 12u);
    EXPECT_EQ(p->endCycle, 40u);
    EXPECT_EQ(p->sourceRef, 0x010005u);
    EXPECT_EQ(p->targetRef, 0x020009u);
    EXPECT_EQ(p->level, 1);
    // Positions in half tiles of 256 units: 20 x 256, 30 x 256, (20 + 3) x 256, (30 - 2) x 256.
    EXPECT_EQ(p->sourceX, 5120);
    EXPECT_EQ(p->sourceZ, 7680);
    EXPECT_EQ(p->targetX, 5888);
    EXPECT_EQ(p->targetZ, 7168);
    // Flag 2: the start height in 4s (40); the end height in 16s (80); the offset in 4s (32).
    EXPECT_EQ(p->startHeight, 40);
    EXPECT_EQ(p->endHeight, 80);
    EXPECT_EQ(p->startOffset, 32);
    EXPECT_EQ(p->followGround, 0);
    // 16 steps of 2 pi / 256.
    EXPECT_NEAR(p->slope, 16.0f * 6.2831853f / 256.0f, 1e-6f);
    EXPECT_EQ(p->Node()->GetParent(), scene->entityRoot) << "under the current scene";

    ProjectileEntity* q = At(1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->graphicId, 78);
    EXPECT_EQ(q->followGround, 1);
    EXPECT_EQ(q->startHeight, 6 * 16) << "without flag 2 the start height is in 16s";
    EXPECT_NEAR(q->slope, -6.2831853f / 256.0f, 1e-6f) << "255 is -1";
    EXPECT_EQ(q->sourceRef, 0xFF0000u);
}

// The first packet above as the game server's encoder writes it (python3, in tools/gameserver:
// worldpackets.encode(53, [40, 3, 77, 2, 0x010005, 20, 1, 10, -2, 0x020009, 16, 5, 8, 12, 30])),
// and the same cut one byte short.
constexpr const char* kFirstPacket = "00A8 FD CD00 7E 010005 1400 FF F6 02 090002 90 85 0008 0C00 1E00";
constexpr const char* kCutPacket = "00A8 FD CD00 7E 010005 1400 FF F6 02 090002 90 85 0008 0C00 1E";

TEST_F(WorldObjectsTest, WithoutASceneNothingIsSpawnedAndACutPacketFails)
{
    const std::shared_ptr<EntityWorld> kept = scene;
    scene.reset();
    EXPECT_FALSE(worldObjects->HasCurrentScene());
    EXPECT_EQ(&Run(53, kFirstPacket), &HandlerStatus::Handled);
    EXPECT_TRUE(projectiles->Projectiles().Entries().empty());
    scene = kept;
    EXPECT_EQ(&Run(53, kFirstPacket), &HandlerStatus::Handled);
    ASSERT_EQ(projectiles->Projectiles().Entries().size(), 1u);
    EXPECT_EQ(At(0)->graphicId, 77);
    EXPECT_EQ(&Run(53, kCutPacket), &HandlerStatus::Failed);
    EXPECT_EQ(projectiles->Projectiles().Entries().size(), 1u);
}

TEST_F(WorldObjectsTest, SpotEffectsLandInTheEffectListOnTilesAndOnCharacters)
{
    auto player = std::make_shared<PlayerEntity>();
    player->node = new SceneNode(4);
    ASSERT_TRUE(players.Set(kPlayer, player));
    // Packet 109 fields: target, orientation byte, slot, graphic, height, delay. Tile (10, 20) on
    // level 0 with the tile kind in bits 29-31 (2 << 29 | 10 << 14 | 20 = 0x40028014);
    // orientation 2 (bit 7 clear: kept for a rebuild), graphic 55, height 100, delay 3. Then
    // player 3's slot 2 gets graphic 56, and graphic 0xFFFF clears the tile.
    ASSERT_TRUE(Serve("encode 109 0x40028014 2 0 55 100 3\n"
                      "encode 109 3 0 2 56 40 0\n"));
    ASSERT_EQ(effects->WorldEffects().size(), 1u);
    EXPECT_EQ(effects->WorldEffects().front().effectId, 55);
    ASSERT_EQ(effects->Records().size(), 1u) << "a kept effect is recorded";
    const PersistentEffectRecord& record = effects->Records().front();
    // Tile centres 10 x 512 + 256 and 20 x 512 + 256; no ground there (-1) under height 100.
    EXPECT_EQ(record.x, 5376);
    EXPECT_EQ(record.z, 10496);
    EXPECT_EQ(record.y, 99);
    EXPECT_NEAR(record.angle, 3.14159265f / 2.0f, 1e-6f);
    EXPECT_EQ(record.level, 0);
    EXPECT_EQ(record.delay, 3);
    EXPECT_EQ(record.startTick, kTick);
    EXPECT_EQ(record.ticketTick, kSyncTick);
    EffectEntity* onPlayer = player->GetEffectSlot(2);
    ASSERT_NE(onPlayer, nullptr) << "the player's slot 2";
    EXPECT_EQ(onPlayer->effectId, 56);

    ASSERT_TRUE(Serve("encode 109 0x40028014 2 0 0xFFFF 100 3\n"));
    EXPECT_TRUE(effects->WorldEffects().empty()) << "graphic none clears the tile's effects";
    EXPECT_TRUE(effects->Records().empty());
    player->ClearEffectSlot(2);
}

TEST_F(WorldObjectsTest, AnNpcAnimationBecomesItsActionAnimation)
{
    auto npc = std::make_shared<NpcEntity>();
    ASSERT_TRUE(npcs.Add(12, npc));
    // Packet 35: NPC 12, sequences 100, -1, 200, -1, delay 5; then one for NPC 13, absent.
    ASSERT_TRUE(Serve("encode 35 12 100 -1 200 -1 5\n"
                      "encode 35 13 7 7 7 7 0\n"));
    EXPECT_EQ(npc->actionAnimation, (std::vector<int32_t>{100, -1, 200, -1}));
    EXPECT_EQ(npc->modelComponent.BaseLayer().pending.delay, 5);
}

// The light packets fade the current world scene's lights that carry the id they name: 171 to a
// colour (-1: the light's base colour) and 158 to an intensity (a percentage, 255 for 100), over
// ceil(duration / 20 ms) ticks from the client tick; a light of another id keeps its values. The
// lights' ticks show the fade: halfway from 1 to 0.5 is 0.75.
TEST_F(WorldObjectsTest, TheLightPacketsFadeTheScenesLightsOfTheirId)
{
    const std::shared_ptr<EntityWorld> entities = scene;
    auto world = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 0, 0,
                                              1, 1, nullptr);
    const auto makeLight = [&](int32_t id, uint32_t colour, int32_t index) {
        auto light = std::make_shared<PointLightEntity>(new SceneNode(0), world, 11, 0);
        auto record = std::make_shared<PointLight>();
        record->colour = colour;
        light->SetLight(record, id);
        world->FindOrInsertLight(WorldScene::LightKey(0, 0, index), light);
        return light;
    };
    const std::shared_ptr<PointLightEntity> a = makeLight(7, 0x102030, 0);
    const std::shared_ptr<PointLightEntity> b = makeLight(7, 0x405060, 1);
    const std::shared_ptr<PointLightEntity> other = makeLight(8, 0x708090, 2);
    scene = world;
    // Light 7 to 0x11223344 over 0 ms, then back to its base over 21 ms; intensity 50 over 40 ms.
    ASSERT_TRUE(Serve("encode 171 7 0 0x11223344\n"));
    for (const auto& light : {a, b}) {
        EXPECT_EQ(light->transition.targetColour, 0x11223344u);
        EXPECT_EQ(light->transition.endTime, uint32_t(kTick));
    }
    a->Update(0, kTick + 1, Matrix4x4::Identity());
    EXPECT_EQ(a->colours[1], 0x11223344u) << "a fade of no length ends at once";
    ASSERT_TRUE(Serve("encode 171 7 21 -1\nencode 158 50 7 40\n"));
    EXPECT_EQ(a->transition.targetColour, 0xFF102030u);
    EXPECT_EQ(a->transition.startColour, 0x11223344u);
    EXPECT_EQ(a->transition.startTime, uint32_t(kTick));
    EXPECT_EQ(a->transition.endTime, uint32_t(kTick + 2));
    EXPECT_EQ(b->transition.targetColour, 0xFF405060u);
    for (const auto& light : {a, b}) {
        EXPECT_FLOAT_EQ(light->scale.targetValue, 0.5f);
        EXPECT_FLOAT_EQ(light->scale.startValue, 1.0f);
        EXPECT_EQ(light->scale.startTime, uint32_t(kTick));
        EXPECT_EQ(light->scale.endTime, uint32_t(kTick + 2));
    }
    EXPECT_EQ(other->transition.targetColour, 0xFF708090u);
    EXPECT_FLOAT_EQ(other->scale.targetValue, 1.0f);
    b->Update(0, kTick + 1, Matrix4x4::Identity());
    EXPECT_FLOAT_EQ(b->scale.currentValue, 0.75f);
    const float flicker = b->light->EvaluateIntensity(nullptr, uint32_t(kTick + 1), SteadyLightIntensities()).first;
    EXPECT_FLOAT_EQ(b->currentIntensity, flicker * 0.75f);
    b->Update(0, kTick + 2, Matrix4x4::Identity());
    EXPECT_FLOAT_EQ(b->scale.currentValue, 0.5f) << "the window's end";
    ASSERT_TRUE(Serve("encode 158 255 7 40\n"));
    EXPECT_FLOAT_EQ(b->scale.targetValue, 1.0f);
    EXPECT_FLOAT_EQ(b->scale.startValue, 0.5f);
    scene = entities;
    world->Reset();
}

}  // namespace
}  // namespace mrv::test

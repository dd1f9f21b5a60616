// Projectile packets from the loopback game server over the ciphered world connection, through
// the real dispatcher and the world object face into the projectile list: the spawned
// projectile's fields against the encoder's values worked by hand.
#include <gtest/gtest.h>

#include <memory>

#include "client/handlers/tests/WorldPacketsSupport.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/WorldObjectsFace.h"
#include "client/scene/entities/EntityWorld.h"

namespace mrv::test {
namespace {

class ProjectileHandlerTest : public WorldPacketsTest {
protected:
    void SetUp() override
    {
        WorldPacketsTest::SetUp();
        SceneNodeRegistry::Create();
        scene = std::make_shared<EntityWorld>();
        scene->entityRoot = new SceneNode(8);
        ProjectileContext projectileContext;
        projectileContext.currentScene = [this] { return scene; };
        projectiles = std::make_unique<ProjectileList>(nullptr, std::move(projectileContext));
        WorldObjectsFace::Modules modules;
        modules.projectiles = projectiles.get();
        modules.currentScene = [this] { return scene; };
        face = std::make_unique<WorldObjectsFace>(std::move(modules));
        context.worldObjects = face.get();
    }
    void TearDown() override
    {
        context.worldObjects = nullptr;
        face.reset();
        projectiles.reset();
        delete scene->entityRoot;
        scene.reset();
        SceneNodeRegistry::Destroy();
        WorldPacketsTest::TearDown();
    }
    ProjectileEntity* At(size_t i)
    {
        auto& entries = projectiles->Projectiles().Entries();
        auto it = entries.begin();
        for (size_t k = 0; k < i && it != entries.end(); ++k) ++it;
        return it == entries.end() ? nullptr : static_cast<ProjectileEntity*>(it->get());
    }

    std::shared_ptr<EntityWorld> scene;
    std::unique_ptr<ProjectileList> projectiles;
    std::unique_ptr<WorldObjectsFace> face;
};

TEST_F(ProjectileHandlerTest, ThePacketFromTheServerSpawnsTheProjectileItDescribes)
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

TEST_F(ProjectileHandlerTest, WithoutASceneNothingIsSpawnedAndACutPacketFails)
{
    const std::shared_ptr<EntityWorld> kept = scene;
    scene.reset();
    EXPECT_FALSE(face->HasCurrentScene());
    EXPECT_EQ(&Run(53, kFirstPacket), &HandlerStatus::Handled);
    EXPECT_TRUE(projectiles->Projectiles().Entries().empty());
    scene = kept;
    EXPECT_EQ(&Run(53, kFirstPacket), &HandlerStatus::Handled);
    ASSERT_EQ(projectiles->Projectiles().Entries().size(), 1u);
    EXPECT_EQ(At(0)->graphicId, 77);
    EXPECT_EQ(&Run(53, kCutPacket), &HandlerStatus::Failed);
    EXPECT_EQ(projectiles->Projectiles().Entries().size(), 1u);
}

}  // namespace
}  // namespace mrv::test

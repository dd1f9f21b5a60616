// Projectiles through the world tick: retiring by the absolute end cycle, the flight of one
// projectile against hand-worked positions (a parabola re-aimed every tick lands on the target
// at its end height), the list's cap and state change, and the projectile pool's slots.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "client/config/records/EffectAnimType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/WorldTick.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/EntityWorld.h"

namespace mrv {
namespace {

class ProjectileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        world = std::make_shared<EntityWorld>();
        world->entityRoot = new SceneNode(0);
        ProjectileContext context;
        context.currentScene = [this] { return world; };
        context.logicTick = [this] { return logicTick; };
        list = std::make_unique<ProjectileList>(nullptr, std::move(context));
        parts.view = &view;
        parts.projectiles = list.get();
    }
    void TearDown() override
    {
        list.reset();
        delete world->entityRoot;
        world.reset();
        SceneNodeRegistry::Destroy();
    }
    // A spawned projectile whose definition has neither model nor animation: it moves at once.
    ProjectileEntity* Spawn(ProjectileSpawn spawn)
    {
        ProjectileEntity* p = list->Spawn(spawn);
        if (p != nullptr) {
            p->type = std::make_shared<EffectAnimType>(nullptr, spawn.graphicId);
            p->type->modelId = -1;
            p->type->animationId = -1;
        }
        return p;
    }
    void Tick(uint32_t tick)
    {
        logicTick = tick;
        WorldTick(parts, tick, 0);
    }

    WorldViewModule view;
    WorldTickParts parts;
    std::shared_ptr<EntityWorld> world;
    std::unique_ptr<ProjectileList> list;
    uint32_t logicTick = 0;
};

TEST_F(ProjectileTest, AnEndCycleEqualToTheTickIsUpdatedOneBelowItRetired)
{
    ProjectileSpawn spawn;
    spawn.sourceEntity = int32_t(kNoEntityRef);
    spawn.targetEntity = int32_t(kNoEntityRef);
    spawn.targetX = 3000;
    spawn.targetZ = 3000;
    ProjectileEntity* equal = Spawn(spawn);
    ProjectileEntity* below = Spawn(spawn);
    ProjectileEntity* relative = Spawn(spawn);
    ASSERT_TRUE(equal && below && relative);
    equal->cyclesAbsolute = true;
    equal->endCycle = 50;
    below->cyclesAbsolute = true;
    below->endCycle = 49;
    // Cycles not yet made absolute never count as past.
    relative->endCycle = 10;
    relative->startCycle = 5;
    EXPECT_EQ(world->entityRoot->ChildCount(), 3u);
    SceneNode* belowNode = below->node;

    Tick(50);
    ASSERT_EQ(list->Projectiles().Entries().size(), 2u);
    EXPECT_EQ(list->Projectiles().Entries().front().get(), equal);
    EXPECT_EQ(list->Projectiles().Entries().back().get(), relative);
    EXPECT_TRUE(equal->moved) << "updated: it took its step";
    EXPECT_EQ(belowNode->GetParent(), nullptr) << "retired: its node left the scene";
    EXPECT_EQ(world->entityRoot->ChildCount(), 2u);
    // The relative one became absolute (5 + 50, 10 + 50) and waits for its start.
    EXPECT_TRUE(relative->cyclesAbsolute);
    EXPECT_EQ(relative->startCycle, 55u);
    EXPECT_EQ(relative->endCycle, 60u);
    EXPECT_FALSE(relative->moved);

    Tick(51);
    ASSERT_EQ(list->Projectiles().Entries().size(), 1u) << "the first one's end is past now";
    EXPECT_EQ(list->Projectiles().Entries().front().get(), relative);
}

TEST_F(ProjectileTest, AReAimedParabolaLandsOnTheTargetAtItsEndHeight)
{
    // By hand, outside the scene's grid (ground 0): start (1024, 200, 0), target (1624, 800),
    // ten ticks from tick 100 to 109. First step: velocities (60, 80), slope 32 steps = 45
    // degrees so velocity y = 100; the acceleration of the first call is aimed from the node's
    // origin: 2 x (300 - 0 - 10 x 0) / 100 = 6; y = 200 + 100 + 3 = 303, velocity y 106.
    // Second: R = 9, acceleration 2 x (300 - 303 - 9 x 106) / 81 = -23.6296, y = 397.185.
    ProjectileSpawn spawn;
    spawn.graphicId = 40;
    spawn.sourceEntity = int32_t(kNoEntityRef);
    spawn.targetEntity = int32_t(kNoEntityRef);
    spawn.startCycle = 0;
    spawn.endCycle = 9;
    spawn.sourceX = 1024;
    spawn.sourceZ = 0;
    spawn.targetX = 1624;
    spawn.targetZ = 800;
    spawn.startHeight = 200;
    spawn.endHeight = 300;
    spawn.slope = 32;
    ProjectileEntity* p = Spawn(spawn);
    ASSERT_NE(p, nullptr);
    Tick(100);
    EXPECT_EQ(p->startCycle, 100u);
    EXPECT_EQ(p->endCycle, 109u);
    const Vector3 first = p->node->GetPosition();
    EXPECT_FLOAT_EQ(first.x, 1084.0f);
    EXPECT_FLOAT_EQ(first.z, 80.0f);
    EXPECT_NEAR(first.y, 303.0f, 1e-3);
    EXPECT_NEAR(p->velocityY, 106.0f, 1e-3);
    // The node's turn carries the model's forward axis (-z) onto the flight direction.
    const Quaternion q = p->node->GetRotation();
    const Vector3 v{0.0f, 0.0f, -1.0f};
    const Vector3 u{q.x, q.y, q.z};
    const auto cross = [](const Vector3& a, const Vector3& b) {
        return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const Vector3 t = cross(u, v) * 2.0f;
    const Vector3 turned = v + t * q.w + cross(u, t);
    const float length = std::sqrt(60.0f * 60.0f + 106.0f * 106.0f + 80.0f * 80.0f);
    EXPECT_NEAR(turned.x, 60.0f / length, 1e-5);
    EXPECT_NEAR(turned.y, 106.0f / length, 1e-5);
    EXPECT_NEAR(turned.z, 80.0f / length, 1e-5);

    Tick(101);
    EXPECT_FLOAT_EQ(p->node->GetPosition().x, 1144.0f);
    EXPECT_FLOAT_EQ(p->node->GetPosition().z, 160.0f);
    EXPECT_NEAR(p->node->GetPosition().y, 397.185f, 1e-2);
    for (uint32_t tick = 102; tick <= 109; ++tick) Tick(tick);
    EXPECT_NEAR(p->node->GetPosition().x, 1624.0f, 1e-2);
    EXPECT_NEAR(p->node->GetPosition().z, 800.0f, 1e-2);
    EXPECT_NEAR(p->node->GetPosition().y, 300.0f, 1e-2);
    ASSERT_EQ(list->Projectiles().Entries().size(), 1u) << "the end tick still updates it";
    Tick(110);
    EXPECT_TRUE(list->Projectiles().Entries().empty());
}

TEST_F(ProjectileTest, TheHundredAndFirstDisplacesTheOldestAndAStateChangeEmptiesTheList)
{
    ProjectileSpawn spawn;
    ASSERT_NE(Spawn(spawn), nullptr);
    const std::weak_ptr<SceneEntity> oldest = list->Projectiles().Entries().front();
    for (int i = 1; i < 100; ++i) ASSERT_NE(Spawn(spawn), nullptr);
    EXPECT_EQ(list->Projectiles().NodePool().InUse(), 100u);
    ProjectileEntity* newest = Spawn(spawn);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(list->Projectiles().Entries().size(), 100u);
    EXPECT_EQ(list->Projectiles().Entries().back().get(), newest);
    EXPECT_TRUE(oldest.expired());
    EXPECT_EQ(world->entityRoot->ChildCount(), 100u) << "the oldest one's node left the scene";
    list->OnMainStateChange(30, 10);
    EXPECT_TRUE(list->Projectiles().Entries().empty());
    EXPECT_EQ(world->entityRoot->ChildCount(), 0u);
    // Without a scene nothing is made.
    SceneNode* root = world->entityRoot;
    world->entityRoot = nullptr;
    EXPECT_EQ(list->Spawn(spawn), nullptr);
    world->entityRoot = root;
}

TEST_F(ProjectileTest, SpawnedProjectilesTakePoolSlotsAndGiveThemBackWhenRetired)
{
    if (SharedObjectPool<Model>::kPlain) GTEST_SKIP() << "pools hand out heap blocks in this build";
    EXPECT_STREQ(ProjectilePool().Name(), "ProjectilePool");
    EXPECT_EQ(ProjectilePool().Capacity(), 128);
    const int32_t before = ProjectilePool().Used();
    ProjectileSpawn spawn;
    ProjectileEntity* a = Spawn(spawn);
    ProjectileEntity* b = Spawn(spawn);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ProjectilePool().Used(), before + 2);
    EXPECT_TRUE(ProjectilePool().InPool(a));
    EXPECT_TRUE(ProjectilePool().InPool(b));
    list->OnMainStateChange(30, 10);
    EXPECT_EQ(ProjectilePool().Used(), before) << "both slots went back";
}

TEST(ProjectilePoolTest, TheHundredAndTwentyNinthComesFromTheHeapAndGoesBackThere)
{
    if (SharedObjectPool<Model>::kPlain) GTEST_SKIP() << "pools hand out heap blocks in this build";
    SceneNodeRegistry::Create();
    const int32_t before = ProjectilePool().Used();
    ASSERT_EQ(before, 0) << "no projectile is left over from another test";
    std::vector<PooledUnique<ProjectileEntity>> held;
    for (int i = 0; i < 128; ++i) {
        held.push_back(CreatePooledProjectile(nullptr, nullptr, nullptr, ProjectileSpawn{}, false));
        ASSERT_EQ(held.back().get_deleter().fromHeap, 0) << i;
    }
    EXPECT_EQ(ProjectilePool().Used(), 128);
    PooledUnique<ProjectileEntity> extra = CreatePooledProjectile(nullptr, nullptr, nullptr, ProjectileSpawn{}, false);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra.get_deleter().fromHeap, 1);
    EXPECT_FALSE(ProjectilePool().InPool(extra.get()));
    EXPECT_EQ(extra->kind, kEntityProjectile);
    extra.reset();
    EXPECT_EQ(ProjectilePool().Used(), 128) << "a heap projectile leaves the count alone";
    // The slot given back last is the first taken again.
    ProjectileEntity* third = held[2].get();
    held[2].reset();
    EXPECT_EQ(ProjectilePool().Used(), 127);
    held[2] = CreatePooledProjectile(nullptr, nullptr, nullptr, ProjectileSpawn{}, false);
    EXPECT_EQ(held[2].get(), third);
    held.clear();
    EXPECT_EQ(ProjectilePool().Used(), 0);
    SceneNodeRegistry::Destroy();
}

TEST_F(ProjectileTest, AnEndCycleOneBeforeTheStartPlacesItAtTheTargetWithoutNaN)
{
    // The server's end = start - 1 leaves 0 ticks of flight; the divisor counts as 1, so the
    // single step goes the whole way. By hand (slope 0, ground 0): the first call's acceleration
    // is aimed from the origin, 2 x 300 / 1 = 600, so y = 200 + 0 + 300 = 500.
    ProjectileSpawn spawn;
    spawn.graphicId = 41;
    spawn.sourceEntity = int32_t(kNoEntityRef);
    spawn.targetEntity = int32_t(kNoEntityRef);
    spawn.startCycle = 0;
    spawn.endCycle = -1;
    spawn.sourceX = 1024;
    spawn.sourceZ = 0;
    spawn.targetX = 1624;
    spawn.targetZ = 800;
    spawn.startHeight = 200;
    spawn.endHeight = 300;
    spawn.slope = 0;
    ProjectileEntity* p = Spawn(spawn);
    ASSERT_NE(p, nullptr);
    Tick(100);
    EXPECT_EQ(p->endCycle, 99u);
    ASSERT_TRUE(p->motionInitialised);
    const Vector3 at = p->node->GetPosition();
    EXPECT_FLOAT_EQ(at.x, 1624.0f);
    EXPECT_FLOAT_EQ(at.z, 800.0f);
    EXPECT_FLOAT_EQ(at.y, 500.0f);
    for (float v : {p->velocityX, p->velocityY, p->velocityZ, p->accelerationY, p->horizontalSpeed})
        EXPECT_TRUE(std::isfinite(v));
    Tick(101);
    EXPECT_TRUE(list->Projectiles().Entries().empty());
}

}  // namespace
}  // namespace mrv

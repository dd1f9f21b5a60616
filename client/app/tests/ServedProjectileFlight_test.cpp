// Projectiles the loopback game server sends (packet 53 over the ciphered world connection,
// through the real dispatcher and world objects) flown by the world tick: a flight whose end
// cycle is its start cycle lands on its target in its one step, and one whose end cycle is its
// start cycle - 1 is retired on its start tick without a step; no position or speed is ever NaN.
// Expected positions are worked by hand from the wire fields and the motion formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "client/config/records/EffectAnimType.h"
#include "client/handlers/tests/WorldObjectsFixture.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/WorldObjects.h"
#include "client/scene/WorldTick.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/EntityWorld.h"

namespace mrv::test {
namespace {

class ServedProjectileFlight : public WorldObjectListsTest {
protected:
    ServedProjectileFlight() { projectileTick = [this] { return logicTick; }; }
    void SetUp() override
    {
        WorldObjectListsTest::SetUp();
        parts.view = &view;
        parts.projectiles = projectiles.get();
    }
    ProjectileEntity* First()
    {
        auto& entries = projectiles->Projectiles().Entries();
        return entries.empty() ? nullptr : static_cast<ProjectileEntity*>(entries.begin()->get());
    }
    void Tick(uint32_t tick)
    {
        logicTick = tick;
        WorldTick(parts, tick, 0);
    }
    static bool Finite(const ProjectileEntity& p)
    {
        const Vector3 at = p.node->GetPosition();
        for (float v : {at.x, at.y, at.z, p.velocityX, p.velocityY, p.velocityZ, p.accelerationY, p.horizontalSpeed})
            if (!std::isfinite(v)) return false;
        return true;
    }

    WorldTickParts parts;
    uint32_t logicTick = 0;
};

TEST_F(ServedProjectileFlight, CyclesOfNoLengthLandOnTheTargetOrRetireWithoutAStep)
{
    // Fields in wire order: end cycle, dx 3, graphic 41, flags 0, no source, source x 20, level 0,
    // start height 10, dz -2, no target, slope 0, end height 5, offset 0, start cycle, source z 30.
    // Source (20 x 256, 30 x 256) = (5120, 7680); target (23 x 256, 28 x 256) = (5888, 7168);
    // heights in 16s: start 160, end 80.
    struct Case {
        const char* name;
        int32_t startCycle, endCycle;
        bool lands;
    };
    const Case cases[] = {{"end = start", 0, 0, true}, {"end = start - 1", 5, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string packet = "encode 53 " + std::to_string(c.endCycle) +
                                   " 3 41 0 0xFF0000 20 0 10 -2 0xFF0000 0 5 0 " + std::to_string(c.startCycle) +
                                   " 30\n";
        ASSERT_TRUE(Serve(packet));
        ProjectileEntity* p = First();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->startCycle, uint32_t(c.startCycle));
        ASSERT_EQ(p->endCycle, uint32_t(c.endCycle));
        // A definition without model or animation: it moves from its first tick.
        p->type = std::make_shared<EffectAnimType>(nullptr, 41);
        p->type->modelId = -1;
        p->type->animationId = -1;

        const uint32_t first = 100;
        Tick(first);
        ASSERT_EQ(First(), p);
        EXPECT_EQ(p->startCycle, first + uint32_t(c.startCycle));
        EXPECT_EQ(p->endCycle, first + uint32_t(c.endCycle));
        EXPECT_TRUE(Finite(*p));
        if (c.lands) {
            // One tick of flight: the step goes the whole way. Height: placed at 160 over ground 0;
            // this first call's acceleration was aimed from the origin, 2 x 80 / 1 = 160, so
            // y = 160 + 0 + 160 / 2 = 240.
            ASSERT_TRUE(p->motionInitialised);
            const Vector3 at = p->node->GetPosition();
            EXPECT_FLOAT_EQ(at.x, 5888.0f);
            EXPECT_FLOAT_EQ(at.z, 7168.0f);
            EXPECT_FLOAT_EQ(at.y, 240.0f);
            Tick(first + 1);
            EXPECT_EQ(First(), nullptr) << "gone on the tick after its end";
        } else {
            // Waits for its start tick 105, which is past its end tick 104: retired then, never
            // having moved.
            for (uint32_t t = first + 1; t < first + 5; ++t) {
                Tick(t);
                ASSERT_EQ(First(), p) << t;
                EXPECT_FALSE(p->motionInitialised) << t;
                EXPECT_TRUE(Finite(*p)) << t;
            }
            Tick(first + 5);
            EXPECT_EQ(First(), nullptr) << "retired on its start tick";
        }
        projectiles->OnMainStateChange(30, 30);
        ASSERT_EQ(First(), nullptr);
    }
}

}  // namespace
}  // namespace mrv::test

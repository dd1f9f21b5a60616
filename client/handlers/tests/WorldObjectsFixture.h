// The world objects over a scene of their own, with the projectile and effect lists the world
// object packets from the loopback game server fill.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "client/handlers/tests/WorldPacketsSupport.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/WorldObjects.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/EntityWorld.h"

namespace mrv::test {

class WorldObjectListsTest : public WorldPacketsTest {
protected:
    void SetUp() override
    {
        WorldPacketsTest::SetUp();
        SceneNodeRegistry::Create();
        scene = std::make_shared<EntityWorld>();
        scene->entityRoot = new SceneNode(8);
        ProjectileContext projectileContext;
        projectileContext.currentScene = [this] { return scene; };
        projectileContext.logicTick = projectileTick;
        projectiles = std::make_unique<ProjectileList>(nullptr, std::move(projectileContext));
        EffectListContext effectContext;
        effectContext.currentScene = [this] { return scene; };
        effects = std::make_unique<EffectEntityList>(nullptr, std::move(effectContext));
        WorldObjects::Modules modules;
        modules.projectiles = projectiles.get();
        modules.effects = effects.get();
        modules.currentScene = [this] { return scene; };
        worldObjects = std::make_unique<WorldObjects>(std::move(modules));
        context.worldObjects = worldObjects.get();
    }
    void TearDown() override
    {
        context.worldObjects = nullptr;
        worldObjects.reset();
        effects.reset();
        projectiles.reset();
        delete scene->entityRoot;
        scene.reset();
        SceneNodeRegistry::Destroy();
        WorldPacketsTest::TearDown();
    }

    // The projectiles' clock; unset, they fly by the tick they are given.
    std::function<uint32_t()> projectileTick;
    std::shared_ptr<EntityWorld> scene;
    std::unique_ptr<ProjectileList> projectiles;
    std::unique_ptr<EffectEntityList> effects;
    std::unique_ptr<WorldObjects> worldObjects;
};

}  // namespace mrv::test

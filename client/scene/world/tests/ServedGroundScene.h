// Test helper: a world scene over a row of squares of which the first has its ground built by
// the real ground step from served files on the current render device (the renderer with its
// ground resources and materials, one asset worker); every square of the row is in range.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/assets/AssetWorkerPool.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"
#include "client/scene/world/WorldScene.h"
#include "client/scene/world/tests/ServedGroundStep.h"

namespace mrv::test {

struct ServedGroundScene {
    // Squares (x, z) to (lastX, z), the ground of (x, z) built; the node registry must exist.
    // False when the materials or the ground did not come in time.
    bool Build(ServedDefinitions& served, int32_t x, int32_t z, int32_t lastX)
    {
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        renderer->GroundResources().Initialise(*renderer);
        MaterialDefinitionList materials(served.store->store.get(), served.store->archives->Get(26));
        if (!served.store->TickUntil([&] { return renderer->Materials().Update(materials); })) return false;
        pool = std::make_unique<AssetWorkerPool>(served.store->store.get(), served.manager.get(), 1, 0,
                                                 AssetWorkerPool::kNoLimit);
        MapSquareBuildInput input;
        input.renderer = renderer.get();
        input.workers = pool.get();
        scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, x, z,
                                             lastX, z, nullptr);
        auto* node = new SceneNode(8);
        node->SetPosition({float(x) * 32768.0f, 0.0f, float(z) * 32768.0f});
        square = std::make_shared<MapSquare>(node, scene, x, z, nullptr);
        uint64_t clockNs = 5'000'000'000ull;
        if (!served.store->TickUntil([&] {
                StepServedGround(served, *pool, clockNs, *square, input);
                return square->newestGround->IsReady();
            }, 60000)) {
            return false;
        }
        *scene->MutableCell(x, z) = {square, ArchiveStatus::Ready};
        for (int32_t sx = x; sx <= lastX; ++sx) scene->squaresInRange.push_back({sx, z, 0});
        return true;
    }
    // Drops the squares, the scene, the workers and the renderer, in that order.
    void Release()
    {
        if (scene) scene->DropAllSquares();
        square.reset();
        scene.reset();
        if (pool) pool->Shutdown();
        pool.reset();
        renderer.reset();
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<AssetWorkerPool> pool;
    std::shared_ptr<WorldScene> scene;
    std::shared_ptr<MapSquare> square;
};

}  // namespace mrv::test

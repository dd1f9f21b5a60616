#include "client/scene/WorldManager.h"

#include "client/renderer/core/AnimationClock.h"
#include "client/scene/entities/SceneEntity.h"

namespace mrv {

bool& WorldScene::ShadowReassignment() {
    static bool flag = false;
    return flag;
}

const MapSquare* WorldScene::SquareAt(int32_t x, int32_t z) const {
    const int32_t gx = x - gridOriginX;
    const int32_t gz = z - gridOriginZ;
    if (gx < 0 || gz < 0 || gx >= gridWidth || gridWidth <= 0) {
        return nullptr;
    }
    const size_t at = size_t(gz) * size_t(gridWidth) + size_t(gx);
    return at < grid.size() ? grid[at].get() : nullptr;
}

WorldManager::WorldManager(ArchiveStore* store, SceneRenderer* renderer, DefinitionManager* definitions,
                           VarDomainStore* variables, AssetWorkerPool* assetWorkers, void*)
    : m_store(store),
      m_renderer(renderer),
      m_definitions(definitions),
      m_variables(variables),
      m_assetWorkers(assetWorkers) {}

WorldScene* WorldManager::CurrentScene() const {
    if (currentIndex >= 0) {
        return size_t(currentIndex) < scenes.size() ? scenes[size_t(currentIndex)].get() : nullptr;
    }
    return defaultScene.get();
}

void WorldManager::ClearResourceCaches() {
    resources.clear();
    if (WorldScene* scene = CurrentScene()) {
        scene->resources.clear();
    }
}

void WorldManager::TickCurrentScene(int32_t tick) {
    WorldScene* scene = CurrentScene();
    if (scene != nullptr && scene->entityRoot != nullptr) {
        WalkEntityUpdate(scene->entityRoot, AnimationClock::NowNs(), tick);
    }
}

}  // namespace mrv

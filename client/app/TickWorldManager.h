#pragma once

// The game client's face of the world manager: the current scene's draw-distance band, its
// rebuild and fog for the draw-distance setting, and the reset of every scene.
#include <memory>

#include "client/app/ClientNeighbours.h"
#include "client/scene/WorldManager.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {

class TickWorldManager final : public IWorldManager {
public:
    explicit TickWorldManager(const std::unique_ptr<WorldManager>& manager) : m_manager(manager) {}

    bool HasCurrentScene() const override { return Scene() != nullptr; }
    // The scene keeps no minimum band of its own: every code is taken.
    int32_t SceneMinimumCode() const override { return 0; }
    void SetSceneDrawDistance(int32_t code) override
    {
        if (WorldScene* scene = Scene()) scene->distanceBands.SetCurrentBand(uint8_t(code));
    }
    void MarkSceneForRebuild() override
    {
        if (WorldScene* scene = Scene()) scene->refreshAllSquares = true;
    }
    // The current environment's fog end (range value A) and start offset (integer A).
    bool SceneFog(float& maxDistance, float& start) const override
    {
        const WorldScene* scene = Scene();
        if (scene == nullptr || !scene->currentEnvironment) return false;
        maxDistance = scene->currentEnvironment->rangeValues[0];
        start = float(scene->currentEnvironment->integerA);
        return true;
    }
    void SetFogDistances(float nearDistance, float farDistance) override
    {
        if (WorldScene* scene = Scene()) scene->SetFogDistancesNow(nearDistance, farDistance);
    }
    void ResetScenes() override
    {
        if (m_manager) m_manager->ClearScenes();
    }

private:
    WorldScene* Scene() const { return m_manager && m_manager->HasCurrentScene() ? m_manager->CurrentScene() : nullptr; }

    const std::unique_ptr<WorldManager>& m_manager;
};

}  // namespace mrv

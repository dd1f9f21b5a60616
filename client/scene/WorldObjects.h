// What the world object handlers reach of the client's world modules: projectiles into the
// projectile list, graphic effects into the effect list, path overlays into the path-line
// module, tile flags, ground heights and the scene's presence from the current scene, and a
// character's action animation and model release.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "client/scene/WorldObjectInterfaces.h"

namespace mrv {

class EffectEntityList;
class EntityWorld;
class PathLineModule;
class ProjectileList;

class WorldObjects final : public IWorldObjects {
public:
    // Any module may be missing; its calls are then skipped (a path is taken as done).
    struct Modules {
        ProjectileList* projectiles = nullptr;
        PathLineModule* paths = nullptr;
        EffectEntityList* effects = nullptr;
        // The current scene; empty while there is none.
        std::function<std::shared_ptr<EntityWorld>()> currentScene;
    };

    explicit WorldObjects(Modules modules) : m_modules(std::move(modules)) {}

    void Spawn(const ProjectileSpawn& projectile) override;
    // A character effect or animation on an entity that is no character changes nothing.
    void SetCharacterEffect(int32_t slot, SceneEntity& character, const Vector3& offset, float orientation,
                            int32_t level, const EffectParameters& parameters) override;
    void AddWorldEffect(const Vector3& position, float orientation, int32_t level,
                        const EffectParameters& parameters) override;
    void RemoveWorldEffectsAt(int32_t worldX, int32_t worldZ) override;
    // The four sequences (stationary, crawl, walk, run) as the character's action animation;
    // flag 1 keeps the queued moves.
    void PlayAnimation(SceneEntity& character, const int32_t (&sequences)[4], int32_t delay, int32_t flag,
                       int32_t clientTick, int32_t syncTick) override;
    void ReleaseModels(SceneEntity& character) override;
    int32_t GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ) override;
    int32_t GetGroundHeightAt(int32_t level, int32_t worldX, int32_t worldZ) override;
    bool SetPath(int32_t slot, int32_t modelId, const std::vector<TileWaypoint>& waypoints) override;
    void RemovePathOverlay(int32_t slot) override;
    bool HasCurrentScene() const override;
    // Fade the current scene's lights whose light id matches; nothing without a scene or such a light.
    void FadeLightColour(int32_t lightId, int32_t colour, int32_t startTick, int32_t endTick) override;
    void FadeLightIntensity(int32_t lightId, uint8_t percent, int32_t startTick, int32_t endTick) override;

    const Modules& Parts() const { return m_modules; }

private:
    std::shared_ptr<EntityWorld> CurrentScene() const;

    Modules m_modules;
};

}  // namespace mrv

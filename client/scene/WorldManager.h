// The world manager and its world scenes as start-up makes them: the scenes with the current
// index (-1: the default scene holder's scene), the preferences, the highlight flag and the
// shared resources the scenes use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "client/scene/entities/EntityWorld.h"
#include "core/config/ProductTables.h"

namespace mrv {

class ArchiveStore;
class SceneRenderer;
class DefinitionManager;
class VarDomainStore;
class AssetWorkerPool;
class Preferences;
class SceneEntity;
class EnvironmentOverride;

class MapSquare;

// One entry of a scene entity list: the entity and its load status.
struct SceneEntityEntry {
    std::shared_ptr<SceneEntity> entity;
    const ArchiveStatus* loadStatus = ArchiveStatus::Missing;
    bool attached = false;
};

class WorldScene : public EntityWorld {
public:
    static constexpr size_t kEntityLists = 4;

    // Set when point-light shadows must be assigned again; the scene's rendering reads it.
    static bool& ShadowReassignment();

    // Removes the entry's entity from the scene (the entry keeps its entity).
    void DetachEntity(SceneEntityEntry& entry) { entry.attached = false; }
    // The square at grid cell (x, z) relative to the grid origin, or null.
    const MapSquare* SquareAt(int32_t x, int32_t z) const;

    std::vector<SceneEntityEntry> entityLists[kEntityLists];
    float brightnessOffset = 0.0f;
    bool environmentChanged = false;
    // Built from the brightness; dropped when it changes.
    std::shared_ptr<void> brightnessDependent;
    // The squares the scene lists (grid cell x, z) and the grid that holds them.
    std::vector<std::pair<int32_t, int32_t>> squareList;
    int32_t gridOriginX = 0;
    int32_t gridOriginZ = 0;
    int32_t gridWidth = 0;
    std::vector<std::shared_ptr<MapSquare>> grid;
    std::map<int32_t, std::shared_ptr<void>> resources;
};

class WorldManager {
public:
    WorldManager(ArchiveStore* store, SceneRenderer* renderer, DefinitionManager* definitions,
                 VarDomainStore* variables, AssetWorkerPool* assetWorkers, void* none);
    virtual ~WorldManager() = default;
    WorldManager(const WorldManager&) = delete;
    WorldManager& operator=(const WorldManager&) = delete;

    // The scene at the current index, else the default holder's scene; either may be absent.
    WorldScene* CurrentScene() const;
    // Frees the manager's shared resources and those of the current scene.
    void ClearResourceCaches();
    // Calls Update on the current scene's entities (the walk from its entity root) with the
    // animation clock and the logic tick.
    void TickCurrentScene(int32_t tick);

    std::vector<std::shared_ptr<WorldScene>> scenes;
    int32_t currentIndex = -1;
    std::shared_ptr<WorldScene> defaultScene;
    Preferences* preferences = nullptr;
    bool highlights = false;
    std::map<int32_t, std::shared_ptr<void>> resources;
    // The server's environment override (null: none) and whether it changed since the scene
    // last read it.
    std::shared_ptr<const EnvironmentOverride> environmentOverride;
    bool environmentOverrideChanged = false;

    ArchiveStore* Store() const { return m_store; }
    SceneRenderer* Renderer() const { return m_renderer; }
    DefinitionManager* Definitions() const { return m_definitions; }
    VarDomainStore* Variables() const { return m_variables; }
    AssetWorkerPool* AssetWorkers() const { return m_assetWorkers; }

private:
    ArchiveStore* m_store;
    SceneRenderer* m_renderer;
    DefinitionManager* m_definitions;
    VarDomainStore* m_variables;
    AssetWorkerPool* m_assetWorkers;
};

}  // namespace mrv

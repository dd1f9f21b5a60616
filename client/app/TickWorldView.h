// The world view as the client object's tick sees it: the world tick over the application's
// world objects, the scene focus and the camera in use.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "client/app/ClientNeighbours.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/WorldTick.h"
#include "client/assets/AssetRequestHandle.h"
#include "client/scene/world/PathLineModule.h"

namespace mrv {

class ArchiveSource;
class AssetWorkerPool;
class PlayerUpdateDecoder;
class SceneRenderer;
class WorldManager;
class WorldViewModule;

// Models of the model archive by id for the world's marker and path slots: the file is asked
// for without waiting and built to the renderable state on the asset workers, once per id.
// Empty until then, while the device is unusable or the renderer cannot build, and for an id
// the archive lacks (asked again on later calls).
class WorldModelLoader {
public:
    static constexpr uint32_t kModelArchive = 47;
    static constexpr int32_t kBuildPriority = 16384;
    static constexpr uint8_t kBuildLevel = 4;

    WorldModelLoader(ArchiveSource* archives, SceneRenderer* renderer, AssetWorkerPool* workers,
                     std::function<bool()> deviceUsable)
        : m_archives(archives), m_renderer(renderer), m_workers(workers), m_deviceUsable(std::move(deviceUsable))
    {
    }
    std::shared_ptr<Model> LoadModel(int32_t modelId);
    // Drops every held model and build (their device objects went with a lost device).
    void Clear() { m_requests.clear(); }

private:
    ArchiveSource* m_archives;
    SceneRenderer* m_renderer;
    AssetWorkerPool* m_workers;
    std::function<bool()> m_deviceUsable;
    std::map<int32_t, AssetRequestHandle> m_requests;
};

// What the target markers and path lines reach of the running client: the local player, the
// current scene with its tiles and ground, and the model loader.
class MarkerPathWorld final : public ITargetMarkerWorld, public IPathLineWorld {
public:
    MarkerPathWorld(WorldManager* worldManager, PlayerUpdateDecoder* players, WorldModelLoader* models)
        : m_worldManager(worldManager), m_players(players), m_models(models)
    {
    }
    SceneEntity* LocalPlayerEntity() override;
    std::shared_ptr<EntityWorld> CurrentScene() override;
    SceneNode* SceneRoot() override;
    int32_t GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ) override;
    std::optional<int32_t> GetPathGroundHeight(int32_t level, int32_t worldX, int32_t worldZ) override;
    std::shared_ptr<Model> LoadModel(int32_t modelId) override;
    std::shared_ptr<SpriteSet> TargetIconSprites() override { return iconSprites ? iconSprites() : nullptr; }
    int32_t CurrentTick() override { return tick ? tick() : 0; }

    // The client's target-icon sprite set and its tick count; unset gives none and tick 0.
    std::function<std::shared_ptr<SpriteSet>()> iconSprites;
    std::function<int32_t()> tick;

private:
    WorldManager* m_worldManager;
    PlayerUpdateDecoder* m_players;
    WorldModelLoader* m_models;
};

class TickWorldView final : public IWorldView {
public:
    TickWorldView(WorldViewModule& view, WorldTickParts parts) : m_view(view), m_parts(std::move(parts)) {}
    // Runs at the start of every world tick, before the characters update.
    void SetBeforeTick(std::function<void()> step) { m_beforeTick = std::move(step); }

    bool HasValidFocus() const override;
    int32_t Readiness() const override;
    // frameCount goes on as the tick's sync tick.
    void WorldTick(int32_t tickCount, int32_t frameCount) override;
    void UpdateSceneFocus() override;
    void ClearFocus() override;
    bool CameraHasTargets() const override;
    void NotifyViewDistanceSet() override;
    float CameraViewDistance() const override;

    const WorldTickParts& Parts() const { return m_parts; }

private:
    WorldViewModule& m_view;
    WorldTickParts m_parts;
    std::function<void()> m_beforeTick;
};

}  // namespace mrv

/*
 * Hands world object requests on to the client's projectile, effect and path modules, and answers
 * tile and height queries from the current scene. The scene is fetched anew through a callback for
 * each query and held by a shared pointer until that query returns. A module that is not set makes
 * its request do nothing, and a tile or height that cannot be read comes back as -1.
 */
#include "client/scene/WorldObjectsFace.h"

#include "client/scene/WorldEntityLists.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/world/PathLineModule.h"

namespace mrv {

std::shared_ptr<EntityWorld> WorldObjectsFace::CurrentScene() const
{
    // The callback is tested first because calling an empty std::function throws.
    return m_modules.currentScene ? m_modules.currentScene() : nullptr;
}

void WorldObjectsFace::Spawn(const ProjectileSpawn& projectile)
{
    if (m_modules.projectiles != nullptr) m_modules.projectiles->Spawn(projectile);
}

void WorldObjectsFace::SetCharacterEffect(int32_t, SceneEntity&, const Vector3&, float, int32_t,
                                          const EffectParameters&)
{
}

void WorldObjectsFace::AddWorldEffect(const Vector3&, float, int32_t, const EffectParameters&) {}

void WorldObjectsFace::RemoveWorldEffectsAt(int32_t worldX, int32_t worldZ)
{
    if (m_modules.effects != nullptr) m_modules.effects->RemoveWorldEffectsAt(worldX, worldZ);
}

void WorldObjectsFace::PlayAnimation(SceneEntity&, const int32_t (&)[4], int32_t, int32_t, int32_t, int32_t) {}

void WorldObjectsFace::ReleaseModels(SceneEntity& character) { character.ReleaseModels(); }

int32_t WorldObjectsFace::GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ)
{
    const std::shared_ptr<EntityWorld> scene = CurrentScene();
    // Negative tiles must stop here: the shift and mask below would turn tile -1 into square -1,
    // tile 63.
    if (scene == nullptr || tileX < 0 || tileZ < 0) return -1;
    // Squares are 64 tiles wide: tile 3210 lies in square 50 (3210 >> 6) at local tile 10 (3210 &
    // 63).
    const SquareGround* square = scene->SquareAtGrid(tileX >> 6, tileZ >> 6);
    return square != nullptr ? square->GetTileFlags(level, tileX & 63, tileZ & 63) : -1;
}

int32_t WorldObjectsFace::GetGroundHeightAt(int32_t level, int32_t worldX, int32_t worldZ)
{
    const std::shared_ptr<EntityWorld> scene = CurrentScene();
    // The mrv:: prefix is needed, since this method's own name hides the free function.
    const GroundHeightResult ground = mrv::GetGroundHeightAt(scene.get(), level, worldX, worldZ, 0, 0);
    return ground.status == ArchiveStatus::Ready ? ground.height : -1;
}

bool WorldObjectsFace::SetPath(int32_t slot, int32_t modelId, const std::vector<TileWaypoint>& waypoints)
{
    if (m_modules.paths == nullptr) return true;
    std::vector<PathTile> tiles;
    tiles.reserve(waypoints.size());
    for (const TileWaypoint& w : waypoints) tiles.push_back({w.x, w.z});
    // Only NotRun reports false; every other result counts as done for the caller.
    return m_modules.paths->SetPathPoints(slot, modelId, tiles.data(), tiles.size()) != PathSetResult::NotRun;
}

void WorldObjectsFace::RemovePathOverlay(int32_t slot)
{
    if (m_modules.paths != nullptr) m_modules.paths->ClearSlot(slot);
}

bool WorldObjectsFace::HasCurrentScene() const { return CurrentScene() != nullptr; }

std::vector<SceneLightFade*> WorldObjectsFace::CollectObjectsById(int32_t) { return {}; }

}  // namespace mrv

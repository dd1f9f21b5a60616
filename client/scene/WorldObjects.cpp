/*
 * Passes requests about projectiles, effects, animations, paths and lights on to the modules held
 * in m_modules, converting the arguments to each module's own types. A request whose module is
 * absent changes nothing. Requests that need the scene fetch it anew and hold it by shared pointer
 * until they finish, so it outlives a scene change made meanwhile. Ground queries work on any
 * EntityWorld, while light fades need a WorldScene.
 */
#include "client/scene/WorldObjects.h"

#include <array>

#include "client/scene/WorldEntityLists.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/world/PathLineModule.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {

std::shared_ptr<EntityWorld> WorldObjects::CurrentScene() const
{
    return m_modules.currentScene ? m_modules.currentScene() : nullptr;
}

void WorldObjects::Spawn(const ProjectileSpawn& projectile)
{
    if (m_modules.projectiles != nullptr) m_modules.projectiles->Spawn(projectile);
}

namespace {

// Serves both character offsets and world positions. The casts drop the fraction towards zero, so
// 10.9 becomes 10 and -10.9 becomes -10.
EffectPlacement PlacementOf(const Vector3& at, float orientation, int32_t level)
{
    return EffectPlacement{int32_t(at.x), int32_t(at.y), int32_t(at.z), orientation, level};
}

EffectSpawn SpawnOf(const EffectParameters& parameters)
{
    EffectSpawn spawn;
    spawn.effectId = parameters.graphicId;
    spawn.delay = parameters.delay;
    // Only the low byte of the flag survives: 1 stays 1, 256 becomes 0.
    spawn.persistent = uint8_t(parameters.effectFlag);
    spawn.startTick = parameters.clientTick;
    spawn.ticketTick = parameters.syncTick;
    return spawn;
}

}  // namespace

void WorldObjects::SetCharacterEffect(int32_t slot, SceneEntity& character, const Vector3& offset,
                                          float orientation, int32_t level, const EffectParameters& parameters)
{
    // The pointer form of the cast gives null for an entity that is not a character, where a
    // reference cast would throw; such a request is dropped.
    auto* target = dynamic_cast<CharacterEntity*>(&character);
    if (m_modules.effects == nullptr || target == nullptr) return;
    m_modules.effects->SetCharacterEffect(slot, *target, PlacementOf(offset, orientation, level), SpawnOf(parameters));
}

void WorldObjects::AddWorldEffect(const Vector3& position, float orientation, int32_t level,
                                      const EffectParameters& parameters)
{
    if (m_modules.effects != nullptr) {
        m_modules.effects->AddWorldEffect(PlacementOf(position, orientation, level), SpawnOf(parameters));
    }
}

void WorldObjects::RemoveWorldEffectsAt(int32_t worldX, int32_t worldZ)
{
    if (m_modules.effects != nullptr) m_modules.effects->RemoveWorldEffectsAt(worldX, worldZ);
}

void WorldObjects::PlayAnimation(SceneEntity& character, const int32_t (&sequences)[4], int32_t delay,
                                     int32_t flag, int32_t clientTick, int32_t syncTick)
{
    auto* target = dynamic_cast<CharacterEntity*>(&character);
    if (target == nullptr) return;
    // The array parameter is copied into the std::array that the character's call takes, in the
    // same order.
    const std::array<int32_t, 4> ids{sequences[0], sequences[1], sequences[2], sequences[3]};
    target->SetActionAnimation(ids, delay, flag != 0, clientTick, syncTick);
}

void WorldObjects::ReleaseModels(SceneEntity& character) { character.ReleaseModels(); }

int32_t WorldObjects::GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ)
{
    const std::shared_ptr<EntityWorld> scene = CurrentScene();
    // Negative tiles must be refused before the split below: -1 would give square -1 and local
    // tile 63.
    if (scene == nullptr || tileX < 0 || tileZ < 0) return -1;
    // A square is 64 tiles wide, so the high bits pick the square and the low six the tile in it:
    // tile 3222 is square 50, local tile 22.
    const SquareGround* square = scene->SquareAtGrid(tileX >> 6, tileZ >> 6);
    return square != nullptr ? square->GetTileFlags(level, tileX & 63, tileZ & 63) : -1;
}

int32_t WorldObjects::GetGroundHeightAt(int32_t level, int32_t worldX, int32_t worldZ)
{
    const std::shared_ptr<EntityWorld> scene = CurrentScene();
    // The mrv:: prefix is required, as this method's own name hides the free function.
    const GroundHeightResult ground = mrv::GetGroundHeightAt(scene.get(), level, worldX, worldZ, 0, 0);
    return ground.status == ArchiveStatus::Ready ? ground.height : -1;
}

bool WorldObjects::SetPath(int32_t slot, int32_t modelId, const std::vector<TileWaypoint>& waypoints)
{
    // Without a path module the answer is true, so callers see false only when the module reports
    // NotRun.
    if (m_modules.paths == nullptr) return true;
    std::vector<PathTile> tiles;
    tiles.reserve(waypoints.size());
    for (const TileWaypoint& w : waypoints) tiles.push_back({w.x, w.z});
    return m_modules.paths->SetPathPoints(slot, modelId, tiles.data(), tiles.size()) != PathSetResult::NotRun;
}

void WorldObjects::RemovePathOverlay(int32_t slot)
{
    if (m_modules.paths != nullptr) m_modules.paths->ClearSlot(slot);
}

bool WorldObjects::HasCurrentScene() const { return CurrentScene() != nullptr; }

void WorldObjects::FadeLightColour(int32_t lightId, int32_t colour, int32_t startTick, int32_t endTick)
{
    // The cast gives null both without a scene and for one of another type, so one test covers
    // both.
    const auto scene = std::dynamic_pointer_cast<WorldScene>(CurrentScene());
    if (scene == nullptr) return;
    // -1 (all bits set) is the transition's own mark for the light's base colour.
    for (const std::shared_ptr<PointLightEntity>& light : scene->CollectObjectsById(lightId))
        light->transition.SetTarget(uint32_t(colour), uint32_t(startTick), uint32_t(endTick));
}

void WorldObjects::FadeLightIntensity(int32_t lightId, uint8_t percent, int32_t startTick, int32_t endTick)
{
    const auto scene = std::dynamic_pointer_cast<WorldScene>(CurrentScene());
    if (scene == nullptr) return;
    // Several lights may share the id and all get the same fade; percent is passed on unscaled,
    // 255 included.
    for (const std::shared_ptr<PointLightEntity>& light : scene->CollectObjectsById(lightId))
        light->scale.SetTarget(percent, uint32_t(startTick), uint32_t(endTick));
}

}  // namespace mrv

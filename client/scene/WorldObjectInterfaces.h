// What the world object handlers reach of the entity, map-square and world-scene modules: the
// projectile list, the effect list, character animations and model release, tile flags and
// ground heights, the path overlays and the scene lights. The application wires the modules
// that implement them; the handlers skip an absent face.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/Vector.h"

namespace mrv {

class SceneEntity;

// A projectile as the server describes it; positions in world units (1/512 tile).
struct ProjectileSpawn {
    int32_t graphicId = -1;
    int32_t startCycle = 0;
    int32_t endCycle = 0;
    // 24-bit references: kind in bits 16-23 (1 NPC, 2 player), index in bits 0-15.
    int32_t sourceEntity = 0;
    int32_t targetEntity = 0;
    bool followGround = false;
    int32_t startHeight = 0;
    int32_t endHeight = 0;
    int32_t sourceX = 0;
    int32_t sourceZ = 0;
    int32_t targetX = 0;
    int32_t targetZ = 0;
    int32_t startOffset = 0;
    // -1: no slope; else 0-254 in 256ths of a turn.
    int32_t slope = -1;
    int32_t level = 0;
};

// A graphic effect's timing: graphic id (-1 none), delay, effect flag and the two ticks.
struct EffectParameters {
    int32_t graphicId = -1;
    int32_t delay = 0;
    int32_t effectFlag = 0;
    int32_t clientTick = 0;
    int32_t syncTick = 0;
};

// An absolute tile of a path overlay.
struct TileWaypoint {
    int32_t x = 0;
    int32_t z = 0;
    friend bool operator==(const TileWaypoint&, const TileWaypoint&) = default;
};

class IWorldObjects {
public:
    static constexpr int32_t kPathSlots = 8;

    virtual ~IWorldObjects() = default;

    virtual void Spawn(const ProjectileSpawn& projectile) = 0;
    // The effect in a character's slot (graphic -1 clears it).
    virtual void SetCharacterEffect(int32_t slot, SceneEntity& character, const Vector3& offset, float orientation,
                                    int32_t level, const EffectParameters& parameters) = 0;
    virtual void AddWorldEffect(const Vector3& position, float orientation, int32_t level,
                                const EffectParameters& parameters) = 0;
    virtual void RemoveWorldEffectsAt(int32_t worldX, int32_t worldZ) = 0;
    virtual void PlayAnimation(SceneEntity& character, const int32_t (&sequences)[4], int32_t delay, int32_t flag,
                               int32_t clientTick, int32_t syncTick) = 0;
    // Drops the character's built models so they are built again from current definitions.
    virtual void ReleaseModels(SceneEntity& character) = 0;

    // The tile-flag byte of an absolute tile on a level of its map square: -1 outside the
    // loaded squares, 0 while its tile data is not ready.
    virtual int32_t GetTileFlags(int32_t level, int32_t tileX, int32_t tileZ) = 0;
    // The ground height in world units at a world position on a level; -1 while not loaded.
    virtual int32_t GetGroundHeightAt(int32_t level, int32_t worldX, int32_t worldZ) = 0;

    // Builds the slot's overlay with a model along the waypoints; false while the local player
    // entity or the current scene is missing (nothing changes).
    virtual bool SetPath(int32_t slot, int32_t modelId, const std::vector<TileWaypoint>& waypoints) = 0;
    // Removes the slot's overlay (its remove hook, then deleted); nothing for an empty slot.
    virtual void RemovePathOverlay(int32_t slot) = 0;

    virtual bool HasCurrentScene() const = 0;
    // The current scene's lights with this id fade, from startTick to endTick (client ticks), to
    // the colour (-1: each light's base colour) or to the intensity in percent (255: 100
    // percent); nothing without a scene.
    virtual void FadeLightColour(int32_t lightId, int32_t colour, int32_t startTick, int32_t endTick) = 0;
    virtual void FadeLightIntensity(int32_t lightId, uint8_t percent, int32_t startTick, int32_t endTick) = 0;
};

}  // namespace mrv

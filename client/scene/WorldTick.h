// One logic tick of the 3-D world: characters, effects, scenery changes, markers and paths,
// the current scene's upkeep, the view position and the square update that drives loading.
#pragma once

#include <cstdint>
#include <functional>

namespace mrv {

class CharacterEntity;
class AssetWorkerPool;
class EffectEntityList;
class ItemStackList;
class LocRequestQueue;
class MarkerEntityList;
class NpcEntityList;
using NpcList = NpcEntityList;
class PathLineModule;
class ProjectileList;
class PlayerUpdateDecoder;
class SceneRenderer;
class TargetMarkerModule;
class WorldManager;
class WorldViewModule;
struct WorldViewPosition;

// The character update word handed to each character's per-tick update: bits 0-31 the server's
// view flags, and these.
inline constexpr uint64_t kWordMarkedNpc = uint64_t(1) << 32;     // a target marker points at the NPC
inline constexpr uint64_t kWordLocalTarget = uint64_t(1) << 40;   // the local player's target
inline constexpr uint64_t kWordLocalPlayer = uint64_t(1) << 48;   // the local player itself
// Target tags: the index with the kind above it; the tag without a record matches nobody.
inline constexpr uint32_t kNpcTargetTag = 0x10000;
inline constexpr uint32_t kPlayerTargetTag = 0x20000;
inline constexpr uint32_t kNoTargetTag = 0xFF0000;
// The local index compared without a local player.
inline constexpr int32_t kNoLocalIndex = 0xFFFF;

// The client's objects the tick moves; any of them may be missing and is then skipped.
struct WorldTickParts {
    WorldViewModule* view = nullptr;
    PlayerUpdateDecoder* players = nullptr;
    NpcList* npcs = nullptr;
    ProjectileList* projectiles = nullptr;
    ItemStackList* itemStacks = nullptr;
    // What the item piles build their models with; either missing: no model requests.
    SceneRenderer* renderer = nullptr;
    AssetWorkerPool* workers = nullptr;
    EffectEntityList* effects = nullptr;
    LocRequestQueue* locRequests = nullptr;
    TargetMarkerModule* markers = nullptr;
    PathLineModule* paths = nullptr;
    MarkerEntityList* markerList = nullptr;
    WorldManager* worldManager = nullptr;
    // The render device exists and is not lost; unset reads false.
    std::function<bool()> deviceUsable;
    // The client's main state; unset reads 0.
    std::function<int32_t()> mainState;
    // The local player's target tag (a character's tag, kNoTargetTag while none); unset reads
    // kNoTargetTag.
    std::function<uint32_t()> localTargetTag;
    // The client's language index; unset reads 0.
    std::function<int32_t()> languageIndex;
    // The local-player record's handed-over integer and the local player entity's appearance
    // value (-1 without the entity); false, with neither written, without a record. Unset: no
    // record.
    std::function<bool(int32_t& handedOver, int32_t& appearance)> localPlayerValues;
};

// A character's target tag: its index with the kind's bit.
uint32_t CharacterTargetTag(const CharacterEntity& character);

// The update word of a character: the view flags, bit 32 for a marked NPC, bit 40 when its tag
// is the local player's target (low 24 bits), bit 48 for the local player.
uint64_t CharacterUpdateWord(uint32_t serverViewFlags, bool markedNpc, uint32_t characterTag, uint32_t localTargetTag,
                             bool localPlayer);

// Whether one of the module's target markers exists and points at the NPC of index.
bool NpcHasTargetMarker(const TargetMarkerModule* markers, int32_t npcIndex);

// Runs the tick's steps in order. tick: the client's logic tick counter; syncTick: the client's
// frame counter, which the projectiles and the entities' tick-sync waits are asked with.
void WorldTick(const WorldTickParts& parts, uint32_t tick, int32_t syncTick);

// The character's face target looked up again by kind (1 NPC by index, 2 player by slot);
// kind 255 keeps none, other kinds leave it as it is.
void RefreshTarget(CharacterEntity& character, const PlayerUpdateDecoder* players, const NpcList* npcs);

// The loading counters at the start of a tick: the lowest readiness restarts at 100; while
// loading, the ticks count up and after 200 of them the square update waits for less.
void AdvanceLoadingCounters(WorldViewModule& view);

// The view position moved onto a character standing at local x and z (world units) of a size
// in tiles and on a level: the tile of its footprint's corner, y 0.
void RecentreView(WorldViewPosition& view, int32_t level, float x, float z, int32_t size);

// Whether a node at x and z is farther than distance from the view position on either axis
// (each difference truncated to an integer).
bool FarFromView(const WorldViewPosition& view, float x, float z, uint32_t distance);

// The tick's readiness: kept as the last and the lowest; loading ends at the high threshold and
// starts below the low one only after a far jump.
void ApplyTickReadiness(WorldViewModule& view, int32_t readiness, bool far);

}  // namespace mrv

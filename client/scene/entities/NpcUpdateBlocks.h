// The update blocks of one NPC of the NPC update packet: a mask of one to four bytes, then the
// blocks it announces in a fixed order. The parse half reads them into an NpcBlockPlan without
// touching any state; the apply half runs the plan on the NPC. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/scene/entities/PlayerUpdateBlocks.h"
#include "core/container/Packet.h"

namespace mrv {

class NpcEntity;
class NpcEntityList;

namespace NpcBlockBit {
inline constexpr uint32_t kFacePoint = 0x1;
inline constexpr uint32_t kEffectSlot0 = 0x2;
inline constexpr uint32_t kFaceTarget = 0x4;
inline constexpr uint32_t kActionAnimation = 0x8;
inline constexpr uint32_t kTimedEntries = 0x10;
inline constexpr uint32_t kTypeChange = 0x20;
inline constexpr uint32_t kSecondMaskByte = 0x40;
inline constexpr uint32_t kOverheadText = 0x80;
inline constexpr uint32_t kForcedMove = 0x100;
inline constexpr uint32_t kBodyOverride = 0x200;
inline constexpr uint32_t kThirdMaskByte = 0x400;
inline constexpr uint32_t kIgnoredSeven = 0x800;
inline constexpr uint32_t kIgnoredFour = 0x1000;
inline constexpr uint32_t kEffectSlot1 = 0x4000;
inline constexpr uint32_t kMoveAnimSet = 0x8000;
inline constexpr uint32_t kFourthMaskByte = 0x10000;
inline constexpr uint32_t kName = 0x20000;
inline constexpr uint32_t kVariablesMerge = 0x40000;
inline constexpr uint32_t kVariablesReplace = 0x80000;
inline constexpr uint32_t kCombatLevel = 0x100000;
inline constexpr uint32_t kCustomSlots = 0x200000;
inline constexpr uint32_t kHeadOverride = 0x400000;
inline constexpr uint32_t kHeadIcons = 0x800000;
inline constexpr uint32_t kEffectSlot4 = 0x1000000;
inline constexpr uint32_t kExcludedStyles = 0x2000000;
inline constexpr uint32_t kTint = 0x4000000;
inline constexpr uint32_t kStacked = 0x8000000;
inline constexpr uint32_t kEffectSlot2 = 0x10000000;
inline constexpr uint32_t kEffectSlot3 = 0x20000000;
}  // namespace NpcBlockBit

struct NpcCustomSlot {
    int32_t slot = 0;
    int32_t value32 = 0;
    int32_t value24 = 0;
};

// A head override (clear, or models and whole-model colours) as read.
struct NpcHeadOverrideBlock {
    bool clear = false;
    std::vector<int32_t> models;
    std::vector<uint16_t> recolours, retextures;
};

struct NpcBodyPart {
    int32_t model = -1;
    bool placed = false;
    int32_t value = 0;
    std::array<int32_t, 3> first{}, second{};  // second stored with y negated
    std::vector<int16_t> recolours, retextures;
};

struct NpcBodyOverrideBlock {
    bool clear = false;
    uint8_t flags = 0;
    std::vector<NpcBodyPart> parts;
    std::vector<uint16_t> recolours, retextures;
    std::vector<uint8_t> palette;  // ten bytes under flag 0x80
};

struct NpcBlockPlan {
    static constexpr int32_t kEffectSlots = 5;
    static constexpr int32_t kCustomSlots = 6;

    uint32_t mask = 0;
    uint32_t excludedStyles = 0;
    PlayerForcedMoveBlock forcedMove;
    std::string overheadText;
    int32_t faceX = 0, faceZ = 0;
    std::vector<PlayerTimedHit> hits;
    std::vector<PlayerTimedBar> bars;
    std::vector<PlayerVariableEntry> replacedVariables, mergedVariables;
    int32_t typeId = -1;
    std::vector<NpcCustomSlot> customSlots;
    NpcHeadOverrideBlock headOverride;
    std::array<PlayerEffectBlock, kEffectSlots> effects;
    bool stacked = false;
    int32_t moveAnimSet = -1;
    std::string name;
    int32_t faceKind = 0, faceKey = 0;
    std::array<int32_t, 4> actionIds{-1, -1, -1, -1};
    int32_t actionDelay = 0;
    int32_t combatLevel = 0;
    PlayerTintBlock tint;
    std::array<int32_t, 8> headIconIds{}, headIconFrames{};
    NpcBodyOverrideBlock bodyOverride;

    bool Has(uint32_t bit) const { return (mask & bit) != 0; }
};

// The recolour and retexture entries of an NPC's active definition: the model override blocks
// carry one value per entry, so they cannot be read while the definition is not known.
struct NpcDefinitionCounts {
    bool known = false;
    size_t recolours = 0;
    size_t retextures = 0;
};
// The counts of the definition an id would give the NPC now (its record and the variant its
// transform picks); unknown while either is not loaded.
using NpcCountsLookup = std::function<NpcDefinitionCounts(int32_t typeId)>;

// The NPC's active definition's counts, and a lookup that resolves an id for it without
// changing it.
NpcDefinitionCounts NpcDefinitionCountsOf(const NpcEntity& npc);
NpcCountsLookup NpcCountsLookupOf(NpcEntity& npc);

// Reads one NPC's mask and blocks at the packet's position into plan. counts are those of the
// NPC's definition; after a change of definition the overrides use lookup's counts for the new
// id (unknown without a lookup). On success the packet's position is after the blocks; on
// failure false with the reason, the position undefined. Needs the value kinds
// (CreateValueKinds) for the variables blocks.
bool ParseNpcUpdateBlocks(PacketT& packet, const NpcDefinitionCounts& counts, const NpcCountsLookup& lookup,
                          NpcBlockPlan& plan, std::string& reason);

struct NpcBlockTargets {
    // Empty skips the effect blocks.
    CharacterEffectSink setCharacterEffect;
    int32_t tick = 0;
    int32_t syncTick = 0;
};

// Runs the plan's blocks on the NPC in read order.
void ApplyNpcUpdateBlocks(const NpcBlockPlan& plan, NpcEntity& npc, const NpcBlockTargets& targets);

// One NPC's blocks read and applied; false (nothing applied) when they do not parse.
bool ReadNpcUpdateBlocks(NpcEntityList& npcs, NpcEntity& npc, int32_t tick, int32_t syncTick, PacketT& packet,
                         const CharacterEffectSink& effects, std::string& reason);

}  // namespace mrv

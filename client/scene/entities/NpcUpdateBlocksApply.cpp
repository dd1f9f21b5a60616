// The apply half of the NPC update blocks: a parsed plan's actions on its NPC.
#include <bit>

#include "client/config/records/ModelOverride.h"
#include "client/config/records/NpcType.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/NpcUpdateBlocks.h"
#include "core/math/Colour.h"

namespace mrv {
namespace {

namespace B = NpcBlockBit;

// The same sound type and fade time that DecodeAppearanceUpdate passes to StopSound for a player.
constexpr int32_t kMovementSoundType = 13;
constexpr float kMovementSoundFade = 0.15f;

// Gives an empty array for empty input and also when the resize fails, so the copy loop runs only
// once there is room for every value.
template <typename T>
Array<T> ArrayOf(const std::vector<T>& values)
{
    Array<T> out;
    if (!values.empty() && out.Resize(values.size(), 0)) {
        for (size_t i = 0; i < values.size(); ++i) out[i] = values[i];
    }
    return out;
}

std::unique_ptr<ModelOverride> BuildHeadOverride(const NpcHeadOverrideBlock& head)
{
    IntVector models;
    for (int32_t id : head.models) models.PushBack(id);
    return std::make_unique<ModelOverride>(std::move(models), ArrayOf(head.recolours), ArrayOf(head.retextures));
}

// Widens one by one with the sign kept: -1 stays -1 and does not become 65535.
IntVector PairsOf(const std::vector<int16_t>& values)
{
    IntVector out;
    for (int16_t v : values) out.PushBack(v);
    return out;
}

// The six per-part lists grow by one entry for each part, whatever the part holds, so index i
// means the same part in each of them. A part without replacements therefore still adds an empty
// pair list.
std::unique_ptr<ModelOverride> BuildBodyOverride(const NpcBodyOverrideBlock& body)
{
    IntVector models;
    FloatVector scales;
    Float3Vector rotations, translations;
    IntVectorVector recolourPairs, retexturePairs;
    for (const NpcBodyPart& part : body.parts) {
        models.PushBack(part.model);
        // The placed value carries the part's scale as float bits.
        scales.PushBack(part.placed ? std::bit_cast<float>(part.value) : 1.0f);
        rotations.PushBack(Float3{float(part.first[0]), float(part.first[1]), float(part.first[2])});
        translations.PushBack(Float3{float(part.second[0]), float(part.second[1]), float(part.second[2])});
        recolourPairs.PushBack(PairsOf(part.recolours));
        retexturePairs.PushBack(PairsOf(part.retextures));
    }
    // Tells the model override whether a palette came with the block: 1 with at least one entry,
    // else 0.
    const uint8_t kind = body.palette.empty() ? 0 : 1;
    return std::make_unique<ModelOverride>(std::move(models), std::move(scales), std::move(rotations),
                                           std::move(translations), std::move(recolourPairs),
                                           std::move(retexturePairs), ArrayOf(body.recolours),
                                           ArrayOf(body.retextures), kind, ArrayOf(body.palette));
}

// The slot picks the parsed effect and is also handed on as the target slot, so both uses have to
// stay the same number.
void ApplyEffect(const NpcBlockPlan& plan, int32_t slot, NpcEntity& npc, const NpcBlockTargets& targets)
{
    SendEffectBlock(targets.setCharacterEffect, plan.effects[size_t(slot)], slot, npc, targets.tick, targets.syncTick);
}

}  // namespace

namespace {

// known is set only for a type that is there, which keeps a type with no recolours apart from no
// type at all.
NpcDefinitionCounts CountsOf(const NpcType* type)
{
    NpcDefinitionCounts counts;
    if (type != nullptr) {
        counts.known = true;
        counts.recolours = type->recolourFind.Count();
        counts.retextures = type->retextureFind.Count();
    }
    return counts;
}

}  // namespace

NpcDefinitionCounts NpcDefinitionCountsOf(const NpcEntity& npc) { return CountsOf(npc.activeType.get()); }

// The lookup holds the NPC by reference and must not outlive it. It lets the parser ask for the
// counts of a type other than the active one.
NpcCountsLookup NpcCountsLookupOf(NpcEntity& npc)
{
    return [&npc](int32_t typeId) { return CountsOf(npc.PeekActiveType(typeId).get()); };
}

// The steps run in a fixed order and some build on earlier ones: the variable merge follows the
// replacement, and the name and combat level fallbacks follow the type change. Keep that order
// when adding a block.
void ApplyNpcUpdateBlocks(const NpcBlockPlan& plan, NpcEntity& npc, const NpcBlockTargets& targets)
{
    const int32_t tick = targets.tick;
    if (plan.Has(B::kExcludedStyles)) npc.excludedHighlightStyles = plan.excludedStyles;
    if (plan.Has(B::kForcedMove)) {
        const PlayerForcedMoveBlock& m = plan.forcedMove;
        npc.SetForcedMove(m.startDx, m.startDz, m.endDx, m.endDz, m.startLevelDelta, m.angle, m.endLevelDelta,
                          m.startDelay, m.endDelay, tick);
    }
    if (plan.Has(B::kOverheadText)) npc.SetOverheadText(plan.overheadText, 0, 0);
    if (plan.Has(B::kFacePoint)) {
        // The block's coordinates are one more than twice the stored ones: 101 gives (101 - 1) >>
        // 1 = 50.
        npc.turnState.facePointX = float((plan.faceX - 1) >> 1);
        npc.turnState.facePointY = 0.0f;
        npc.turnState.facePointZ = float((plan.faceZ - 1) >> 1);
    }
    if (plan.Has(B::kTimedEntries)) ApplyTimedEntryBlock(plan.hits, plan.bars, npc, tick);
    if (plan.Has(B::kVariablesReplace)) {
        // Cleared first, so a variable that the block does not list is gone afterwards.
        npc.variables.Clear();
        for (const PlayerVariableEntry& e : plan.replacedVariables) npc.variables.SetById(e.key, e.value);
    }
    if (plan.Has(B::kTypeChange)) {
        // Comes before SetTypeId, while the NPC still has its old type.
        npc.StopSound(kMovementSoundType, kMovementSoundFade);
        npc.SetTypeId(plan.typeId);
    }
    // No block bit is tested here: an empty list simply writes nothing. The slot number indexes
    // both rows directly, so it has to be in range by the time the plan gets here.
    for (const NpcCustomSlot& slot : plan.customSlots) {
        npc.customSlots[0][size_t(slot.slot)] = slot.value32;
        npc.customSlots[1][size_t(slot.slot)] = slot.value24;
    }
    if (plan.Has(B::kHeadOverride)) {
        // A clear block removes the override, and assigning null frees the old one. The model is
        // reset in both cases, since it may have been built with the previous override.
        npc.headModelOverride = plan.headOverride.clear ? nullptr : BuildHeadOverride(plan.headOverride);
        npc.ResetModel();
    }
    if (plan.Has(B::kEffectSlot1)) ApplyEffect(plan, 1, npc, targets);
    if (plan.Has(B::kVariablesMerge)) {
        // Other variables keep their values. When the plan also holds a replacement, these entries
        // land on top of the replaced set.
        for (const PlayerVariableEntry& e : plan.mergedVariables) npc.variables.SetById(e.key, e.value);
    }
    if (plan.Has(B::kEffectSlot4)) ApplyEffect(plan, 4, npc, targets);
    if (plan.Has(B::kEffectSlot2)) ApplyEffect(plan, 2, npc, targets);
    if (plan.Has(B::kEffectSlot0)) ApplyEffect(plan, 0, npc, targets);
    if (plan.Has(B::kStacked)) npc.stackedOnTop = plan.stacked ? 1 : 0;
    if (plan.Has(B::kMoveAnimSet)) {
        npc.moveAnimSetOverride = plan.moveAnimSet;
        // Drops the set held for the previous override, which would otherwise stay in place beside
        // the new id.
        npc.moveAnimSet.reset();
    }
    if (plan.Has(B::kName)) {
        // An empty name asks for the type's own name. Without an active type the NPC keeps the
        // name it has.
        if (!plan.name.empty()) {
            npc.name = plan.name;
        } else if (npc.activeType != nullptr) {
            npc.name = std::string(npc.activeType->name.View());
        }
    }
    if (plan.Has(B::kFaceTarget)) ApplyFaceTargetBlock(plan.faceKind, plan.faceKey, npc.turnState);
    if (plan.Has(B::kEffectSlot3)) ApplyEffect(plan, 3, npc, targets);
    if (plan.Has(B::kActionAnimation)) {
        npc.SetActionAnimation(plan.actionIds, plan.actionDelay, true, tick, targets.syncTick);
    }
    if (plan.Has(B::kCombatLevel)) {
        // 0xFFFF is no level but the request to go back to the NPC's own one.
        if (plan.combatLevel == 0xFFFF) {
            npc.RefreshCombatLevel();
        } else {
            npc.combatLevel = plan.combatLevel;
        }
    }
    if (plan.Has(B::kTint)) {
        const PlayerTintBlock& t = plan.tint;
        // Packs the colour into a 16-bit table index, hue from bit 10, saturation from bit 7,
        // lightness below: hue 10, saturation 3 and lightness 64 give 10240 + 384 + 64 = 10688.
        // The mask keeps the index below 65536.
        const uint32_t index = uint32_t(t.hue << 10 | t.saturation * 128 | t.lightness) & 0xFFFF;
        const uint32_t* table = GetHslToRgbTable();
        const uint32_t colour = table != nullptr ? table[index] : 0;
        // The delays count from the current tick: at tick 1000, delays of 5 and 20 make the tint
        // run from 1005 to 1020.
        npc.SetTint(uint32_t(tick + t.startDelay), uint32_t(tick + t.endDelay), colour, t.strength);
    }
    if (plan.Has(B::kHeadIcons)) npc.SetHeadIcons(plan.headIconIds, plan.headIconFrames);
    if (plan.Has(B::kBodyOverride)) {
        npc.bodyModelOverride = plan.bodyOverride.clear ? nullptr : BuildBodyOverride(plan.bodyOverride);
        npc.ResetModel();
    }
}

// The whole packet is parsed into a plan before any block is applied, so a packet refused halfway
// does not leave the NPC with half of its blocks. On false, reason comes from the parser.
bool ReadNpcUpdateBlocks(NpcEntityList& npcs, NpcEntity& npc, int32_t tick, int32_t syncTick, PacketT& packet,
                         const CharacterEffectSink& effects, std::string& reason)
{
    (void)npcs;
    NpcBlockPlan plan;
    if (!ParseNpcUpdateBlocks(packet, NpcDefinitionCountsOf(npc), NpcCountsLookupOf(npc), plan, reason)) {
        return false;
    }
    NpcBlockTargets targets;
    targets.setCharacterEffect = effects;
    targets.tick = tick;
    targets.syncTick = syncTick;
    ApplyNpcUpdateBlocks(plan, npc, targets);
    return true;
}

}  // namespace mrv

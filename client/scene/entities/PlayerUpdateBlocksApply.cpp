// The apply half of the player update blocks: a parsed group's actions on its player.
#include <cstring>

#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/entities/PlayerUpdateBlocks.h"
#include "client/state/ChatHistory.h"
#include "core/math/Colour.h"

namespace mrv {
namespace {

constexpr int32_t kPublicChatType = 2;
constexpr uint8_t kNoTargetKind = CharacterTurnState::kNoTargetKind;

// The caller guarantees slot is 0 to 4, since it indexes the group's five effects directly. A
// block with id -1 is handed on like any other, because that is how a slot gets cleared.
void ApplyEffect(const PlayerBlockGroup& group, int32_t slot, PlayerEntity& player, const PlayerBlockTargets& targets)
{
    SendEffectBlock(targets.setCharacterEffect, group.effects[size_t(slot)], slot, player, targets.tick,
                    targets.syncTick);
}

void AddChatLine(const PlayerBlockTargets& targets, const PlayerEntity& player, int32_t flags, const std::string& text)
{
    if (targets.chat == nullptr) return;
    targets.chat->AddMessage(kPublicChatType, flags, player.GetTitledName(true), player.listName, player.name, text, -1,
                             std::string(), -1);
}

// Entries are stored in the order they were read, so when a key is listed twice the later value is
// the last one set.
void StoreVariables(const std::vector<PlayerVariableEntry>& entries, PlayerEntity& player)
{
    for (const PlayerVariableEntry& entry : entries) player.variables.SetById(entry.key, entry.value);
}

void ApplyTint(const PlayerTintBlock& tint, PlayerEntity& player, int32_t tick)
{
    // Hue starts at bit 10, saturation at bit 7 and lightness at bit 0: hue 10, saturation 3 and
    // lightness 64 give 10240 + 384 + 64 = 10688. The mask keeps the index within 0 to 65535 even
    // when a signed part is negative.
    const uint32_t index = uint32_t(tint.hue << 10 | tint.saturation * 128 | tint.lightness) & 0xFFFF;
    const uint32_t* table = GetHslToRgbTable();
    // Without a colour table the tint is still set, with colour 0.
    const uint32_t colour = table != nullptr ? table[index] : 0;
    // Delays become absolute ticks here: at tick 1000, delays 5 and 30 give a tint from 1005 to
    // 1030.
    player.SetTint(uint32_t(tick + tint.startDelay), uint32_t(tick + tint.endDelay), colour, tint.strength);
}

}  // namespace

void SendEffectBlock(const CharacterEffectSink& sink, const PlayerEffectBlock& effect, int32_t slot,
                     CharacterEntity& character, int32_t tick, int32_t syncTick)
{
    // Calling an empty std::function throws, so a missing sink has to be caught before the call.
    if (!sink) return;
    EffectPlacement placement;
    placement.y = effect.height;
    placement.angle = effect.rotation;
    placement.level = character.level;
    EffectSpawn spawn;
    spawn.effectId = effect.effectId;
    // The delay travels beside the start tick instead of being added to it, unlike the tint and
    // bar times.
    spawn.delay = effect.delay;
    // Only the low byte of the flag survives, so 256 would arrive as 0.
    spawn.persistent = uint8_t(effect.flag);
    spawn.startTick = tick;
    spawn.ticketTick = syncTick;
    sink(slot, character, placement, spawn);
}

void ApplyTimedEntryBlock(const std::vector<PlayerTimedHit>& hits, const std::vector<PlayerTimedBar>& bars,
                          CharacterEntity& character, int32_t tick)
{
    for (const PlayerTimedHit& hit : hits) {
        // The storage is created on the first hit or started bar, so a block with empty lists
        // leaves a character without any.
        if (character.timedEntries == nullptr) character.InitTimedEntries();
        character.AddTimedEntry(hit.type, hit.value, hit.type2, hit.value2, tick, hit.delay);
    }
    for (const PlayerTimedBar& bar : bars) {
        if (bar.remove) {
            // A removal never creates the storage: a character without it has no bar to remove.
            if (character.timedEntries != nullptr) character.RemoveTimedEntry(bar.id);
            continue;
        }
        if (character.timedEntries == nullptr) character.InitTimedEntries();
        // The start is an absolute tick, so offset 20 at tick 500 starts the bar at 520. Hits
        // above pass tick and delay separately.
        character.StartTimedEntry(bar.id, tick + bar.startOffset, bar.firstValue, bar.secondValue, bar.duration);
    }
}

void ApplyFaceTargetBlock(int32_t kind, int32_t key, CharacterTurnState& turn)
{
    if (kind == 1 || kind == 2) {
        // A repeat of the current target changes nothing, which keeps the faceTarget already held.
        // When kind or key differs, that target belongs to the old pair and has to be dropped
        // along with it.
        if (turn.faceTargetKind != kind || turn.faceTargetIndex != key) {
            turn.faceTarget = nullptr;
            turn.faceTargetKind = uint8_t(kind);
            turn.faceTargetIndex = key;
        }
    } else if (kind == kNoTargetKind) {
        // Kind kNoTargetKind with index -1 is the cleared state; if either field differs, all
        // three are reset together.
        if (turn.faceTargetIndex != -1 || turn.faceTargetKind != kNoTargetKind) {
            turn.faceTarget = nullptr;
            turn.faceTargetKind = kNoTargetKind;
            turn.faceTargetIndex = -1;
        }
    }
}

// The order decides the result when blocks overlap. Own chat runs after chat, so its text is the
// last one set overhead. The replacing variables run after the merged ones, so with both in one
// group the merged entries are cleared again.
void ApplyPlayerUpdateBlocks(const PlayerBlockGroup& group, PlayerEntity& player, const PlayerBlockTargets& targets)
{
    namespace B = PlayerBlockBit;
    const int32_t tick = targets.tick;
    if (group.Has(B::kEffectSlot2)) ApplyEffect(group, 2, player, targets);
    if (group.Has(B::kAppearance)) {
        player.SetPendingAppearance(group.appearance, tick, targets.syncTick);
        // The slot keeps the same raw bytes, which ApplyCachedPlayerAppearance can use when the
        // player enters view again.
        if (targets.cachedAppearance != nullptr) *targets.cachedAppearance = group.appearance;
    }
    if (group.Has(B::kStateA)) player.stateFlagA = group.stateA;
    if (group.Has(B::kForcedMove)) {
        const PlayerForcedMoveBlock& m = group.forcedMove;
        player.SetForcedMove(m.startDx, m.startDz, m.endDx, m.endDz, m.startLevelDelta, m.angle, m.endLevelDelta,
                             m.startDelay, m.endDelay, tick);
    }
    if (group.Has(B::kEffectSlot4)) ApplyEffect(group, 4, player, targets);
    if (group.Has(B::kChat)) {
        // Bit 0 of the flags decides only about the history line: flags 3 add a line and set the
        // overhead text, flags 2 set the overhead text alone.
        if ((group.chatFlags & 1) != 0) AddChatLine(targets, player, group.chatFlags, group.chatText);
        player.SetOverheadText(group.chatText, 0, 0);
    }
    // An empty byte string is ignored, so both the player's icons and the slot's copy stay as they
    // were.
    if (group.Has(B::kHeadIcons) && !group.headIcons.empty()) {
        player.SetHeadIcons(group.headIcons);
        if (targets.cachedHeadIcons != nullptr) *targets.cachedHeadIcons = group.headIcons;
    }
    if (group.Has(B::kEffectSlot1)) ApplyEffect(group, 1, player, targets);
    if (group.Has(B::kStateB)) player.stateFlagB = uint8_t(group.stateB);
    if (group.Has(B::kEffectSlot0)) ApplyEffect(group, 0, player, targets);
    if (group.Has(B::kActionAnimation)) {
        player.SetActionAnimation(group.actionIds, group.actionDelay, false, tick, targets.syncTick);
    }
    if (group.Has(B::kTimedEntries)) ApplyTimedEntryBlock(group.hits, group.bars, player, tick);
    if (group.Has(B::kVariablesMerge)) StoreVariables(group.mergedVariables, player);
    if (group.Has(B::kOwnChat)) {
        // The -1 test keeps an unset local index from matching a player whose own index converts
        // to -1. Other players get the overhead text below but no history line.
        if (targets.localPlayerIndex != -1 && int32_t(player.index) == targets.localPlayerIndex) {
            AddChatLine(targets, player, 0, group.ownChatText);
        }
        player.SetOverheadText(group.ownChatText, 0, 0);
    }
    if (group.Has(B::kFaceTarget)) ApplyFaceTargetBlock(group.faceKind, group.faceIndex, player.turnState);
    if (group.Has(B::kTint)) ApplyTint(group.tint, player, tick);
    if (group.Has(B::kEffectSlot3)) ApplyEffect(group, 3, player, targets);
    if (group.Has(B::kVariablesReplace)) {
        // Clearing comes first, so a replace block without entries leaves the player with no
        // variables.
        player.variables.Clear();
        StoreVariables(group.replacedVariables, player);
    }
    if (group.Has(B::kFacing)) player.turnState.instantFaceAngle = group.facing;
}

void ApplyCachedPlayerAppearance(PlayerEntity& player, const std::vector<uint8_t>& appearance)
{
    // Only the player is changed; the slot's copy is neither needed nor rewritten here.
    player.SetPendingAppearance(appearance, 0, 0);
}

void ApplyCachedPlayerHeadIcons(PlayerEntity& player, const std::vector<uint8_t>& headIcons)
{
    player.SetHeadIcons(headIcons);
}

bool ReadPlayerUpdateBlocks(PacketT& packet, PlayerEntity& player, const PlayerBlockTargets& targets,
                            std::string& reason)
{
    // A new group for each call keeps the fields of one player from carrying over to the next.
    PlayerBlockGroup group;
    // Parsing finishes before the first action, so a cut group cannot leave the player half
    // updated. The packet's position is then undefined, and the caller cannot go on to another
    // group from it.
    if (!ParsePlayerUpdateBlocks(packet, group, reason)) return false;
    ApplyPlayerUpdateBlocks(group, player, targets);
    return true;
}

}  // namespace mrv

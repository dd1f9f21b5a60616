// Player update blocks behind the player update packet. The players are only handed on to the
// block code of client/scene/entities, which owns every access to them.
#include "client/scene/PlayerBlockReader.h"

#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/NpcUpdateBlocks.h"
#include "core/log/Logger.h"

namespace mrv {

PlayerBlockReader::PlayerBlockReader(SlotLookup lookup, CharacterEffectSink effects, IChatHistory* chat)
    : m_lookup(std::move(lookup)), m_effects(std::move(effects)), m_chat(chat)
{
}

bool PlayerBlockReader::ReadNpcBlocks(NpcEntityList& npcs, NpcEntity& npc, int32_t index,
                                      const EntityBlockTimes& times, PacketT& in)
{
    std::string reason;
    if (ReadNpcUpdateBlocks(npcs, npc, times.tick, times.syncTick, in, m_effects, reason)) return true;
    m_failure = reason;
    Logger::Instance().Printf("NPC %d update blocks: %s", index, m_failure.c_str());
    return false;
}

bool PlayerBlockReader::ReadPlayerBlocks(PlayerUpdateDecoder&, int32_t index, const EntityBlockTimes& times,
                                         PacketT& in)
{
    if (m_pending.size() >= kMaxPending) {
        // More groups than a packet can list: an earlier packet was neither applied nor dropped.
        m_failure = "more update block groups than player slots";
        Logger::Instance().Printf("Player %d update blocks: %s", index, m_failure.c_str());
        return false;
    }
    Pending pending;
    pending.index = index;
    pending.times = times;
    if (!ParsePlayerUpdateBlocks(in, pending.group, m_failure)) {
        Logger::Instance().Printf("Player %d update blocks: %s", index, m_failure.c_str());
        return false;
    }
    m_pending.push_back(std::move(pending));
    return true;
}

void PlayerBlockReader::ApplyPlayerBlocks(PlayerUpdateDecoder& players)
{
    std::vector<Pending> pending = std::move(m_pending);
    m_pending.clear();
    PlayerBlockTargets targets;
    targets.setCharacterEffect = m_effects;
    targets.chat = m_chat;
    targets.localPlayerIndex = players.LocalIndex();
    for (const Pending& p : pending) {
        const PlayerBlockSlot slot = m_lookup ? m_lookup(players, p.index) : PlayerBlockSlot();
        targets.tick = p.times.tick;
        targets.syncTick = p.times.syncTick;
        targets.cachedAppearance = slot.cachedAppearance;
        targets.cachedHeadIcons = slot.cachedHeadIcons;
        if (slot.entity != nullptr) {
            ApplyPlayerUpdateBlocks(p.group, *slot.entity, targets);
            continue;
        }
        // Outside view: only the slot's copies follow the blocks.
        if (p.group.Has(PlayerBlockBit::kAppearance) && slot.cachedAppearance != nullptr) {
            *slot.cachedAppearance = p.group.appearance;
        }
        if (p.group.Has(PlayerBlockBit::kHeadIcons) && !p.group.headIcons.empty() && slot.cachedHeadIcons != nullptr) {
            *slot.cachedHeadIcons = p.group.headIcons;
        }
    }
}

void PlayerBlockReader::ApplyCachedAppearance(PlayerEntity& player, const std::vector<uint8_t>& appearance)
{
    ApplyCachedPlayerAppearance(player, appearance);
}

void PlayerBlockReader::ApplyCachedHeadIcons(PlayerEntity& player, const std::vector<uint8_t>& headIcons)
{
    ApplyCachedPlayerHeadIcons(player, headIcons);
}

}  // namespace mrv

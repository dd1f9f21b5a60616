// Player update blocks behind the player update packet. The players are only handed on to the
// block code of client/scene/entities, which owns every access to them.
#include "client/scene/PlayerBlockReader.h"

#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/NpcEntity.h"
#include "core/log/Logger.h"

namespace mrv {

PlayerBlockReader::PlayerBlockReader(SlotLookup lookup, CharacterEffectSink effects, ChatHistory* chat)
    : m_lookup(std::move(lookup)), m_effects(std::move(effects)), m_chat(chat)
{
}

EntityBlockRead PlayerBlockReader::ReadNpcBlocks(NpcEntityList& npcs, const NpcBlockTarget& target, int32_t index,
                                                 const EntityBlockTimes& times, PacketT& in, std::string& reason)
{
    if (m_pendingNpcs.size() >= kMaxPendingNpcs) {
        // More groups than a packet can list: an earlier packet was neither applied nor dropped.
        reason = m_failure = "more update block groups than NPCs in view";
        return EntityBlockRead::Failed;
    }
    // The definition the NPC has when its blocks begin: an NPC listed as new takes the list's
    // id (kept as it is when the id is its own), any other keeps its active one.
    DefinitionManager* definitions = npcs.Creation().definitions;
    VarDomain* variables = npcs.Client() != nullptr ? npcs.Client()->variables : nullptr;
    NpcDefinitionCounts counts;
    int32_t typeId = target.listedNew ? target.typeId : -1;
    if (target.npc != nullptr) {
        NpcEntity& npc = *target.npc;
        definitions = npc.definitions;
        variables = npc.client != nullptr ? npc.client->variables : nullptr;
        if (!target.listedNew) typeId = npc.typeId;
        if (typeId == npc.typeId && npc.activeType != nullptr) counts = NpcDefinitionCountsOf(npc);
    }
    if (!counts.known) counts = NpcDefinitionCountsFor(definitions, variables, typeId);
    const NpcCountsLookup lookup = [definitions, variables](int32_t id) {
        return NpcDefinitionCountsFor(definitions, variables, id);
    };

    PendingNpc pending;
    pending.index = index;
    pending.times = times;
    if (!ParseNpcUpdateBlocks(in, counts, lookup, pending.plan, reason)) {
        m_failure = reason;
        return pending.plan.awaitsDefinition ? EntityBlockRead::Retry : EntityBlockRead::Failed;
    }
    m_pendingNpcs.push_back(std::move(pending));
    return EntityBlockRead::Read;
}

void PlayerBlockReader::ApplyNpcBlocks(NpcEntityList& npcs)
{
    std::vector<PendingNpc> pending = std::move(m_pendingNpcs);
    m_pendingNpcs.clear();
    NpcBlockTargets targets;
    targets.setCharacterEffect = m_effects;
    for (const PendingNpc& p : pending) {
        std::shared_ptr<NpcEntity> npc = npcs.Find(p.index);
        if (!npc) continue;
        targets.tick = p.times.tick;
        targets.syncTick = p.times.syncTick;
        ApplyNpcUpdateBlocks(p.plan, *npc, targets);
    }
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

// The world view's walks over the active players and NPCs.
#pragma once

#include <memory>

#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"

namespace mrv {

template <typename F>
void WorldViewModule::ForEachActivePlayer(F&& f) const
{
    if (m_players == nullptr) return;
    // A reference, not a copy: the size and index are read again at each step, so changes made by
    // f to the list affect the walk.
    const PlayerUpdateDecoder::IndexList& indexes = m_players->InViewIndexes();
    for (size_t i = 0; i < indexes.Size(); ++i) {
        const int32_t index = indexes[i];
        const PlayerSlot* slot = m_players->Slot(index);
        if (slot == nullptr || !slot->entity) continue;
        // This copy of the pointer keeps the player alive through f, even if f empties the slot.
        const std::shared_ptr<PlayerEntity> player = slot->entity;
        f(player, index);
    }
}

template <typename F>
void WorldViewModule::ForEachActiveNpc(F&& f) const
{
    if (m_npcs == nullptr) return;
    for (size_t i = 0; i < m_npcs->IndexCount(); ++i) {
        const int32_t index = m_npcs->IndexAt(i);
        const std::shared_ptr<NpcEntity> npc = m_npcs->Find(index);
        // An index without an NPC ends the whole walk, where the player walk only skips the gap;
        // WorldTick treats both lists the same way.
        if (!npc) return;
        f(npc, index);
    }
}

}  // namespace mrv

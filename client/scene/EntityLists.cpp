// Player slots and the NPC id map.
#include "client/scene/EntityLists.h"

namespace mrv {

namespace {
const std::shared_ptr<PlayerEntity> kNoPlayer;
}

const std::shared_ptr<PlayerEntity>& PlayerEntityList::Get(int32_t index) const
{
    return index >= 0 && index < kSlots ? m_players[size_t(index)] : kNoPlayer;
}

bool PlayerEntityList::Set(int32_t index, std::shared_ptr<PlayerEntity> player)
{
    if (index < 0 || index >= kSlots) return false;
    m_players[size_t(index)] = std::move(player);
    return true;
}

std::shared_ptr<NpcEntity> NpcEntityList::Find(int32_t index) const
{
    const auto* node = m_ids.Find(uint64_t(uint32_t(index)));
    return node ? node->value : nullptr;
}

bool NpcEntityList::Add(int32_t index, std::shared_ptr<NpcEntity> npc)
{
    auto* node = m_ids.Insert(uint64_t(uint32_t(index)));
    if (node == nullptr) return false;
    node->value = std::move(npc);
    return true;
}

bool NpcEntityList::Remove(int32_t index)
{
    return m_ids.Erase(uint64_t(uint32_t(index)));
}

}  // namespace mrv

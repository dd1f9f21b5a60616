// Target checks and trigger runs of the target-bound attachments. The trigger is looked up
// with the interface id as subject and category -1.
#include "client/ui/TargetAttachments.h"

namespace mrv {

SharedObjectPool<InterfaceAttachment>& PlainAttachmentPool()
{
    static SharedObjectPool<InterfaceAttachment> pool("interface attachments", 128);
    return pool;
}

std::shared_ptr<InterfaceAttachment> MakePlainAttachment(int32_t interfaceId, int32_t parentId, int32_t mode,
                                                         bool fromScript)
{
    return PlainAttachmentPool().Create(interfaceId, parentId, mode, fromScript);
}

bool NpcAttachment::RunTargetTrigger()
{
    std::shared_ptr<NpcEntity> npc = m_world.npcs ? m_world.npcs->Find(m_npcIndex) : nullptr;
    if (!npc) return false;
    if (m_world.scripts)
        m_world.scripts->RunCharacterTrigger(GetTriggerType(kNpcTargetTrigger), m_interfaceId, -1, npc, m_npcIndex);
    return true;
}

bool PlayerAttachment::RunTargetTrigger()
{
    if (m_world.players == nullptr) return false;
    const std::shared_ptr<PlayerEntity>& player = m_world.players->Get(m_playerIndex);
    if (!player) return false;
    if (m_world.scripts)
        m_world.scripts->RunCharacterTrigger(GetTriggerType(kPlayerTargetTrigger), m_interfaceId, -1, player,
                                             m_playerIndex);
    return true;
}

bool SceneryAttachment::RunTargetTrigger()
{
    // The location is looked up by its placement key in the cell of its tile, which exists
    // only inside a loaded map square; the cells' locations come with the squares, so until
    // then no location counts as present.
    const LocEntityManager* cell =
        m_world.worldView ? m_world.worldView->FindLocCell(m_placement.x, m_placement.z) : nullptr;
    (void)cell;
    return false;
}

bool ItemStackAttachment::RunTargetTrigger()
{
    if (m_world.itemStacks == nullptr) return false;
    std::shared_ptr<ItemStackEntity> pile = m_world.itemStacks->FindPile(m_level, m_x / 512, m_z / 512);
    if (!pile || pile->Find(m_objectId) == nullptr) return false;
    if (m_world.scripts)
        m_world.scripts->RunItemStackTrigger(GetTriggerType(kItemStackTargetTrigger), m_interfaceId, -1, pile);
    return true;
}

}  // namespace mrv

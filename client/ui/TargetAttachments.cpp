// Target checks and trigger runs of the target-bound attachments. The trigger is looked up
// with the interface id as subject and category -1.
#include "client/ui/TargetAttachments.h"

#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"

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
    // The location is looked up by its placement in the cell of its tile, which exists only
    // inside a loaded map square of the current scene. Only a location whose load state is 1
    // or 3 counts as present.
    LocEntityManager* cell =
        m_world.worldView ? m_world.worldView->FindLocCell(m_placement.x, m_placement.z) : nullptr;
    if (cell == nullptr) return false;
    LocCellRequest request;
    request.level = m_placement.level;
    request.x = m_placement.x;
    request.z = m_placement.z;
    request.shape = uint8_t(m_placement.shape & 0xFF);
    request.rotation = uint8_t(m_placement.shape >> 8);
    request.transform = m_placement.transform;
    request.typeId = int32_t(m_placement.locKey >> 32);
    const LocEntityManager::Found found = cell->FindLoc(request, false);
    // A batched instance answers with its own object.
    std::shared_ptr<LocEntity> loc =
        found.loc ? found.loc : std::dynamic_pointer_cast<LocEntity>(found.instance.entity);
    if (!loc) return false;
    const uint8_t state = loc->GetLoadState();
    if (state != 1 && state != 3) return false;
    if (m_world.scripts)
        m_world.scripts->RunLocTrigger(GetTriggerType(kLocTargetTrigger), m_interfaceId, -1, std::move(loc));
    return true;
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

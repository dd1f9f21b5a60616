// The NPC list.
#include "client/scene/EntityLists.h"

#include "client/renderer/core/SceneNode.h"

namespace mrv {

std::shared_ptr<NpcEntity> NpcEntityList::Find(int32_t index) const
{
    // The cast to uint32_t comes first so that a negative index is not sign-extended: -1 becomes
    // key 4294967295. Add and the removals must build the key the same way.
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

size_t NpcEntityList::EraseById(int32_t index)
{
    // One Erase call takes out a single node, so the loop repeats until it finds none.
    size_t count = 0;
    while (m_ids.Erase(uint64_t(uint32_t(index)))) ++count;
    return count;
}

void NpcEntityList::NotifyAllRemoved()
{
    m_ids.ForEach([](auto& node) {
        if (node.value) node.value->OnRemove();
    });
}

void NpcEntityList::DropSceneReferences()
{
    for (size_t i = 0; i < m_indexCount; ++i) {
        std::shared_ptr<NpcEntity> npc = Find(m_indexes[i]);
        if (!npc) return;
        npc->ClearEffects();
        npc->scene.reset();
    }
}

void NpcEntityList::Clear()
{
    // OnRemove runs while the entity still has its scene, and the map gives up its references only
    // after the whole walk, so no node is erased during it.
    m_ids.ForEach([&](auto& node) {
        if (!node.value) return;
        // Detaches the node when it has a parent and marks it dirty in any case.
        if (SceneNode* sceneNode = node.value->Node()) sceneNode->RemoveFromParent();
        node.value->OnRemove();
        node.value->scene.reset();
    });
    m_ids.Clear();
    m_indexes.fill(-1);
    m_indexCount = 0;
    removals.Clear();
}

void NpcEntityList::StepNpc(NpcEntity& npc, int32_t direction, const MoveSpeed& speed)
{
    MoveStepEntry step;
    // Starting from the last queued step makes steps chain: with 1024 as the last queued x,
    // direction 2 queues 1536.
    if (npc.mover && npc.mover->Count() > 0) {
        step = npc.mover->Last();
    } else {
        const Vector3* position = npc.GetPosition();
        step.level = npc.level;
        step.x = position->x;
        step.y = position->y;
        step.z = position->z;
    }
    constexpr float kTile = 512.0f;
    // A diagonal passes two of the tests: direction 3 adds a tile to x and takes one from z.
    if (direction >= 1 && direction <= 3) step.x += kTile;
    if (direction >= 5 && direction <= 7) step.x -= kTile;
    if (direction == 7 || direction == 0 || direction == 1) step.z += kTile;
    if (direction >= 3 && direction <= 5) step.z -= kTile;
    npc.QueueStep(step, &speed, false);
}

std::shared_ptr<NpcEntity> NpcEntityList::CreateNpc(int32_t index) const
{
    // Works on a copy, so the index of one NPC never gets into the shared creation values.
    CharacterCreation creation = m_creation;
    creation.index = uint32_t(index);
    std::shared_ptr<EntityWorld> scene = creation.worldView ? creation.worldView->currentScene : nullptr;
    // Without the node registry (no scene at all) the NPC has no node.
    auto* node = SceneNodeRegistry::Exists() ? new SceneNode(8) : nullptr;
    std::shared_ptr<NpcEntity> npc = CreatePooledNpcEntity(creation, m_client, node, std::move(scene), -1);
    // The owner can be set only now, because the entity is made with the node already in hand.
    if (node) node->SetOwner(npc.get());
    return npc;
}

}  // namespace mrv

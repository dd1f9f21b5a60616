// The NPC list of the world, as the attachments and the NPC update find their entities; the
// players are the player update decoder's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/scene/RegionInterfaces.h"
#include "client/scene/SceneModuleInterfaces.h"
#include "core/container/InPlaceHashMap.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/SceneEntity.h"
#include "core/container/InlineList.h"

namespace mrv {

// The NPCs the client knows (by index) and those in view, in the server's order, with the state
// the NPC update packet keeps between packets and the region packets set. Main thread only.
class NpcEntityList final : public INpcEntityList, public IRegionEntities {
public:
    static constexpr size_t kCapacity = 1024;
    // The largest prime of the shared prime table not above 1025.
    static constexpr size_t kBuckets = 953;

    // The NPC with this index, or none when the entry is missing or empty.
    std::shared_ptr<NpcEntity> Find(int32_t index) const;
    // The index now holds npc; nodes beyond the kCapacity in place come from the heap.
    bool Add(int32_t index, std::shared_ptr<NpcEntity> npc);
    bool Remove(int32_t index);
    // Drops the list's reference to the NPC of index (the entity goes back to its pool when no
    // one else holds it); false when there was none.
    bool Erase(int32_t index) { return Remove(index); }
    // Removes every node of the index's bucket chain that carries the index, releasing each
    // reference; the number of nodes removed.
    size_t EraseById(int32_t index);
    size_t Count() const { return m_ids.Count(); }
    // Never: NPCs beyond the kCapacity nodes in place get heap nodes.
    bool Full() const { return m_ids.Full(); }
    size_t HeapNodeCount() const { return m_ids.HeapNodeCount(); }
    // f(npc) for every known NPC, in map order.
    template <typename F>
    void ForEachNpc(F&& f)
    {
        m_ids.ForEach([&](auto& node) {
            if (node.value) f(*node.value);
        });
    }
    // f(npc, index) for every NPC in view, in list order, stopping at the first index without an
    // entity.
    template <typename F>
    void ForEach(F&& f)
    {
        for (size_t i = 0; i < m_indexCount; ++i) {
            std::shared_ptr<NpcEntity> npc = Find(m_indexes[i]);
            if (!npc) return;
            f(*npc, m_indexes[i]);
        }
    }
    // Every known NPC leaves the scene (node detached and marked, OnRemove) and the map, the
    // in-view list and the removals are emptied.
    void Clear();
    void OnMainStateChange(int32_t, int32_t) override { Clear(); }
    // OnRemove on every known NPC, in map order; nothing leaves the map.
    void NotifyAllRemoved();
    // For each NPC in view, in list order (the count re-read each step), up to the first index
    // without an entity: its effects cleared and its scene reference released.
    void DropSceneReferences();
    // A re-announced state (device reset, a new region) lets the NPCs in view drop their effects
    // and the scene they were placed in.
    void ResendMainState(int32_t) override { DropSceneReferences(); }

    // Queues one step from the NPC's last queued step (or its level and position when none is
    // queued) by direction 0 (z + 1) clockwise to 7 (x - 1, z + 1), one tile each; any other
    // direction queues the unchanged position.
    static void StepNpc(NpcEntity& npc, int32_t direction, const MoveSpeed& speed);

    // IRegionEntities.
    void SetNpcCoordinateWidth(int32_t bits) override { m_deltaBits = bits; }
    void SetDropRemovedNpcs() override { m_removeAtOnce = true; }

    int32_t DeltaBits() const { return m_deltaBits; }
    bool RemoveAtOnce() const { return m_removeAtOnce; }
    void ClearRemoveAtOnce() { m_removeAtOnce = false; }
    int32_t UpdateCounter() const { return m_updateCounter; }
    int32_t NextUpdate() { return ++m_updateCounter; }

    // The in-view list: at most kCapacity indexes.
    size_t IndexCount() const { return m_indexCount; }
    int32_t IndexAt(size_t i) const { return m_indexes[i]; }
    void SetIndexCount(size_t count) { m_indexCount = count; }
    // False (nothing written) when the list is full.
    bool AppendIndex(int32_t index)
    {
        if (m_indexCount >= kCapacity) return false;
        m_indexes[m_indexCount++] = index;
        return true;
    }

    InlineList<int32_t, kCapacity>& Removals() { return removals; }
    InlineList<int32_t, kCapacity>& PendingUpdates() { return pendingUpdates; }

    // What new NPCs are made with: the creation values, the characters' client record and the
    // world view whose current scene they join. Unset, new NPCs are node-less and outside any
    // scene.
    void SetCreation(const CharacterCreation& creation, CharacterClient* client)
    {
        m_creation = creation;
        m_client = client;
    }
    const CharacterCreation& Creation() const { return m_creation; }
    CharacterClient* Client() const { return m_client; }
    // A new NPC of index from the NPC pool, with a fresh scene node it owns, on level -1 and of
    // no type yet.
    std::shared_ptr<NpcEntity> CreateNpc(int32_t index) const;

private:
    // The first kCapacity nodes in place, further ones from the heap.
    InPlaceHashMap<std::shared_ptr<NpcEntity>, kCapacity, kBuckets, true> m_ids;
    std::array<int32_t, kCapacity> m_indexes{};
    size_t m_indexCount = 0;
    InlineList<int32_t, kCapacity> removals;
    InlineList<int32_t, kCapacity> pendingUpdates;
    int32_t m_updateCounter = 0;
    int32_t m_deltaBits = 0;
    bool m_removeAtOnce = false;
    CharacterCreation m_creation;
    CharacterClient* m_client = nullptr;
};

// The name the world tick and the world view use; the class keeps the name its many callers
// and forward declarations use.
using NpcList = NpcEntityList;

}  // namespace mrv

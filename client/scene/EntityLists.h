// The player slots and the NPC id map of the world, as the attachments and the update
// decoders find their entities.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/scene/SceneModuleFaces.h"
#include "client/scene/InPlaceHashMap.h"
#include "client/scene/SceneEntity.h"

namespace mrv {

class PlayerEntityList final : public IPlayerEntityList {
public:
    static constexpr int32_t kSlots = 2048;

    // The player in slot index, or none (index -1 and indexes outside the slots included).
    const std::shared_ptr<PlayerEntity>& Get(int32_t index) const;
    // False for an index outside the slots.
    bool Set(int32_t index, std::shared_ptr<PlayerEntity> player);
    void OnMainStateChange(int32_t, int32_t) override {}
    // The per-player refresh comes with the player update decoder; no player holds state yet.
    void ResendMainState(int32_t) override {}
    const char* PlayerName(int32_t index) const override
    {
        const std::shared_ptr<PlayerEntity>& player = Get(index);
        return player ? player->name.c_str() : nullptr;
    }

    int32_t IndexListCount(int list) const { return m_indexCounts[size_t(list)]; }

private:
    std::array<std::shared_ptr<PlayerEntity>, kSlots> m_players;
    // The update decoders' three player-index lists (filled once those decoders exist).
    [[maybe_unused]] std::array<std::array<int32_t, kSlots>, 3> m_indexLists{};
    std::array<int32_t, 3> m_indexCounts{};
};

class NpcEntityList final : public INpcEntityList {
public:
    static constexpr size_t kCapacity = 1024;
    // The largest prime of the shared prime table not above 1025.
    static constexpr size_t kBuckets = 953;

    // The NPC with this index, or none when the entry is missing or empty.
    std::shared_ptr<NpcEntity> Find(int32_t index) const;
    // False when the map is full and the index is new.
    bool Add(int32_t index, std::shared_ptr<NpcEntity> npc);
    bool Remove(int32_t index);
    size_t Count() const { return m_ids.Count(); }
    // f(npc) for every listed NPC.
    template <typename F>
    void ForEachNpc(F&& f)
    {
        m_ids.ForEach([&](auto& node) {
            if (node.value) f(*node.value);
        });
    }
    void OnMainStateChange(int32_t, int32_t) override {}
    // The per-NPC refresh comes with the NPC update decoder; no NPC holds state yet.
    void ResendMainState(int32_t) override {}

private:
    [[maybe_unused]] int32_t m_first = 0;
    InPlaceHashMap<std::shared_ptr<NpcEntity>, kCapacity, kBuckets> m_ids;
    [[maybe_unused]] std::array<int32_t, kCapacity> m_indexes{};
    [[maybe_unused]] int32_t m_indexCount = 0;
    [[maybe_unused]] std::array<int32_t, kCapacity> m_listA{};
    [[maybe_unused]] int32_t m_countA = 0;
    [[maybe_unused]] std::array<int32_t, kCapacity> m_listB{};
    [[maybe_unused]] int32_t m_countB = 0;
    [[maybe_unused]] int32_t m_last = 0;
    [[maybe_unused]] bool m_flag = false;
};

}  // namespace mrv

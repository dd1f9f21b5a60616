// The entity block reader with the player update blocks read: each ReadPlayerBlocks call parses
// one group into a pending plan without touching any state; ApplyPlayerBlocks runs the plans in
// packet order once the packet's list half is applied, DiscardPlayerBlocks drops them when the
// packet fails. The NPC side is the same: ReadNpcBlocks parses, ApplyNpcBlocks runs the plans
// on the NPCs the list holds after the list half, DiscardNpcBlocks drops them. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/scene/EntityBlockReader.h"
#include "client/scene/entities/NpcUpdateBlocks.h"
#include "client/scene/entities/PlayerUpdateBlocks.h"

namespace mrv {

class ChatHistory;

// What a player index holds when the groups are applied: its entity (null outside view) and
// its slot's two byte copies (null without a slot).
struct PlayerBlockSlot {
    PlayerEntity* entity = nullptr;
    std::vector<uint8_t>* cachedAppearance = nullptr;
    std::vector<uint8_t>* cachedHeadIcons = nullptr;
};

class PlayerBlockReader final : public EntityBlockReader {
public:
    // A packet lists each of the 2048 player indexes at most once.
    static constexpr size_t kMaxPending = 2048;
    using SlotLookup = std::function<PlayerBlockSlot(PlayerUpdateDecoder& players, int32_t index)>;

    // effects (the world effect list's SetCharacterEffect) may be empty and chat null: their
    // blocks then only do the rest of their work.
    PlayerBlockReader(SlotLookup lookup, CharacterEffectSink effects, ChatHistory* chat);

    // A packet lists each NPC index at most once: the kept and the new records together stay
    // within the in-view list and the 255 kept records.
    static constexpr size_t kMaxPendingNpcs = 1024 + 255;

    EntityBlockRead ReadNpcBlocks(NpcEntityList& npcs, const NpcBlockTarget& target, int32_t index,
                                  const EntityBlockTimes& times, PacketT& in, std::string& reason) override;
    void ApplyNpcBlocks(NpcEntityList& npcs) override;
    void DiscardNpcBlocks() override { m_pendingNpcs.clear(); }
    bool ReadPlayerBlocks(PlayerUpdateDecoder& players, int32_t index, const EntityBlockTimes& times,
                          PacketT& in) override;
    void ApplyPlayerBlocks(PlayerUpdateDecoder& players) override;
    void DiscardPlayerBlocks() override { m_pending.clear(); }
    // The cached bytes as a pending appearance without tick synchronisation, and as head icons.
    void ApplyCachedAppearance(PlayerEntity& player, const std::vector<uint8_t>& appearance) override;
    void ApplyCachedHeadIcons(PlayerEntity& player, const std::vector<uint8_t>& headIcons) override;

    // The reason of the last group (player or NPC) that did not parse.
    const std::string& LastFailure() const { return m_failure; }
    size_t PendingCount() const { return m_pending.size(); }
    size_t PendingNpcCount() const { return m_pendingNpcs.size(); }

private:
    struct Pending {
        int32_t index = -1;
        EntityBlockTimes times;
        PlayerBlockGroup group;
    };

    struct PendingNpc {
        int32_t index = -1;
        EntityBlockTimes times;
        NpcBlockPlan plan;
    };

    SlotLookup m_lookup;
    CharacterEffectSink m_effects;
    ChatHistory* m_chat;
    std::vector<Pending> m_pending;
    std::vector<PendingNpc> m_pendingNpcs;
    std::string m_failure;
};

}  // namespace mrv

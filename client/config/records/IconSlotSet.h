// The icons an NPC shows: up to eight slots, each a sprite-set id and a frame index (-1 for
// none). A set made from a server update keeps the slots the server gave and takes the rest
// from the NPC definition's opcode-102 defaults.
#pragma once

#include <cstdint>
#include <span>

#include "client/config/RecordVectors.h"

namespace mrv {

class NpcType;

class IconSlotSet {
public:
    static constexpr size_t kSlotCount = 8;

    // Eight empty slots.
    explicit IconSlotSet(bool pending);
    // Copies of the two lists, whatever their lengths; not pending.
    IconSlotSet(std::span<const int32_t> ids, std::span<const int32_t> frameList);
    // Eight empty slots, the first ones copied from the NPC's opcode-102 lists.
    static IconSlotSet FromNpc(const NpcType& npc);

    // A slot beyond the lists is not stored.
    void SetSlot(size_t index, int32_t setId, int32_t frame);
    // While pending, fills the empty slots from the lists and stops pending; otherwise the
    // lists replace the slots, -1 entries included.
    void Apply(std::span<const int32_t> ids, std::span<const int32_t> frameList);
    // Whether one of the first eight slots has both an id and a frame.
    bool HasAnySlot() const;
    // Fills the empty slots from the NPC's opcode-102 lists (stops pending); an NPC without
    // them only settles a pending set: its empty slots get frame -1.
    void MergeNpcDefaults(const NpcType& npc);

    InlineIntVector<kSlotCount> setIds;
    InlineIntVector<kSlotCount> frames;
    bool pendingDefaults = false;

private:
    // Empty slots (id -1) take the entries of the lists where all four have index i.
    void FillEmpty(std::span<const int32_t> ids, std::span<const int32_t> frameList);
};

}  // namespace mrv

// The entity kinds the lists here hold, over the entity base.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/scene/entities/SceneEntity.h"

namespace mrv {

// The process-wide entity the sound tests use when no local player entity is known.
class PlaceholderEntity {
public:
    static const std::shared_ptr<SceneEntity>& Get();
};

class PlayerEntity : public SceneEntity {
public:
    PlayerEntity()
    {
        kind = kEntityPlayer;
        level = 0;
    }

    std::string name;
    // Where the player stands (and the base's level).
    int32_t tileX = 0;
    int32_t tileZ = 0;
};

class NpcEntity : public SceneEntity {
public:
    static constexpr int32_t kModelOverrideEntries = 8;

    NpcEntity()
    {
        kind = kEntityNpc;
        level = 0;
    }

    // Eight entries of a 32-bit and a 16-bit value that replace the NPC type's; -1 falls back
    // to the type. Made on first use, empty (every entry -1) and flagged so, until the model
    // build fills them from the type's two lists.
    struct ModelOverride {
        std::array<int32_t, kModelOverrideEntries> values;
        std::array<int16_t, kModelOverrideEntries> secondValues;
        bool empty = true;
        ModelOverride()
        {
            values.fill(-1);
            secondValues.fill(-1);
        }
    };

    // Sets one entry and asks for the model to be built again; false (nothing written) for an
    // entry outside 0 to 7.
    bool SetModelOverride(int32_t entry, int32_t value, int16_t secondValue)
    {
        if (entry < 0 || entry >= kModelOverrideEntries) return false;
        if (!modelOverride) modelOverride = std::make_unique<ModelOverride>();
        modelOverride->values[size_t(entry)] = value;
        modelOverride->secondValues[size_t(entry)] = secondValue;
        modelRebuildPending = true;
        return true;
    }

    std::unique_ptr<ModelOverride> modelOverride;
    bool modelRebuildPending = false;
};

// One item stack lying in a pile.
struct ItemStackEntry {
    int32_t itemId = -1;
    int32_t quantity = 0;
};

// The items lying on one tile, in display order.
class ItemStackEntity : public SceneEntity {
public:
    ItemStackEntity()
    {
        kind = kEntityItemStack;
        level = 0;
    }

    std::vector<ItemStackEntry> entries;
    // Cleared to make the pile re-sort its entries on its next update.
    bool sorted = false;

    // The first entry with the item id, or null.
    const ItemStackEntry* Find(int32_t itemId) const
    {
        for (const ItemStackEntry& e : entries)
            if (e.itemId == itemId) return &e;
        return nullptr;
    }
    // Appends an entry (never merged with one of the same id) and clears the order flag.
    void AddEntry(int32_t itemId, int32_t quantity)
    {
        entries.push_back({itemId, quantity});
        sorted = false;
    }
    // Removes the first entry with the item id, keeping the order of the others; false when
    // there is none.
    bool RemoveItem(int32_t itemId)
    {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->itemId == itemId) {
                entries.erase(it);
                return true;
            }
        }
        return false;
    }
    bool IsEmpty() const { return entries.empty(); }
};

}  // namespace mrv

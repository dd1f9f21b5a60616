// The entity kinds the lists here hold, over the entity base.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/entities/SceneEntity.h"

namespace mrv {

// The process-wide player that stands in for the local player while none is known: node-less,
// on level 0 at the origin.
class PlaceholderEntity {
public:
    static const std::shared_ptr<PlayerEntity>& Get();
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

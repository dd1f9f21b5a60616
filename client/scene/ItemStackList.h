// The item piles of the loaded area, one per tile, ordered by (level, tile x, tile z). A pile
// that leaves the area or is cleared gets its removal call.
#pragma once

#include <cstdint>
#include <memory>

#include "client/scene/SceneEntity.h"
#include "client/scene/TileAreaMap.h"

namespace mrv {

struct ItemPileKey {
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;

    friend bool operator==(const ItemPileKey&, const ItemPileKey&) = default;
    friend bool operator<(const ItemPileKey& a, const ItemPileKey& b)
    {
        if (a.level != b.level) return a.level < b.level;
        if (a.x != b.x) return a.x < b.x;
        return a.z < b.z;
    }
};

class ItemPileMap : public TileKeyedMap<ItemPileKey, ItemPile> {};

class ItemStackList final : public TileAreaMap<ItemPileMap> {
public:
    explicit ItemStackList(const WorldViewModule* worldView) : TileAreaMap(worldView) {}

    // The pile at (level, tile x, tile z), or none.
    std::shared_ptr<ItemPile> FindPile(int32_t level, int32_t x, int32_t z) const
    {
        return const_cast<ItemPileMap&>(m_map).Find(ItemPileKey{level, x, z});
    }

protected:
    void ResetEntry(ItemPile& pile) override { pile.OnRemove(); }
};

}  // namespace mrv

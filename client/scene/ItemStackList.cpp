// The item piles' additions and the zone clear.
#include "client/scene/ItemStackList.h"

#include "client/assets/EntityPools.h"

namespace mrv {

PooledShared<ItemStackEntity>& ItemStackPool()
{
    static PooledShared<ItemStackEntity> pool(kEntityPools[kItemStackPool].name, kEntityPools[kItemStackPool].capacity);
    return pool;
}

bool ItemStackList::AddItem(const ItemPileKey& tile, int32_t itemId, int32_t quantity)
{
    if (!InBounds(tile.x, tile.z)) return false;
    std::shared_ptr<ItemStackEntity> pile = m_map.Find(tile);
    if (!pile) {
        pile = ItemStackPool().Create();
        m_map.Insert(tile, pile);
    }
    pile->AddEntry(itemId, quantity);
    return true;
}

void ItemStackList::ClearZone(int32_t level, int32_t x0, int32_t z0)
{
    std::vector<ItemPileKey> tiles;
    for (auto& [key, pile] : m_map) {
        if (key.level != level || uint32_t(key.x) - uint32_t(x0) >= 8 || uint32_t(key.z) - uint32_t(z0) >= 8) continue;
        pile->OnRemove();
        tiles.push_back(key);
    }
    EraseTiles(tiles);
}

}  // namespace mrv

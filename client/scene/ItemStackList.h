// The item piles of the loaded area, one per tile, ordered by (level, tile x, tile z). A pile
// that leaves the area or is cleared gets its removal call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/scene/SceneEntity.h"
#include "client/scene/TileAreaMap.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

struct ItemStackKey {
    int32_t level = 0;
    int32_t x = 0;
    int32_t z = 0;

    friend bool operator==(const ItemStackKey&, const ItemStackKey&) = default;
    friend bool operator<(const ItemStackKey& a, const ItemStackKey& b)
    {
        if (a.level != b.level) return a.level < b.level;
        if (a.x != b.x) return uint32_t(a.x) < uint32_t(b.x);
        return a.z < b.z;
    }
};

// The process-wide pool the piles come from.
SharedObjectPool<ItemStackEntity>& ItemStackPool();

class ItemPileMap : public TileKeyedMap<ItemStackKey, ItemStackEntity> {};

class ItemStackList final : public TileAreaMap<ItemPileMap> {
public:
    explicit ItemStackList(const WorldViewModule* worldView) : TileAreaMap(worldView) {}
    ~ItemStackList() override;

    // Where new piles take their scene (the world manager's current one), definitions and, when
    // set, their object records from. Without a scene source piles get no node.
    void SetSources(std::function<std::shared_ptr<EntityWorld>()> currentScene, DefinitionManager* definitions,
                    ItemStackEntity::ObjectSource objects = nullptr)
    {
        m_currentScene = std::move(currentScene);
        m_definitions = definitions;
        m_objects = std::move(objects);
    }

    // The pile at (level, tile x, tile z), or none.
    std::shared_ptr<ItemStackEntity> FindPile(int32_t level, int32_t x, int32_t z) const
    {
        return const_cast<ItemPileMap&>(m_map).Find(ItemStackKey{level, x, z});
    }

    // Whether a tile passes the add packets' test: inside the bounds (both ends included), or
    // any tile in area modes 6 and 7.
    bool InBounds(int32_t x, int32_t z) const
    {
        return m_areaMode == 6 || m_areaMode == 7 || (x >= m_minX && x <= m_maxX && z >= m_minZ && z <= m_maxZ);
    }
    // Appends an entry to the tile's pile, making the pile when the tile has none; a tile that
    // fails InBounds is ignored (false).
    bool AddItem(const ItemStackKey& tile, int32_t itemId, int32_t quantity);
    // Removes every pile whose key is one of tiles, releasing it.
    void EraseTiles(const std::vector<ItemStackKey>& tiles)
    {
        for (const ItemStackKey& key : tiles) m_map.Erase(key);
    }
    // The zone clear: piles on level with x in [x0, x0 + 8) and z in [z0, z0 + 8) (unsigned) get
    // their removal call, then leave the map.
    void ClearZone(int32_t level, int32_t x0, int32_t z0);
    // The world tick's step: every pile whose tile lies inside the bounds (both ends included)
    // sorts, places itself, requests its drawn models and takes the tick's outline.
    void Tick(SceneRenderer* renderer, AssetWorkerPool* workers, int32_t tick);
    // The removal calls run from the last key to the first, then every pile is released.
    void ClearStoredChanges() override;

protected:
    std::function<std::shared_ptr<EntityWorld>()> m_currentScene;
    DefinitionManager* m_definitions = nullptr;
    ItemStackEntity::ObjectSource m_objects;

    void ResetEntry(ItemStackEntity& pile) override { pile.OnRemove(); }
};

}  // namespace mrv

// The item piles' additions and the zone clear.
#include "client/scene/ItemStackList.h"

#include "client/assets/EntityPools.h"
#include "client/renderer/core/SceneNode.h"

namespace mrv {

// Keeps item piles in a map by tile, taking new ones from a single shared pool and placing them in
// the current scene when a scene source is set. AddItem fills the map and Tick drives the piles
// inside the bounds. The clears and the destructor run OnRemove while the map still holds a pile,
// and only then release it.
SharedObjectPool<ItemStackEntity>& ItemStackPool()
{
    static SharedObjectPool<ItemStackEntity> pool(kEntityPools[kItemStackPool].name, kEntityPools[kItemStackPool].capacity);
    return pool;
}

bool ItemStackList::AddItem(const ItemStackKey& tile, int32_t itemId, int32_t quantity)
{
    if (!InBounds(tile.x, tile.z)) return false;
    std::shared_ptr<ItemStackEntity> pile = m_map.Find(tile);
    if (!pile) {
        if (m_currentScene) {
            // A tile is 512 units wide, so tile x 10 lands at 5120; multiplying unsigned avoids
            // signed overflow.
            pile = ItemStackPool().Create(new SceneNode(3), m_currentScene(), m_definitions, tile.level,
                                          int32_t(uint32_t(tile.x) * 512u), int32_t(uint32_t(tile.z) * 512u));
            pile->node->SetOwner(pile.get());
        } else {
            pile = ItemStackPool().Create();
            pile->definitions = m_definitions;
        }
        pile->objects = m_objects;
        pile->selfRef = pile;
        m_map.Insert(tile, pile);
    }
    pile->AddEntry(itemId, quantity);
    return true;
}

void ItemStackList::ClearStoredChanges()
{
    std::vector<ItemStackEntity*> piles;
    for (auto& [key, pile] : m_map) piles.push_back(pile.get());
    for (auto it = piles.rbegin(); it != piles.rend(); ++it) ResetEntry(**it);
    m_map.DestroyNodes();
}

ItemStackList::~ItemStackList()
{
    std::vector<ItemStackEntity*> piles;
    for (auto& [key, pile] : m_map) piles.push_back(pile.get());
    for (auto it = piles.rbegin(); it != piles.rend(); ++it) (*it)->OnRemove();
    m_map.DestroyNodes();
}

void ItemStackList::Tick(SceneRenderer* renderer, AssetWorkerPool* workers, int32_t tick)
{
    for (auto& [key, pile] : m_map) {
        // Tests the bounds directly rather than through InBounds, so a pile added outside them in
        // area mode 6 or 7 is not ticked.
        if (key.x < m_minX || key.x > m_maxX || key.z < m_minZ || key.z > m_maxZ) continue;
        pile->Tick(renderer, workers, tick);
    }
}

void ItemStackList::ClearZone(int32_t level, int32_t x0, int32_t z0)
{
    std::vector<ItemStackKey> tiles;
    for (auto& [key, pile] : m_map) {
        // The unsigned difference checks both ends at once: with x0 64, x 71 gives 7 and passes,
        // 72 gives 8, and 63 wraps to a huge value.
        if (key.level != level || uint32_t(key.x) - uint32_t(x0) >= 8 || uint32_t(key.z) - uint32_t(z0) >= 8) continue;
        pile->OnRemove();
        tiles.push_back(key);
    }
    // Erasing waits until the walk is over, so the map does not change under its own iteration.
    EraseTiles(tiles);
}

}  // namespace mrv

// The base of everything placed in the world, and the entity kinds the lists here hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

class SceneEntity {
public:
    virtual ~SceneEntity() = default;
    // The remove hook: called when the entity leaves the world.
    virtual void OnRemove() {}
};

class PlayerEntity : public SceneEntity {
public:
    std::string name;
};

class NpcEntity : public SceneEntity {};

// One object stack lying in a pile.
struct ItemStackEntry {
    int32_t objectId = -1;
    int32_t count = 0;
};

// The objects lying on one tile.
class ItemPile : public SceneEntity {
public:
    std::vector<ItemStackEntry> entries;

    // The entry with the object id, or null.
    const ItemStackEntry* Find(int32_t objectId) const
    {
        for (const ItemStackEntry& e : entries)
            if (e.objectId == objectId) return &e;
        return nullptr;
    }
};

}  // namespace mrv

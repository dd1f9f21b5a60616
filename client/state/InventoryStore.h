// The inventories the server sends, sorted by id, over the definition manager's object list.
#pragma once

#include <cstdint>
#include <vector>

namespace mrv {

class DefinitionManager;

struct Inventory {
    int32_t id = -1;
    std::vector<int32_t> objects;
    std::vector<int32_t> counts;
};

class InventoryStore {
public:
    static constexpr size_t kInitialRoom = 8;

    explicit InventoryStore(DefinitionManager* definitions) : m_definitions(definitions) {
        m_inventories.reserve(kInitialRoom);
    }

    DefinitionManager* Definitions() const { return m_definitions; }
    const std::vector<Inventory>& Inventories() const { return m_inventories; }
    size_t Room() const { return m_inventories.capacity(); }

private:
    DefinitionManager* m_definitions;
    std::vector<Inventory> m_inventories;
};

}  // namespace mrv
